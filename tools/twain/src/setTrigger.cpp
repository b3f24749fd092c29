/*
 * Keeps the chosen X-ray mode, kV and mA as strings, stores them in the settings and emits
 * sig_trigger once they are stored. showValues sets the radio buttons and strings from text, the
 * click slots set the strings from the buttons. A write is answered later through a callback, so
 * handed_ holds the newest values until then and loadSettings prefers them to the file. The
 * sensor's own mode and threshold come in through showSensorValues and are only displayed.
 */
#include "setTrigger.h"

#include "TwainSettings.h"
#include "TwainStyle.h"
#include "ui_setTrigger.h"

#include <QShowEvent>

#include "quillon/platform/qt/WindowShowing.h"

namespace {
// A button's group id is its index here, so these tables, the button lists in the constructor and
// the ranges in showValues must keep one order: id 1 is 65 kV or 0.5 mA.
const char *const Voltages[] = {"60", "65", "70", "75", "80"};
const char *const Currents[] = {"0.2", "0.5", "1.0", "2.0", "3.0"};
}  // namespace

setTrigger::setTrigger(QWidget *parent) : QWidget(parent), ui_(new Ui::setTrigger)
{
    TwainStyle::initResources();
    ui_->setupUi(this);
    setWindowFlags(Qt::CustomizeWindowHint);
    setFixedSize(600, 412);
    QIcon close(":/images/3.png");
    close.addFile(":/images/4.png", QSize(), QIcon::Active);
    ui_->pushButton_close->setIcon(close);
    QIcon write(":/images/Save.png");
    write.addFile(":/images/Save_check.png", QSize(), QIcon::Active);
    ui_->pushButton_write->setIcon(write);
    ui_->comboBox->setEnabled(false);
    ui_->comboBox_2->setEnabled(false);
    typeGroup_.addButton(ui_->radioButton_DC, 0);
    typeGroup_.addButton(ui_->radioButton_AC, 1);
    int id = 0;
    for (QAbstractButton *b : {ui_->radioButton_60KV, ui_->radioButton_65KV, ui_->radioButton_70KV,
                               ui_->radioButton_75KV, ui_->radioButton_80KV})
        voltageGroup_.addButton(b, id++);
    id = 0;
    for (QAbstractButton *b : {ui_->radioButton_02MA, ui_->radioButton_05MA, ui_->radioButton_1MA, ui_->radioButton_2MA,
                               ui_->radioButton_3MA})
        electricGroup_.addButton(b, id++);
    connect(&typeGroup_, &QButtonGroup::idClicked, this, &setTrigger::typeGroupClicked);
    connect(&voltageGroup_, &QButtonGroup::idClicked, this, &setTrigger::voltageGroupClicked);
    connect(&electricGroup_, &QButtonGroup::idClicked, this, &setTrigger::electricGroupClicked);
    loadSettings();
}

// Stands here because unique_ptr needs the complete Ui::setTrigger, which the header only
// declares.
setTrigger::~setTrigger() = default;

void setTrigger::loadSettings()
{
    if (handed_.size() == 3)
        showValues(handed_.at(0), handed_.at(1), handed_.at(2));
    else
        showValues(twain::readSetting("X-Ray/xRayMode"), twain::readSetting("X-Ray/xRayKV"),
                   twain::readSetting("X-Ray/xRayMA"));
}

void setTrigger::showValues(const QString &mode, const QString &kvText, const QString &maText)
{
    type_ = "DC";
    // Any text but exactly "DC", an empty one included, shows AC.
    if (mode == "DC") {
        ui_->radioButton_DC->setChecked(true);
    } else {
        ui_->radioButton_AC->setChecked(true);
        type_ = "AC";
    }
    const double kv = kvText.toDouble();
    // Text that is no number reads as 0 and picks 70. Other values go up to the next step: 68
    // gives index 2, again 70, and anything above 75 gives 80.
    const int v = kv == 0 ? 2 : kv <= 60 ? 0 : kv <= 65 ? 1 : kv <= 70 ? 2 : kv <= 75 ? 3 : 4;
    voltageGroup_.button(v)->setChecked(true);
    // setChecked raises no idClicked, so the string is set here too; otherwise a write would store
    // an older choice than the one shown.
    voltage_ = Voltages[v];
    const double ma = maText.toDouble();
    // Zero or no number falls to 2.0; 1.5 goes up to 2.0 as well.
    const int c = ma == 0 ? 3 : ma <= 0.2 ? 0 : ma <= 0.5 ? 1 : ma <= 1 ? 2 : ma <= 2 ? 3 : 4;
    electricGroup_.button(c)->setChecked(true);
    current_ = Currents[c];
}

void setTrigger::showSensorValues(int mode, int threshold)
{
    // Mode 7 is item 1 and threshold 1 is item 0; a value outside the list gives -1, which clears
    // the selection.
    ui_->comboBox->setCurrentIndex(mode - 6 >= 0 && mode - 6 < ui_->comboBox->count() ? mode - 6 : -1);
    ui_->comboBox_2->setCurrentIndex(threshold - 1 >= 0 && threshold - 1 < ui_->comboBox_2->count() ? threshold - 1
                                                                                                   : -1);
}

void setTrigger::typeGroupClicked(int)
{
    type_ = ui_->radioButton_DC->isChecked() ? "DC" : "AC";
}

void setTrigger::voltageGroupClicked(int id)
{
    if (id >= 0 && id < 5)
        voltage_ = Voltages[id];
}

void setTrigger::electricGroupClicked(int id)
{
    if (id >= 0 && id < 5)
        current_ = Currents[id];
}

void setTrigger::on_pushButton_write_clicked()
{
    // Write waits for the file's answer; the panel stays open until then. The answer reaches this
    // showing only: closed meanwhile, the sensor still gets the values once stored, and a panel
    // opened again is left as it is.
    ui_->pushButton_write->setEnabled(false);
    handed_ = QStringList{type_, voltage_, current_};
    const int write = ++writes_;
    twain::writeSettingsAside(this, {{"X-Ray/xRayMode", type_}, {"X-Ray/xRayKV", voltage_}, {"X-Ray/xRayMA", current_}},
                              [this, write, showing = quillon::platform::thisShowing(this)](bool stored,
                                                                                            const QString &reason) {
                                  // An older write's answer must not drop newer values: if write 1
                                  // is answered while 2 is pending, handed_ stays. The clearing
                                  // comes before loadSettings, so a failed newest write falls back
                                  // to the file.
                                  if (write == writes_)
                                      handed_.clear();
                                  const bool asked = showing();
                                  // False only when the panel was closed and opened again since;
                                  // showEvent has then enabled the button already.
                                  if (asked || !isVisible()) {
                                      ui_->pushButton_write->setEnabled(true);
                                      if (!stored)
                                          // The sensor takes its trigger from the stored values:
                                          // nothing new to write to it.
                                          loadSettings();
                                  }
                                  if (!stored) {
                                      emit settingNotSaved(reason);
                                      return;
                                  }
                                  emit sig_trigger();
                                  if (asked)
                                      close();
                              });
}

void setTrigger::showEvent(QShowEvent *event)
{
    // A new showing writes anew, whatever an earlier one still waits for, and starts from what is
    // stored (or being stored), not from what an earlier showing left unwritten.
    if (!event->spontaneous()) {
        ui_->pushButton_write->setEnabled(true);
        // A spontaneous show, such as restoring a minimised window, skips this and keeps the
        // unwritten choice.
        loadSettings();
    }
    QWidget::showEvent(event);
}

void setTrigger::on_pushButton_close_clicked()
{
    close();
}
