#pragma once
// The staff form: registers the first administrator, adds, modifies and shows staff members.
#include <QDialog>

#include "Records/Doctor.h"

class FramelessHelper;
class PatientPageFetch;
class Service;
namespace Ui {
class RegisteredAdministrator;
}

class RegisteredAdministrator : public QDialog
{
    Q_OBJECT
public:
    RegisteredAdministrator(Service *service, int userType, QString mode, QWidget *parent = nullptr);
    ~RegisteredAdministrator() override;

    // userType from the role and the delete permission.
    static int userTypeFor(int heldUserType, bool deletePermission);
    // Whether a user type carries the delete permission box checked; -1 leaves it unchanged.
    static int deleteBoxFor(int userType);
    // The record is on its way to the server; the dialog stays and its buttons wait for it.
    bool saving() const;

signals:
    void SendAdmin(QString mode, Doctor doctor);

public slots:
    void ReceiveInitUser(Doctor doctor);
    void reject() override;
    void on_pushButton_open_clicked();
    void on_pushButton_close_clicked();
    void on_pushButton_cancel_clicked();
    void on_pushButton_hidepasswork_pressed();
    void on_pushButton_hidepasswork_released();

private:
    // The record as the form gives it; *nameChanged tells whether the name differs from it.
    void formToRecord(Doctor &record, int *nameChanged) const;
    void submitStaff(Doctor record, int nameChanged);
    void staffSaved(int code, const Doctor &record);
    void updateButtons();
    void applyDeleteBox(int userType);
    void tip(const QString &text);

    Ui::RegisteredAdministrator *ui;
    Service *service_;
    FramelessHelper *frameless_;
    QString mode_;
    int userType_;
    bool registerAdmin_ = false;
    bool securityDone_ = false;
    Doctor held_;
    PatientPageFetch *save_ = nullptr;
};
