#include "Setting/SettingInterfaceIp.h"

#include <QFile>
#include <QInputDialog>
#include <QRegExpValidator>
#include <QStyle>
#include <memory>

#include "Landing/Configur_IP.h"
#include "Landing/ShellMessage.h"
#include "Landing/UserMemory.h"
#include "Patient/PatientPageFetch.h"
#include "SQLService/Service.h"
#include "Setting/SearchIP.h"
#include "Setting/SettingSave.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "ui_SettingInterfaceIp.h"

namespace {
const char kSource[] = "SettingInterfaceIp";
void info(const char *text)
{
    MyLogger::log_qInfo(kSource, text, QVariant());
}
}  // namespace

SettingInterfaceIp::SettingInterfaceIp(Service *service_, QWidget *parent)
    : QWidget(parent), ui(new Ui::SettingInterfaceIp), service(service_)
{
    ui->setupUi(this);
    ui->lineEdit_ip->setPlaceholderText(tr("Please enter the IP address, for example 192.168.1.100"));
    ipValidator = new QRegExpValidator(
        QRegExp("^((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)$", Qt::CaseSensitive), this);
    ui->lineEdit_ip->setValidator(ipValidator);
    ui->lineEdit_wlan->setValidator(ipValidator);
    ui->lineEdit_port->setPlaceholderText(tr("Input number,for example 8003"));
    // Ports up to 65535 need five digits.
    ui->lineEdit_port->setMaxLength(5);
    portValidator = new QRegExpValidator(QRegExp(Configur_IP::portPattern()), this);
    ui->lineEdit_port->setValidator(portValidator);
    setNetworkLocked(true);
    ui->pushButton_modifyNetwork->setEnabled(false);
    edition = SettingStore().GetOEMSetting();
    if (edition == "2")
        unlockPassword = SettingStore().GetWifiPasswordSetting();
    info("SettingInterfaceIp << end");
    ui->pushButton_modify->hide();
    test_ = new PatientPageFetch(this);
    connect(test_, &PatientPageFetch::loadingChanged, this, &SettingInterfaceIp::setTesting);
}

SettingInterfaceIp::~SettingInterfaceIp()
{
    // A test under way is not awaited; its answer is dropped.
    delete test_;
    delete ui;
}

bool SettingInterfaceIp::testing() const { return test_->loading(); }

void SettingInterfaceIp::setTesting(bool on)
{
    // The page is not left while a test is under way.
    idle = !on;
    mayLeave = !on;
    for (QWidget *w : std::initializer_list<QWidget *>{ui->lineEdit_ip, ui->lineEdit_port, ui->pushButton_test,
                                                        ui->pushButton_searchIP})
        w->setEnabled(!on);
}

QString SettingInterfaceIp::addressOfEntry(const QString &entry)
{
    const int cut = entry.lastIndexOf('(');
    return cut >= 0 ? entry.left(cut) : entry;
}

bool SettingInterfaceIp::wlanAddressAccepted(const QString &text)
{
    return text.isEmpty() || text.split('.').size() > 3;
}

void SettingInterfaceIp::ReceiveSettingInterfaceIp()
{
    ui->pushButton_modify->setEnabled(false);
    ui->pushButton_cancel->setEnabled(false);
    readSettings();
    refresh();
}

void SettingInterfaceIp::readSettings()
{
    info("ReadSettings << start");
    SettingStore store;
    info("GetIpAddress_Port");
    const QStringList ipPort = store.GetIpAddress_Port();
    if (ipPort.size() < 2) {
        info("ip_port.count()<2");
    } else {
        storedIp = ipPort.at(0);
        storedPort = ipPort.at(1);
    }
    info("QList<int> originalWifiSettingList");
    bool writeBack = false;
    const QList<int> wifi = store.GetHVKWifiSetting(writeBack);
    if (writeBack) {
        info("hvkSetting.wifiSetting.UpdateHVKWifiSetting");
        store.UpdateHVKWifiSetting(wifi);
    }
    if (wifi.size() < 2) {
        info("originalWifiSettingList.count() < 2");
    } else {
        wifiSwitch = wifi.at(0);
        networkMode = wifi.at(1);
    }
    info("GetHVKWifiNetworkIPsSetting");
    const QStringList ips = store.GetHVKWifiNetworkIPsSetting();
    if (ips.isEmpty())
        info("slist.count() <=0");
    else
        wlanAddress = ips.first();
    info("ReadSettings << end");
}

void SettingInterfaceIp::setStatus(const QString &text, bool success)
{
    ui->label_return->setText(text);
    ui->label_return->setProperty("outcome", success ? "success" : "neutral");
    ui->label_return->style()->unpolish(ui->label_return);
    ui->label_return->style()->polish(ui->label_return);
}

void SettingInterfaceIp::refresh()
{
    ui->lineEdit_ip->setText(storedIp);
    ui->lineEdit_port->setText(storedPort);
    if (idle)
        setStatus(tr("OK,Successful connection"), true);
    ui->radioButton_wired->setChecked(networkMode == 1);
    ui->radioButton_wlan->setChecked(networkMode == 2);
    ui->radioButton_wireless->setChecked(networkMode != 1 && networkMode != 2);
    ui->widget_3->setVisible(networkMode != 1 && networkMode != 2);
    ui->checkBox->setChecked(wifiSwitch == 1);
    ui->lineEdit_wlan->setText(wlanAddress);
}

void SettingInterfaceIp::ReceiveHideSetting(bool &allow)
{
    allow = mayLeave;
}

void SettingInterfaceIp::on_pushButton_test_clicked()
{
    info("on_pushButton_test_clicked << start");
    setStatus(tr("Connection test in progress..."), false);
    if (!service) {
        tested(false);
        return;
    }
    // Asked on a worker; a newer test (the restored address of "Cancel") supersedes it.
    const QString ip = ui->lineEdit_ip->text().trimmed();
    const QString port = ui->lineEdit_port->text().trimmed();
    auto ok = std::make_shared<bool>(false);
    test_->run(
        *service,
        [ok, ip, port](Service &worker, const PatientPageFetch::Superseded &) {
            *ok = worker.connectServer(ip, port, false);
        },
        [this, ok] { tested(*ok); });
    info("on_pushButton_test_clicked << end");
}

void SettingInterfaceIp::tested(bool ok)
{
    if (ok) {
        setStatus(tr("OK,Successful connection"), true);
        ui->pushButton_modify->show();
    } else {
        setStatus(tr("Connection failed, please enter correct IP address"), false);
        ui->pushButton_modify->hide();
    }
}

void SettingInterfaceIp::addressEdited()
{
    if (editCounter <= 0) {
        ++editCounter;
        return;
    }
    ui->pushButton_modify->setEnabled(true);
    ui->pushButton_cancel->setEnabled(true);
    ++editCounter;
}

void SettingInterfaceIp::on_lineEdit_ip_textChanged(const QString &)
{
    addressEdited();
}

void SettingInterfaceIp::on_lineEdit_port_textChanged(const QString &)
{
    addressEdited();
}

void SettingInterfaceIp::on_pushButton_cancel_clicked()
{
    ui->lineEdit_ip->setText(storedIp);
    ui->lineEdit_port->setText(storedPort);
    on_pushButton_test_clicked();
    ui->pushButton_modify->setEnabled(false);
    ui->pushButton_cancel->setEnabled(false);
}

void SettingInterfaceIp::on_pushButton_searchIP_clicked()
{
    if (!searchAllowed)
        return;
    searchAllowed = false;
    auto *dialog = new SearchIP(this);
    connect(dialog, &SearchIP::SendChooseIP, this, &SettingInterfaceIp::ReceiveChooseIP);
    connect(this, &SettingInterfaceIp::SendInit, dialog, QOverload<>::of(&SearchIP::ReceiveInit));
    emit SendInit();
    dialog->exec();
    delete dialog;
    searchAllowed = true;
}

void SettingInterfaceIp::ReceiveChooseIP(QString entry)
{
    ui->lineEdit_ip->setText(addressOfEntry(entry));
    ui->lineEdit_port->setText(storedPort);
}

void SettingInterfaceIp::ReceiveSendServiceIP_Port(QString m_ip, QString m_port)
{
    ui->lineEdit_ip->setText(m_ip);
    ui->lineEdit_port->setText(m_port);
}

void SettingInterfaceIp::on_pushButton_modify_clicked()
{
    if (!idle)
        return;
    const QString ip = ui->lineEdit_ip->text().trimmed();
    const QString port = ui->lineEdit_port->text().trimmed();
    // What cannot reach a server is never stored: the next start would find none.
    if (!Configur_IP::validIp(ip)) {
        ShellMessage::information(this, tr("Tips"), tr("The IP address is incorrect. Please modify it again"));
        return;
    }
    if (!Configur_IP::validPort(port)) {
        ShellMessage::information(this, tr("Tips"), tr("Please enter a port from 1 to 65535"));
        return;
    }
    const bool changed = ip != storedIp || port != storedPort;
    if (changed) {
        // The program starts again once the address is down; until the writers answer, Modify is busy.
        SettingSave save(this);
        const QString previousIp = storedIp;
        const QString previousPort = storedPort;
        save.onFailure([this, previousIp, previousPort] {
            // The address stays the stored one, and so do the remembered logins.
            storedIp = previousIp;
            storedPort = previousPort;
            ui->lineEdit_ip->setText(storedIp);
            ui->lineEdit_port->setText(storedPort);
            ui->pushButton_modify->setEnabled(false);
            ui->pushButton_cancel->setEnabled(false);
        });
        // Stored with no MAC: the program started again looks it up off the GUI thread.
        storeServerAddress(save, ip, port, QString());
        storedIp = ip;
        storedPort = port;
        save.afterStored([] { UserMemory::clear(); });  // a new server knows none of the remembered logins
        save.answer([this](bool stored) {
            if (!stored)
                return;
            ui->pushButton_modify->setEnabled(false);
            ui->pushButton_cancel->setEnabled(false);
            QTools::relaunchSoftware(tr("Saved, the software restarts now"));
        }, ui->pushButton_modify);
        return;
    }
    ui->pushButton_modify->setEnabled(false);
    ui->pushButton_cancel->setEnabled(false);
    ui->pushButton_modify->hide();
}

void SettingInterfaceIp::setNetworkLocked(bool locked)
{
    for (QWidget *w : {static_cast<QWidget *>(ui->radioButton_wireless), static_cast<QWidget *>(ui->radioButton_wired),
                       static_cast<QWidget *>(ui->radioButton_wlan), static_cast<QWidget *>(ui->checkBox)})
        w->setEnabled(!locked);
    ui->lineEdit_wlan->setEnabled(!locked && ui->radioButton_wlan->isChecked());
    ui->pushButton_edit->setText(locked ? tr("Edit") : tr("Close edit"));
}

void SettingInterfaceIp::on_pushButton_edit_clicked()
{
    if (ui->radioButton_wired->isEnabled()) {
        setNetworkLocked(true);
        return;
    }
    if (edition == "2") {
        bool accepted = false;
        const QString input = QInputDialog::getText(this, tr("Input Password"), tr("Please input the password"),
                                                    QLineEdit::PasswordEchoOnEdit, QString(), &accepted);
        if (!accepted)
            return;
        if (input.trimmed() != unlockPassword) {
            ShellMessage::information(this, tr("Tips"), tr("Wrong password"));
            return;
        }
    }
    setNetworkLocked(false);
}

int SettingInterfaceIp::chosenMode() const
{
    if (ui->radioButton_wired->isChecked())
        return 1;
    if (ui->radioButton_wlan->isChecked())
        return 2;
    return 0;
}

void SettingInterfaceIp::updateNetworkHints()
{
    const int stored = networkMode == 1 || networkMode == 2 ? networkMode : 0;
    const bool same = chosenMode() == stored && ui->lineEdit_wlan->text().trimmed() == wlanAddress;
    ui->label_networkSetting->setText(same ? QString() : tr("Please click to modify"));
    ui->pushButton_modifyNetwork->setEnabled(!ui->label_networkSetting->text().isEmpty() ||
                                             !ui->label_wifisetting->text().isEmpty());
}

void SettingInterfaceIp::on_radioButton_wired_clicked()
{
    ui->widget_3->hide();
    ui->lineEdit_wlan->setEnabled(false);
    updateNetworkHints();
}

void SettingInterfaceIp::on_radioButton_wireless_clicked()
{
    ui->widget_3->show();
    ui->lineEdit_wlan->setEnabled(false);
    updateNetworkHints();
}

void SettingInterfaceIp::on_radioButton_wlan_clicked()
{
    ui->widget_3->hide();
    ui->lineEdit_wlan->setEnabled(true);
    updateNetworkHints();
}

void SettingInterfaceIp::on_lineEdit_wlan_textChanged(const QString &)
{
    updateNetworkHints();
}

void SettingInterfaceIp::on_checkBox_stateChanged(int)
{
    const bool checked = ui->checkBox->isChecked();
    const bool same = (checked && wifiSwitch == 1) || (!checked && wifiSwitch == 2);
    ui->label_wifisetting->setText(same ? QString() : tr("Please click to modify"));
    updateNetworkHints();
}

void SettingInterfaceIp::on_pushButton_modifyNetwork_clicked()
{
    const QString wlan = ui->lineEdit_wlan->text().trimmed();
    if (ui->radioButton_wlan->isChecked() && !wlanAddressAccepted(wlan)) {
        ShellMessage::information(this, tr("Tips"), tr("The IP address is incorrect. Please modify it again"));
        return;
    }
    const int newSwitch = ui->checkBox->isChecked() ? 1 : 2;
    const int mode = chosenMode();
    SettingStore store;
    SettingSave save(this);
    save.onFailure([this] {
        // No restart for values that are not there: the page shows the stored ones.
        readSettings();
        refresh();
        on_checkBox_stateChanged(0);
        updateNetworkHints();
    });
    if (newSwitch != wifiSwitch || mode != networkMode)
        save.take(store.UpdateHVKWifiSetting({newSwitch, mode}));
    if (wlan != wlanAddress)
        save.take(store.UpdateHVKWifiNetworkIPsSetting({wlan}));
    save.answer([this](bool stored) {
        if (stored)
            QTools::relaunchSoftware(tr("Saved, the software restarts now"));
    }, ui->pushButton_modifyNetwork);
}
