// Dorvik's window against ObjectStoreStandin on loopback (offscreen).
#include "ObjectStoreServer.h"
#include "Widget.h"

#include <quillon/platform/qt/DialogAnswers.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString NotFound = "The calibration file does not exist. Please contact the manufacturer.";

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
    // Presses Download for serial and waits until the journal shows endCount requests, then
    // a little longer for the window's reaction.
    QStringList download(Widget &window, const QString &serial, int endCount)
    {
        window.findChild<QLineEdit *>("lineEdit_SN")->setText(serial);
        testing::internal::CaptureStdout();
        window.findChild<QPushButton *>("pushButton_download")->click();
        for (int i = 0; i < 200 && server.journal().size() < endCount; ++i)
            QTest::qWait(25);
        QTest::qWait(300);
        return QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n').filter("dialog: ");
    }
    QString label(Widget &window, const char *name) { return window.findChild<QLabel *>(name)->text(); }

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
        EXPECT_TRUE(download(window, "PF640001T0105210002", 2).isEmpty());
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

TEST_F(DorvikTest, SerialOnNeitherBaseGivesExactlyOneBox)
{
    ASSERT_TRUE(server.start({}, false));
    Widget window(server.address(), server.address());
    window.setDownloadFolder(work.path() + "/out/");
    EXPECT_EQ(download(window, "PE641300T602230025X", 2), QStringList{"dialog: " + NotFound});
    EXPECT_EQ(server.journal().size(), 2);
    EXPECT_TRUE(revealed().isEmpty());
    EXPECT_FALSE(QFile::exists(work.path() + "/out/PE641300T602230025X.zip"));
}

TEST_F(DorvikTest, HalfOfAnArchiveShowsItsShareInTheLabel)
{
    server.putObject("dir/client/59", "PF1.zip", 8 * 1048576);
    server.putObject("zip", "PF1.zip", 8 * 1048576);
    ASSERT_TRUE(server.start({"drop-half"}, false));
    Widget window(server.address(), server.address());
    window.setDownloadFolder(work.path() + "/out");
    EXPECT_EQ(download(window, "PF1", 2), QStringList{"dialog: " + NotFound});
    EXPECT_EQ(label(window, "label_DownloadProgress"), "50.00%   -  4MB/8MB");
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
