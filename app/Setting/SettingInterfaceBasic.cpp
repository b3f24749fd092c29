#include "Setting/SettingInterfaceBasic.h"

#include <QDir>
#include <QFileDialog>
#include <quillon/platform/Paths.h>

#include "Global/Global.h"
#include "HVKWidget/adulttooth.h"
#include "HVKWidget/childtooth.h"
#include "Setting/SettingSave.h"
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
    SettingSave quiet(nullptr);  // at program end: the store logs what it could not keep
    save(&quiet);
    storeLanguage(&quiet);
    if (storedLanguage >= 0 && storedLanguage != Global::languageIndex())
        Global::setLanguageIndex(storedLanguage);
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

bool SettingInterfaceBasic::hideAndSave()
{
    hide();
    return save();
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
    selectedLanguage = storedLanguage = Global::languageIndex();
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
    if (index == storedLanguage) {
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
    // The new start reads the language from the file: it is stored first, or the page stays.
    SettingSave answered(this);
    save(&answered);
    storeLanguage(&answered);
    answered.answer([](bool stored) {
        if (stored)
            QTools::relaunchSoftware(QString());
    }, ui->pushButton_restart);
}

bool SettingInterfaceBasic::storeLanguage(SettingSave *into)
{
    const QStringList codes = Global::languageList();
    if (selectedLanguage < 0 || selectedLanguage == storedLanguage || selectedLanguage >= codes.size())
        return true;
    SettingSave own(this);
    SettingSave &store = into ? *into : own;
    const int previous = storedLanguage;
    // The chooser shows the language stored (the one in force).
    const auto showStored = [this] {
        selectedLanguage = storedLanguage;
        languageChooser()->setCurrentIndex(selectedLanguage);
        ui->label_tips->clear();
        ui->pushButton_restart->hide();
    };
    if (store.take(SettingStore().UpdateLanguageSetting(codes.at(selectedLanguage)))) {
        storedLanguage = selectedLanguage;
        if (store.answered())
            store.onFailure([this, previous, showStored] {
                storedLanguage = previous;
                showStored();
            });
        return true;
    }
    showStored();
    own.tell();
    return false;
}

bool SettingInterfaceBasic::save(SettingSave *into)
{
    if (selectedLanguage < 0)
        return true;  // never initialised: nothing was read, so nothing can have changed
    const QString newImagePath = ui->lintEdit_image_path->text().trimmed();
    const QString newDataPath = ui->lintEdit_data_path->text().trimmed();
    const QString newToothCode = ui->comboBox_tooth_code->currentText().trimmed();
    SettingStore store;
    SettingSave own(this);
    SettingSave &saved = into ? *into : own;
    const int before = saved.failures();
    // The page shows what the file holds.
    const auto showStored = [this] {
        ui->lintEdit_image_path->setText(imagePath);
        ui->lintEdit_data_path->setText(dataPath);
        ui->comboBox_tooth_code->setCurrentText(toothCode == "FDI" || toothCode == "UNS" ? toothCode : "Palmer");
        ui->checkBox_toothShowOnImage->setChecked(toothShow == "1");
    };
    if (saved.answered())
        saved.onFailure([this, showStored, image = imagePath, data = dataPath, code = toothCode, shown = toothShow] {
            imagePath = image;
            dataPath = data;
            toothCode = code;
            if (toothShow != shown)
                emit SendToothLocationShowHide(toothShow = shown);
            showStored();
        });
    if (newImagePath != imagePath || newDataPath != dataPath || newToothCode != toothCode) {
        if (saved.take(store.UpdateBaseSetting({newImagePath, newDataPath, newToothCode}))) {
            imagePath = newImagePath;
            dataPath = newDataPath;
            toothCode = newToothCode;
            for (const QString &folder : {imagePath, dataPath})
                if (!folder.isEmpty())
                    QDir().mkpath(QString::fromStdString(quillon::platform::mapDrivePath(folder.toStdString())));
        }
    }
    const bool checked = ui->checkBox_toothShowOnImage->isChecked();
    if (checked != (toothShow == "1")) {
        const QString value = checked ? "1" : "0";
        if (saved.take(store.UpdateToothShowOnImageSetting(value))) {
            toothShow = value;
            emit SendToothLocationShowHide(toothShow);
        }
    }
    if (saved.failures() == before)
        return true;
    showStored();
    own.tell();
    return false;
}
