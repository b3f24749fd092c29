// The gain calibration dialog, alone and driven through the exported class.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "TarnControlModeDLL.h"
#include "TarnFixture.h"
#include "gainCalibration.h"
#include "quillon/testing/TestSupport.h"
#include "tobrinsim/Panel.h"
#include "ui_gainCalibration.h"

namespace {

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

// The dialog tests need a picture that is not null, because showFrame treats a null one
// differently. No test looks at its pixels.
QImage picture()
{
    QImage image(100, 150, QImage::Format_Grayscale8);
    // A QImage made from a size holds uninitialised memory, so the fill gives each run the same
    // grey.
    image.fill(128);
    return image;
}

TEST(GainDialog, AcceptShowsOnlyForValuesInsideTheRange)
{
    // Both ends of the range are excluded: 8001 and 11999 show Accept, 8000 and 12000 do not.
    // Stage 11 of 10 hides it even at 10000, while stage 10 of 10 still shows it.
    const struct {
        int stage, total, value;
        bool accept;
    } cases[] = {{1, 10, 8001, true},   {1, 10, 11999, true}, {1, 10, 8000, false},
                 {1, 10, 12000, false}, {11, 10, 10000, false}, {10, 10, 10000, true}};
    for (const auto &c : cases) {
        // A new dialog for each case, since the button's state can carry over from one frame to
        // the next.
        gainCalibration dialog;
        dialog.showFrame(c.stage, c.total, c.value, picture());
        // The dialog is never shown here, so isVisible() would be false in every case. isHidden()
        // tells what was set on the button itself.
        EXPECT_EQ(!dialog.form()->pushButton_Accept->isHidden(), c.accept) << c.value << " " << c.stage;
        // Beyond the total (after the last Accept) the count stays at the total.
        EXPECT_EQ(dialog.form()->lineEdit_Stage->text(), QString("%1/%2").arg(std::min(c.stage, c.total)).arg(c.total));
        EXPECT_EQ(dialog.form()->lineEdit_Current->text(), QString::number(c.value));
    }
    gainCalibration dialog;
    dialog.showFrame(1, 10, 10000, picture());
    dialog.showFrame(1, 10, 10000, QImage());  // a null picture leaves the button as it was
    EXPECT_FALSE(dialog.form()->pushButton_Accept->isHidden());
}

TEST(GainDialog, GenerateAppearsAfterTheLastAccept)
{
    // After the Accept at 9 of 10 Generate stays hidden; at 10 of 10 the same click reveals it.
    // The signal goes out once either way.
    for (int stage : {9, 10}) {
        gainCalibration dialog;
        QSignalSpy spy(&dialog, &gainCalibration::sig_gainCor);
        dialog.showFrame(stage, 10, 10000, picture());
        QTest::mouseClick(dialog.form()->pushButton_Accept, Qt::LeftButton);
        EXPECT_TRUE(dialog.form()->pushButton_Accept->isHidden());
        EXPECT_EQ(!dialog.form()->pushButton_generate->isHidden(), stage == 10);
        ASSERT_EQ(spy.size(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), 4);
    }
}

TEST_F(TarnFixture, GainDialogTextsByLanguage)
{
    const struct {
        QString language;
        QString start, expected, title;
    } cases[] = {
        {"", "Go", "", ""},  // keys outside any group
        {"CH", QString::fromUtf8("开始"), QString::fromUtf8("期望值"), QString::fromUtf8("增益校正")},
        {"EN", "Start", "Expected Value", "GainCalibration"},
    };
    QByteArray text = readFile(sensorFolder() + "/text.ini");
    // The key goes in front of the text because an ini key belongs to the group header above it.
    // Appended, it would fall into the file's last group.
    writeFile(sensorFolder() + "/text.ini", "Start=Go\n" + text);
    for (const auto &c : cases) {
        // Must be written before init, which picks the texts by this language.
        setIni(root() + "/Config/HVKSetting.ini", "BaseSetting/Language", c.language);
        gainCalibration dialog;
        dialog.init(root());
        EXPECT_EQ(dialog.form()->pushButton_Start->text(), c.start) << c.language.toStdString();
        EXPECT_EQ(dialog.form()->label_ExpectedValued->text(), c.expected) << c.language.toStdString();
        EXPECT_EQ(dialog.windowTitle(), c.title) << c.language.toStdString();
    }
}

TEST_F(TarnFixture, ClosingTheDialogFinishesTheProcedureOnTheCore)
{
    tobrinsim_plug("PE0001");
    tobrinsim_set_trigger(6, 100);
    // A total of two leaves the procedure open below: the first exposure is accepted, the second
    // is shown as 2/2 but not.
    tobrinsim_set_gain_total(2);
    writeCorrectionFiles(sensorFolder() + "/PE0001/Correct/Default", "1000x1500");
    TarnControlModeDLL control("logo", root(), 50);
    // Attached before start, so that no state signal is missed in the count.
    QSignalSpy spy(&control, &TarnControlModeDLL::sig_TarnState);
    control.start(1);
    ASSERT_TRUE(waitUntil([&] { return spy.size() >= 3; }, 40s));

    control.makeGainGenerate();
    gainCalibration *dialog = control.gainDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->form()->pushButton_Start, Qt::LeftButton);  // gain init on the core
    tobrinsim_expose(5, 10000);
    ASSERT_TRUE(waitUntil([&] { return dialog->form()->lineEdit_Stage->text() == "1/2"; }, 10s));
    EXPECT_FALSE(dialog->form()->pushButton_Accept->isHidden());
    QTest::mouseClick(dialog->form()->pushButton_Accept, Qt::LeftButton);
    tobrinsim_expose(6, 10000);
    ASSERT_TRUE(waitUntil([&] { return dialog->form()->lineEdit_Stage->text() == "2/2"; }, 10s));

    // Taken once 2/2 shows, so that what the log gains afterwards comes from closing the dialog.
    const std::string before = TarnFixture::commandLog();
    EXPECT_NE(before.find("6:131072 3002 3004:0,0"), std::string::npos) << before;
    dialog->close();
    EXPECT_EQ(control.gainDialog(), nullptr);
    // The procedure ends behind the closed dialog.
    EXPECT_TRUE(waitUntil([&] { return TarnFixture::commandLog().size() > before.size() + 8; }, 10s));
    // The wait above asks for more than 8 new characters: " 3015" alone is 5, both entries
    // together are 15, so it does not end between them.
    const std::string after = TarnFixture::commandLog();
    // The log only grows at its end, so the part past the old length is compared whole, and an
    // extra or reordered command fails.
    EXPECT_EQ(after.substr(before.size()), " 3015 6:1441792");
}

}  // namespace
