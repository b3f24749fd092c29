// Dorvik's window against ObjectStoreStandin on loopback (offscreen).
#include "ObjectStoreServer.h"
#include "Widget.h"

#include <quillon/platform/qt/DialogAnswers.h>
#include <quillon/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace std::chrono_literals;
using quillon::testing::scaledMs;
using quillon::testing::waitUntil;

const QString NotFound = "The calibration file does not exist. Please contact the manufacturer.";

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(path.section('/', 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Every name in a folder, hidden ones too: a temporary file left beside the archive shows.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class DorvikTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("QUILLON_DORVIK_ANSWER", "ok");
        qputenv("QUILLON_REVEAL_JOURNAL", (work.path() + "/reveal.txt").toUtf8());
        quillon::platform::DialogAnswers::setSwitch("QUILLON_DORVIK_ANSWER");
    }
    void TearDown() override
    {
        qunsetenv("QUILLON_DORVIK_ANSWER");
        qunsetenv("QUILLON_REVEAL_JOURNAL");
    }
    QStringList revealed() const
    {
        QFile file(work.path() + "/reveal.txt");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Presses Download for serial and waits for the end of the download, its box answered;
    // gives the boxes shown.
    QStringList download(Widget &window, const QString &serial)
    {
        window.findChild<QLineEdit *>("lineEdit_SN")->setText(serial);
        testing::internal::CaptureStdout();
        button(window, "pushButton_download")->click();
        EXPECT_TRUE(window.downloading());
        EXPECT_TRUE(waitUntil([&] { return !window.downloading(); }, 20s)) << "the download did not end";
        return QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n').filter("dialog: ");
    }
    static QString label(Widget &window, const char *name) { return window.findChild<QLabel *>(name)->text(); }
    static QPushButton *button(Widget &window, const char *name) { return window.findChild<QPushButton *>(name); }

    QTemporaryDir work;
    ObjectStoreServer server;
};

TEST_F(DorvikTest, SerialOnlyOnTheSecondBaseDownloadsWithoutABox)
{
    const QByteArray data = server.putObject("zip", "PF640001T0105210002.zip", 300000);
    ASSERT_TRUE(server.start({}, false));
    Widget window(server.address() + "/first", server.address());
    for (const QString &folder : {work.path() + "/out/", work.path() + "/picked"}) {
        SCOPED_TRACE(folder.toStdString());
        QFile::remove(work.path() + "/reveal.txt");
        server.clearJournal();
        window.setDownloadFolder(folder);
        EXPECT_TRUE(download(window, "PF640001T0105210002").isEmpty());
        const QList<JournalLine> lines = server.journal();
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0].path, "/first/dir/client/59/PF640001T0105210002.zip");
        EXPECT_EQ(lines[1].path, "/zip/PF640001T0105210002.zip");
        QFile archive(work.path() + (folder.endsWith('/') ? "/out/" : "/picked/") + "PF640001T0105210002.zip");
        ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
        EXPECT_TRUE(archive.readAll() == data);
        EXPECT_EQ(revealed(), QStringList{archive.fileName()});
        EXPECT_EQ(label(window, "label_DownloadProgress"), "100.00%   -  0MB/0MB");
    }
}

// A serial on neither storage, and an archive cut off at half on both: one box after the second
// attempt, and an archive of that name already in the folder is kept byte-equal.
TEST_F(DorvikTest, FailedDownloadGivesOneBoxAndKeepsTheOldArchive)
{
    server.putObject("dir/client/59", "PF1.zip", 8 * 1048576);
    server.putObject("zip", "PF1.zip", 8 * 1048576);
    ASSERT_TRUE(server.start({"drop-half"}, false));
    const struct {
        const char *serial, *progress;
    } cases[] = {{"PE641300T602230025X", nullptr}, {"PF1", "50.00%   -  4MB/8MB"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.serial);
        Widget window(server.address(), server.address());
        window.setDownloadFolder(work.path() + "/out");
        const QString archive = work.path() + "/out/" + c.serial + ".zip";
        writeFile(archive, "the old archive");
        EXPECT_EQ(download(window, c.serial), QStringList{"dialog: " + NotFound});
        EXPECT_EQ(server.requests().filter(QString("/%1.zip").arg(c.serial)),
                  (QStringList{QString("GET /dir/client/59/%1.zip").arg(c.serial), QString("GET /zip/%1.zip").arg(c.serial)}));
        EXPECT_TRUE(revealed().isEmpty());
        EXPECT_EQ(readFile(archive), "the old archive");
        EXPECT_EQ(entriesOf(work.path() + "/out"), QStringList{QString(c.serial) + ".zip"});
        if (c.progress) {
            EXPECT_EQ(label(window, "label_DownloadProgress"), c.progress);
        }
        QFile::remove(archive);
    }
}

// A text that is no serial names no archive: one box, nothing asked of the storages and nothing
// written, in the download folder or beside it.
TEST_F(DorvikTest, ATextThatIsNoSerialAsksNothingAndWritesNothing)
{
    ASSERT_TRUE(server.start({}, false));
    const QString folder = work.path() + "/box/out";
    ASSERT_TRUE(QDir().mkpath(folder));
    // Percent-encodings and letters outside ASCII (a full-width "PF1", an accented letter) as well.
    for (const char *text : {"../x", "a/b", "..\\x", "PF1 2", "", "%2e%2e%2fx", "PF%31",
                             "\xef\xbc\xb0\xef\xbc\xa6\xef\xbc\x91", "PF\xc3\xa9" "1"}) {
        SCOPED_TRACE(text);
        Widget window(server.address(), server.address());
        window.setDownloadFolder(folder);
        window.findChild<QLineEdit *>("lineEdit_SN")->setText(QString::fromUtf8(text));
        testing::internal::CaptureStdout();
        button(window, "pushButton_download")->click();
        EXPECT_FALSE(window.downloading());
        EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n').filter("dialog: "),
                  QStringList{"dialog: " + NotFound});
        EXPECT_EQ(server.requests(), QStringList());
        EXPECT_EQ(entriesOf(work.path() + "/box"), QStringList{"out"});
        EXPECT_EQ(entriesOf(folder), QStringList());
    }
}

// Against a storage that sends a byte a second, "Cancel" (in the place of "Download" while the
// download runs), Escape and closing the window end it within a second, without a box and
// without trying the second storage; the old archive stays byte-equal, during the download too.
TEST_F(DorvikTest, CancelEndsACrawlingDownloadAndKeepsTheOldArchive)
{
    server.putObject("dir/client/59", "PF2.zip", 4000);
    server.putObject("zip", "PF2.zip", 4000);
    ASSERT_TRUE(server.start({"trickle=1"}, false));
    enum class Way { Button, Escape, Close };
    for (const Way way : {Way::Button, Way::Escape, Way::Close}) {
        SCOPED_TRACE(int(way));
        server.clearJournal();
        const QString folder = work.path() + "/cancel" + QString::number(int(way));
        writeFile(folder + "/PF2.zip", "the old archive");
        Widget window(server.address(), server.address());
        window.setDownloadFolder(folder);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.findChild<QLineEdit *>("lineEdit_SN")->setText("PF2");
        testing::internal::CaptureStdout();
        button(window, "pushButton_download")->click();
        const auto progressed = [&] {
            const QString text = label(window, "label_DownloadProgress");
            return !text.isEmpty() && !text.startsWith("0.00%");
        };
        ASSERT_TRUE(waitUntil(progressed, 20s)) << "the first byte did not come";
        EXPECT_TRUE(button(window, "pushButton_cancel")->isVisible());
        EXPECT_FALSE(button(window, "pushButton_download")->isVisible());
        EXPECT_EQ(readFile(folder + "/PF2.zip"), "the old archive");

        QElapsedTimer clock;
        clock.start();
        if (way == Way::Button)
            QTest::mouseClick(button(window, "pushButton_cancel"), Qt::LeftButton);
        else if (way == Way::Escape)
            QTest::keyClick(&window, Qt::Key_Escape);
        else
            window.close();
        EXPECT_TRUE(waitUntil([&] { return !window.downloading(); }, 1000ms));
        EXPECT_LT(clock.elapsed(), scaledMs(1000));
        EXPECT_TRUE(QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n').filter("dialog: ").isEmpty());
        EXPECT_EQ(server.journal().size(), 1);
        EXPECT_EQ(label(window, "label_DownloadProgress"), "Download cancelled");
        EXPECT_EQ(window.isVisible(), way != Way::Close);
        if (way != Way::Close) {
            EXPECT_TRUE(button(window, "pushButton_download")->isVisible());
            EXPECT_FALSE(button(window, "pushButton_cancel")->isVisible());
        }
        EXPECT_EQ(readFile(folder + "/PF2.zip"), "the old archive");
        EXPECT_EQ(entriesOf(folder), QStringList{"PF2.zip"});
        EXPECT_TRUE(revealed().isEmpty());
    }
}

// The serial checked at the press holds for the whole download: the field takes no typing while
// it runs, and a text put into it during the first storage (one that climbs out of the folder)
// changes neither the second storage's request nor the file written and shown, nor "Open File".
TEST_F(DorvikTest, TheSerialOfThePressHoldsForBothStoragesAndTheFile)
{
    server.putObject("dir/client/59", "GOOD1.zip", 4000);
    const QByteArray second = server.putObject("zip", "GOOD1.zip", 3000, 7);
    // The first storage never answers; once it has sent nothing for a while the second is asked.
    ASSERT_TRUE(server.start({"silent:/dir/"}, false));
    const QString folder = work.path() + "/a/b/c/out";
    QDir().mkpath(folder);
    Widget window(server.address(), server.address());
    window.setDownloadFolder(folder);
    window.setLimits(scaledMs(20000), 1500);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *field = window.findChild<QLineEdit *>("lineEdit_SN");
    field->setText("GOOD1");
    testing::internal::CaptureStdout();
    button(window, "pushButton_download")->click();
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }, 20s)) << "the first storage was not asked";
    ASSERT_EQ(server.requests(), QStringList{"GET /dir/client/59/GOOD1.zip"});
    ASSERT_TRUE(window.downloading());
    EXPECT_TRUE(field->isReadOnly());
    field->setFocus();
    QTest::keyClicks(field, "X");
    EXPECT_EQ(field->text(), "GOOD1") << "typing while the download runs";
    const QString escape = "../../../x/%2e%2e/escape";
    field->setText(escape);
    EXPECT_TRUE(waitUntil([&] { return !window.downloading(); }, 20s)) << "the download did not end";
    EXPECT_TRUE(QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n').filter("dialog: ").isEmpty());

    EXPECT_EQ(server.requests(), (QStringList{"GET /dir/client/59/GOOD1.zip", "GET /zip/GOOD1.zip"}));
    EXPECT_FALSE(field->isReadOnly());
    EXPECT_EQ(readFile(folder + "/GOOD1.zip"), second);
    EXPECT_EQ(entriesOf(folder), QStringList{"GOOD1.zip"});
    EXPECT_EQ(entriesOf(work.path()), (QStringList{"a", "reveal.txt"})) << "nothing written outside the folder";
    EXPECT_EQ(window.archivePath(), folder + "/GOOD1.zip");
    EXPECT_EQ(revealed(), QStringList{folder + "/GOOD1.zip"});
    button(window, "pushButton_openFile")->click();
    EXPECT_EQ(revealed(), (QStringList{folder + "/GOOD1.zip", folder + "/GOOD1.zip"}));
}

// "Open File" shows the archive of the serial when it is in the folder, else the folder: before
// any download, after a download that found nothing, and after one that wrote the archive.
TEST_F(DorvikTest, OpenFileShowsTheArchiveOnlyWhenItIsThere)
{
    server.putObject("zip", "GOOD2.zip", 2000);
    ASSERT_TRUE(server.start({}, false));
    const QString folder = work.path() + "/out/";
    QDir().mkpath(folder);
    const struct {
        const char *name, *serial;
        bool download;
        QStringList boxes;
        QString shown;
    } cases[] = {
        {"typed, not downloaded", "GOOD2", false, {}, folder},
        {"found on neither storage", "MISSING7", true, {"dialog: " + NotFound}, folder},
        {"downloaded", "GOOD2", true, {}, folder + "GOOD2.zip"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Widget window(server.address(), server.address());
        window.setDownloadFolder(folder);
        window.findChild<QLineEdit *>("lineEdit_SN")->setText(c.serial);
        if (c.download) {
            EXPECT_EQ(download(window, c.serial), c.boxes);
        }
        QFile::remove(work.path() + "/reveal.txt");
        button(window, "pushButton_openFile")->click();
        EXPECT_EQ(revealed(), QStringList{c.shown}) << revealed().join(" | ").toStdString();
    }
}

// The bound holds for one press of Download, both storages together: past it the download ends
// with the time-limit box, when the first storage crawls and when the first has no archive and
// the second crawls; the old archive stays.
TEST_F(DorvikTest, DownloadPastItsTimeLimitEndsWithItsBox)
{
    server.putObject("zip", "PF3.zip", 4000);
    server.putObject("zip", "PF4.zip", 4000);
    server.putObject("dir/client/59", "PF3.zip", 4000);
    ASSERT_TRUE(server.start({"trickle=1"}, false));
    const int limitMs = 1500;
    const struct {
        const char *serial;
        QStringList paths;
    } cases[] = {{"PF3", {"/dir/client/59/PF3.zip"}}, {"PF4", {"/dir/client/59/PF4.zip", "/zip/PF4.zip"}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.serial);
        server.clearJournal();
        const QString folder = work.path() + "/slow" + c.serial;
        const QString archive = folder + "/" + c.serial + ".zip";
        writeFile(archive, "the old archive");
        Widget window(server.address(), server.address());
        window.setDownloadFolder(folder);
        window.setLimits(limitMs, 60000);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(download(window, c.serial),
                  QStringList{"dialog: The download did not finish within 1.5 seconds. Please check the network and "
                              "try again."});
        EXPECT_GE(clock.elapsed(), limitMs);
        EXPECT_LT(clock.elapsed(), limitMs + scaledMs(2000));
        QStringList paths;
        for (const JournalLine &line : server.journal())
            paths << line.path;
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(readFile(archive), "the old archive");
        EXPECT_EQ(entriesOf(folder), QStringList{QString(c.serial) + ".zip"});
    }
}

TEST(DorvikProgress, Text)
{
    const struct {
        qint64 read, total;
        const char *text;
    } cases[] = {{4194304, 8388608, "50.00%   -  4MB/8MB"},
                 {3536000, 8388608, "42.15%   -  3MB/8MB"},
                 {8388608, 8388608, "100.00%   -  8MB/8MB"},
                 {2097152, -1, "-209715200.00%   -  2MB/0MB"}};
    for (const auto &c : cases)
        EXPECT_EQ(Widget::progressText(c.read, c.total), c.text) << c.read << " " << c.total;
}

}  // namespace
