/*
 * Gathers a report's name and comment, asks for the save and shows how it went. A press on Save
 * asks the cover panel for its fields by signal; the panel answers within that same call, and only
 * a usable answer goes on as a save request. The outcome comes back through ReceiveSaveResult,
 * which closes the dialog on success and otherwise leaves it open with the fields as they were.
 * For a stored report the panel first loads the name and comment on a worker, and Save is disabled
 * meanwhile.
 */
#include "Report/SaveReport.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QStyle>
#include <memory>

#include "Landing/ShellMessage.h"
#include "Patient/PatientPageFetch.h"
#include "Records/ErrorText.h"
#include "Report/ReportRecord.h"
#include "Report/WidgetTools.h"
#include "SQLService/Service.h"
#include "Tools/FramelessHelper.h"
#include "Tools/MyLogger.h"
#include "ui_SaveReport.h"
#include "ui_SaveReportCover.h"

// ---- the cover panel ----------------------------------------------------------------------------

SaveReportCover::SaveReportCover(Service *service, QWidget *parent)
    : QWidget(parent), ui(new Ui::SaveReportCover), service_(service)
{
    ui->setupUi(this);
    // Sets the "empty" property for the text the form starts with, so the frame is right before
    // the first edit.
    on_lineEdit_name_textChanged(ui->lineEdit_name->text());
}

SaveReportCover::~SaveReportCover() { delete ui; }

void SaveReportCover::ReceiveGetInformation()
{
    // Refused while the fields still wait for the stored values: the dialog drops a false answer
    // without sending a save.
    if (loading()) {
        emit SendReturnInformation(false, QString(), QString());
        return;
    }
    const QString name = ui->lineEdit_name->text();
    emit SendReturnInformation(!name.isEmpty(), name, ui->textEdit_comment->toPlainText());
}

void SaveReportCover::ReceiveInitReportCoverToSave(QPixmap cover, QString reportId)
{
    // A null cover leaves the label as it is. The picture keeps its proportions: 60 by 80 in a
    // label of 120 by 120 becomes 90 by 120.
    if (!cover.isNull())
        ui->label_cover->setPixmap(
            cover.scaled(ui->label_cover->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The proposed name, 8 digits, an underscore and 6 digits, takes 15 of the 30 characters a
    // name may have.
    const QString named = QDateTime::currentDateTime().toString("yyyyMMdd_hhmmss");
    if (reportId.isEmpty() || !service_) {
        ui->lineEdit_name->setText(named);
        return;
    }
    // The stored report's name and comment come on a worker; the fields and Save wait for them.
    if (!fetch_) {
        // Made once and owned by the panel; a later call reuses it, so loadingChanged is not
        // connected twice.
        fetch_ = new PatientPageFetch(this);
        connect(fetch_, &PatientPageFetch::loadingChanged, this, [this](bool loading) {
            ui->textEdit_comment->setEnabled(!loading);
            if (loading)
                ui->lineEdit_name->setEnabled(false);
            emit SendLoading(loading);
        });
    }
    // Both lambdas hold these, so the worker's results live until the second one has read them,
    // after this method has returned.
    auto stored = std::make_shared<Report>();
    auto code = std::make_shared<int>(0);
    fetch_->run(
        *service_,
        [stored, code, reportId](Service &worker, const PatientPageFetch::Superseded &) {
            *code = worker.queryReport(reportId, *stored);
        },
        [this, stored, code, named] {
            // The name field was disabled when loading began and is not enabled again here, so a
            // stored report keeps its name and only the comment can be edited.
            if (*code == 1000) {
                ui->lineEdit_name->setText(stored->name);
                ui->textEdit_comment->setPlainText(stored->comment);
                return;
            }
            // Without the stored report the field is opened again and gets the time-based name.
            ui->lineEdit_name->setEnabled(true);
            ui->lineEdit_name->setText(named);
        });
}

bool SaveReportCover::loading() const { return fetch_ && fetch_->loading(); }

void SaveReportCover::on_lineEdit_name_textChanged(const QString &text)
{
    // The red frame of an empty name comes from the style sheet.
    ui->lineEdit_name->setProperty("empty", text.isEmpty());
    // A style sheet rule on a property is not applied again when the property changes; polishing
    // anew makes it take effect.
    ui->lineEdit_name->style()->unpolish(ui->lineEdit_name);
    ui->lineEdit_name->style()->polish(ui->lineEdit_name);
}

// The cut changes the text and so calls this slot again; with 103 characters the first pass
// removes 3, the second finds 100 and stops.
void SaveReportCover::on_textEdit_comment_textChanged() { cutTextEditToLimit(ui->textEdit_comment, commentLimit_); }

// ---- the dialog ---------------------------------------------------------------------------------

SaveReport::SaveReport(Service *service, QPixmap cover, QString reportId, QWidget *parent)
    : QWidget(parent), ui(new Ui::SaveReport), service_(service)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    helper_ = FramelessHelper::attachDialog(this, ui->widget_title->height(), this);
    if (!reportId.isEmpty()) {
        ui->label->setText(tr("Modify Report"));
        setWindowTitle(tr("Modify Report"));
    }
    cover_ = new SaveReportCover(service_, this);
    connect(this, &SaveReport::SendInitReportCoverToSave, cover_, &SaveReportCover::ReceiveInitReportCoverToSave);
    connect(this, &SaveReport::SendGetInformation, cover_, &SaveReportCover::ReceiveGetInformation);
    connect(cover_, &SaveReportCover::SendReturnInformation, this, &SaveReport::ReceiveReturnInformation);
    connect(cover_, &SaveReportCover::SendLoading, ui->pushButton_save, [this](bool loading) {
        ui->pushButton_save->setEnabled(!loading);
    });
    ui->widget_cover->layout()->addWidget(cover_);
    cover_->setObjectName("cover");
    // Comes after the connections: loading may start within this emit, and the Save button must
    // already be listening to be disabled.
    emit SendInitReportCoverToSave(cover, reportId);
    ready_ = true;
}

SaveReport::~SaveReport() { delete ui; }

void SaveReport::on_pushButton_close_clicked() { close(); }
void SaveReport::on_pushButton_cancel_clicked() { close(); }

void SaveReport::keyPressEvent(QKeyEvent *event)
{
    // Return is used up but does nothing while Save is disabled, so the keyboard cannot save
    // before the stored values are in.
    if (!answerDialogKey(event, ui->pushButton_save, [this] { on_pushButton_save_clicked(); }, [this] { on_pushButton_cancel_clicked(); }))
        QWidget::keyPressEvent(event);
}

void SaveReport::on_pushButton_save_clicked()
{
    // One save at a time: the next only once the server has answered the last.
    if (!ready_ || waiting_)
        return;
    MyLogger::log_qInfo("SaveReport", "on_pushButton_save_clicked()", "");
    // Blocks a second entry only during the emit, in which the panel's answer arrives; once a
    // request is out, waiting_ takes over.
    ready_ = false;
    emit SendGetInformation();
    ready_ = true;
}

void SaveReport::ReceiveReturnInformation(bool ok, QString name, QString comment)
{
    if (!ok)
        return;
    // Set before the emit: a result delivered within it clears the flag, which would otherwise be
    // set afterwards and block later saves.
    waiting_ = true;
    emit SendSaveReportToService(name, comment);
}

void SaveReport::ReceiveSaveResult(int code, bool unknown)
{
    waiting_ = false;
    // The note belongs to this result alone; a failure drops it too, so it does not turn up at a
    // later success.
    const QString note = note_;
    note_.clear();
    if (code == 1000) {
        // The dialog is done: the notice stands over the editor.
        QWidget *over = parentWidget() ? parentWidget() : this;
        close();
        ShellMessage::tell(over, QMessageBox::Information, tr("Save results"),
                           note.isEmpty() ? tr("Report saved successfully") : note);
        return;
    }
    // With unknown false, 800 goes on to the general failure message at the end.
    if (code == 800 && unknown) {
        // A request of this save went out and no answer came: the server may have taken it. The
        // next save asks it first, so it makes no second report.
        ShellMessage::tell(this, QMessageBox::Warning, tr("Save results"),
                           tr("The data server did not answer; the report may have been saved. Saving again will "
                              "not make a second one"));
        return;
    }
    if (code == Service::kPatientDeleted) {
        // Deleted on another workstation: saving again cannot help.
        ShellMessage::tell(this, QMessageBox::Critical, tr("Save results"),
                           tr("The patient no longer exists on the data server; the report cannot be saved"));
        return;
    }
    // 0: the server answered, but not with a result (an HTTP error page, a cut reply): it refused
    // the save, which is no failure to connect.
    const QString reason = code == 0 ? tr("The data server refused to save the report") : ErrorText().ServerErrorText(code);
    ShellMessage::tell(this, QMessageBox::Critical, tr("Save results"),
                       reason + "," + tr("report is failed to saved, Try again"));
}
