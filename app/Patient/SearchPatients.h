#pragma once
// "Find a patient": lists patients, searches the data server's register page by page and
// hands the chosen patient back.
#include <QDate>
#include <QDialog>
#include <QPair>
#include <memory>
#include <vector>

#include "Patient/PatientQuery.h"
#include "Records/Patient.h"

class FramelessHelper;
class PatientPageFetch;
class Patients;
class QLabel;
class QMovie;
class QRegExpValidator;
class QStandardItemModel;
class Service;
namespace Ui {
class SearchPatients;
}

class SearchPatients : public QDialog
{
    Q_OBJECT
public:
    SearchPatients(Service *service, Patients *source, const std::vector<QString> &guids, QString currentGuid,
                   QWidget *parent = nullptr);
    ~SearchPatients() override;

    // The registration-date range ("yyyy-MM-dd") for a choice of the date filter.
    static QPair<QString, QString> dateRange(int choice, const QDate &today);
    // The name column: "CH" joins surname and name, other codes put name, space, surname.
    static QString displayName(const Patient &patient, const QString &language);

    QStandardItemModel *model() const { return model_; }
    const PatientQuery &lastQuery() const { return lastQuery_; }
    int page() const { return page_; }

signals:
    void SendChangePatient(Patient patient);

public slots:
    void on_pushButton_search_clicked();
    void on_pushButton_clear_clicked();
    void on_pushButton_advance_clicked();
    void ReceiveValueChanged(int value);
    void ReceiveRefreshPatientList();
    void on_pushButton_ok_clicked();
    void on_toolButton_clicked();
    void on_pushButton_cancel_clicked();
    void on_pushButton_addPatient_clicked();

private:
    void QueryPatient(int page);
    void InitPatientsId(const PatientQuery &query);
    void showLoading(bool on);
    void InitPatientList(const std::vector<QString> &guids);
    void AddItemsToTableView(const std::vector<QString> &guids);
    void InitTableView();

    Ui::SearchPatients *ui;
    FramelessHelper *frameless_ = nullptr;
    QStandardItemModel *model_ = nullptr;
    Service *service_;
    std::unique_ptr<Patients> patients_;
    QString currentGuid_;
    QLabel *loading_ = nullptr;
    QMovie *movie_ = nullptr;
    PatientPageFetch *fetch_ = nullptr;
    int page_ = 1;
    QRegExpValidator *ageValidator_ = nullptr;
    int advanceShown_ = 0;
    PatientQuery lastQuery_;
    QString language_;
};
