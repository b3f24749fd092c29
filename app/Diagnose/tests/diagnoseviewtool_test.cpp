// The per-view bar of the diagnosis image views: the shared maximise flag, its flags and widths.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseViewTool.h"
#include "Global/Global.h"
#include "Records/Patient.h"
#include "Setting/SettingStore.h"

namespace {

// Builds bars for two stored images over one DiagnoseInfo and checks what a press does to the
// model's maximized flag, the button's look and tooltip, and the toolClick signal. SetUp points
// the global data root at a temporary folder before it writes any setting, and TearDown clears the
// root again. Image "plain" has no teeth and "teeth" has two, a difference the width test rests
// on. Bars made in one test share model_ and patient_, so a press on one bar reaches the next
// through the flag.
class ViewTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        Global::setDataRoot(root_.path());
        ASSERT_TRUE(SettingStore().UpdateBaseSetting({"", "", "FDI"}));
        ASSERT_TRUE(SettingStore().UpdateToothShowOnImageSetting("1"));
        Image plain;
        plain.id = "plain";
        Image teeth;
        teeth.id = "teeth";
        teeth.patientType = "Adult";
        teeth.toothLocation = "u9_d3";
        ASSERT_TRUE(patient_.AppendImage(plain));
        ASSERT_TRUE(patient_.AppendImage(teeth));
    }
    void TearDown() override { Global::setDataRoot(QString()); }

    static QPushButton *maximiseButton(DiagnoseViewTool &bar)
    {
        return bar.findChild<QPushButton *>("pushButton_information");
    }

    QTemporaryDir root_;
    DiagnoseInfo model_;
    Patient patient_;
};

}  // namespace

TEST_F(ViewTool, TwoPressesMaximiseThenRecoverOnTheSharedFlag)
{
    DiagnoseViewTool bar("plain", &model_, &patient_);
    QSignalSpy flags(&bar, &DiagnoseViewTool::toolClick);
    maximiseButton(bar)->click();
    EXPECT_TRUE(model_.maximized);
    EXPECT_EQ(maximiseButton(bar)->toolTip(), "Restore Down");
    maximiseButton(bar)->click();
    EXPECT_FALSE(model_.maximized);
    EXPECT_EQ(maximiseButton(bar)->toolTip(), "Maximise");
    // An assertion that stops the test, since the lines below index the first two signals.
    ASSERT_EQ(flags.count(), 2);
    EXPECT_EQ(flags[0][0].toString(), "maximize");
    EXPECT_EQ(flags[1][0].toString(), "recover");

    bar.findChild<QPushButton *>("pushButton_close")->click();
    EXPECT_EQ(flags.last()[0].toString(), "close");
}

TEST_F(ViewTool, NewBarFollowsAFlagSetByAnotherView)
{
    DiagnoseViewTool first("plain", &model_, &patient_);
    maximiseButton(first)->click();
    // Built after the press, so it has to take its look from the flag and not from a click of its
    // own.
    DiagnoseViewTool second("teeth", &model_, &patient_);
    EXPECT_EQ(maximiseButton(second)->property("look").toString(), "restore");
    EXPECT_EQ(maximiseButton(second)->toolTip(), "Restore Down");
    QSignalSpy flags(&second, &DiagnoseViewTool::toolClick);
    maximiseButton(second)->click();
    ASSERT_EQ(flags.count(), 1);
    // The first press on this bar already sends "recover": the flag decides the word, not the
    // bar's own count of presses.
    EXPECT_EQ(flags[0][0].toString(), "recover");
    EXPECT_FALSE(model_.maximized);
}

TEST_F(ViewTool, SetStatusKnowsOnlyItsTwoWords)
{
    DiagnoseViewTool bar("plain", &model_, &patient_);
    // The lower-case word that toolClick sends is not one setStatus takes, so the look stays as it
    // was.
    bar.setStatus("maximize");
    EXPECT_EQ(maximiseButton(bar)->property("look").toString(), "maximise");
    bar.setStatus("Maximize");
    EXPECT_EQ(maximiseButton(bar)->property("look").toString(), "restore");
    // setStatus changes the button only; the shared flag is left to the presses.
    EXPECT_FALSE(model_.maximized);
    bar.setStatus("Recover");
    EXPECT_EQ(maximiseButton(bar)->toolTip(), "Maximise");
}

TEST_F(ViewTool, WidthFollowsTheTeeth)
{
    DiagnoseViewTool plain("plain", &model_, &patient_);
    DiagnoseViewTool teeth("teeth", &model_, &patient_);
    QWidget *plainBar = plain.findChild<QWidget *>("widget");
    QWidget *teethBar = teeth.findChild<QWidget *>("widget");
    EXPECT_EQ(plainBar->maximumWidth(), 55);
    EXPECT_EQ(teethBar->maximumWidth(), 295);
    // isHidden reads the widget's own hidden state, so it works although the bar's parent is never
    // shown.
    EXPECT_TRUE(teethBar->isHidden());
    teeth.showBar();
    EXPECT_FALSE(teethBar->isHidden());
    // The width is worked out again when the labels change: 295 drops to the 55 of the bar without
    // teeth.
    teeth.setToothLabels("1", "", "");
    EXPECT_EQ(teethBar->maximumWidth(), 55);
}
