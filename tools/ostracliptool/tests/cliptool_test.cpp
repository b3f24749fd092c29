/*
 * Drives the clip tool's window through its real form fields and buttons, and calls the clipping
 * variant directly on generated scans. The window tests work in a temporary folder of their own,
 * with a display routine that records the stages in a list instead of opening windows. Where boxes
 * are expected, a repeating timer answers them and keeps their texts; it has to be started before
 * the click, because a box blocks in its own event loop until something accepts it.
 */
#include <gtest/gtest.h>

#include "ClipVariant.h"
#include "Widget.h"
#include "ostra/RawScanFile.h"
#include "ostra/ScanGenerator.h"
#include "quillon/testing/HeldSettingsWrites.h"
#include "quillon/testing/TestSupport.h"
#include "quillon/platform/qt/SettingsWriter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <map>
#include <vector>

namespace {

struct Shown {
    std::string name;
    cv::Mat image;
    int factor;
};

class ClipToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Opening a settings file for writing does not create its folder, so Config has to exist
        // first.
        QDir(dir.path()).mkpath("Config");
    }

    std::unique_ptr<Widget> makeWidget()
    {
        auto w = std::make_unique<Widget>(dir.path());
        w->setDisplay([this](const std::string &name, const cv::Mat &image, int factor) {
            // Copying a cv::Mat shares its pixels; the clone keeps this stage as it was even if
            // the clipping goes on writing to the same buffer.
            shown.push_back({name, image.clone(), factor});
        });
        return w;
    }

    QLineEdit *threshold(Widget &w) { return w.findChild<QLineEdit *>("lineEdit_th"); }
    QLineEdit *path(Widget &w) { return w.findChild<QLineEdit *>("lineEdit"); }
    void click(Widget &w, const char *name) { w.findChild<QPushButton *>(name)->click(); }

    void writeSettings(const QByteArray &text)
    {
        QFile f(dir.filePath("Config/HVKOstraSetting.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QString writeScan(const QByteArray &file)
    {
        const QString p = dir.filePath("scan.raw");
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(file);
        return p;
    }

    // Answers every message box from now on and keeps its text.
    void answerNextBox()
    {
        // The timer is not stopped by a test, so a second call must not connect again: two
        // handlers would run on each tick.
        if (answerer.isActive())
            return;
        QObject::connect(&answerer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxTexts.push_back(box->windowTitle() + "|" + box->text());
                box->accept();
            }
        });
        answerer.start(10);
    }
    // Clicks "change" and waits until its store is answered: the button takes input again and no
    // box is left open.
    void change(Widget &w)
    {
        QPushButton *button = w.findChild<QPushButton *>("pushButton_changePara");
        // A refused threshold opens its box inside this click, which returns only when the timer
        // has accepted it; a usable threshold lets the click return at once, and its box comes
        // from the store's answer during the wait below.
        button->click();
        EXPECT_TRUE(quillon::testing::waitUntil(
            [&] { return button->isEnabled() && quillon::platform::settingsWritesPending() == 0 &&
                         !QApplication::activeModalWidget(); },
            std::chrono::seconds(10)));
    }
    QTimer answerer;

    QTemporaryDir dir;
    std::vector<Shown> shown;
    QStringList boxTexts;
};

}  // namespace

TEST_F(ClipToolTest, ThresholdFieldFromTheSettingsFile)
{
    EXPECT_EQ(threshold(*makeWidget())->text(), "50");  // no file: not the form's 60

    writeSettings("[ImageProcessing]\nthresholdGray=73\n");
    EXPECT_EQ(threshold(*makeWidget())->text(), "73");

    // The file is there but lacks the key, so the default 50 is replaced by an empty text.
    writeSettings("[Other]\nx=1\n");
    EXPECT_EQ(threshold(*makeWidget())->text(), "");
}

TEST_F(ClipToolTest, ChangingTheThresholdWritesItAndSaysSo)
{
    auto w = makeWidget();
    // 1 and 210 are the two ends of the usable range.
    for (const QString text : {"88", "1", "210"}) {
        threshold(*w)->setText(text);
        answerNextBox();
        change(*w);
        EXPECT_EQ(threshold(*w)->text(), text);
        QSettings settings(w->settingsPath(), QSettings::IniFormat);
        EXPECT_EQ(settings.value("ImageProcessing/thresholdGray").toString(), text);
    }
    EXPECT_EQ(boxTexts, QStringList({"Title|change ok", "Title|change ok", "Title|change ok"}));
}

// A threshold the clipping cannot use is refused when it is set, with the range it can use; the
// file and the field keep the stored one.
TEST_F(ClipToolTest, AThresholdTheClippingCannotUseIsRefused)
{
    writeSettings("[ImageProcessing]\nthresholdGray=120\n");
    // The bytes are compared, not the parsed value, so even a rewrite that keeps 120 but changes
    // the file's text would be noticed.
    const QByteArray before = [this] {
        QFile f(dir.filePath("Config/HVKOstraSetting.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    auto w = makeWidget();
    // 0 and 211 lie just outside the range; the last three do not parse as whole numbers, so they
    // are refused before the range is looked at.
    for (const QString text : {"0", "211", "253", "254", "65535", "-5", "", "abc", "1.5"}) {
        SCOPED_TRACE(text.toStdString());
        boxTexts.clear();
        threshold(*w)->setText(text);
        answerNextBox();
        change(*w);
        EXPECT_EQ(boxTexts, QStringList{"Title|The grey threshold must be a whole number from 1 to 210; \"" + text +
                                        "\" was not saved"});
        EXPECT_EQ(threshold(*w)->text(), "120");
        QFile f(w->settingsPath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }
}

// On a full disk (a small tmpfs in a private mount namespace) the change is not said to be ok:
// the box gives the system's reason, the field shows the stored threshold, the file stays.
TEST_F(ClipToolTest, AThresholdTheDiskDoesNotTakeIsToldAndTheStoredOneShown)
{
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    const QString config = dir.filePath("Config");
    const quillon::testing::SmallDisk tmpfs(config, 128 * 1024);
    ASSERT_TRUE(tmpfs.mounted());
    const struct {
        const char *name;
        QByteArray file;  // "" for none
        const char *shown;
    } cases[] = {{"stored threshold", "[ImageProcessing]\nthresholdGray=73\n", "73"}, {"no file yet", "", "50"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The stored file has to be written while there is still room; the filler then takes the
        // rest.
        if (!c.file.isEmpty())
            writeSettings(c.file);
        auto w = makeWidget();
        ASSERT_TRUE(quillon::testing::fillDisk(config + "/filler"));
        threshold(*w)->setText("88");
        boxTexts.clear();
        answerNextBox();
        change(*w);
        EXPECT_EQ(boxTexts, QStringList{"Title|The setting could not be saved: No space left on device"});
        EXPECT_EQ(threshold(*w)->text(), c.shown);
        QFile file(w->settingsPath());
        // A file that does not open counts as empty here, which is what the second case expects.
        EXPECT_EQ(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), c.file);
        file.close();

        ASSERT_TRUE(QFile::remove(config + "/filler"));
        threshold(*w)->setText("88");
        boxTexts.clear();
        answerNextBox();
        change(*w);
        EXPECT_EQ(boxTexts, QStringList{"Title|change ok"});
        EXPECT_EQ(threshold(*w)->text(), "88");
        // Removed so that the second case really starts without a file and falls back to 50.
        ASSERT_TRUE(QFile::remove(w->settingsPath()));
    }
}

TEST_F(ClipToolTest, ReadShowsEveryStage)
{
    ostra::PlateScene scene;
    scene.brightRowsTop = 10;
    const QString file = writeScan(ostra::encodeRawScan(ostra::encodeScanStream(ostra::drawScan(scene))));
    auto w = makeWidget();
    path(*w)->setText(file);
    click(*w, "pushButton_readBinFile");

    // Keyed by name, a stage shown twice keeps its last image, and stages not listed below are
    // ignored.
    std::map<std::string, Shown> byName;
    for (const Shown &s : shown)
        byName[s.name] = s;
    const std::map<std::string, int> factors = {{"hcg", 1},
                                                {"1_orgImage", 4},
                                                {"2_thresholdGray", 4},
                                                {"3_ImageClippingB2Input", 2},
                                                {"4_B2ICCannygray", 2},
                                                {"5_B2out", 2},
                                                {"elamout", 2}};
    for (const auto &[name, factor] : factors) {
        ASSERT_TRUE(byName.count(name)) << name;
        EXPECT_EQ(byName[name].factor, factor) << name;
    }
    // Zephra's view is the unclipped scan at half size.
    EXPECT_EQ(byName["hcg"].image.size(), cv::Size(500, 600));
    EXPECT_EQ(byName["1_orgImage"].image.size(), cv::Size(1000, 1200));
    // The variant does not brighten the edges: its fine crop is raw scan pixels.
    const cv::Mat fine = byName["5_B2out"].image;
    EXPECT_LT(fine.cols, 500);
    EXPECT_EQ(byName["elamout"].image.cols, fine.cols);
    // The final picture is stretched by 1.32 in height only and the product is cut to a whole
    // number: 401 rows give 529.32 and so 529.
    EXPECT_EQ(byName["elamout"].image.rows, static_cast<int>(fine.rows * 1.32f));
}

TEST_F(ClipToolTest, NothingToReadShowsNothing)
{
    auto w = makeWidget();
    path(*w)->setText("");
    click(*w, "pushButton_readBinFile");
    EXPECT_TRUE(shown.empty());

    QByteArray wrongVersion = ostra::encodeRawScan(ostra::encodeScanStream(ostra::drawScan({})));
    // One changed byte near the start of the file is enough for the scan to be refused, although
    // the data behind it is whole.
    wrongVersion[7] = 0x01;
    for (const QString &p : {writeScan(wrongVersion), dir.filePath("missing.raw")}) {
        path(*w)->setText(p);
        click(*w, "pushButton_readBinFile");
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(ClipToolTest, AnEmptyThresholdReadsAsZero)
{
    writeSettings("[Other]\nx=1\n");
    const QByteArray stream = ostra::encodeScanStream(ostra::drawScan({}));
    const QString file = writeScan(ostra::encodeRawScan(stream));
    auto w = makeWidget();
    // No key in the file leaves the field empty, and reading turns that into threshold 0.
    ASSERT_EQ(threshold(*w)->text(), "");
    path(*w)->setText(file);
    click(*w, "pushButton_readBinFile");

    const auto thresholdStage = [](const std::vector<Shown> &list) {
        for (const Shown &s : list)
            if (s.name == "2_thresholdGray")
                return s.image;
        return cv::Mat();
    };
    // Runs the clipping without the window, on the bare stream instead of the file that wraps it,
    // to get the stages for a known threshold.
    const auto reference = [&stream](int t) {
        std::vector<Shown> stages;
        cliptool::decodeAndClip(stream, t, [&stages](const std::string &n, const cv::Mat &m, int f) {
            stages.push_back({n, m.clone(), f});
        });
        return stages;
    };
    const cv::Mat got = thresholdStage(shown);
    const cv::Mat atZero = thresholdStage(reference(0));
    const cv::Mat atHigh = thresholdStage(reference(250));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(cv::countNonZero(got != atZero), 0);
    // Without a visible difference between 0 and 250 the match above would prove nothing about the
    // threshold used.
    EXPECT_GT(cv::countNonZero(atZero != atHigh), 0);
}

// The variant sums the equalised copy as it is: a plate reaching both side edges still keeps its
// rows, and only the scanner's margin rows above and below it go.
TEST(ClipVariant, APlateAtBothSideEdgesIsClippedBetweenTheMarginRows)
{
    ostra::PlateScene scene;
    scene.height = 900;
    scene.plate = {0, 200, 1000, 500};
    scene.brightRowsTop = 20;
    scene.brightRowsBottom = 20;
    // Starts at 0 so that the check on the row count fails when the stage is not shown.
    int workingRows = 0;
    const cv::Mat out = cliptool::decodeAndClip(ostra::encodeScanStream(ostra::drawScan(scene)), 50,
                                                [&workingRows](const std::string &n, const cv::Mat &m, int) {
                                                    if (n == "2_thresholdGray")
                                                        workingRows = m.rows;
                                                });
    // 900 rows less 20 bright ones above and 20 below leave 860.
    EXPECT_EQ(workingRows, 900 - 40);
    EXPECT_NEAR(out.cols, 1000, 4);
    // 504 x 1.32 is 665.28, so heights of about 656 to 675 pass.
    EXPECT_NEAR(out.rows, 504 * 1.32, 10);
}

TEST(ClipVariant, NoPlateGivesTheFilteredScanNotTheBlankPlate)
{
    ostra::PlateScene small;
    small.plate = {400, 400, 80, 80};
    small.brightRowsTop = 30;
    const cv::Mat out = cliptool::decodeAndClip(ostra::encodeScanStream(ostra::drawScan(small)), 50, {});
    // The whole width and 1200 - 30 = 1170 rows come back: only the bright rows are gone, with no
    // crop and no stretch in height.
    EXPECT_EQ(out.size(), cv::Size(1000, 1200 - 30));
    EXPECT_TRUE(cliptool::decodeAndClip(QByteArray(), 50, {}).empty());
}

// The store held on the writer's thread (a disk that does not answer): the window takes input and
// says nothing until the file answers; closed or gone meanwhile, the threshold still lands, no box shows.
TEST_F(ClipToolTest, AThresholdStoreHeldByTheDiskLeavesTheWindowUsableAndLandsWhenItCloses)
{
    // Started before the first store, so that a box opened at any point below would leave its text
    // in boxTexts; an empty list then means that no box was shown.
    answerNextBox();
    enum Meanwhile { KeptOpen, Closed, Destroyed };
    for (const Meanwhile meanwhile : {KeptOpen, Closed, Destroyed}) {
        SCOPED_TRACE(meanwhile == KeptOpen ? "kept open" : meanwhile == Closed ? "closed" : "destroyed");
        const bool closeDuringHold = meanwhile != KeptOpen;
        writeSettings("[ImageProcessing]\nthresholdGray=73\n");
        boxTexts.clear();
        quillon::testing::HeldSettingsWrites held;
        auto w = makeWidget();
        // Only the Closed case shows the window. KeptOpen still expects its box, so a window that
        // was not yet shown must not count as closed.
        if (meanwhile == Closed)
            w->show();
        const QString wanted = closeDuringHold ? "99" : "88";
        threshold(*w)->setText(wanted);
        click(*w, "pushButton_changePara");
        ASSERT_TRUE(held.reachedWithin(std::chrono::seconds(10)))
            << "the store ran on the GUI thread";
        // This timer fires only if the event loop turns, which shows that the held store does not
        // block the window's thread.
        bool posted = false;
        QTimer::singleShot(0, [&] { posted = true; });
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return posted; }, std::chrono::seconds(5)));
        EXPECT_FALSE(w->findChild<QPushButton *>("pushButton_changePara")->isEnabled());
        EXPECT_FALSE(threshold(*w)->isEnabled()) << "the field waits for the file";
        QPushButton *read = w->findChild<QPushButton *>("pushButton_readBinFile");
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->isEnabled()) << "the rest of the window takes input";
        EXPECT_TRUE(boxTexts.isEmpty());
        EXPECT_EQ(QSettings(w->settingsPath(), QSettings::IniFormat).value("ImageProcessing/thresholdGray").toString(),
                  "73");
        // Taken now because the window may be gone when the file is checked.
        const QString file = w->settingsPath();
        if (meanwhile == Closed)
            w->close();
        if (meanwhile == Destroyed)
            w.reset();
        held.release();
        // Waiting on the writer and not on the window works in all three cases, as a closed or
        // destroyed window gives no sign.
        ASSERT_TRUE(quillon::platform::waitSettingsWrites(quillon::testing::scaledMs(10000)));
        held.stopHolding();
        // closeDuringHold comes first so that w, which is null in the Destroyed case, is not
        // dereferenced.
        EXPECT_TRUE(quillon::testing::waitUntil(
            [&] { return closeDuringHold || (w->findChild<QPushButton *>("pushButton_changePara")->isEnabled() &&
                                             !boxTexts.isEmpty()); },
            std::chrono::seconds(10)));
        EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("ImageProcessing/thresholdGray").toString(), wanted);
        if (closeDuringHold) {
            // Gives a late box time to open and be recorded before the list is checked.
            quillon::testing::settle(50);
            EXPECT_TRUE(boxTexts.isEmpty()) << boxTexts.join("; ").toStdString();
        } else {
            EXPECT_EQ(boxTexts, QStringList{"Title|change ok"});
            EXPECT_EQ(threshold(*w)->text(), wanted);
            EXPECT_TRUE(threshold(*w)->isEnabled());
        }
    }
}
