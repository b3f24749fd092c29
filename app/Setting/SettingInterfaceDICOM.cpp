#include "Setting/SettingInterfaceDICOM.h"

#include "Landing/ShellMessage.h"
#include "Setting/SettingStore.h"
#include "Tools/QTools.h"
#include "ui_SettingInterfaceDICOM.h"

SettingInterfaceDICOM::SettingInterfaceDICOM(QWidget *parent) : QWidget(parent), ui(new Ui::SettingInterfaceDICOM)
{
    ui->setupUi(this);
    ui->radioButton_quillon->setText(ownServerName(SettingStore().GetOEMSetting()));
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

bool SettingInterfaceDICOM::saveDICOMSetting()
{
    SettingStore store;
    const auto texts = [](QLineEdit *a, QLineEdit *b, QLineEdit *c) {
        return QStringList{a->text().trimmed(), b->text().trimmed(), c->text().trimmed()};
    };
    bool ok = store.UpdateDICOMStorageHostSetting(
        texts(ui->lineEdit_serverip, ui->lineEdit_serverport, ui->lineEdit_serverAeTitle));
    ok = store.UpdateDICOMWorklistSetting(
             texts(ui->lineEdit_worklistip, ui->lineEdit_worklistport, ui->lineEdit_worklistAeTitle)) && ok;
    ok = store.UpdateDICOMLocalHostSetting(
             texts(ui->lineEdit_clientip, ui->lineEdit_clientport, ui->lineEdit_clientAeTitle)) && ok;
    const QString location = ui->radioButton_pacs->isChecked() ? "1" : ui->radioButton_all->isChecked() ? "2" : "0";
    ok = store.UpdateDICOMStorageSetting({location}) && ok;
    ok = store.UpdateDICOMUploadMethodSetting(ui->radioButton_single->isChecked() ? "0" : "1") && ok;
    return ok;
}

void SettingInterfaceDICOM::on_pushButton_modify_clicked()
{
    const auto answer = ShellMessage::show(this, QMessageBox::Question, tr("Modify"), tr("Are you sure to modify?"),
                                           QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    if (saveDICOMSetting())
        QTools::relaunchSoftware(tr("Successfully modified, the software restarts now"));
    else
        ShellMessage::information(nullptr, tr("Tips"), tr("Modify failed, please try again"));
}
