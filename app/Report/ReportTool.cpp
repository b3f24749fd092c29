/*
 * Turns the report tool bar's buttons into signals and stores the paper and font sizes chosen in
 * it. Button clicks go through command(), which emits only when a patient is current and no other
 * command is running. The size handlers store their setting first and then emit SendRefreshReport,
 * so the report is drawn anew. fontSizeShown_ holds the size in force: the validator and the font
 * size handler put it back in the field when an entry is refused, and showStoredSizes() reloads it
 * from the store after a failed save.
 */
#include "Report/ReportTool.h"

#include <QIntValidator>

#include "Landing/ShellMessage.h"
#include "Records/Patients.h"
#include "Report/ReportPaper.h"
#include "Setting/SettingSave.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "ui_ReportTool.h"

namespace {
const char kLogTag[] = "ReportTool";

// Whole numbers of the tool bar's range only; a text that is not one when editing ends is put
// back to the size in force.
class FontSizeValidator : public QIntValidator
{
public:
    // Keeps a pointer and not a copy, so fixup() sees each later change of the size; the string
    // must exist whenever fixup() can be called.
    FontSizeValidator(QLineEdit *edit, const QString *inForce)
        : QIntValidator(ReportFont::kSmallest, ReportFont::kLargest, edit), inForce_(inForce)
    {
    }
    // The line edit calls this when editing ends on a text that is not acceptable. With 60 in
    // force, a typed 1 lies below kSmallest and turns back into 60.
    void fixup(QString &input) const override { input = *inForce_; }

private:
    const QString *inForce_;
};
}  // namespace

ReportTool::ReportTool(Service *service, Patients *patients, QWidget *parent)
    : QWidget(parent), ui(new Ui::ReportTool), service_(service), patients_(patients)
{
    // setupUi() also connects the on_..._... slots by object name. Renaming a widget or a slot
    // breaks that link without a compile error, and the slots can already run while the
    // constructor fills the fields.
    ui->setupUi(this);
    setObjectName("ReportTool");
    // A QWidget subclass paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    ui->pushButton_delete->setEnabled(false);
    ui->pushButton_newReport->setToolTip(tr("New Report"));
    ui->pushButton_newPage->setToolTip(tr("New Page"));
    ui->pushButton_delete->setToolTip(tr("Delete CurrentPage"));
    ui->pushButton_horizontal->setToolTip(tr("Level fit"));
    ui->pushButton_vertical->setToolTip(tr("Vertical fit"));
    ui->pushButton_preview->setToolTip(tr("Print Preview"));
    ui->pushButton_print->setToolTip(tr("Print"));
    ui->pushButton_setting->setToolTip(tr("Setting"));
    ui->pushButton_openReport->setToolTip(tr("OpenReport"));
    ui->pushButton_saveReport->setToolTip(tr("SaveReport"));

    // value() gives an empty string for an entry the list lacks; the font size then becomes the
    // default and the paper entry 0.
    const QStringList stored = SettingStore().GetReportSetting();
    pageSizeText_ = stored.value(3);
    fontSizeText_ = stored.value(4);
    ui->lineEdit_fontSize->setValidator(new FontSizeValidator(ui->lineEdit_fontSize, &fontSizeShown_));
    fontSizeShown_ = QString::number(ReportFont::fromText(fontSizeText_));
    ui->lineEdit_fontSize->setText(fontSizeShown_);
    bool number = false;
    const int index = pageSizeText_.toInt(&number);
    // A stored paper size other than A4 rewrites FontSize through the change handler.
    ui->comboBox_pageSize->setCurrentIndex(number ? index : 0);

    ui->pushButton_horizontal->hide();
    ui->pushButton_vertical->hide();
    // Until here command() drops every request.
    ready_ = true;
}

ReportTool::~ReportTool() { delete ui; }

QString ReportTool::fontSizeOfPageSize(int)
{
    // The size is relative to the page, and the page goes onto any paper scaled as a whole: the
    // size that shows the editor's normal text on A4 shows it so on every paper.
    return QString::number(ReportFont::kDefault);
}

QString ReportTool::noPatientText() const
{
    return tr("There is no patient currently, please add a patient!");
}

// Emits the given signal if a patient is current, otherwise shows the refusal; true only when the
// signal went out. A null patients_ counts as no patient.
bool ReportTool::command(void (ReportTool::*signal)(), const QString &refusal)
{
    if (!ready_)
        return false;
    // A connected slot may run an event loop, and a second click in it would start another command
    // inside the first. Such a click is dropped without a message.
    ready_ = false;
    const bool sent = patients_ && !patients_->GetCurrentPatientGuid().isEmpty();
    if (sent)
        emit(this->*signal)();
    else
        ShellMessage::information(this, tr("Error"), refusal);
    ready_ = true;
    return sent;
}

void ReportTool::on_pushButton_newReport_clicked()
{
    if (command(&ReportTool::SendNewReport, tr("There is no patient currently, please select a patient!")))
        MyLogger::log_qDebug(kLogTag, "SendNewReport()", "");
}

void ReportTool::on_pushButton_newPage_clicked() { command(&ReportTool::SendNewPage, noPatientText()); }
void ReportTool::on_pushButton_delete_clicked() { command(&ReportTool::SendDeletePage, noPatientText()); }
void ReportTool::on_pushButton_preview_clicked() { command(&ReportTool::SendPrintPreview, noPatientText()); }

void ReportTool::on_pushButton_print_clicked()
{
    MyLogger::log_qInfo(kLogTag, "on_pushButton_print_clicked << start", "");
    command(&ReportTool::SendPrint, noPatientText());
    // Logged after the directly connected slots have returned, and also when the command was
    // refused.
    MyLogger::log_qInfo(kLogTag, "on_pushButton_print_clicked << end", "");
}

void ReportTool::on_pushButton_horizontal_clicked() { command(&ReportTool::SendHorizontal, noPatientText()); }
void ReportTool::on_pushButton_vertical_clicked() { command(&ReportTool::SendVertical, noPatientText()); }
void ReportTool::on_pushButton_setting_clicked() { command(&ReportTool::SendSetting, noPatientText()); }
void ReportTool::ReceiveDeletePageEnable(bool enable) { ui->pushButton_delete->setEnabled(enable); }

// ready_ guards only the time of the emit itself; this state lasts until a call with false, so it
// can cover printing that goes on after the click has been handled.
void ReportTool::ReceivePrintBusy(bool busy)
{
    for (QPushButton *button : {ui->pushButton_print, ui->pushButton_preview, ui->pushButton_pdf}) {
        button->setEnabled(!busy);
        if (busy)
            button->setCursor(Qt::BusyCursor);
        else
            button->unsetCursor();
    }
}
void ReportTool::on_pushButton_openReport_clicked() { command(&ReportTool::SendOpenReport, noPatientText()); }
void ReportTool::on_pushButton_saveReport_clicked() { command(&ReportTool::SendSaveReport, noPatientText()); }
void ReportTool::on_pushButton_pdf_clicked() { command(&ReportTool::SendExport, noPatientText()); }

void ReportTool::on_lineEdit_fontSize_editingFinished()
{
    const QString text = ui->lineEdit_fontSize->text();
    if (text.isEmpty())
        return;
    bool number = false;
    const int size = text.toInt(&number);
    if (!number || size < ReportFont::kSmallest || size > ReportFont::kLargest) {
        ui->lineEdit_fontSize->setText(fontSizeShown_);
        return;
    }
    // Brings the text to the form fontSizeShown_ has, "045" to "45", so that comparing the two
    // strings compares the sizes. An unchanged size is then neither saved nor drawn again, for
    // instance when editing ends twice.
    ui->lineEdit_fontSize->setText(QString::number(size));
    if (QString::number(size) == fontSizeShown_)
        return;
    SettingSave save(this);
    if (!save.take(SettingStore().UpdateReportSettingValue("FontSize", QString::number(size)))) {
        ui->lineEdit_fontSize->setText(fontSizeShown_);  // the stored size
        return;
    }
    save.onFailure([this] { showStoredSizes(); });
    // Set before the signal, so a slot that leads back here already finds the new size in force.
    fontSizeShown_ = QString::number(size);
    emit SendRefreshReport();
}

// A change of paper also resets the font size to the default: a 45 typed earlier becomes 60. The
// constructor's setCurrentIndex() can trigger this too.
void ReportTool::on_comboBox_pageSize_currentIndexChanged(int index)
{
    const QString fontSize = fontSizeOfPageSize(index);
    SettingStore store;
    SettingSave save(this);
    // FontSize is tried only once PageSize was taken. If the second fails, the first may already
    // be stored, so the fallback reads the store instead of restoring the old values.
    if (save.take(store.UpdateReportSettingValue("PageSize", QString::number(index))) &&
        save.take(store.UpdateReportSettingValue("FontSize", fontSize))) {
        fontSizeShown_ = fontSize;
        ui->lineEdit_fontSize->setText(fontSize);
        save.onFailure([this] { showStoredSizes(); });
        emit SendRefreshReport();
    } else {
        showStoredSizes();
    }
}

void ReportTool::showStoredSizes()
{
    // The tool bar shows the stored paper and font size, the report drawn with them.
    const QStringList stored = SettingStore().GetReportSetting();
    // Without the blocker, setting the index would run the change handler, which saves again and
    // overwrites the font size just read. It silences the combo box alone; SendRefreshReport still
    // goes out.
    const QSignalBlocker quiet(ui->comboBox_pageSize);
    ui->comboBox_pageSize->setCurrentIndex(stored.value(3).toInt());
    fontSizeShown_ = QString::number(ReportFont::fromText(stored.value(4)));
    ui->lineEdit_fontSize->setText(fontSizeShown_);
    emit SendRefreshReport();
}
