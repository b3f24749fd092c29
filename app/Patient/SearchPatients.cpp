#include "Patient/SearchPatients.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QRegExpValidator>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "Landing/ShellMessage.h"
#include "MainInterface/ShellIcons.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/DialogKeys.h"
#include "Tools/FramelessHelper.h"
#include "Tools/MyLogger.h"

namespace {


const int kWidths[] = {80, 45, 45, 90, 102, 0};

QLabel *fieldLabel(QWidget *parent, const char *name, const QString &text, const QRect &r)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(r);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QString datePart(const QString &stamp)
{
    const QDateTime t = QDateTime::fromString(stamp, "yyyy-MM-dd hh:mm:ss");
    return t.isValid() ? t.date().toString("yyyy-MM-dd") : QString();
}

}  // namespace

QPair<QString, QString> SearchPatients::dateRange(int choice, const QDate &today)
{
    const QString t = today.toString("yyyy-MM-dd");
    switch (choice) {
    case 1:
        return {t, t};
    case 2: {
        const QString y = today.addDays(-1).toString("yyyy-MM-dd");
        return {y, y};
    }
    case 3:
        return {today.addDays(-2).toString("yyyy-MM-dd"), t};
    case 4:
        return {today.addDays(-6).toString("yyyy-MM-dd"), t};
    case 5:
        return {today.addMonths(-1).toString("yyyy-MM-dd"), t};
    default:
        return {QString(), QString()};
    }
}

QString SearchPatients::displayName(const Patient &patient, const QString &language)
{
    return language == "CH" ? patient.surname + patient.name : patient.name + " " + patient.surname;
}

SearchPatients::SearchPatients(Service *service, Patients *source, const std::vector<QString> &guids,
                               QString currentGuid, QWidget *parent)
    : QDialog(parent), service_(service), currentGuid_(currentGuid)
{
    buildForm();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    frameless_ = FramelessHelper::attachDialog(this, widget_title->height(), this);

    patients_ = std::make_unique<Patients>();
    patients_->SetLoadMode("clear");
    patients_->SetHasNextPage(true);
    for (const QString &guid : guids) {
        Patient p;
        if (source && source->GetPatient(guid, p))
            patients_->NewPatient(p);
    }
    language_ = SettingStore().GetLanguageSetting();

    lineEdit_keyWords->setMaxLength(30);
    ageValidator_ = new QRegExpValidator(QRegExp("^([1-9]|[1-9][0-9]|1[0-4][0-9]|150)$"), nullptr);
    for (QLineEdit *age : {lineEdit_ageStart, lineEdit_ageEnd}) {
        age->setMaxLength(3);
        age->setValidator(ageValidator_);
    }
    lineEdit_ageStart->setPlaceholderText("1");
    lineEdit_ageEnd->setPlaceholderText("150");
    model_ = new QStandardItemModel(this);
    InitTableView();
    InitPatientList(guids);

    loading_ = new QLabel(this);
    loading_->setMinimumSize(minimumSize());
    loading_->setMaximumSize(maximumSize());
    movie_ = new QMovie(":/patient/images/patient/13.gif", QByteArray(), loading_);
    loading_->setMovie(movie_);
    movie_->start();
    loading_->setAlignment(Qt::AlignCenter);
    loading_->hide();
    comboBox_doctor->setCurrentIndex(0);
    pushButton_addPatient->hide();
    connect(tableView->verticalScrollBar(), &QScrollBar::valueChanged, this, &SearchPatients::ReceiveValueChanged);
    // Return in the key-word field searches once, through the search button.
    DialogKeys::setMainButton(this, findChild<QPushButton *>("pushButton_search"));
    QMetaObject::connectSlotsByName(this);
}

SearchPatients::~SearchPatients()
{
    lineEdit_ageStart->setValidator(nullptr);
    lineEdit_ageEnd->setValidator(nullptr);
    delete ageValidator_;
}

void SearchPatients::buildForm()
{
    setObjectName("SearchPatients");
    setWindowTitle(tr("Find a patient"));
    resize(384, 543);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(2);
    layout->setContentsMargins(2, 2, 2, 2);

    widget_title = new QWidget(this);
    widget_title->setObjectName("widget_title");
    widget_title->setFixedHeight(31);
    auto *title = new QLabel(tr("Find a patient"), widget_title);
    title->setObjectName("label");
    title->setGeometry(5, 2, 261, 28);
    auto *close = new QToolButton(widget_title);
    close->setObjectName("toolButton");
    close->setGeometry(356, 7, 20, 20);
    close->setIcon(ShellIcons::icon("clear", 20));
    layout->addWidget(widget_title);

    auto *search = new QWidget(this);
    search->setObjectName("widget_search_information");
    search->setFixedSize(380, 48);
    lineEdit_keyWords = new QLineEdit(search);
    lineEdit_keyWords->setObjectName("lineEdit_keyWords");
    lineEdit_keyWords->setGeometry(12, 10, 200, 28);
    lineEdit_keyWords->setPlaceholderText(tr("KeyWords"));
    auto *clear = new QPushButton(search);
    clear->setObjectName("pushButton_clear");
    clear->setGeometry(190, 15, 20, 20);
    clear->setIcon(ShellIcons::icon("clear", 16));
    auto *find = new QPushButton(search);
    find->setObjectName("pushButton_search");
    find->setGeometry(218, 10, 28, 28);
    find->setIcon(ShellIcons::icon("search", 28));
    find->setIconSize(QSize(28, 28));
    auto *advance = new QPushButton(tr("Advance Search"), search);
    advance->setObjectName("pushButton_advance");
    advance->setToolTip(tr("Advance Search"));
    advance->setGeometry(250, 10, 127, 28);
    layout->addWidget(search);

    auto *list = new QWidget(this);
    list->setObjectName("widget_patlist");
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    widget_advance = new QWidget(list);
    widget_advance->setObjectName("widget_advance");
    widget_advance->setFixedSize(380, 90);
    fieldLabel(widget_advance, "label_13", tr("NewDate"), QRect(2, 15, 61, 24));
    comboBox_newDate = new QComboBox(widget_advance);
    comboBox_newDate->setObjectName("comboBox_newDate");
    comboBox_newDate->setGeometry(71, 15, 101, 24);
    comboBox_newDate->addItems({tr("Unlimited"), tr("Today"), tr("Yesterday"), tr("3 Days"), tr("7 Days"), tr("A Month")});
    fieldLabel(widget_advance, "label_12", tr("Age"), QRect(180, 15, 61, 24));
    lineEdit_ageStart = new QLineEdit(widget_advance);
    lineEdit_ageStart->setObjectName("lineEdit_ageStart");
    lineEdit_ageStart->setGeometry(250, 15, 40, 24);
    auto *dash = new QLabel(QString::fromUtf8("一"), widget_advance);
    dash->setObjectName("label_10");
    dash->setGeometry(290, 15, 31, 21);
    dash->setFont(QFont("Consolas", 10));
    dash->setAlignment(Qt::AlignCenter);
    lineEdit_ageEnd = new QLineEdit(widget_advance);
    lineEdit_ageEnd->setObjectName("lineEdit_ageEnd");
    lineEdit_ageEnd->setGeometry(320, 15, 40, 24);
    fieldLabel(widget_advance, "label_7", tr("Sex"), QRect(2, 55, 61, 24));
    comboBox_sex = new QComboBox(widget_advance);
    comboBox_sex->setObjectName("comboBox_sex");
    comboBox_sex->setGeometry(71, 55, 101, 24);
    comboBox_sex->addItems({tr("Unlimited"), tr("Male"), tr("Female")});
    fieldLabel(widget_advance, "label_11", tr("Doctor"), QRect(180, 55, 61, 24));
    comboBox_doctor = new QComboBox(widget_advance);
    comboBox_doctor->setObjectName("comboBox_doctor");
    comboBox_doctor->setGeometry(250, 55, 111, 24);
    comboBox_doctor->addItems({tr("Unlimited"), tr("Current User")});
    widget_advance->hide();
    listLayout->addWidget(widget_advance);

    auto *head = new QWidget(list);
    head->setObjectName("widget_head");
    head->setFixedWidth(370);
    head->setMinimumHeight(30);
    auto *headLayout = new QHBoxLayout(head);
    headLayout->setContentsMargins(2, 0, 2, 0);
    headLayout->setSpacing(0);
    const QList<QPair<const char *, QString>> columns{{"pushButton_name", tr("Name")},
                                                      {"pushButton_age", tr("Age")},
                                                      {"pushButton_sex", tr("Sex")},
                                                      {"pushButton_newDate", tr("NewDate")},
                                                      {"pushButton_logDate", tr("View Time")}};
    const int headWidths[] = {80, 45, 45, 90, 110};
    for (int i = 0; i < columns.size(); ++i) {
        auto *b = new QPushButton(columns[i].second, head);
        b->setObjectName(columns[i].first);
        b->setFixedSize(headWidths[i], 30);
        b->setFlat(true);
        headLayout->addWidget(b);
    }
    listLayout->addWidget(head, 0, Qt::AlignHCenter);
    tableView = new QTableView(list);
    tableView->setObjectName("tableView");
    tableView->setFixedWidth(370);
    listLayout->addWidget(tableView, 1, Qt::AlignHCenter);
    layout->addWidget(list, 1);

    auto *buttons = new QWidget(this);
    buttons->setObjectName("widget_3");
    buttons->setFixedHeight(31);
    pushButton_addPatient = new QPushButton(tr("Add Patient"), buttons);
    pushButton_addPatient->setObjectName("pushButton_addPatient");
    pushButton_addPatient->setGeometry(2, 2, 120, 28);
    auto *ok = new QPushButton(tr("OK"), buttons);
    ok->setObjectName("pushButton_ok");
    ok->setGeometry(130, 2, 120, 28);
    auto *cancel = new QPushButton(tr("Cancel"), buttons);
    cancel->setObjectName("pushButton_cancel");
    cancel->setGeometry(258, 2, 120, 28);
    layout->addWidget(buttons);
}

void SearchPatients::InitTableView()
{
    MyLogger::log_qInfo("SearchPatients", "InitTableView << start", QString());
    model_->clear();
    model_->setColumnCount(6);
    model_->setHorizontalHeaderLabels({tr("Name"), tr("Age"), tr("Sex"), tr("NewDate"), tr("LogDate"), tr("PatientId")});
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->setSortingEnabled(true);
    tableView->setModel(model_);
    tableView->setColumnHidden(5, true);
    tableView->setColumnWidth(5, 0);
    tableView->horizontalHeader()->hide();
    tableView->verticalHeader()->hide();
    tableView->setShowGrid(false);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView->setFocusPolicy(Qt::NoFocus);
    MyLogger::log_qInfo("SearchPatients", "InitTableView >> end", QString());
}

void SearchPatients::on_pushButton_advance_clicked()
{
    MyLogger::log_qInfo("SearchPatients", "on_pushButton_advance_clicked << start", QString());
    if (widget_advance->isHidden()) {
        widget_advance->show();
        advanceShown_ = 1;
    } else {
        widget_advance->hide();
        advanceShown_ = 0;
        comboBox_newDate->setCurrentIndex(0);
        comboBox_sex->setCurrentIndex(0);
        comboBox_doctor->setCurrentIndex(0);
        lineEdit_ageStart->clear();
        lineEdit_ageEnd->clear();
    }
    MyLogger::log_qInfo("SearchPatients", "on_pushButton_advance_clicked << end", QString());
}

void SearchPatients::on_pushButton_search_clicked()
{
    MyLogger::log_qInfo("SearchPatients", "on_pushButton_search_clicked << start", QString());
    loading_->resize(size());
    loading_->show();
    QueryPatient(1);
    loading_->hide();
    MyLogger::log_qInfo("SearchPatients", "on_pushButton_search_clicked << end", QString());
}

void SearchPatients::on_pushButton_clear_clicked()
{
    MyLogger::log_qInfo("SearchPatients", "on_pushButton_clear_clicked << start", QString());
    if (!lineEdit_keyWords->text().isEmpty()) {
        lineEdit_keyWords->clear();
        on_pushButton_search_clicked();
    }
    MyLogger::log_qInfo("SearchPatients", "on_pushButton_clear_clicked << end", QString());
}

void SearchPatients::ReceiveRefreshPatientList()
{
    if (advanceShown_)
        on_pushButton_advance_clicked();
    lineEdit_keyWords->clear();
    QueryPatient(1);
}

void SearchPatients::QueryPatient(int page)
{
    MyLogger::log_qInfo("SearchPatients", "QueryPatient << start", page);
    page_ = page;
    std::vector<QString> guids;
    if (page == 1) {
        patients_->SetLoadMode("clear");
        PatientQuery q;
        q.content = lineEdit_keyWords->text().trimmed();
        const bool advanced = advanceShown_ == 1;
        // "Current User" filters by the logged-in user of the data-server client.
        q.doctor = advanced && comboBox_doctor->currentIndex() == 1 && service_ ? service_->doctor.name : QString();
        if (advanced) {
            const auto range = dateRange(comboBox_newDate->currentIndex(), QDate::currentDate());
            q.searchType = "1";
            q.newDateFrom = range.first;
            q.newDateTo = range.second;
            q.ageFrom = lineEdit_ageStart->text().trimmed();
            q.ageTo = lineEdit_ageEnd->text().trimmed();
            q.sex = comboBox_sex->currentIndex() == 1 ? "0" : comboBox_sex->currentIndex() == 2 ? "1" : "";
        }
        InitPatientsId(guids, q);
        lastQuery_ = q;
    } else {
        patients_->SetLoadMode("add");
        lastQuery_.pageNow = page;
        InitPatientsId(guids, lastQuery_);
    }
    InitPatientList(guids);
    MyLogger::log_qInfo("SearchPatients", "QueryPatient << end", 1);
}

void SearchPatients::InitPatientsId(std::vector<QString> &guids, const PatientQuery &q)
{
    MyLogger::log_qInfo("SearchPatients", "InitPatientsId << start", QString());
    if (patients_->GetLoadMode() == "clear")
        patients_->Clear();
    const int code = service_ ? service_->queryPatientPage(*patients_, guids, q.doctor, q.content,
                                                              q.sortName, q.sortType, q.searchType, q.newDateFrom,
                                                              q.newDateTo, q.ageFrom, q.ageTo, q.sex, q.pageNow,
                                                              q.pageSize)
                              : 0;
    if (code != 1000) {
        guids.clear();
        ShellMessage::show(this, QMessageBox::Question, tr("Tips"),
                           tr("Failed to query patient, please check the server connection"), QMessageBox::Yes);
    }
    MyLogger::log_qInfo("SearchPatients", "InitPatientsId << end", QString());
}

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
        if (!patients_->GetPatient(guid, p))
            continue;
        QList<QStandardItem *> row;
        for (const QString &text : {displayName(p, language_), p.age, p.sex == "0" ? tr("M") : tr("F"),
                                    datePart(p.newDate), datePart(p.logDate), p.guid}) {
            auto *item = new QStandardItem(text);
            item->setTextAlignment(Qt::AlignCenter);
            row << item;
        }
        model_->appendRow(row);
        if (guid == currentGuid_)
            tableView->selectRow(model_->rowCount() - 1);
    }
    for (int i = 0; i < 6; ++i)
        tableView->setColumnWidth(i, kWidths[i]);
    MyLogger::log_qInfo("SearchPatients", "AddItemsToTableView >> end", int(guids.size()));
}

void SearchPatients::ReceiveValueChanged(int value)
{
    MyLogger::log_qInfo("SearchPatients", "ReceiveValueChanged << start", value);
    QScrollBar *bar = tableView->verticalScrollBar();
    if (patients_->HasNextPage() && model_->rowCount() == value + bar->pageStep())
        QueryPatient(page_ + 1);
    MyLogger::log_qInfo("SearchPatients", "ReceiveValueChanged << end", value);
}

void SearchPatients::on_pushButton_ok_clicked()
{
    const QModelIndex current = tableView->currentIndex();
    if (current.isValid()) {
        const QString guid = model_->index(current.row(), 5).data().toString();
        Patient p;
        if (guid != currentGuid_ && patients_->GetPatient(guid, p))
            emit SendChangePatient(p);
    }
    close();
}

void SearchPatients::on_toolButton_clicked() { close(); }
void SearchPatients::on_pushButton_cancel_clicked() { close(); }
void SearchPatients::on_pushButton_addPatient_clicked() {}
