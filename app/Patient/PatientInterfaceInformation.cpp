/*
 * Shows the patient list with its search, sorting and paging, and the head of the current patient
 * above the other pages' work. Queries run through fetch_ on a worker; the answer is merged into
 * the shared Patients store, and InitPatientList then turns the ids into table rows. Choosing a
 * patient is a request sent by signal and carried out when ReceiveChangePatient gets the answer.
 * The current patient is kept twice, as currentPatientId_ here and as the current guid in the
 * store, and the two are changed together. Notices of additions and deletions from elsewhere
 * either ask for the first page again or drop the patient from table, store and head.
 */
#include "Patient/PatientInterfaceInformation.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMovie>
#include <QRegExpValidator>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>

#include "Patient/PatientPageFetch.h"
#include "Patient/Portrait.h"
#include "HVKWidget/HVKQWidgets.h"
#include "Landing/ShellMessage.h"
#include "PatientInformation/PatientInformation.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "ui_PatientInterfaceInformation.h"

namespace {

const char kSource[] = "patientinterfaceinformation.cpp";
// One width for each column in the order of rowItems. The last two belong to the hidden visit date
// and id columns.
const int kWidths[] = {182, 45, 45, 90, 0, 0};
// The id column is hidden but is the only link from a row back to its patient, so it must match
// the place of the guid in rowItems.
const int kIdColumn = 5;
const int kPageSize = 50;

}  // namespace

PatientInterfaceInformation::PatientInterfaceInformation(Service *service, std::vector<QString> *loginPatientIds,
                                                         Patients *patients, QWidget *parent)
    : QWidget(parent), ui(new Ui::PatientInterfaceInformation), service_(service), patients_(patients),
      loginPatientIds_(loginPatientIds)
{
    ui->setupUi(this);
    language_ = SettingStore().GetLanguageSetting();
    sortDescending_ = {{"name", false}, {"age", false}, {"sex", false}, {"newDate", true}, {"logDate", true}};
    connect(ui->tableView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &PatientInterfaceInformation::ReceiveValueChanged);
    connect(ui->tableView, &HVKQTableView::SendMoveImage, this, &PatientInterfaceInformation::ReceiveMoveImage);

    ui->lineEdit_keyWords->setPlaceholderText(tr("KeyWords"));
    advancedOpen_ = false;
    ui->widget_advance->hide();
    ui->lineEdit_ageStart->setPlaceholderText("1");
    ui->lineEdit_ageEnd->setPlaceholderText("150");
    ui->lineEdit_ageStart->setMaxLength(3);
    // Made without a parent because two line edits share it; the destructor deletes it.
    ageValidator_ = new QRegExpValidator(QRegExp(PatientList::ageFilterPattern()), nullptr);
    ui->lineEdit_ageStart->setValidator(ageValidator_);
    ui->lineEdit_ageEnd->setValidator(ageValidator_);

    model_ = new QStandardItemModel(this);
    InitTableView();
    // The source "init" never chooses a first row, so this call does not reach details_, which is
    // made further down.
    InitPatientList(loginPatientIds_ ? *loginPatientIds_ : std::vector<QString>(), "init");

    ui->pushButton_advance->setToolTip(tr("Advance Search"));
    ui->lineEdit_keyWords->setMaxLength(30);
    loadingLabel_ = new QLabel(this);
    loadingLabel_->setObjectName("loadingLabel");
    loadingLabel_->setAlignment(Qt::AlignCenter);
    loadingMovie_ = new QMovie(":/patient/images/patient/13.gif", QByteArray(), loadingLabel_);
    loadingLabel_->setMovie(loadingMovie_);
    loadingMovie_->start();
    loadingLabel_->setFixedSize(size());
    // The page goes on taking input while a page loads: clicks reach the controls below.
    loadingLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    loadingLabel_->hide();
    fetch_ = new PatientPageFetch(this);
    connect(fetch_, &PatientPageFetch::loadingChanged, this, &PatientInterfaceInformation::showLoading);
    details_ = new PatientPageFetch(this);
    goneAsk_ = new PatientPageFetch(this);

    ui->comboBox_newDate->setIconSize(QSize(1, ui->comboBox_newDate->height()));
    ui->comboBox_doctor->setCurrentIndex(0);
    ui->pushButton_logDate->hide();
    ResetSortHeader();
}

PatientInterfaceInformation::~PatientInterfaceInformation()
{
    // First, while the page is whole: the answers of asks under way are dropped.
    delete fetch_;
    delete details_;
    qDeleteAll(moves_);
    delete ageValidator_;
    // The model is also a child of the page. Deleting it by hand takes it off the parent's list of
    // children, so it is not deleted a second time.
    delete model_;
    delete ui;
}

void PatientInterfaceInformation::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize can come before the constructor has made the label.
    if (loadingLabel_) {
        loadingLabel_->setMinimumSize(size());
        loadingLabel_->setMaximumSize(size());
    }
}

void PatientInterfaceInformation::InitTableView()
{
    MyLogger::log_qInfo(kSource, "InitTableView << start", "");
    // Clearing the model drops its columns and header texts along with the rows, so both are set
    // again here. InitPatientList removes rows only and leaves them standing.
    model_->clear();
    model_->setColumnCount(6);
    model_->setHorizontalHeaderLabels({tr("Name"), tr("Age"), tr("Sex"), tr("NewDate"), tr("LogDate"), tr("PatientId")});
    QTableView *v = ui->tableView;
    v->setModel(model_);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setShowGrid(false);
    // With the header hidden there is nothing to click for a local sort: the sort buttons ask the
    // server for a new first page through sortBy.
    v->horizontalHeader()->hide();
    v->verticalHeader()->hide();
    v->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->setFocusPolicy(Qt::NoFocus);
    v->setSortingEnabled(true);
    v->horizontalHeader()->setSortIndicatorShown(false);
    setColumnWidths();
    v->setColumnHidden(4, true);
    v->setColumnHidden(5, true);
    MyLogger::log_qInfo(kSource, "InitTableView >> end", "");
}

void PatientInterfaceInformation::setColumnWidths()
{
    for (int c = 0; c < 6; ++c)
        ui->tableView->setColumnWidth(c, kWidths[c]);
}

// Builds one row in the column order of InitTableView's header labels. The items belong to nobody
// until the caller hands them to the model, which then owns them. A sex of "0" shows as M and
// every other value as F.
QList<QStandardItem *> PatientInterfaceInformation::rowItems(const Patient &p) const
{
    QList<QStandardItem *> items;
    for (const QString &text : {PatientList::displayName(p, language_), p.age, p.sex == "0" ? tr("M") : tr("F"),
                                PatientList::datePart(p.newDate), PatientList::datePart(p.logDate), p.guid}) {
        auto *item = new QStandardItem(text);
        item->setTextAlignment(Qt::AlignCenter);
        items << item;
    }
    return items;
}

// Searches the hidden id column from the top and gives -1 when the id has no row, as when a filter
// leaves the patient out of the list.
int PatientInterfaceInformation::rowOfId(const QString &id) const
{
    for (int r = 0; r < model_->rowCount(); ++r)
        if (model_->index(r, kIdColumn).data().toString() == id)
            return r;
    return -1;
}

void PatientInterfaceInformation::AddItemsToTableView(const std::vector<QString> &ids)
{
    MyLogger::log_qInfo(kSource, "AddItemsToTableView << start", int(ids.size()));
    for (const QString &id : ids) {
        Patient p;
        // An id the store does not hold gets no row, so the table can end up with fewer rows than
        // there are ids.
        if (!patients_->GetPatient(id, p))
            continue;
        model_->appendRow(rowItems(p));
        // The current patient's row, wherever a list that landed meanwhile puts it.
        if (id == currentPatientId_) {
            currentRow_ = model_->rowCount() - 1;
            ui->tableView->selectRow(currentRow_);
        }
    }
    setColumnWidths();
    MyLogger::log_qInfo(kSource, "AddItemsToTableView >> end", int(ids.size()));
}

// Puts a page of ids into the table and decides whether to choose a patient. The store's load mode
// must be set before the call: "clear" replaces the rows, any other mode appends to them.
void PatientInterfaceInformation::InitPatientList(const std::vector<QString> &ids, const QString &source)
{
    MyLogger::log_qInfo(kSource, "InitPatientList << start", int(ids.size()));
    if (patients_->GetLoadMode() == "clear") {
        model_->removeRows(0, model_->rowCount());
        // A new list starts at its top (a bar left at the end would ask for its next page).
        ui->tableView->scrollToTop();
    }
    AddItemsToTableView(ids);
    bool selectFirst = false;
    // A change of doctor and a hand-over choose the first row even when a patient is current.
    // Other sources do so only when none is current, and "init" never does. A search made while a
    // patient is open therefore leaves that patient open.
    if (source == "changeDoctor")
        selectFirst = true;
    else if (patients_->GetCurrentPatientGuid().isEmpty() && source != "init")
        selectFirst = true;
    else
        selectFirst = source == "QuerySpecify";
    // The patient kept across a sign-out: its images and details as the server holds them now.
    const bool reloadCurrent = reloadCurrentOnList_ && !selectFirst;
    // The flag holds for one list only; left set, each later search or page would load the current
    // patient's images again.
    reloadCurrentOnList_ = false;
    if (selectFirst && model_->rowCount() > 0 && !ids.empty())
        InitPatientInterfaceInformation(0, ids.front(), true);
    else if (reloadCurrent && !currentPatientId_.isEmpty() && service_)
        showKeptPatientAnew(currentPatientId_);
    MyLogger::log_qInfo(kSource, "InitPatientList >> end", int(ids.size()));
}

void PatientInterfaceInformation::showKeptPatientAnew(const QString &id)
{
    // Deleted elsewhere while nobody was signed in (its notice missed): it goes, and the user is
    // told. Else shown again, not chosen again: its visit time stays as it is.
    auto exists = std::make_shared<int>(-1);
    goneAsk_->run(
        *service_, [exists, id](Service &worker, const PatientPageFetch::Superseded &) { *exists = worker.patientExists(id); },
        [this, exists, id] {
            Patient kept;
            // The user may have chosen another patient while the question was on its way.
            if (id != currentPatientId_)
                return;
            if (*exists == 0)
                dropPatientDeletedElsewhere(id, true);
            else if (patients_->GetPatient(id, kept)) {
                emit SendLoadImages(kept, 1, 1, true, true);
                RefreshInterface(kept, QString(), -1);
            }
        });
}

// Makes the patient current everywhere: here, in the store, in the head, in the table and, by
// signals, on the other pages. An empty id, a negative row or an id unknown to the store changes
// nothing. What needs the server comes last, through askChoiceDetails, so the switch does not wait
// for it.
void PatientInterfaceInformation::InitPatientInterfaceInformation(int row, QString id, bool flag)
{
    MyLogger::log_qInfo(kSource, "InitPatientInterfaceInformation << start", id);
    Patient p;
    if (id.isEmpty() || row < 0 || !patients_->GetPatient(id, p))
        return;
    currentPatientId_ = id;
    // Read before the store's current guid is overwritten in the next step, because
    // askChoiceDetails fetches this patient afresh.
    const QString previous = patients_->GetCurrentPatientGuid();
    patients_->SetCurrentPatientGuid(id);
    emit SendLoadImages(p, 1, 1, flag, true);
    RefreshInterface(p, QString(), -1);
    ui->tableView->selectRow(row);
    currentRow_ = row;
    askChoiceDetails(previous, p);
    emit SendUpdatePreviewPixture(currentPatientId_);
    MyLogger::log_qInfo(kSource, "InitPatientInterfaceInformation >> end", id);
}

bool PatientInterfaceInformation::detailsLoading() const { return details_->loading(); }

bool PatientInterfaceInformation::listLoading() const { return fetch_->loading(); }

// Does the server's part of a choice in one ask: reads the previous patient again, loads the
// portrait of the chosen one and records the visit time. The worker touches only the shared
// Details and its own copies; the store and the widgets are changed in the answer.
void PatientInterfaceInformation::askChoiceDetails(const QString &previous, const Patient &chosen)
{
    struct Details {
        int previousCode = 0;
        Patient previous;
        QImage portrait;
    };
    auto d = std::make_shared<Details>();
    d->previous.guid = previous;
    const QString id = chosen.guid;
    const QString url = chosen.headPortraitUrl;
    // The portrait the choice showed; one changed meanwhile (the patient dialog) is kept.
    const qint64 shownPortrait = chosen.headPortrait.cacheKey();
    details_->run(
        *service_,
        [d, id, url](Service &worker, const PatientPageFetch::Superseded &superseded) {
            if (!d->previous.guid.isEmpty())
                d->previousCode = worker.queryPatientById(d->previous);
            // Checked between the steps so that quick clicks do not queue up slow work. When B is
            // chosen while A's portrait is loading, A's ask ends before its visit time is written.
            if (superseded())
                return;
            if (!url.isEmpty())
                d->portrait = worker.loadImageFromUrl(url);
            if (superseded())
                return;
            worker.updatePatientLogDate(id);
        },
        [this, d, id, url, shownPortrait] {
            // The previous patient as the server holds it now, unless it is current again.
            Patient held;
            // A previous patient that has become current again is left alone, since its own choice
            // is newer than this answer. One that has left the store meanwhile is not put back.
            if (d->previousCode == 1000 && d->previous.guid != patients_->GetCurrentPatientGuid() &&
                patients_->GetPatient(d->previous.guid, held))
                patients_->UpdatePatient(d->previous);
            // The downloaded portrait is stored only if the patient still has the same address and
            // the same image as at the choice. If the dialog has set a new portrait since, the
            // cache key differs and the download is dropped.
            if (!d->portrait.isNull() && patients_->GetPatient(id, held) && held.headPortraitUrl == url &&
                held.headPortrait.cacheKey() == shownPortrait) {
                held.headPortrait = d->portrait;
                patients_->UpdatePatient(held);
                if (id == currentPatientId_)
                    RefreshInterface(held, QString(), -1);
            }
        });
}

void PatientInterfaceInformation::ShowDefaultPortrait()
{
    const QString path = Portrait::defaultPath();
    // Without the default file the label stays empty, as RefreshInterface has just cleared it.
    if (QFileInfo(path).isFile())
        Portrait::show(ui->label_head_portrait, QImage(path));
}

// Fills the head from the patient given. The table is touched only with the mode "modify" and a
// row inside the model; the other callers pass an empty mode and -1 to refresh the head alone.
void PatientInterfaceInformation::RefreshInterface(const Patient &p, const QString &mode, int row)
{
    MyLogger::log_qInfo(kSource, "RefreshInterface << start", p.guid);
    ui->label_head_portrait->clear();
    if (p.headPortrait.isNull())
        ShowDefaultPortrait();
    else
        Portrait::show(ui->label_head_portrait, p.headPortrait);
    const QString name = PatientList::displayName(p, language_);
    QLabel *l = ui->label_name;
    const QFontMetrics fm(l->font());
    // A name 200 pixels wide in a label of 150 is cut with dots and kept whole in the tooltip. A
    // name that fits clears the tooltip, or the one of the patient before would stay.
    if (fm.horizontalAdvance(name) > l->width()) {
        l->setToolTip(name);
        l->setText(fm.elidedText(name, Qt::ElideRight, l->width()));
    } else {
        l->setToolTip(QString());
        l->setText(name);
    }
    ui->label_sex->setText(p.sex == "0" ? tr("M") : tr("F"));
    ui->label_age->setText(p.age);
    if (mode == "modify" && row >= 0 && row < model_->rowCount()) {
        const QList<QStandardItem *> items = rowItems(p);
        // setItem deletes the item it replaces, so the row gets new items and no pointer to an old
        // one may be kept.
        for (int c = 0; c < items.size(); ++c)
            model_->setItem(row, c, items.at(c));
        setColumnWidths();
        ui->tableView->selectRow(row);
    }
    MyLogger::log_qInfo(kSource, "RefreshInterface >> end", p.guid);
}

void PatientInterfaceInformation::clearHead()
{
    ui->label_head_portrait->clear();
    ui->label_name->clear();
    ui->label_name->setToolTip(QString());
    ui->label_sex->clear();
    ui->label_age->clear();
}

// Only asks for the change: the head and currentRow_ stay as they are until ReceiveChangePatient
// gets the answer. A press on the current patient's row asks nothing.
void PatientInterfaceInformation::on_tableView_pressed(const QModelIndex &index)
{
    MyLogger::log_qInfo(kSource, "ReceiveCurrentRowChanged << start", index.row());
    const QString id = model_->index(index.row(), kIdColumn).data().toString();
    if (!rowPressEnabled_ || !index.isValid() || id == currentPatientId_)
        return;
    // Receivers connected directly run inside the emit, and one that opens a dialog lets further
    // presses in. Those are ignored until the first is dealt with.
    rowPressEnabled_ = false;
    emit SendChangePatient(index.row(), id, "Clicked");
    rowPressEnabled_ = true;
    MyLogger::log_qInfo(kSource, "ReceiveCurrentRowChanged << end", index.row());
}

void PatientInterfaceInformation::ReceiveChangePatient(bool ok, int row, QString id, QString action)
{
    MyLogger::log_qInfo(kSource, "ReceiveChangePatient << start", id);
    if (!ok) {
        // The new patient's row was put in at the top and stays there after the refusal, so the
        // current patient has moved down by one: from row 3 to row 4.
        if (action == "AddPatient")
            ++currentRow_;
        // The press has already moved the highlight, so a refused change has to put it back.
        ui->tableView->selectRow(currentRow_);
    } else if (id != currentPatientId_) {
        InitPatientInterfaceInformation(row, id, true);
    }
    MyLogger::log_qInfo(kSource, "ReceiveChangePatient << end", id);
}

void PatientInterfaceInformation::ReceiveChangePatient(bool enabled) { ui->tableView->setEnabled(enabled); }

void PatientInterfaceInformation::ReceiveAddPatient(QString id)
{
    MyLogger::log_qInfo(kSource, "ReceiveAddPatient << start", id);
    Patient p;
    if (id.isEmpty() || !patients_->GetPatient(id, p))
        return;
    // A patient the list shows already keeps its one row (the server's notice of the add came
    // first, as after an add whose answer was lost): the row shows what was stored (the form may
    // have changed since that add) and is chosen as by a click on it.
    const int listed = rowOfId(id);
    if (listed >= 0) {
        const QList<QStandardItem *> items = rowItems(p);
        for (int c = 0; c < items.size(); ++c)
            model_->setItem(listed, c, items.at(c));
        emit SendChangePatient(listed, id, "Clicked");
        MyLogger::log_qInfo(kSource, "ReceiveAddPatient << end", id);
        return;
    }
    // The row goes in at the top before the change is asked for, because the answer refers to row
    // 0. The refusal branch of ReceiveChangePatient counts on this place too.
    model_->insertRow(0, rowItems(p));
    setColumnWidths();
    emit SendChangePatient(0, id, "AddPatient");
    MyLogger::log_qInfo(kSource, "ReceiveAddPatient << end", id);
}

void PatientInterfaceInformation::ReceiveModifyPatient(QString id)
{
    MyLogger::log_qInfo(kSource, "ReceiveModifyPatient << start", id);
    Patient p;
    if (id.isEmpty() || !patients_->GetPatient(id, p))
        return;
    const int row = rowOfId(id);
    // When the id has no row, the highlighted row's index is used; with nothing highlighted that
    // is -1, and RefreshInterface then leaves the table as it is.
    RefreshInterface(p, "modify", row >= 0 ? row : ui->tableView->currentIndex().row());
    MyLogger::log_qInfo(kSource, "ReceiveModifyPatient >> end", id);
}

// Removes the row of a deleted patient and chooses a neighbour, or empties the page when it was
// the last one. An id without a row changes nothing, so a repeated call does no harm.
void PatientInterfaceInformation::ReceiveDeletePatient(QString id)
{
    MyLogger::log_qInfo(kSource, "ReceiveDeletePatient << start", id);
    if (id.isEmpty())
        return;
    // The row that holds the deleted id, wherever the highlight is.
    const int row = rowOfId(id);
    if (row < 0)
        return;
    const int rowsBefore = model_->rowCount();
    model_->removeRow(row);
    if (rowsBefore < 2) {
        currentPatientId_.clear();
        patients_->SetCurrentPatientGuid(QString());
        clearHead();
        emit SendUpdatePreviewPixture(QString());
    } else {
        // After the removal the same index holds the row that moved up. Removing row 4 of five
        // leaves rows 0 to 3, so the choice falls back to 3; removing row 1 chooses the new row 1.
        const int next = row >= model_->rowCount() ? model_->rowCount() - 1 : row;
        ui->tableView->setCurrentIndex(model_->index(next, 0));
        InitPatientInterfaceInformation(next, model_->index(next, kIdColumn).data().toString(), true);
    }
    MyLogger::log_qInfo(kSource, "ReceiveDeletePatient >> end", id);
}

void PatientInterfaceInformation::ReceivePatientGone(QString id)
{
    if (!id.isEmpty())
        dropPatientDeletedElsewhere(id, false);
}

// Takes a patient that the server no longer holds out of the table and the store. Unlike
// ReceiveDeletePatient it chooses no neighbour: if the patient was current, the page is left with
// none. With tell set, the user gets a message.
void PatientInterfaceInformation::dropPatientDeletedElsewhere(const QString &id, bool tell)
{
    MyLogger::log_qInfo(kSource, "a patient was deleted elsewhere: ", id);
    const int row = rowOfId(id);
    const bool current = currentPatientId_ == id;
    // The current patient can be missing from a filtered list, so a missing row alone does not
    // mean the work is done. Only when neither holds has an earlier notice dealt with it.
    if (row < 0 && !current)
        return;  // dropped already
    if (row >= 0)
        model_->removeRow(row);
    if (patients_) {
        patients_->DeletePatient(id);
        if (patients_->GetCurrentPatientGuid() == id)
            patients_->SetCurrentPatientGuid(QString());
    }
    if (current) {
        // A choice of it still on its way is not shown.
        details_->cancel();
        currentPatientId_.clear();
        // Removing the current row makes the view move its highlight to a neighbour, which would
        // look like a chosen patient while none is current.
        ui->tableView->clearSelection();
        ui->tableView->setCurrentIndex(QModelIndex());
        clearHead();
        emit SendUpdatePreviewPixture(QString());
    }
    if (tell)
        tellPatientGone();
}

// Tells at once when no modal dialog is open. Otherwise it remembers the dialog, waits until it is
// hidden or destroyed and then runs again, so a further dialog open by then is waited for in the
// same way.
void PatientInterfaceInformation::tellPatientGone()
{
    QWidget *dialog = QApplication::activeModalWidget();
    if (!dialog) {
        ShellMessage::tell(this, QMessageBox::Information, tr("Tips"), tr("The patient was deleted on another workstation"));
        return;
    }
    if (goneTellAfter_)
        return;  // told once, when that dialog closes
    // A box of the modify dialog: the dialog is what closes last.
    for (QWidget *w = dialog; w; w = w->parentWidget())
        if (qobject_cast<PatientInformation *>(w)) {
            dialog = w;
            break;
        }
    goneTellAfter_ = dialog;
    dialog->installEventFilter(this);
    // Covers a dialog destroyed without a Hide event reaching the filter. The zero timer lets the
    // destruction finish before a message opens.
    goneTellGone_ = connect(dialog, &QObject::destroyed, this,
                            [this] { QTimer::singleShot(0, this, [this] { tellPatientGone(); }); });
}

bool PatientInterfaceInformation::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && watched == goneTellAfter_) {
        // The filter, the connection and the remembered dialog are all released before the message
        // is scheduled. Otherwise the destruction that follows the hiding would schedule a second
        // one.
        QWidget *dialog = goneTellAfter_;
        dialog->removeEventFilter(this);
        disconnect(goneTellGone_);
        goneTellAfter_.clear();
        // The modify dialog of the patient says it itself.
        auto *modify = qobject_cast<PatientInformation *>(dialog);
        if (!modify || !modify->isPatientGone())
            QTimer::singleShot(0, this, [this] { tellPatientGone(); });
    }
    // The event is only watched and goes on as usual, so the dialog still hides.
    return QWidget::eventFilter(watched, event);
}

void PatientInterfaceInformation::on_pushButton_more_details_clicked()
{
    MyLogger::log_qInfo(kSource, "on_pushButton_more_details_clicked << start", "");
    if (!moreDetailsEnabled_ || currentPatientId_.isEmpty())
        return;
    moreDetailsEnabled_ = false;
    auto *dialog = new PatientInformation(service_, patients_, Doctor(), this);
    connect(this, &PatientInterfaceInformation::SendCreateMoreDetail, dialog, &PatientInformation::ReceiveCreateMoreDetail);
    // Sent after the connection and before exec, which does not return until the dialog closes.
    // Deleting the dialog afterwards ends the connection, so the next signal reaches only the next
    // dialog.
    emit SendCreateMoreDetail(currentPatientId_);
    dialog->exec();
    delete dialog;
    moreDetailsEnabled_ = true;
    MyLogger::log_qInfo(kSource, "on_pushButton_more_details_clicked >> end", "");
}

// Asks the server to move an image to another patient. Only after success is the image taken out
// of the source patient's record in the store and the image list told to refresh; a failure leaves
// the store unchanged.
void PatientInterfaceInformation::ReceiveMoveImage(QString srcPatientId, QString dstPatientId, QString imageId)
{
    // Each move is its own ask on a worker (a later one supersedes none); its answer is dropped
    // with the page.
    auto *move = new PatientPageFetch(this);
    moves_.append(move);
    auto code = std::make_shared<int>(0);
    move->run(
        *service_,
        [code, srcPatientId, dstPatientId, imageId](Service &worker, const PatientPageFetch::Superseded &) {
            *code = worker.changeImagePatient(srcPatientId, dstPatientId, imageId);
        },
        [this, move, code, srcPatientId, imageId] {
            // Taken off the list first, so movesPending no longer counts this move when the signal
            // below goes out. The object is still running this very answer, hence deleteLater and
            // not delete.
            moves_.removeOne(move);
            move->deleteLater();
            if (*code != 1000) {
                ShellMessage::warning(this, tr("Warning"), tr("Failed to move image, please check server connection"));
                return;
            }
            Patient source;
            // GetPatient fills a local record, so the removal counts only once UpdatePatient
            // writes it back.
            if (patients_->GetPatient(srcPatientId, source) && source.RemoveImage(imageId))
                patients_->UpdatePatient(source);
            emit SendUpdateImageList();
        });
}

bool PatientInterfaceInformation::movesPending() const { return !moves_.isEmpty(); }

void PatientInterfaceInformation::ReceiveUser(Doctor doctor) { currentDoctor_ = doctor; }

// ---- Queries ------------------------------------------------------------------------------------

void PatientInterfaceInformation::queryFailed(const QString &text)
{
    ShellMessage::show(this, QMessageBox::Information, tr("Tips"), text);
}

// Page 1 builds a new query from the form. Later pages repeat the kept query with a new page
// number and ignore the sort arguments: a list sorted by name goes on by name although the scroll
// handler passes "logDate". Text typed but not yet searched for does not mix into the pages
// either.
void PatientInterfaceInformation::QueryPatient(int pageNow, const QString &sortName, const QString &sortType,
                                               const QString &source)
{
    MyLogger::log_qInfo(kSource, "QueryPatient << start", pageNow);
    PatientQuery q;
    if (pageNow == 1) {
        q.content = ui->lineEdit_keyWords->text().trimmed();
        q.doctor = GetDoctorFilter();
        q.pageNow = 1;
        q.sortName = sortName;
        q.sortType = sortType;
        q.pageSize = kPageSize;
        if (advancedOpen_) {
            // The range is worked out anew for each search, so the fields read just below are
            // never left over from an earlier choice.
            UpdateDateRange();
            q.searchType = "1";
            q.newDateFrom = newDateFrom_;
            q.newDateTo = newDateTo_;
            q.ageFrom = ui->lineEdit_ageStart->text().trimmed();
            q.ageTo = ui->lineEdit_ageEnd->text().trimmed();
            q.sex = GetSexFilter();
        } else {
            q.searchType = "0";
        }
    } else {
        // A page already under way (this one, or a new first page) comes first.
        if (fetch_->loading())
            return;
        q = patientQuery_;
        q.pageNow = pageNow;
    }
    InitPatientsId(q, source);
    if (pageNow == 1)
        MyLogger::log_qInfo(kSource, "QueryPatient << end", pageNow);
}

void PatientInterfaceInformation::InitPatientsId(const PatientQuery &q, const QString &source)
{
    MyLogger::log_qInfo(kSource, "InitPatientsId << start", q.pageNow);
    handOverPending_ = false;  // superseded
    // The query and source are captured by value, because the answer comes after this call has
    // returned.
    fetch_->page(*service_, q, [this, q, source](const PatientPageFetch::Answer &a) {
        pageArrived(q, source, a.code, a.page);
    });
}

// Takes a page into the store and the table. A first page empties both even when it failed, so old
// rows never stand under a new query. The load mode has to be set before InitPatientList, which
// reads it, and the store cleared before the new page is merged.
void PatientInterfaceInformation::pageArrived(const PatientQuery &q, const QString &source, int code,
                                              const Service::PatientPage &page)
{
    std::vector<QString> ids;
    if (q.pageNow == 1) {
        currentPageNo_ = 1;
        patients_->SetLoadMode("clear");
        patients_->Clear();
        SetPatientQuery(q);
    } else if (code == 1000) {
        currentPageNo_ = q.pageNow;
        patientQuery_.pageNow = q.pageNow;
        patients_->SetLoadMode("add");
    } else {
        // The shown pages stay; the page is asked again with the next scroll to the end.
        patients_->SetLoadMode("add");
    }
    if (code == 1000)
        Service::mergePatientPage(page, *patients_, ids);
    else
        queryFailed(tr("Failed to query patient, please check the server connection"));
    MyLogger::log_qInfo(kSource, "InitPatientsId << end", int(ids.size()));
    InitPatientList(ids, source);
}

// Loads the list shown after the login. Modes 1 and 2 go through the hand-over with the fields
// given; every other mode asks for an ordinary first page for the doctor. Both ways end in
// loginPatientsArrived.
void PatientInterfaceInformation::loadLoginPatients(const StartUp::PatientQuery &fields, const QString &doctor)
{
    MyLogger::log_qInfo(kSource, "loadLoginPatients << start", fields.mode);
    const bool handOver = fields.mode == 1 || fields.mode == 2;
    auto arrived = [this, handOver](const PatientPageFetch::Answer &a) {
        loginPatientsArrived(a.code, a.page, handOver);
    };
    if (handOver) {
        // Set before the ask, so that ReceiveDataUpdate can tell the notice of the patient this
        // hand-over adds from someone else's.
        handOverPending_ = true;
        fetch_->handOver(*service_, fields, doctor, arrived);
    } else {
        // The first page of everyone's list, the latest visit first.
        PatientQuery q;
        q.doctor = doctor;
        q.pageSize = kPageSize;
        fetch_->page(*service_, q, arrived);
    }
}

void PatientInterfaceInformation::loginPatientsArrived(int code, const Service::PatientPage &page, bool handOver)
{
    std::vector<QString> ids;
    if (code == 1000)
        Service::mergePatientPage(page, *patients_, ids);
    else
        queryFailed(tr("Failed to query patient, please check the server connection"));
    MyLogger::log_qInfo(kSource, "loadLoginPatients << end", int(ids.size()));
    handOverPending_ = false;
    // Kept after the page has arrived, because the notice of an addition can come later than the
    // answer.
    if (handOver)
        handOverIds_ = QStringList(ids.begin(), ids.end());
    if (loginPatientIds_)
        *loginPatientIds_ = ids;
    // A patient made current while the page was on its way (one just added) stays current.
    const bool chosenMeanwhile = !patients_->GetCurrentPatientGuid().isEmpty();
    InitPatientList(ids, "init");
    if (!chosenMeanwhile)
        emit SendLoginPatientsShown();
}

void PatientInterfaceInformation::QuerySpecifyPatient(const QString &message, int pageNow, const QString &sortName,
                                                      const QString &sortType, const QString &source)
{
    MyLogger::log_qInfo(kSource, "QuerySpecifyPatient << start", pageNow);
    // The hand-over itself is asked with the message, not with this query. The query goes to
    // pageArrived, which keeps it for the pages that scrolling asks for later.
    PatientQuery q;
    q.doctor = GetDoctorFilter();
    q.pageNow = pageNow;
    q.sortName = sortName;
    q.sortType = sortType;
    q.searchType = "0";
    q.pageSize = kPageSize;
    InitSpecifyPatientsId(message, q, source);
    MyLogger::log_qInfo(kSource, "QuerySpecifyPatient << end", pageNow);
}

void PatientInterfaceInformation::InitSpecifyPatientsId(const QString &message, const PatientQuery &q,
                                                        const QString &source)
{
    MyLogger::log_qInfo(kSource, "InitSpecifyPatientsId << start", "");
    handOverPending_ = false;  // superseded
    StartUp::PatientQuery f;
    if (!PatientList::parseHandOver(message, f)) {
        // Newer than any page under way: that one's answer is dropped, the table emptied.
        fetch_->cancel();
        queryFailed(tr("Data format error"));
        currentPageNo_ = q.pageNow;
        // The rows are emptied through InitPatientList, which removes them only in this mode and
        // then has no ids to add.
        patients_->SetLoadMode("clear");
        SetPatientQuery(q);
        InitPatientList({}, source);
        MyLogger::log_qInfo(kSource, "InitSpecifyPatientsId << end", 0);
        return;
    }
    f.accessionNumber.clear();
    handOverPending_ = true;
    fetch_->handOver(*service_, f, currentDoctor_.name, [this, q, source](const PatientPageFetch::Answer &a) {
        handOverPending_ = false;
        pageArrived(q, source, a.code, a.page);
        // Read from the table after pageArrived has filled it, so the list holds exactly the
        // patients shown for this hand-over and none from an earlier one.
        handOverIds_.clear();
        for (int r = 0; r < model_->rowCount(); ++r)
            handOverIds_ << model_->index(r, kIdColumn).data().toString();
    });
}

QString PatientInterfaceInformation::GetDoctorFilter() const
{
    // An empty name means no filter on the doctor. The combo box counts only while the advanced
    // panel is open.
    return advancedOpen_ && ui->comboBox_doctor->currentIndex() == 1 ? currentDoctor_.name : QString();
}

// The index is turned into the stored code: entry 1 asks for "0", which rowItems shows as M, entry
// 2 for "1". The first entry gives an empty string, that is, no filter.
QString PatientInterfaceInformation::GetSexFilter() const
{
    switch (ui->comboBox_sex->currentIndex()) {
    case 1:
        return "0";
    case 2:
        return "1";
    default:
        return QString();
    }
}

void PatientInterfaceInformation::UpdateDateRange()
{
    const auto range =
        PatientList::dateRange(ui->comboBox_newDate->currentIndex(), today_.isNull() ? QDate::currentDate() : today_);
    newDateFrom_ = range.first;
    newDateTo_ = range.second;
}

void PatientInterfaceInformation::showLoading(bool on)
{
    if (on) {
        // The size is taken at each start and the label raised above its siblings, so the
        // animation covers the whole page as it is now.
        loadingLabel_->setFixedSize(size());
        loadingLabel_->move(0, 0);
        loadingLabel_->raise();
        loadingLabel_->show();
    } else {
        loadingLabel_->hide();
    }
}

// The loading animation shows while the page is fetched (see fetch_).
void PatientInterfaceInformation::on_pushButton_search_clicked()
{
    MyLogger::log_qInfo(kSource, "on_pushButton_search_clicked << start", "");
    // A search goes back to the latest visit first, whatever column was sorted before;
    // ResetSortHeader below brings the buttons and their remembered directions in line with that.
    QueryPatient(1, "logDate", "DESC", "information");
    MyLogger::log_qInfo(kSource, "on_pushButton_search_clicked << end", "");
    ResetSortHeader();
}

void PatientInterfaceInformation::on_lineEdit_keyWords_returnPressed() { on_pushButton_search_clicked(); }

void PatientInterfaceInformation::on_pushButton_clear_clicked()
{
    MyLogger::log_qInfo(kSource, "on_pushButton_clear_clicked << start", "");
    const QString keyword = ui->lineEdit_keyWords->text().trimmed();
    ui->lineEdit_keyWords->clear();
    // With an empty field, or one of spaces only, the keyword sent would be the same as before, so
    // no new search is made.
    if (!keyword.isEmpty())
        on_pushButton_search_clicked();
    MyLogger::log_qInfo(kSource, "on_pushButton_clear_clicked << end", "");
}

// Closes the panel and sets its filters back, so it opens blank the next time. It asks for no list
// itself: the rows found with the old filters stay until the next query.
void PatientInterfaceInformation::closeAdvancedPanel()
{
    ui->widget_advance->hide();
    advancedOpen_ = false;
    ui->comboBox_newDate->setCurrentIndex(0);
    ui->comboBox_sex->setCurrentIndex(0);
    ui->comboBox_doctor->setCurrentIndex(0);
    ui->lineEdit_ageStart->clear();
    ui->lineEdit_ageEnd->clear();
}

void PatientInterfaceInformation::on_pushButton_advance_clicked()
{
    MyLogger::log_qInfo(kSource, "on_pushButton_advance_clicked << start", "");
    if (advancedOpen_) {
        closeAdvancedPanel();
    } else {
        ui->widget_advance->show();
        advancedOpen_ = true;
    }
    MyLogger::log_qInfo(kSource, "on_pushButton_advance_clicked << end", "");
}

// Gives the direction for a click on a column and turns the remembered one round, so it must be
// called once per click. After a reset "name" gives DESC, then ASC, then DESC; "newDate" starts as
// descending and gives ASC first. An unknown key gives DESC and remembers nothing.
QString PatientInterfaceInformation::sortType(const QString &key)
{
    MyLogger::log_qInfo(kSource, "sortType << start", key);
    QString result = "DESC";
    auto it = sortDescending_.find(key);
    if (it != sortDescending_.end()) {
        if (it.value()) {
            result = "ASC";
            it.value() = false;
        } else {
            it.value() = true;
        }
    }
    MyLogger::log_qInfo(kSource, "sortType << end", key);
    return result;
}

void PatientInterfaceInformation::setSortLook(QPushButton *button, const QString &look)
{
    button->setProperty("sortLook", look);
    // A style sheet rule that depends on a property is not applied again when the property
    // changes; unpolish and polish make the style look at the button anew.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

void PatientInterfaceInformation::ResetSortHeader()
{
    for (QPushButton *b : {ui->pushButton_name, ui->pushButton_age, ui->pushButton_sex, ui->pushButton_newDate})
        setSortLook(b, "plain");
    setSortLook(ui->pushButton_logDate, "down");
    // Here true means the column counts as sorted descending already, so the next click on it asks
    // for ascending order.
    sortDescending_ = {{"name", false}, {"age", false}, {"sex", false}, {"newDate", true}, {"logDate", true}};
}

// The common path of the sort buttons: one call of sortType fixes the direction for both the query
// and the arrow. Only the clicked button shows an arrow, but the other columns keep their
// remembered directions until ResetSortHeader.
void PatientInterfaceInformation::sortBy(const QString &slot, const QString &key, QPushButton *button)
{
    MyLogger::log_qInfo(kSource, slot + " << start", "");
    const QString direction = sortType(key);
    QueryPatient(1, key, direction, "information");
    for (QPushButton *b : {ui->pushButton_name, ui->pushButton_age, ui->pushButton_sex, ui->pushButton_newDate,
                           ui->pushButton_logDate})
        setSortLook(b, b != button ? "plain" : direction == "DESC" ? "down" : "up");
    MyLogger::log_qInfo(kSource, slot + " << end", "");
}

// The name of this slot and of those below ties it to its button: setupUi connects slots named
// on_object_signal by that pattern, so renaming either side breaks the click without a compile
// error.
void PatientInterfaceInformation::on_pushButton_name_clicked()
{
    sortBy("on_pushButton_name_clicked", "name", ui->pushButton_name);
}
void PatientInterfaceInformation::on_pushButton_age_clicked()
{
    sortBy("on_pushButton_age_clicked", "age", ui->pushButton_age);
}
void PatientInterfaceInformation::on_pushButton_sex_clicked()
{
    sortBy("on_pushButton_sex_clicked", "sex", ui->pushButton_sex);
}
void PatientInterfaceInformation::on_pushButton_newDate_clicked()
{
    sortBy("on_pushButton_newDate_clicked", "newDate", ui->pushButton_newDate);
}
void PatientInterfaceInformation::on_pushButton_logDate_clicked()
{
    sortBy("on_pushButton_logDate_clicked", "logDate", ui->pushButton_logDate);
}

void PatientInterfaceInformation::ReceiveValueChanged(int value)
{
    MyLogger::log_qInfo(kSource, "ReceiveValueChanged << start", value);
    QScrollBar *bar = ui->tableView->verticalScrollBar();
    // The bar counts in rows: its value is the first visible row and its page step the number of
    // visible ones. With 50 rows and 12 visible, value 38 gives 38 + 12 = 50, the end, and page 2
    // is asked for.
    if (patients_->HasNextPage() && model_->rowCount() == bar->value() + bar->pageStep())
        QueryPatient(currentPageNo_ + 1, "logDate", "DESC", "information");
    MyLogger::log_qInfo(kSource, "ReceiveValueChanged << end", value);
}

void PatientInterfaceInformation::ReceiveRefreshPatientList(bool sameUser)
{
    // The panel and the keyword are reset before the query, because QueryPatient reads the form
    // for a first page.
    if (advancedOpen_)
        closeAdvancedPanel();
    ui->lineEdit_keyWords->clear();
    // InitPatientList uses this up when the list arrives: the same user's open patient is then
    // checked and shown again. Another user gets "changeDoctor", which chooses the first row
    // instead.
    reloadCurrentOnList_ = sameUser;
    QueryPatient(1, "logDate", "DESC", sameUser ? "information" : "changeDoctor");
    ResetSortHeader();
}

void PatientInterfaceInformation::ReceiveSignOut()
{
    // Nothing asked before the sign-out is shown or told over the login page; the next sign-in
    // asks the list afresh.
    handOverPending_ = false;
    fetch_->cancel();
}

// Reacts to changes reported by the server. The deletion of the current patient is first confirmed
// with the server; other additions and deletions reload the first page with the filters in the
// form.
void PatientInterfaceInformation::ReceiveDataUpdate(QString notice, QString patientId)
{
    if (notice == "deletePatientLogic" && !patientId.isEmpty() && patientId == currentPatientId_ && service_) {
        // Only the server's word that it no longer holds the patient counts.
        auto exists = std::make_shared<int>(-1);
        goneAsk_->run(
            *service_,
            [exists, patientId](Service &worker, const PatientPageFetch::Superseded &) {
                *exists = worker.patientExists(patientId);
            },
            [this, exists, patientId] {
                if (*exists == 0)
                    dropPatientDeletedElsewhere(patientId, true);
            });
        return;
    }
    // A reload goes back to page 1, so a user who has scrolled further keeps the rows and the
    // place in the list.
    if (patientId.isEmpty() || currentPageNo_ > 1)
        return;
    // The patient a hand-over (at the login or from a second start) made: the list shows, or is
    // about to show, it.
    if (notice == "cmdAddPatient" &&
        ((handOverPending_ && fetch_->loading()) || handOverIds_.contains(patientId)))
        return;
    if (notice == "addPatient" || notice == "cmdAddPatient" ||
        (notice == "deletePatientLogic" && patientId != currentPatientId_))
        on_pushButton_search_clicked();
}

void PatientInterfaceInformation::ReceiveQuerySpecifyPatients(QString message)
{
    // The source "QuerySpecify" makes InitPatientList open the first patient handed over even when
    // another one is current.
    QuerySpecifyPatient(message, 1, "logDate", "DESC", "QuerySpecify");
    ResetSortHeader();
}
