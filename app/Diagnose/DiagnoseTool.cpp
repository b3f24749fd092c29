/*
 * Backs the diagnosis page's tool bar: button clicks become toolCommand signals for the page to
 * carry out, while adding and deleting a state go straight to the model and are announced once its
 * answer arrives. The row number in the state list equals the state's index in the image record,
 * so the list is refilled or trimmed whenever the record changes. Program changes to the list run
 * with stateSignalsOn off, so that only a user's choice is reported as TOOL_STATE_CHOSEN. Separate
 * idle flags block a second guarded command, add or delete while the first is under way.
 * setPatient has to come first, since the state functions work on that patient's current image.
 */
#include "Diagnose/DiagnoseTool.h"

#include <QPointer>

#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnosePictures.h"
#include "Diagnose/ProcessingRules.h"
#include "Landing/ShellMessage.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "ui_DiagnoseTool.h"

namespace {
const char *const kTag = "DiagnoseTool";
// Row in the state list: rows 0 and 1 cannot be deleted, and neither can the -1 of an empty list.
constexpr int kFirstDeletableState = 2;

bool showsDayFirst(const QString &language)
{
    return language == QLatin1String("PTY") || language == QLatin1String("EN");
}
}  // namespace

DiagnoseTool::DiagnoseTool(DiagnoseInfo *dataModel, QWidget *parent)
    : QWidget(parent), ui(new Ui::DiagnoseTool), model(dataModel)
{
    registerDiagnosePictures();
    // setupUi also connects the on_<object>_<signal> slots by name, so renaming a widget or its
    // slot silently breaks the link.
    ui->setupUi(this);
    ui->pushButton_diagnose_AI->setToolTip(tr("Ai Diagnose"));
    ui->pushButton_diagnose_back->setToolTip(tr("Back"));
    ui->pushButton_diagnose_up->setToolTip(tr("Forward"));
    ui->pushButton_diagnose_delete->setToolTip(tr("Delete Image"));
    ui->pushButton_diagnose_print->setToolTip(tr("Print"));
    ui->pushButton_diagnose_export->setToolTip(tr("Export Image"));
    ui->pushButton_diagnose_information->setToolTip(tr("Image Information"));
    ui->pushButton_clearImage->setText(tr("Clear"));
    ui->pushButton_clearImage->setToolTip(tr("Clear Image"));
    ui->pushButton_pacs->setText(tr("Upload to PACS"));
    ui->pushButton_pacs->setToolTip(tr("Upload to PACS"));
    ui->pushButton_add_state->setToolTip(tr("Add State"));
    ui->pushButton_delete_state->setToolTip(tr("Delete State"));
    ui->pushButton_diagnose_print->hide();
}

DiagnoseTool::~DiagnoseTool()
{
    delete ui;
}

// Splits at the first blank and rearranges only the date. "2024.03.05 14:07:09" becomes
// "05/03/2024 14:07:09" under "EN" and "2024-03-05 14:07:09" under other languages. Text whose
// date does not have three dot-separated parts is returned unchanged.
QString DiagnoseTool::stateTimeText(const QString &stored, const QString &language)
{
    const int blank = stored.indexOf(QLatin1Char(' '));
    const QStringList date = stored.left(blank < 0 ? stored.size() : blank).split(QLatin1Char('.'));
    if (date.size() != 3)
        return stored;
    // The time keeps its leading blank, so it can be appended to the date directly; a date without
    // a time gets nothing appended.
    const QString time = blank < 0 ? QString() : stored.mid(blank);
    if (showsDayFirst(language))
        return date.at(2) + QLatin1Char('/') + date.at(1) + QLatin1Char('/') + date.at(0) + time;
    return date.at(0) + QLatin1Char('-') + date.at(1) + QLatin1Char('-') + date.at(2) + time;
}

QStringList DiagnoseTool::stateEntries(const Image &image, const QString &language)
{
    const QStringList fixed = ProcessingRules::namedStateCount(image.source) == 2
                                  ? QStringList{tr("End Status"), tr("Original Status")}
                                  : QStringList{tr("End Status"), tr("Initial Status"), tr("Original Status")};
    Image copy = image;  // StatusAt makes the state current; the caller's record stays as it is
    QStringList out;
    // Names are used only as far as there are states. With two fixed names, five states give two
    // names and three times, while a single state gives just "End Status".
    for (int i = 0; i < image.StatusCount(); ++i)
        out << (i < fixed.size() ? fixed.at(i) : stateTimeText(copy.StatusAt(i).time, language));
    return out;
}

// False without a patient, without a current image id or when the record has no such image;
// callers use the image only on true.
bool DiagnoseTool::currentImage(Image *out) const
{
    return patient && !patient->GetCurrentImageId().isEmpty() && patient->GetImage(patient->GetCurrentImageId(), out);
}

void DiagnoseTool::fillStates(const Image &image)
{
    // The earlier value is restored instead of setting true, because callers such as showState and
    // stateAdded are still muted and select a row afterwards.
    const bool signalsWere = stateSignalsOn;
    stateSignalsOn = false;
    ui->comboBox_image_state->clear();
    ui->comboBox_image_state->addItems(stateEntries(image, SettingStore().GetLanguageSetting()));
    stateSignalsOn = signalsWere;
}

void DiagnoseTool::setPatient(Patient *p)
{
    patient = p;
    stateChosen = false;
    // Lets the next refreshStates that finds an image enable the tools again.
    toolsShown = false;
    setToolsEnabled(false);
    if (patient && !patient->GetCurrentImageId().isEmpty()) {
        refreshStates();
        // Must follow refreshStates, which enables all tools at once, including back and forward;
        // this call then sets those two by the history.
        updateHistoryButtons();
    } else {
        stateSignalsOn = false;
        ui->comboBox_image_state->clear();  // no image: an empty list
        stateSignalsOn = true;
    }
}

void DiagnoseTool::refreshStates()
{
    stateSignalsOn = false;
    Image image;
    if (!currentImage(&image)) {
        ui->comboBox_image_state->clear();
        stateSignalsOn = true;
        return;
    }
    // Done once per setPatient, so later refreshes do not override the enabled state that single
    // buttons have received since.
    if (!toolsShown) {
        toolsShown = true;
        setToolsEnabled(true);
    }
    fillStates(image);
    stateSignalsOn = true;
}

void DiagnoseTool::updateHistoryButtons()
{
    ImageData d;
    if (!patient || !model || !model->getImageData(patient->GetCurrentImageId(), d)) {
        ui->pushButton_diagnose_back->setEnabled(false);
        ui->pushButton_diagnose_up->setEnabled(false);
        return;
    }
    // With three history entries, position 3 allows only back, position 1 only forward and
    // position 2 both.
    ui->pushButton_diagnose_back->setEnabled(d.historyPos > 1);
    ui->pushButton_diagnose_up->setEnabled(d.historyPos < d.history.size());
}

void DiagnoseTool::setToolsEnabled(bool on)
{
    // The casts give the braced list a single element type; without them the differing widget
    // classes could not be deduced to one list.
    for (QWidget *w : {static_cast<QWidget *>(ui->comboBox_image_state), static_cast<QWidget *>(ui->pushButton_add_state),
                       static_cast<QWidget *>(ui->pushButton_delete_state), static_cast<QWidget *>(ui->pushButton_diagnose_up),
                       static_cast<QWidget *>(ui->pushButton_diagnose_back), static_cast<QWidget *>(ui->pushButton_diagnose_print),
                       static_cast<QWidget *>(ui->pushButton_diagnose_delete),
                       static_cast<QWidget *>(ui->pushButton_diagnose_export),
                       static_cast<QWidget *>(ui->pushButton_diagnose_information),
                       static_cast<QWidget *>(ui->pushButton_clearImage), static_cast<QWidget *>(ui->pushButton_pacs),
                       static_cast<QWidget *>(ui->pushButton_diagnose_AI)})
        w->setEnabled(on);
}

int DiagnoseTool::currentStateIndex() const
{
    return ui->comboBox_image_state->currentIndex();
}

// The list is refilled only when its row count differs from the record's state count. The row is
// then looked up by id in the record and selected only if it is not already current.
bool DiagnoseTool::showState(const QString &stateId)
{
    Image image;
    if (!currentImage(&image))
        return false;
    const bool signalsWere = stateSignalsOn;
    stateSignalsOn = false;
    const bool grew = ui->comboBox_image_state->count() != image.StatusCount();
    if (grew)
        fillStates(image);
    int index = 0;
    for (int i = 0; i < image.StatusCount(); ++i)
        if (image.statuses[size_t(i)].id == stateId)
            index = i;
    if (ui->comboBox_image_state->currentIndex() != index)
        ui->comboBox_image_state->setCurrentIndex(index);
    stateSignalsOn = signalsWere;
    return grew;
}

// The flag stays down for as long as the directly connected page handles the signal. If that
// handling opens a dialog, clicks delivered meanwhile arrive here and are dropped, not queued.
void DiagnoseTool::sendGuarded(TooLSendCommand command)
{
    if (!commandIdle) {
        MyLogger::log_qInfo(kTag, "command ignored while the last one runs: ", int(command));
        return;
    }
    commandIdle = false;
    emit toolCommand(command);
    commandIdle = true;
}

void DiagnoseTool::on_pushButton_diagnose_back_clicked()
{
    sendGuarded(TOOL_BACK);
}

void DiagnoseTool::on_pushButton_diagnose_up_clicked()
{
    sendGuarded(TOOL_FORWARD);
}

void DiagnoseTool::on_pushButton_diagnose_print_clicked()
{
    sendGuarded(TOOL_PRINT);
}

void DiagnoseTool::on_pushButton_diagnose_export_clicked()
{
    sendGuarded(TOOL_EXPORT);
}

void DiagnoseTool::on_pushButton_pacs_clicked()
{
    sendGuarded(TOOL_PACS);
}

void DiagnoseTool::on_pushButton_diagnose_information_clicked()
{
    emit toolCommand(TOOL_INFORMATION);
}

void DiagnoseTool::on_pushButton_diagnose_AI_clicked()
{
    emit toolCommand(TOOL_AI);
}

void DiagnoseTool::on_comboBox_image_state_currentIndexChanged(int index)
{
    // Runs for muted changes too, so the delete button follows the row even when the list is
    // filled by the program.
    ui->pushButton_delete_state->setEnabled(index >= kFirstDeletableState);
    if (!stateSignalsOn)
        return;
    stateChosen = true;
    emit toolCommand(TOOL_STATE_CHOSEN);
}

void DiagnoseTool::on_pushButton_add_state_clicked()
{
    if (!addIdle || !model)
        return;
    Image image;
    if (!currentImage(&image))
        return;
    ImageData d;
    model->getImageData(image.id, d);
    // The state being worked on takes precedence; the record's current state is used only when the
    // working state has no id.
    SImageStatus state = d.workingState.id.isEmpty() ? image.GetCurrentStatus() : d.workingState;
    // The "+" waits for the server's answer; only a state the server created gets an entry and is announced.
    const QPointer<DiagnoseTool> self(this);
    const QString imageId = image.id;
    const bool asked = model->addState(patient, &state, [self, imageId](bool made, const SImageStatus &added) {
        if (self)
            self->stateAdded(imageId, made, added);
    });
    if (asked)
        setAddIdle(false);
    else
        MyLogger::log_qWarning(kTag, "the state was not added: ", image.id);
}

void DiagnoseTool::setAddIdle(bool idle)
{
    addIdle = idle;
    ui->pushButton_add_state->setEnabled(idle);
}

void DiagnoseTool::setDeleteIdle(bool idle)
{
    deleteStateIdle = idle;
    // Being idle is not enough to enable the button: the selected row must be deletable as well.
    ui->pushButton_delete_state->setEnabled(idle && ui->comboBox_image_state->currentIndex() >= kFirstDeletableState);
}

void DiagnoseTool::stateAdded(const QString &imageId, bool made, const SImageStatus &state)
{
    // Released before any early return, so a refusal or a change of image does not leave the
    // button locked.
    setAddIdle(true);
    Image image;
    if (!made) {
        MyLogger::log_qWarning(kTag, "the state was not added: ", imageId);
        return;
    }
    // The list follows the record of the image shown, where the new state is sorted in by its id.
    if (!currentImage(&image) || image.id != imageId)
        return;
    stateSignalsOn = false;
    // Sent while the list is muted, so list changes made during the page's handling are not taken
    // for a user's choice. The image is then read again, because that handling may have changed
    // the record or the current image.
    emit toolCommand(TOOL_STATE_ADDED);
    if (currentImage(&image)) {
        fillStates(image);
        // The last row is the fallback when the record does not contain the new id.
        int index = ui->comboBox_image_state->count() - 1;
        for (int i = 0; i < image.StatusCount(); ++i) {
            if (image.StatusAt(i).id == state.id)
                index = i;
        }
        ui->comboBox_image_state->setCurrentIndex(index);
    }
    stateSignalsOn = true;
}

void DiagnoseTool::on_pushButton_delete_state_clicked()
{
    const int index = ui->comboBox_image_state->currentIndex();
    // The flag is checked besides the button, because a row change sets the button's enabled state
    // without looking at the flag.
    if (!deleteStateIdle || !model || index < kFirstDeletableState)
        return;
    Image image;
    // The list and the record can differ in length, so the row is checked against the record
    // before it is used as an index.
    if (!currentImage(&image) || index >= image.StatusCount())
        return;
    SImageStatus state = image.StatusAt(index);
    const QPointer<DiagnoseTool> self(this);
    const QString imageId = image.id;
    const QString stateId = state.id;
    // A state the server kept stays in the list.
    const bool asked = model->deleteState(patient, &state, [self, imageId, stateId, index](bool deleted) {
        if (self)
            self->stateDeleted(imageId, stateId, index, deleted);
    });
    if (asked)
        setDeleteIdle(false);
    else
        MyLogger::log_qWarning(kTag, "the state was not deleted: ", state.id);
}

void DiagnoseTool::stateDeleted(const QString &imageId, const QString &stateId, int index, bool deleted)
{
    setDeleteIdle(true);
    if (!deleted) {
        MyLogger::log_qWarning(kTag, "the state was not deleted: ", stateId);
        return;
    }
    Image image;
    if (!currentImage(&image) || image.id != imageId)
        return;
    // The list follows the record, which no longer holds the state.
    const bool signalsWere = stateSignalsOn;
    stateSignalsOn = false;
    // One row too many means the list still shows the deleted state: with four rows and three
    // states left, only that row is removed. For other counts the list is rebuilt.
    if (ui->comboBox_image_state->count() == image.StatusCount() + 1)
        ui->comboBox_image_state->removeItem(index);
    else
        fillStates(image);
    stateSignalsOn = signalsWere;
    // The list is already up to date here, so the page can read currentStateIndex while handling
    // the command. The history buttons follow afterwards and show the history as that handling
    // left it.
    emit toolCommand(TOOL_STATE_DELETED);
    updateHistoryButtons();
}

void DiagnoseTool::on_pushButton_diagnose_delete_clicked()
{
    if (!user.IsAdministrator()) {
        ShellMessage::information(this, tr("Tips"),
                                  tr("You do not have permission to delete, please contact the administrator to add "
                                     "permission"));
        return;
    }
    // Disabled while the page handles the command, so a second click during that time cannot start
    // another deletion.
    ui->pushButton_diagnose_delete->setEnabled(false);
    emit toolCommand(TOOL_DELETE_IMAGE);
    ui->pushButton_diagnose_delete->setEnabled(true);
}

void DiagnoseTool::on_pushButton_clearImage_clicked()
{
    // Any answer other than Yes leaves the image as it is.
    if (ShellMessage::show(this, QMessageBox::Information, tr("Clears Images"), tr("Are you sure to Clears ?"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
        emit toolCommand(TOOL_CLEAR);
}
