/*
 * Builds the button bar of one image view and turns its presses into toolClick flags. Whether a
 * view is maximised lives in the model's maximized flag: a new bar reads it to pick its look, and
 * a press flips it before the signal goes out. setStatus changes this bar's look and its own
 * isClick, and leaves the model's flag alone. The texts differ by direction: setStatus takes
 * "Maximize" and "Recover", toolClick sends "maximize", "recover" and "close".
 */
#include "Diagnose/DiagnoseViewTool.h"

#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/ToothLabels.h"
#include "Records/Patient.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "ui_DiagnoseViewTool.h"

#include <QStyle>

namespace {
const char *const kTag = "DiagnoseViewTool";
constexpr int kWidthWithTeeth = 295;
constexpr int kWidthButtonsOnly = 55;
}  // namespace

DiagnoseViewTool::DiagnoseViewTool(const QString &imageId, DiagnoseInfo *model, Patient *patient, QWidget *parent)
    : QWidget(parent), ui(new Ui::DiagnoseViewTool), model(model), patient(patient), imageId(imageId)
{
    ui->setupUi(this);
    ui->widget->hide();
    ui->label_deleted->hide();
    ui->pushButton_close->setToolTip(tr("Delete Image"));
    showMaximised(model && model->maximized);
    Image image;
    // Without a patient the teeth are filled from a default Image.
    if (patient)
        patient->GetImage(imageId, image);
    setToothLabels(SettingStore().GetToothShowOnImageSetting(), image.patientType, image.toothLocation);
}

DiagnoseViewTool::~DiagnoseViewTool()
{
    delete ui;
}

void DiagnoseViewTool::showMaximised(bool maximised)
{
    ui->pushButton_information->setProperty("look", maximised ? "restore" : "maximise");
    ui->pushButton_information->setToolTip(maximised ? tr("Restore Down") : tr("Maximise"));
    // A style sheet rule that selects on a dynamic property is not applied again when the property
    // changes; unpolish and polish make the new look appear.
    ui->pushButton_information->style()->unpolish(ui->pushButton_information);
    ui->pushButton_information->style()->polish(ui->pushButton_information);
}

void DiagnoseViewTool::setStatus(const QString &status)
{
    MyLogger::log_qInfo(kTag, "setStatus << start isClick = ", isClick);
    if (status == QLatin1String("Maximize")) {
        isClick = true;
        showMaximised(true);
    } else if (status == QLatin1String("Recover")) {
        isClick = false;
        showMaximised(false);
    }
    MyLogger::log_qInfo(kTag, "setStatus << end isClick = ", isClick);
}

void DiagnoseViewTool::showBar()
{
    ui->widget->show();
}

void DiagnoseViewTool::hideBar()
{
    ui->widget->hide();
}

void DiagnoseViewTool::setToothLabels(const QString &showFlag, const QString &patientType,
                                      const QString &toothLocation)
{
    fillToothLabels(showFlag, patientType, toothLocation, ui->label_l1, ui->label_r1, ui->label_l2, ui->label_r2,
                    ui->widget_tooth);
    // isHidden() asks only about widget_tooth itself. isVisible() would also be false while the
    // bar around it is hidden, as it is during construction, and would pick the narrow width
    // despite the teeth.
    ui->widget->setFixedWidth(ui->widget_tooth->isHidden() ? kWidthButtonsOnly : kWidthWithTeeth);
}

void DiagnoseViewTool::showDeleted(bool deleted, bool patientGone)
{
    ui->label_deleted->setText(patientGone ? tr("Patient no longer on the server")
                                           : tr("Deleted on another workstation"));
    ui->label_deleted->setVisible(deleted);
    ui->label_deleted->setToolTip(deleted ? ui->label_deleted->text() : QString());
}

bool DiagnoseViewTool::deletedShown() const { return !ui->label_deleted->isHidden(); }

void DiagnoseViewTool::on_pushButton_information_clicked()
{
    MyLogger::log_qInfo(kTag, "on_pushButton_information_clicked << start isClick = ", isClick);
    // The old state decides the new look, the new flag and the text sent. Without a model it
    // counts as not maximised, so the press sends "maximize".
    const bool wasMaximised = model && model->maximized;
    showMaximised(!wasMaximised);
    if (model)
        model->maximized = !wasMaximised;
    emit toolClick(wasMaximised ? QStringLiteral("recover") : QStringLiteral("maximize"));
    MyLogger::log_qInfo(kTag, "on_pushButton_information_clicked << end isClick = ", isClick);
}

void DiagnoseViewTool::on_pushButton_close_clicked()
{
    emit toolClick(QStringLiteral("close"));
}
