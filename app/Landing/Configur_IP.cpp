#include "Landing/Configur_IP.h"

#include <QCoreApplication>

#include <QCloseEvent>
#include <QFile>
#include <QRegExpValidator>
#include <QStyle>
#include <memory>

#include "Global/Global.h"
#include "Landing/ShellMessage.h"
#include "Landing/UserMemory.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/PatientPageFetch.h"
#include "SQLService/Service.h"
#include "Setting/IpMacHelper.h"
#include "Setting/SearchIP.h"
#include "Setting/SettingSave.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "ui_Configur_IP.h"

namespace {
const char *kIpPattern = "^((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)$";
// Ports 1 to 65535.
const char *kPortPattern = "^([1-9]\\d{0,3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]\\d{2}|655[0-2]\\d|6553[0-5])$";
}  // namespace

struct Configur_IP::Saving {
    QString ip, port;
    bool answered = false;
    QPointer<Configur_IP> shownIn;  // the dialog that shows it now

    void answer(bool stored)
    {
        answered = true;
        if (shownIn && shownIn->saving_.get() == this)
            shownIn->saveAnswered(stored);
    }
};

bool Configur_IP::validPort(const QString &port)
{
    bool ok = false;
    const int value = port.trimmed().toInt(&ok);
    return ok && value >= 1 && value <= 65535;
}

QString Configur_IP::portPattern() { return QString::fromLatin1(kPortPattern); }

bool Configur_IP::validIp(const QString &ip) { return QRegExp(kIpPattern).exactMatch(ip.trimmed()); }

Configur_IP::Configur_IP(Service *service, QString ip, QString port, QWidget *parent)
    : QDialog(parent), ui(new Ui::Configur_IP), service_(service), ip_(ip.trimmed()), port_(port.trimmed())
{
    ui->setupUi(this);
    // On the first start nothing else is on the screen yet: the dialog opens in its middle.
    CustomizeQMessageBox::centreWhenShown(this);
    ipValidator_ = new QRegExpValidator(QRegExp(kIpPattern), nullptr);
    portValidator_ = new QRegExpValidator(QRegExp(kPortPattern), nullptr);
    ui->lineEdit_ip->setValidator(ipValidator_);
    ui->lineEdit_port->setValidator(portValidator_);
    ui->lineEdit_ip->setText(ip_);
    ui->lineEdit_port->setText(port_);
    // Nothing was tested yet: the result line stays empty until the first test.
    showResult(Result::None, QString());
    ui->pushButton_Modify->hide();
    connect(ui->lineEdit_ip, &QLineEdit::textChanged, this, &Configur_IP::fieldsEdited);
    connect(ui->lineEdit_port, &QLineEdit::textChanged, this, &Configur_IP::fieldsEdited);
    test_ = new PatientPageFetch(this);
    connect(test_, &PatientPageFetch::loadingChanged, this, &Configur_IP::setTesting);
}

Configur_IP::~Configur_IP()
{
    // A test under way is not awaited; its answer is dropped.
    delete test_;
    ui->lineEdit_ip->setValidator(nullptr);
    ui->lineEdit_port->setValidator(nullptr);
    delete ipValidator_;
    delete portValidator_;
    delete ui;
}

QString Configur_IP::resultText() const { return ui->label_return->text(); }

bool Configur_IP::testing() const { return test_->loading(); }

void Configur_IP::setTesting(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{ui->lineEdit_ip, ui->lineEdit_port, ui->pushButton_test,
                                                        ui->pushButton_searchIP})
        w->setEnabled(!on);
}

void Configur_IP::showResult(Result result, const QString &text)
{
    ui->label_return->setProperty("result", result == Result::Ok ? "ok" : result == Result::Failed ? "failed" : "");
    ui->label_return->style()->unpolish(ui->label_return);
    ui->label_return->style()->polish(ui->label_return);
    ui->label_return->setText(text);
}

// An edit after a test makes the tested address stale: it can no longer be stored with "Modify".
void Configur_IP::fieldsEdited()
{
    ui->pushButton_Modify->hide();
    testedIp_.clear();
    testedPort_.clear();
    showResult(Result::None, QString());
}

void Configur_IP::on_pushButton_test_clicked()
{
    MyLogger::log_qInfo("Configur_IP", "on_pushButton_test_clicked << start", QString());
    if (!testEnabled_ || testing())
        return;
    testEnabled_ = false;
    const QString port = ui->lineEdit_port->text().trimmed();
    const QString ip = ui->lineEdit_ip->text().trimmed();
    ui->pushButton_Modify->hide();
    testedIp_.clear();
    testedPort_.clear();
    if (!validIp(ip)) {
        showResult(Result::Failed, tr("Please enter a complete IP address"));
    } else if (!validPort(port)) {
        showResult(Result::Failed, tr("Please enter a port from 1 to 65535"));
    } else if (service_) {
        // Asked on a worker; the fields wait for the answer, so it is the answer for them.
        showResult(Result::None, QString());
        auto ok = std::make_shared<bool>(false);
        test_->run(
            *service_,
            [ok, ip, port](Service &worker, const PatientPageFetch::Superseded &) {
                *ok = worker.connectServer(ip, port, false);
            },
            [this, ok, ip, port] { tested(ip, port, *ok); });
    } else {
        tested(ip, port, false);
    }
    testEnabled_ = true;
    MyLogger::log_qInfo("Configur_IP", "on_pushButton_test_clicked << end", QString());
}

void Configur_IP::tested(const QString &ip, const QString &port, bool ok)
{
    if (!ok) {
        showResult(Result::Failed, tr("Connection failed, check the IP address and port"));
        return;
    }
    showResult(Result::Ok, tr("OK,Successful connection"));
    testedIp_ = ip;
    testedPort_ = port;
    ui->pushButton_Modify->show();
}

bool Configur_IP::isAddressChanged(bool apply)
{
    bool changed = false;
    const QString ip = ui->lineEdit_ip->text().trimmed();
    const QString port = ui->lineEdit_port->text().trimmed();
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

void Configur_IP::saveAddress(std::function<void()> stored)
{
    if (!isAddressChanged(true)) {
        if (saving_) {
            // The address shown is still on its way to the disk: nothing goes on before it is there.
            afterSaving_ = std::move(stored);
            ui->pushButton_Modify->setEnabled(false);
            return;
        }
        stored();
        return;
    }
    auto saving = std::make_shared<Saving>();
    saving->ip = ip_;
    saving->port = port_;
    saving->shownIn = this;
    saving_ = saving;
    afterSaving_ = std::move(stored);
    // Modify is busy until the writer answers; the dialog goes on meanwhile. The answer reaches
    // whichever dialog shows the address then (one opened after this one went, too).
    // The address goes down with no MAC; the MAC is looked up off the GUI thread once it is stored.
    SettingSave save(this);
    storeServerAddress(save, ip_, port_, QString());
    save.afterStored([saving] {
        UserMemory::clear();  // a new server knows none of the remembered logins
        IpMacHelper::lookUpStoredServerMac(QCoreApplication::instance());
        saving->answer(true);
    });
    save.afterFailed([saving] { saving->answer(false); });
    save.answer({}, ui->pushButton_Modify);
}

Configur_IP::SavingPtr Configur_IP::saving() const { return saving_; }

void Configur_IP::takeSaving(const SavingPtr &saving)
{
    if (!saving || saving->answered)
        return;
    saving_ = saving;
    saving->shownIn = this;
    ip_ = saving->ip;
    port_ = saving->port;
    resetFields();
}

void Configur_IP::saveAnswered(bool stored)
{
    saving_.reset();
    auto then = std::move(afterSaving_);
    afterSaving_ = nullptr;
    ui->pushButton_Modify->setEnabled(true);
    if (!stored) {
        // The dialog stays and shows the address on disk; the remembered logins stay too.
        const QStringList address = SettingStore().GetIpAddress_Port();
        ip_ = address.value(0);
        port_ = address.value(1);
        resetFields();
        return;
    }
    if (then && !closing_)  // else the dialog was closed meanwhile
        then();
}

void Configur_IP::on_pushButton_Modify_clicked()
{
    // Only the address that passed the test, exactly as it still stands in the fields.
    if (testedIp_.isEmpty() || testedIp_ != ui->lineEdit_ip->text().trimmed() ||
        testedPort_ != ui->lineEdit_port->text().trimmed()) {
        ui->pushButton_Modify->hide();
        return;
    }
    saveAddress([this] { storedAndClosed(); });
}

void Configur_IP::storedAndClosed()
{
    ui->pushButton_Modify->hide();
    closing_ = true;
    hide();
    emit SendConnResult(ip_, port_);
}

void Configur_IP::on_pushButton_Cancel_clicked() { close(); }

void Configur_IP::reject() { close(); }

void Configur_IP::closeEvent(QCloseEvent *event)
{
    if (closing_) {
        event->accept();
        return;
    }
    if (isAddressChanged(false)) {
        const QString ip = ui->lineEdit_ip->text().trimmed();
        const QString port = ui->lineEdit_port->text().trimmed();
        if (!validIp(ip) || !validPort(port)) {
            // An incomplete address is never stored; the user decides whether to leave without it.
            if (ShellMessage::show(this, QMessageBox::Question, tr("Modify"),
                                   tr("The IP address or the port is not complete and cannot be saved. "
                                      "Close without saving?"),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
                event->ignore();
                return;
            }
        } else if (const auto answer =
                       ShellMessage::show(this, QMessageBox::Question, tr("Modify"), tr("Save changes or not?"),
                                          QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::Cancel);
                   answer == QMessageBox::Cancel) {
            // Escape keeps the dialog and the address typed.
            event->ignore();
            return;
        } else if (answer == QMessageBox::Yes) {
            // The dialog closes once the address is down; a close meanwhile is a plain close.
            event->ignore();
            saveAddress([this] {
                closing_ = true;
                hide();
                emit SendConnResult(ip_, port_);
            });
            return;
        }
    }
    closing_ = true;
    event->accept();
    hide();
    emit SendClose();
}

void Configur_IP::on_pushButton_searchIP_clicked()
{
    if (!searchEnabled_)
        return;
    searchEnabled_ = false;
    auto *search = new SearchIP(this);
    // The search probes the port as typed; the stored one while the field holds no valid port.
    const QString typed = ui->lineEdit_port->text().trimmed();
    searchPort_ = validPort(typed) ? typed : port_;
    if (validPort(searchPort_))
        search->setPort(searchPort_);
    connect(search, &SearchIP::SendChooseIP, this, &Configur_IP::ReceiveChooseIP);
    connect(this, &Configur_IP::SendInit, search, &SearchIP::ReceiveInit);
    emit SendInit();
    search->exec();
    delete search;
    searchEnabled_ = true;
}

void Configur_IP::ReceiveChooseIP(QString searchIP)
{
    // A test of the address the fields held is no answer for the chosen one.
    test_->cancel();
    const int at = searchIP.lastIndexOf('(');
    if (at >= 0)
        searchIP = searchIP.left(at);
    ui->lineEdit_ip->setText(searchIP);
    // The server was found on the port the search probed.
    ui->lineEdit_port->setText(searchPort_.isEmpty() ? port_ : searchPort_);
    fieldsEdited();
}

void Configur_IP::resetFields()
{
    ui->lineEdit_ip->setText(ip_);
    ui->lineEdit_port->setText(port_);
    showResult(Result::None, QString());
    ui->pushButton_Modify->hide();
}
