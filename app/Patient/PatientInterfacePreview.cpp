/*
 * Shows one page of a patient's images as thumbnails, with filters, paging, multiple selection,
 * deletion and export. Paging, filter changes and refresh lead to ReceiveLoadImages, which asks
 * the server on a worker; imagesArrived stores the answer in the patient cache, and
 * RefreshImageList rebuilds the previews from that cache. The loading picture stays from the
 * request until the thumbnails have reported or loadTimer_ runs out. Methods look the patient up
 * by currentPatientId_ when they need it, change a local object and put it back with
 * UpdatePatient. dataUpdateAllowed_ holds back reloads caused by server notices while a dialog
 * depends on the present selection.
 */
#include "Patient/PatientInterfacePreview.h"

#include <QCalendarWidget>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QMovie>
#include <QResizeEvent>
#include <QTimer>

#include "Diagnose/Export.h"
#include "quillon/widgets/FlowLayout.h"
#include "HVKWidget/ImageExport.h"
#include "HVKWidget/patientpreview.h"
#include "HVKWidget/screentooth.h"
#include "Landing/ShellMessage.h"
#include "Mask/BatchRun.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/ImageBrowserRules.h"
#include "Patient/PatientPageFetch.h"
#include "Records/Patients.h"
#include "SQLService/ChangeNotices.h"
#include "SQLService/PictureCheck.h"
#include "SQLService/Service.h"
#include "Setting/SettingSave.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "ui_PatientInterfacePreview.h"

namespace {
const QString kTag = QStringLiteral("PatientInterfacePreview");
}

// The order matters: language_ and edition_ are read before InitPatientInterfacePreview and the
// source list, which depend on them. setupUi connects the on_ slots by name, so a combo box
// changed further down can already call its slot; with currentPatientId_ still empty, no load
// starts from there.
PatientInterfacePreview::PatientInterfacePreview(Service *service, Patients *patients, QWidget *parent)
    : QWidget(parent), ui(new Ui::PatientInterfacePreview), service_(service), patients_(patients)
{
    ui->setupUi(this);
    SettingStore store;
    const QStringList base = store.GetBaseSetting();
    // The export folder falls back in steps: the stored base setting, then the data root, then the
    // working directory.
    selectPath_ = base.isEmpty() ? QString() : base.first();
    if (selectPath_.isEmpty())
        selectPath_ = QTools::getDataRoot();
    if (selectPath_.isEmpty())
        selectPath_ = QDir::currentPath();
    language_ = store.GetLanguageSetting();
    edition_ = store.GetOEMSetting();
    InitPatientInterfacePreview();

    const bool wasInitialised = initialised_;
    initialised_ = false;  // the combo's own change slot must not reload while it is refilled
    ui->comboBox_source->blockSignals(true);
    ui->comboBox_source->clear();
    ui->comboBox_source->addItem(tr("All Images"));
    if (edition_ == QLatin1String("2"))
        ui->comboBox_source->addItems({tr("Moxen Scanner"), tr("Moxen Sensor"), tr("File Import")});
    else if (edition_ == QLatin1String("3"))
        ui->comboBox_source->addItems({QStringLiteral("tevo DS"), tr("File Import"), QStringLiteral("tevo PS")});
    else
        ui->comboBox_source->addItems({tr("Kovo"), tr("Sensor"), tr("File Import"), QStringLiteral("Ostra")});
    ui->comboBox_source->blockSignals(false);
    initialised_ = wasInitialised;

    loadTimeoutSeconds_ = store.GetLoadImageTimeSetting();
    // A stored wait of 10 seconds or less is replaced: 10 becomes 30, while 11 stays 11.
    if (loadTimeoutSeconds_ <= 10)
        loadTimeoutSeconds_ = 30;
    total_ = 0;
    currentPage_ = 1;
    pageCount_ = 1;
    UpdatePageInfo();
    const QString size = store.GetImageSizeSetting();
    // Unblocked, the size chooser's slot would write the size just read back to the settings. A
    // stored value other than 20 or 50 selects the first entry.
    ui->comboBox_imageSize->blockSignals(true);
    ui->comboBox_imageSize->setCurrentIndex(size == QLatin1String("20") ? 1 : size == QLatin1String("50") ? 2 : 0);
    ui->comboBox_imageSize->blockSignals(false);

    loadingLabel_ = new QLabel(this);
    loadingLabel_->setObjectName("label_loading");
    loadingLabel_->setAlignment(Qt::AlignCenter);
    auto *movie = new QMovie(QStringLiteral(":/patient/images/patient/13.gif"), QByteArray(), loadingLabel_);
    loadingLabel_->setMovie(movie);
    loadingLabel_->setGeometry(rect());
    loadingLabel_->hide();
    imageFetch_ = new PatientPageFetch(this);
    ResetSelection();

    // Both timers repeat by default, so their handlers stop them: DeletePreview_TimerTimeOut this
    // one, loadImageOver the load timer.
    deleteTimer_ = new QTimer(this);
    connect(deleteTimer_, &QTimer::timeout, this, &PatientInterfacePreview::DeletePreview_TimerTimeOut);
    loadTimer_ = new QTimer(this);
    connect(loadTimer_, &QTimer::timeout, this, &PatientInterfacePreview::loadImage_TimerTimeOut);
    dataUpdateAllowed_ = true;
}

// The fetch goes first, since its callback works on the members deleted below. A preview is either
// in previews_ or in pendingDeletion_, because ClearPreviews empties the map when it moves one
// over, so none is deleted twice. The child widgets named by ui are deleted later by the QWidget
// base class; deleting ui frees just the struct of pointers.
PatientInterfacePreview::~PatientInterfacePreview()
{
    delete imageFetch_;
    qDeleteAll(previews_);
    previews_.clear();
    for (const QPointer<PatientPreview> &p : pendingDeletion_)
        delete p.data();
    delete confirmBox_;
    delete toothChart_;
    delete calendarStart_;
    delete calendarEnd_;
    delete ui;
}

void PatientInterfacePreview::InitPatientInterfacePreview()
{
    MyLogger::log_qInfo(kTag, "InitPatientInterfacePreview << start", "");
    initialised_ = false;
    ui->comboBox_source->setCurrentIndex(0);
    ui->comboBox_analysis->setCurrentIndex(0);
    ui->comboBox_tooth->setCurrentIndex(0);
    calendarStart_ = new QCalendarWidget;
    calendarEnd_ = new QCalendarWidget;
    ui->dateEditStart->setCalendarPopup(true);
    ui->dateEditEnd->setCalendarPopup(true);
    ui->dateEditStart->setCalendarWidget(calendarStart_);
    ui->dateEditEnd->setCalendarWidget(calendarEnd_);
    QString format = QStringLiteral("yyyy/MM/dd");
    QLocale locale(QLocale::English);
    // CH gives Chinese calendars and year-first dates. PTY, FR and EN give their own locale with
    // day-first dates, so the same day reads 2001/02/03 in one and 03/02/2001 in the other.
    // Another value keeps the English calendar with year-first dates.
    if (language_ == QLatin1String("CH")) {
        locale = QLocale(QLocale::Chinese);
    } else if (language_ == QLatin1String("PTY") || language_ == QLatin1String("FR") ||
               language_ == QLatin1String("EN")) {
        locale = language_ == QLatin1String("PTY")  ? QLocale(QLocale::Portuguese)
                 : language_ == QLatin1String("FR") ? QLocale(QLocale::French)
                                                     : QLocale(QLocale::English);
        format = QStringLiteral("dd/MM/yyyy");
    }
    calendarStart_->setLocale(locale);
    calendarEnd_->setLocale(locale);
    ui->dateEditStart->setDisplayFormat(format);
    ui->dateEditEnd->setDisplayFormat(format);
    connect(ui->dateEditStart, &HVKQDateEdit::clicked, this, &PatientInterfacePreview::ReceiveClickedStart);
    connect(ui->dateEditEnd, &HVKQDateEdit::clicked, this, &PatientInterfacePreview::ReceiveClickedEnd);
    connect(calendarStart_, &QCalendarWidget::clicked, this, &PatientInterfacePreview::setDataSlotStart);
    connect(calendarEnd_, &QCalendarWidget::clicked, this, &PatientInterfacePreview::setDataSlotEnd);
    initialised_ = true;
    // RefreshImageList empties and refills this layout, so it has to exist before the first list
    // is shown.
    flow_ = new FlowLayout(ui->scrollArea_widget);
    MyLogger::log_qInfo(kTag, "InitPatientInterfacePreview << end", "");
}

// Covers the whole wait, the list request and the thumbnails after it, whereas imagesLoading
// covers the request alone. isHidden is asked instead of isVisible because a label that was shown
// still counts as invisible while the page around it is not on screen.
bool PatientInterfacePreview::isLoading() const
{
    return loadingLabel_ && !loadingLabel_->isHidden();
}

bool PatientInterfacePreview::imagesLoading() const { return imageFetch_->loading(); }

// Taken from the chooser's text, so "20" gives 20. A text that is not a number would give 0.
int PatientInterfacePreview::pageSize() const
{
    return ui->comboBox_imageSize->currentText().toInt();
}

// False when no patient is chosen, there is no cache, or the cache no longer holds the id. Callers
// pass a local object, so what they change in it has to go back through UpdatePatient.
bool PatientInterfacePreview::currentPatient(Patient *out) const
{
    return !currentPatientId_.isEmpty() && patients_ && patients_->GetPatient(currentPatientId_, out);
}

// Collects the widgets' state and lets ImageBrowserRules turn it into the strings that
// ReceiveLoadImages passes to the server by position, 0 to 6. The dates are handed over even with
// the time filter off; timeFilter tells the rules whether they count.
QStringList PatientInterfacePreview::GetFilterCondition() const
{
    ImageBrowserRules::FilterInput in;
    in.timeFilter = ui->checkBox_time->isChecked();
    in.start = ui->dateEditStart->date();
    in.end = ui->dateEditEnd->date();
    in.edition = edition_;
    in.sourceIndex = ui->comboBox_source->currentIndex();
    in.analysisIndex = ui->comboBox_analysis->currentIndex();
    in.toothIndex = ui->comboBox_tooth->currentIndex();
    in.toothSelection = toothSelection_;
    in.chartPatientType = chartPatientType_;
    const QStringList filters = ImageBrowserRules::filterCondition(in);
    MyLogger::log_qDebug(kTag, "logoSetting = ", edition_);
    MyLogger::log_qDebug(kTag, "--------------------- index = ", in.sourceIndex);
    MyLogger::log_qDebug(kTag, "source = ", filters[2]);
    return filters;
}

// Starts a load of one page. Of patient only the guid is used. A type above 0 drops the filters
// first, 0 keeps them. flag tells whether the loading picture should also wait for the thumbnails
// once the list is in; setCheckBox switches just the time filter off.
void PatientInterfacePreview::ReceiveLoadImages(Patient &patient, int newCurrentPage, int type, bool flag,
                                                bool setCheckBox)
{
    MyLogger::log_qDebug(kTag, "ReceiveLoadImages", "");
    if (setCheckBox) {
        ui->checkBox_time->setChecked(false);
        ui->dateEditStart->setEnabled(false);
        ui->dateEditEnd->setEnabled(false);
    }
    loadingLabel_->setGeometry(rect());
    loadingLabel_->show();
    loadingLabel_->raise();
    if (loadingLabel_->movie())
        loadingLabel_->movie()->start();
    // Paired with the true sent by endImageLoad. Every way out of a load has to reach that method,
    // or the receivers are left at false.
    emit SendChangePatient(false);
    // The thumbnails shown until the new list is in no longer count.
    loadTimer_->stop();
    loadedCount_ = 0;
    // Set before ResetFilters, which takes the date range from the patient that is current at that
    // moment.
    currentPatientId_ = patient.guid;
    if (type > 0)
        ResetFilters();
    currentPage_ = newCurrentPage;
    total_ = 0;
    const QStringList f = GetFilterCondition();
    // Shared by the worker's function, which fills it, and the callback, which reads it. It
    // therefore outlives this method, also when the answer is no longer wanted.
    auto page = std::make_shared<ImagePage>();
    page->patient.guid = patient.guid;
    if (f[4].isEmpty()) {
        // Nothing to ask: the page is empty at once.
        imageFetch_->cancel();
        page->code = 1000;
        imagesArrived(*page, flag);
        return;
    }
    // Size, page and filters are read here because widgets may be touched on the GUI thread only;
    // the worker gets plain copies.
    const int size = pageSize();
    const int pageNow = currentPage_;
    imageFetch_->run(
        *service_,
        [page, pageNow, size, f](Service &worker, const PatientPageFetch::Superseded &) {
            page->code = worker.fetchImageByPage(&page->patient, pageNow, size, &page->total, &page->failures, f[0],
                                                 f[1], f[2], f[3], f[4], f[5], f[6]);
            if (!page->patient.images.empty())
                worker.loadDemoImage(&page->patient);
        },
        [this, page, flag] { imagesArrived(*page, flag); });
}

// Takes in a fetched page, or its failure, on the GUI thread. The cache is updated first, because
// the date range and the previews below are both built from it. On failure the total counts as 0
// and the user is told last, when the page is already usable again.
void PatientInterfacePreview::imagesArrived(const ImagePage &page, bool flag)
{
    if (page.failures > 0)
        Service::showImageListFailures(page.failures);
    const bool success = page.code == 1000;
    // Into the patient as the cache holds it now: only its images change.
    Patient patient;
    if (patients_->GetPatient(page.patient.guid, patient)) {
        patient.images = page.patient.images;
        if (success)
            patient.imageTotal = page.patient.imageTotal;
        patients_->UpdatePatient(patient);
    }
    total_ = success ? page.total : 0;
    UpdatePageInfo();
    // With the time filter off the dates are just a display and follow the images. With it on they
    // are the user's choice and stay.
    if (!ui->checkBox_time->isChecked())
        SetDateRangeFromImages();
    // The loading picture stays up while thumbnails are expected, at most for the set time: 30
    // seconds make a timer of 30000 ms. An empty page, or a caller that did not ask to wait, ends
    // the load here.
    if (!page.patient.images.empty() && flag)
        loadTimer_->start(loadTimeoutSeconds_ * 1000);
    else
        endImageLoad();
    // Counting restarts before the new previews exist, so ReceiveUpdateImage compares reports and
    // previews of the same list.
    loadedCount_ = 0;
    RefreshImageList();
    if (!success)
        ShellMessage::information(this, tr("Tips"),
                                  tr("Failed to load image, please click the refresh button to try again"));
}

void PatientInterfacePreview::endImageLoad()
{
    loadingLabel_->hide();
    emit SendChangePatient(true);
}

// Deletes the previews and, because the selected ids refer to them, drops the selection too. The
// preview named by closingId_ is hidden and parked in pendingDeletion_ instead.
void PatientInterfacePreview::ClearPreviews()
{
    for (auto it = previews_.begin(); it != previews_.end(); ++it) {
        if (it.key() == closingId_) {
            // Still inside its own signal: deleted by the delete timer.
            it.value()->hide();
            pendingDeletion_.append(it.value());
            // A running timer is not started again: a preview parked 2 seconds into the wait goes
            // 1 second later, with the others.
            if (!deleteTimer_->isActive())
                deleteTimer_->start(3000);
        } else {
            delete it.value();
        }
    }
    previews_.clear();
    ResetSelection();
}

// Rebuilds the previews from the cache without asking the server. The steps depend on each other:
// the layout is emptied, the old previews are deleted, closingId_ is forgotten, then new previews
// are made. With no current patient the strip stays empty.
void PatientInterfacePreview::RefreshImageList()
{
    // initialised_ is false while the combo boxes are being filled or reset; a list built then
    // would use half-set filters.
    if (!initialised_)
        return;
    MyLogger::log_qInfo(kTag, "RefreshImageList << start", "");
    // takeAt hands the item over to the caller, and deleting it does not delete its widget. The
    // previews are still held by previews_ and go in ClearPreviews.
    while (QLayoutItem *item = flow_->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->setParent(nullptr);
        delete item;
    }
    ClearPreviews();
    // Cleared after ClearPreviews, which needs it to find the preview that must not be deleted at
    // once.
    closingId_.clear();
    Patient patient;
    if (currentPatient(&patient)) {
        // The settings are read once per rebuild and handed to each preview, so one strip never
        // mixes old and new values.
        SettingStore store;
        const QString toothShow = store.GetToothShowOnImageSetting();
        const QStringList storageHost = store.GetDICOMStorageHostSetting();
        const QStringList localHost = store.GetDICOMLocalHostSetting();
        const QStringList pacsTime = store.GetPACSTimeSetting();
        ImageBrowserRules::ShowInput in;
        in.edition = edition_;
        in.timeFilter = ui->checkBox_time->isChecked();
        in.start = ui->dateEditStart->date();
        in.end = ui->dateEditEnd->date();
        in.sourceIndex = ui->comboBox_source->currentIndex();
        in.analysisIndex = ui->comboBox_analysis->currentIndex();
        in.toothIndex = ui->comboBox_tooth->currentIndex();
        in.toothSelection = toothSelection_;
        in.chartPatientType = chartPatientType_;
        // One memory for the strip's thumbnail downloads: a server that gave no word is not
        // waited on for each thumbnail.
        const auto downloads = std::make_shared<PictureDownloads>();
        for (const Image &image : patient.images) {
            // The filters are applied here as well as on the server, because
            // ReceiveAddImagesToServer and ReceiveRefreshPatient rebuild from the cache without a
            // new request. An image without a thumbnail gets no preview.
            if (!ImageBrowserRules::shows(image, in) || image.GetSmallMat().empty())
                continue;
            auto *p = new PatientPreview(service_, patients_, image.id,
                                         ImageBrowserRules::formatImageTime(image.imageTime), image.GetSmallMat(),
                                         image.source, image.patientType, image.toothLocation, toothShow,
                                         currentDoctor_, ui->scrollArea_widget, downloads);
            p->setHostKind(QStringLiteral("preview"));
            p->setPacsSettings(storageHost, localHost, pacsTime);
            flow_->addWidget(p);
            using P = PatientPreview;
            using V = PatientInterfacePreview;
            connect(p, &P::SendDoubleClicked, this, &V::slot_itemDoubleClicked);
            connect(p, &P::SendClicked, this, &V::slot_itemClicked);
            connect(p, &P::SendRefreshImageList, this, &V::ReceiveRefreshImageList);
            connect(p, &P::SendPrint, this, &V::ReceivePrint);
            connect(p, &P::SendClose, this, &V::ReceiveClose);
            // The slot writes the path into the sender's own variable, so it must have run before
            // the emit returns. A queued call would come too late.
            connect(p, &P::SendGetSelectPath, this, &V::ReceiveGetSelectPath, Qt::DirectConnection);
            connect(p, &P::SendSetSelectPath, this, &V::ReceiveSetSelectPath, Qt::DirectConnection);
            connect(this, &V::SendMultiple_choice, p, &P::ReceiveMultiple_choice);
            connect(p, &P::SendChoiceId, this, &V::ReceiveChoiceId);
            connect(p, &P::SendUpdateImageList, this, &V::on_pushButton_refresh_clicked);
            connect(p, &P::SendUpdateImage, this, &V::ReceiveUpdateImage);
            connect(p, &P::SendPos, this, &V::ReceivePos);
            // If an id occurs twice, the later image wins. The earlier preview is deleted, as it
            // would otherwise stay in the strip with no entry in previews_ to delete it by.
            if (PatientPreview *old = previews_.value(image.id))
                delete old;
            previews_.insert(image.id, p);
            p->show();
        }
    }
    MyLogger::log_qInfo(kTag, "RefreshImageList << end", "");
}

// Call it after total_ or the page size changes. It pulls currentPage_ back into range: page 3 of
// a list that now has 2 pages becomes page 2, with Previous enabled and Next disabled.
void PatientInterfacePreview::UpdatePageInfo()
{
    pageCount_ = ImageBrowserRules::pageCount(total_, pageSize());
    if (currentPage_ > pageCount_)
        currentPage_ = pageCount_;
    ui->label_allpage->setText(QString::number(pageCount_));
    ui->label_currentpage->setText(QString::number(currentPage_));
    ui->toolButton_Previous->setEnabled(currentPage_ > 1);
    ui->toolButton_next->setEnabled(currentPage_ < pageCount_);
    ui->label_images->setText(QString::number(total_) + " " + tr("image(s)") + "," + tr("displayed on each page"));
}

// Sets the shown range to span the day in the patient's newDate, today, and the days of the cached
// images. A newDate 10 days ago with images from 12 and 3 days ago gives 12 days ago until today.
// Without a current patient both dates are today; if the patient is not in the cache, the dates
// stay as they are.
void PatientInterfacePreview::SetDateRangeFromImages()
{
    const QDate today = QDate::currentDate();
    if (currentPatientId_.isEmpty()) {
        ui->dateEditStart->setDate(today);
        ui->dateEditEnd->setDate(today);
        return;
    }
    Patient patient;
    if (!currentPatient(&patient))
        return;
    QDate earliest = ImageBrowserRules::dateOfTime(patient.newDate);
    if (!earliest.isValid())
        earliest = today;
    QDate latest = today;
    // A newDate after today's date would turn the range round; swapping keeps the start before the
    // end.
    if (earliest > latest)
        std::swap(earliest, latest);
    for (const Image &image : patient.images) {
        const QDate day = ImageBrowserRules::dateOfTime(image.imageTime);
        if (!day.isValid())
            continue;
        earliest = std::min(earliest, day);
        latest = std::max(latest, day);
    }
    ui->dateEditStart->setDate(earliest);
    ui->dateEditEnd->setDate(latest);
}

void PatientInterfacePreview::ResetFilters()
{
    initialised_ = false;
    ui->checkBox_time->setChecked(false);
    ui->dateEditStart->setEnabled(false);
    ui->dateEditEnd->setEnabled(false);
    ui->comboBox_source->setCurrentIndex(0);
    ui->comboBox_analysis->setCurrentIndex(0);
    ui->comboBox_tooth->setCurrentIndex(0);
    SetDateRangeFromImages();
    delete toothChart_;
    // A null pointer makes the next choice of the chart entry create a fresh chart with an empty
    // selection.
    toothChart_ = nullptr;
    chartPatientType_.clear();
    toothSelection_.clear();
    // activated is emitted for the user's choices, not for setCurrentIndex, so the remembered
    // index has to be reset by hand along with the combo box.
    lastToothIndex_ = 0;
    initialised_ = true;
}

// Resets this page's side of the selection and does not tell the previews. The caller either sends
// SendMultiple_choice(0) itself or has just deleted them.
void PatientInterfacePreview::ResetSelection()
{
    ui->pushButton_select->setText(tr("Select..."));
    selectMode_ = 0;
    selectedIds_.clear();
    ui->pushButton_delete->setEnabled(false);
    ui->pushButton_export->setEnabled(false);
    ui->checkBox_select->setEnabled(false);
    setSelectAllChecked(false);
}

// setChecked runs the stateChanged slot before it returns. With selectAllGuard_ false that slot
// ignores the change; otherwise setting the box to match the selection would select or clear every
// image.
void PatientInterfacePreview::setSelectAllChecked(bool checked)
{
    selectAllGuard_ = false;
    ui->checkBox_select->setChecked(checked);
    selectAllGuard_ = true;
}

// Toggles selection mode, selectMode_ being 0 when off and 1 when on. The previews are told by
// number: 0 leaves the mode, 1 enters it with nothing selected, 2 selects them all.
void PatientInterfacePreview::on_pushButton_select_clicked()
{
    if (selectMode_ > 0) {
        emit SendMultiple_choice(0);
        ResetSelection();
        return;
    }
    emit SendMultiple_choice(1);
    ui->pushButton_select->setText(tr("Cancel"));
    ++selectMode_;
    selectedIds_.clear();
    ui->checkBox_select->setEnabled(!previews_.isEmpty());
}

void PatientInterfacePreview::on_checkBox_select_stateChanged(int state)
{
    if (!selectAllGuard_ || selectMode_ <= 0 || previews_.isEmpty())
        return;
    selectedIds_.clear();
    if (state == Qt::Checked) {
        emit SendMultiple_choice(2);
        // Assigned after the emit, so it replaces whatever ids the previews may have reported
        // through ReceiveChoiceId in the meantime.
        selectedIds_ = previews_.keys();
    } else {
        emit SendMultiple_choice(1);
    }
    UpdateSelectionButtons(!selectedIds_.isEmpty(), false);
}

// Removing the id before adding it keeps it from being listed twice, which would upset the
// comparison below. With 3 previews the third tick also ticks the select-all box, and unticking
// one clears it again.
void PatientInterfacePreview::ReceiveChoiceId(QString imageId, bool checked)
{
    selectedIds_.removeOne(imageId);
    if (checked)
        selectedIds_.append(imageId);
    const bool any = !selectedIds_.isEmpty();
    ui->pushButton_delete->setEnabled(any);
    ui->pushButton_export->setEnabled(any);
    setSelectAllChecked(any && selectedIds_.size() == previews_.size());
}

void PatientInterfacePreview::UpdateSelectionButtons(bool enabled, bool alsoSelectAll)
{
    ui->pushButton_delete->setEnabled(enabled);
    ui->pushButton_export->setEnabled(enabled);
    if (alsoSelectAll)
        ui->checkBox_select->setEnabled(enabled);
    setSelectAllChecked(enabled && selectedIds_.size() == previews_.size());
}

// Prepares a batch but does not start it. Callers make sure none is running, add their steps,
// connect to finished and then call start.
BatchRun *PatientInterfacePreview::newBatch(const QString &text)
{
    BatchRun *run = batch_.begin(this, text);
    connect(run, &BatchRun::progressed, this, &PatientInterfacePreview::SendSetprogressBarValue);
    emit SendSetText(text);
    return run;
}

void PatientInterfacePreview::on_pushButton_delete_clicked()
{
    if (batch_.running())
        return;
    if (!currentDoctor_.IsAdministrator()) {
        ShellMessage::information(
            this, tr("Tips"),
            tr("You do not have permission to delete, please contact the administrator to add permission"));
        return;
    }
    // exec runs an event loop, so a server notice can arrive while the question is open. A reload
    // then would rebuild the previews and empty the selection the user is about to confirm.
    dataUpdateAllowed_ = false;
    delete confirmBox_;
    confirmBox_ = new CustomizeQMessageBox(this, tr("Delete Images"), tr("Are you sure to delete"), 1,
                                           QStringLiteral("PatientPreview"), TCPCliSendCommand(1));
    confirmBox_->setDefaultButton(QMessageBox::No);
    connect(confirmBox_, &CustomizeQMessageBox::SendResult, this, &PatientInterfacePreview::ReceiveResult);
    confirmBox_->exec();
    dataUpdateAllowed_ = true;
}

void PatientInterfacePreview::ReceiveResult(QString result, QString, TCPCliSendCommand)
{
    // The batch is checked again because time has passed since the button was pressed and the
    // event loop was running.
    if (result != QLatin1String("Yes") || batch_.running())
        return;
    // This runs inside the box's own signal, so the box is only hidden. It is deleted before the
    // next one is made, or in the destructor.
    if (confirmBox_)
        confirmBox_->hide();
    DeleteSelectedImages();
}

void PatientInterfacePreview::DeleteSelectedImages()
{
    // A copy, because a refresh while the batch runs clears selectedIds_.
    const QStringList ids = selectedIds_;
    if (ids.isEmpty() || !service_)
        return;
    BatchRun *run = newBatch(tr("Deleting images..."));
    // Each step captures its own copy of this worker service, so the steps do not use service_ or
    // this page.
    Service worker = service_->forWorker();
    auto failed = std::make_shared<int>(0);
    for (const QString &id : ids) {
        run->add([worker, id]() mutable { return QVariant(worker.deleteImage(id)); },
                 [failed](const QVariant &code) {
                     if (code.toInt() != 1000)
                         ++*failed;
                     // A failed image is counted and the remaining ones are still tried; the user
                     // gets one message at the end.
                     return true;
                 });
    }
    connect(run, &BatchRun::finished, this, [this, run, failed](bool cancelled) {
        const int tried = run->stepsDone();
        if (*failed > 0)
            ShellMessage::information(this, tr("Tips"),
                                      tr("Failed to delete") + " " + QString::number(*failed) + " " + tr("images"));
        else if (!cancelled)
            ShellMessage::information(this, tr("Tips"), tr("Deleted successfully"));
        // Reloads if at least one image is gone. Cancelled after 3 steps with 1 failure, 2 were
        // deleted and the list is read again; with 3 failures nothing changed on the server. A
        // cancelled batch without failures reloads without a message.
        if (*failed < tried)
            ReceiveRefreshImageList();
    });
    run->start();
}

void PatientInterfacePreview::on_pushButton_export_clicked()
{
    if (batch_.running())
        return;
    // Held back for the same reason as in the delete dialog: ReceiveExportChoice runs while this
    // dialog is open and needs the selection intact.
    dataUpdateAllowed_ = false;
    Patient patient;
    if (currentPatient(&patient)) {
        const QString name = ImageExport::proposedName(language_, patient);
        if (selectPath_.isEmpty())
            selectPath_ = QTools::getDataRoot();
        Export dialog(selectPath_, name, this);
        connect(&dialog, &Export::SendExportChoice, this, &PatientInterfacePreview::ReceiveExportChoice);
        dialog.exec();
    }
    dataUpdateAllowed_ = true;
}

// Turns the dialog's choice into a batch with one step per selected image. The steps carry copies
// of the patient and the image, so choosing another patient meanwhile does not change what is
// written.
void PatientInterfacePreview::ReceiveExportChoice(QString exportPath, QString fullName, QString format)
{
    Patient patient;
    if (!currentPatient(&patient) || selectedIds_.isEmpty() || batch_.running() || !service_)
        return;
    const QStringList ids = selectedIds_;
    const QString folder = exportPath.trimmed();
    // Keeps the parent of the chosen folder for the next export: /data/out/A12 leaves /data/out. A
    // path without a slash is kept whole, since left(-1) returns the full string.
    selectPath_ = folder.left(folder.lastIndexOf('/'));
    const QString suffix = format.toLower();
    const QString name = fullName.trimmed();
    BatchRun *run = newBatch(tr("Exporting images..."));
    Service worker = service_->forWorker();
    // The server is asked once for the patient, and not at all after it left a check unanswered.
    const auto check = std::make_shared<PictureCheck>(service_->changeNotices()->deletionCounts());
    // Files are numbered by the images written whole so far; only the worker counts. Each image
    // not written hands back the line that names it and the reason.
    auto exported = std::make_shared<int>(0);
    auto failures = std::make_shared<QStringList>();
    for (const QString &id : ids) {
        Image image;
        patient.GetImage(id, &image);
        run->add(
            [worker, patient, image, exported, folder, name, suffix, check]() mutable {
                // Made here, not on the GUI thread: a slow disk does not hold the window.
                QDir().mkpath(folder);
                QString failure;
                ImageExport::writeNumbered(worker, image, patient, folder + "/" + name, suffix, exported.get(), nullptr,
                                           &failure, check.get());
                return QVariant(failure);
            },
            [failures](const QVariant &failure) {
                if (!failure.toString().isEmpty())
                    *failures << failure.toString();
                return true;
            });
    }
    connect(run, &BatchRun::finished, this, [this, ids, exported, failures](bool cancelled) {
        if (cancelled)
            return;
        // Compared with the copied ids, as the selection may have changed by now. With 5 selected
        // and 4 written, the message reports 1 failure, followed by the collected reasons. A
        // cancelled export ends without a message.
        if (*exported == ids.size())
            ShellMessage::information(this, tr("Tips"), tr("Export successfully"));
        else
            ShellMessage::information(this, tr("Tips"),
                                      tr("Failed to export") + " " + QString::number(ids.size() - *exported) + " " +
                                          tr("images") + ImageExport::failureLines(*failures));
    });
    run->start();
}

// Loads the current page again with the filters as they stand. Slots that change a filter set
// currentPage_ to 1 first, because the old page number may not exist in the new result. Without a
// current patient nothing happens.
void PatientInterfacePreview::on_pushButton_refresh_clicked()
{
    MyLogger::log_qDebug(kTag, "on_pushButton_refresh_clicked", "");
    Patient patient;
    if (currentPatient(&patient))
        ReceiveLoadImages(patient, currentPage_, 0, true);
}

// Goes back to the first page with the filters dropped, through type 1 of ReceiveLoadImages.
// Without a patient the strip is emptied locally and the server is not asked.
void PatientInterfacePreview::on_pushButton_allImage_clicked()
{
    MyLogger::log_qInfo(kTag, "on_pushButton_allImage_clicked << start", "");
    ui->checkBox_time->setChecked(false);
    ui->dateEditStart->setEnabled(false);
    ui->dateEditEnd->setEnabled(false);
    Patient patient;
    if (currentPatient(&patient)) {
        ReceiveLoadImages(patient, 1, 1, true);
    } else {
        // No patient any more: a list still on its way is not shown.
        if (imageFetch_->loading()) {
            imageFetch_->cancel();
            endImageLoad();
        }
        ResetFilters();
        UpdatePageInfo();
        RefreshImageList();
    }
    MyLogger::log_qInfo(kTag, "on_pushButton_allImage_clicked << end", "");
}

// A cancelled request does not reach imagesArrived, so the loading picture and the
// SendChangePatient(false) sent at its start have to be ended here.
void PatientInterfacePreview::ReceiveSignOut()
{
    if (imageFetch_->loading()) {
        imageFetch_->cancel();
        endImageLoad();
    }
}

// Reloads on a notice about the current patient, if its kind calls for it. Beyond page 1 the list
// is left alone, so the images do not shift under a user who is paging, and nothing reloads while
// dataUpdateAllowed_ is false.
void PatientInterfacePreview::ReceiveDataUpdate(QString notice, QString patientId)
{
    if (patientId.isEmpty() || patientId != currentPatientId_ || currentPage_ > 1 || !dataUpdateAllowed_ ||
        !ImageBrowserRules::reloadsOn(notice))
        return;
    on_pushButton_refresh_clicked();
}

// With an id this just records the patient; the images come with a separate ReceiveLoadImages. An
// empty id means no patient is current and clears the page.
void PatientInterfacePreview::ReceiveUpdatePreviewPixture(QString patientId)
{
    currentPatientId_ = patientId;
    if (patientId.isEmpty())
        on_pushButton_allImage_clicked();
}

void PatientInterfacePreview::ReceiveAddImagesToServer(QString imageId)
{
    // The request under way will put its own images into the cache and rebuild the list anyway.
    if (isLoading())
        return;
    Patient patient;
    if (!currentPatient(&patient))
        return;
    total_ = patient.imageTotal;
    // Filled through the reference by whoever is connected, which has to be a direct connection.
    // It stays empty if nobody answers, and then counts as neither diagnose nor report.
    QString kind;
    emit SendGetType(kind);
    // More images than fit on a page, say 21 at a size of 20, need a fresh first page from the
    // server. The diagnose kind skips this, because its new image still has to be made current
    // below.
    if (kind != QLatin1String("diagnose") && int(patient.images.size()) > pageSize()) {
        on_pushButton_allImage_clicked();
        return;
    }
    UpdatePageInfo();
    if (!ui->checkBox_time->isChecked())
        SetDateRangeFromImages();
    RefreshImageList();
    if (kind == QLatin1String("report"))
        emit SendRefreshZoom();
    if (kind == QLatin1String("diagnose")) {
        patient.SetCurrentImageId(imageId);
        // Stored before the signal, so that a receiver reading the cache already finds the new
        // image as the current one.
        patients_->UpdatePatient(patient);
        emit SendSaveImagesToServer();
    }
}

void PatientInterfacePreview::ReceiveRefreshPatient()
{
    if (isLoading())
        return;
    Patient patient;
    if (!currentPatient(&patient))
        return;
    if (int(patient.images.size()) > pageSize()) {
        on_pushButton_allImage_clicked();
        return;
    }
    if (!ui->checkBox_time->isChecked())
        SetDateRangeFromImages();
    RefreshImageList();
}

void PatientInterfacePreview::ReceiveRefreshImageList()
{
    Patient patient;
    if (currentPatient(&patient)) {
        // When the cache holds no images for a page past the first, the one before is loaded: page
        // 3 emptied by a deletion leads to page 2.
        if (patient.images.empty() && currentPage_ > 1)
            --currentPage_;
        ReceiveLoadImages(patient, currentPage_, 0, true);
    }
    if (!pendingDeletion_.isEmpty() && !deleteTimer_->isActive())
        deleteTimer_->start(3000);
}

void PatientInterfacePreview::DeletePreview_TimerTimeOut()
{
    // The QPointer is null if the preview was already destroyed in another way, and deleting null
    // does nothing.
    for (const QPointer<PatientPreview> &p : pendingDeletion_)
        delete p.data();
    pendingDeletion_.clear();
    deleteTimer_->stop();
}

void PatientInterfacePreview::ReceiveToothLocation_patientType(QString toothLocation, QString patientType)
{
    toothSelection_ = toothLocation;
    chartPatientType_ = patientType;
    currentPage_ = 1;
    on_pushButton_refresh_clicked();
}

void PatientInterfacePreview::on_comboBox_source_currentIndexChanged(int)
{
    // This slot also runs when code changes the combo box; without a patient there is nothing to
    // load.
    if (currentPatientId_.isEmpty())
        return;
    currentPage_ = 1;
    on_pushButton_refresh_clicked();
}

void PatientInterfacePreview::on_comboBox_analysis_currentIndexChanged(int)
{
    if (currentPatientId_.isEmpty())
        return;
    currentPage_ = 1;
    on_pushButton_refresh_clicked();
}

// Entries 0 and 1 reload when they differ from the last choice. Entry 2 opens the tooth chart;
// choosing it again shows the existing chart with its selection, while a new chart starts with no
// teeth and the type Adult.
void PatientInterfacePreview::on_comboBox_tooth_activated(int index)
{
    if (currentPatientId_.isEmpty())
        return;
    if (index == 0 || index == 1) {
        if (index != lastToothIndex_) {
            currentPage_ = 1;
            on_pushButton_refresh_clicked();
        }
    } else if (index == 2) {
        if (toothChart_) {
            toothChart_->show();
        } else {
            toothChart_ = new ScreenTooth(this);
            connect(toothChart_, &ScreenTooth::SendToothLocation_patientType, this,
                    &PatientInterfacePreview::ReceiveToothLocation_patientType);
            toothChart_->show();
            toothSelection_.clear();
            chartPatientType_ = QStringLiteral("Adult");
            currentPage_ = 1;
            on_pushButton_refresh_clicked();
        }
    }
    lastToothIndex_ = index;
}

void PatientInterfacePreview::on_comboBox_imageSize_currentTextChanged(const QString &text)
{
    // The chooser shows the stored size, the pages of it.
    const auto showStored = [this] {
        const QString stored = SettingStore().GetImageSizeSetting();
        // Without the blocker, putting the stored size back would call this slot again and start
        // another save.
        const QSignalBlocker quiet(ui->comboBox_imageSize);
        ui->comboBox_imageSize->setCurrentIndex(stored == "20" ? 1 : stored == "50" ? 2 : 0);
    };
    SettingSave save(this);
    if (!save.take(SettingStore().UpdateImageSizeSetting(text))) {
        showStored();
        return;
    }
    // If the save fails after it was accepted, the list has already been requested with the new
    // size. The chooser goes back first, since pageSize reads it, and then page 1 is loaded with
    // the stored size.
    save.onFailure([this, showStored] {
        showStored();
        currentPage_ = 1;
        on_pushButton_refresh_clicked();
    });
    currentPage_ = 1;
    on_pushButton_refresh_clicked();
}

// Ticking the box does not reload by itself. The filter takes effect with the next load, such as
// the one started by picking a day in a calendar.
void PatientInterfacePreview::on_checkBox_time_stateChanged(int state)
{
    ui->dateEditStart->setEnabled(state != 0);
    ui->dateEditEnd->setEnabled(state != 0);
}

// Limits each date by the other when an editor is clicked, so a range cannot be turned round: with
// the end on the 10th, the start calendar offers nothing after the 10th.
void PatientInterfacePreview::boundDates()
{
    Patient patient;
    if (!currentPatient(&patient))
        return;
    if (ui->dateEditEnd->date().isValid())
        ui->dateEditStart->setMaximumDate(ui->dateEditEnd->date());
    if (ui->dateEditStart->date().isValid())
        ui->dateEditEnd->setMinimumDate(ui->dateEditStart->date());
}

void PatientInterfacePreview::ReceiveClickedStart() { boundDates(); }
void PatientInterfacePreview::ReceiveClickedEnd() { boundDates(); }

void PatientInterfacePreview::setDataSlotStart()
{
    if (currentPatientId_.isEmpty() || !ui->checkBox_time->isChecked())
        return;
    currentPage_ = 1;
    on_pushButton_refresh_clicked();
}

void PatientInterfacePreview::setDataSlotEnd() { setDataSlotStart(); }

void PatientInterfacePreview::on_toolButton_Previous_clicked()
{
    if (!currentPatientId_.isEmpty() && currentPage_ > 1) {
        --currentPage_;
        on_pushButton_refresh_clicked();
    } else {
        ui->toolButton_Previous->setEnabled(false);
    }
}

void PatientInterfacePreview::on_toolButton_next_clicked()
{
    // The page number moves at once, before the page has arrived, so a quick second click asks for
    // the page after that. pageCount_ is the count from the last UpdatePageInfo.
    if (!currentPatientId_.isEmpty() && currentPage_ < pageCount_) {
        ++currentPage_;
        on_pushButton_refresh_clicked();
    } else {
        ui->toolButton_next->setEnabled(false);
    }
}

void PatientInterfacePreview::slot_itemClicked(QString imageId)
{
    for (auto it = previews_.begin(); it != previews_.end(); ++it) {
        if (it.key() != imageId && it.value()->isSelected())
            it.value()->setUnselected();
    }
}

void PatientInterfacePreview::slot_itemDoubleClicked(QString imageId)
{
    MyLogger::log_qInfo(kTag, "slot_itemDoubleClicked << start", imageId);
    Patient patient;
    if (!currentPatient(&patient))
        return;
    patient.SetCurrentImageId(imageId);
    // The cache has to know the chosen image before the signal, whose receiver is given the cache
    // and not the image id.
    patients_->UpdatePatient(patient);
    emit SendJumpIntoDiagnosis(QStringLiteral("Double"), patients_);
    MyLogger::log_qInfo(kTag, "slot_itemDoubleClicked << end", "");
}

void PatientInterfacePreview::ReceivePrint(QString imageId) { emit SendPrint(imageId); }
// Remembers the preview that is closing, so that the next ClearPreviews does not delete it while
// its own signal is still running.
void PatientInterfacePreview::ReceiveClose(QString imageId) { closingId_ = imageId; }
void PatientInterfacePreview::ReceiveGetSelectPath(QString &path) { path = selectPath_; }
void PatientInterfacePreview::ReceiveSetSelectPath(QString path) { selectPath_ = path; }

// Updates the previews already shown; those made later get currentDoctor_ in their constructor.
void PatientInterfacePreview::ReceiveUser(Doctor doctor)
{
    currentDoctor_ = doctor;
    for (PatientPreview *p : qAsConst(previews_))
        p->setCurrentDoctor(doctor);
}

// Lets a preview hold back reloads with the same switch this page uses around its own dialogs. A
// reload would delete the previews.
void PatientInterfacePreview::ReceivePos(bool allowed) { dataUpdateAllowed_ = allowed; }

void PatientInterfacePreview::ReceiveUpdateImage()
{
    // While the list is still on its way the previews shown are the old ones, and their reports
    // must not count for the new list.
    if (imageFetch_->loading())
        return;
    ++loadedCount_;
    // With 12 previews the twelfth report ends the wait. If fewer report, loadTimer_ ends it.
    if (loadedCount_ >= previews_.size())
        loadImageOver(true);
}

// Ends the wait, not the list: the previews already placed stay, and the page can be used again.
void PatientInterfacePreview::loadImage_TimerTimeOut()
{
    loadImageOver(false);
    MyLogger::log_qInfo(kTag, "loadImage_TimerTimeOut ",
                        "The network signal is poor, please restart the software or refresh the image again");
}

void PatientInterfacePreview::loadImageOver(bool allCame)
{
    MyLogger::log_qInfo(kTag, "loadImageOver << start ", allCame);
    loadTimer_->stop();
    endImageLoad();
    loadedCount_ = 0;
    MyLogger::log_qInfo(kTag, "loadImageOver << end ", "");
}

void PatientInterfacePreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The label is in no layout, so it has to be resized by hand to keep covering the page. It is
    // null until the constructor has made it.
    if (loadingLabel_)
        loadingLabel_->setGeometry(rect());
}
