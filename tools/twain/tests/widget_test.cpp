// The window: delivery to the data source stand-in, the level bar, the image tools, the frame's
// settings and the close on the main program's start.
#include <QDir>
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
    explicit DataSource(const QString &scan)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(TWAINSOURCE_PROGRAM, {"--port", "0", "--scan", scan});
        process_.waitForReadyRead(5000);
        const QByteArray first = process_.readLine().trimmed();
        port_ = first.mid(first.lastIndexOf(' ') + 1).toInt();
    }
    int port() const { return port_; }
    QStringList lines()
    {
        while (process_.canReadLine() || process_.waitForReadyRead(50))
            while (process_.canReadLine())
                lines_ << QString::fromUtf8(process_.readLine().trimmed());
        return lines_;
    }
    int count(const QString &line) { return lines().count(line); }

private:
    quillon::testing::TestProcess process_{QStringLiteral("TwainSourceStandin")};
    QStringList lines_;
    int port_ = 0;
};

class WidgetTest : public TwainFixture
{
protected:
    void SetUp() override
    {
        TwainFixture::SetUp();
        scan_ = root() + "scan/scan.png";
        QDir().mkpath(root() + "scan");
        twain::writeSetting("IMAHE/ImageScanPth", "C:\\Tessaly\\TarnTWAINEXE\\scan\\scan.png");
    }
    void answerBoxes(Widget &widget)
    {
        widget.setAsker([this](const QString &, const QString &text, QMessageBox::StandardButtons) {
            boxes_ << text;
            return QMessageBox::No;
        });
        widget.setMainProgramProbe([] { return false; });
    }
    static cv::Mat testImage()
    {
        cv::Mat image(300, 200, CV_16UC1);
        tobrinsim_generate(3, image.cols, image.rows, reinterpret_cast<uint16_t *>(image.data));
        return image;
    }
    static bool same(const cv::Mat &a, const cv::Mat &b)
    {
        return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
    }

    QString scan_;
    QStringList boxes_;
};

TEST_F(WidgetTest, LevelBarRows)
{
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
        for (int y = 0; y < 200; ++y) {
            const QColor pixel = bar.pixelColor(5, y);
            if (pixel == row.colour)
                ++filled;
            else
                EXPECT_EQ(pixel, QColor(40, 40, 40)) << row.level << " row " << y;
        }
        EXPECT_EQ(filled, row.rows) << row.level;
        EXPECT_EQ(bar.pixelColor(0, 199), row.colour) << row.level;
    }
}

TEST_F(WidgetTest, AutoSaveDeliversEachImageOnceAndCloseSends1000Last)
{
    DataSource source(scan_);
    ASSERT_GT(source.port(), 0);
    twain::writeSetting("UDP/Port", QString::number(source.port()));
    twain::writeSetting("IMAHE/AutoSave", "1");
    tobrinsim_plug("PF0000123");
    auto *widget = new Widget;
    answerBoxes(*widget);
    widget->session()->sensorInit().setAsker(
        [](const QString &, const QString &, QMessageBox::StandardButtons) { return QMessageBox::No; });
    QTRY_VERIFY_WITH_TIMEOUT(widget->session()->connected(), 8000);
    QTRY_VERIFY(widget->form()->pushButton_setTrigger->isEnabled());

    tobrinsim_expose(11, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(source.count("datagram: 1001"), 1, 5000);
    EXPECT_TRUE(source.lines().contains("scan: " + QString::number(QFile(scan_).size()) + " bytes 1300x1800"));
    EXPECT_TRUE(widget->form()->pushButton_image_save->isEnabled());

    widget->form()->pushButton_image_save->click();
    QTRY_COMPARE(source.count("datagram: 1001"), 2);
    EXPECT_TRUE(boxes_.isEmpty());

    widget->close();
    QTRY_VERIFY(source.lines().contains("datagram: 1000"));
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
    QTest::qWait(200);
    EXPECT_EQ(source.count("datagram: 1001"), 0);
}

TEST_F(WidgetTest, TypeChangeStartsAgainFromTheUnrotatedImage)
{
    twain::writeSetting("X-Ray/First", "false");
    Widget widget;
    answerBoxes(widget);
    widget.processImage(testImage());
    const cv::Mat initial = widget.initialImage().clone();
    ASSERT_TRUE(same(widget.shownImage(), initial));  // type 0

    widget.on_pushButton_roateLeft90_clicked();
    EXPECT_EQ(widget.shownImage().cols, initial.rows);
    widget.form()->radioButton_hd->click();
    EXPECT_TRUE(same(widget.shownImage(), brix_Fine(initial)));
    EXPECT_EQ(twain::readSetting("IMAHE/ProType"), "1");
    widget.form()->radioButton_ultraHD->click();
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
        widget.firstRunDialog()->reject();  // cancelled: nothing written, the search starts
        ASSERT_NE(widget.session(), nullptr);
        EXPECT_EQ(twain::readSetting("X-Ray/First"), "false");

        widget.form()->radioButton->click();
        EXPECT_EQ(twain::readSetting("IMAHE/AutoSave"), "1");
        widget.form()->radioButton->click();
        EXPECT_EQ(twain::readSetting("IMAHE/AutoSave"), "0");
    }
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
    twain::writeSetting("X-Ray/xRayMA", "1");
    twain::writeSetting("X-Ray/xRayKV", "");
    setTrigger panel;
    EXPECT_TRUE(panel.form()->radioButton_1MA->isChecked());
    EXPECT_EQ(panel.current(), "1.0");
    EXPECT_TRUE(panel.form()->radioButton_70KV->isChecked());
    panel.showSensorValues(7, 3);
    EXPECT_EQ(panel.form()->comboBox->currentText(), "Enm_TriggerMode_AED_AC");
    EXPECT_EQ(panel.form()->comboBox_2->currentText(), "Enm_TriggerThreshold_50uGy");
    panel.showSensorValues(2, 2);  // soft mode
    EXPECT_EQ(panel.form()->comboBox->currentIndex(), -1);
}

TEST_F(WidgetTest, WriteFailureShowsItsBox)
{
    tobrinsim_plug("PF0000123");
    Widget widget;
    answerBoxes(widget);
    widget.session()->sensorInit().setAsker(
        [](const QString &, const QString &, QMessageBox::StandardButtons) { return QMessageBox::No; });
    QTRY_VERIFY_WITH_TIMEOUT(widget.session()->connected(), 8000);
    tobrinsim_fault_command(2002, TOBRINSIM_REFUSE, 20);  // a record the driver refuses
    twain::writeSetting("X-Ray/xRayMA", "0.5");
    widget.setTriggerPar();
    EXPECT_EQ(boxes_, QStringList({"Modify the failure!"}));
}

TEST_F(WidgetTest, MainProgramOfTheSameUserClosesTheWindow)
{
    QTemporaryDir programs;
    const QString fake = programs.filePath("Quillon");
    ASSERT_TRUE(QFile::copy("/bin/sleep", fake));
    QProcess quillon;
    quillon.start(fake, {"30"});
    ASSERT_TRUE(quillon.waitForStarted());

    DataSource source(scan_);
    twain::writeSetting("UDP/Port", QString::number(source.port()));
    twain::writeSetting("X-Ray/First", "false");
    auto *widget = new Widget;
    widget->setAsker([this](const QString &, const QString &text, QMessageBox::StandardButtons) {
        boxes_ << text;
        return QMessageBox::Ok;
    });
    widget->show();
    QTRY_VERIFY_WITH_TIMEOUT(!widget->isVisible(), 3000);
    EXPECT_EQ(boxes_, QStringList({"Quillon has been opened TWAIN will be closed"}));
    QTRY_VERIFY(source.lines().contains("datagram: 1000"));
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
