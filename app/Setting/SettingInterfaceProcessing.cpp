/*
 * Loads the image-processing defaults from SettingStore into fields, shows them in the widgets and
 * writes back the values that differ. ReceiveInitProcessing runs ReadSettings and then
 * ShowSettings, in that order because the second works only from the fields. Those fields are also
 * the baseline that WriteSettings compares the widgets with, so they move on once a save has been
 * handed over and are read again when one fails. Hiding, closing and destroying the page all end
 * in WriteSettings.
 */
#include "Setting/SettingInterfaceProcessing.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QLabel>

#include "Setting/SettingSave.h"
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
    SettingSave quiet(nullptr);  // at program end: the store logs what it could not keep
    // Must come before ui is deleted, because WriteSettings reads the values from the widgets.
    WriteSettings(&quiet);
    delete ui;
}

const QList<int> &SettingInterfaceProcessing::toolOrder()
{
    // The order shapes the stored text: with boxes 1 and 3 checked the list is "3_1".
    // WriteSettings compares texts, so the same tools in another order count as a change.
    static const QList<int> order = {3, 2, 1, 4, 5, 8, 7, 6, 9, 0, 16, 12, 11, 15, 13, 14, 10, 19, 18, 17, 21, 20};
    return order;
}

void SettingInterfaceProcessing::ReceiveInitProcessing()
{
    ReadSettings();
    ShowSettings();
}

bool SettingInterfaceProcessing::hideAndSave()
{
    hide();
    return WriteSettings();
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
    // Valid values are 0 for off and 1 or 2 for the combo box entries. A stored 3 becomes 1 in the
    // field and in the store alike, so the baseline matches what was written.
    if (enhance > 2) {
        enhance = 1;
        store.UpdateEnhanceSetting(1);
    }
    // value() gives an empty string past the end of a short list, and toInt() turns that into 0.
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
    // Splitting into whole parts keeps numbers apart: "6_13" checks boxes 6 and 13 but not 1 or 3.
    // An empty list unchecks them all.
    const QStringList chosen = tools.split('_', Qt::SkipEmptyParts);
    for (int index : toolOrder()) {
        if (auto *box = ui->widget->findChild<QCheckBox *>("checkBox" + QString::number(index)))
            box->setChecked(chosen.contains(QString::number(index)));
    }
    ui->checkBox_enhance->setChecked(enhance != 0);
    // The stored value is the combo index plus one, so 2 selects index 1. With 0 the index stays
    // as it was, and WriteSettings ignores it while the box is unchecked.
    if (enhance != 0)
        ui->comboBox->setCurrentIndex(enhance - 1);
    // setChecked signals only a change of state, so the visibility is also set here for a box that
    // already had the right one.
    ui->comboBox->setVisible(ui->checkBox_enhance->isChecked());
    ui->comboBox_magnifier->setCurrentIndex(magnifier);
    ui->comboBox_flash->setCurrentIndex(flash);
    setMeasureColor(storedColor);
}

bool SettingInterfaceProcessing::WriteSettings(SettingSave *into)
{
    SettingStore store;
    SettingSave own(this);
    SettingSave &save = into ? *into : own;
    // The caller's save may arrive with failures of other pages. Only a count that rises above
    // this one belongs to this page.
    const int before = save.failures();
    QStringList checked;
    for (int index : toolOrder()) {
        auto *box = ui->widget->findChild<QCheckBox *>("checkBox" + QString::number(index));
        if (box && box->isChecked())
            checked << QString::number(index);
    }
    const QString list = checked.join('_');
    if (list != tools)
        save.take(store.UpdateDiagnosticToolsSetting(list));

    const int value = ui->checkBox_enhance->isChecked() ? ui->comboBox->currentIndex() + 1 : 0;
    if (value != enhance)
        save.take(store.UpdateEnhanceSetting(value));

    const int newMagnifier = ui->comboBox_magnifier->currentIndex();
    const int newFlash = ui->comboBox_flash->currentIndex();
    const QStringList sizes = {QString::number(newMagnifier), QString::number(newFlash)};
    // Unchanged sizes count as stored without a write, since the left side of the || skips take().
    const bool sizesStored =
        (newMagnifier == magnifier && newFlash == flash) || save.take(store.UpdateApertureSetting(sizes));
    const bool sizesChanged = newMagnifier != magnifier || newFlash != flash;

    if (chosenColor != storedColor)
        save.take(store.UpdateMeasureColorSetting(QTools::colorToString(chosenColor, "RGB")));

    if (sizesChanged && sizesStored)
        emit SendMagnifierFlash(sizes);
    // The disk may still refuse a value that was accepted here. The revert then reloads the
    // baseline, and the views hear of the sizes again only if the stored ones differ from those
    // already sent.
    if (save.answered() && save.failures() == before)
        save.onFailure([this, sizes] {
            // The page shows what the file holds; the views take the stored sizes again.
            ReadSettings();
            ShowSettings();
            const QStringList stored = {QString::number(magnifier), QString::number(flash)};
            if (stored != sizes)
                emit SendMagnifierFlash(stored);
        });
    if (save.failures() != before) {
        // The page shows what the file holds: the values stored, the old ones of the rest.
        ReadSettings();
        ShowSettings();
        own.tell();
        return false;
    }
    // The baseline moves on although the writers may still be busy. For an answered save, the
    // revert registered above corrects it if they fail.
    tools = list;
    enhance = value;
    magnifier = newMagnifier;
    flash = newFlash;
    storedColor = chosenColor;
    return true;
}

void SettingInterfaceProcessing::setMeasureColor(QColor color)
{
    // An invalid stored colour leaves chosenColor yellow and so different from storedColor, which
    // makes the next WriteSettings store the yellow.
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
    // A cancelled dialog returns an invalid colour, which setMeasureColor would turn into yellow.
    if (color.isValid())
        setMeasureColor(color);
}

void SettingInterfaceProcessing::on_pushButton_set_clicked()
{
    // The correction is stored by the image page; said once it is down, the button busy meanwhile.
    SettingSave save(this);
    // The receiver answers through the reference, so it has to run within the emit. With no
    // receiver ok stays false and nothing is announced.
    bool ok = false;
    emit SendImageCorrection(ok);
    if (!ok)
        return;
    save.answer([this](bool stored) {
        if (stored)
            ui->label_save->setText(tr("Save successfully, please restart the software"));
    }, ui->pushButton_set);
}
