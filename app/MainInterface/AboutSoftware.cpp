#include "MainInterface/AboutSoftware.h"

#include <QDateTime>
#include <QVariant>

#include "Setting/SettingStore.h"
#include "Tools/DialogKeys.h"
#include "ui_AboutSoftware.h"

AboutSoftware::AboutSoftware(int kind, QWidget *parent, int deviceCount, QString deviceVersion)
    : QDialog(parent), ui(new Ui::AboutSoftware)
{
    ui->setupUi(this);
    DialogKeys::setMainButton(this, ui->pushButton_close);

    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setFixedSize(size());

    const QString edition = SettingStore().GetOEMSetting();
    if (kind == 0) {
        const QStringList group = SettingStore().GetVersionSetting();
        QString version = "V1.0.0";
        QString built = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss");
        if (group.size() >= 2) {
            version = group[0];
            built = group[1];
        }
        if (edition == "2") {
            setWindowTitle(tr("About") + " Moxen");
            picture = ":/images/Logo/Sorel-canada.png";
            ui->label_text->setText("Moxen V1.0.1.0\n" + tr("Built on ") + built + "\n" +
                                tr("Copyright (C) Sorel. All rights reserved."));
        } else if (edition == "3") {
            setWindowTitle(tr("About") + " Kelvar Medic");
            picture = ":/images/Logo/logo_3_1.png";
            ui->label_text->setText("Kelvar Medic " + version + "\n" + tr("Built on ") + built + "\n");
        } else {
            setWindowTitle(tr("About") + " Quillon");
            picture = ":/MainInterface/images/mainInterface/LOGO.png";
            ui->label_text->setText("Quillon " + version + "\n" + tr("Built on ") + built + "\n" +
                                tr("Copyright (C) Quillon. All rights reserved."));
        }
    } else if (kind == 1) {
        const bool tevo = edition == "3";
        setWindowTitle(tr("About") + (tevo ? " tevo PS" : " Ostra"));
        picture = tevo ? ":/images/Logo/logo_3_1.png" : ":/MainInterface/images/mainInterface/LOGO.png";
        ui->label_text->setText(deviceCount > 0 ? (tevo ? "tevo PS " : "Ostra ") + deviceVersion
                                            : tr("Device not detected"));
    } else {
        ui->label_text->clear();
    }
    // The picture itself comes from the application style sheet, keyed by this property.
    if (!picture.isEmpty())
        ui->label_logo->setProperty("logo", QString(picture.contains("Sorel")    ? "sorel"
                                                : picture.contains("logo_3") ? "kelvar"
                                                                             : "quillon"));
}

AboutSoftware::~AboutSoftware() { delete ui; }

QString AboutSoftware::text() const
{
    return ui->label_text->text();
}

void AboutSoftware::on_pushButton_close_clicked()
{
    close();
}
