#include "Setting/SettingInterfaceProcessing.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QLabel>

#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "ui_SettingInterfaceProcessing.h"

namespace {
const char kSource[] = "SettingInterfaceProcessing";
}

SettingInterfaceProcessing::SettingInterfaceProcessing(QWidget *parent)
    : QWidget(parent), ui(new Ui::SettingInterfaceProcessing)
{
    ui->setupUi(this);
    // The tool choice is kept but not offered here.
    ui->widget_tools->hide();
    for (QWidget *w : ui->widget_tools->findChildren<QWidget *>())
        w->hide();
    ui->toolButton_measure->setToolTip(tr("Set color"));
    ui->comboBox->setVisible(ui->checkBox_enhance->isChecked());
}

SettingInterfaceProcessing::~SettingInterfaceProcessing()
{
    WriteSettings();
    delete ui;
}

const QList<int> &SettingInterfaceProcessing::toolOrder()
{
    static const QList<int> order = {3, 2, 1, 4, 5, 8, 7, 6, 9, 0, 16, 12, 11, 15, 13, 14, 10, 19, 18, 17, 21, 20};
    return order;
}

void SettingInterfaceProcessing::ReceiveInitProcessing()
{
    ReadSettings();
    ShowSettings();
}

void SettingInterfaceProcessing::hideAndSave()
{
    hide();
    WriteSettings();
}

void SettingInterfaceProcessing::closeEvent(QCloseEvent *event)
{
    WriteSettings();
    QWidget::closeEvent(event);
}

void SettingInterfaceProcessing::ReadSettings()
{
    SettingStore store;
    tools = store.GetDiagnosticToolsSetting();
    enhance = store.GetEnhanceSetting();
    if (enhance > 2) {
        enhance = 1;
        store.UpdateEnhanceSetting(1);
    }
    const QStringList aperture = store.GetApertureSetting();
    magnifier = aperture.value(0).toInt();
    flash = aperture.value(1).toInt();
    MyLogger::log_qInfo(kSource, "ReadSettings << zhong4", QVariant());
    QString color = store.GetMeasureColorSetting();
    MyLogger::log_qInfo(kSource, "ReadSettings << zhong5", QVariant());
    if (color.isEmpty())
        color = "255_255_0";
    storedColor = QTools::stringToColor(color);
}

void SettingInterfaceProcessing::ShowSettings()
{
    if (!tools.isEmpty()) {
        for (const QString &part : tools.split('_')) {
            if (auto *box = ui->widget->findChild<QCheckBox *>("checkBox" + part))
                box->setChecked(true);
        }
    }
    if (enhance != 0) {
        ui->checkBox_enhance->setChecked(true);
        ui->comboBox->setCurrentIndex(enhance - 1);
    }
    ui->comboBox->setVisible(ui->checkBox_enhance->isChecked());
    ui->comboBox_magnifier->setCurrentIndex(magnifier);
    ui->comboBox_flash->setCurrentIndex(flash);
    setMeasureColor(storedColor);
}

void SettingInterfaceProcessing::WriteSettings()
{
    SettingStore store;
    QStringList checked;
    for (int index : toolOrder()) {
        auto *box = ui->widget->findChild<QCheckBox *>("checkBox" + QString::number(index));
        if (box && box->isChecked())
            checked << QString::number(index);
    }
    const QString list = checked.join('_');
    if (list != tools) {
        tools = list;
        store.UpdateDiagnosticToolsSetting(tools);
    }

    const int value = ui->checkBox_enhance->isChecked() ? ui->comboBox->currentIndex() + 1 : 0;
    if (value != enhance) {
        enhance = value;
        store.UpdateEnhanceSetting(enhance);
    }

    const int newMagnifier = ui->comboBox_magnifier->currentIndex();
    const int newFlash = ui->comboBox_flash->currentIndex();
    const bool sizesChanged = newMagnifier != magnifier || newFlash != flash;
    magnifier = newMagnifier;
    flash = newFlash;
    if (sizesChanged) {
        const QStringList sizes = {QString::number(magnifier), QString::number(flash)};
        store.UpdateApertureSetting(sizes);
        emit SendMagnifierFlash(sizes);
    }

    if (chosenColor != storedColor) {
        store.UpdateMeasureColorSetting(QTools::colorToString(chosenColor, "RGB"));
        storedColor = chosenColor;
    }
}

void SettingInterfaceProcessing::setMeasureColor(QColor color)
{
    if (!color.isValid())
        color = Qt::yellow;
    ui->label_color->setStyleSheet(QString("QLabel#label_color{background:rgb(%1,%2,%3);border-radius:8px;color:rgb(164,177,196);}")
                                       .arg(color.red())
                                       .arg(color.green())
                                       .arg(color.blue()));
    chosenColor = color;
}

void SettingInterfaceProcessing::on_checkBox_enhance_stateChanged(int)
{
    ui->comboBox->setVisible(ui->checkBox_enhance->isChecked());
}

void SettingInterfaceProcessing::on_toolButton_measure_clicked()
{
    const QColor color = QColorDialog::getColor(chosenColor, this, tr("Choose Color"));
    if (color.isValid())
        setMeasureColor(color);
}

void SettingInterfaceProcessing::on_pushButton_set_clicked()
{
    bool ok = false;
    emit SendImageCorrection(ok);
    if (ok)
        ui->label_save->setText(tr("Save successfully, please restart the software"));
}
