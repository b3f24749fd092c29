#pragma once
// The security questions: set at the first administrator's registration ("register") and
// answered for a forgotten password ("verify"), followed by the password reset.
#include <QDialog>

#include "Records/Doctor.h"
#include "SQLService/Service.h"

class FramelessHelper;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class Service;

class KeepSecretPrivacyAgreement : public QDialog
{
    Q_OBJECT
public:
    KeepSecretPrivacyAgreement(Service *service, int *result, QString mode, Doctor *record, QWidget *parent = nullptr);

    QString questionMode() const { return questionMode_; }
    void setAgreement(bool agree);
    void setAnswersEnabled(bool enabled);

public slots:
    void on_pushButton_ok_clicked();
    void on_pushButton_read_clicked();
    void on_comboBox_question1_currentIndexChanged(int index);
    void on_comboBox_question2_currentIndexChanged(int index);
    void on_radioButton_agree_clicked();
    void on_radioButton_disagree_clicked();
    void on_pushButton_close_clicked();
    void ReceiveResult(QString state);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void initQuestions();
    void showStoredQuestions(const QuestionList &stored);
    void tip(const QString &text);

    Service *service_;
    int *result_;
    QString mode_;
    Doctor *record_;
    int question1_ = 0, question2_ = 0;
    QString questionMode_ = "register";
    FramelessHelper *frameless_;

    QWidget *widget_privacy;
    QLabel *label_7, *label;
    QRadioButton *radioButton_agree, *radioButton_disagree;
    QPushButton *pushButton_read, *pushButton_ok, *pushButton_close;
    QComboBox *comboBox_question1, *comboBox_question2;
    QLineEdit *lineEdit_question1, *lineEdit_question2;
};

// The new password for a user whose security answers were accepted.
class ResetPassword : public QDialog
{
    Q_OBJECT
public:
    ResetPassword(Service *service, int *result, Doctor *record, QWidget *parent = nullptr);

public slots:
    void on_pushButton_ok_clicked();

private:
    Service *service_;
    int *result_;
    Doctor *record_;
    QLineEdit *lineEdit_setpassword, *lineEdit_confirmpassword;
};
