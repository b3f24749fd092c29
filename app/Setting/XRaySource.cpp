/*
 * Lets the user pick the generator type, tube voltage and tube current with radio buttons and
 * stores the choice. Construction fills three button groups, then runs loadSettings, which brings
 * the stored texts to offered steps and checks the matching buttons. Clicks copy the checked
 * button into the members, and OK hands those members to the store through SettingSave, whose
 * answer arrives later. A failed save runs loadSettings again; a stored one sends the change
 * signal and accepts the dialog unless it was closed meanwhile.
 */
#include "Setting/XRaySource.h"

#include <QButtonGroup>

#include "Mask/CustomizeQMessageBox.h"
#include "Setting/SettingSave.h"
#include "Setting/SettingStore.h"
#include "Tools/FramelessHelper.h"
#include "ui_XRaySource.h"

namespace {
// An index here is also the button id in its group, so the order must match the button lists in
// the constructor. The values must rise too, because the snap functions take the first step that
// is not below the stored value.
const char *const kVoltages[] = {"60", "65", "70", "75", "80"};
const char *const kElectrics[] = {"0.2", "0.5", "1.0", "2.0", "3.0"};
}  // namespace

XRaySource::XRaySource(QWidget *parent) : QDialog(parent), ui(new Ui::XRaySource)
{
    ui->setupUi(this);
    mover = new FramelessHelper(this);
    mover->attachWidget(this);
    mover->setDragBarHeight(36);
    mover->setMovable(true);
    mover->setResizable(false);
    mover->setMoveRubberBand(false);
    mover->setResizeRubberBand(false);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    CustomizeQMessageBox::centreWhenShown(this);

    typeGroup = new QButtonGroup(this);
    typeGroup->addButton(ui->radioButton_dc, 0);
    typeGroup->addButton(ui->radioButton_ac, 1);
    voltageGroup = new QButtonGroup(this);
    int id = 0;
    for (QRadioButton *b : {ui->radioButton_60, ui->radioButton_65, ui->radioButton_70, ui->radioButton_75, ui->radioButton_80})
        voltageGroup->addButton(b, id++);
    electricGroup = new QButtonGroup(this);
    id = 0;
    for (QRadioButton *b : {ui->radioButton_02, ui->radioButton_05, ui->radioButton_10, ui->radioButton_20, ui->radioButton_30})
        electricGroup->addButton(b, id++);
    connect(typeGroup, &QButtonGroup::idClicked, this, &XRaySource::typeGroupClicked);
    connect(voltageGroup, &QButtonGroup::idClicked, this, &XRaySource::voltageGroupClicked);
    connect(electricGroup, &QButtonGroup::idClicked, this, &XRaySource::electricGroupClicked);
    loadSettings();
}

XRaySource::~XRaySource()
{
    delete mover;
    delete ui;
}

QString XRaySource::snapVoltage(const QString &stored)
{
    const double v = stored.toDouble();
    if (v == 0)
        return QStringLiteral("70");
    // Goes up to the next step: "62" passes 60 and gives "65", and a value above 80 falls through
    // to "80".
    for (const char *step : kVoltages)
        if (v <= QString(step).toDouble())
            return step;
    return QStringLiteral("80");
}

QString XRaySource::snapElectric(const QString &stored)
{
    const double v = stored.toDouble();
    if (v == 0)
        return QStringLiteral("2.0");
    for (const char *step : kElectrics)
        if (v <= QString(step).toDouble())
            return step;
    return QStringLiteral("3.0");
}

void XRaySource::loadSettings()
{
    SettingStore store;
    if (store.GetDCACSetting() == "DC") {
        ui->radioButton_dc->setChecked(true);
        type = "DC";
    } else {
        ui->radioButton_ac->setChecked(true);
        type = "AC";
    }
    const QStringList parameters = store.GetParameterSetting();
    // The order is the one OK writes: voltage, electric, expose, dose. A shorter list leaves the
    // members as they are.
    if (parameters.size() >= 4) {
        voltage = parameters.at(0);
        electric = parameters.at(1);
        expose = parameters.at(2);
        dose = parameters.at(3);
    }
    voltage = snapVoltage(voltage);
    electric = snapElectric(electric);
    // After snapping, each text equals one entry of its table, so one button per group gets
    // checked. setChecked does not emit idClicked, so the click handlers stay out of this.
    for (int i = 0; i < 5; ++i) {
        if (voltage == kVoltages[i])
            voltageGroup->button(i)->setChecked(true);
        if (electric == kElectrics[i])
            electricGroup->button(i)->setChecked(true);
    }
}

void XRaySource::typeGroupClicked(int)
{
    type = ui->radioButton_dc->isChecked() ? "DC" : "AC";
}

void XRaySource::voltageGroupClicked(int)
{
    for (int i = 0; i < 5; ++i)
        if (voltageGroup->button(i)->isChecked()) {
            voltage = kVoltages[i];
            return;
        }
}

void XRaySource::electricGroupClicked(int)
{
    for (int i = 0; i < 5; ++i)
        if (electricGroup->button(i)->isChecked()) {
            electric = kElectrics[i];
            return;
        }
}

void XRaySource::on_pushButton_ok_clicked()
{
    SettingStore store;
    SettingSave save(this);
    // The dialog shows the stored source and stays open.
    save.onFailure([this] { loadSettings(); });
    // The source first: the question of the first use is answered only once it is stored.
    if (save.take(store.UpdateDCACSetting(type)) && save.take(store.UpdateParameterSetting({voltage, electric, expose, dose})))
        save.take(store.UpdateFirstUseSetting("1"));
    // The dialog ends once the source is down; OK is busy meanwhile.
    saving_ = true;
    save.answer([this](bool stored) {
        saving_ = false;
        if (stored) {
            emit SendxRaySourceChange();
            if (!closedWhileSaving_)
                accept();
        }
        emit answered();
    }, ui->pushButton_ok);
}

void XRaySource::reject()
{
    // Remembers whether a save was under way, so that its answer does not accept a dialog already
    // rejected. A close with no save pending sets it back to false.
    closedWhileSaving_ = saving_;
    QDialog::reject();
}

void XRaySource::on_pushButton_cancel_clicked()
{
    reject();
}
