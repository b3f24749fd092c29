/*
 * Builds the print dialog in code, turns the state of its fields into a PrintQueue::Choice and
 * checks that choice before closing. The PDF entry is the last one in the printer list, and
 * printerChosen(), choice() and accept() recognise it by that position alone, so nothing may be
 * added after it. The constructor ends by running the two enabling routines once, because filling
 * the fields happens before their signals are connected. accept() first makes the spin boxes take
 * typed text, then reads choice(), and closes either directly or from the answer to the overwrite
 * question.
 */
#include "Report/ReportPrintDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "Landing/ShellMessage.h"

namespace {
// The words of Qt's own print dialog, in Qt's catalogues.
QString dialogText(const char *text) { return QCoreApplication::translate("QPrintDialog", text); }
// The texts have to match Qt's own source strings to the letter, the ampersand included:
// translate() hands back the English text when the context has no such entry.
QString widgetText(const char *text) { return QCoreApplication::translate("QPrintWidget", text); }
QString outputText(const char *text) { return QCoreApplication::translate("QPrintSettingsOutput", text); }
}  // namespace

// A page count below 1 is raised to 1, which keeps the spin boxes' range of 1 to pageCount_ in
// order and gives the page list check a usable limit.
ReportPrintDialog::ReportPrintDialog(const QStringList &printers, const QString &preferred, int pageCount,
                                     QWidget *parent)
    : QDialog(parent), pageCount_(std::max(1, pageCount))
{
    setObjectName(QStringLiteral("reportPrintDialog"));
    setWindowTitle(dialogText("Print"));

    auto *printer = new QGroupBox(widgetText("Printer"), this);
    auto *printerForm = new QFormLayout(printer);
    printers_ = new QComboBox(printer);
    printers_->setObjectName(QStringLiteral("printers"));
    printers_->addItems(printers);
    printers_->addItem(dialogText("Print to File (PDF)"));
    // indexOf() gives -1 for a queue that is not listed, and max() turns that into 0. With
    // printers A and B, a preferred B opens on index 1 and an unknown name on A; with no printers
    // at all, index 0 is the PDF entry.
    printers_->setCurrentIndex(std::max(0, int(printers.indexOf(preferred))));
    printerForm->addRow(widgetText("&Name:"), printers_);
    auto *fileRow = new QHBoxLayout;
    file_ = new QLineEdit(printer);
    file_->setObjectName(QStringLiteral("filename"));
    auto *browse = new QPushButton(widgetText("..."), printer);
    browse->setObjectName(QStringLiteral("fileBrowser"));
    // Push buttons in a QDialog become the default while they have the focus; without this, Enter
    // on the browse button would open the file dialog instead of printing.
    browse->setAutoDefault(false);
    fileRow->addWidget(file_);
    fileRow->addWidget(browse);
    auto *fileLabel = new QLabel(widgetText("Output &file:"), printer);
    fileLabel->setBuddy(file_);
    printerForm->addRow(fileLabel, fileRow);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getSaveFileName(this, dialogText("Print To File ..."), file_->text(),
                                                            QStringLiteral("*.pdf"));
        // A cancelled file dialog returns an empty string, and the path typed before is kept.
        if (!chosen.isEmpty())
            file_->setText(chosen);
    });

    auto *range = new QGroupBox(outputText("Print range"), this);
    auto *rangeGrid = new QGridLayout(range);
    all_ = new QRadioButton(outputText("Print all"), range);
    all_->setObjectName(QStringLiteral("printAll"));
    all_->setChecked(true);
    range_ = new QRadioButton(outputText("Pages from"), range);
    range_->setObjectName(QStringLiteral("printRange"));
    from_ = new QSpinBox(range);
    from_->setObjectName(QStringLiteral("from"));
    to_ = new QSpinBox(range);
    to_->setObjectName(QStringLiteral("to"));
    // Both boxes start at 1, the lowest value allowed, and to_ is then moved to the last page, so
    // the range first covers the whole report. A typed 0 is corrected to 1 instead of going back
    // to the earlier value.
    for (QSpinBox *box : {from_, to_}) {
        box->setRange(1, pageCount_);
        box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    }
    to_->setValue(pageCount_);
    list_ = new QRadioButton(outputText("Pages"), range);
    list_->setObjectName(QStringLiteral("pagesRadioButton"));
    pageList_ = new QLineEdit(range);
    pageList_->setObjectName(QStringLiteral("pagesLineEdit"));
    pageList_->setToolTip(outputText("Specify pages or ranges separated by commas. Ranges are specified by two numbers "
                                     "separated by a hyphen. E.g: 3,5-7,9 prints pages 3, 5, 6, 7 and 9."));
    rangeGrid->addWidget(all_, 0, 0, 1, 4);
    rangeGrid->addWidget(range_, 1, 0);
    rangeGrid->addWidget(from_, 1, 1);
    rangeGrid->addWidget(new QLabel(outputText("to"), range), 1, 2);
    rangeGrid->addWidget(to_, 1, 3);
    rangeGrid->addWidget(list_, 2, 0);
    rangeGrid->addWidget(pageList_, 2, 1, 1, 3);
    const auto rangeChosen = [this] {
        from_->setEnabled(range_->isChecked());
        to_->setEnabled(range_->isChecked());
        pageList_->setEnabled(list_->isChecked());
    };
    // One click makes two buttons toggle, the one switched off and the one switched on.
    // rangeChosen reads the buttons' states and not the signal's argument, so the last call leaves
    // the fields right.
    for (QRadioButton *button : {all_, range_, list_})
        connect(button, &QRadioButton::toggled, this, rangeChosen);
    // Typing into a field chooses its way.
    connect(pageList_, &QLineEdit::textEdited, list_, [this] { list_->setChecked(true); });
    // Print all was checked before the connections existed, so this call is what first disables
    // the range and list fields.
    rangeChosen();

    auto *output = new QGroupBox(outputText("Copies"), this);
    auto *outputForm = new QFormLayout(output);
    copies_ = new QSpinBox(output);
    copies_->setObjectName(QStringLiteral("copies"));
    copies_->setRange(1, 999);
    copies_->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    outputForm->addRow(outputText("Copies:"), copies_);
    collate_ = new QCheckBox(outputText("Collate"), output);
    collate_->setObjectName(QStringLiteral("collate"));
    collate_->setChecked(true);
    reverse_ = new QCheckBox(outputText("Reverse"), output);
    reverse_->setObjectName(QStringLiteral("reverse"));
    outputForm->addRow(collate_);
    outputForm->addRow(reverse_);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Only the caption changes: the button keeps its accept role and still triggers accepted.
    buttons->button(QDialogButtonBox::Ok)->setText(dialogText("&Print"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &ReportPrintDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ReportPrintDialog::reject);

    auto *lower = new QHBoxLayout;
    lower->addWidget(range, 1);
    lower->addWidget(output);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(printer);
    layout->addLayout(lower);
    layout->addWidget(buttons);

    // Connected after the list is filled and the index set, so neither of these runs
    // printerChosen() while file_ or list_ is not yet created; hence the explicit call below.
    connect(printers_, qOverload<int>(&QComboBox::currentIndexChanged), this, &ReportPrintDialog::printerChosen);
    printerChosen();
}

void ReportPrintDialog::printerChosen()
{
    const bool toFile = printers_->currentIndex() == printers_->count() - 1;
    file_->setEnabled(toFile);
    // The browse button has no member and is found by the object name the constructor gives it.
    // The two names must stay equal, as findChild() returns null otherwise and the result is used
    // unchecked.
    findChild<QPushButton *>(QStringLiteral("fileBrowser"))->setEnabled(toFile);
    // The queue selects a page list; a file is drawn with the pages it gets.
    list_->setEnabled(!toFile);
    // A disabled radio button would stay checked and choice() would still return its page list.
    // Checking all_ also disables the list field through toggled; going back to a printer does not
    // restore the list.
    if (toFile && list_->isChecked())
        all_->setChecked(true);
    // Only an empty field gets the default path, so a path the user entered survives switching to
    // a printer and back.
    if (toFile && file_->text().isEmpty())
        file_->setText(QDir::homePath() + QStringLiteral("/print.pdf"));
}

// Sets either file or printer, and either from and to, or pageList, or none of these for Print
// all. What is not set keeps the value a new Choice has.
PrintQueue::Choice ReportPrintDialog::choice() const
{
    PrintQueue::Choice choice;
    if (printers_->currentIndex() == printers_->count() - 1)
        choice.file = file_->text().trimmed();
    else
        choice.printer = printers_->currentText();
    choice.copies = copies_->value();
    choice.collate = collate_->isChecked();
    choice.reverse = reverse_->isChecked();
    if (range_->isChecked()) {
        choice.from = from_->value();
        choice.to = to_->value();
    } else if (list_->isChecked()) {
        // Spaces are dropped so that "3, 5-7" becomes "3,5-7", the form accept() checks and the
        // caller receives.
        choice.pageList = pageList_->text().remove(QLatin1Char(' '));
    }
    return choice;
}

void ReportPrintDialog::tell(const QString &title, const QString &text)
{
    // A notice over the dialog, answered by the main loop; the dialog stays as it was.
    ShellMessage::tell(this, QMessageBox::Warning, title, text);
}

// Each failed check returns without calling the base class, which keeps the dialog open. The
// overwrite question comes last, so it is put only when everything else holds.
void ReportPrintDialog::accept()
{
    // Values typed and not yet taken by the fields count.
    for (QSpinBox *box : {copies_, from_, to_})
        box->interpretText();
    // Read after interpretText(), since choice() takes the boxes' values and not the text being
    // edited.
    const PrintQueue::Choice chosen = choice();
    if (printers_->currentIndex() == printers_->count() - 1) {
        if (chosen.file.isEmpty()) {
            file_->setFocus();
            return;
        }
        const QFileInfo file(chosen.file);
        if (file.isDir()) {
            tell(dialogText("Print"),
                 dialogText("%1 is a directory.\nPlease choose a different file name.").arg(chosen.file));
            return;
        }
        // A file that cannot be written is said here, before the pages are drawn.
        const QFileInfo folder(file.absolutePath());
        // For /home/out/print.pdf the folder looked at is /home/out: it must exist and be
        // writable, as it is not created here. An existing file must be writable too.
        if ((file.exists() && !file.isWritable()) || !folder.isDir() || !folder.isWritable()) {
            tell(dialogText("Print"),
                 dialogText("File %1 is not writable.\nPlease choose a different file name.").arg(chosen.file));
            file_->setFocus();
            return;
        }
    }
    // The boxes already keep both values between 1 and pageCount_, so only their order is left to
    // check; equal values print one page.
    if (range_->isChecked() && from_->value() > to_->value()) {
        tell(dialogText("Print"), dialogText("The 'From' value cannot be greater than the 'To' value."));
        from_->setFocus();
        return;
    }
    // A list the queue would take but that names a page the report does not have prints nothing.
    const auto beyond = [this](const QString &list) {
        // Every number counts, single or end of a range: in a report of 6 pages "2,4-9" is split
        // into 2, 4 and 9, and the 9 makes it true. Text that is no number reads as 0 and passes.
        for (const QString &part : list.split(QLatin1Char(',')))
            for (const QString &end : part.split(QLatin1Char('-')))
                if (end.toInt() > pageCount_)
                    return true;
        return false;
    };
    // The syntax is tested first because beyond() does not notice malformed parts. Both failures
    // give the same message, with the list as typed, spaces included.
    if (list_->isChecked() && (!PrintQueue::isPageList(chosen.pageList) || beyond(chosen.pageList))) {
        tell(dialogText("Invalid Pages Definition"), dialogText("%1 does not follow the correct syntax. Please use ',' to separate ranges and pages, "
                        "'-' to define ranges and make sure ranges do not intersect with each other.")
                 .arg(pageList_->text()));
        pageList_->setFocus();
        return;
    }
    // A file already there is written over only when the user says so.
    if (!chosen.file.isEmpty() && QFileInfo::exists(chosen.file)) {
        // The answer arrives through a callback, by which time the dialog may have been destroyed;
        // the guarded pointer is null then.
        const QPointer<ReportPrintDialog> self(this);
        ShellMessage::ask(
            this, QMessageBox::Question, dialogText("Print"),
            dialogText("%1 already exists.\nDo you want to overwrite it?").arg(chosen.file),
            QMessageBox::Yes | QMessageBox::No,
            [self](QMessageBox::StandardButton button) {
                // Calls the base class directly: the dialog's own accept() would find the file
                // again and repeat the question.
                if (self && button == QMessageBox::Yes)
                    self->QDialog::accept();
            },
            QMessageBox::No);
        // The dialog stays open here; only a Yes in the callback closes it.
        return;
    }
    QDialog::accept();
}
