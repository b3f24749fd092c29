#pragma once
// The security questions: set at the first administrator's registration ("register") and
// answered for a forgotten password ("verify"), followed by the password reset.
#include <QDialog>

#include "Records/Doctor.h"
#include "SQLService/Service.h"

class FramelessHelper;
class PatientPageFetch;
namespace Ui {
class KeepSecretPrivacyAgreement;
class ResetPassword;
}
class Service;

class KeepSecretPrivacyAgreement : public QDialog
{
    Q_OBJECT
public:
    KeepSecretPrivacyAgreement(Service *service, int *result, QString mode, Doctor *record, QWidget *parent = nullptr);
    ~KeepSecretPrivacyAgreement() override;

    QString questionMode() const { return questionMode_; }
    void setAgreement(bool agree);
    void setAnswersEnabled(bool enabled);
    // The answers are on their way to the server; the dialog stays and its button waits for them.
    bool checking() const;

public slots:
    void on_pushButton_ok_clicked();
    void on_pushButton_read_clicked();
    void on_comboBox_question1_currentIndexChanged(int index);
    void on_comboBox_question2_currentIndexChanged(int index);
    void on_radioButton_agree_clicked();
    void on_radioButton_disagree_clicked();
    void on_pushButton_close_clicked();
    void ReceiveResult(QString state);
    void reject() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void initQuestions();
    void showStoredQuestions(const QuestionList &stored);
    void tip(const QString &text);
    struct Outcome;
    void answered(const Outcome &outcome);

    Ui::KeepSecretPrivacyAgreement *ui;
    Service *service_;
    int *result_;
    QString mode_;
    Doctor *record_;
    int question1_ = 0, question2_ = 0;
    QString questionMode_ = "register";
    FramelessHelper *frameless_;
    PatientPageFetch *ask_ = nullptr;
};

// The new password for a user whose security answers were accepted.
class ResetPassword : public QDialog
{
    Q_OBJECT
public:
    ResetPassword(Service *service, int *result, Doctor *record, QWidget *parent = nullptr);
    ~ResetPassword() override;

    // The new password is on its way to the server; the dialog stays and its button waits for it.
    bool saving() const;

public slots:
    void on_pushButton_ok_clicked();
    void reject() override;

private:
    void passwordSaved(int code, const QString &password);

    Ui::ResetPassword *ui;
    Service *service_;
    int *result_;
    Doctor *record_;
    PatientPageFetch *save_ = nullptr;
};
