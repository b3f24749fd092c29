/*
 * Runs the report editor of one patient: its pages, shown one at a time, the thumbnail column, and
 * saving, opening, printing and PDF export. Requests to the server run on workers, and their
 * answers come back later, when the editor may show something else. Saves therefore carry the
 * shared savedId_ object, and print checks the number shownReport_, to tell whether their report
 * is still shown. Saving reads the live pages and currentPatientId_, so it has to come before
 * either is replaced. Print, preview and export share one busy flag and wait first for the pages,
 * then for the server's word.
 */
#include "Report/ReportInterface.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QPointer>
#include <QScrollBar>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include <quillon/platform/Paths.h>

#include "HVKWidget/ImageExport.h"
#include "HVKWidget/patientpreview.h"
#include "Landing/ShellMessage.h"
#include "Patient/PatientPageFetch.h"
#include "Records/ErrorText.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "Records/Patients.h"
#include "Report/OpenReport.h"
#include "Report/Printing.h"
#include "Report/ReportPage.h"
#include "Report/ReportSetting.h"
#include "Report/SaveReport.h"
#include "Report/WidgetTools.h"
#include "SQLService/ChangeNotices.h"
#include "SQLService/PictureCheck.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/JobQueue.h"
#include "Tools/MyLogger.h"
#include "Tools/SafeWrite.h"
#include "ui_ReportInterface.h"

namespace {

// One asker serves all editors of the program. While it is empty, exportPdf opens the ordinary
// file dialog. The function-local static is built on first use, so it can be set before an editor
// exists.
ReportInterface::FileAsker &fileAsker()
{
    static ReportInterface::FileAsker asker;
    return asker;
}

}  // namespace

void ReportInterface::setFileAsker(FileAsker asker) { fileAsker() = std::move(asker); }

ReportInterface::ReportInterface(Service *service, Patients *patients, Doctor doctor, QWidget *parent)
    : QWidget(parent), ui(new Ui::ReportInterface), service_(service), patients_(patients), doctor_(std::move(doctor))
{
    ui->setupUi(this);
    setObjectName("ReportInterface");
    printing_ = new Printing(service_, this);
    printing_->hide();
    // After a print dialog: the report it was opened for must still be shown, and the server is
    // asked again whether it holds its patient and pictures.
    printing_->setStillHeld([this](const Printing::Answer &answer) {
        // whenReportHeld noted these two when the print or preview began, so the question is about
        // that report even if the editor has moved on. On a mismatch the answer is false and the
        // page list of printing_ is left as it is.
        askReportHeld(printedPatient_, printedReport_, [this, answer](bool shown, const QString &gone) {
            // The pages as they are now: one deleted or put in while the server was asked.
            if (shown)
                printing_->setReportPages(pages_);
            answer(shown, gone);
        });
    });
    connect(ui->scrollArea, &HVKQScrollArea::SendHVKQScrollArea_resizeEvent, this,
            &ReportInterface::Receive_HVKQScrollArea_resizeEvent);
    pagesLayout_ = new QVBoxLayout(ui->scrollAreaWidgetContents);
    pagesLayout_->setDirection(QBoxLayout::LeftToRight);
    pagesLayout_->setContentsMargins(4, 4, 4, 4);
    pagesLayout_->setSpacing(20);
    // With this constraint the contents take the layout's minimum and maximum size, so the fixed
    // size that fitPage gives the page decides how far the area scrolls. Hidden pages take no room
    // in the layout.
    pagesLayout_->setSizeConstraint(QLayout::SetMinAndMaxSize);
    ui->scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->scrollArea->setWidgetResizable(true);
    ui->scrollArea->setAlignment(Qt::AlignCenter);

    // The PDF is offered first in the data folder of the settings when there is one, otherwise in
    // the user's documents; later in the folder last chosen.
    SettingStore store;
    const QString dataPath = store.GetBaseSetting().value(1);
    const QString mapped =
        dataPath.isEmpty() ? QString() : QString::fromStdString(quillon::platform::mapDrivePath(dataPath.toStdString()));
    // The mapped path counts only when it names an existing directory; an empty setting, an empty
    // mapping or a missing folder falls back to documentsFolder.
    exportFolder_ = !mapped.isEmpty() && QFileInfo(mapped).isDir() ? mapped : documentsFolder();
    language_ = store.GetLanguageSetting();
    // Needed before anything can be saved: it creates savedId_, which postSave dereferences, with
    // an empty id and a fresh mark.
    showReport(QString());
    updatePageBar();
    if (service_)
        connect(service_->changeNotices(), &ChangeNotices::notice, this, &ReportInterface::ReceiveDataUpdate);
}

ReportInterface::~ReportInterface()
{
    // Pages and thumbnails are children of widgets in this window. Deleting them here takes them
    // out of their parents, so the base destructor does not delete them again; deleting ui frees
    // only the struct of pointers, not the widgets.
    qDeleteAll(pages_);
    qDeleteAll(thumbnails_);
    delete ui;
}

// ---- small pure helpers -------------------------------------------------------------------------

QString ReportInterface::thumbnailTime(const QString &imageTime)
{
    // Repeated spaces count as one separator and parts beyond the second are dropped. Only the
    // second part is changed: 10:20:30 becomes 10-20-30.
    const QStringList parts = imageTime.split(' ', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();
    if (parts.size() == 1)
        return parts.first();
    return parts.at(0) + " " + QString(parts.at(1)).replace(':', '-');
}

// Makes the page 1.4 times as high as wide, after taking 28 pixels off the side that decides. In
// the mode "width" an area 828 wide gives 800 by 1120; in any other mode an area 728 high gives
// 500 by 700. The other side may be larger than the area and is then scrolled.
QSize ReportInterface::fitSize(const QString &mode, const QSize &area)
{
    if (mode == QLatin1String("width")) {
        const int width = area.width() - 28;
        return QSize(width, int(width * 1.4));
    }
    const int height = area.height() - 28;
    return QSize(int(height / 1.4), height);
}

// The time goes down to the second, so two exports for one patient are proposed under different
// names unless both fall into the same second.
QString ReportInterface::exportFileName(const QString &surname, const QString &name, const QString &language,
                                        const QDateTime &now)
{
    return SafeWrite::boundedFileName(ImageExport::personName(language, name, surname),
                                      "_" + now.toString("yyyy-MM-ddhhmmss") + ".pdf");
}

QString ReportInterface::pdfPath(QString chosen)
{
    if (QFileInfo(chosen).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        chosen += ".pdf";
    return chosen;
}

QString ReportInterface::documentsFolder()
{
    // The platform can name a documents folder that does not exist; the home folder is taken then,
    // so the file dialog starts in a real directory.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

bool ReportInterface::askYes(const QString &text, QMessageBox::StandardButton defaultButton)
{
    return ShellMessage::show(this, QMessageBox::Question, tr("Tips"), text, QMessageBox::Yes | QMessageBox::No,
                              defaultButton) == QMessageBox::Yes;
}

// ---- initialising and refreshing ----------------------------------------------------------------

void ReportInterface::ReceiveInitReportInterface()
{
    currentPatientId_ = patients_ ? patients_->GetCurrentPatientGuid() : QString();
    initialise();
}

void ReportInterface::initialise()
{
    // An open still on its way was asked for before this reset; left running, its answer would
    // replace the new empty report.
    if (openAsk_)
        openAsk_->cancel();
    rebuildThumbnails();
    ui->widget_pageTurning->show();
    // With no pages left, ReceiveNewReport neither asks the user nor saves, and goes straight to
    // one empty page. A caller that wants the old report kept has to save it before calling
    // initialise, as ReceiveRefreshReport does.
    removeAllPages();
    ReceiveNewReport();
}

void ReportInterface::ReceiveRefreshReport()
{
    const QString guid = patients_ ? patients_->GetCurrentPatientGuid() : QString();
    if (guid == currentPatientId_) {
        rebuildThumbnails();
        emit SendRefreshReportPages();
    } else {
        // The report belongs to the previous patient: keep a modified one before it goes.
        if (modified_ && !pages_.isEmpty())
            saveAutomatically();
        // The patient may change only after the save above: postSave files the report under
        // currentPatientId_, so in the other order the old report would go to the new patient.
        currentPatientId_ = guid;
        initialise();
    }
    if (!saveReport_) {
        ReceiveSaveReport();
        // The second test is needed because ReceiveSaveReport returns without creating the dialog
        // when there is no page or no patient.
        if (saveReport_)
            saveReport_->hide();
    }
}

// Builds the column anew from the patient's record in patients_. With no patient, or one that
// patients_ does not know, it holds no thumbnails. The stretch added last keeps the thumbnails at
// the top.
void ReportInterface::rebuildThumbnails()
{
    emptyLayout(ui->verticalLayout_preview);
    qDeleteAll(thumbnails_);
    thumbnails_.clear();
    Patient patient;
    if (!currentPatientId_.isEmpty() && patients_ && patients_->GetPatient(currentPatientId_, patient)) {
        const QString toothShow = SettingStore().GetToothShowOnImageSetting();
        const auto downloads = std::make_shared<PictureDownloads>();  // one for the column's thumbnails
        for (const Image &image : patient.images) {
            // An id in deletedImages_ is skipped even while the record still lists the picture, so
            // a rebuild does not bring back a thumbnail that markImageDeleted has removed.
            if (image.source == QLatin1String("Full Mouth") || deletedImages_.contains(image.id))
                continue;
            auto *thumbnail = new PatientPreview(service_, patients_, image.id, thumbnailTime(image.imageTime),
                                                 image.GetSmallMat(), image.source, image.patientType,
                                                 image.toothLocation, toothShow, doctor_,
                                                 ui->scrollAreaWidgetContents_preview, downloads);
            ui->verticalLayout_preview->addWidget(thumbnail);
            connect(thumbnail, &PatientPreview::SendClicked, this, &ReportInterface::slot_itemClicked);
            // If the record lists an id twice, the earlier thumbnail is deleted, which also takes
            // it out of the layout, so one per picture remains. For a new id value gives null, and
            // deleting null does nothing.
            delete thumbnails_.value(image.id);
            thumbnails_.insert(image.id, thumbnail);
        }
    }
    ui->verticalLayout_preview->addStretch();
}

void ReportInterface::slot_itemClicked(QString itemId)
{
    // Keeps a single selection: the clicked thumbnail is left as it is and the others that are
    // selected are cleared.
    for (auto it = thumbnails_.cbegin(); it != thumbnails_.cend(); ++it) {
        if (it.key() != itemId && it.value()->isSelected())
            it.value()->setUnselected();
    }
    selectedImageId_ = itemId;
}

void ReportInterface::ReceiveUser(Doctor doctor) { doctor_ = std::move(doctor); }

// ---- pages --------------------------------------------------------------------------------------

void ReportInterface::removeAllPages()
{
    // Makes print checks still on their way out of date: stillShown compares this number, so even
    // the same report opened again counts as another showing.
    ++shownReport_;
    qDeleteAll(pages_);
    pages_.clear();
    emptyLayout(pagesLayout_);
    // An index of -1 with a count of 0 is the empty state: updatePageBar would show 0 of 0 and
    // hide the bar, and the next ReceiveNewPage starts again at index 0.
    currentPage_ = -1;
    pageCount_ = 0;
}

void ReportInterface::ReceiveNewReport()
{
    if (!pages_.isEmpty()) {
        if (!askYes(tr("Do you want to create a new report?"), QMessageBox::Yes))
            return;
        // Saving comes before the pages are deleted because it reads the contents and the cover
        // from them. A no to the question above leaves the current report as it is.
        if (modified_)
            saveAutomatically();
        qDeleteAll(pages_);
        pages_.clear();
    }
    modified_ = false;
    removeAllPages();
    showReport(QString());
    ReceiveNewPage();
}

void ReportInterface::ReceiveNewPage()
{
    ui->scrollArea->hide();
    for (ReportPage *page : pages_)
        page->hide();
    auto *page = new ReportPage(doctor_, ui->scrollArea);
    // Signals of the editor go to every page and carry this name to say which one is meant. As the
    // counter only goes up here, a page added after a deletion does not get the name of one still
    // present.
    const QString name = "reportPage" + QString::number(pageNameCounter_++);
    page->setObjectName(name);
    page->setAttribute(Qt::WA_StyledBackground);
    connect(this, &ReportInterface::SendInitReportPage, page, &ReportPage::ReceiveInitReportPage);
    // Has to run within the emit: currentReport hands over its local variables to be filled and
    // reads them right after the signal.
    connect(this, &ReportInterface::SendGetReportData, page, &ReportPage::ReceiveGetReportData, Qt::DirectConnection);
    connect(this, &ReportInterface::SendInitReportPageFromServer, page, &ReportPage::ReceiveInitReportPageFromServer);
    connect(this, &ReportInterface::SendRefreshReportPages, page, &ReportPage::ReceiveRefreshReportPages);
    connect(this, &ReportInterface::SendPrint, page, &ReportPage::ReceiveImageId);
    connect(page, &ReportPage::SendReportModify, this, &ReportInterface::ReceiveReportModify);
    connect(page, &ReportPage::SendFit, this, &ReportInterface::ReceiveFit);
    pagesLayout_->addWidget(page);
    fitPage(page);
    page->show();
    pages_.append(page);
    // The new page becomes the current one: with two pages present the index becomes 2 and the
    // count 3. currentPage_ counts from zero and has to stay a valid index into pages_.
    currentPage_ = pageCount_;
    ++pageCount_;
    updatePageBar();
    ui->scrollArea->show();
    // Sent last, when the page is connected, sized and listed; before the connections above the
    // new page would not hear it.
    emit SendInitReportPage(service_, patients_, currentPatientId_, name);
}

void ReportInterface::ReceiveDeletePage()
{
    // The last remaining page cannot be deleted, so there is a page to show after the removal.
    if (pageCount_ <= 1)
        return;
    if (!askYes(tr("Are you sure you want to delete this page?"), QMessageBox::No))
        return;
    ReportPage *page = pages_.takeAt(currentPage_);
    pagesLayout_->removeWidget(page);
    delete page;
    // pageCount_ is still the old count here. Deleting the last of three pages, index 2, steps
    // back to 1; deleting the first leaves the index at 0, which is now the former second page.
    if (currentPage_ == pageCount_ - 1)
        --currentPage_;
    --pageCount_;
    pages_.at(currentPage_)->show();
    updatePageBar();
}

void ReportInterface::on_toolButton_Previous_clicked()
{
    // The bounds keep the index inside pages_. The flag is cleared while the pages are swapped and
    // turns away a click that arrives in the middle of a turn.
    if (!pageTurnReady_ || currentPage_ < 1)
        return;
    pageTurnReady_ = false;
    pages_.at(currentPage_)->hide();
    --currentPage_;
    pages_.at(currentPage_)->show();
    updatePageBar();
    pageTurnReady_ = true;
}

void ReportInterface::on_toolButton_next_clicked()
{
    if (!pageTurnReady_ || currentPage_ >= pageCount_ - 1)
        return;
    pageTurnReady_ = false;
    pages_.at(currentPage_)->hide();
    ++currentPage_;
    pages_.at(currentPage_)->show();
    updatePageBar();
    pageTurnReady_ = true;
}

void ReportInterface::updatePageBar()
{
    // The labels count from one: index 0 of three pages reads 1 of 3, which disables Previous and
    // enables Next. The buttons are set by comparing the label texts, so both labels have to be
    // written first.
    ui->label_currentpage_2->setText(QString::number(currentPage_ + 1));
    ui->label_allpage_2->setText(QString::number(pageCount_));
    ui->widget_pageTurning->setVisible(pageCount_ > 0);
    ui->toolButton_Previous->setEnabled(ui->label_currentpage_2->text() != QLatin1String("1"));
    ui->toolButton_next->setEnabled(ui->label_currentpage_2->text() != ui->label_allpage_2->text());
    emit SendDeletePageEnable(pageCount_ > 1);
}

// ---- fitting ------------------------------------------------------------------------------------

void ReportInterface::fitPage(ReportPage *page)
{
    page->setFitMode(fitMode_);
    const QSize size = fitSize(fitMode_, ui->scrollArea->size());
    // Equal minimum and maximum fix the page's size, so the layout can neither stretch nor squeeze
    // it.
    page->setMinimumSize(size);
    page->setMaximumSize(size);
}

void ReportInterface::fitAll()
{
    for (ReportPage *page : pages_)
        fitPage(page);
}

void ReportInterface::ReceiveHorizontal()
{
    fitMode_ = "width";
    fitAll();
}

void ReportInterface::ReceiveVertical()
{
    fitMode_ = "height";
    fitAll();
}

void ReportInterface::ReceiveFit(QString mode)
{
    // Unknown words are dropped here because fitSize would treat them as height.
    if (mode != QLatin1String("width") && mode != QLatin1String("height"))
        return;
    fitMode_ = mode;
    fitAll();
}

void ReportInterface::Receive_HVKQScrollArea_resizeEvent()
{
    if (pages_.isEmpty())
        return;
    fitAll();
    QWidget *contents = ui->scrollArea->widget();
    if (fitMode_ == QLatin1String("height")) {
        // Centres the page by hand: an area 1000 wide with a page 500 wide puts the contents at
        // 250. The maximum width is read because fitPage has just set it, while the actual width
        // may follow only when the layout runs.
        const int pageWidth = pages_.at(qMax(currentPage_, 0))->maximumWidth();
        contents->move(ui->scrollArea->width() / 2 - pageWidth / 2, 0);
    } else {
        contents->move(0, 0);
    }
}

void ReportInterface::ReceiveReportModify(bool modified)
{
    modified_ = modified;
    // postSave notes this count when a save is queued and compares it when the answer comes, so a
    // change made during the save keeps the report modified.
    if (modified)
        ++changes_;
}

// ---- saving -------------------------------------------------------------------------------------

QPixmap ReportInterface::grabFirstPage()
{
    if (pages_.isEmpty())
        return QPixmap();
    // The order of hiding and showing also works when the current page is the first: it is hidden,
    // shown for the picture, hidden, and shown again by the last step. With an index outside the
    // list value gives null and only the first page is handled.
    ReportPage *current = pages_.value(currentPage_);
    if (current)
        current->hide();
    pages_.first()->show();
    const QPixmap picture = pages_.first()->grab(QRect(QPoint(0, 0), QSize(-1, -1)));
    pages_.first()->hide();
    if (current)
        current->show();
    return picture;
}

void ReportInterface::ReceiveSaveReport()
{
    if (pages_.isEmpty() || currentPatientId_.isEmpty())
        return;
    const QPixmap whole = grabFirstPage();
    // The cover has a quarter of each side: a page of 800 by 1120 gives 200 by 280.
    cover_ = whole.scaled(whole.width() / 4, whole.height() / 4, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    delete saveReport_;
    // The dialog gets the cover made now. Its answer calls ReceiveSaveReportToService, which reads
    // the pages afresh at that time but uses this same cover_.
    saveReport_ = new SaveReport(service_, cover_, currentReportId_, this);
    connect(saveReport_, &SaveReport::SendSaveReportToService, this, &ReportInterface::ReceiveSaveReportToService);
    connect(this, &ReportInterface::SendSaveResult, saveReport_, &SaveReport::ReceiveSaveResult);
    connect(this, &ReportInterface::SendSaveNote, saveReport_, &SaveReport::ReceiveSaveNote);
    saveReport_->show();
}

// Adds the pages in the order of pages_. cover_ has to be set beforehand, as ReceiveSaveReport and
// saveAutomatically do.
Report ReportInterface::currentReport(const QString &name, const QString &comment)
{
    Report report;
    report.cover = cover_;
    report.name = name;
    report.comment = comment;
    report.time = QDate::currentDate().toString("yyyy/MM/dd");
    for (ReportPage *page : pages_) {
        QString time, imageId, imageText, text, fontSize, textAlign;
        cv::Mat picture;
        int imageBLType = 0, textBLType = 0;
        QColor imageBLColor, imageBGColor, textColor, textBLColor, textBGColor;
        emit SendGetReportData(page->objectName(), time, picture, imageId, imageText, imageBLType, imageBLColor,
                               imageBGColor, text, fontSize, textAlign, textColor, textBLType, textBLColor,
                               textBGColor);
        Page stored;
        stored.time = time;
        stored.picture = picture;
        stored.imageId = imageId;
        stored.imageText = imageText;
        stored.imageBLType = imageBLType;
        stored.imageBLColor = imageBLColor;
        stored.imageBGColor = imageBGColor;
        stored.text = text;
        stored.fontSize = fontSize;
        stored.textAlign = textAlign;
        stored.textColor = textColor;
        stored.textBLType = textBLType;
        stored.textBLColor = textBLColor;
        stored.textBGColor = textBGColor;
        report.addPage(stored);
    }
    return report;
}

void ReportInterface::ReceiveSaveReportToService(QString name, QString comment)
{
    const Report report = currentReport(name, comment);
    postSave(report, false);
}

bool ReportInterface::isSaving() const { return saveWorker_ && saveWorker_->pending() > 0; }

// Queues one save; its answer goes out as SendSaveResult, with the code and whether the report may
// have been stored without a confirmation. A missing patient or service is answered at once with
// 0, a deleted patient with kPatientDeleted, and nothing is queued. With keepStoredNames a report
// that already has an id takes its name and comment from the stored one.
void ReportInterface::postSave(Report report, bool keepStoredNames)
{
    Patient patient;
    if (!patients_ || !service_ || !patients_->GetPatient(currentPatientId_, patient)) {
        emit SendSaveResult(0, false);
        return;
    }
    if (patientGone()) {
        emit SendSaveResult(Service::kPatientDeleted, false);
        return;
    }
    // The request waits on the save worker, one save at a time; the page goes on meanwhile and
    // answers when the result comes. Saves of one report follow each other there, so the first
    // one's id reaches the next (an update, never a second report).
    if (!saveWorker_)
        saveWorker_ = new JobQueue(this);
    Service worker = service_->forWorker();
    // Shared, not copied: an id written by one job is seen by the next one queued for the same
    // report, and comparing the pointer later tells whether that report is still the one shown.
    const std::shared_ptr<SavedId> shown = savedId_;
    const QString owner = currentPatientId_;
    const int changesAtStart = changes_;
    const QSet<QString> knownDeleted = deletedImages_;
    saveWorker_->post(
        [worker, report, keepStoredNames, shown, owner, knownDeleted]() mutable {
            // Cells whose picture is gone from the server are stored empty: their page numbers and images.
            QStringList dropped, droppedIds;
            // Empties the cells whose id satisfies gone and notes them in two parallel lists, the
            // page number counted from one and the image id. An emptied cell has no id and is
            // skipped by the second pass, so no page is noted twice.
            auto drop = [&](const std::function<bool(const QString &)> &gone) {
                for (int i = 0; i < report.pages.size(); ++i) {
                    Page &page = report.pages[i];
                    if (page.imageId.isEmpty() || !gone(page.imageId))
                        continue;
                    dropped << QString::number(i + 1);
                    droppedIds << page.imageId;
                    page.imageId.clear();
                    page.imageText.clear();
                }
            };
            // Whether the save may be stored without an answer having said so.
            bool unknown = false;
            auto outcome = [&](int code) {
                return QVariant(QVariantMap{
                    {"code", code}, {"unknown", unknown}, {"pages", dropped}, {"images", droppedIds}});
            };
            drop([&](const QString &id) { return knownDeleted.contains(id); });
            if (!shown->get().isEmpty())
                report.id = shown->get();
            if (keepStoredNames && !report.id.isEmpty()) {
                Report stored;
                // Given up before anything is written; otherwise the name made from the time would
                // replace the one the user gave.
                if (worker.queryReport(report.id, stored) != 1000)
                    return QVariant();  // not saved, as a stored report that cannot be read
                report.name = stored.name;
                report.comment = stored.comment;
            }
            int code = 0;
            if (report.id.isEmpty()) {
                // A new report carries its mark; after a save whose answer was lost, the server
                // is asked for the report of that mark first, and that one is updated.
                report.saveMark = shown->mark();
                bool maybe = false;
                code = worker.addReportUnlessStored(owner, report, shown->maybeStored(), kStoredSettleMs, &maybe);
                // The doubt is kept in the shared object, so the next save of this report passes
                // it on as maybeStored; unknown only travels with the answer of this save.
                shown->setMaybeStored(maybe);
                unknown = maybe && code == 800;
            } else {
                code = worker.updateReport(owner, report);
                unknown = worker.answerLost(code);
            }
            // Refused as a record of a deleted patient (the notice missed): the server's word on the patient.
            if (code == Service::kImageDeleted && worker.patientExists(owner) == 0)
                code = Service::kPatientDeleted;
            if (code != 1000)
                return outcome(code);
            // Set right after success and before the check below: the report exists from here on,
            // so a further save has to update it even if the second update fails.
            shown->set(report.id);
            // A deletion this workstation did not hear of (its notice socket was down): the
            // server's image list is the word, and the stored report is made to hold no such cell.
            bool cells = false;
            for (const Page &page : report.pages)
                cells = cells || !page.imageId.isEmpty();
            QStringList listed;
            // A list that cannot be read drops nothing, and the save still counts as done. The
            // second update goes out only when this pass emptied a further cell; if it fails, the
            // code stays 1000 and the log names the report.
            if (cells && worker.listedImageIds(owner, &listed) == 1000) {
                const int before = dropped.size();
                drop([&](const QString &id) { return !listed.contains(id); });
                if (dropped.size() > before && worker.updateReport(owner, report) != 1000)
                    MyLogger::log_qWarning("ReportInterface", "the report still names a deleted picture: ", report.id);
            }
            return outcome(code);
        },
        [this, shown, changesAtStart, owner](const QVariant &result) {
            // An automatic save that could not read the stored name ends here: no state changes
            // and no result signal goes out.
            if (!result.isValid())
                return;
            const QVariantMap out = result.toMap();
            const int code = out.value("code").toInt();
            const bool unknown = out.value("unknown").toBool();
            const QStringList dropped = out.value("pages").toStringList();
            const QStringList droppedIds = out.value("images").toStringList();
            // Done whatever the code is and whichever report is shown now, since a picture gone
            // from the server is gone for all of them.
            for (const QString &id : droppedIds)
                markImageDeleted(id);
            if (code == Service::kPatientDeleted)
                deletedPatient_ = owner;
            // The page may show another report by now; its own state stays as it is then.
            // What an earlier request of this save stored was deleted elsewhere: a next save is a new report.
            if (code == Service::kSavedRecordDeleted && shown == savedId_)
                savedId_ = std::make_shared<SavedId>(QString(), Service::newSaveMark());
            // The same object means that the saved report is still the one shown. modified_ is
            // cleared only if no change was counted since queueing: with a count of 7 then and 8
            // now it stays set.
            if (code == 1000 && shown == savedId_) {
                currentReportId_ = shown->get();
                if (changes_ == changesAtStart)
                    modified_ = false;
                // markImageDeleted has already marked these cells. Once the report is stored
                // without the picture the page is told to forget it; after a failed save the mark
                // stays.
                for (ReportPage *page : qAsConst(pages_))
                    if (droppedIds.contains(page->imageId()))
                        page->forgetDeletedPicture();
            }
            if (code == 1000 && !dropped.isEmpty()) {
                // Pictures this workstation deleted itself are told apart from those deleted elsewhere.
                QStringList here, elsewhere, notes;
                // The number at i belongs to the id at i. With pages 2 and 5 dropped and only the
                // picture of page 5 deleted here, the first note names page 2 and the second page
                // 5.
                for (int i = 0; i < dropped.size() && i < droppedIds.size(); ++i)
                    (deletedHere(droppedIds.at(i)) ? here : elsewhere) << dropped.at(i);
                if (!elsewhere.isEmpty())
                    notes << tr("The report was saved without the picture of page %1: it was deleted on another "
                                "workstation")
                                 .arg(elsewhere.join(", "));
                if (!here.isEmpty())
                    notes << tr("The report was saved without the picture of page %1: it was deleted").arg(here.join(", "));
                emit SendSaveNote(notes.join("\n"));
            }
            emit SendSaveResult(code, unknown);
        });
}

// The first page has to exist still for the cover, and currentPatientId_ has to be the report's
// own patient, since postSave takes it as the owner. The pages may go as soon as this returns,
// because the queued job holds its own Report.
void ReportInterface::saveAutomatically()
{
    // A stored report keeps its name and comment (read from the server on the save worker); a
    // new one is named by the time.
    cover_ = grabFirstPage();
    postSave(currentReport(QDateTime::currentDateTime().toString("yyyyMMdd_hhmmss"), QString()), true);
}

// Gives what is shown a new identity: answers to earlier saves hold the former SavedId object and
// no longer match. With an id the next save updates that report; with an empty one the fresh mark
// lets a later save find a report already stored under it.
void ReportInterface::showReport(const QString &id)
{
    currentReportId_ = id;
    savedId_ = std::make_shared<SavedId>(id, id.isEmpty() ? Service::newSaveMark() : QString());
}

// ---- opening ------------------------------------------------------------------------------------

void ReportInterface::ReceiveOpenReport()
{
    delete openReport_;
    openReport_ = new OpenReport(service_, patients_, currentPatientId_, this);
    connect(openReport_, &OpenReport::SendOpenReportId, this, &ReportInterface::ReceiveOpenReportId);
    connect(openReport_, &OpenReport::SendDeleteReport, this, &ReportInterface::ReceiveDeleteReport);
    openReport_->show();
}

void ReportInterface::ReceiveOpenReportId(QString reportId)
{
    if (!service_)
        return;
    // The report comes on a worker; a newer open, another patient or the page's end drops it.
    if (!openAsk_)
        openAsk_ = new PatientPageFetch(this);
    struct Answer {
        int code = 0;
        Report report;
    };
    // Filled by the worker part and read afterwards by the answering part; shared ownership keeps
    // it alive for whichever of the two is released last.
    auto answer = std::make_shared<Answer>();
    openAsk_->run(
        *service_,
        [answer, reportId](Service &worker, const PatientPageFetch::Superseded &) {
            answer->code = worker.queryReport(reportId, answer->report);
        },
        [this, answer, reportId] {
            if (answer->code != 1000) {
                ShellMessage::tell(this, QMessageBox::Information, tr("Tips"),
                                   ErrorText().ServerErrorText(answer->code) + "," + tr("failed to open report"));
                return;
            }
            showStoredReport(reportId, answer->report);
        });
}

bool ReportInterface::isOpening() const { return openAsk_ && openAsk_->loading(); }

void ReportInterface::showStoredReport(const QString &reportId, const Report &report)
{
    // Reached only with a report already read, so a failed open leaves the shown pages alone.
    // Changes are saved first because saving needs the old pages and the old savedId_, both
    // replaced just below.
    if (modified_)
        saveAutomatically();
    removeAllPages();
    showReport(reportId);
    for (const Page &page : report.pages) {
        ReceiveNewPage();
        // ReceiveNewPage has just appended the page, so the last one is the one to fill.
        emit SendInitReportPageFromServer(pages_.last()->objectName(), page);
    }
    if (pages_.isEmpty())
        ReceiveNewPage();  // a stored report without pages opens as one empty page
    // ReceiveNewPage leaves the last page visible; the view goes back to the first one here.
    pages_.at(currentPage_)->hide();
    currentPage_ = 0;
    pages_.first()->show();
    updatePageBar();
    // Cleared at the end, since filling the pages may have set it through ReceiveReportModify.
    modified_ = false;
}

void ReportInterface::ReceiveDeleteReport(QString reportId)
{
    // The pages stay on screen and only the tie to the deleted report is cut: the next save stores
    // them as a new report instead of updating an id that is gone.
    if (reportId == currentReportId_)
        showReport(QString());
}

// ---- pictures deleted here or on another workstation --------------------------------------------

void ReportInterface::ReceiveDataUpdate(QString kind, QString value)
{
    // Notices about other patients are passed over. A matching one is only a reason to ask the
    // server; neither check takes the notice itself as proof.
    if (currentPatientId_.isEmpty() || value != currentPatientId_)
        return;
    if (kind == QLatin1String("deleteImageLogic"))
        checkDeletedImages();
    else if (kind == QLatin1String("deletePatientLogic"))
        checkDeletedPatient();
}

void ReportInterface::checkDeletedPatient()
{
    if (!service_ || patientGone())
        return;
    // A newer notice's check supersedes an older one still on its way.
    if (!patientAsk_)
        patientAsk_ = new PatientPageFetch(this);
    const QString owner = currentPatientId_;
    // Starts at -1 so that a question left without an answer does not look like 0, the one value
    // taken to mean that the patient is gone.
    const auto exists = std::make_shared<int>(-1);
    patientAsk_->run(
        *service_,
        [owner, exists](Service &worker, const PatientPageFetch::Superseded &) { *exists = worker.patientExists(owner); },
        [this, owner, exists] {
            // Only the server's word that it no longer holds the patient counts.
            if (*exists != 0)
                return;
            // A save on its way says it itself when the server refuses it: told once, after it.
            if (isSaving()) {
                // The helper object carries the connection, so deleting it makes this a single
                // wait. If the save was refused because of the deleted patient, its answer has set
                // deletedPatient_, and markPatientDeleted returns without another message.
                auto *once = new QObject(this);
                connect(saveWorker_, &JobQueue::drained, once, [this, owner, once] {
                    once->deleteLater();
                    markPatientDeleted(owner);
                });
                return;
            }
            markPatientDeleted(owner);
        });
}

void ReportInterface::markPatientDeleted(const QString &patientId)
{
    // A repeated call for the same patient ends here, so the message comes once. A patient who is
    // no longer the current one is noted without a message.
    if (patientId.isEmpty() || deletedPatient_ == patientId)
        return;
    deletedPatient_ = patientId;
    if (patientId == currentPatientId_)
        ShellMessage::tell(this, QMessageBox::Information, tr("Tips"),
                           tr("The patient no longer exists on the data server; the report cannot be saved"));
}

void ReportInterface::checkDeletedImages()
{
    if (!service_)
        return;
    // The images the page knows of now: one stored after the question went out may be missing
    // from the answer without being deleted.
    QStringList asked;
    Patient patient;
    if (patients_ && patients_->GetPatient(currentPatientId_, patient))
        for (const Image &image : patient.images)
            asked << image.id;
    for (ReportPage *page : qAsConst(pages_))
        if (!page->imageId().isEmpty() && !asked.contains(page->imageId()))
            asked << page->imageId();
    for (const QString &id : qAsConst(deletedImages_))
        asked.removeAll(id);
    if (asked.isEmpty())
        return;
    // A newer notice's check supersedes an older one still on its way: it asks about as much.
    if (!imagesAsk_)
        imagesAsk_ = new PatientPageFetch(this);
    const QString owner = currentPatientId_;
    const auto listed = std::make_shared<QStringList>();
    const auto answered = std::make_shared<bool>(false);
    imagesAsk_->run(
        *service_,
        [owner, listed, answered](Service &worker, const PatientPageFetch::Superseded &) {
            *answered = worker.listedImageIds(owner, listed.get()) == 1000;
        },
        [this, owner, asked, listed, answered] {
            // A failed request leaves answered false, so an unreadable list is not taken for an
            // empty one. Otherwise the ids noted before the question are compared: with A and B
            // asked and A and C listed, B is marked and C is ignored.
            if (!*answered || owner != currentPatientId_)
                return;
            for (const QString &id : asked)
                if (!listed->contains(id))
                    markImageDeleted(id);
        });
}

// Notices, saves and print checks all end here, and a picture may come more than once: the second
// time take finds no thumbnail. Taking it out of the map first keeps other methods from meeting a
// thumbnail that only waits for deleteLater.
void ReportInterface::markImageDeleted(const QString &imageId)
{
    if (imageId.isEmpty())
        return;
    deletedImages_.insert(imageId);
    if (PatientPreview *thumbnail = thumbnails_.take(imageId)) {
        ui->verticalLayout_preview->removeWidget(thumbnail);
        thumbnail->hide();
        thumbnail->deleteLater();
    }
    const bool here = deletedHere(imageId);
    for (ReportPage *page : qAsConst(pages_))
        if (page->imageId() == imageId)
            page->markPictureDeleted(here);
}

bool ReportInterface::deletedHere(const QString &imageId) const { return service_ && service_->deletedHere(imageId); }

// ---- an image from the diagnosis page -----------------------------------------------------------

void ReportInterface::ReceivePrint(QString imageId)
{
    if (modified_ && !pages_.isEmpty())
        saveAutomatically();
    removeAllPages();
    ReceiveNewPage();
    currentPage_ = 0;
    pages_.first()->show();
    updatePageBar();
    modified_ = true;
    // The signal carries no page name. It reaches only the new page because removeAllPages has
    // deleted the others, so it has to come after both calls above.
    emit SendPrint(imageId);
    if (deletedImages_.contains(imageId))
        pages_.first()->markPictureDeleted(deletedHere(imageId));
}

// ---- printing, preview, export ------------------------------------------------------------------

void ReportInterface::setPrintBusy(bool busy)
{
    // Print, preview and export return at once while this is set. The one that sets it has to see
    // it cleared on every way out, also after a cancelled dialog or when another report is shown,
    // or all three stay refused.
    printBusy_ = busy;
    emit SendPrintBusy(busy);
}

// Gives each picture once, in page order. Empty cells and pictures already known as deleted are
// left out, so a cell marked as deleted does not by itself stop the printing of the rest.
QStringList ReportInterface::shownImageIds() const
{
    QStringList ids;
    for (const ReportPage *page : pages_)
        if (!page->imageId().isEmpty() && !page->pictureDeleted() && !deletedImages_.contains(page->imageId()) &&
            !ids.contains(page->imageId()))
            ids << page->imageId();
    return ids;
}

QString ReportInterface::patientGoneReason()
{
    return QCoreApplication::translate("Service", "The patient no longer exists on the data server");
}

// Returns false when the patient or the showing number differs: noted at 4, with the pages removed
// once since, it is now 5. gone is written only when the report is still shown and its patient is
// known to be deleted, so callers pass an empty string.
bool ReportInterface::stillShown(const QString &patientId, int report, QString *gone) const
{
    if (patientId != currentPatientId_ || report != shownReport_)
        return false;
    if (patientGone())
        *gone = patientGoneReason();
    return true;
}

void ReportInterface::whenReportHeld(std::function<void(const QString &gone)> then)
{
    // Notes what is about to be printed; the check of the print dialog and the one after the
    // scheduler's answer compare with these two. then runs only if that report is still shown, and
    // from there on the busy flag is its to clear.
    printedPatient_ = currentPatientId_;
    printedReport_ = shownReport_;
    askReportHeld(printedPatient_, printedReport_, [this, then = std::move(then)](bool shown, const QString &gone) {
        // Another report or patient shown meanwhile: what was asked for is no longer there.
        if (!shown) {
            setPrintBusy(false);
            return;
        }
        then(gone);
    });
}

// Answers whether the report is still shown and gives a reason not to go on, empty if there is
// none. It calls itself again for pictures added during a check: with A shown it asks about A; if
// B came meanwhile, A is passed in asked and only B is checked. It ends when a round finds no new
// picture.
void ReportInterface::askReportHeld(const QString &guid, int report, std::function<void(bool, const QString &)> then,
                                    QStringList asked)
{
    QString gone;
    if (!stillShown(guid, report, &gone)) {
        then(false, QString());
        return;
    }
    QStringList ids = shownImageIds();
    for (const QString &id : qAsConst(asked))
        ids.removeAll(id);
    // Here then runs within this call; with a question to the server it runs later, so callers
    // cannot rely on either order.
    if (!gone.isEmpty() || !service_ || guid.isEmpty()) {
        then(true, gone);
        return;
    }
    // A check still on its way when the editor closes neither holds the closing nor is answered.
    if (!heldAsk_)
        heldAsk_ = new PatientPageFetch(this);
    const auto said = std::make_shared<QStringList>();
    heldAsk_->run(
        *service_,
        [said, guid, ids, heard = service_->changeNotices()->deletionCounts()](Service &worker,
                                                                              const PatientPageFetch::Superseded &) {
            // The patient is asked once and its image list read once for all the pictures; the
            // patient alone when no page shows a picture.
            PictureCheck check(heard);
            Service::Held found = Service::Held::Both;
            QString reason, about;
            // A single empty id asks about the patient alone. The loop stops at the first id for
            // which something is gone, so reason and about belong to that one. The list handed
            // back holds the reason, the deleted picture's id and the deleted patient's id, the
            // latter two empty if that does not apply.
            for (const QString &id : ids.isEmpty() ? QStringList{QString()} : ids) {
                reason = check.check(worker, guid, id, &found);
                about = id;
                if (found != Service::Held::Both)
                    break;
            }
            *said = QStringList{reason, found == Service::Held::ImageGone ? about : QString(),
                                found == Service::Held::PatientGone ? guid : QString()};
        },
        [this, said, guid, report, ids, asked, then = std::move(then)] {
            QString gone;
            if (!stillShown(guid, report, &gone)) {
                then(false, QString());
                return;
            }
            // What the server said is gone is shown as a notice of it would: the cell says so and
            // the picture leaves the column; no report is stored for a patient it no longer holds.
            if (said->value(1).size())
                markImageDeleted(said->value(1));
            if (said->value(2).size())
                deletedPatient_ = said->value(2);
            if (gone.isEmpty())
                gone = said->value(0);
            if (!gone.isEmpty()) {
                then(true, gone);
                return;
            }
            // A picture put into a page while the check was on its way is asked about too.
            const QStringList checked = asked + ids;
            QStringList more = shownImageIds();
            for (const QString &id : checked)
                more.removeAll(id);
            if (more.isEmpty())
                then(true, QString());
            else
                askReportHeld(guid, report, then, checked);
        });
}

void ReportInterface::tellGone(const QString &title, const QString &failed, const QString &gone)
{
    ShellMessage::information(this, title, failed + "\n" + gone);
}

void ReportInterface::askPrintSystemWhileBusy(
    const std::function<void(const PrintSystem &, const QPointer<ReportInterface> &)> &then)
{
    if (printBusy_)
        return;
    setPrintBusy(true);
    // The pages' clinic and pictures first, then whether the server still holds the patient and
    // those pictures, then the scheduler, each asked on a worker: a stopped one holds neither the
    // window nor the program.
    afterPagesLoaded([this, then] {
        whenReportHeld([this, then](const QString &gone) {
            if (!gone.isEmpty()) {
                tellGone(tr("Print Result"), tr("Printing failed,"), gone);
                setPrintBusy(false);
                return;
            }
            Printing::askPrintSystem(this, [this, then](const PrintSystem &answer) {
                // then opens message boxes and print dialogs, and this window may be deleted while
                // their event loops run. The pointer is null afterwards, which lets then stop
                // before it touches a member.
                const QPointer<ReportInterface> self(this);
                QString gone;
                // Compared once more, without the server, because the pages or the patient may
                // have changed while the scheduler was asked.
                if (!stillShown(printedPatient_, printedReport_, &gone)) {
                    setPrintBusy(false);
                    return;
                }
                if (!gone.isEmpty()) {
                    tellGone(tr("Print Result"), tr("Printing failed,"), gone);
                    setPrintBusy(false);
                    return;
                }
                // then frees printing once its output is done.
                then(answer, self);
            });
        });
    });
}

bool ReportInterface::pagesLoading() const
{
    return std::any_of(pages_.cbegin(), pages_.cend(), [](const ReportPage *page) { return page->loading(); });
}

void ReportInterface::afterPagesLoaded(std::function<void()> then)
{
    if (!pagesLoading()) {
        then();
        return;
    }
    // Each page's asks end at their bound; a page that goes meanwhile is no longer waited for.
    auto *waiting = new QObject(this);
    // Several pages may finish close together and queue several checks. The property lets the
    // first one go on and stops the rest, because deleteLater leaves the waiting object alive
    // until the event loop gets to it.
    const auto check = [this, waiting, then] {
        if (pagesLoading() || waiting->property("done").toBool())
            return;
        waiting->setProperty("done", true);
        waiting->deleteLater();
        then();
    };
    for (ReportPage *page : qAsConst(pages_)) {
        connect(page, &ReportPage::SendLoading, waiting, check, Qt::QueuedConnection);
        // Has to be queued: removeAllPages deletes the pages before it clears pages_, and a direct
        // call would walk a list of deleted pages. When the queued check runs, the list has been
        // cleared.
        connect(page, &QObject::destroyed, waiting, check, Qt::QueuedConnection);
    }
}

void ReportInterface::ReceivePrint()
{
    askPrintSystemWhileBusy([this](const PrintSystem &answer, const QPointer<ReportInterface> &self) {
        if (answer.state == PrintSystem::Answered && !answer.printers.isEmpty()) {
            const bool printed = printing_->Print(pages_, answer.printers, answer.preferred);
            // printing_ is a child of this window, so once the window is gone neither it nor the
            // busy flag may be touched.
            if (!self)
                return;
            showPrintResult(printed);
            setPrintBusy(false);
        } else {
            // Without any printer the report can still leave as a PDF file.
            const QString failure = answer.state == PrintSystem::Answered
                                        ? tr("Printing failed, no printer available")
                                        : tr("Printing failed,") + " " + Printing::printSystemFailure(answer);
            const bool yes = ShellMessage::show(this, QMessageBox::Question, tr("Print Result"),
                                                failure + "\n" + tr("Save the report as a PDF file instead?"),
                                                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
            if (!self)
                return;
            // Answered for the report shown when it was asked.
            QString gone;
            if (!yes || !stillShown(printedPatient_, printedReport_, &gone)) {
                setPrintBusy(false);
                return;
            }
            if (!gone.isEmpty()) {
                tellGone(tr("Generate PDF"), tr("Pdf save failed,"), gone);
                setPrintBusy(false);
                return;
            }
            exportPdf();
        }
    });
}

void ReportInterface::ReceivePrintPreview()
{
    // The preview needs no printer: the print system is asked only by its Print.
    if (printBusy_)
        return;
    setPrintBusy(true);
    afterPagesLoaded([this] {
        whenReportHeld([this](const QString &gone) {
            if (!gone.isEmpty()) {
                tellGone(tr("Print Result"), tr("Printing failed,"), gone);
                setPrintBusy(false);
                return;
            }
            const QPointer<ReportInterface> self(this);
            printing_->PrintPreview(pages_);
            if (!self)
                return;
            // Only a preview that was printed from has a result to tell; closing it without
            // printing ends silently.
            if (printing_->printedFromPreview())
                showPrintResult(printing_->lastError().isEmpty());
            setPrintBusy(false);
        });
    });
}

void ReportInterface::showPrintResult(bool printed)
{
    // A failure gets a box, with its own wording when the patient or a picture is gone and with
    // the last error otherwise. A successful print shows one only when printing_ has a notice.
    if (!printed && printing_->refusedAsGone())
        tellGone(tr("Print Result"), tr("Printing failed,"), printing_->lastError());
    else if (!printed)
        ShellMessage::information(this, tr("Print Result"), tr("Printing failed,") + " " + printing_->lastError());
    else if (!printing_->notice().isEmpty())
        ShellMessage::information(this, tr("Print Result"), printing_->notice());
}

void ReportInterface::ReceiveExport()
{
    if (printBusy_)
        return;
    setPrintBusy(true);
    afterPagesLoaded([this] {
        whenReportHeld([this](const QString &gone) {
            if (!gone.isEmpty()) {
                tellGone(tr("Generate PDF"), tr("Pdf save failed,"), gone);
                setPrintBusy(false);
                return;
            }
            exportPdf();
        });
    });
}

// Expects the caller to have set the busy flag and takes over clearing it: after a cancelled
// dialog, after a refused check, or in writePdf.
void ReportInterface::exportPdf()
{
    // Noted before the dialog opens, as the patient or the pages may change while it is open;
    // askReportHeld compares with these values. If the patient is not known, the proposal is the
    // folder alone.
    const QString guid = currentPatientId_;
    const int report = shownReport_;
    QString proposed = exportFolder_ + "/";
    Patient patient;
    if (!currentPatientId_.isEmpty() && patients_ && patients_->GetPatient(currentPatientId_, patient))
        proposed += exportFileName(patient.surname, patient.name, language_, QDateTime::currentDateTime());
    const QString caption = tr("save to PDF file");
    const QPointer<ReportInterface> self(this);
    const QString chosen = fileAsker() ? fileAsker()(this, caption, proposed, "*.pdf")
                                       : QFileDialog::getSaveFileName(this, caption, proposed, "*.pdf");
    if (!self)
        return;
    if (chosen.isEmpty()) {
        setPrintBusy(false);
        return;
    }
    // What the file dialog was opened for may have changed under it: the server is asked again;
    // another report or patient shown writes nothing, a patient or picture gone meanwhile is told.
    askReportHeld(guid, report, [this, chosen](bool shown, const QString &gone) {
        if (!shown) {
            setPrintBusy(false);
            return;
        }
        if (!gone.isEmpty()) {
            tellGone(tr("Generate PDF"), tr("Pdf save failed,"), gone);
            setPrintBusy(false);
            return;
        }
        writePdf(chosen);
    });
}

void ReportInterface::writePdf(QString path)
{
    const QPointer<ReportInterface> self(this);
    try {
        // The folder is remembered for the next proposal even if the export then fails:
        // /data/out/a gives /data/out. A path without a slash, or with only a leading one, gives
        // an empty folder and leaves exportFolder_ as it was.
        const int slash = path.lastIndexOf('/');
        const QString folder = slash >= 0 ? path.left(slash) : QString();
        if (!folder.isEmpty() && folder != exportFolder_)
            exportFolder_ = folder;
        path = pdfPath(path);
        const bool written = printing_->Export2Pdf(pages_, path);
        if (!self)
            return;
        // Free before the outcome's box: nothing waits behind it.
        setPrintBusy(false);
        if (written)
            ShellMessage::information(this, tr("Generate PDF"), tr("Pdf file saved successfully"));
        else if (!printing_->wasCancelled())
            ShellMessage::information(this, tr("Generate PDF"), tr("Pdf save failed,") + " " + printing_->lastError());
    } catch (const std::exception &error) {
        // The exception may arrive after the window has gone, so the pointer is tested on this way
        // out too.
        if (!self)
            return;
        setPrintBusy(false);
        ShellMessage::information(this, tr("Generate PDF"), tr("Pdf save failed,") + QString::fromLocal8Bit(error.what()));
    }
}

// ---- settings -----------------------------------------------------------------------------------

void ReportInterface::ReceiveSetting()
{
    // The dialog lives on the stack, and Qt drops both connections when it goes. The init signal
    // has to be sent before exec, which returns only when the dialog closes.
    ReportSetting dialog(this);
    connect(this, &ReportInterface::SendInitReportSetting, &dialog, &ReportSetting::ReceiveInitReportSetting);
    connect(&dialog, &ReportSetting::SendRefresh, this, &ReportInterface::ReceiveRefresh);
    emit SendInitReportSetting();
    dialog.exec();
}

void ReportInterface::ReceiveRefresh()
{
    Patient patient;
    if (!patients_ || !patients_->GetPatient(currentPatientId_, patient))
        return;
    // Hidden pages are refreshed as well, each with the one record just read from patients_; if
    // the patient is not known, no page is touched.
    for (ReportPage *page : pages_)
        page->refreshPage(patient);
}
