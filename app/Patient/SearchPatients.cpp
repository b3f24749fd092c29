/*
 * Searches patients on the data server and shows them in a table that grows as the user scrolls.
 * The dialog keeps its own Patients store, filled at first with copies from the caller's.
 * QueryPatient builds the query, InitPatientsId sends it through fetch_, and the answer is merged
 * into the store before its rows are added. lastQuery_ and page_ describe what the table shows and
 * advance only when answers arrive. OK emits the chosen patient if it differs from the current
 * one.
 */
#include "Patient/SearchPatients.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QMovie>
#include <QRegExpValidator>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include "Landing/ShellMessage.h"
#include "Patient/PatientPageFetch.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/DialogKeys.h"
#include "Tools/FramelessHelper.h"
#include "Tools/MyLogger.h"
#include "ui_SearchPatients.h"

namespace {

// One width for each of the six columns, in header order; the 0 belongs to the hidden id column. A
// new column needs an entry here and a higher bound in the loop of AddItemsToTableView.
const int kWidths[] = {80, 45, 45, 90, 102, 0};

}  // namespace

QPair<QString, QString> SearchPatients::dateRange(int choice, const QDate &today)
{
    return PatientList::dateRange(choice, today);
}

QString SearchPatients::displayName(const Patient &patient, const QString &language)
{
    return PatientList::displayName(patient, language);
}

// Shows the patients named by guids without asking the server. Ids that source does not know are
// left out, and a null source gives an empty table.
SearchPatients::SearchPatients(Service *service, Patients *source, const std::vector<QString> &guids,
                               QString currentGuid, QWidget *parent)
    : QDialog(parent), ui(new Ui::SearchPatients), service_(service), currentGuid_(currentGuid)
{
    ui->setupUi(this);
    ui->widget_advance->hide();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    frameless_ = FramelessHelper::attachDialog(this, ui->widget_title->height(), this);

    patients_ = std::make_unique<Patients>();
    patients_->SetLoadMode("clear");
    // Lets scrolling fetch page 2 before a first search; that request uses the default values of
    // lastQuery_.
    patients_->SetHasNextPage(true);
    for (const QString &guid : guids) {
        Patient p;
        if (source && source->GetPatient(guid, p))
            patients_->NewPatient(p);
    }
    language_ = SettingStore().GetLanguageSetting();

    // Has no parent, so the destructor deletes it.
    ageValidator_ = new QRegExpValidator(QRegExp(PatientList::ageFilterPattern()), nullptr);
    ui->lineEdit_ageStart->setValidator(ageValidator_);
    ui->lineEdit_ageEnd->setValidator(ageValidator_);
    model_ = new QStandardItemModel(this);
    InitTableView();
    InitPatientList(guids);

    loading_ = new QLabel(this);
    loading_->setObjectName("loadingLabel");
    loading_->setMinimumSize(minimumSize());
    loading_->setMaximumSize(maximumSize());
    movie_ = new QMovie(":/patient/images/patient/13.gif", QByteArray(), loading_);
    loading_->setMovie(movie_);
    movie_->start();
    loading_->setAlignment(Qt::AlignCenter);
    // The dialog goes on taking input while a page loads.
    loading_->setAttribute(Qt::WA_TransparentForMouseEvents);
    loading_->hide();
    fetch_ = new PatientPageFetch(this);
    connect(fetch_, &PatientPageFetch::loadingChanged, this, &SearchPatients::showLoading);
    ui->comboBox_doctor->setCurrentIndex(0);
    ui->pushButton_addPatient->hide();
    // Connected only now, since the slot can start a query and that needs fetch_, which did not
    // exist while the first rows were added.
    connect(ui->tableView->verticalScrollBar(), &QScrollBar::valueChanged, this, &SearchPatients::ReceiveValueChanged);
    // Return in the key-word field searches once, through the search button.
    DialogKeys::setMainButton(this, ui->pushButton_search);
}

SearchPatients::~SearchPatients()
{
    // Goes first, while the widgets and the store that its callbacks use still exist.
    delete fetch_;
    // Taken off both fields before the delete, so that neither keeps a pointer to a dead
    // validator.
    ui->lineEdit_ageStart->setValidator(nullptr);
    ui->lineEdit_ageEnd->setValidator(nullptr);
    delete ageValidator_;
    delete ui;
}

void SearchPatients::InitTableView()
{
    MyLogger::log_qInfo("SearchPatients", "InitTableView << start", QString());
    // clear() drops the columns and headers as well as the rows, so both are set again.
    model_->clear();
    model_->setColumnCount(6);
    model_->setHorizontalHeaderLabels({tr("Name"), tr("Age"), tr("Sex"), tr("NewDate"), tr("LogDate"), tr("PatientId")});
    ui->tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->tableView->setSortingEnabled(true);
    ui->tableView->setModel(model_);
    // Column 5 carries the patient id for on_pushButton_ok_clicked. It is hidden after setModel(),
    // because the view has no columns before that.
    ui->tableView->setColumnHidden(5, true);
    ui->tableView->setColumnWidth(5, 0);
    ui->tableView->horizontalHeader()->hide();
    ui->tableView->verticalHeader()->hide();
    ui->tableView->setShowGrid(false);
    ui->tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ui->tableView->setFocusPolicy(Qt::NoFocus);
    MyLogger::log_qInfo("SearchPatients", "InitTableView >> end", QString());
}

// Closing the panel also resets its filters, so hidden values cannot linger. The table stays as it
// is until the next search.
void SearchPatients::on_pushButton_advance_clicked()
{
    MyLogger::log_qInfo("SearchPatients", "on_pushButton_advance_clicked << start", QString());
    if (ui->widget_advance->isHidden()) {
        ui->widget_advance->show();
        advanceShown_ = 1;
    } else {
        ui->widget_advance->hide();
        advanceShown_ = 0;
        ui->comboBox_newDate->setCurrentIndex(0);
        ui->comboBox_sex->setCurrentIndex(0);
        ui->comboBox_doctor->setCurrentIndex(0);
        ui->lineEdit_ageStart->clear();
        ui->lineEdit_ageEnd->clear();
    }
    MyLogger::log_qInfo("SearchPatients", "on_pushButton_advance_clicked << end", QString());
}

void SearchPatients::on_pushButton_search_clicked()
{
    MyLogger::log_qInfo("SearchPatients", "on_pushButton_search_clicked << start", QString());
    QueryPatient(1);
    MyLogger::log_qInfo("SearchPatients", "on_pushButton_search_clicked << end", QString());
}

void SearchPatients::on_pushButton_clear_clicked()
{
    MyLogger::log_qInfo("SearchPatients", "on_pushButton_clear_clicked << start", QString());
    // An empty field starts no query; otherwise the search runs again at once with the advanced
    // filters still in force.
    if (!ui->lineEdit_keyWords->text().isEmpty()) {
        ui->lineEdit_keyWords->clear();
        on_pushButton_search_clicked();
    }
    MyLogger::log_qInfo("SearchPatients", "on_pushButton_clear_clicked << end", QString());
}

void SearchPatients::ReceiveRefreshPatientList()
{
    // Used for its side effect: with the panel open, the click closes it and resets the filters,
    // so the query below is unfiltered.
    if (advanceShown_)
        on_pushButton_advance_clicked();
    ui->lineEdit_keyWords->clear();
    QueryPatient(1);
}

void SearchPatients::showLoading(bool on)
{
    if (on) {
        // The label is in no layout here, so it takes the dialog's present size each time it is
        // shown.
        loading_->resize(size());
        loading_->raise();
        loading_->show();
    } else {
        loading_->hide();
    }
}

// Page 1 reads the input fields; later pages reuse lastQuery_. After a search for "Li", typing
// "Wang" without searching and then scrolling still loads page 2 of "Li".
void SearchPatients::QueryPatient(int page)
{
    MyLogger::log_qInfo("SearchPatients", "QueryPatient << start", page);
    PatientQuery q;
    // A new search goes ahead even while a page is loading; only further pages are held back
    // below.
    if (page == 1) {
        q.content = ui->lineEdit_keyWords->text().trimmed();
        const bool advanced = advanceShown_ == 1;
        // "Current User" filters by the logged-in user of the data-server client.
        q.doctor = advanced && ui->comboBox_doctor->currentIndex() == 1 && service_ ? service_->doctor.name : QString();
        if (advanced) {
            const auto range = dateRange(ui->comboBox_newDate->currentIndex(), QDate::currentDate());
            q.searchType = "1";
            q.newDateFrom = range.first;
            q.newDateTo = range.second;
            q.ageFrom = ui->lineEdit_ageStart->text().trimmed();
            q.ageTo = ui->lineEdit_ageEnd->text().trimmed();
            // The list index is one above the stored code: index 1 sends "0", shown as M in the
            // table, and index 2 sends "1". Other positions send an empty string, meaning no
            // choice.
            q.sex = ui->comboBox_sex->currentIndex() == 1 ? "0" : ui->comboBox_sex->currentIndex() == 2 ? "1" : "";
        }
    } else {
        // The page under way comes first.
        if (fetch_->loading())
            return;
        q = lastQuery_;
        q.pageNow = page;
    }
    InitPatientsId(q);
    MyLogger::log_qInfo("SearchPatients", "QueryPatient << end", 1);
}

void SearchPatients::InitPatientsId(const PatientQuery &q)
{
    MyLogger::log_qInfo("SearchPatients", "InitPatientsId << start", QString());
    // Runs when the answer is in, so it holds its own copy of q; the input fields may have changed
    // by then.
    auto arrived = [this, q](const PatientPageFetch::Answer &a) {
        std::vector<QString> guids;
        // A new search replaces the list even when it failed, leaving the table empty beside the
        // message.
        if (q.pageNow == 1) {
            lastQuery_ = q;
            page_ = 1;
            patients_->SetLoadMode("clear");
            patients_->Clear();
        } else {
            patients_->SetLoadMode("add");
            // Moves on only after success: if page 3 fails, page_ stays 2, the rows remain, and
            // the next scroll to the end asks for page 3 again.
            if (a.code == 1000) {
                lastQuery_.pageNow = q.pageNow;
                page_ = q.pageNow;
            }
        }
        if (a.code == 1000) {
            // guids is handed over for the ids of this page; on failure it stays empty and no rows
            // are added.
            Service::mergePatientPage(a.page, *patients_, guids);
        } else {
            ShellMessage::show(this, QMessageBox::Question, tr("Tips"),
                               tr("Failed to query patient, please check the server connection"));
        }
        MyLogger::log_qInfo("SearchPatients", "InitPatientsId << end", QString());
        InitPatientList(guids);
    };
    // Without a service the same handler runs at once on a default answer, so the list and log
    // steps match those of a real query.
    if (!service_) {
        arrived(PatientPageFetch::Answer());
        return;
    }
    fetch_->page(*service_, q, arrived);
}

// Relies on the load mode set beforehand: "clear" empties the table first, while "add" keeps the
// rows and appends below them.
void SearchPatients::InitPatientList(const std::vector<QString> &guids)
{
    MyLogger::log_qInfo("SearchPatients", "InitPatientList << start", int(guids.size()));
    if (patients_->GetLoadMode() == "clear")
        model_->removeRows(0, model_->rowCount());
    AddItemsToTableView(guids);
    MyLogger::log_qInfo("SearchPatients", "InitPatientList >> end", int(guids.size()));
}

void SearchPatients::AddItemsToTableView(const std::vector<QString> &guids)
{
    MyLogger::log_qInfo("SearchPatients", "AddItemsToTableView << start", int(guids.size()));
    for (const QString &guid : guids) {
        Patient p;
        // An id that is not in the store gets no row.
        if (!patients_->GetPatient(guid, p))
            continue;
        QList<QStandardItem *> row;
        // The order must match the header labels, and the id must stay last, where the OK button
        // reads it.
        for (const QString &text : {displayName(p, language_), p.age, p.sex == "0" ? tr("M") : tr("F"),
                                    PatientList::datePart(p.newDate), PatientList::datePart(p.logDate), p.guid}) {
            auto *item = new QStandardItem(text);
            item->setTextAlignment(Qt::AlignCenter);
            row << item;
        }
        model_->appendRow(row);
        // The row just appended is the last one, so the current patient is marked again after each
        // reload that contains it.
        if (guid == currentGuid_)
            ui->tableView->selectRow(model_->rowCount() - 1);
    }
    for (int i = 0; i < 6; ++i)
        ui->tableView->setColumnWidth(i, kWidths[i]);
    MyLogger::log_qInfo("SearchPatients", "AddItemsToTableView >> end", int(guids.size()));
}

void SearchPatients::ReceiveValueChanged(int value)
{
    MyLogger::log_qInfo("SearchPatients", "ReceiveValueChanged << start", value);
    QScrollBar *bar = ui->tableView->verticalScrollBar();
    // True when the last row comes into view, counted in rows: with 50 rows and a page step of 12,
    // value 38 asks for the next page.
    if (patients_->HasNextPage() && model_->rowCount() == value + bar->pageStep())
        QueryPatient(page_ + 1);
    MyLogger::log_qInfo("SearchPatients", "ReceiveValueChanged << end", value);
}

void SearchPatients::on_pushButton_ok_clicked()
{
    const QModelIndex current = ui->tableView->currentIndex();
    if (current.isValid()) {
        // Read from the row itself, so the choice holds whatever order the rows are in.
        const QString guid = model_->index(current.row(), 5).data().toString();
        Patient p;
        // Choosing the patient who is already current emits nothing; the dialog closes either way.
        if (guid != currentGuid_ && patients_->GetPatient(guid, p))
            emit SendChangePatient(p);
    }
    close();
}

void SearchPatients::on_toolButton_clicked() { close(); }
void SearchPatients::on_pushButton_cancel_clicked() { close(); }
void SearchPatients::on_pushButton_addPatient_clicked() {}
