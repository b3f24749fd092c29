#pragma once
// The staff list of the data server: search by name, add, modify, details and delete.
#include <QWidget>
#include <vector>

#include "Records/Doctor.h"

namespace Ui {
class StaffManagement;
}
class LoadingCover;
class PatientPageFetch;
class QStandardItemModel;
class Service;

class StaffManagement : public QWidget
{
    Q_OBJECT
public:
    StaffManagement(Service *service, QWidget *parent = nullptr);
    ~StaffManagement() override;

    // Asks the server for the staff on a worker; a newer ask supersedes one under way.
    void refreshStaffList();
    bool loading() const;
    // A delete is on its way to the server; the delete button waits for it.
    bool deleting() const;
    void showStaffList(std::vector<Doctor> records);
    void setStaffTableHeader();
    void findStaff(Doctor &doctor, const QString &id) const;
    // The id of the user logged in now; only that user's own edited record goes to the program.
    void setCurrentUserId(const QString &id) { currentUserId = id; }
    QStandardItemModel *model() const { return tableModel; }

signals:
    void SendInitUser(Doctor doctor);
    void SendInitUserToSoftware(Doctor doctor);

public slots:
    void ReceiveAdmin(QString mode, Doctor doctor);

private slots:
    void on_pushButton_addStaff_clicked();
    void on_pushButton_deleteStaff_clicked();
    void on_pushButton_modifyStaff_clicked();
    void on_pushButton_search_clicked();
    void on_tableView_doubleClicked(const QModelIndex &index);

private:
    void fillRow(int row, const Doctor &doctor, bool showAdministrator);
    QString idOfRow(int row) const;
    void staffDeleted(int code, const QString &id);
    void stretchColumns();

    Ui::StaffManagement *ui;
    Service *service;
    std::vector<Doctor> staff;
    QStandardItemModel *tableModel;
    QString currentUserId;
    bool savedByDialog = false;
    PatientPageFetch *fetch = nullptr;
    PatientPageFetch *deletes = nullptr;
    LoadingCover *cover = nullptr;
};
