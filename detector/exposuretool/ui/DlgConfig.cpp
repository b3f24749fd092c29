/*
 * Shows the detector's address, MAC and integrate time in text fields and writes the edited values
 * back. The fields are filled from the binding each time the application shows the page; the
 * button gathers them and hands them to WriteUserRomConfig, whose answer becomes the status text.
 * Without a binding neither direction does anything.
 */
#include "DlgConfig.h"

#include <QIntValidator>
#include <QShowEvent>

#include "exposuretool/ServiceToolApp.h"
#include "exposuretool/UserRomConfig.h"
#include "ui_DlgConfig.h"

namespace exposuretool {

CDlgConfig::CDlgConfig(CServiceToolApp &app, QWidget *parent)
    : QWidget(parent), ui_(std::make_unique<Ui::CDlgConfig>()), app_(app) {
    ui_->setupUi(this);
    for (QLineEdit *field : {ui_->idc_1017_0, ui_->idc_1017_1, ui_->idc_1017_2, ui_->idc_1017_3})
        field->setValidator(new QIntValidator(0, 255, field));
    for (QLineEdit *box : {ui_->idc_1018, ui_->idc_1019, ui_->idc_1020, ui_->idc_1021, ui_->idc_1022, ui_->idc_1023})
        box->setMaxLength(2);
    ui_->idc_1024->setValidator(new QIntValidator(ui_->idc_1024));
    connect(ui_->idc_1006, &QPushButton::clicked, this, &CDlgConfig::OnModify);
}

// Defined here, where the Ui type is complete; the header only declares it, and unique_ptr needs
// the full type to delete it.
CDlgConfig::~CDlgConfig() = default;

void CDlgConfig::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimised window, and
    // must not overwrite what the user has typed.
    if (event->spontaneous() || !app_.binding) return;
    CTobrinBinding &binding = *app_.binding;
    const uint32_t ip = IpFromText(binding.GetAttrText(kAttrSrcIp));
    QLineEdit *fields[] = {ui_->idc_1017_0, ui_->idc_1017_1, ui_->idc_1017_2, ui_->idc_1017_3};
    // The highest byte goes first: 0xC0A80A07 fills the fields with 192, 168, 10 and 7.
    for (int i = 0; i < 4; ++i) fields[i]->setText(QString::number((ip >> (24 - 8 * i)) & 0xFF));
    const auto mac = MacBoxes(binding.GetAttrText(kAttrSrcMac));
    QLineEdit *boxes[] = {ui_->idc_1018, ui_->idc_1019, ui_->idc_1020, ui_->idc_1021, ui_->idc_1022, ui_->idc_1023};
    for (int i = 0; i < 6; ++i) boxes[i]->setText(QString::fromStdString(mac[size_t(i)]));
    ui_->idc_1024->setText(QString::number(binding.GetAttrInt(kAttrIntegrateTime)));
}

void CDlgConfig::OnModify() {
    if (!app_.binding) return;
    ui_->idc_1006->setEnabled(false);
    app_.SetStatus(std::string());
    app_.Post(kMsgStatus);
    // Paints the disabled button at once, since the write below holds up the event loop.
    repaint();
    uint32_t ip = 0;
    // Each field is shifted in from the right, so an empty one counts as 0 and still keeps its
    // place.
    for (QLineEdit *field : {ui_->idc_1017_0, ui_->idc_1017_1, ui_->idc_1017_2, ui_->idc_1017_3})
        ip = (ip << 8) | (uint32_t(field->text().toUInt()) & 0xFF);
    std::array<std::string, 6> mac;
    QLineEdit *boxes[] = {ui_->idc_1018, ui_->idc_1019, ui_->idc_1020, ui_->idc_1021, ui_->idc_1022, ui_->idc_1023};
    for (int i = 0; i < 6; ++i) mac[size_t(i)] = boxes[i]->text().toStdString();
    app_.SetStatus(WriteUserRomConfig(*app_.binding, ip, mac, ui_->idc_1024->text().toInt()));
    app_.Post(kMsgStatus);
    ui_->idc_1006->setEnabled(true);
}

}  // namespace exposuretool
