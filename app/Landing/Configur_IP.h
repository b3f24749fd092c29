#pragma once
// The dialog in which the data server's address and port are entered, tested and stored.
// Only an address that was tested as typed can be stored with "Modify"; closing with an
// edited address asks before it is saved and never stores an incomplete one.
#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

class PatientPageFetch;
class QRegExpValidator;
class Service;
namespace Ui {
class Configur_IP;
}

class Configur_IP : public QDialog
{
    Q_OBJECT
public:
    // A save of the address still on its way when its dialog went: the next dialog shows the
    // address being stored and takes its answer.
    struct Saving;
    using SavingPtr = std::shared_ptr<Saving>;

    Configur_IP(Service *service, QString ip, QString port, QWidget *parent = nullptr);
    ~Configur_IP() override;

    // The save of this dialog not answered yet (null when none).
    SavingPtr saving() const;
    // Shows the address of a save handed over by a dialog before this one and takes its answer:
    // once stored it is the stored address; when it failed the stored one is shown again.
    void takeSaving(const SavingPtr &saving);

    bool isAddressChanged(bool apply);
    // Hands a changed address to the writers; once it is down the remembered logins go and stored
    // runs (at once when nothing changed). A failure is told and the stored address shown.
    void saveAddress(std::function<void()> stored);
    void resetFields();

    // Accepted ports: 1 to 65535.
    static bool validPort(const QString &port);
    // The pattern of the port fields' validators: 1 to 65535 without leading zeros.
    static QString portPattern();
    // Four dot-separated octets of 0 to 255.
    static bool validIp(const QString &ip);

    QString resultText() const;
    // A connection test is on its way; the fields and buttons wait for its answer.
    bool testing() const;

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
    enum class Result { None, Ok, Failed };
    void showResult(Result result, const QString &text);
    void fieldsEdited();
    void tested(const QString &ip, const QString &port, bool ok);
    void setTesting(bool on);
    void storedAndClosed();
    void saveAnswered(bool stored);

    Ui::Configur_IP *ui;
    Service *service_;
    QRegExpValidator *portValidator_;
    QRegExpValidator *ipValidator_;
    QString ip_, port_;
    QString testedIp_, testedPort_;
    QString searchPort_;
    bool testEnabled_ = true;
    bool searchEnabled_ = true;
    bool closing_ = false;
    PatientPageFetch *test_ = nullptr;
    SavingPtr saving_;                  // the address shown is being stored
    std::function<void()> afterSaving_;  // what goes on once it is stored
};
