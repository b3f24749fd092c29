#include "Landing/Configur_IP.h"

#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>

#include "Global/Global.h"
#include "Landing/ShellMessage.h"
#include "SQLService/Service.h"
#include "Setting/IpMacHelper.h"
#include "Setting/SearchIP.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"

namespace {
const char *kFailStyle = "background: transparent; color: rgb(255,90,90); padding-left: 5px;";
const char *kOkStyle = "background: transparent; color: rgb(0,206,180); padding-left: 5px;";
const char *kStyle =
    "QDialog { background-color: rgb(22,24,28); }"
    "QLabel { background: transparent; color: rgb(164,177,196); font-size: 14px; }"
    "QPushButton { background-color: rgb(38,41,48); border: 1px solid rgb(60,66,77); border-radius: 6px;"
    " color: rgb(164,177,196); }"
    "QPushButton:hover { background-color: rgb(0,206,180); color: black; }"
    "QLineEdit { background-color: rgb(38,41,48); border: none; border-radius: 8px; color: rgb(164,177,196);"
    " padding-left: 6px; }";
}  // namespace

bool Configur_IP::validPort(const QString &port)
{
    bool ok = false;
    const int value = port.trimmed().toInt(&ok);
    return ok && value >= 1 && value <= 65535;
}

Configur_IP::Configur_IP(Service *service, QString ip, QString port, QWidget *parent)
    : QDialog(parent), service_(service), ip_(ip.trimmed()), port_(port.trimmed())
{
    setObjectName("Configur_IP");
    setWindowTitle(tr("Modify IP&Port"));
    resize(600, 180);
    setMinimumSize(540, 180);
    setMaximumSize(600, 180);
    setStyleSheet(kStyle);
    auto *labelIp = new QLabel(tr("IP Address"), this);
    labelIp->setObjectName("label_ip");
    labelIp->setGeometry(39, 8, 101, 31);
    labelIp->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *labelPort = new QLabel(tr("Port"), this);
    labelPort->setObjectName("label_ip_2");
    labelPort->setGeometry(19, 48, 121, 31);
    labelPort->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lineEdit_ip = new QLineEdit(this);
    lineEdit_ip->setObjectName("lineEdit_ip");
    lineEdit_ip->setGeometry(157, 8, 300, 31);
    lineEdit_ip->setPlaceholderText(tr("Input ip Address,for example 127.0.0.1"));
    lineEdit_port = new QLineEdit(this);
    lineEdit_port->setObjectName("lineEdit_port");
    lineEdit_port->setGeometry(157, 48, 300, 31);
    lineEdit_port->setPlaceholderText(tr("Input number,for example 8003"));
    lineEdit_port->setMaxLength(5);
    pushButton_searchIP = new QPushButton(tr("Search Server"), this);
    pushButton_searchIP->setObjectName("pushButton_searchIP");
    pushButton_searchIP->setGeometry(470, 12, 121, 26);
    pushButton_test = new QPushButton(tr("Test Connection"), this);
    pushButton_test->setObjectName("pushButton_test");
    pushButton_test->setGeometry(20, 90, 121, 31);
    label_return = new QLabel(this);
    label_return->setObjectName("label_return");
    label_return->setGeometry(157, 90, 400, 31);
    pushButton_Modify = new QPushButton(tr("Modify"), this);
    pushButton_Modify->setObjectName("pushButton_Modify");
    pushButton_Modify->setGeometry(150, 140, 121, 31);
    pushButton_Modify->setFocusPolicy(Qt::NoFocus);
    pushButton_Cancel = new QPushButton(tr("Cancel"), this);
    pushButton_Cancel->setObjectName("pushButton_Cancel");
    pushButton_Cancel->setGeometry(360, 140, 121, 31);
    pushButton_Cancel->setFocusPolicy(Qt::NoFocus);
    setTabOrder(lineEdit_ip, lineEdit_port);
    setTabOrder(lineEdit_port, pushButton_test);

    ipValidator_ = new QRegExpValidator(
        QRegExp("^((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)$"), nullptr);
    // Ports 1 to 65535.
    portValidator_ = new QRegExpValidator(
        QRegExp("^([1-9]\\d{0,3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]\\d{2}|655[0-2]\\d|6553[0-5])$"), nullptr);
    lineEdit_ip->setValidator(ipValidator_);
    lineEdit_port->setValidator(portValidator_);
    lineEdit_ip->setText(ip_);
    lineEdit_port->setText(port_);
    showResult(false, tr("Connection failed, please enter correct IP address"));
    pushButton_Modify->hide();
    QMetaObject::connectSlotsByName(this);
}

Configur_IP::~Configur_IP()
{
    lineEdit_ip->setValidator(nullptr);
    lineEdit_port->setValidator(nullptr);
    delete ipValidator_;
    delete portValidator_;
}

void Configur_IP::showResult(bool ok, const QString &text)
{
    label_return->setStyleSheet(ok ? kOkStyle : kFailStyle);
    label_return->setText(text);
}

void Configur_IP::on_pushButton_test_clicked()
{
    MyLogger::log_qInfo("Configur_IP", "on_pushButton_test_clicked << start", QString());
    if (!testEnabled_)
        return;
    testEnabled_ = false;
    const QString port = lineEdit_port->text().trimmed();
    const QString ip = lineEdit_ip->text().trimmed();
    const bool ok = validPort(port) && service_ && service_->connectServer(ip, port, false);
    if (ok) {
        showResult(true, tr("OK,Successful connection"));
        pushButton_Modify->show();
    } else {
        showResult(false, tr("Connection failed, please enter correct IP address"));
    }
    testEnabled_ = true;
    MyLogger::log_qInfo("Configur_IP", "on_pushButton_test_clicked << end", QString());
}

bool Configur_IP::isAddressChanged(bool apply)
{
    bool changed = false;
    const QString ip = lineEdit_ip->text().trimmed();
    const QString port = lineEdit_port->text().trimmed();
    if (ip_ != ip) {
        changed = true;
        if (apply)
            ip_ = ip;
    }
    if (port_ != port) {
        changed = true;
        if (apply)
            port_ = port;
    }
    return changed;
}

void Configur_IP::saveAddress()
{
    if (!isAddressChanged(true))
        return;
    SettingStore store;
    store.UpdateIpAddress_Port(ip_, port_);
    store.UpdateMacAddressSetting(IpMacHelper().getMacByIp(ip_));
}

void Configur_IP::on_pushButton_Modify_clicked()
{
    QFile users(Global::dataPath("/Config/Users.json"));
    if (!users.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    users.close();
    pushButton_Modify->hide();
    saveAddress();
    closing_ = true;
    hide();
    emit SendConnResult(ip_, port_);
}

void Configur_IP::on_pushButton_Cancel_clicked() { close(); }

void Configur_IP::reject() { close(); }

void Configur_IP::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (closing_)
        return;
    closing_ = true;
    if (isAddressChanged(false) && validPort(lineEdit_port->text()) &&
        ShellMessage::show(this, QMessageBox::Information, tr("Modify"), tr("Save changes or not?"),
                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
        saveAddress();
        hide();
        emit SendConnResult(ip_, port_);
        return;
    }
    hide();
    emit SendClose();
}

void Configur_IP::on_pushButton_searchIP_clicked()
{
    if (!searchEnabled_)
        return;
    searchEnabled_ = false;
    auto *search = new SearchIP(this);
    connect(search, &SearchIP::SendChooseIP, this, &Configur_IP::ReceiveChooseIP);
    connect(this, &Configur_IP::SendInit, search, &SearchIP::ReceiveInit);
    emit SendInit();
    search->exec();
    delete search;
    searchEnabled_ = true;
}

void Configur_IP::ReceiveChooseIP(QString searchIP)
{
    const int at = searchIP.lastIndexOf('(');
    if (at >= 0)
        searchIP = searchIP.left(at);
    lineEdit_ip->setText(searchIP);
    lineEdit_port->setText(port_);
}

void Configur_IP::resetFields()
{
    lineEdit_ip->setText(ip_);
    lineEdit_port->setText(port_);
    showResult(false, tr("Connection failed, please enter correct IP address"));
}
