#pragma once
// The staff form: registers the first administrator, adds, modifies and shows staff members.
#include <QDialog>

#include "Records/Doctor.h"

class FramelessHelper;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class Service;

class RegisteredAdministrator : public QDialog
{
    Q_OBJECT
public:
    RegisteredAdministrator(Service *service, int userType, QString mode, QWidget *parent = nullptr);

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

    Service *service_;
    FramelessHelper *frameless_;
    QString mode_;
    int userType_;
    bool registerAdmin_ = false;
    bool securityDone_ = false;
    Doctor held_;

    QLabel *label;
    QLineEdit *lineEdit_username, *lineEdit_setpassword, *lineEdit_confirmpassword, *lineEdit_ID, *lineEdit_phone,
        *lineEdit_department;
    QRadioButton *radioButton_man, *radioButton_woman;
    QCheckBox *checkBox_delete;
    QComboBox *comboBox_position;
    QPushButton *pushButton_open, *pushButton_cancel, *pushButton_close, *pushButton_hidepasswork;
};
