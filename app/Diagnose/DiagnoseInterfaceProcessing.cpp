/*
 * Keeps the panel's controls and status, the working state of the patient's current image, in step
 * with each other. A click or drag edits status, and applyProcessing then hands it to the model or
 * only stores it, saves it, and emits commands so that the page redraws. Loaded, undone and redone
 * states travel the other way: they become status, and updateProcessingWidget puts them on the
 * controls. Two flags hold back signals: busy while code sets the controls, sliderGuard while a
 * slider move is being worked on. initInterfaceProcessing has to supply the patient before
 * reloadImageState can load an image. Calibration leaves by signal and stays pending until
 * calibrationAnswered.
 */
#include "Diagnose/DiagnoseInterfaceProcessing.h"

#include <QComboBox>
#include <QLayout>
#include <QPushButton>
#include <QSlider>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>

#include "Diagnose/DiagnoseAnnotation.h"
#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/ProcessingRules.h"
#include "Records/Patient.h"
#include "Setting/SettingSave.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "processing/imagepro.h"
#include "processing/matqimage.h"
#include "ui_DiagnoseInterfaceProcessing.h"

// The panel's pictures live in this static library: register them with the panel's code.
static int registerProcessingPictures()
{
    // Q_INIT_RESOURCE declares a function of the global namespace, so this helper has to stay
    // outside the anonymous namespace below.
    Q_INIT_RESOURCE(processing);
    return 0;
}
// Initialising this constant is what runs the registration during static initialisation; the 0 is
// there only to give it a value.
static const int processingPictures = registerProcessingPictures();

namespace {
const char *const kTag = "DiagnoseInterfaceProcessing";

// Positions in sectionOpen, as passed to toggleSection; each header button's slot pairs one of
// them with its section widget.
enum Section { Display, Correction, Measuring, View, Filter, Sharpening, Intelligent, Histogram, Annotation };

// Step types for applyProcessing, which converts them with proccType before they reach the model.
constexpr int kTypeRotate = 0;
constexpr int kTypeFlip = 1;
constexpr int kTypePreset = 2;
constexpr int kTypeWindow = 3;
constexpr int kTypeLuminance = 6;
constexpr int kTypeSwitch = 12;

void logInfo(const QString &text, const QVariant &value = QVariant())
{
    MyLogger::log_qInfo(kTag, text, value);
}

// Empties a layout; widgets are detached, not deleted.
void emptyLayout(QLayout *layout)
{
    // takeAt gives up ownership of the item and returns null once the layout is empty, which ends
    // the loop.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->setParent(nullptr);
        else if (QLayout *inner = item->layout())
            emptyLayout(inner);
        // For a nested layout the item is the layout itself, so this deletes it after it was
        // emptied. For a widget it deletes just the wrapper, and whoever owns the widget still has
        // to free it. Spacers match neither branch and are simply deleted.
        delete item;
    }
}
}  // namespace

DiagnoseInterfaceProcessing::DiagnoseInterfaceProcessing(DiagnoseInfo *model, Service *, QWidget *parent)
    : QWidget(parent), ui(new Ui::DiagnoseInterfaceProcessing), model(model)
{
    ui->setupUi(this);
    // Range and span are set before the connects below, so these first values do not reach the
    // slots as user changes.
    ui->horizontalSlider->setMinimum(1);
    ui->horizontalSlider->setMaximum(255);
    ui->horizontalSlider->setSpan(1, 255);
    setToolTips();
    connect(ui->horizontalSlider, &SpanSlider::lowerValueChanged, this,
            &DiagnoseInterfaceProcessing::lowerValueChangedSlot);
    connect(ui->horizontalSlider, &SpanSlider::upperValueChanged, this,
            &DiagnoseInterfaceProcessing::upperValueChangedSlot);
    connectSliders();
    ui->pushButton_full_screen->hide();
    ui->label_full->hide();
    ui->pushButton_intelligent->hide();
    ui->widget_intelligent->hide();

    ui->doubleSpinBox_calibration->setMaximum(1000);
    ui->doubleSpinBox_calibration->clear();
    // Both calibration inputs stay disabled until setMeasureEditEnabled turns them on.
    ui->doubleSpinBox_calibration->setEnabled(false);
    ui->comboBox_calibration->setEnabled(false);
    // The box is empty here, so this leaves the calibration button disabled as well.
    checkCalibrationLength();
    if (SettingStore().GetOEMSetting() == QLatin1String("3")) {
        ui->label->hide();
        ui->pushButton_calibration->hide();
        ui->comboBox_calibration->hide();
        ui->doubleSpinBox_calibration->hide();
    }
    refreshToggleStyles();
}

DiagnoseInterfaceProcessing::~DiagnoseInterfaceProcessing()
{
    // The measurement items belong to the model: take them out before the list is destroyed.
    emptyLayout(ui->verticalLayout_annotation);
    delete ui;
}

void DiagnoseInterfaceProcessing::setToolTips()
{
    ui->pushButton_luminance->setToolTip(tr("Brightness"));
    ui->pushButton_contrast->setToolTip(tr("Contrast"));
    ui->pushButton_gamma->setToolTip(tr("Gamma"));
    ui->pushButton_emboss->setToolTip(tr("Embossment"));
    ui->pushButton_enhanceEdge->setToolTip(tr("Contour enhancement"));
    ui->pushButton_turn_left->setToolTip(tr("Forward rotation 90 deg"));
    ui->pushButton_turn_right->setToolTip(tr("Reverse rotation 90 deg"));
    ui->pushButton_right2left->setToolTip(tr("Left and right reverse"));
    ui->pushButton_up2down->setToolTip(tr("Up and down reverse"));
    ui->pushButton_full_screen->setToolTip(tr("Maximization"));
    ui->pushButton_applyColormap->setToolTip(tr("Pseudo-color"));
    ui->pushButton_reversal->setToolTip(tr("Reversal"));
    ui->pushButton_HD->setToolTip(tr("Intra-oral High Definition"));
    ui->pushButton_HD2->setToolTip(tr("Intra-oral Fine"));
    ui->pushButton_HD3->setToolTip(tr("Intra-oral Caries"));
    ui->pushButton_AUTOCONTRAST->setToolTip(tr("Autocontrast"));
    ui->pushButton_AUTOSHARPEN->setToolTip(tr("Autosherpen"));
    ui->pushButton_magnifier->setToolTip(tr("Magnifying lens"));
    ui->pushButton_flashlight->setToolTip(tr("Flash lamp"));
    ui->pushButton_original_zoom->setToolTip(tr("Zooming to 100%"));
    ui->pushButton_self_adaption->setToolTip(tr("Adapt to window"));
    ui->pushButton_mul_line->setToolTip(tr("Straight line measurement"));
    ui->pushButton_mul_angle->setToolTip(tr("Angle measurement"));
    ui->pushButton_reference->setToolTip(tr("Scale"));
    ui->pushButton_delete_measurement->setToolTip(tr("Delete measurement"));
    ui->pushButton_calibration->setToolTip(tr("Calibration length"));
}

// Empty without a patient; callers use that as the sign that no image is current.
QString DiagnoseInterfaceProcessing::currentImageId() const
{
    return patient ? patient->GetCurrentImageId() : QString();
}

// Returns a copy, left default-constructed without a patient. A change to it reaches the record
// only through Patient::UpdateImage.
Image DiagnoseInterfaceProcessing::currentImage() const
{
    Image record;
    if (patient)
        patient->GetImage(currentImageId(), record);
    return record;
}

// Sets the dynamic property that a style sheet can select on. Qt does not restyle a widget when
// such a property changes, so the unpolish and polish pair is needed for the new look to appear.
void DiagnoseInterfaceProcessing::setLook(QPushButton *button, bool on)
{
    button->setProperty("on", on);
    button->style()->unpolish(button);
    button->style()->polish(button);
}

// ---- the processing step ----

void DiagnoseInterfaceProcessing::applyProcessing(int type, int mode)
{
    // busy is what lets updateProcessingWidget move the sliders without each move becoming a step.
    // An empty status.id means that no image state is in the panel yet.
    if (busy || status.id.isEmpty() || !model)
        return;
    const QString id = currentImageId();
    ImageData d;
    model->getImageData(id, d);
    // Mode -2 stores the state in the record and in the model without running applyStep; the lens
    // switches use it, since they change no pixels through this path.
    if (mode == -2) {
        Image record = currentImage();
        d.workingState = status;
        record.UpdataStatus(&status, true);
        if (patient)
            patient->UpdateImage(&record);
        model->setImageData(id, d);
    } else {
        // The step works on the panel's own status, through the pointer, and not on the copy in d.
        model->applyStep(id, proccType(type), &status, mode);
    }
    // Stored first: the page's redraw shows the state the work went to.
    const std::weak_ptr<int> alive = model->lifetime();
    // The save can ask a question, and the page with this panel may be destroyed before it
    // returns. That is why the lifetime token is taken beforehand and no member may be touched
    // until it has been checked.
    model->saveState(patient, status, true);
    if (alive.expired())
        return;  // the page went during a question the save asked
    // d was read before the step, so this asks whether the image already had a processed picture
    // then. Mode 4 suppresses the redraw.
    if (!d.processed.empty() && mode != 4)
        emit interfaceProcessingCommand(PROCESSING_REFRESH);
    // Mode -3, used for a change of unit, redraws the image but leaves the thumbnail as it is.
    if (mode != -3)
        emit interfaceProcessingCommand(PROCESSING_THUMBNAIL);
}

// ---- sliders ----

void DiagnoseInterfaceProcessing::connectSliders()
{
    // The range slider joins for press and release only. Its moves arrive through
    // lowerValueChangedSlot and upperValueChangedSlot, so connecting valueChanged too would be a
    // second route for the same drag.
    for (QSlider *s : {ui->horizontalSlider_luminance, ui->horizontalSlider_contrast, ui->horizontalSlider_gamma,
                       ui->horizontalSlider_emboss, ui->horizontalSlider_enhanceEdge,
                       static_cast<QSlider *>(ui->horizontalSlider)}) {
        connect(s, &QSlider::sliderPressed, this, [this, s] { sliderPressed(s); });
        connect(s, &QSlider::sliderReleased, this, [this, s] { sliderReleased(s); });
        if (s != ui->horizontalSlider)
            connect(s, &QSlider::valueChanged, this, [this, s] { sliderValueChanged(s); });
    }
    // These two do not go through applyProcessing: a press just records the value, while moves and
    // the release send a request by signal from kpValueChanged.
    for (QSlider *s : {ui->horizontalSlider_AUTOCONTRAST, ui->horizontalSlider_AUTOSHARPEN}) {
        connect(s, &QSlider::sliderPressed, this, [this, s] {
            (s == ui->horizontalSlider_AUTOCONTRAST ? status.autoContrast : status.autoSharpen) = s->value();
        });
        connect(s, &QSlider::valueChanged, this, [this, s] {
            // The request is emitted while the guard is down, so a value change that arrives
            // before it returns does not start another request.
            if (!sliderGuard)
                return;
            sliderGuard = false;
            kpValueChanged(s, false);
            sliderGuard = true;
        });
        connect(s, &QSlider::sliderReleased, this, [this, s] { kpValueChanged(s, true); });
    }
}

// The step type of a slider; anything that is not one of the five named sliders is taken to be the
// range slider.
int DiagnoseInterfaceProcessing::sliderType(QSlider *slider) const
{
    if (slider == ui->horizontalSlider_luminance)
        return PROCC_LUMINANCE;
    if (slider == ui->horizontalSlider_contrast)
        return PROCC_CONTRAST;
    if (slider == ui->horizontalSlider_gamma)
        return PROCC_GAMMA;
    if (slider == ui->horizontalSlider_emboss)
        return PROCC_EMBOSS;
    if (slider == ui->horizontalSlider_enhanceEdge)
        return PROCC_EDGE;
    return kTypeWindow;
}

// Copies a slider's value into its field of status and, if label is set, into the number beside
// it. Gamma is converted from slider steps first, and the range slider writes both of its ends
// whichever one moved.
void DiagnoseInterfaceProcessing::writeSlider(QSlider *slider, bool label)
{
    const int v = slider->value();
    if (slider == ui->horizontalSlider_luminance) {
        status.luminance = v;
        if (label)
            ui->label_brightness_num->setText(QString::number(v));
    } else if (slider == ui->horizontalSlider_contrast) {
        status.contrast = v;
        if (label)
            ui->label_contrast_num->setText(QString::number(v));
    } else if (slider == ui->horizontalSlider_gamma) {
        status.gamma = ProcessingRules::gammaFromSlider(v);
        if (label)
            ui->label_gamma_num->setText(ProcessingRules::gammaDragLabel(status.gamma));
    } else if (slider == ui->horizontalSlider_emboss) {
        status.emboss = v;
        if (label)
            ui->label_relief_num->setText(QString::number(v));
    } else if (slider == ui->horizontalSlider_enhanceEdge) {
        status.enhanceEdge = v;
        if (label)
            ui->label_contourEnhancement_num->setText(QString::number(v));
    } else {
        status.nbegin = ui->horizontalSlider->lowerValue();
        status.nend = ui->horizontalSlider->upperValue();
        if (label) {
            ui->label_nStart->setText(QString::number(status.nbegin));
            ui->label_nEnd->setText(QString::number(status.nend));
        }
    }
}

// A drag reaches the model in three phases: mode 2 on the press, mode -1 for the moves and mode 3
// on the release. Dragging contrast from 10 to 12 can thus give one step with 10, further ones up
// to 12, and a last one with 12.
void DiagnoseInterfaceProcessing::sliderPressed(QSlider *slider)
{
    writeSlider(slider, false);
    applyProcessing(sliderType(slider), 2);
}

void DiagnoseInterfaceProcessing::sliderValueChanged(QSlider *slider)
{
    // A change that comes in while a step is running is dropped, not queued; the release writes
    // the final value again, so a drag still ends on the right one.
    if (!sliderGuard)
        return;
    sliderGuard = false;
    writeSlider(slider, true);
    applyProcessing(sliderType(slider), -1);
    sliderGuard = true;
}

void DiagnoseInterfaceProcessing::sliderReleased(QSlider *slider)
{
    writeSlider(slider, true);
    applyProcessing(sliderType(slider), 3);
    // The histogram is rebuilt after the step, so it is made from the model's data as the release
    // left it.
    if (slider == ui->horizontalSlider)
        refreshHistogram(QStringLiteral("sliderReleased"));
}

void DiagnoseInterfaceProcessing::lowerValueChangedSlot(int)
{
    sliderValueChanged(ui->horizontalSlider);
    refreshHistogram(QStringLiteral("lowerValueChangedSlot"));
}

void DiagnoseInterfaceProcessing::upperValueChangedSlot(int)
{
    sliderValueChanged(ui->horizontalSlider);
    refreshHistogram(QStringLiteral("upperValueChangedSlot"));
}

// Writes the value to status and the label, then asks for the work with 1 for contrast or 2 for
// sharpening. final is false during a drag and true on the release, so the receiver can tell the
// last request from the interim ones.
void DiagnoseInterfaceProcessing::kpValueChanged(QSlider *slider, bool final)
{
    const bool contrast = slider == ui->horizontalSlider_AUTOCONTRAST;
    // A reference, so the assignment below lands directly in status.
    int &field = contrast ? status.autoContrast : status.autoSharpen;
    field = slider->value();
    (contrast ? ui->label_AUTOCONTRAST_num : ui->label_AUTOSHARPEN_num)->setText(QString::number(field));
    emit SendRQDPro(contrast ? 1 : 2, field, final);
}

void DiagnoseInterfaceProcessing::refreshHistogram(const QString &caller)
{
    logInfo(caller + QStringLiteral(",getHistogram"));
    cv::Mat histogram;
    // Without a model, or when no histogram can be built, the picture shown before stays in place.
    if (model && model->buildHistogramBase(currentImageId(), histogram) && !histogram.empty()) {
        ui->label_histogram->setPixmap(QPixmap::fromImage(MatQImage::Mat2QImage(histogram)));
        ui->label_histogram->setScaledContents(true);
    }
}

// ---- presets, switches, lenses, geometry ----

void DiagnoseInterfaceProcessing::presetClicked(int preset)
{
    // The rule gets both the current and the clicked preset, so it can also answer a click on the
    // preset that is already on.
    status.hd = ProcessingRules::toggledPreset(status.hd, preset);
    setHD();
}

void DiagnoseInterfaceProcessing::setHD()
{
    // The order matters: the adjustments are reset in status, the controls follow while busy
    // blocks their steps, and then a single step does the work. Calling applyProcessing first
    // would send the sliders' old positions to the screen afterwards without need, and a histogram
    // built before the step would show the earlier picture.
    ProcessingRules::resetAdjustments(status);
    updateProcessingWidget(status, true);
    applyProcessing(kTypePreset, 1);
    refreshHistogram(QStringLiteral("setHD"));
    setHDStyle(status.hd);
}

void DiagnoseInterfaceProcessing::setHDStyle(int hd)
{
    // A value outside 0 to 3 leaves the buttons as they are. 0 switches all three off, and 2
    // lights pushButton_HD2 alone.
    if (hd < 0 || hd > 3)
        return;
    setLook(ui->pushButton_HD, hd == 1);
    setLook(ui->pushButton_HD2, hd == 2);
    setLook(ui->pushButton_HD3, hd == 3);
}

// Reads status and nothing else, so a caller that wants the looks of another state has to put that
// state there first. reference is a string, and only the exact text "true" counts as on.
void DiagnoseInterfaceProcessing::refreshToggleStyles()
{
    setLook(ui->pushButton_reference, status.reference == QLatin1String("true"));
    setLook(ui->pushButton_applyColormap, status.applyColormap);
    setLook(ui->pushButton_reversal, status.reverse);
    setLook(ui->pushButton_magnifier, status.bMagnifyingGlass);
    setLook(ui->pushButton_flashlight, status.bFlashlight);
    setHDStyle(status.hd);
}

void DiagnoseInterfaceProcessing::on_pushButton_applyColormap_clicked()
{
    status.applyColormap = !status.applyColormap;
    setLook(ui->pushButton_applyColormap, status.applyColormap);
    // Pseudo-color, reversal, scale and unit all use this one type; which of them changed is seen
    // from status alone.
    applyProcessing(kTypeSwitch, 1);
}

void DiagnoseInterfaceProcessing::on_pushButton_reversal_clicked()
{
    status.reverse = !status.reverse;
    setLook(ui->pushButton_reversal, status.reverse);
    applyProcessing(kTypeSwitch, 1);
}

void DiagnoseInterfaceProcessing::lensClicked(bool magnifier)
{
    // The rules switch the other lens off first; each switch is its own step, in that order.
    SImageStatus target = status;
    // The rule works on the copy, so status can follow one flag at a time. With the flash lamp on
    // and the magnifier clicked, the first step stores both lenses off and the second stores the
    // magnifier on.
    const QVector<int> steps = ProcessingRules::lensClick(target, magnifier);
    for (int type : steps) {
        // 10 is the magnifier's step type; any other one in the list is handled as the flash
        // lamp's.
        if (type == 10) {
            status.bMagnifyingGlass = target.bMagnifyingGlass;
            setLook(ui->pushButton_magnifier, status.bMagnifyingGlass);
        } else {
            status.bFlashlight = target.bFlashlight;
            setLook(ui->pushButton_flashlight, status.bFlashlight);
        }
        applyProcessing(type, -2);
    }
}

void DiagnoseInterfaceProcessing::geometryStep(int stepRotate, int stepFlip, void (*change)(SImageStatus &), int type)
{
    // The turn or flip of this one step goes into the model's data before applyProcessing, which
    // reads that data anew. change then updates the overall orientation in status.
    if (model) {
        const QString id = currentImageId();
        ImageData d;
        model->getImageData(id, d);
        if (stepRotate >= 0)
            d.stepRotate = stepRotate;
        // Negative means leave alone, because 0 is a real flip value: up and down passes 0, left
        // and right passes 1, and both pass -1 for the rotation.
        if (stepFlip >= 0)
            d.stepFlip = stepFlip;
        model->setImageData(id, d);
    }
    change(status);
    applyProcessing(type, 1);
}

void DiagnoseInterfaceProcessing::on_pushButton_turn_left_clicked()
{
    geometryStep(90, -1, ProcessingRules::turnLeft, kTypeRotate);
}

void DiagnoseInterfaceProcessing::on_pushButton_turn_right_clicked()
{
    geometryStep(270, -1, ProcessingRules::turnRight, kTypeRotate);
}

void DiagnoseInterfaceProcessing::on_pushButton_right2left_clicked()
{
    geometryStep(-1, 1, ProcessingRules::mirrorLeftRight, kTypeFlip);
}

void DiagnoseInterfaceProcessing::on_pushButton_up2down_clicked()
{
    geometryStep(-1, 0, ProcessingRules::mirrorUpDown, kTypeFlip);
}

// ---- showing states ----

void DiagnoseInterfaceProcessing::updateProcessingWidget(SImageStatus state, bool tool)
{
    logInfo(QStringLiteral("tool = "), tool);
    logInfo(QStringLiteral("updateProcessingWidget << start "));
    // From here the sliders' signals still write their values into status, but applyProcessing
    // returns at once. state has to be a copy for that reason: callers pass status itself, and a
    // reference would change while it is being shown.
    busy = true;
    ui->horizontalSlider->setSpan(state.nbegin, state.nend);
    ui->horizontalSlider_luminance->setValue(state.luminance);
    ui->horizontalSlider_contrast->setValue(state.contrast);
    ui->horizontalSlider_gamma->setValue(ProcessingRules::gammaSliderPosition(state.gamma));
    ui->horizontalSlider_enhanceEdge->setValue(state.enhanceEdge);
    ui->horizontalSlider_emboss->setValue(state.emboss);
    // The gamma slider's steps are coarser than a stored gamma: the shown state keeps its own.
    status.gamma = state.gamma;

    // Set explicitly, since a slider already at its value emits nothing and would leave an old
    // label standing.
    ui->label_contourEnhancement_num->setText(QString::number(state.enhanceEdge));
    ui->label_relief_num->setText(QString::number(state.emboss));
    ui->label_gamma_num->setText(ProcessingRules::gammaShownLabel(state.gamma));
    ui->label_contrast_num->setText(QString::number(state.contrast));
    ui->label_brightness_num->setText(QString::number(state.luminance));
    ui->label_nStart->setText(QString::number(state.nbegin));
    ui->label_nEnd->setText(QString::number(state.nend));

    ui->horizontalSlider_AUTOCONTRAST->setValue(state.autoContrast);
    ui->horizontalSlider_AUTOSHARPEN->setValue(state.autoSharpen);
    ui->label_AUTOCONTRAST_num->setText(QString::number(state.autoContrast));
    ui->label_AUTOSHARPEN_num->setText(QString::number(state.autoSharpen));

    // Showing a state ends a measuring mode that was on, as far as the panel's buttons and flags
    // go.
    stopMeasuring();
    // refreshToggleStyles can only read status, so the shown state is lent to it and the working
    // one is put back.
    const SImageStatus keep = status;
    status = state;  // the looks follow the state shown
    refreshToggleStyles();
    status = keep;
    logInfo(QStringLiteral("updateProcessingWidget0,getHistogram"), tool);
    // With tool set the histogram is left to the caller, whose step has yet to run; setHD builds
    // it after that step.
    if (!tool)
        refreshHistogram(QStringLiteral("updateProcessingWidget"));
    busy = false;
    logInfo(QStringLiteral("updateProcessingWidget << endl "));
}

void DiagnoseInterfaceProcessing::toolUpdateProcessingWidget(int index)
{
    logInfo(QStringLiteral("index = "), index);
    logInfo(QStringLiteral("toolUpdateProcessingWidget << start "));
    // Takes the entry at index from the image's record, makes it the stored state in the model and
    // the working state here, and has the picture processed from it again.
    image = currentImage();
    const SImageStatus state = image.StatusAt(index);
    const QString id = currentImageId();
    if (model) {
        ImageData d;
        model->getImageData(id, d);
        d.storedState = state;
        model->setImageData(id, d);
    }
    status = state;
    updateProcessingWidget(status, false);
    if (model)
        model->reprocessImage(id, status);
    // Built a second time on purpose: the call inside updateProcessingWidget came before
    // reprocessImage.
    refreshHistogram(QStringLiteral("toolUpdateProcessingWidget"));
    logInfo(QStringLiteral("toolUpdateProcessingWidget << endl "));
}

void DiagnoseInterfaceProcessing::toolStepBack()
{
    if (!model)
        return;
    const QString id = currentImageId();
    ImageData d;
    model->getImageData(id, d);
    // stepHistory moves d one entry back (false) or forward (true). d is a copy, so it has to be
    // written back before its workingState is taken over.
    model->stepHistory(id, false, &d);
    model->setImageData(id, d);
    status = d.workingState;
    updateProcessingWidget(status, true);
    // This must follow updateProcessingWidget, which clears busy at its end; while busy is set the
    // step would be ignored. It also saves the state and refreshes the thumbnail.
    applyProcessing(kTypeLuminance, 5);
}

void DiagnoseInterfaceProcessing::toolStepForward()
{
    if (!model)
        return;
    const QString id = currentImageId();
    ImageData d;
    model->getImageData(id, d);
    model->stepHistory(id, true, &d);
    model->setImageData(id, d);
    status = d.workingState;
    updateProcessingWidget(status, true);
    applyProcessing(kTypeLuminance, 5);
}

// Takes over the model's working state without touching the controls or starting a step.
void DiagnoseInterfaceProcessing::toolSyncState()
{
    if (!model)
        return;
    ImageData d;
    model->getImageData(currentImageId(), d);
    status = d.workingState;
}

void DiagnoseInterfaceProcessing::reloadImageState()
{
    const QString id = currentImageId();
    ImageData open;
    if (model)
        model->getImageData(id, open);
    if (!open.history.isEmpty() && !open.processed.empty()) {
        // An image already open keeps its pictures and its own undo history: it is shown as it was left.
        status = open.workingState;
    } else if (model && model->loadImage(patient, id, &status)) {
        // Reached only if loadImage succeeded, which has by then filled status for the processing.
        model->reprocessImage(id, status);
    }
    // Has to come after status is set, because restoreUnit reads its unit, and before
    // updateProcessingWidget, because widgetInit turns the toggle looks off and the latter sets
    // them from the state again.
    if (!id.isEmpty())
        widgetInit(true);
    updateProcessingWidget(status, false);
    emit interfaceProcessingCommand(PROCESSING_REFRESH);
}

void DiagnoseInterfaceProcessing::refreshFromStoredState()
{
    // The state the view changed (by dragging), whichever one is shown.
    image = currentImage();
    ImageData d;
    if (model)
        model->getImageData(currentImageId(), d);
    // An empty id means the model holds no working state for this image, so the record's entry 0
    // is used.
    status = d.workingState.id.isEmpty() ? image.StatusAt(0) : d.workingState;
    ui->horizontalSlider_luminance->setValue(status.luminance);
    ui->horizontalSlider_contrast->setValue(status.contrast);
    ui->label_brightness_num->setText(QString::number(status.luminance));
    ui->label_contrast_num->setText(QString::number(status.contrast));
}

void DiagnoseInterfaceProcessing::applyViewStep(int type, int mode)
{
    applyProcessing(type, mode);
    // This type can change contrast as well as luminance, so both numbers are renewed. The slider
    // positions are not moved here; refreshFromStoredState does that.
    if (type == kTypeLuminance) {
        ui->label_contrast_num->setText(QString::number(status.contrast));
        ui->label_brightness_num->setText(QString::number(status.luminance));
    }
}

// Keeps the pointer without owning it, so the patient must outlive its use here. No image is
// loaded yet: without a patient, guid or current image the panel is disabled, otherwise it waits
// for reloadImageState.
void DiagnoseInterfaceProcessing::initInterfaceProcessing(Patient *p)
{
    logInfo(QStringLiteral("pat->gui = "), p ? p->guid : QString());
    logInfo(QStringLiteral("initInterfaceProcessing << start "));
    patient = p;
    busy = false;
    if (!p || p->GetCurrentImageId().isEmpty() || p->guid.isEmpty())
        widgetInit(false);
    logInfo(QStringLiteral("initInterfaceProcessing << endl "));
}

void DiagnoseInterfaceProcessing::widgetInit(bool isLoad)
{
    logInfo(QStringLiteral("isLoad = "), isLoad);
    logInfo(QStringLiteral("widgetInit << start "));
    // Keeps the zoom controls from writing to the record while they are set. showImageZoom clears
    // busy itself before it returns.
    busy = true;
    for (bool &open : sectionOpen)
        open = !isLoad;
    image = currentImage();
    showImageZoom();
    busy = false;
    if (isLoad)
        restoreUnit();
    setProcessingEnabled(isLoad);
    image = currentImage();
    // Images from this source get their own contrast and sharpening sliders in place of the three
    // preset buttons.
    const bool kp = image.source == QLatin1String("KPSensor");
    ui->widget_kpSensor->setVisible(kp);
    ui->pushButton_HD->setVisible(!kp);
    ui->pushButton_HD2->setVisible(!kp);
    ui->pushButton_HD3->setVisible(!kp);
    for (QPushButton *b : {ui->pushButton_flashlight, ui->pushButton_magnifier, ui->pushButton_reversal,
                           ui->pushButton_applyColormap, ui->pushButton_reference})
        setLook(b, false);
    logInfo(QStringLiteral("widgetInit << endl "));
}

void DiagnoseInterfaceProcessing::setProcessingEnabled(bool enabled)
{
    // These two depend on the typed length and on setMeasureEditEnabled, not on whether an image
    // is loaded, so they are remembered past the sweeping loops and restored at the end.
    const bool calibration = ui->pushButton_calibration->isEnabled();
    const bool calibrationUnit = ui->comboBox_calibration->isEnabled();
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setEnabled(enabled);
    for (QToolButton *b : findChildren<QToolButton *>())
        b->setEnabled(enabled);
    for (QSlider *s : findChildren<QSlider *>())  // the range slider is a slider too
        s->setEnabled(enabled);
    for (QComboBox *c : findChildren<QComboBox *>())
        c->setEnabled(enabled);
    // The section headers stay usable without an image. This has to follow the loops above, which
    // would disable them.
    for (QPushButton *header : {ui->pushButton_display, ui->pushButton_image_correction, ui->pushButton_enhance,
                                ui->pushButton_histogram, ui->pushButton_measuring, ui->pushButton_view,
                                ui->pushButton_sharpening, ui->pushButton_intelligent, ui->pushButton_annotation})
        header->setEnabled(true);
    ui->pushButton_calibration->setEnabled(calibration);
    ui->comboBox_calibration->setEnabled(calibrationUnit);
}

// Saves the numbers shown in the labels as the image correction setting. On an early return ok is
// left untouched, so the caller's initial value is the answer. As it is a reference, the call must
// complete before the caller goes on.
void DiagnoseInterfaceProcessing::ReceiveImageCorrection(bool &ok)
{
    const QString brightness = ui->label_brightness_num->text().trimmed();
    if (!patient || currentImageId().isEmpty() || brightness.isEmpty())
        return;
    // Answered once down (within the settings page's save when it asked); a failure is told then.
    SettingSave save(this);
    ok = save.take(SettingStore().UpdateImageCorrectionSetting(
        {brightness, ui->label_contrast_num->text().trimmed(), ui->label_gamma_num->text().trimmed()}));
}

// ---- sections ----

void DiagnoseInterfaceProcessing::toggleSection(int index, QWidget *section)
{
    sectionOpen[index] = !sectionOpen[index];
    section->setVisible(sectionOpen[index]);
}

void DiagnoseInterfaceProcessing::on_pushButton_display_clicked()
{
    toggleSection(Display, ui->widget_display);
}
void DiagnoseInterfaceProcessing::on_pushButton_image_correction_clicked()
{
    toggleSection(Correction, ui->widget_image_correction);
}
void DiagnoseInterfaceProcessing::on_pushButton_measuring_clicked()
{
    toggleSection(Measuring, ui->widget_measuring);
}
void DiagnoseInterfaceProcessing::on_pushButton_view_clicked()
{
    toggleSection(View, ui->widget_view);
}
void DiagnoseInterfaceProcessing::on_pushButton_enhance_clicked()
{
    toggleSection(Filter, ui->widget_enhance);
}
void DiagnoseInterfaceProcessing::on_pushButton_sharpening_clicked()
{
    toggleSection(Sharpening, ui->widget_sharpening);
}
void DiagnoseInterfaceProcessing::on_pushButton_intelligent_clicked()
{
    toggleSection(Intelligent, ui->widget_intelligent);
}
void DiagnoseInterfaceProcessing::on_pushButton_histogram_clicked()
{
    toggleSection(Histogram, ui->widget_histogram);
}
void DiagnoseInterfaceProcessing::on_pushButton_annotation_clicked()
{
    toggleSection(Annotation, ui->widget_annotation);
}

// ---- zoom ----

void DiagnoseInterfaceProcessing::on_comboBox_zoom_currentIndexChanged(int index)
{
    // Moves the slider only; its valueChanged slot then writes the ratio to the record and tells
    // the page.
    ui->horizontalSlider_zoom->setValue(ProcessingRules::zoomItemPercent(ui->comboBox_zoom->itemText(index)));
}

void DiagnoseInterfaceProcessing::on_horizontalSlider_zoom_valueChanged(int value)
{
    if (busy || !patient)
        return;
    // Starts from a fresh copy, so UpdateImage does not put back older values of the other fields.
    // A slider value of 150 is stored as the ratio 1.5.
    image = currentImage();
    image.zoomRatio = float(value) / 100.0f;
    patient->UpdateImage(&image);
    emit interfaceProcessingCommand(PROCESSING_RATIO_ZOOM);
}

void DiagnoseInterfaceProcessing::on_pushButton_original_zoom_clicked()
{
    if (busy || !patient)
        return;
    image = currentImage();
    image.zoomRatio = 1.0f;
    patient->UpdateImage(&image);
    emit interfaceProcessingCommand(PROCESSING_RATIO_ZOOM);
}

void DiagnoseInterfaceProcessing::on_pushButton_self_adaption_clicked()
{
    emit interfaceProcessingCommand(PROCESSING_FIT_ZOOM);
}

void DiagnoseInterfaceProcessing::showImageZoom()
{
    // Both controls fire their slots here, and busy stops those from writing the rounded
    // percentage back over the record's ratio. It is cleared at the end whatever it was before, so
    // a caller that still needs it must set it again.
    busy = true;
    image = currentImage();
    const int percent = ProcessingRules::zoomPercent(image.zoomRatio);
    ui->horizontalSlider_zoom->setValue(percent);
    // The last entry is a free one for the current zoom: at 37 percent it is renamed to "37%" and
    // selected, whether or not the list has a fixed entry for it.
    const int last = ui->comboBox_zoom->count() - 1;
    ui->comboBox_zoom->setItemText(last, QString::number(percent) + QLatin1Char('%'));
    ui->comboBox_zoom->setCurrentIndex(last);
    busy = false;
}

// ---- measuring ----

void DiagnoseInterfaceProcessing::measuringClicked(bool line)
{
    // Any orientation other than rotate 0 with flip 2 is first fitted to the window, and that
    // command goes out before the measuring one.
    if (status.rotate != 0 || status.flip != 2)
        emit interfaceProcessingCommand(PROCESSING_FIT_ZOOM);
    QPushButton *mine = line ? ui->pushButton_mul_line : ui->pushButton_mul_angle;
    QPushButton *other = line ? ui->pushButton_mul_angle : ui->pushButton_mul_line;
    bool &mode = line ? lineMeasuring : angleMeasuring;
    setLook(other, false);
    mode = !mode;
    // Measurements cannot be deleted while the mode is on; switching it off here or in
    // stopMeasuring enables the button again.
    ui->pushButton_delete_measurement->setEnabled(!mode);
    setLook(mine, mode);
    // The same command goes out for switching on and for switching off.
    emit interfaceProcessingCommand(line ? PROCESSING_MEASURE_LINE : PROCESSING_MEASURE_ANGLE);
}

void DiagnoseInterfaceProcessing::on_pushButton_mul_line_clicked()
{
    measuringClicked(true);
}

void DiagnoseInterfaceProcessing::on_pushButton_mul_angle_clicked()
{
    measuringClicked(false);
}

// Emits no command. The delete button is touched only if a mode was on, so a disabling by
// setMeasureEditEnabled is otherwise kept.
void DiagnoseInterfaceProcessing::stopMeasuring()
{
    if (lineMeasuring) {
        lineMeasuring = false;
        ui->pushButton_delete_measurement->setEnabled(true);
        setLook(ui->pushButton_mul_line, false);
    }
    if (angleMeasuring) {
        angleMeasuring = false;
        ui->pushButton_delete_measurement->setEnabled(true);
        setLook(ui->pushButton_mul_angle, false);
    }
}

void DiagnoseInterfaceProcessing::on_pushButton_delete_measurement_clicked()
{
    emit interfaceProcessingCommand(PROCESSING_MEASURE_DELETE);
}

void DiagnoseInterfaceProcessing::on_pushButton_reference_clicked()
{
    const bool on = status.reference != QLatin1String("true");
    status.reference = on ? QStringLiteral("true") : QStringLiteral("false");
    setLook(ui->pushButton_reference, on);
    applyProcessing(kTypeSwitch, 1);
}

void DiagnoseInterfaceProcessing::on_comboBox_unit_currentTextChanged(const QString &text)
{
    // No scale can be shown in pixels, so its button goes off with that unit.
    ui->pushButton_reference->setEnabled(text != QLatin1String("px"));
    status.unit = text;
    if (unitProcessing)
        applyProcessing(kTypeSwitch, -3);
}

void DiagnoseInterfaceProcessing::restoreUnit()
{
    // Each selection below fires currentTextChanged, which writes status.unit; the flag keeps that
    // from becoming a processing step. The list is computed once from the unit as it was on entry,
    // entries the box lacks are skipped, and the last one found stays selected.
    unitProcessing = false;
    for (const QString &item : ProcessingRules::unitRestoreSelections(status.unit)) {
        const int index = ui->comboBox_unit->findText(item);
        if (index >= 0)
            ui->comboBox_unit->setCurrentIndex(index);
    }
    unitProcessing = true;
}

// ---- calibration ----

bool DiagnoseInterfaceProcessing::checkCalibrationLength()
{
    const QString text = ui->doubleSpinBox_calibration->cleanText();
    logInfo(QStringLiteral("on_doubleSpinBox_calibration_textChanged : "), text);
    // The text is read in the user's locale and handed on with a decimal point: where the comma is
    // the separator, "12,5" becomes 12.5 and then "12.5". 17 significant digits keep the exact
    // double. Unreadable text converts to 0.
    const bool valid = !text.trimmed().isEmpty() &&
                       ProcessingRules::calibrationLengthValid(QString::number(locale().toDouble(text.trimmed()), 'g', 17));
    ui->pushButton_calibration->setEnabled(valid && !calibrating);
    // clear() fires textChanged and so leads back into this method; the test keeps an empty box
    // from being cleared again.
    if (!valid && !ui->doubleSpinBox_calibration->text().isEmpty())
        ui->doubleSpinBox_calibration->clear();
    return valid;
}

void DiagnoseInterfaceProcessing::on_doubleSpinBox_calibration_textChanged(const QString &)
{
    checkCalibrationLength();
}

void DiagnoseInterfaceProcessing::on_comboBox_calibration_currentIndexChanged(int index)
{
    logInfo(QStringLiteral("on_comboBox_calibration_currentIndexChanged"));
    const double maximum = ProcessingRules::calibrationMaximum(index);
    // For an index without a positive maximum the earlier limit stays.
    if (maximum > 0)
        ui->doubleSpinBox_calibration->setMaximum(maximum);
}

void DiagnoseInterfaceProcessing::on_pushButton_calibration_clicked()
{
    logInfo(QStringLiteral("void DiagnoseInterfaceProcessing::on_pushButton_calibration_clicked() "));
    if (model) {
        QList<DiagnoseAnnotation *> items;
        model->getMeasureItems(currentImageId(), items);
        for (DiagnoseAnnotation *item : qAsConst(items))
            item->clearValueShown();
    }
    // One request at a time: a click during a pending one, or with an unusable length, ends here.
    if (calibrating || !checkCalibrationLength())
        return;
    const float length = float(locale().toDouble(ui->doubleSpinBox_calibration->cleanText().trimmed()));
    // The button waits for the answer.
    calibrating = true;
    // Remembered because the box could be changed before the answer comes. The index is later
    // applied to comboBox_unit, so both boxes must list their units in the same order.
    calibrationUnit = ui->comboBox_calibration->currentIndex();
    ui->pushButton_calibration->setEnabled(false);
    // Emitted last, so that an answer given during the emit already finds calibrating and the unit
    // set.
    emit SendUpdateMeasurementFactor(length, ui->comboBox_calibration->currentText().trimmed());
}

void DiagnoseInterfaceProcessing::calibrationAnswered(bool ok)
{
    // An answer nobody is waiting for changes nothing.
    if (!calibrating)
        return;
    // Reset before checkCalibrationLength, which keeps the button disabled while a request is
    // pending.
    calibrating = false;
    if (ok) {
        // On success the display switches to the calibrated unit, which also starts a step through
        // currentTextChanged. On failure the length stays in the box, ready for another try.
        ui->comboBox_unit->setCurrentIndex(calibrationUnit);
        ui->doubleSpinBox_calibration->clear();
    }
    checkCalibrationLength();
}

void DiagnoseInterfaceProcessing::setMeasureEditEnabled(bool enabled)
{
    ui->pushButton_delete_measurement->setEnabled(enabled);
    ui->doubleSpinBox_calibration->setEnabled(enabled);
    ui->comboBox_calibration->setEnabled(enabled);
    // The calibration button follows the typed length, so its state is worked out here and not
    // copied from enabled.
    checkCalibrationLength();
}

// ---- annotation list ----

void DiagnoseInterfaceProcessing::updateAnnotationList()
{
    auto *area = findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    // The old items are detached, not deleted, because they belong to the model and can be listed
    // again later. This happens before the model test, so the list is emptied even without a
    // model.
    if (area && area->widget() && area->widget()->layout())
        emptyLayout(area->widget()->layout());
    if (!model)
        return;
    QList<DiagnoseAnnotation *> items;
    model->getMeasureItems(currentImageId(), items);
    for (DiagnoseAnnotation *item : qAsConst(items)) {
        ui->verticalLayout_annotation->addWidget(item);
        // Detaching with setParent hides a widget, and adding it to a layout does not undo that.
        item->show();
    }
    // Takes up the free space below, so that a short list stays at the top.
    ui->verticalLayout_annotation->addStretch();
}
