#include "MainInterface/AboutSoftware.h"

#include <QDateTime>
#include <QVariant>
#include <QLabel>
#include <QPushButton>

#include "Setting/SettingStore.h"
#include "Tools/DialogKeys.h"

AboutSoftware::AboutSoftware(int kind, QWidget *parent, int deviceCount, QString deviceVersion)
    : QDialog(parent)
{
    setObjectName("AboutSoftware");
    resize(480, 108);
    label_logo = new QLabel(this);
    label_logo->setObjectName("label_logo");
    label_logo->setGeometry(9, 11, 121, 71);
    label_text = new QLabel("TextLabel", this);
    label_text->setObjectName("label_text");
    label_text->setGeometry(138, 16, 331, 61);
    pushButton_close = new QPushButton("Close", this);
    pushButton_close->setObjectName("pushButton_close");
    pushButton_close->setGeometry(394, 80, 75, 23);
    DialogKeys::setMainButton(this, pushButton_close);
    QMetaObject::connectSlotsByName(this);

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
            label_text->setText("Moxen V1.0.1.0\n" + tr("Built on ") + built + "\n" +
                                tr("Copyright (C) Sorel. All rights reserved."));
        } else if (edition == "3") {
            setWindowTitle(tr("About") + " Kelvar Medic");
            picture = ":/images/Logo/logo_3_1.png";
            label_text->setText("Kelvar Medic " + version + "\n" + tr("Built on ") + built + "\n");
        } else {
            setWindowTitle(tr("About") + " Quillon");
            picture = ":/MainInterface/images/mainInterface/LOGO.png";
            label_text->setText("Quillon " + version + "\n" + tr("Built on ") + built + "\n" +
                                tr("Copyright (C) Quillon. All rights reserved."));
        }
    } else if (kind == 1) {
        const bool tevo = edition == "3";
        setWindowTitle(tr("About") + (tevo ? " tevo PS" : " Ostra"));
        picture = tevo ? ":/images/Logo/logo_3_1.png" : ":/MainInterface/images/mainInterface/LOGO.png";
        label_text->setText(deviceCount > 0 ? (tevo ? "tevo PS " : "Ostra ") + deviceVersion
                                            : tr("Device not detected"));
    } else {
        label_text->clear();
    }
    // The picture itself comes from the application style sheet, keyed by this property.
    if (!picture.isEmpty())
        label_logo->setProperty("logo", QString(picture.contains("Sorel")    ? "sorel"
                                                : picture.contains("logo_3") ? "kelvar"
                                                                             : "quillon"));
}

QString AboutSoftware::text() const
{
    return label_text->text();
}

void AboutSoftware::on_pushButton_close_clicked()
{
    close();
}
