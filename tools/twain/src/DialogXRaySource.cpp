#include "DialogXRaySource.h"

#include "TwainSettings.h"
#include "TwainStyle.h"
#include "ui_DialogXRaySource.h"

#include <QShowEvent>

#include "quillon/platform/qt/WindowShowing.h"

DialogXRaySource::DialogXRaySource(QWidget *parent) : QDialog(parent), ui_(new Ui::DialogXRaySource)
{
    TwainStyle::initResources();
    ui_->setupUi(this);
    setFixedSize(556, 306);
    type_.addButton(ui_->radioButton_dc);
    type_.addButton(ui_->radioButton_ac);
    for (QAbstractButton *b : {ui_->radioButton_60, ui_->radioButton_65, ui_->radioButton_70, ui_->radioButton_75,
                               ui_->radioButton_80})
        voltage_.addButton(b);
    for (QAbstractButton *b : {ui_->radioButton_02, ui_->radioButton_05, ui_->radioButton_10, ui_->radioButton_20,
                               ui_->radioButton_30})
        current_.addButton(b);
    loadSettings();
}

DialogXRaySource::~DialogXRaySource() = default;

void DialogXRaySource::loadSettings()
{
    (twain::readSetting("X-Ray/xRayMode") == "DC" ? ui_->radioButton_dc : ui_->radioButton_ac)->setChecked(true);
    const QString kv = twain::readSetting("X-Ray/xRayKV");
    QRadioButton *voltage = kv == "60"   ? ui_->radioButton_60
                            : kv == "65" ? ui_->radioButton_65
                            : kv == "70" ? ui_->radioButton_70
                            : kv == "75" ? ui_->radioButton_75
                                         : ui_->radioButton_80;
    voltage->setChecked(true);
    const QString ma = twain::readSetting("X-Ray/xRayMA");
    QRadioButton *current = ma == "0.2"                ? ui_->radioButton_02
                            : ma == "0.5"              ? ui_->radioButton_05
                            : ma == "1.0" || ma == "1" ? ui_->radioButton_10
                            : ma == "2.0" || ma == "2" ? ui_->radioButton_20
                                                       : ui_->radioButton_30;
    current->setChecked(true);
}

void DialogXRaySource::saveSettings()
{
    QString type = "DC", kv = "60", ma = "3.0";
    if (ui_->radioButton_ac->isChecked())
        type = "AC";
    if (QAbstractButton *b = voltage_.checkedButton())
        kv = b->text();
    const std::pair<QRadioButton *, const char *> currents[] = {{ui_->radioButton_02, "0.2"},
                                                                {ui_->radioButton_05, "0.5"},
                                                                {ui_->radioButton_10, "1.0"},
                                                                {ui_->radioButton_20, "2.0"},
                                                                {ui_->radioButton_30, "3.0"}};
    for (const auto &[button, value] : currents)
        if (button->isChecked())
            ma = value;
    // One write, the first-run answer last: all of it stored, or nothing. OK waits for the file's
    // answer; the dialog closes once stored, and shows the stored source again when not. The
    // answer reaches this showing only: closed meanwhile (Cancel), it was given already, and a
    // dialog shown again is left as it is.
    ui_->pushButton_ok->setEnabled(false);
    ++saving_;
    twain::writeSettingsAside(this,
                              {{"X-Ray/xRayMode", type}, {"X-Ray/xRayKV", kv}, {"X-Ray/xRayMA", ma},
                               {"X-Ray/First", "true"}},
                              [this, showing = quillon::platform::thisShowing(this)](bool stored, const QString &reason) {
                                  --saving_;
                                  const bool asked = showing();
                                  if (asked || !isVisible()) {
                                      ui_->pushButton_ok->setEnabled(true);
                                      if (!stored)
                                          loadSettings();
                                  }
                                  if (!stored)
                                      emit settingNotSaved(reason);
                                  else if (asked)
                                      accept();
                                  emit saveAnswered();
                              });
}

void DialogXRaySource::showEvent(QShowEvent *event)
{
    // A new showing answers anew, whatever an earlier one still waits for.
    if (!event->spontaneous())
        ui_->pushButton_ok->setEnabled(true);
    QDialog::showEvent(event);
}

void DialogXRaySource::on_pushButton_ok_clicked()
{
    if (ui_->pushButton_ok->isEnabled())
        saveSettings();
}

void DialogXRaySource::on_pushButton_cancel_clicked()
{
    reject();
}

void DialogXRaySource::done(int result)
{
    QDialog::done(result);
    emit closeUIXRay();
}
