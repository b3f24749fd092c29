#pragma once
// The privacy policy with the agree/disagree choice.
#include <QDialog>

class FramelessHelper;
class PatientPageFetch;
class Service;
namespace Ui {
class PrivacyAgreement;
}

class PrivacyAgreement : public QDialog
{
    Q_OBJECT
public:
    PrivacyAgreement(Service *service, QString state, QString mode, QWidget *parent = nullptr);
    ~PrivacyAgreement() override;

    void setAgreement(bool agree);
    static QString policyText();
    // The choice is on its way to the server; the dialog stays and its button waits for it.
    bool saving() const;

signals:
    void SendResult(QString state);

public slots:
    void on_pushButton_ok_clicked();
    void on_pushButton_close_clicked();
    void reject() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::PrivacyAgreement *ui;
    FramelessHelper *frameless_;
    Service *service_;
    QString mode_;
    PatientPageFetch *save_ = nullptr;
};
