#include "DlgSyncBox.h"

#include "ExposureStyle.h"
#include "exposuretool/ServiceToolApp.h"
#include "ui_DlgSyncBox.h"

namespace exposuretool {

CDlgSyncBox::CDlgSyncBox(CServiceToolApp &app, QWidget *parent)
    : QWidget(parent), ui_(std::make_unique<Ui::CDlgSyncBox>()), app_(app), panel_(binding_, app.log) {
    ui_->setupUi(this);
    ui_->idc_1092->setProperty("syncState", 1);
    ui_->idc_1085->setEnabled(true);
    for (QWidget *w : {static_cast<QWidget *>(ui_->idc_1086), static_cast<QWidget *>(ui_->idc_1084),
                       static_cast<QWidget *>(ui_->idc_1081), static_cast<QWidget *>(ui_->idc_1082),
                       static_cast<QWidget *>(ui_->idc_1096), static_cast<QWidget *>(ui_->idc_1090),
                       static_cast<QWidget *>(ui_->idc_1083)})
        w->setEnabled(false);
    timer_.setInterval(SyncBoxPanel::kPollMs);
    connect(&timer_, &QTimer::timeout, this, &CDlgSyncBox::Poll);

    connect(ui_->idc_1085, &QPushButton::clicked, this, [this] {
        binding_ = app_.binding.get();
        Status(panel_.Create(binding_ && binding_->Handle() > 0));
        if (panel_.Controls().polling) {
            ui_->idc_1090->setCurrentIndex(0);
            timer_.start();
        }
    });
    connect(ui_->idc_1086, &QPushButton::clicked, this, [this] {
        binding_ = app_.binding.get();
        Status(panel_.Destroy());
        if (!panel_.Controls().polling) timer_.stop();
        ShowControls();
    });
    connect(ui_->idc_1084, &QPushButton::clicked, this, [this] {
        binding_ = app_.binding.get();
        const std::string status = panel_.WriteTubeReadyTime(ui_->idc_1082->text().toStdString());
        if (!status.empty()) Status(status);
    });
    connect(ui_->idc_1083, &QPushButton::clicked, this, [this] {
        binding_ = app_.binding.get();
        const std::string status = panel_.Bind(ui_->idc_1090->currentText().toStdString());
        if (!status.empty()) Status(status);
        ui_->idc_1083->setEnabled(panel_.Controls().bind);
    });
}

CDlgSyncBox::~CDlgSyncBox() = default;

void CDlgSyncBox::Status(const std::string &text) {
    app_.SetStatus(text);
    app_.Post(kMsgStatus);
}

int CDlgSyncBox::SetDetectors(const std::vector<SyncBoxDetector> &list) {
    const int result = panel_.SetDetectors(list, app_.connectionState != 0);
    ui_->idc_1090->clear();
    for (const std::string &name : panel_.ShownNames()) ui_->idc_1090->addItem(QString::fromStdString(name));
    ui_->idc_1090->setCurrentIndex(-1);
    return result;
}

void CDlgSyncBox::CloseBox() {
    binding_ = app_.binding.get();
    panel_.Close();
    if (!panel_.Controls().polling) timer_.stop();
    ShowControls();
}

void CDlgSyncBox::Poll() {
    binding_ = app_.binding.get();
    panel_.Poll(app_.connectionState != 0);
    ShowControls();
}

void CDlgSyncBox::ShowControls() {
    const SyncBoxControls &c = panel_.Controls();
    ui_->idc_1085->setEnabled(c.create);
    ui_->idc_1086->setEnabled(c.destroy);
    ui_->idc_1084->setEnabled(c.write);
    ui_->idc_1082->setEnabled(c.newTime);
    ui_->idc_1090->setEnabled(c.list);
    ui_->idc_1083->setEnabled(c.bind);
    ui_->idc_1092->setText(QString::fromStdString(c.stateText));
    if (ui_->idc_1092->property("syncState").toInt() != c.stateColour) {
        ui_->idc_1092->setProperty("syncState", c.stateColour);
        Repolish(ui_->idc_1092);
    }
    ui_->idc_1081->setText(QString::fromStdString(c.readyTimeText));
    ui_->idc_1096->setText(QString::fromStdString(c.boundText));
    if (c.listSelection < 0) ui_->idc_1090->setCurrentIndex(-1);
    else if (ui_->idc_1090->count() > c.listSelection) ui_->idc_1090->setCurrentIndex(c.listSelection);
    if (c.stateText.empty() && !c.polling) ui_->idc_1082->clear();
}

}  // namespace exposuretool
