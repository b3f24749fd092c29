#pragma once
// The privacy policy with the agree/disagree choice.
#include <QDialog>

class FramelessHelper;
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

signals:
    void SendResult(QString state);

public slots:
    void on_pushButton_ok_clicked();
    void on_pushButton_close_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::PrivacyAgreement *ui;
    FramelessHelper *frameless_;
    Service *service_;
    QString mode_;
};
