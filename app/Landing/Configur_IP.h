#pragma once
// The dialog in which the data server's address and port are entered, tested and stored.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRegExpValidator;
class Service;

class Configur_IP : public QDialog
{
    Q_OBJECT
public:
    Configur_IP(Service *service, QString ip, QString port, QWidget *parent = nullptr);
    ~Configur_IP() override;

    bool isAddressChanged(bool apply);
    void saveAddress();
    void resetFields();

    // Accepted ports: 1 to 65535.
    static bool validPort(const QString &port);

signals:
    void SendConnResult(QString ip, QString port);
    void SendClose();
    void SendInit();

public slots:
    void on_pushButton_test_clicked();
    void on_pushButton_Modify_clicked();
    void on_pushButton_Cancel_clicked();
    void on_pushButton_searchIP_clicked();
    void ReceiveChooseIP(QString searchIP);
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showResult(bool ok, const QString &text);

    Service *service_;
    QRegExpValidator *portValidator_;
    QRegExpValidator *ipValidator_;
    QString ip_, port_;
    bool testEnabled_ = true;
    bool searchEnabled_ = true;
    bool closing_ = false;

    QLineEdit *lineEdit_ip, *lineEdit_port;
    QLabel *label_return;
    QPushButton *pushButton_searchIP, *pushButton_test, *pushButton_Modify, *pushButton_Cancel;
};
