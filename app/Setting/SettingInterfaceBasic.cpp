#include "Setting/SettingInterfaceBasic.h"

#include <QDir>
#include <QFileDialog>
#include <quillon/platform/Paths.h>

#include "Global/Global.h"
#include "HVKWidget/adulttooth.h"
#include "HVKWidget/childtooth.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "ui_SettingInterfaceBasic.h"

namespace {
const char kSource[] = "SettingInterfaceBasic";
}

SettingInterfaceBasic::SettingInterfaceBasic(QWidget *parent) : QWidget(parent), ui(new Ui::SettingInterfaceBasic)
{
    ui->setupUi(this);
    ui->pushButton_restart->hide();
    edition = SettingStore().GetOEMSetting();
    ui->comboBox_change_langue->setVisible(edition != "2" && edition != "3");
    ui->comboBox_change_langue_2->setVisible(edition == "2");
    ui->comboBox_change_langue_pty->setVisible(edition == "3");
}

SettingInterfaceBasic::~SettingInterfaceBasic()
{
    save();
    if (selectedLanguage >= 0 && selectedLanguage != Global::languageIndex()) {
        Global::setLanguageIndex(selectedLanguage);
        const QStringList codes = Global::languageList();
        if (selectedLanguage < codes.size())
            SettingStore().UpdateLanguageSetting(codes.at(selectedLanguage));
    }
    delete ui;
}

QComboBox *SettingInterfaceBasic::languageChooser() const
{
    if (edition == "3")
        return ui->comboBox_change_langue_pty;
    if (edition == "2")
        return ui->comboBox_change_langue_2;
    return ui->comboBox_change_langue;
}

void SettingInterfaceBasic::hideAndSave()
{
    hide();
    save();
}

void SettingInterfaceBasic::setHidden(bool hidden)
{
    if (hidden)
        hideAndSave();
    else
        show();
}

void SettingInterfaceBasic::ReceiveInitSettingInterfaceBasic()
{
    SettingStore store;
    const QStringList base = store.GetBaseSetting();
    if (!base.isEmpty()) {
        imagePath = initialImagePath = base.value(0);
        dataPath = initialDataPath = base.value(1);
        toothCode = base.value(2);
    }
    toothShow = store.GetToothShowOnImageSetting();

    languageChooser()->setCurrentIndex(Global::languageIndex());
    selectedLanguage = Global::languageIndex();
    ui->lintEdit_image_path->setText(imagePath);
    ui->lintEdit_data_path->setText(dataPath);

    if (!adultTooth) {
        adultTooth = new AdultTooth(ui->widget);
        childTooth = new ChildTooth(ui->widget);
        ui->horizontalLayout_chart->addWidget(adultTooth);
        ui->horizontalLayout_chart->addWidget(childTooth);
        for (ToothChartBase *chart : {static_cast<ToothChartBase *>(adultTooth), static_cast<ToothChartBase *>(childTooth)}) {
            connect(this, &SettingInterfaceBasic::SendToothCode, chart, &ToothChartBase::ReceiveToothCode);
            connect(chart, &ToothChartBase::SendPatientTypeClicked, this, &SettingInterfaceBasic::ReceivePatientTypeClicked);
            chart->disableAllButtons();
        }
        adultTooth->show();
        childTooth->hide();
    }

    ready = false;
    if (toothCode == "FDI" || toothCode == "UNS" || toothCode == "Palmer") {
        ui->comboBox_tooth_code->setCurrentText(toothCode);
        emit SendToothCode(toothCode);
    } else {
        ui->comboBox_tooth_code->setCurrentText(tr("Palmer"));
        emit SendToothCode("Palmer");
    }
    ready = true;
    ui->checkBox_toothShowOnImage->setChecked(toothShow == "1");
}

void SettingInterfaceBasic::ReceivePatientTypeClicked(QString type)
{
    if (!adultTooth)
        return;
    if (type == "adult") {
        adultTooth->show();
        childTooth->hide();
    } else if (type == "child") {
        childTooth->show();
        adultTooth->hide();
    }
}

void SettingInterfaceBasic::on_comboBox_change_langue_activated(int index)
{
    MyLogger::log_qDebug(kSource, "on_comboBox_change_langue_activated index = ", index);
    MyLogger::log_qDebug(kSource, "on_comboBox_change_langue_activated langIndex= ", Global::languageIndex());
    selectedLanguage = index;
    if (index == Global::languageIndex()) {
        ui->label_tips->clear();
        ui->pushButton_restart->hide();
    } else {
        ui->label_tips->setText(tr("You need to restart the propram!"));
        ui->pushButton_restart->show();
    }
}

void SettingInterfaceBasic::on_comboBox_change_langue_2_activated(int index)
{
    on_comboBox_change_langue_activated(index);
}

void SettingInterfaceBasic::on_comboBox_change_langue_pty_activated(int index)
{
    on_comboBox_change_langue_activated(index);
}

void SettingInterfaceBasic::on_comboBox_tooth_code_currentTextChanged(const QString &text)
{
    if (!ready)
        return;
    emit SendToothCode(text);
    emit SendToothCodeToForm(text);
}

void SettingInterfaceBasic::pathEdited(QLineEdit *edit, QLabel *hint, const QString &initial)
{
    const QString trimmed = edit->text().trimmed();
    hint->setText(trimmed != initial ? tr("You need to restart the propram!") : QString());
    if (trimmed.isEmpty() && !edit->text().isEmpty())
        edit->setText(QString());
}

void SettingInterfaceBasic::on_lintEdit_image_path_textChanged(const QString &)
{
    pathEdited(ui->lintEdit_image_path, ui->label_image, initialImagePath);
}

void SettingInterfaceBasic::on_lintEdit_data_path_textChanged(const QString &)
{
    pathEdited(ui->lintEdit_data_path, ui->label_data, initialDataPath);
}

void SettingInterfaceBasic::choosePath(QLineEdit *edit, const QString &title)
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, title, edit->text().trimmed(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        edit->setText(QDir::toNativeSeparators(folder).trimmed());
}

void SettingInterfaceBasic::on_pushButton_image_path_clicked()
{
    choosePath(ui->lintEdit_image_path, tr("choose image path Directory"));
}

void SettingInterfaceBasic::on_pushButton_data_path_clicked()
{
    choosePath(ui->lintEdit_data_path, tr("choose data path Directory"));
}

void SettingInterfaceBasic::on_pushButton_clicked()
{
    emit SendAppHide();
}

void SettingInterfaceBasic::on_pushButton_restart_clicked()
{
    QTools::restartSoftware(QString(), false);
}

void SettingInterfaceBasic::save()
{
    if (selectedLanguage < 0)
        return;  // never initialised: nothing was read, so nothing can have changed
    bool changed = false;
    const auto take = [&changed](QString &held, const QString &now) {
        if (held != now) {
            held = now;
            changed = true;
        }
    };
    take(imagePath, ui->lintEdit_image_path->text().trimmed());
    take(dataPath, ui->lintEdit_data_path->text().trimmed());
    take(toothCode, ui->comboBox_tooth_code->currentText().trimmed());
    SettingStore store;
    if (changed) {
        store.UpdateBaseSetting({imagePath, dataPath, toothCode});
        for (const QString &folder : {imagePath, dataPath})
            if (!folder.isEmpty())
                QDir().mkpath(QString::fromStdString(quillon::platform::mapDrivePath(folder.toStdString())));
    }
    const bool checked = ui->checkBox_toothShowOnImage->isChecked();
    if (checked != (toothShow == "1")) {
        toothShow = checked ? "1" : "0";
        store.UpdateToothShowOnImageSetting(toothShow);
        emit SendToothLocationShowHide(toothShow);
    }
}
