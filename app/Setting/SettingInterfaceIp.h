#pragma once
// The data server's address (test, search, save) and the workstation's network mode for the
// wireless devices (locked behind "Edit"). Both saves end the program.
#include <QString>
#include <QWidget>

namespace Ui {
class SettingInterfaceIp;
}
class PatientPageFetch;
class QRegExpValidator;
class Service;

class SettingInterfaceIp : public QWidget
{
    Q_OBJECT
public:
    explicit SettingInterfaceIp(Service *service, QWidget *parent = nullptr);
    ~SettingInterfaceIp() override;

    // A chosen search entry without its trailing "(name)".
    static QString addressOfEntry(const QString &entry);
    // A WLAN address as the save accepts it: empty, or more than three dot-separated parts.
    static bool wlanAddressAccepted(const QString &text);
    // A connection test is on its way; the address and its buttons wait for the answer.
    bool testing() const;

signals:
    void SendInit();

public slots:
    void ReceiveSettingInterfaceIp();
    void ReceiveHideSetting(bool &allow);
    void ReceiveSendServiceIP_Port(QString m_ip, QString m_port);
    void ReceiveChooseIP(QString entry);

private slots:
    void on_pushButton_test_clicked();
    void on_pushButton_modify_clicked();
    void on_pushButton_cancel_clicked();
    void on_lineEdit_ip_textChanged(const QString &text);
    void on_lineEdit_port_textChanged(const QString &text);
    void on_pushButton_searchIP_clicked();
    void on_checkBox_stateChanged(int state);
    void on_radioButton_wireless_clicked();
    void on_radioButton_wired_clicked();
    void on_radioButton_wlan_clicked();
    void on_pushButton_edit_clicked();
    void on_pushButton_modifyNetwork_clicked();
    void on_lineEdit_wlan_textChanged(const QString &text);

private:
    void readSettings();
    void refresh();
    void setStatus(const QString &text, bool success);
    void addressEdited();
    void tested(bool ok);
    void setTesting(bool on);
    int chosenMode() const;
    void updateNetworkHints();
    void setNetworkLocked(bool locked);

    Ui::SettingInterfaceIp *ui;
    Service *service;
    QString storedIp;
    QString storedPort;
    int editCounter = -1;
    QRegExpValidator *ipValidator = nullptr;
    QRegExpValidator *portValidator = nullptr;
    bool idle = true;
    bool mayLeave = true;
    bool searchAllowed = true;
    int wifiSwitch = 1;
    int networkMode = 0;
    QString edition;
    QString unlockPassword;
    QString wlanAddress;
    PatientPageFetch *test_ = nullptr;
};
