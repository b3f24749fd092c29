#include "DlgThreshold.h"

#include <QKeyEvent>

#include "ExposureStyle.h"
#include "exposuretool/TobrinBinding.h"
#include "exposuretool/TreviRequests.h"
#include "fpd/Log.h"
#include "ui_DlgThreshold.h"

namespace exposuretool {

CDlgThreshold::CDlgThreshold(CServiceToolApp &app, QWidget *parent)
    : QDialog(parent, Qt::Dialog), app_(app), ui_(std::make_unique<Ui::DlgThreshold>()) {
    ui_->setupUi(this);
    setModal(false);
    const std::pair<QPushButton *, char> digits[] = {
        {ui_->idc_1101, '0'}, {ui_->idc_1097, '1'}, {ui_->idc_1099, '2'}, {ui_->idc_1100, '3'}, {ui_->idc_1108, '4'},
        {ui_->idc_1106, '5'}, {ui_->idc_1107, '6'}, {ui_->idc_1104, '7'}, {ui_->idc_1103, '8'}, {ui_->idc_1105, '9'}};
    for (auto [button, digit] : digits)
        connect(button, &QPushButton::clicked, this, [this, d = digit] {
            SetNumber(KeypadDigit(Number().toStdString(), d));
        });
    connect(ui_->idc_1102, &QPushButton::clicked, this, [this] { SetNumber(KeypadPoint(Number().toStdString())); });
    connect(ui_->idc_1111, &QPushButton::clicked, this, [this] { SetNumber("0"); });
    connect(ui_->idc_1112, &QPushButton::clicked, this, [this] { SetNumber(KeypadBack(Number().toStdString())); });
    connect(ui_->idc_1109, &QPushButton::clicked, this, &CDlgThreshold::OnSet);
}

CDlgThreshold::~CDlgThreshold() = default;

QString CDlgThreshold::Number() const { return ui_->idc_1098->text(); }

void CDlgThreshold::SetNumber(const std::string &number) { ui_->idc_1098->setText(QString::fromStdString(number)); }

void CDlgThreshold::OpenForValue(int kind, int kv, const QString &valueText, bool regulation) {
    std::string number;
    OpenKeypadForValue(state_, kind, kv, valueText.toStdString(), regulation, number);
    state_.scanMode = app_.scanMode;
    SetNumber(number);
}

void CDlgThreshold::OpenForKV(int kind, int kv, const QString &valueText, bool regulation) {
    std::string number = Number().toStdString();
    OpenKeypadForKV(state_, kind, kv, valueText.toStdString(), regulation, ParamRange::Instance(), number);
    state_.scanMode = app_.scanMode;
    SetNumber(number);
}

void CDlgThreshold::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        SetNumber(KeypadDigit(Number().toStdString(), char('0' + (key - Qt::Key_0))));
    else if (key == Qt::Key_Period || (key == Qt::Key_Comma && (event->modifiers() & Qt::KeypadModifier)))
        SetNumber(KeypadPoint(Number().toStdString()));
    else if (key == Qt::Key_Delete)
        SetNumber(KeypadBack(Number().toStdString()));
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        OnSet();  // as the Set button; Escape closes the keypad through QDialog
    else
        QDialog::keyPressEvent(event);
}

void CDlgThreshold::Status(const std::string &text) {
    app_.SetStatus(text);
    app_.Post(kMsgStatus);
}

void CDlgThreshold::OnSet() {
    const QString number = Number();
    const KeypadSet set = DecideKeypadSet(state_, number.toStdString(), ParamRange::Instance());
    if (!set.refusal.empty()) {
        ShowMessage(this, QString::fromStdString(set.refusal));
        return;
    }
    if (set.send) {
        if (app_.log) app_.log->info(u"%s", AecThresholdLogLine(set.block));
        if (!app_.binding) return;
        auto block = AecThresholdBlock(set.block);
        const int result = app_.binding->ZorbRequestAndWait(kZorbSetThreshold, kThresholdBlockBytes, block.data(), 1000);
        if (result != 0) {
            Status(app_.binding->ErrorText(result));
            return;
        }
    }
    if (accept_ && !accept_(state_.mode, number) && state_.mode != KeypadMode::KV) {
        ShowMessage(this, QStringLiteral("Current expect value exist."));
        return;
    }
    ShowMessage(this, QStringLiteral("Finished."));
    hide();
}

}  // namespace exposuretool
