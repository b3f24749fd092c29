#include "DlgWireless.h"

#include <QShowEvent>

#include "ExposureStyle.h"
#include "exposuretool/ServiceToolApp.h"
#include "exposuretool/WifiSettings.h"
#include "ui_DlgWireless.h"

namespace exposuretool {

CDlgWireless::CDlgWireless(CServiceToolApp &app, QWidget *parent)
    : QWidget(parent), ui_(std::make_unique<Ui::CDlgWireless>()), app_(app) {
    ui_->setupUi(this);
    for (const std::string &country : WifiCountries()) ui_->idc_1013->addItem(QString::fromStdString(country));
    for (const std::string &width : WifiBandwidths()) ui_->idc_1014->addItem(QString::fromStdString(width));
    ui_->idc_1013->setCurrentIndex(-1);
    ui_->idc_1014->setCurrentIndex(-1);
    ui_->idc_1009->setMaxLength(32);
    ui_->idc_1010->setMaxLength(32);

    connect(ui_->idc_1007, &QPushButton::clicked, this, &CDlgWireless::ShowRouterMode);
    connect(ui_->idc_1008, &QPushButton::clicked, this, &CDlgWireless::ShowApMode);
    connect(ui_->idc_1011, &QCheckBox::clicked, this, [this] {
        ui_->idc_1011->setChecked(true);
        ui_->idc_1012->setChecked(false);
        RebuildChannels();
    });
    connect(ui_->idc_1012, &QCheckBox::clicked, this, [this] {
        ui_->idc_1012->setChecked(true);
        ui_->idc_1011->setChecked(false);
        RebuildChannels();
    });
    connect(ui_->idc_1013, qOverload<int>(&QComboBox::currentIndexChanged), this, &CDlgWireless::RebuildChannels);
    connect(ui_->idc_1014, qOverload<int>(&QComboBox::currentIndexChanged), this, &CDlgWireless::RebuildChannels);
    connect(ui_->idc_1006, &QPushButton::clicked, this, &CDlgWireless::OnModify);
}

CDlgWireless::~CDlgWireless() = default;

void CDlgWireless::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (event->spontaneous() || !app_.binding) return;
    if (app_.binding->GetAttrInt(kWifiApMode) <= 0) ShowRouterMode();
    else ShowApMode();
}

void CDlgWireless::ShowApControls(bool shown) {
    for (QWidget *w : {static_cast<QWidget *>(ui_->idc_1014), static_cast<QWidget *>(ui_->idc_1015),
                       static_cast<QWidget *>(ui_->idc_1011), static_cast<QWidget *>(ui_->idc_1012),
                       static_cast<QWidget *>(ui_->idc_1031), static_cast<QWidget *>(ui_->idc_1032)})
        w->setVisible(shown);
}

void CDlgWireless::ShowRouterMode() {
    if (!app_.binding) return;
    CTobrinBinding &binding = *app_.binding;
    ui_->idc_1007->setEnabled(false);
    ui_->idc_1008->setEnabled(true);
    ShowApControls(false);
    if (binding.GetAttrInt(kWifiClientCount) != 0) {
        const int k = binding.GetAttrInt(kWifiClientCurrent);
        ui_->idc_1009->setText(QString::fromStdString(binding.GetAttrText(kWifiClientSsid0 + 2 * k)));
        ui_->idc_1010->setText(QString::fromStdString(binding.GetAttrText(kWifiClientKey0 + 2 * k)));
    } else {
        ui_->idc_1009->clear();
        ui_->idc_1010->clear();
    }
    ui_->idc_1013->setCurrentIndex(binding.GetAttrInt(kWifiCountry));
}

void CDlgWireless::ShowApMode() {
    if (!app_.binding) return;
    CTobrinBinding &binding = *app_.binding;
    ui_->idc_1007->setEnabled(true);
    ui_->idc_1008->setEnabled(false);
    ShowApControls(true);
    ui_->idc_1009->setText(QString::fromStdString(binding.GetAttrText(kWifiApSsid)));
    ui_->idc_1010->setText(QString::fromStdString(binding.GetAttrText(kWifiApKey)));
    {
        const QSignalBlocker a(ui_->idc_1013), b(ui_->idc_1014);
        ui_->idc_1013->setCurrentIndex(binding.GetAttrInt(kWifiCountry));
        const bool band24 = binding.GetAttrInt(kWifiFrequency) == 0;
        ui_->idc_1011->setChecked(band24);
        ui_->idc_1012->setChecked(!band24);
        ui_->idc_1014->setCurrentIndex(binding.GetAttrInt(kWifiBandwidth));
    }
    RebuildChannels();
    ui_->idc_1015->setCurrentIndex(ui_->idc_1015->findText(QString::number(binding.GetAttrInt(kWifiChannel))));
}

void CDlgWireless::RebuildChannels() {
    const int country = ui_->idc_1013->currentIndex(), width = ui_->idc_1014->currentIndex();
    if (country < 0 || width < 0) return;
    ui_->idc_1015->clear();
    for (int channel : WifiChannels(country, ui_->idc_1011->isChecked() ? 0 : 1, width))
        ui_->idc_1015->addItem(QString::number(channel));
    ui_->idc_1015->setCurrentIndex(ui_->idc_1015->count() > 0 ? 0 : -1);
}

void CDlgWireless::OnModify() {
    WifiForm form;
    form.apMode = ui_->idc_1007->isEnabled();
    form.ssid = ui_->idc_1009->text().toStdString();
    form.key = ui_->idc_1010->text().toStdString();
    form.country = ui_->idc_1013->currentIndex();
    form.band = ui_->idc_1011->isChecked() ? 0 : 1;
    form.bandwidth = ui_->idc_1014->currentIndex();
    form.channelIndex = ui_->idc_1015->currentIndex();
    const std::string refusal = WifiFormRefusal(form);
    if (!refusal.empty()) {
        ShowMessage(this, QString::fromStdString(refusal));
        return;
    }
    if (!app_.binding) return;
    ui_->idc_1006->setEnabled(false);
    app_.SetStatus(std::string());
    app_.Post(kMsgStatus);
    repaint();
    app_.SetStatus(WriteWifiSettings(*app_.binding, form));
    app_.Post(kMsgStatus);
    ui_->idc_1006->setEnabled(true);
}

}  // namespace exposuretool
