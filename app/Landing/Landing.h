#pragma once
// The login dialog: finds the data server, offers its staff users, remembers them on this
// workstation and lets one log in.
#include <QDialog>
#include <QList>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "Landing/UserMemory.h"
#include "Records/Doctor.h"

class Configur_IP;
class FramelessHelper;
class Patients;
class QStandardItemModel;
class QTimer;
class Service;
namespace Ui {
class Landing;
}
class LoadingCover;
class PatientPageFetch;

class Landing : public QDialog
{
    Q_OBJECT
public:
    explicit Landing(QWidget *parent = nullptr);
    ~Landing() override;

    // The shipped default staff password: "Config/Landing.ini" [Landing] DefaultStaffPassword.
    static QString defaultStaffPassword();

    // For the main window and tests.
    Service *service() const { return service_.get(); }
    const std::vector<Doctor> &doctors() const { return doctors_; }
    const QList<DocEntry> &docs() const { return docs_; }
    QString loginState() const { return loginState_; }
    // The staff list is asked on a worker; the login waits for it meanwhile.
    bool usersLoading() const;
    // The data server's address is checked on a worker; nothing else is shown meanwhile.
    bool connecting() const;
    QString ip() const { return ip_; }
    QString port() const { return port_; }

signals:
    void SendInitDoctor(Doctor doctor);
    void SendInitMainInterface();
    void SendLandCancel(QString reason);
    void SendInitAdmin();

public slots:
    void ReceiveLandingInit();
    void ReceiveLandingShow();
    void ReceiveInitMainInterfaceOver();
    void ReceiveConnResult(QString ip, QString port);
    void ReceiveClose();
    void ReceiveAdmin(QString mode, Doctor doctor);
    void ReceiveResizeEvent();
    void onClicked();
    void slotTimerOut();

    void on_pushButton_landing_clicked();
    void on_pushButton_signup_clicked();
    void on_pushButton_retrieve_clicked();
    void on_pushButton_hidepasswork_pressed();
    void on_pushButton_hidepasswork_released();
    void on_pushButton_cancel_clicked();
    void on_pushButton_adver_clicked();
    void on_comboBox_username_currentIndexChanged(int index);
    void on_checkBox_autoLanding_stateChanged(int state);
    void on_checkBox_remember_stateChanged(int state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void ReadIpSettings();
    void confirmConnect();
    // Checks ip:port on a worker (as often as set, a moved server found by its MAC); then gets
    // whether it answered, the client on the address it answered on.
    void testConnection(const QString &ip, const QString &port, std::function<void(bool)> then);
    void openAddressDialog();
    void InitLanding(bool autoLogin);
    void WriteDoctorJson();
    void queryUsers();
    void killPrograms();
    void LoadLogo();
    void SetAdvertisements();
    void requestStop();

    Ui::Landing *ui;
    std::unique_ptr<Patients> patients_;
    std::unique_ptr<Service> service_;
    FramelessHelper *frameless_ = nullptr;
    std::vector<Doctor> doctors_;
    QString ip_, port_;
    QPointer<Configur_IP> addressDialog_;
    bool reopenAddressDialog_ = false;
    QList<DocEntry> docs_;
    QString loginState_ = "login";
    PatientPageFetch *usersFetch_ = nullptr;
    PatientPageFetch *connectFetch_ = nullptr;
    LoadingCover *usersCover_ = nullptr;
    Doctor currentDoctor_;
    QStandardItemModel *userModel_ = nullptr;

    QStringList adverFiles_;
    QStringList adverLinks_;
    int adverIndex_ = -1;
    int dotCounter_ = 0;
    QTimer *adverTimer_ = nullptr;
};
