// The processing panel over a real diagnosis model and patient record (no server: saving a state
// reports its failure through the model's notice, which the test collects).
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseInterfaceProcessing.h"
#include "Global/Global.h"
#include "Records/Image.h"
#include "Records/Patient.h"

namespace {

// A slope with no flat areas: 120 x 160 runs from 8000 to 8000 + 60 * 159 + 30 * 119 = 21110, well
// inside 16 bits. Much larger sizes would wrap around at 65536.
cv::Mat radiograph16(int rows, int cols)
{
    cv::Mat m(rows, cols, CV_16UC1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m.at<ushort>(r, c) = ushort(8000 + 60 * c + 30 * r);
    return m;
}

// Panel, model and patient record are wired together as one set, so a test can check the same
// change in three places: currentStatus() of the panel, data() from the model and record() from
// the patient. The commands the panel sends are kept in commands_ in the order they came.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        Global::setDataRoot(root_.path());
        // The notice is swallowed, so a save that fails for want of a server opens no box and the
        // test runs on.
        model_.tipsBox = [](const QString &, const QString &) {};
        panel_ = std::make_unique<DiagnoseInterfaceProcessing>(&model_, nullptr);
        QObject::connect(panel_.get(), &DiagnoseInterfaceProcessing::interfaceProcessingCommand,
                         [this](UIProcessingSendCommand c) { commands_ << int(c); });
    }
    void TearDown() override
    {
        // commands_ is declared after panel_ and would be destroyed before it, while the connected
        // lambda still writes to it; the panel therefore goes first, here.
        panel_.reset();
        Global::setDataRoot(QString());
    }

    // Opens an image whose first stored state is first.
    void open(SImageStatus first = SImageStatus(), const QString &source = "Sensor")
    {
        Image image;
        image.id = "img-1";
        image.source = source;
        image.SetOriginalMat(radiograph16(120, 160));
        // A state without an id runs no processing step, so a test that only sets adjustments gets
        // "1" here.
        if (first.id.isEmpty())
            first.id = "1";
        SImageStatus second;
        second.id = "2";
        image.AddStatus(first);
        image.AddStatus(second);
        patient_.guid = "p-1";
        patient_.AppendImage(image);
        patient_.SetCurrentImageId(image.id);
        // The model must know the patient before the panel loads the state from both. Loading may
        // send commands of its own; they are dropped at the end so that tests count only what they
        // cause.
        model_.setPatient(&patient_);
        panel_->initInterfaceProcessing(&patient_);
        panel_->reloadImageState();
        commands_.clear();
    }
    template <typename T> T *child(const char *name) { return panel_->findChild<T *>(QString::fromLatin1(name)); }
    QString text(const char *label) { return child<QLabel>(label)->text(); }
    // Hands out a copy: a test that changes it has to store it with setImageData and then let the
    // panel read it again.
    ImageData data()
    {
        ImageData d;
        model_.getImageData("img-1", d);
        return d;
    }
    // Also a copy; changes reach the patient only through UpdateImage.
    Image record()
    {
        Image image;
        patient_.GetImage("img-1", image);
        return image;
    }
    // A drag of the handle through every value up to target.
    void drag(const char *name, int target)
    {
        auto *s = child<QSlider>(name);
        // While the handle is down each new position counts as a move by the user, which a plain
        // setValue would not. From 50 to 70 that makes a press, the 20 values 51 to 70 and a
        // release. A target equal to the present value gives only press and release, since the
        // loop then starts at its own end.
        s->setSliderDown(true);
        const int step = target > s->value() ? 1 : -1;
        for (int v = s->value() + step; v != target + step; v += step)
            s->setSliderPosition(v);
        s->setSliderDown(false);
    }

    QTemporaryDir root_;
    Patient patient_;
    DiagnoseInfo model_;
    std::unique_ptr<DiagnoseInterfaceProcessing> panel_;
    QList<int> commands_;
};

}  // namespace

TEST_F(PanelTest, DraggingASliderPreviewsAndRecordsOneUndoStep)
{
    open();
    // The refresh commands counted below are sent only when there is a picture, so the test stops
    // here without one.
    ASSERT_FALSE(data().processed.empty());
    const int historyBefore = data().history.size();
    drag("horizontalSlider_luminance", 70);
    // Press, 20 values, release: 22 steps, each followed by 8 and, with a picture, by 0 first.
    EXPECT_EQ(commands_.count(PROCESSING_THUMBNAIL), 22);
    EXPECT_EQ(commands_.count(PROCESSING_REFRESH), 22);
    EXPECT_EQ(commands_.first(), PROCESSING_REFRESH);
    EXPECT_EQ(commands_.last(), PROCESSING_THUMBNAIL);
    // All 22 runs of the drag together add a single history entry; one entry per value would make
    // the user undo 20 times.
    EXPECT_EQ(data().history.size(), historyBefore + 1);
    EXPECT_EQ(panel_->currentStatus().luminance, 70);
    EXPECT_EQ(text("label_brightness_num"), "70");
    EXPECT_EQ(record().GetCurrentStatus().luminance, 70);
    EXPECT_EQ(data().workingState.luminance, 70);

    // Undo goes back to the state before the drag and stores it.
    commands_.clear();
    // One step back must undo the whole drag, from 70 to 50 and not to 69, in the slider and the
    // record alike.
    panel_->toolStepBack();
    EXPECT_EQ(panel_->currentStatus().luminance, 50);
    EXPECT_EQ(child<QSlider>("horizontalSlider_luminance")->value(), 50);
    EXPECT_EQ(record().GetCurrentStatus().luminance, 50);
    EXPECT_TRUE(commands_.contains(PROCESSING_THUMBNAIL));
}

TEST_F(PanelTest, AStateWithoutIdRunsNoStep)
{
    open();
    // A panel whose state has no id: the label follows, nothing runs.
    ImageData d = data();
    // A default state has an empty id. The panel keeps its own copy of the state, so without
    // toolSyncState it would go on with id "1" and run the steps.
    d.workingState = SImageStatus();
    model_.setImageData("img-1", d);
    panel_->toolSyncState();
    commands_.clear();
    drag("horizontalSlider_contrast", 60);
    EXPECT_EQ(text("label_contrast_num"), "60");
    EXPECT_EQ(panel_->currentStatus().contrast, 60);
    EXPECT_TRUE(commands_.isEmpty());
}

TEST_F(PanelTest, GammaSliderAndShownState)
{
    open();
    auto *gamma = child<QSlider>("horizontalSlider_gamma");
    drag("horizontalSlider_gamma", 7);
    // A slider step is worth 0.05, so 7 gives 0.35. As a float that is slightly below 0.35, which
    // is why the label with one decimal reads "0.3" and not "0.4".
    EXPECT_FLOAT_EQ(panel_->currentStatus().gamma, 0.35f);
    EXPECT_EQ(text("label_gamma_num"), "0.3");
    // Showing a state turns gamma back into a slider position and lands on 6, which alone would
    // mean 0.30. The position must therefore not be written back into the state, or each showing
    // would lower the gamma.
    panel_->updateProcessingWidget(panel_->currentStatus(), true);
    EXPECT_EQ(gamma->value(), 6);
    EXPECT_EQ(text("label_gamma_num"), "0.35");
    // Showing the state keeps its gamma, though the slider stands one step lower.
    EXPECT_FLOAT_EQ(panel_->currentStatus().gamma, 0.35f);

    drag("horizontalSlider_gamma", 20);
    EXPECT_FLOAT_EQ(panel_->currentStatus().gamma, 1.0f);
    EXPECT_EQ(text("label_gamma_num"), "1.0");
    // 1.0 comes back as exactly 20 steps of 0.05. The label drops its decimal here, "1" instead of
    // "1.0", because showing and dragging format the number differently.
    panel_->updateProcessingWidget(panel_->currentStatus(), true);
    EXPECT_EQ(gamma->value(), 20);
    EXPECT_EQ(text("label_gamma_num"), "1");
}

TEST_F(PanelTest, PresetsToggleAndResetTheAdjustmentsOnly)
{
    // Every adjustment starts away from its neutral value, so a preset that forgot to reset one of
    // them would be noticed. Rotation, flip, autoContrast and the measurement are set to show that
    // they survive.
    SImageStatus s;
    s.rotate = 90;
    s.flip = 1;
    s.autoContrast = 4;
    s.contrast = 70;
    s.luminance = 30;
    s.gamma = 2.0f;
    s.nbegin = 20;
    s.nend = 200;
    s.measures = {{"9", "L", "1_2_3", "1", "mm", "0", "1_2+3_4+"}};
    open(s);
    auto *hd2 = child<QPushButton>("pushButton_HD2");
    hd2->click();
    SImageStatus now = panel_->currentStatus();
    EXPECT_EQ(now.hd, 2);
    EXPECT_EQ(now.contrast, 50);
    EXPECT_EQ(now.luminance, 50);
    EXPECT_FLOAT_EQ(now.gamma, 1.0f);
    // The neutral grey range is 1 to 254, not 0 to 255.
    EXPECT_EQ(now.nbegin, 1);
    EXPECT_EQ(now.nend, 254);
    EXPECT_EQ(now.rotate, 90);
    EXPECT_EQ(now.flip, 1);
    EXPECT_EQ(now.autoContrast, 4);
    EXPECT_EQ(now.measures.size(), 1);
    EXPECT_EQ(hd2->property("on").toBool(), true);
    hd2->click();
    EXPECT_EQ(panel_->currentStatus().hd, 0);
    EXPECT_EQ(hd2->property("on").toBool(), false);
    // The presets exclude each other: choosing the second while the first is on switches over in
    // one click, and the first button loses its "on" mark.
    child<QPushButton>("pushButton_HD")->click();
    hd2->click();
    EXPECT_EQ(panel_->currentStatus().hd, 2);
    EXPECT_EQ(child<QPushButton>("pushButton_HD")->property("on").toBool(), false);
}

TEST_F(PanelTest, GeometryButtonsPrepareTheStepAndTurnTheState)
{
    SImageStatus s;
    s.rotate = 90;
    s.flip = 2;
    open(s);
    child<QPushButton>("pushButton_up2down")->click();
    EXPECT_EQ(panel_->currentStatus().rotate, 270);
    EXPECT_EQ(panel_->currentStatus().flip, 1);
    // stepFlip and stepRotate describe only the click just made, while rotate and flip describe
    // the whole state from the original picture. That is why a single flip can change both: 90
    // with flip 2 becomes 270 with flip 1.
    EXPECT_EQ(data().stepFlip, 0);
    EXPECT_EQ(record().GetCurrentStatus().rotate, 270);
    child<QPushButton>("pushButton_turn_left")->click();
    EXPECT_EQ(data().stepRotate, 90);
    // The step itself is 90, but it is taken off the state: 270 - 90 = 180.
    EXPECT_EQ(panel_->currentStatus().rotate, 180);  // mirrored: minus 90
    EXPECT_EQ(commands_.count(PROCESSING_THUMBNAIL), 2);
}

TEST_F(PanelTest, MagnifierAndFlashlightAreExclusiveStepsWithoutPictures)
{
    SImageStatus s;
    open(s);
    child<QPushButton>("pushButton_flashlight")->click();
    // Without the flashlight really on, the check below that the magnifier turns it off would
    // prove nothing.
    ASSERT_TRUE(panel_->currentStatus().bFlashlight);
    commands_.clear();
    const int history = data().history.size();
    child<QPushButton>("pushButton_magnifier")->click();
    // One click changes two tools, and each change ends in its own thumbnail command. Neither adds
    // to the history, so undo does not stop at them.
    EXPECT_EQ(commands_.count(PROCESSING_THUMBNAIL), 2);
    EXPECT_TRUE(panel_->currentStatus().bMagnifyingGlass);
    EXPECT_FALSE(panel_->currentStatus().bFlashlight);
    EXPECT_TRUE(data().workingState.bMagnifyingGlass);
    EXPECT_FALSE(data().workingState.bFlashlight);
    EXPECT_TRUE(record().GetCurrentStatus().bMagnifyingGlass);
    EXPECT_EQ(data().history.size(), history);
    EXPECT_FALSE(child<QPushButton>("pushButton_flashlight")->property("on").toBool());
    EXPECT_TRUE(child<QPushButton>("pushButton_magnifier")->property("on").toBool());
}

TEST_F(PanelTest, ShowingAKPStateSendsItsLevels)
{
    SImageStatus s;
    s.autoContrast = 2;
    s.autoSharpen = 1;
    open(s, "KPSensor");
    // The panel itself is not shown in these tests, so isVisible() would be false for every child;
    // isVisibleTo tells whether the child would appear together with the panel.
    EXPECT_TRUE(child<QWidget>("widget_kpSensor")->isVisibleTo(panel_.get()));
    EXPECT_FALSE(child<QWidget>("pushButton_HD")->isVisibleTo(panel_.get()));
    QSignalSpy rqd(panel_.get(), &DiagnoseInterfaceProcessing::SendRQDPro);
    SImageStatus shown = panel_->currentStatus();
    shown.autoContrast = 5;
    panel_->updateProcessingWidget(shown, true);
    // Only the level that changed is sent: autoContrast went from 2 to 5, autoSharpen stayed at 1.
    // The arguments are which level, its value, and whether the user moved it; here false, for the
    // drag below true.
    ASSERT_EQ(rqd.count(), 1);
    EXPECT_EQ(rqd.at(0), (QList<QVariant>{1, 5, false}));
    drag("horizontalSlider_AUTOSHARPEN", 3);
    // One signal from the showing above and at least one for each of the dragged values 2 and 3.
    ASSERT_GE(rqd.count(), 3);
    EXPECT_EQ(rqd.last(), (QList<QVariant>{2, 3, true}));
    EXPECT_EQ(text("label_AUTOSHARPEN_num"), "3");
}

TEST_F(PanelTest, OtherImagesShowThePresetsInsteadOfTheKPLevels)
{
    open();
    EXPECT_FALSE(child<QWidget>("widget_kpSensor")->isVisibleTo(panel_.get()));
    EXPECT_TRUE(child<QWidget>("pushButton_HD")->isVisibleTo(panel_.get()));
}

TEST_F(PanelTest, ZoomRow)
{
    open();
    auto *combo = child<QComboBox>("comboBox_zoom");
    auto *slider = child<QSlider>("horizontalSlider_zoom");
    combo->setCurrentIndex(combo->findText("150%"));
    EXPECT_EQ(slider->value(), 150);
    EXPECT_FLOAT_EQ(record().zoomRatio, 1.5f);
    // The list moves the slider along, yet only one command may go out; an echo from the slider
    // would zoom twice.
    EXPECT_EQ(commands_, QList<int>{PROCESSING_RATIO_ZOOM});

    Image image = record();
    image.zoomRatio = 2.345f;
    patient_.UpdateImage(&image);
    commands_.clear();
    panel_->showImageZoom();
    // 2.345 is cut to 234, not rounded to 235. It matches no preset, so it stands as the last
    // entry of the list.
    EXPECT_EQ(slider->value(), 234);
    EXPECT_EQ(combo->currentText(), "234%");
    EXPECT_EQ(combo->currentIndex(), combo->count() - 1);
    EXPECT_TRUE(commands_.isEmpty());
    // Showing the zoom must not store the cut value, or the record would drop to 2.34.
    EXPECT_FLOAT_EQ(record().zoomRatio, 2.345f);

    child<QPushButton>("pushButton_self_adaption")->click();
    EXPECT_EQ(commands_, QList<int>{PROCESSING_FIT_ZOOM});
}

TEST_F(PanelTest, UnitsAndTheScaleSwitch)
{
    open();
    auto *unit = child<QComboBox>("comboBox_unit");
    auto *scale = child<QPushButton>("pushButton_reference");
    unit->setCurrentText("px");
    EXPECT_FALSE(scale->isEnabled());
    commands_.clear();
    unit->setCurrentText("cm");
    EXPECT_TRUE(scale->isEnabled());
    EXPECT_EQ(panel_->currentStatus().unit, "cm");
    EXPECT_EQ(record().GetCurrentStatus().unit, "cm");
    // A new unit is stored in the record but leaves the picture as it is, so no thumbnail is asked
    // for.
    EXPECT_FALSE(commands_.contains(PROCESSING_THUMBNAIL));

    scale->click();
    // The switch is kept as the text "true" or "false", not as a bool, so comparisons have to use
    // the text.
    EXPECT_EQ(panel_->currentStatus().reference, "true");
    EXPECT_TRUE(scale->property("on").toBool());
    scale->click();
    EXPECT_EQ(panel_->currentStatus().reference, "false");

    // Restoring the unit of an opened image: its own item, and an empty unit ends as "mm".
    for (const char *stored : {"px", "in", ""}) {
        Image image = record();
        SImageStatus s = image.StatusAt(0);
        s.unit = stored;
        image.UpdataStatus(s);
        patient_.UpdateImage(&image);
        model_.setImageData("img-1", ImageData());  // opened afresh: an open image keeps the state it was left in
        panel_->reloadImageState();
        const QString expected = QString(stored).isEmpty() ? "mm" : QString(stored);
        EXPECT_EQ(unit->currentText(), expected) << stored;
        EXPECT_EQ(panel_->currentStatus().unit, expected) << stored;
    }
}

TEST_F(PanelTest, CalibrationLengthAndAnswer)
{
    open();
    panel_->setMeasureEditEnabled(true);
    auto *length = child<QDoubleSpinBox>("doubleSpinBox_calibration");
    auto *button = child<QPushButton>("pushButton_calibration");
    auto *calUnit = child<QComboBox>("comboBox_calibration");
    // Sends single key presses, so the checks made while typing run as they do for a user;
    // setValue would pass them by.
    auto type = [length](const char *text) {
        length->clear();
        QTest::keyClicks(length, text);
    };
    type("12");
    // A typed zero ends as an empty field with the button off, so no length of zero can be asked
    // for.
    type("0");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(length->text().isEmpty());
    type("12.5");
    EXPECT_TRUE(button->isEnabled());
    calUnit->setCurrentText("in");
    length->setValue(500);
    // The limit depends on the unit: 500 is cut to 393.7 in, which is about 1000 cm, while 500 cm
    // below is within range.
    EXPECT_DOUBLE_EQ(length->value(), 393.7);
    calUnit->setCurrentText("cm");
    length->setValue(500);
    EXPECT_DOUBLE_EQ(length->value(), 500);

    const bool answer = false;
    float askedLength = 0;
    QString askedUnit;
    int asks = 0;
    QObject::connect(panel_.get(), &DiagnoseInterfaceProcessing::SendUpdateMeasurementFactor, [&](float l, QString u) {
        ++asks;
        askedLength = l;
        askedUnit = u;
    });
    length->setValue(12.5);
    // The panel only asks through the signal; whoever listens replies later with
    // calibrationAnswered, and until then the asked length and unit have to stay fixed.
    button->click();
    EXPECT_FLOAT_EQ(askedLength, 12.5f);
    EXPECT_EQ(askedUnit, "cm");
    // The button waits for the answer; a unit chosen meanwhile is not the one asked.
    EXPECT_FALSE(button->isEnabled());
    calUnit->setCurrentText("in");
    length->setValue(12.5);
    EXPECT_FALSE(button->isEnabled());
    // A click on a disabled button does nothing, so the count stays at one question.
    button->click();
    EXPECT_EQ(asks, 1);
    panel_->calibrationAnswered(answer);  // refused: nothing changes
    EXPECT_EQ(child<QComboBox>("comboBox_unit")->currentText(), "mm");
    EXPECT_TRUE(button->isEnabled());
    calUnit->setCurrentText("cm");
    length->setValue(12.5);
    button->click();
    // Changed after the question on purpose: the accepted calibration must set the measuring unit
    // to the asked "cm", not to the "in" now chosen.
    calUnit->setCurrentText("in");
    panel_->calibrationAnswered(true);
    EXPECT_EQ(child<QComboBox>("comboBox_unit")->currentText(), "cm");
    EXPECT_TRUE(length->text().isEmpty());
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(PanelTest, MeasuringButtonsFitTurnedImagesFirst)
{
    SImageStatus s;
    s.rotate = 90;
    open(s);
    auto *line = child<QPushButton>("pushButton_mul_line");
    auto *del = child<QPushButton>("pushButton_delete_measurement");
    line->click();
    // The order matters: the turned image is fitted before the line tool is armed.
    EXPECT_EQ(commands_, (QList<int>{PROCESSING_FIT_ZOOM, PROCESSING_MEASURE_LINE}));
    // Deleting is off while a tool is armed; the second click on the same button puts the tool
    // away and frees it.
    EXPECT_FALSE(del->isEnabled());
    line->click();
    EXPECT_TRUE(del->isEnabled());

    commands_.clear();
    ImageData d = data();
    d.workingState.rotate = 0;
    // Flipped but not turned: no fit comes first, so only the rotation decides that.
    d.workingState.flip = 2;
    model_.setImageData("img-1", d);
    panel_->toolSyncState();
    child<QPushButton>("pushButton_mul_angle")->click();
    EXPECT_EQ(commands_, QList<int>{PROCESSING_MEASURE_ANGLE});
    EXPECT_TRUE(child<QPushButton>("pushButton_mul_angle")->property("on").toBool());
    // Ends the tool from outside, without a click on its button, so the button's "on" mark has to
    // be cleared too.
    panel_->stopMeasuring();
    EXPECT_FALSE(child<QPushButton>("pushButton_mul_angle")->property("on").toBool());
    child<QPushButton>("pushButton_delete_measurement")->click();
    EXPECT_EQ(commands_.last(), PROCESSING_MEASURE_DELETE);
}

TEST_F(PanelTest, SectionsAndEnabling)
{
    open();
    auto *header = child<QPushButton>("pushButton_histogram");
    auto *section = child<QWidget>("widget_histogram");
    // An opened image starts with every flag clear: the first click shows, the next hides.
    header->click();
    EXPECT_TRUE(section->isVisibleTo(panel_.get()));
    header->click();
    EXPECT_FALSE(section->isVisibleTo(panel_.get()));

    panel_->setProcessingEnabled(false);
    EXPECT_FALSE(child<QSlider>("horizontalSlider_luminance")->isEnabled());
    // The section headers stay usable while processing is off, so sections can still be folded.
    EXPECT_TRUE(header->isEnabled());
    panel_->setProcessingEnabled(true);
    EXPECT_TRUE(child<QSlider>("horizontalSlider_luminance")->isEnabled());

    bool ok = false;
    // The answer comes back through the argument, which starts false so that the true can only
    // come from the panel.
    panel_->ReceiveImageCorrection(ok);
    EXPECT_TRUE(ok);
}
