// The window: delivery to the data source stand-in, the level bar, the image tools, the frame's
// settings and the close on the main program's start.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>
#include <opencv2/imgcodecs.hpp>
#include <unistd.h>

#include "CVS.h"
#include "DialogXRaySource.h"
#include "Kovo.h"
#include "LoopGap.h"
#include "TarnSession.h"
#include "TwainFixture.h"
#include "TwainSettings.h"
#include "Widget.h"
#include "brixImage.h"
#include "quillon/platform/Processes.h"
#include "quillon/testing/TestProcess.h"
#include "quillon/testing/TestSupport.h"
#include "setTrigger.h"
#include "tobrinsim/Panel.h"
#include "ui_Widget.h"
#include "ui_setTrigger.h"

namespace {

// The data source stand-in on a free port; its printed lines. It ends with the test, and an end
// other than exit code 0 fails it.
class DataSource
{
public:
    // Port 0 lets the system choose a free port, so the number is known only from the first line
    // the program prints. Its error output is passed through to the test's own, which keeps the
    // lines read here free of it.
    explicit DataSource(const QString &scan)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(TWAINSOURCE_PROGRAM, {"--port", "0", "--scan", scan});
        process_.waitForReadyRead(5000);
        const QByteArray first = process_.readLine().trimmed();
        // The number is whatever follows the last space, so a line ending in " 40123" gives 40123.
        // A missing or unreadable line gives 0, which is not a port to send to.
        port_ = first.mid(first.lastIndexOf(' ') + 1).toInt();
    }
    int port() const { return port_; }
    // Returns every line since the start, not just the new ones. The inner loop takes the complete
    // lines, and the outer one goes on until 50 ms pass without output, so a line that arrives in
    // pieces is taken once it is whole. Each call on a quiet program therefore takes about 50 ms.
    QStringList lines()
    {
        while (process_.canReadLine() || process_.waitForReadyRead(50))
            while (process_.canReadLine())
                lines_ << QString::fromUtf8(process_.readLine().trimmed());
        return lines_;
    }
    // Counts whole lines that are equal to the text, over the entire run. After a second delivery
    // the expected count is 2, not 1.
    int count(const QString &line) { return lines().count(line); }

private:
    quillon::testing::TestProcess process_{QStringLiteral("TwainSourceStandin")};
    QStringList lines_;
    int port_ = 0;
};

class WidgetTest : public TwainFixture
{
protected:
    // The base class goes first because root() and the settings are used right after it. The
    // stored path has the Windows form, while scan_ is the file beneath root() where the image
    // arrives. The folder is made here since a scan path in a missing folder makes the save fail.
    void SetUp() override
    {
        TwainFixture::SetUp();
        scan_ = root() + "scan/scan.png";
        QDir().mkpath(root() + "scan");
        twain::writeSetting("IMAHE/ImageScanPth", "C:\\Tessaly\\TarnTWAINEXE\\scan\\scan.png");
    }
    // Keeps only the text of each box and answers No. The session asks through an asker of its
    // own, so tests that connect a sensor have to set that one as well. The lambda holds the
    // fixture, so the widget must not outlive the test.
    void answerBoxes(Widget &widget)
    {
        widget.setAsker([this](const QString &, const QString &text, QMessageBox::StandardButtons) {
            boxes_ << text;
            return QMessageBox::No;
        });
        widget.setMainProgramProbe([] { return false; });
    }
    // The generator fills the pixels through a plain pointer, which works because a newly made
    // cv::Mat has its rows in one block. The image is taller than wide, so a quarter turn shows in
    // its size.
    static cv::Mat testImage()
    {
        cv::Mat image(300, 200, CV_16UC1);
        tobrinsim_generate(3, image.cols, image.rows, reinterpret_cast<uint16_t *>(image.data));
        return image;
    }
    // Size and type are compared first, since comparing matrices of different sizes throws.
    // countNonZero() takes one channel only, so this serves grey images.
    static bool same(const cv::Mat &a, const cv::Mat &b)
    {
        return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
    }

    QString scan_;
    QStringList boxes_;
};

TEST_F(WidgetTest, LevelBarRows)
{
    // Within the range each level fills two of the 200 rows: 30 gives 60 and 70 gives 140. The
    // rows for 0 and -5 expect a remainder of 2 filled rows, and 150 expects 198. 30 and 70 share
    // one colour, 50 has another, and the values at or beyond the ends have the third.
    const struct {
        int level, rows;
        QColor colour;
    } table[] = {{0, 2, QColor(186, 45, 37)},   {-5, 2, QColor(186, 45, 37)}, {150, 198, QColor(186, 45, 37)},
                 {100, 200, QColor(186, 45, 37)}, {50, 100, QColor(39, 201, 64)}, {30, 60, QColor(254, 149, 0)},
                 {70, 140, QColor(254, 149, 0)}};
    for (const auto &row : table) {
        const QImage bar = CVS::cvMatToQImage(Widget::makeLevelBar(row.level, 10, 200));
        ASSERT_EQ(bar.size(), QSize(10, 200));
        int filled = 0;
        // Counts the filled rows in one column and requires the background colour everywhere else,
        // so a wrong shade fails instead of merely lowering the count.
        for (int y = 0; y < 200; ++y) {
            const QColor pixel = bar.pixelColor(5, y);
            if (pixel == row.colour)
                ++filled;
            else
                EXPECT_EQ(pixel, QColor(40, 40, 40)) << row.level << " row " << y;
        }
        EXPECT_EQ(filled, row.rows) << row.level;
        // The lowest row must be filled even at level 0, which fixes the bottom as the end the bar
        // grows from.
        EXPECT_EQ(bar.pixelColor(0, 199), row.colour) << row.level;
    }
}

TEST_F(WidgetTest, AutoSaveDeliversEachImageOnceAndCloseSends1000Last)
{
    DataSource source(scan_);
    ASSERT_GT(source.port(), 0);
    // The port and the auto-save switch are stored before the window is made, so that they are in
    // place whenever it reads them.
    twain::writeSetting("UDP/Port", QString::number(source.port()));
    twain::writeSetting("IMAHE/AutoSave", "1");
    tobrinsim_plug("PF0000123");
    auto *widget = new Widget;
    answerBoxes(*widget);
    widget->session()->sensorInit().setAsker(
        [](const QString &, const QString &, QMessageBox::StandardButtons) { return QMessageBox::No; });
    // Connected alone is not enough: the exposure below is made only after the session is idle and
    // the window has enabled its trigger button.
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] { return bool(widget->session()->connected() && widget->session()->idle()); },
        std::chrono::milliseconds(10000)));
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(widget->form()->pushButton_setTrigger->isEnabled()); },
                                            std::chrono::milliseconds(15000)));

    tobrinsim_expose(11, 3000);
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return source.count("datagram: 1001") == 1; },
                                            std::chrono::milliseconds(10000))) << source.count("datagram: 1001");
    EXPECT_TRUE(source.lines().contains("scan: " + QString::number(QFile(scan_).size()) + " bytes 1300x1800"));
    EXPECT_TRUE(widget->form()->pushButton_image_save->isEnabled());

    // Saving by hand delivers the same image a second time. The count was exactly 1 before the
    // click, which shows that auto-save alone had sent it once.
    widget->form()->pushButton_image_save->click();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return source.count("datagram: 1001") == 2; },
                                            std::chrono::milliseconds(15000))) << source.count("datagram: 1001");
    EXPECT_TRUE(boxes_.isEmpty());

    widget->close();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(source.lines().contains("datagram: 1000")); },
                                            std::chrono::milliseconds(15000)));
    EXPECT_EQ(source.lines().filter("datagram:").last(), "datagram: 1000");
    delete widget;
}

TEST_F(WidgetTest, FailedScanWriteShowsABoxAndSendsNothing)
{
    DataSource source(scan_);
    twain::writeSetting("UDP/Port", QString::number(source.port()));
    twain::writeSetting("IMAHE/AutoSave", "1");
    twain::writeSetting("IMAHE/ImageScanPth", "C:/Tessaly/missing/folder/scan.png");
    twain::writeSetting("X-Ray/First", "false");  // no session needed here
    Widget widget;
    answerBoxes(widget);
    widget.processImage(testImage());
    EXPECT_EQ(boxes_, QStringList({"Failed to save the image"}));
    // Gives a wrongly sent datagram time to arrive; a count taken at once would be 0 in either
    // case.
    QTest::qWait(200);
    EXPECT_EQ(source.count("datagram: 1001"), 0);
}

TEST_F(WidgetTest, TypeChangeStartsAgainFromTheUnrotatedImage)
{
    twain::writeSetting("X-Ray/First", "false");
    Widget widget;
    answerBoxes(widget);
    widget.processImage(testImage());
    // Copies of a cv::Mat share their pixels. The clone keeps the reference image unchanged,
    // whatever the window does with its own.
    const cv::Mat initial = widget.initialImage().clone();
    ASSERT_TRUE(same(widget.shownImage(), initial));  // type 0

    widget.on_pushButton_roateLeft90_clicked();
    EXPECT_EQ(widget.shownImage().cols, initial.rows);
    widget.form()->radioButton_hd->click();
    waitForStores();
    // Had the quarter turn been kept, width and height would be swapped and same() would be false.
    // The second type is likewise compared with brix_HD(initial), so processing the result of
    // brix_Fine() again would fail too.
    EXPECT_TRUE(same(widget.shownImage(), brix_Fine(initial)));
    EXPECT_EQ(twain::readSetting("IMAHE/ProType"), "1");
    widget.form()->radioButton_ultraHD->click();
    waitForStores();
    EXPECT_TRUE(same(widget.shownImage(), brix_HD(initial)));
}

TEST_F(WidgetTest, FrameSettings)
{
    twain::writeSetting("X-Ray/First", "false");
    twain::writeSetting("IMAHE/AutoSave", "0");
    {
        Widget widget;
        answerBoxes(widget);
        EXPECT_TRUE(widget.form()->pushButton_softMode->isHidden());
        EXPECT_TRUE(widget.form()->pushButton_softModeImg->isHidden());
        EXPECT_TRUE(widget.firstRunDialog()->isVisible());
        EXPECT_EQ(widget.session(), nullptr);
        // Cancelling the dialog is enough to start the session, and "X-Ray/First" stays at
        // "false".
        widget.firstRunDialog()->reject();  // cancelled: nothing written, the search starts
        ASSERT_NE(widget.session(), nullptr);
        EXPECT_EQ(twain::readSetting("X-Ray/First"), "false");

        widget.form()->radioButton->click();

        waitForStores();
        EXPECT_EQ(twain::readSetting("IMAHE/AutoSave"), "1");
        widget.form()->radioButton->click();
        waitForStores();
        EXPECT_EQ(twain::readSetting("IMAHE/AutoSave"), "0");
    }
    // The first window ended with the block above, and a new one is made because the soft mode
    // buttons and the dialog are checked as they stand right after construction.
    twain::writeSetting("SENSOR/admin", twainAdminCode());
    twain::writeSetting("X-Ray/First", "true");
    Widget widget;
    answerBoxes(widget);
    EXPECT_FALSE(widget.form()->pushButton_softMode->isHidden());
    EXPECT_FALSE(widget.firstRunDialog()->isVisible());
    EXPECT_NE(widget.session(), nullptr);
}

TEST_F(WidgetTest, TriggerPanelValues)
{
    // Neither value has the usual form: "1" has to select the same button as "1.0" and come back
    // as "1.0", and an empty voltage has to fall back to 70 kV.
    twain::writeSetting("X-Ray/xRayMA", "1");
    twain::writeSetting("X-Ray/xRayKV", "");
    setTrigger panel;
    EXPECT_TRUE(panel.form()->radioButton_1MA->isChecked());
    EXPECT_EQ(panel.current(), "1.0");
    EXPECT_TRUE(panel.form()->radioButton_70KV->isChecked());
    panel.showSensorValues(7, 3);
    EXPECT_EQ(panel.form()->comboBox->currentText(), "Enm_TriggerMode_AED_AC");
    EXPECT_EQ(panel.form()->comboBox_2->currentText(), "Enm_TriggerThreshold_50uGy");
    // Mode 2 has no entry in the box, so the selection is cleared instead of leaving the AC mode
    // of the call before on show.
    panel.showSensorValues(2, 2);  // soft mode
    EXPECT_EQ(panel.form()->comboBox->currentIndex(), -1);
}

// The trigger panel's values are written behind the window: its event loop never waits for the
// sensor, and the box tells the outcome once the writes end (a refused record at once, writes the
// sensor's exposures keep taking the place of at their one bound).
TEST_F(WidgetTest, TriggerWritesRunBehindTheWindowAndTheirBoxFollows)
{
    struct Case {
        const char *name;
        int fault, code;  // the standing fault of the user-ROM write
        // The generator type and tube current saved: values the sensor does not have yet.
        const char *type, *current;
        const char *box;
    };
    // Each row asks for something the sensor lacks. The first leaves it at AC and 0.5; the second
    // asks for 1.0 and is refused, so the sensor still has AC and 0.5 when the third asks for DC
    // and 2.0.
    const Case cases[] = {
        {"written", TOBRINSIM_NORMAL, 0, "AC", "0.5", "Modify the success!"},
        {"a record the driver refuses", TOBRINSIM_REFUSE, 20, "AC", "1.0", "Modify the failure!"},
        {"held off by the exposures to the bound", TOBRINSIM_CANCEL, 0, "DC", "2.0", "Modify the failure!"},
    };
    // Shortens the bound for held-off writes so that the third case ends within the test; the wait
    // for the box below is this bound plus ten seconds.
    const int boundMs = setImageWait(quillon::testing::scaled(std::chrono::milliseconds(2000)).count());
    tobrinsim_plug("PF0000123");
    Widget widget;
    answerBoxes(widget);
    widget.session()->sensorInit().setAsker(
        [](const QString &, const QString &, QMessageBox::StandardButtons) { return QMessageBox::No; });
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] { return bool(widget.session()->connected() && widget.session()->idle()); },
        std::chrono::milliseconds(10000)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        twain::writeSetting("X-Ray/xRayMode", c.type);
        twain::writeSetting("X-Ray/xRayMA", c.current);
        boxes_.clear();
        // Set only after the session is idle, because connecting writes the same command and would
        // meet the fault as well.
        tobrinsim_fault_command(2002, c.fault, c.code);
        // Made before the call, so that a call which itself blocked would count as a gap too. The
        // limit of 500 ms is well below the 2000 ms bound, so waiting for the sensor on the
        // window's thread would fail in the third case.
        LoopGap gap;
        widget.setTriggerPar();
        // A refused or plain write may end before this line; the held-off one waits for its bound
        // (seconds after the call).
        if (c.fault == TOBRINSIM_CANCEL) {
            EXPECT_TRUE(widget.session()->triggerWriting());
        }
        ASSERT_TRUE(quillon::testing::waitUntil(
            [&] { return bool(!boxes_.isEmpty()); },
            std::chrono::milliseconds(int(boundMs + quillon::testing::scaled(std::chrono::seconds(10)).count()))));
        EXPECT_EQ(boxes_, QStringList({c.box}));
        EXPECT_FALSE(widget.session()->triggerWriting());
        EXPECT_LT(gap.longestMs(), quillon::testing::scaled(std::chrono::milliseconds(500)).count());
    }
    tobrinsim_fault_command(2002, TOBRINSIM_NORMAL, 0);
}

// A window closed while its trigger write waits for the sensor ends the write and goes at once.
TEST_F(WidgetTest, WindowClosedDuringAHeldOffTriggerWriteGoesAtOnce)
{
    tobrinsim_plug("PF0000123");
    auto *widget = new Widget;
    answerBoxes(*widget);
    widget->session()->sensorInit().setAsker(
        [](const QString &, const QString &, QMessageBox::StandardButtons) { return QMessageBox::No; });
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] { return bool(widget->session()->connected() && widget->session()->idle()); },
        std::chrono::milliseconds(10000)));
    twain::writeSetting("X-Ray/xRayMode", "AC");
    twain::writeSetting("X-Ray/xRayMA", "0.5");
    tobrinsim_fault_command(2002, TOBRINSIM_CANCEL, 0);
    // Connecting has already logged this command, so the wait below looks for a count above this
    // one to know that the new write has reached the driver.
    const int sent = commandLog().count("2002");
    QElapsedTimer asked;
    asked.start();
    widget->setTriggerPar();
    // the write waits for the sensor
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(commandLog().count("2002") > sent); },
                                            std::chrono::milliseconds(15000)));
    // Deleted while the write is still being held off. The time runs from the call to here and so
    // includes the wait for the first command.
    delete widget;
    EXPECT_LT(asked.elapsed(), quillon::testing::scaled(std::chrono::seconds(6)).count());
    EXPECT_TRUE(boxes_.isEmpty());
    tobrinsim_fault_command(2002, TOBRINSIM_NORMAL, 0);
}

TEST_F(WidgetTest, MainProgramOfTheSameUserClosesTheWindow)
{
    QTemporaryDir programs;
    const QString fake = programs.filePath("Quillon");
    // The window finds the main program by its process, so a copy of sleep under that name is
    // enough; it runs for 30 seconds unless killed below.
    ASSERT_TRUE(QFile::copy("/bin/sleep", fake));
    QProcess quillon;
    quillon.start(fake, {"30"});
    ASSERT_TRUE(quillon.waitForStarted());

    DataSource source(scan_);
    twain::writeSetting("UDP/Port", QString::number(source.port()));
    twain::writeSetting("X-Ray/First", "false");
    auto *widget = new Widget;
    // Set by hand because answerBoxes() would also install the probe that reports no main program,
    // and the window would then never close.
    widget->setAsker([this](const QString &, const QString &text, QMessageBox::StandardButtons) {
        boxes_ << text;
        return QMessageBox::Ok;
    });
    widget->show();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(!widget->isVisible()); },
                                            std::chrono::milliseconds(10000)));
    EXPECT_EQ(boxes_, QStringList({"Quillon has been opened TWAIN will be closed"}));
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(source.lines().contains("datagram: 1000")); },
                                            std::chrono::milliseconds(15000)));
    // Allows time for the window to notice the running program again; the box must still have been
    // shown only once.
    QTest::qWait(700);
    EXPECT_EQ(boxes_.size(), 1);
    delete widget;
    quillon.kill();
    quillon.waitForFinished();
}

TEST_F(WidgetTest, SecondStartExitsWith0AndTheFirstKeepsRunning)
{
    if (!quillon::platform::findUserProcesses("Quillon").empty())
        GTEST_SKIP() << "a main program of this user runs: the first instance would close";
    // Both processes get the same private folders, so the second start meets the first one and not
    // an instance the user has open.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home_.path());
    env.insert("XDG_RUNTIME_DIR", home_.path());
    env.insert("TMPDIR", home_.path());
    twain::writeSetting("X-Ray/First", "true");
    QProcess first, second;
    first.setProcessEnvironment(env);
    second.setProcessEnvironment(env);
    first.start(TWAIN_PROGRAM, QStringList());
    ASSERT_TRUE(first.waitForStarted());
    // The first start is the instance once its socket listens in the per-user folder.
    const QDir peers(home_.path() + QString("/quillon-%1").arg(::getuid()));
    // The second program starts only after the socket exists, otherwise both could take themselves
    // for the first. QDir::System is needed to list sockets, and the expression drops other names
    // that begin with "peer-" but do not end after the hex digits.
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] { return !peers.entryList({"peer-*"}, QDir::System).filter(QRegularExpression("^peer-[0-9a-f]+$")).isEmpty(); },
        std::chrono::seconds(10)));
    second.start(TWAIN_PROGRAM, QStringList());
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    if (!first.waitForFinished(5000)) {
        first.kill();
        first.waitForFinished();
    }
}

}  // namespace
