#pragma once
// The staff form: registers the first administrator, adds, modifies and shows staff members.
#include <QDialog>

#include "Records/Doctor.h"

class FramelessHelper;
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

signals:
    void SendAdmin(QString mode, Doctor doctor);

public slots:
    void ReceiveInitUser(Doctor doctor);
    void on_pushButton_open_clicked();
    void on_pushButton_close_clicked();
    void on_pushButton_cancel_clicked();
    void on_pushButton_hidepasswork_pressed();
    void on_pushButton_hidepasswork_released();

private:
    int submitStaff(Doctor &record);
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
};
