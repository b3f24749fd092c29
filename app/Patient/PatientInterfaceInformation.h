#pragma once
// The patient list of the patient page: the current patient's head area, the keyword and
// advanced search, the sort buttons and the table that grows page by page. Choosing a row asks
// the acquisition page first and then makes that patient current for the whole program.
#include <QDate>
#include <QMap>
#include <QModelIndex>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "Patient/PatientQuery.h"
#include "Records/Doctor.h"
#include "Records/Patient.h"
#include "SQLService/Service.h"

class Patients;
class PatientPageFetch;
class QLabel;
class QMovie;
class QPushButton;
class QRegExpValidator;
class QStandardItem;
class QStandardItemModel;
namespace Ui {
class PatientInterfaceInformation;
}

class PatientInterfaceInformation : public QWidget
{
    Q_OBJECT
public:
    PatientInterfaceInformation(Service *service, std::vector<QString> *loginPatientIds, Patients *patients,
                                QWidget *parent = nullptr);
    ~PatientInterfaceInformation() override;

    // Makes the patient of that row and id current: the choice shows at once from the cache, and
    // what the server adds (the previous patient read again, the portrait, the visit stamp) is
    // asked on a worker and fills in when it comes; a newer choice supersedes it.
    void InitPatientInterfaceInformation(int row, QString id, bool flag);
    // The login's patients: the first page of the list (mode 0) or those a start's command line
    // names (modes 1 and 2), fetched on the list's worker while the page shows it is loading.
    // They go into the login id list and the table; SendLoginPatientsShown follows unless a
    // patient was made current meanwhile.
    void loadLoginPatients(const StartUp::PatientQuery &fields, const QString &doctor);
    void AddItemsToTableView(const std::vector<QString> &ids);
    void InitPatientList(const std::vector<QString> &ids, const QString &source);

    // The day the date filter counts from; a null date means the clock's.
    void setToday(const QDate &today) { today_ = today; }
    QStandardItemModel *model() const { return model_; }
    QString currentPatientId() const { return currentPatientId_; }
    int currentRow() const { return currentRow_; }
    int currentPageNo() const { return currentPageNo_; }
    // The server's part of the last choice is still on its way.
    bool detailsLoading() const;
    // A page of the list is on its way.
    bool listLoading() const;
    // An image moved to another patient is on its way to the server.
    bool movesPending() const;
    const PatientQuery &patientQuery() const { return patientQuery_; }

signals:
    void SendUpdatePreviewPixture(QString id);
    void SendCreateMoreDetail(QString id);
    void SendChangePatient(int row, QString id, QString action);
    void SendLoadImages(Patient &pat, int pageNow, int type, bool flag, bool setCheckBox);
    void SendUpdateImageList();
    // The login's patients are in the table and none was made current yet.
    void SendLoginPatientsShown();

public slots:
    void ReceiveAddPatient(QString id);
    void ReceiveDeletePatient(QString id);
    // The patient no longer exists on the data server, as another road found (a refused change):
    // as after its deletion notice, told there.
    void ReceivePatientGone(QString id);
    void ReceiveModifyPatient(QString id);
    void ReceiveChangePatient(bool ok, int row, QString id, QString action);
    void ReceiveChangePatient(bool enabled);
    void ReceiveUser(Doctor doctor);
    void ReceiveMoveImage(QString srcPatientId, QString dstPatientId, QString imageId);
    // The list afresh (after a sign-in): the search, its filters and sorting dropped, and whatever
    // was asked before superseded. The first patient becomes current unless the same user signed in
    // again, whose current patient stays.
    void ReceiveRefreshPatientList(bool sameUser = false);
    // The sign-out: a page still on its way is dropped, its answer and its failure alike.
    void ReceiveSignOut();
    void ReceiveQuerySpecifyPatients(QString message);
    void ReceiveDataUpdate(QString notice, QString patientId);

    void on_pushButton_more_details_clicked();
    void on_tableView_pressed(const QModelIndex &index);
    void on_pushButton_advance_clicked();
    void on_pushButton_search_clicked();
    void on_pushButton_clear_clicked();
    void on_lineEdit_keyWords_returnPressed();
    void on_pushButton_name_clicked();
    void on_pushButton_age_clicked();
    void on_pushButton_sex_clicked();
    void on_pushButton_newDate_clicked();
    void on_pushButton_logDate_clicked();
    void ReceiveValueChanged(int value);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void InitTableView();
    void QueryPatient(int pageNow, const QString &sortName, const QString &sortType, const QString &source);
    void QuerySpecifyPatient(const QString &message, int pageNow, const QString &sortName, const QString &sortType,
                             const QString &source);
    void InitPatientsId(const PatientQuery &query, const QString &source);
    void InitSpecifyPatientsId(const QString &message, const PatientQuery &query, const QString &source);
    // A fetched page (or its failure) into the cache and the table; first pages replace the table.
    void pageArrived(const PatientQuery &query, const QString &source, int code, const Service::PatientPage &page);
    void loginPatientsArrived(int code, const Service::PatientPage &page, bool handOver);
    // The server's part of a choice of chosen, whose predecessor was previous.
    void askChoiceDetails(const QString &previous, const Patient &chosen);
    QString sortType(const QString &key);
    void SetPatientQuery(const PatientQuery &query) { patientQuery_ = query; }
    void ResetSortHeader();
    QString GetDoctorFilter() const;
    void UpdateDateRange();
    QString GetSexFilter() const;
    void sortBy(const QString &slot, const QString &key, QPushButton *button);
    void setSortLook(QPushButton *button, const QString &look);
    void closeAdvancedPanel();
    void RefreshInterface(const Patient &patient, const QString &mode, int row);
    void ShowDefaultPortrait();
    void clearHead();
    // A patient deleted on another workstation: off the list and the cache, and when it is the
    // current one no patient is current (the pages showing it are cleared). Told when tell is set
    // and something was dropped: once the open dialog is closed, unless it told it itself.
    // After a sign-in of the same user: the kept patient as the server holds it now.
    void showKeptPatientAnew(const QString &id);
    void dropPatientDeletedElsewhere(const QString &id, bool tell);
    void tellPatientGone();
    QList<QStandardItem *> rowItems(const Patient &patient) const;
    void setColumnWidths();
    int rowOfId(const QString &id) const;
    void showLoading(bool on);
    void queryFailed(const QString &text);

    Ui::PatientInterfaceInformation *ui;
    QStandardItemModel *model_ = nullptr;
    Service *service_;
    Patients *patients_;
    QString currentPatientId_;
    int currentRow_ = 0;
    int currentPageNo_ = 1;
    QMap<QString, bool> sortDescending_;
    PatientQuery patientQuery_;
    bool advancedOpen_ = false;
    QString newDateFrom_;
    QString newDateTo_;
    QRegExpValidator *ageValidator_ = nullptr;
    bool rowPressEnabled_ = true;
    QString language_;
    QLabel *loadingLabel_ = nullptr;
    PatientPageFetch *fetch_ = nullptr;
    PatientPageFetch *details_ = nullptr;  // the requests of a choice
    PatientPageFetch *goneAsk_ = nullptr;  // whether the current patient, named by a deletion notice, is gone
    QList<PatientPageFetch *> moves_;      // images moved to another patient, each on its way
    QMovie *loadingMovie_ = nullptr;
    Doctor currentDoctor_;
    bool moreDetailsEnabled_ = true;
    std::vector<QString> *loginPatientIds_;
    QDate today_;
    // A hand-over (the login's, or a second start's message) is on its way, and the patients it
    // brought: the server's notice that it made one of them does not replace the list with another.
    bool handOverPending_ = false;
    // A sign-in of the user who signed out: once its list came, the kept patient is shown anew.
    bool reloadCurrentOnList_ = false;
    QStringList handOverIds_;
    // The dialog that was open when the current patient went; told once it closes.
    QPointer<QWidget> goneTellAfter_;
    QMetaObject::Connection goneTellGone_;
};
