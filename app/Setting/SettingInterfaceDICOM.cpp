#include "Setting/SettingInterfaceDICOM.h"

#include <QRegExpValidator>

#include "Landing/Configur_IP.h"
#include "Landing/ShellMessage.h"
#include "Setting/SettingSave.h"
#include "Setting/SettingStore.h"
#include "Tools/QTools.h"
#include "ui_SettingInterfaceDICOM.h"

namespace {
// An AE title: up to 16 characters of the default repertoire (printable ASCII) without "\".
const char kAeTitlePattern[] = "^[ -\\[\\]-~]{0,16}$";
}  // namespace

SettingInterfaceDICOM::SettingInterfaceDICOM(QWidget *parent) : QWidget(parent), ui(new Ui::SettingInterfaceDICOM)
{
    ui->setupUi(this);
    ui->radioButton_quillon->setText(ownServerName(SettingStore().GetOEMSetting()));
    auto *port = new QRegExpValidator(QRegExp(Configur_IP::portPattern()), this);
    auto *title = new QRegExpValidator(QRegExp(QString::fromLatin1(kAeTitlePattern)), this);
    // Typing keeps to the rules; stored values are checked before a write (entryProblem).
    for (QLineEdit *edit : {ui->lineEdit_serverport, ui->lineEdit_worklistport, ui->lineEdit_clientport})
        edit->setValidator(port);
    for (QLineEdit *edit : {ui->lineEdit_serverAeTitle, ui->lineEdit_worklistAeTitle, ui->lineEdit_clientAeTitle})
        edit->setValidator(title);
}

bool SettingInterfaceDICOM::validAeTitle(const QString &title)
{
    return QRegExp(QString::fromLatin1(kAeTitlePattern)).exactMatch(title);
}

QString SettingInterfaceDICOM::entryProblem() const
{
    for (QLineEdit *edit : {ui->lineEdit_serverport, ui->lineEdit_worklistport, ui->lineEdit_clientport}) {
        const QString port = edit->text().trimmed();
        if (!port.isEmpty() && !Configur_IP::validPort(port))
            return tr("Please enter a port from 1 to 65535");
    }
    for (QLineEdit *edit : {ui->lineEdit_serverAeTitle, ui->lineEdit_worklistAeTitle, ui->lineEdit_clientAeTitle}) {
        if (!validAeTitle(edit->text().trimmed()))
            return tr("An AE title has at most 16 letters, digits, spaces or signs, without \\");
    }
    return QString();
}

SettingInterfaceDICOM::~SettingInterfaceDICOM()
{
    delete ui;
}

QString SettingInterfaceDICOM::ownServerName(const QString &edition)
{
    if (edition == "2")
        return QStringLiteral("Sorel");
    if (edition == "3")
        return QStringLiteral("Local");
    if (edition == "4")
        return QStringLiteral("Plorex");
    return QStringLiteral("Quillon");
}

void SettingInterfaceDICOM::ReceiveInitDICOM()
{
    initDICOMSetting();
}

void SettingInterfaceDICOM::initDICOMSetting()
{
    SettingStore store;
    const auto fill = [](const QStringList &values, QLineEdit *ip, QLineEdit *port, QLineEdit *ae) {
        if (values.size() > 2) {
            ip->setText(values.at(0));
            port->setText(values.at(1));
            ae->setText(values.at(2));
        }
    };
    fill(store.GetDICOMStorageHostSetting(), ui->lineEdit_serverip, ui->lineEdit_serverport, ui->lineEdit_serverAeTitle);
    fill(store.GetDICOMWorklistSetting(), ui->lineEdit_worklistip, ui->lineEdit_worklistport, ui->lineEdit_worklistAeTitle);
    fill(store.GetDICOMLocalHostSetting(), ui->lineEdit_clientip, ui->lineEdit_clientport, ui->lineEdit_clientAeTitle);
    const QStringList storage = store.GetDICOMStorageSetting();
    if (!storage.isEmpty()) {
        const QString location = storage.first();
        QRadioButton *chosen = location == "1"   ? ui->radioButton_pacs
                               : location == "2" ? ui->radioButton_all
                                                 : ui->radioButton_quillon;
        chosen->setChecked(true);
    }
    if (store.GetDICOMUploadMethodSetting() == "0")
        ui->radioButton_single->setChecked(true);
    else
        ui->radioButton_methodAll->setChecked(true);
}

bool SettingInterfaceDICOM::saveDICOMSetting(SettingSave *save)
{
    SettingSave own(this);
    SettingSave &saved = save ? *save : own;
    SettingStore store;
    const auto texts = [](QLineEdit *a, QLineEdit *b, QLineEdit *c) {
        return QStringList{a->text().trimmed(), b->text().trimmed(), c->text().trimmed()};
    };
    bool ok = saved.take(store.UpdateDICOMStorageHostSetting(
        texts(ui->lineEdit_serverip, ui->lineEdit_serverport, ui->lineEdit_serverAeTitle)));
    ok = saved.take(store.UpdateDICOMWorklistSetting(
             texts(ui->lineEdit_worklistip, ui->lineEdit_worklistport, ui->lineEdit_worklistAeTitle))) && ok;
    ok = saved.take(store.UpdateDICOMLocalHostSetting(
             texts(ui->lineEdit_clientip, ui->lineEdit_clientport, ui->lineEdit_clientAeTitle))) && ok;
    const QString location = ui->radioButton_pacs->isChecked() ? "1" : ui->radioButton_all->isChecked() ? "2" : "0";
    ok = saved.take(store.UpdateDICOMStorageSetting({location})) && ok;
    ok = saved.take(store.UpdateDICOMUploadMethodSetting(ui->radioButton_single->isChecked() ? "0" : "1")) && ok;
    own.tell();
    return ok;
}

void SettingInterfaceDICOM::on_pushButton_modify_clicked()
{
    const auto answer = ShellMessage::show(this, QMessageBox::Question, tr("Modify"), tr("Are you sure to modify?"),
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    const QString problem = entryProblem();
    if (!problem.isEmpty()) {
        ShellMessage::information(this, tr("Tips"), problem);
        return;
    }
    // Answered once the writers have put the settings down; Modify is busy meanwhile.
    SettingSave save(this);
    // Not stored: the page shows what the file holds, and says why.
    save.onFailure([this] { initDICOMSetting(); });
    const bool taken = saveDICOMSetting(&save);
    save.answer([this, taken](bool stored) {
        if (stored && taken)
            QTools::relaunchSoftware(tr("Successfully modified, the software restarts now"));
        else if (stored)
            ShellMessage::information(this, tr("Tips"), tr("Modify failed, please try again"));
    }, ui->pushButton_modify);
}
