/*
 * Runs the page on which an operator calibrates the detector's exposure factors. Choosing a type
 * lays out the controls, an acquisition delivers an image, Calculate turns measured against
 * expected values into factors, and the last step stores them in the database or sends them to the
 * detector. SDK events are unpacked where they arrive, then handed to the page through queued
 * calls, so widgets and the stage, point and factor members are touched on the UI thread. The
 * image check settings and the panel sensitivity cross between threads and are guarded by
 * sdkMutex_. An image has to arrive and pass its check before a calculation accepts the measured
 * value.
 */
#include "DlgDiagnosis.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "DlgThreshold.h"
#include "ExposureStyle.h"
#include "exposuretool/FactorDatabase.h"
#include "exposuretool/Format.h"
#include "exposuretool/Keypad.h"
#include "exposuretool/TreviRequests.h"
#include "fpd/Log.h"
#include "ui_DlgDiagnosis.h"

namespace exposuretool {

namespace {

constexpr int kAttrWorkDir = 5001;
constexpr int kAttrState = 5002;
constexpr int kAttrAuthority = 5011;
constexpr int kAttrCorrectOption = 5022;
constexpr int kAttrPrepCapMode = 2032;
constexpr int kAttrConnectionKind = 2124;
// OfferSensitivity compares for equality with this value, so a lower authority hides the
// sensitivity type altogether.
constexpr int kFullAuthority = 0x7FFFFFFF;
constexpr int kCmdClearAcq = 1002, kCmdAcq2 = 1003, kCmdStartAcq = 1004, kCmdSyncAcq = 1015;
constexpr int kEvtImage = 1001, kEvtRequestData = 2019;
constexpr int kOptionWaitMs = 10000, kOptionRestoreWaitMs = 20000;
constexpr int kDoseWaitMs = 5000, kGrayWaitMs = 1000, kSplWaitMs = 6000, kReguWaitMs = 1000;
// Upper limit for the factory factor answer. QueryFactory does not block; this interval drives the
// single-shot timer that ends its wait.
constexpr int kFactoryAnswerWaitMs = 10000;
constexpr int kReferenceKv = 70;
// Serves as the tolerance around zero for the first correction factor and as the smallest
// sensitivity factor that may be stored.
constexpr float kTiny = 1e-6f;
constexpr float kMaxSensitivityFactor = 20.f;

// Text that is empty or not wholly a number gives 0 and false. Many callers drop the return value
// and rely on the range check that follows, so value must stay defined on failure.
bool ToInt(const QString &text, int &value) {
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    if (!ok) value = 0;
    return ok;
}

bool ToFloat(const QString &text, float &value) {
    bool ok = false;
    value = text.trimmed().toFloat(&ok);
    if (!ok) value = 0;
    return ok;
}

// Both limits are inclusive and are read from ParamRange at the time of the call, so a changed
// range applies to the next check.
bool InGray(int v) { return v >= ParamRange::Instance().minGray && v <= ParamRange::Instance().maxGray; }
bool InDose(float v) { return v >= ParamRange::Instance().minDose && v <= ParamRange::Instance().maxDose; }

}  // namespace

CDlgDiagnosis::CDlgDiagnosis(CServiceToolApp &app, QWidget *parent)
    : QWidget(parent), app_(app), ui_(std::make_unique<Ui::CDlgDiagnosis>()) {
    ui_->setupUi(this);
    // The preview is a Qt child of idc_1029, which deletes it; preview_ is a plain pointer and
    // must not be deleted here.
    preview_ = new CPreviewDlg(app_, ui_->idc_1029);
    preview_->setGeometry(ui_->idc_1029->contentsRect());
    preview_->SetHost(this);
    preview_->show();

    ui_->idc_1063->setEnabled(false);
    ui_->idc_1061->setEnabled(false);
    ui_->idc_1072->addItems({QStringLiteral("Correction"), QStringLiteral("Correction-User"),
                             QStringLiteral("Regulation")});
    // Filling an empty combo box selects its first entry. Going back to -1 leaves the page with no
    // type chosen until the operator picks one.
    ui_->idc_1072->setCurrentIndex(-1);
    ui_->idc_1075->addItems({QStringLiteral("Gray"), QStringLiteral("Dose")});
    ui_->idc_1075->setCurrentIndex(0);
    HideFactorControls();
    for (QWidget *w : {ui_->idc_1066, ui_->idc_1067, ui_->idc_1001, ui_->idc_1004, ui_->idc_1002, ui_->idc_1003})
        w->setEnabled(false);

    // The signals are connected after the boxes have been filled, so the index changes above do
    // not run ChooseType or ChooseUnit on a half-built page.
    connect(ui_->idc_1072, qOverload<int>(&QComboBox::currentIndexChanged), this, &CDlgDiagnosis::ChooseType);
    connect(ui_->idc_1075, qOverload<int>(&QComboBox::currentIndexChanged), this, &CDlgDiagnosis::ChooseUnit);
    connect(ui_->idc_1110, &QPushButton::clicked, this, [this] { OpenKeypad(true); });
    connect(ui_->idc_1109, &QPushButton::clicked, this, [this] { OpenKeypad(false); });
    connect(ui_->idc_1025, &QPushButton::clicked, this, &CDlgDiagnosis::PrepAcq);
    connect(ui_->idc_1027, &QPushButton::clicked, this, &CDlgDiagnosis::Calculate);
    connect(ui_->idc_1060, &QPushButton::clicked, this, &CDlgDiagnosis::FactorSet);
    connect(ui_->idc_1026, &QPushButton::clicked, this, &CDlgDiagnosis::Reset);

    factoryWait_.setSingleShot(true);
    factoryWait_.setInterval(kFactoryAnswerWaitMs);
    connect(&factoryWait_, &QTimer::timeout, this, &CDlgDiagnosis::FactoryWaitOver);
}

// Defined here because the unique_ptr members need the complete form and keypad types in order to
// delete them, and this file includes both headers.
CDlgDiagnosis::~CDlgDiagnosis() = default;

// The text is stored first and then announced by a posted message. With now set, waiting messages
// of that type are dispatched at once instead of on return to the event loop, which PrepAcq needs
// before it calls into the SDK.
void CDlgDiagnosis::Status(const QString &text, bool now) {
    app_.SetStatus(text.toStdString());
    app_.Post(kMsgStatus);
    if (now) QCoreApplication::sendPostedEvents(nullptr, kMsgStatus);
}

void CDlgDiagnosis::Message(const QString &text) { ShowMessage(this, text); }

void CDlgDiagnosis::Log(const std::string &line) {
    if (app_.log) app_.log->info(u"%s", line);
}

// The two correction types keep the KV on the keypad button idc_1110, the others in the line edit
// idc_1062. An empty field reads as 0, which callers use as the sign that no KV has been entered.
int CDlgDiagnosis::KvValue() const {
    int kv = 0;
    ToInt(type_ == kTypeCorrection || type_ == kTypeCorrectionUser ? ui_->idc_1110->text() : ui_->idc_1062->text(), kv);
    return kv;
}

// Regulation and sensitivity count as gray whatever the unit box holds, because the box applies to
// the two correction types alone. After Reset the index is -1, so this is false then as well.
bool CDlgDiagnosis::DoseMode() const {
    return (type_ == kTypeCorrection || type_ == kTypeCorrectionUser) && ui_->idc_1075->currentIndex() == 1;
}

bool CDlgDiagnosis::KvInRange() const {
    const int kv = KvValue();
    return kv >= ParamRange::Instance().minKV && kv <= ParamRange::Instance().maxKV;
}

// Hides the controls of every type in one go. ChooseType calls it first and then shows the set for
// the new type, so a control added for one type belongs in this list too, or it would stay visible
// under the others.
void CDlgDiagnosis::HideFactorControls() {
    for (QWidget *w : {static_cast<QWidget *>(ui_->idc_1076), static_cast<QWidget *>(ui_->idc_1073),
                       static_cast<QWidget *>(ui_->idc_1077), static_cast<QWidget *>(ui_->idc_1074),
                       static_cast<QWidget *>(ui_->idc_1062), static_cast<QWidget *>(ui_->idc_1058),
                       static_cast<QWidget *>(ui_->idc_1061), static_cast<QWidget *>(ui_->idc_1063),
                       static_cast<QWidget *>(ui_->idc_1075), static_cast<QWidget *>(ui_->idc_1025),
                       static_cast<QWidget *>(ui_->idc_1027), static_cast<QWidget *>(ui_->idc_1060),
                       static_cast<QWidget *>(ui_->idc_1026), static_cast<QWidget *>(ui_->idc_1109),
                       static_cast<QWidget *>(ui_->idc_1110)})
        w->hide();
}

void CDlgDiagnosis::PageShown() {
    // The settings come first, since the check values below are taken from them.
    LoadToolConfig(app_, settings_);
    {
        // OnSdkEvent copies check_ when an image comes in, possibly while this page is being
        // shown. The lock keeps it from seeing a mixture of old and new limits.
        std::lock_guard<std::mutex> lock(sdkMutex_);
        check_.minGray = ParamRange::Instance().minGray;
        check_.maxGray = ParamRange::Instance().maxGray;
        check_.badPointPercent = settings_.badPointPercent;
        check_.showBadPointPos = settings_.showBadPointPos;
        check_.left = app_.dummyLeft;
        check_.right = app_.dummyRight;
        check_.top = app_.dummyTop;
        check_.bottom = app_.dummyBottom;
    }
    OfferSensitivity();
    show();
    ApplyCorrectOption();
}

// Adds the fourth type at most once. The flag is set only when a binding exists, so showing the
// page before connecting does not use up the one check. The entry is appended because ChooseType
// takes the list index as the type, which ties the order of entries to the kType constants.
void CDlgDiagnosis::OfferSensitivity() {
    if (sensitivityChecked_ || !HasBinding()) return;
    sensitivityChecked_ = true;
    if (app_.binding->GetAttrInt(kAttrAuthority) == kFullAuthority) ui_->idc_1072->addItem(QStringLiteral("Sensitivity"));
}

// Returns true when the detector accepted the new option. On any other result the option read
// beforehand is written back, with twice the waiting time, and the caller gets false; the outcome
// of that second write is not reported.
bool CDlgDiagnosis::SetCorrectOption(int value) {
    savedOption_ = app_.binding->GetAttrInt(kAttrCorrectOption);
    fpd::CmdParam param = CTobrinBinding::IntParam(value);
    if (app_.binding->InvokeParamsAndWait(kCmdSetCorrectOption, &param, 1, kOptionWaitMs) == 0) return true;
    param = CTobrinBinding::IntParam(savedOption_);
    app_.binding->InvokeParamsAndWait(kCmdSetCorrectOption, &param, 1, kOptionRestoreWaitMs);
    return false;
}

// Brings the detector's correction option in line with its preparation mode. WantedCorrectOption
// returns 0 when nothing has to change. If the write fails, optionReady_ stays false and PrepAcq
// refuses to acquire until a later showing of the page succeeds.
void CDlgDiagnosis::ApplyCorrectOption() {
    if (!HasBinding()) return;
    optionReady_ = true;
    const int option = app_.binding->GetAttrInt(kAttrCorrectOption);
    const int mode = app_.binding->GetAttrInt(kAttrPrepCapMode);
    const int wanted = WantedCorrectOption(mode, option);
    if (wanted != 0 && !SetCorrectOption(wanted)) {
        optionReady_ = false;
        Status(mode == 1 ? QStringLiteral("Cannot set HW_PreOffset & HW_Gain & HW_Defect.")
                         : QStringLiteral("Cannot set HW_PostOffset & HW_Gain & HW_Defect."));
        return;
    }
    // Mode 1 ticks idc_1001 and any other mode ticks idc_1004, so exactly one of the two is
    // checked. These boxes report the state; they are disabled for input.
    const bool pre = app_.binding->GetAttrInt(kAttrPrepCapMode) == 1;
    ui_->idc_1001->setChecked(pre);
    ui_->idc_1004->setChecked(!pre);
    for (QCheckBox *box : {ui_->idc_1066, ui_->idc_1002, ui_->idc_1003}) box->setChecked(true);
}

// Returns the page to the state with no type chosen and unlocks the type list that PrepAcq locked.
// type_ and the calculated factors keep their last values; the next ChooseType sets type_ anew.
void CDlgDiagnosis::Reset() {
    ui_->idc_1063->setEnabled(false);
    ui_->idc_1061->setEnabled(false);
    {
        const QSignalBlocker a(ui_->idc_1072), b(ui_->idc_1075);
        ui_->idc_1072->setCurrentIndex(-1);
        ui_->idc_1075->setCurrentIndex(-1);
    }
    for (QPushButton *b : {ui_->idc_1109, ui_->idc_1110}) b->setText(QString());
    for (QLineEdit *e : {ui_->idc_1062, ui_->idc_1058, ui_->idc_1061, ui_->idc_1063}) e->clear();
    ui_->idc_1072->setEnabled(true);
    HideFactorControls();
    for (QWidget *w : {ui_->idc_1066, ui_->idc_1067, ui_->idc_1001, ui_->idc_1004, ui_->idc_1002, ui_->idc_1003})
        w->setEnabled(false);
    app_.correctionOpen = false;
}

// Sets the page up for one type. type_ has to be assigned before anything below it, because
// KvValue, DoseMode and SendThreshold all decide by it.
void CDlgDiagnosis::ChooseType(int index) {
    if (index < 0) return;
    HideFactorControls();
    type_ = index;
    auto show = [](std::initializer_list<QWidget *> widgets) {
        for (QWidget *w : widgets) w->show();
    };
    auto enable = [](std::initializer_list<QWidget *> widgets, bool on) {
        for (QWidget *w : widgets) w->setEnabled(on);
    };
    // The same test picks the command in PrepAcq, so the caption matches what the button will
    // start.
    const bool acquire2 = HasBinding() && app_.binding->GetAttrInt(kAttrPrepCapMode) == 1;
    ui_->idc_1025->setText(acquire2 ? QStringLiteral("Acquire2") : QStringLiteral("PrepAcq"));
    {
        // Without the blocker this change would run ChooseUnit under the new type, restarting
        // stages or sending a threshold before the case below has filled in its fields.
        const QSignalBlocker block(ui_->idc_1075);
        ui_->idc_1075->setCurrentIndex(0);
    }
    // Puts the page in its gray form. The cases call it after setting their own captions, so its
    // label for the measured value replaces the one set earlier.
    auto grayChosen = [this] {
        ui_->idc_1077->setText(QStringLiteral("Average Gray:"));
        ui_->idc_1058->clear();
        ui_->idc_1061->clear();
    };
    Ui::CDlgDiagnosis &u = *ui_;
    switch (index) {
    case kTypeCorrection:
        u.idc_1073->setText(QStringLiteral("Expect"));
        u.idc_1077->setText(QStringLiteral("Measure Dose:"));
        u.idc_1074->setText(QStringLiteral(" Stage:"));
        u.idc_1027->setText(QStringLiteral("Accept"));
        u.idc_1061->clear();
        show({u.idc_1076, u.idc_1110, u.idc_1073, u.idc_1075, u.idc_1109, u.idc_1077, u.idc_1061, u.idc_1074,
              u.idc_1063, u.idc_1025, u.idc_1027, u.idc_1060, u.idc_1026});
        enable({u.idc_1061, u.idc_1109, u.idc_1110}, true);
        enable({u.idc_1027, u.idc_1060}, false);
        grayChosen();
        u.idc_1061->setEnabled(false);
        // Fills in the first expected value and tries to send it. With no KV entered yet,
        // SendThreshold returns at once without a message.
        RestartStages();
        break;
    case kTypeCorrectionUser:
        u.idc_1073->setText(QStringLiteral("Expect"));
        u.idc_1027->setText(QStringLiteral("Calculate"));
        u.idc_1061->clear();
        show({u.idc_1110, u.idc_1076, u.idc_1073, u.idc_1075, u.idc_1109, u.idc_1077, u.idc_1061, u.idc_1025,
              u.idc_1027, u.idc_1060, u.idc_1026});
        enable({u.idc_1110, u.idc_1025, u.idc_1109}, true);
        enable({u.idc_1062, u.idc_1061, u.idc_1027, u.idc_1060}, false);
        u.idc_1109->setText(QString::number(settings_.userCorrectDefaultGray));
        grayChosen();
        // With no KV there is nothing to send and the default stays in place. If a KV is present
        // but the threshold was not accepted, the field is emptied, so the page does not show a
        // value the detector has not taken.
        if (KvValue() > 0 && !SendThreshold()) u.idc_1109->setText(QString());
        break;
    case kTypeRegulation:
        u.idc_1073->setText(QStringLiteral("Expect Gray"));
        u.idc_1027->setText(QStringLiteral("Calculate"));
        u.idc_1061->clear();
        // Regulation runs at a fixed 70 KV; the field is disabled below so that it cannot be
        // changed.
        u.idc_1062->setText(QStringLiteral("70"));
        u.idc_1109->setText(QString::number(settings_.reguCorrectDefaultGray));
        show({u.idc_1076, u.idc_1062, u.idc_1073, u.idc_1109, u.idc_1077, u.idc_1061, u.idc_1025, u.idc_1027,
              u.idc_1060, u.idc_1026});
        enable({u.idc_1025, u.idc_1109}, true);
        enable({u.idc_1062, u.idc_1061, u.idc_1027, u.idc_1060}, false);
        grayChosen();
        if (!SendThreshold()) u.idc_1109->setText(QString());
        break;
    case kTypeSensitivity:
        u.idc_1073->setText(QStringLiteral("Measure Dose:"));
        u.idc_1077->setText(QStringLiteral("Average Gray:"));
        u.idc_1074->setText(QStringLiteral("Sens Factor:"));
        for (QLineEdit *e : {u.idc_1062, u.idc_1058, u.idc_1063, u.idc_1061}) e->clear();
        u.idc_1027->setText(QStringLiteral("Calculate"));
        show({u.idc_1076, u.idc_1062, u.idc_1073, u.idc_1058, u.idc_1077, u.idc_1061, u.idc_1074, u.idc_1063,
              u.idc_1025, u.idc_1027, u.idc_1060, u.idc_1026});
        enable({u.idc_1062}, true);
        enable({u.idc_1027, u.idc_1060}, false);
        break;
    default: break;
    }
    app_.correctionOpen = true;
    u.idc_1026->setEnabled(true);
}

// Switches the correction types between gray and dose. The staged type starts again from stage 1,
// because points gathered in one unit cannot be mixed with the other. In dose the operator types
// the measured value, so its field is enabled; in gray it is filled from the image and locked.
void CDlgDiagnosis::ChooseUnit(int index) {
    if (index < 0 || (type_ != kTypeCorrection && type_ != kTypeCorrectionUser)) return;
    if (index == 1) {
        if (type_ == kTypeCorrection) RestartStages();
        else ui_->idc_1109->setText(QString::asprintf("%.2f", double(settings_.userCorrectDefaultDose)));
        ui_->idc_1077->setText(QStringLiteral("Measure Dose:"));
        ui_->idc_1061->setEnabled(true);
        ui_->idc_1075->setEnabled(true);
    } else {
        if (type_ == kTypeCorrection) RestartStages();
        else ui_->idc_1109->setText(QString::number(settings_.userCorrectDefaultGray));
        ui_->idc_1077->setText(QStringLiteral("Average Gray:"));
        ui_->idc_1058->clear();
        ui_->idc_1061->clear();
        ui_->idc_1061->setEnabled(false);
    }
    if (type_ == kTypeCorrectionUser && KvValue() > 0 && !SendThreshold()) ui_->idc_1109->setText(QString());
}

// Drops everything gathered for a staged run, including the values collected from its images, and
// shows stage 1. ShowStage reads the unit, so the unit box must already hold the wanted index.
void CDlgDiagnosis::RestartStages() {
    allMeasured_ = false;
    stage_ = 1;
    dosePoints_.clear();
    grayPoints_.clear();
    averageM_.clear();
    ShowStage();
}

void CDlgDiagnosis::ShowStage() {
    ui_->idc_1063->setText(QString::asprintf("%d / %d", int(stage_), settings_.stages));
    // Stages count from 1 and the tables from 0, so stage 2 reads entry 1. The clamp keeps the
    // index inside the tables for any stage number.
    const size_t i = size_t(std::clamp(int(stage_), 1, kMaxStages) - 1);
    if (DoseMode()) ui_->idc_1109->setText(QString::asprintf("%.2f", double(settings_.doses[i])));
    else ui_->idc_1109->setText(QString::number(settings_.grays[i]));
    SendThreshold();
}

// Moves on to the next stage, or marks the run complete. With three stages, the first two calls
// lead to stages 2 and 3; the third leaves stage_ at 3 and sets allMeasured_, which makes the next
// Calculate fit the curve.
void CDlgDiagnosis::AdvanceStage() {
    if (stage_ == settings_.stages) {
        allMeasured_ = true;
        return;
    }
    ++stage_;
    ShowStage();
}

// Builds the threshold from the page and waits for the detector to take it. False covers a KV out
// of range, a bad expected value, no binding and a failed request; some callers then clear the
// expected value. The wait blocks the calling thread for up to five seconds in dose and one second
// in gray.
bool CDlgDiagnosis::SendThreshold() {
    if (!KvInRange()) return false;
    AecThreshold t;
    t.time = uint16_t(settings_.maxExposureTime);
    t.kv = uint16_t(KvValue());
    t.checkCorrect = type_ == kTypeRegulation ? 2 : 0;
    t.scanMode = uint8_t(app_.scanMode);
    int waitMs = 0;
    if (DoseMode()) {
        float dose = 0;
        ToFloat(ui_->idc_1109->text(), dose);
        if (!InDose(dose)) {
            Message(QStringLiteral("Expect Dose invalid."));
            return false;
        }
        t.thresholdType = 1;
        t.dose = dose;
        waitMs = kDoseWaitMs;
    } else if (type_ == kTypeCorrection || type_ == kTypeCorrectionUser || type_ == kTypeRegulation) {
        int gray = 0;
        ToInt(ui_->idc_1109->text(), gray);
        if (!InGray(gray)) {
            Message(QStringLiteral("Expect Gray invalid."));
            return false;
        }
        t.threshold = uint16_t(gray);
        waitMs = kGrayWaitMs;
    } else {
        // The sensitivity type has no expected value, so there is nothing to send and that counts
        // as success.
        return true;
    }
    Log(AecThresholdLogLine(t));
    if (!HasBinding()) return false;
    auto block = AecThresholdBlock(t);
    const int result = app_.binding->ZorbRequestAndWait(kZorbSetThreshold, kThresholdBlockBytes, block.data(), waitMs);
    if (result != 0) {
        Status(QString::fromStdString(app_.binding->ErrorText(result)));
        return false;
    }
    return true;
}

// Opens the number pad for the KV or for the expected value. The expected value needs a valid KV
// first, while the KV itself can be entered at any time.
void CDlgDiagnosis::OpenKeypad(bool kv) {
    if (!kv && !KvInRange()) {
        Message(QStringLiteral("Invalid KV."));
        return;
    }
    if (!keypad_) {
        keypad_ = std::make_unique<CDlgThreshold>(app_, this);
        keypad_->SetAcceptor([this](KeypadMode mode, const QString &number) { return AcceptKeypad(int(mode), number); });
    }
    // Passed on at every opening, since the keypad object is kept while PageShown may load new
    // settings.
    keypad_->SetMaxExposureTime(settings_.maxExposureTime);
    const int kind = DoseMode() ? 1 : 0;
    const bool regulation = type_ == kTypeRegulation;
    if (kv) {
        keypad_->setWindowTitle(QStringLiteral("KV Input"));
        keypad_->OpenForKV(kind, KvValue(), ui_->idc_1109->text(), regulation);
    } else {
        keypad_->setWindowTitle(regulation || kind == 0 ? QStringLiteral("Gray Input") : QStringLiteral("Dose Input"));
        keypad_->OpenForValue(kind, KvValue(), ui_->idc_1109->text(), regulation);
        // The measured value on the page belongs to the former expected value, so Calculate stays
        // off until AcquisitionDone enables it for a new image.
        ui_->idc_1027->setEnabled(false);
    }
    keypad_->show();
    keypad_->raise();
}

// Decides whether the keypad's number is taken; false refuses it. In a staged run an expected
// value that already has a point is refused, because the points are keyed by it and a repeat would
// leave fewer points than stages.
bool CDlgDiagnosis::AcceptKeypad(int mode, const QString &number) {
    if (KeypadMode(mode) == KeypadMode::KV) {
        ui_->idc_1110->setText(number);
        return true;
    }
    if (type_ == kTypeCorrection) {
        if (KeypadMode(mode) == KeypadMode::Dose && dosePoints_.count(number.toFloat())) return false;
        if (KeypadMode(mode) == KeypadMode::Gray && grayPoints_.count(uint16_t(number.toInt()))) return false;
    }
    ui_->idc_1109->setText(number);
    return true;
}

// Starts one acquisition and returns without waiting for the image. The buttons switched off here
// come back through AcquisitionDone or CommandFailed, or at the end of this method if the command
// could not be started.
void CDlgDiagnosis::PrepAcq() {
    if (!HasBinding() || app_.binding->GetAttrInt(kAttrState) != 1) {
        Status(QStringLiteral("State error."));
        return;
    }
    if (!optionReady_) {
        Status(QStringLiteral("Correction option auto load failed, Please check correct template file exist."));
        return;
    }
    if (!KvInRange()) {
        Message(QStringLiteral("Expect KV invalid."));
        return;
    }
    // The type stays locked until Reset, so the points and factors of one run belong to one type.
    ui_->idc_1072->setEnabled(false);
    Ui::CDlgDiagnosis &u = *ui_;
    if (type_ == kTypeCorrection || type_ == kTypeCorrectionUser) {
        if (DoseMode()) {
            float dose = 0;
            ToFloat(u.idc_1109->text(), dose);
            if (!InDose(dose)) return Message(QStringLiteral("Expect Dose invalid."));
        } else {
            int gray = 0;
            ToInt(u.idc_1109->text(), gray);
            if (!InGray(gray)) return Message(QStringLiteral("Expect Gray invalid."));
        }
        for (QWidget *w : {static_cast<QWidget *>(u.idc_1060), static_cast<QWidget *>(u.idc_1026),
                           static_cast<QWidget *>(u.idc_1027), static_cast<QWidget *>(u.idc_1062),
                           static_cast<QWidget *>(u.idc_1075)})
            w->setEnabled(false);
        Status(QStringLiteral("Acquiring image..."), true);
    } else if (type_ == kTypeRegulation) {
        int gray = 0;
        ToInt(u.idc_1109->text(), gray);
        if (!InGray(gray)) return Message(QStringLiteral("Expect Gray invalid."));
        for (QWidget *w : {u.idc_1027, u.idc_1060, u.idc_1026}) w->setEnabled(false);
    } else if (type_ == kTypeSensitivity) {
        // The factor relates the chosen KV to the panel sensitivity read at 70, so 70 itself has
        // nothing to be corrected against.
        if (KvValue() == kReferenceKv) return Message(QStringLiteral("Reference value can not be correct"));
        u.idc_1063->clear();
        u.idc_1058->clear();
    }
    // idc_1110 is enabled again only by ChooseType, which holds one KV for the whole run. In a
    // staged run AcceptStage gives idc_1109 back for the next expected value.
    for (QWidget *w : {u.idc_1025, u.idc_1110, u.idc_1109}) w->setEnabled(false);
    Status(QStringLiteral("Acquiring image..."), true);
    // Draws the disabled buttons and the status now, since the SDK call below runs on this thread.
    repaint();
    const int command = app_.binding->GetAttrInt(kAttrPrepCapMode) == 1 ? kCmdAcq2 : kCmdClearAcq;
    const int result = app_.binding->Invoke(command);
    // Both 0 and 1 count as started; the outcome follows as an SDK event.
    if (result != 0 && result != 1) {
        Status(QString::fromStdString(app_.binding->ErrorText(result)));
        u.idc_1025->setEnabled(true);
        u.idc_1026->setEnabled(true);
    }
}

// Both outputs are written even when the result is false, so use them only after true. Expected
// comes first here, while GrayInputs takes measured first; two swapped floats would compile
// without a complaint.
bool CDlgDiagnosis::DoseInputs(float &expected, float &measured) {
    const bool filled = !ui_->idc_1109->text().isEmpty() && !ui_->idc_1061->text().isEmpty();
    ToFloat(ui_->idc_1109->text(), expected);
    ToFloat(ui_->idc_1061->text(), measured);
    if (filled && InDose(expected) && InDose(measured)) return true;
    Message(QStringLiteral("Invalid Dose"));
    return false;
}

// Besides the two ranges this requires that the latest image passed its check, since the measured
// gray comes from that image.
bool CDlgDiagnosis::GrayInputs(uint16_t &measured, int &expected) {
    int m = 0;
    ToInt(ui_->idc_1061->text(), m);
    measured = uint16_t(m);
    if (ui_->idc_1061->text().isEmpty() || !InGray(measured)) {
        Status(QStringLiteral("Invalid Gray"));
        return false;
    }
    if (!imageValid_) {
        Message(QStringLiteral("Current image invalid."));
        return false;
    }
    ToInt(ui_->idc_1109->text(), expected);
    if (!InGray(expected)) {
        Message(QStringLiteral("Expect Gray invalid."));
        return false;
    }
    return true;
}

void CDlgDiagnosis::Calculate() {
    if (!KvInRange()) return Message(QStringLiteral("Invalid KV."));
    switch (type_) {
    // One button serves two steps in the staged type: it accepts stages until the last one is in,
    // then calculates the fit.
    case kTypeCorrection: allMeasured_ ? CalculateFit() : AcceptStage(); break;
    case kTypeCorrectionUser: QueryFactory(); break;
    case kTypeRegulation: CalculateRegulation(); break;
    case kTypeSensitivity: CalculateSensitivity(); break;
    default: break;
    }
}

// Records the measured value for the current expected value and moves to the next stage. Nothing
// is stored when an input is bad, the image is invalid or the expected value already has a point;
// the operator can then correct it and try again.
void CDlgDiagnosis::AcceptStage() {
    Ui::CDlgDiagnosis &u = *ui_;
    if (DoseMode()) {
        float expected = 0, measured = 0;
        if (!DoseInputs(expected, measured)) return;
        if (stage_ == 1) {
            dosePoints_.clear();
            averageM_.clear();
        }
        if (!imageValid_) return Message(QStringLiteral("Current image invalid."));
        if (dosePoints_.count(expected)) {
            u.idc_1109->setEnabled(true);
            return Message(QStringLiteral("Expect Dose exist."));
        }
        Log(Format("Expect Dose:%f, Measure Dose:%f", double(expected), double(measured)));
        dosePoints_[expected] = measured;
    } else {
        int expected = 0, measured = 0;
        ToInt(u.idc_1109->text(), expected);
        ToInt(u.idc_1061->text(), measured);
        const uint16_t e = uint16_t(expected), m = uint16_t(measured);
        if (u.idc_1061->text().isEmpty() || !InGray(e) || !InGray(m)) return Status(QStringLiteral("Invalid Gray"));
        if (!imageValid_) return Message(QStringLiteral("Current image invalid."));
        if (stage_ == 1) {
            grayPoints_.clear();
            averageM_.clear();
        }
        if (grayPoints_.count(e)) {
            u.idc_1109->setEnabled(true);
            return Message(QStringLiteral("Expect Gray exist."));
        }
        Log(Format("Expect Gray:%d, Measure Gray:%d", int(e), int(m)));
        grayPoints_[e] = m;
    }
    // Remembered because AdvanceStage changes stage_. With three stages, accepting the second
    // makes stage_ 3, which would look like the end although the third has not been measured.
    const int was = stage_;
    AdvanceStage();
    if (was < settings_.stages) {
        u.idc_1061->clear();
        u.idc_1027->setEnabled(false);
    } else {
        u.idc_1027->setText(QStringLiteral("Calculate"));
        u.idc_1061->setEnabled(false);
        // The set of points is complete, so further acquisition is closed and the button now leads
        // to CalculateFit.
        u.idc_1025->setEnabled(false);
        u.idc_1027->setEnabled(true);
    }
    u.idc_1109->setEnabled(true);
}

void CDlgDiagnosis::CalculateFit() {
    allMeasured_ = false;
    std::map<double, double> points;
    const bool dose = DoseMode();
    if (dose) {
        for (auto [e, m] : dosePoints_) points[double(e)] = double(m);
    } else {
        for (auto [e, m] : grayPoints_) points[double(e)] = double(m);
    }
    // The fit needs one point for each configured stage; fewer or more ends the calculation here.
    if (int(points.size()) != settings_.stages) {
        return Status(dose ? QStringLiteral("Calculate factor by Dose failed, Stage error.")
                           : QStringLiteral("Calculate factor by Gray failed, Stage error."));
    }
    CorrectionFactors f;
    const bool fitted = FitCorrection(points, averageM_, f);
    // The factors are copied even if the fit failed, but idc_1060 is then left disabled, so they
    // cannot be stored from the page.
    f1_ = f.f1;
    f2_ = f.f2;
    f3_ = f.f3;
    if (!fitted) return Log("factor calculate failed.");
    ui_->idc_1027->setText(QStringLiteral("Accept"));
    ui_->idc_1027->setEnabled(false);
    ui_->idc_1060->setEnabled(true);
    Status(QStringLiteral("Calculate finished."));
}

// First half of the user correction: checks the measured value, then asks the detector for its
// factory factors and returns. The answer travels through OnRequestData and FactoryAnswer to
// FactorCompletion, which does the calculation.
void CDlgDiagnosis::QueryFactory() {
    if (DoseMode()) {
        float measured = 0;
        const bool filled = !ui_->idc_1061->text().isEmpty();
        ToFloat(ui_->idc_1061->text(), measured);
        if (!filled || !InDose(measured)) return Message(QStringLiteral("Invalid Dose"));
    } else {
        int measured = 0;
        ToInt(ui_->idc_1061->text(), measured);
        if (ui_->idc_1061->text().isEmpty() || !InGray(uint16_t(measured))) return Status(QStringLiteral("Invalid Gray"));
    }
    if (!imageValid_) return Message(QStringLiteral("Current image invalid."));
    const bool dynamic = app_.dynamicFactor != 0;
    uint8_t data[4] = {0, 0, 0, 0};
    if (dynamic && HasBinding()) data[0] = uint8_t(app_.binding->GetAttrInt(kAttrConnectionKind));
    // Set before the request goes out, because OnRequestData interpolates the answer at this KV.
    queryKv_ = KvValue();
    fpd::CmdParam params[2] = {CTobrinBinding::IntParam(dynamic ? kZorbQueryFactoryDynamic : kZorbQueryFactoryStatic),
                               CTobrinBinding::BlockParam(data, dynamic ? 4 : 1)};
    if (!HasBinding() || app_.binding->ZorbRequest(params) != 1)
        return Message(QStringLiteral("Query FPD correction factor failed."));
    for (QWidget *w : {ui_->idc_1025, ui_->idc_1027, ui_->idc_1060, ui_->idc_1026}) w->setEnabled(false);
    // Setting this after the request loses no answer: FactoryAnswer and CommandFailed are queued
    // to this thread and cannot run before this method has returned.
    awaitingFactory_ = true;
    factoryWait_.start();
}

// An answer, a failed command and the timeout can each end the wait. Whichever runs first clears
// awaitingFactory_, and the others then do nothing. They all run on the UI thread, so the flag
// needs no lock.
void CDlgDiagnosis::FactoryAnswer(float f1, int f3) {
    if (!awaitingFactory_) return;  // the wait is over: a late answer changes nothing
    awaitingFactory_ = false;
    factoryWait_.stop();
    f1_ = f1;
    f3_ = f3;
    FactorCompletion();
}

// Only idc_1026 is enabled again, so after a timeout the operator starts over with Reset.
void CDlgDiagnosis::FactoryWaitOver() {
    if (!awaitingFactory_) return;
    awaitingFactory_ = false;
    ui_->idc_1026->setEnabled(true);
    Status(QStringLiteral("Calculate failed, query FPD factor failed."));
}

// Second half of the user correction. The inputs are read and checked again because the measured
// dose field stays editable while the answer is awaited.
void CDlgDiagnosis::FactorCompletion() {
    float expected = 0, measured = 0;
    bool ok = false;
    if (DoseMode()) {
        ok = DoseInputs(expected, measured);
        if (ok && !imageValid_) {
            Message(QStringLiteral("Current image invalid."));
            ok = false;
        }
        if (ok) Log(Format("Expect Dose:%f, Measure Dose:%f", double(expected), double(measured)));
    } else {
        uint16_t m = 0;
        int e = 0;
        ok = GrayInputs(m, e);
        expected = float(e);
        measured = float(m);
    }
    if (!ok) {
        ui_->idc_1025->setEnabled(true);
        ui_->idc_1026->setEnabled(true);
        return;
    }
    // The detector's slope f1_ is kept and f2_ becomes the offset that carries the line through
    // the measured point. With f1_ 2, expected 1000 and measured 2100, f2_ is 100. The tolerance
    // replaces a comparison with exact zero.
    if (f1_ >= -kTiny && f1_ <= kTiny) f1_ = 1.f;
    else f2_ = measured - f1_ * expected;
    Log(Format("Correction Factor(2):%f, Factor(1):%f", double(f2_), double(f1_)));
    for (QWidget *w : {ui_->idc_1025, ui_->idc_1060, ui_->idc_1026}) w->setEnabled(true);
    Status(QStringLiteral("Calculate finished."));
}

void CDlgDiagnosis::CalculateRegulation() {
    uint16_t measured = 0;
    int expected = 0;
    if (!GrayInputs(measured, expected)) return;
    bool outOfRange = false;
    // This equals measured divided by expected: 1100 against 1000 gives 1.1. It is kept for the
    // warning text; regulation_ holds the result of RegulationFactor, and that is what FactorSet
    // sends.
    const float raw = float(int(measured) - expected) / float(expected) + 1.f;
    regulation_ = RegulationFactor(measured, expected, outOfRange);
    if (outOfRange) {
        if (app_.log) app_.log->warn(u"%s", Format("Regulation Factor:%f is out of range, Enforce the default value",
                                                   double(raw)));
    } else {
        Log(Format("Regulation Factor:%f", double(regulation_)));
    }
    Status(QStringLiteral("Calculate finished."));
    for (QWidget *w : {ui_->idc_1025, ui_->idc_1060, ui_->idc_1026}) w->setEnabled(true);
    ui_->idc_1027->setEnabled(false);
}

// Compares the gray and dose at the chosen KV with the panel's own sensitivity at 70. The many
// checks come before the request, so a bad entry costs no round trip to the detector.
void CDlgDiagnosis::CalculateSensitivity() {
    Ui::CDlgDiagnosis &u = *ui_;
    if (KvValue() == kReferenceKv) return Message(QStringLiteral("Reference value can not be correct"));
    if (u.idc_1058->text().isEmpty()) return Message(QStringLiteral("Dose is empty."));
    float dose = 0;
    ToFloat(u.idc_1058->text(), dose);
    if (!InDose(dose)) return Message(QStringLiteral("Invalid Dose"));
    if (u.idc_1061->text().isEmpty()) return Message(QStringLiteral("Acquire image first."));
    int gray = 0;
    ToInt(u.idc_1061->text(), gray);
    if (!InGray(gray)) return Message(QStringLiteral("Invalid Gray."));
    if (!imageValid_) return Message(QStringLiteral("Current image invalid."));
    if (!KvInRange()) return Message(QStringLiteral("Invalid KV."));
    uint16_t reference = kReferenceKv;
    // The return value says only whether the request worked. The sensitivity itself comes in
    // through OnRequestData, which puts it in panelSpl_, so sdkMutex_ must not be held during this
    // wait or that write would block.
    const int result =
        HasBinding() ? app_.binding->ZorbRequestAndWait(kZorbReadSensitivity, 2, &reference, kSplWaitMs) : kErrNotLoaded;
    if (result != 0) return Message(QStringLiteral("Query FPD sensitivity failed."));
    float spl = 0;
    {
        std::lock_guard<std::mutex> lock(sdkMutex_);
        spl = panelSpl_;
    }
    if (spl < float(ParamRange::Instance().minPanelSpl)) {
        Message(QStringLiteral("Panel sensitivity invalid."));
        return Log(Format("Calculate Sensitivity factor failed, because of invalid value, Query SPL:%f", double(spl)));
    }
    const float factor = SensitivityFactor(averageCenter_, dose, spl);
    // FactorSet and StoreFactors read the factor back from this field, so its six decimals are
    // what gets stored: 0.1234567 becomes 0.123457.
    u.idc_1063->setText(QString::asprintf("%f", double(factor)));
    Log(Format("Panel SPL(70):%f, factor:%f", double(spl), double(factor)));
    u.idc_1027->setEnabled(false);
    u.idc_1060->setEnabled(true);
    u.idc_1026->setEnabled(true);
    Status(QStringLiteral("Calculate finished."));
}

// Kind 4 writes the single sensitivity factor from the page; the other kinds write a row with the
// three correction factors. Both are filed under the current KV, so this must run before Reset
// clears it.
bool CDlgDiagnosis::StoreFactors(int kind) {
    const std::string folder = HasBinding() ? app_.binding->GetAttrText(kAttrWorkDir) : std::string();
    try {
        FactorDatabase db(folder);
        // Thrown to reach the handler below, so a database that will not open and a write that
        // throws end in the same message and the same false.
        if (!db.IsOpen()) throw std::runtime_error("not open");
        if (kind == 4) {
            float factor = 0;
            ToFloat(ui_->idc_1063->text(), factor);
            db.DeleteAll(6);
            db.WriteFloatValue(4, KvValue(), factor);
        } else {
            db.WriteFactorRow(kind, KvValue(), f1_, f2_, f3_);
        }
        return true;
    } catch (const std::exception &) {
        Status(QStringLiteral("BaseFile load failed."));
        return false;
    }
}

// Last step for each type: corrections and sensitivity go to the database, regulation goes to the
// detector. Success ends in Reset, while a failure returns early and keeps the page as it is, so
// the operator can try again.
void CDlgDiagnosis::FactorSet() {
    const int connection = HasBinding() ? app_.binding->GetAttrInt(kAttrConnectionKind) : 0;
    const bool dynamic = app_.dynamicFactor != 0;
    switch (type_) {
    case kTypeCorrection:
    case kTypeCorrectionUser: {
        if (!KvInRange()) return Message(QStringLiteral("KV invalid."));
        // Without dynamic factors the kind is 3 whatever the connection. With them, connection 17
        // gives 7 and the rest give 8.
        const int kind = !dynamic ? 3 : connection == 17 ? 7 : 8;
        if (!StoreFactors(kind)) return;
        if (type_ == kTypeCorrection) {
            Status(QStringLiteral("Correction factor loaded."));
            // Has to come before Reset, since it sends the first stage's threshold again and needs
            // the KV and unit that Reset clears.
            RestartStages();
        } else {
            Status(QStringLiteral("Factory correction factor loaded."));
        }
        return Reset();
    }
    case kTypeRegulation: {
        const uint8_t link = dynamic ? uint8_t(connection) : 0;
        auto block = RegulationBlock(regulation_, link);
        Log(Format("Prepare Setting ReguFactor:Mode:0x%02x, Factor:%f, ConnMode:0x%x", 0, double(regulation_),
                   int(link)));
        const int result = HasBinding() ? app_.binding->ZorbRequestAndWait(
                                              dynamic ? kZorbSetReguDynamic : kZorbSetReguStatic, kReguBlockBytes,
                                              block.data(), kReguWaitMs)
                                        : kErrNotLoaded;
        if (result != 0) {
            Status(QString::fromStdString(HasBinding() ? app_.binding->ErrorText(result) : std::string()));
            return;
        }
        Status(QStringLiteral("Coefficients download finished."));
        return Reset();
    }
    case kTypeSensitivity: {
        if (ui_->idc_1063->text().isEmpty()) return Message(QStringLiteral("Please calculate first."));
        float factor = 0;
        ToFloat(ui_->idc_1063->text(), factor);
        // Written as a negated range so that a value that is not a number is refused too; its
        // comparisons are false.
        if (!(factor >= kTiny && factor <= kMaxSensitivityFactor)) return Message(QStringLiteral("Sens Factor invalid."));
        if (!KvInRange()) return Message(QStringLiteral("KV invalid."));
        if (!StoreFactors(4)) return;
        Status(QStringLiteral("Correction factor loaded."));
        return Reset();
    }
    default: return Reset();
    }
}

// Receives SDK events and must not touch widgets. Image work that needs no widget is done here,
// and the rest is queued to the page. Queued calls keep their order, so an image reported before
// its command's success is in place when AcquisitionDone shows its value.
void CDlgDiagnosis::OnSdkEvent(int event, int command, int length, const void *data) {
    if (event == kEvtImage) {
        // The arrival owns its copy of the pixels, and the queued call shares it, so the image
        // stays alive until the page has used it without being copied again.
        auto arrival = std::make_shared<ImageArrival>();
        if (!CopyImageEvent(data, length, arrival->image)) return Log("Image record refused.");
        if (arrival->image.hasCenter) Log(Format("Average Center:%d", int(arrival->image.center)));
        for (int m : arrival->image.averageM) Log(Format("Average M:%d", m));
        ImageCheckSettings s;
        {
            std::lock_guard<std::mutex> lock(sdkMutex_);
            // Copied under the lock so that the check over the whole image can run without holding
            // it.
            s = check_;
        }
        std::vector<std::string> lines;
        arrival->check = CheckImage(arrival->image.pixels.data(), arrival->image.width, arrival->image.height, s, &lines);
        for (const std::string &line : lines) Log(line);
        QMetaObject::invokeMethod(this, [this, arrival] { ImageArrived(*arrival); }, Qt::QueuedConnection);
    } else if (event == kEvtTaskSucceeded) {
        if (command == kCmdClearAcq || command == kCmdAcq2 || command == kCmdStartAcq || command == kCmdSyncAcq)
            QMetaObject::invokeMethod(this, [this] { AcquisitionDone(); }, Qt::QueuedConnection);
    } else if (event == kEvtTaskFailed && command != kCmdSetCorrectOption) {
        QMetaObject::invokeMethod(this, [this, command] { CommandFailed(command); }, Qt::QueuedConnection);
    }
}

// Takes the detector's answers to two requests: the panel sensitivity, which CalculateSensitivity
// picks up after its wait, and the factory table, which is reduced to two factors for the page.
void CDlgDiagnosis::OnRequestData(int code, const uint8_t *data, int length) {
    if (code == kZorbReadSensitivity) {
        float spl = 0;
        // Missing or short data leaves 0, and CalculateSensitivity then compares that with the
        // smallest permitted sensitivity. memcpy reads the float without assuming that the bytes
        // are aligned.
        if (data && length >= 4) std::memcpy(&spl, data, 4);
        Log(Format("Query SPL:%f", double(spl)));
        std::lock_guard<std::mutex> lock(sdkMutex_);
        panelSpl_ = spl;
    } else if (code == kZorbQueryFactoryStatic || code == kZorbQueryFactoryDynamic) {
        // A negative length becomes 0 before the cast, which would otherwise turn it into a huge
        // size.
        const FactoryTable table = ParseFactoryTable(data, length > 0 ? size_t(length) : 0);
        for (const std::string &line :
             FactoryTableLogLines(table, FactoryTableName(table, code == kZorbQueryFactoryDynamic)))
            Log(line);
        float f1 = 0;
        int f3 = 0;
        InterpolateFactory(table, queryKv_, f1, f3);
        Log(Format("Factor(1) = %f, Factor(3) = %d", double(f1), f3));
        QMetaObject::invokeMethod(this, [this, f1, f3] { FactoryAnswer(f1, f3); }, Qt::QueuedConnection);
    }
}

void CDlgDiagnosis::ImageArrived(const ImageArrival &arrival) {
    ImageBuffer &buffer = app_.preview;
    // Cleared while the buffer is being rewritten and set again at the end. If the buffer cannot
    // be allocated it stays 0, so a partly prepared image is not marked as new.
    buffer.newImage = 0;
    if (arrival.image.hasCenter) averageCenter_ = arrival.image.center;
    // Appended rather than replaced, because a staged run gathers these values over several images
    // for the fit.
    averageM_.insert(averageM_.end(), arrival.image.averageM.begin(), arrival.image.averageM.end());
    imageValid_ = arrival.check.valid;
    const bool resized = buffer.width != arrival.image.width || buffer.height != arrival.image.height;
    if (resized && !buffer.Allocate(arrival.image.width, arrival.image.height)) return;
    buffer.Store(arrival.image.pixels.data());
    app_.rowPadding = RowPadding(arrival.image.width);
    preview_->Table().Update(65535, 200.f, float(averageCenter_));
    if (resized) preview_->Fit();
    buffer.newImage = 1;
    preview_->update();
    Status(QStringLiteral("Image received"));
}

// Opens the calculation step once the acquire command has succeeded. In gray the measured value is
// the centre average that ImageArrived stored; in dose the operator's own entry is left alone.
void CDlgDiagnosis::AcquisitionDone() {
    Ui::CDlgDiagnosis &u = *ui_;
    const QString center = QString::number(averageCenter_);
    switch (type_) {
    case kTypeCorrection:
    case kTypeCorrectionUser:
        u.idc_1027->setEnabled(true);
        u.idc_1026->setEnabled(true);
        if (!DoseMode()) u.idc_1061->setText(center);
        // Any factors held now predate this image, so storing stays off until the next
        // calculation.
        u.idc_1060->setEnabled(false);
        break;
    case kTypeRegulation:
        u.idc_1027->setEnabled(true);
        u.idc_1026->setEnabled(true);
        u.idc_1061->setText(center);
        u.idc_1060->setEnabled(false);
        break;
    case kTypeSensitivity:
        u.idc_1061->setText(center);
        u.idc_1027->setEnabled(true);
        u.idc_1026->setEnabled(true);
        break;
    default: break;
    }
    u.idc_1025->setEnabled(true);
}

// Gives back the buttons that PrepAcq switched off, so that a failed acquisition can be repeated.
void CDlgDiagnosis::CommandFailed(int command) {
    if (command == kCmdClearAcq || command == kCmdAcq2 || command == kCmdSyncAcq) {
        ui_->idc_1025->setEnabled(true);
        // Relies on the kType constants running in order from correction to regulation; a new type
        // placed between them would be included.
        if (type_ >= kTypeCorrection && type_ <= kTypeRegulation) ui_->idc_1026->setEnabled(true);
    }
    // The request command is shared by other requests, so its failure counts as a failed factory
    // query only while one is awaited.
    if (command == kCmdZorbRequest && type_ == kTypeCorrectionUser && awaitingFactory_) {
        awaitingFactory_ = false;
        factoryWait_.stop();
        ui_->idc_1026->setEnabled(true);
        Status(QStringLiteral("Calculate failed, query FPD factor failed."));
    }
}

void CDlgDiagnosis::ShowPosition(const QString &text) {
    infoText_ = text;
    const QRect box = ui_->idc_1030->geometry();
    // Asks for a repaint of the text area alone, as this can be called often. For a box 200 wide
    // the strip is 174 wide and starts 13 in from its left edge.
    update(QRect(box.left() + 13, box.top() + 13, box.width() - 26, 90));
}

void CDlgDiagnosis::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    const QRect box = ui_->idc_1030->geometry();
    // The fill stops 3 pixels short of the box on each side and must precede the text, which it
    // would otherwise cover.
    painter.fillRect(box.adjusted(3, 3, -3, -3), infoFill_);
    painter.setPen(infoTextColor_);
    const QRect text(box.left() + 10, box.top() + 10, box.width() - 20, 100);
    // The replacement works on a copy, so infoText_ keeps its line ends for the next paint.
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop, QString(infoText_).replace(QStringLiteral("\r\n"), "\n"));
}

}  // namespace exposuretool
