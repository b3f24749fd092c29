#include "Landing/KeepSecretPrivacyAgreement.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <vector>

#include "Global/Global.h"
#include "Landing/PrivacyAgreement.h"
#include "Landing/ShellMessage.h"
#include "Landing/UserMemory.h"
#include "MainInterface/ShellIcons.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/DialogKeys.h"
#include "Tools/FramelessHelper.h"

namespace {

QLabel *labelAt(QWidget *parent, const char *name, const QString &text, const QRect &r)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(r);
    return l;
}
}  // namespace

KeepSecretPrivacyAgreement::KeepSecretPrivacyAgreement(Service *service, int *result, QString mode, Doctor *record,
                                                       QWidget *parent)
    : QDialog(parent), service_(service), result_(result), mode_(mode), record_(record)
{
    setObjectName("KeepSecretPrivacyAgreement");
    resize(470, 331);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(3);
    layout->setContentsMargins(2, 2, 2, 0);
    auto *title = new QWidget(this);
    title->setObjectName("widget_title");
    title->setFixedHeight(35);
    label_7 = labelAt(title, "label_7", QString(), QRect(10, 0, 381, 31));
    pushButton_close = new QPushButton(title);
    pushButton_close->setObjectName("pushButton_close");
    pushButton_close->setGeometry(436, 7, 20, 20);
    pushButton_close->setIcon(ShellIcons::icon("clear", 20));
    widget_privacy = new QWidget(this);
    widget_privacy->setObjectName("widget");
    widget_privacy->setFixedHeight(80);
    labelAt(widget_privacy, "label_6", tr("Agree to the Privacy Policy?"), QRect(10, 5, 450, 21));
    radioButton_agree = new QRadioButton(tr("Agree"), widget_privacy);
    radioButton_agree->setObjectName("radioButton_agree");
    radioButton_agree->setGeometry(7, 45, 127, 21);
    radioButton_disagree = new QRadioButton(tr("Disagree"), widget_privacy);
    radioButton_disagree->setObjectName("radioButton_disagree");
    radioButton_disagree->setGeometry(138, 45, 146, 21);
    pushButton_read = new QPushButton(tr("Read permission"), widget_privacy);
    pushButton_read->setObjectName("pushButton_read");
    pushButton_read->setGeometry(290, 41, 171, 31);
    auto *questions = new QWidget(this);
    questions->setObjectName("widget_2");
    questions->setFixedHeight(170);
    label = labelAt(questions, "label", QString(), QRect(10, 8, 450, 21));
    labelAt(questions, "label_2", tr("Question 1*"), QRect(10, 50, 101, 21));
    comboBox_question1 = new QComboBox(questions);
    comboBox_question1->setObjectName("comboBox_question1");
    comboBox_question1->setGeometry(120, 50, 341, 22);
    labelAt(questions, "label_4", tr("Answer*"), QRect(10, 80, 101, 21));
    lineEdit_question1 = new QLineEdit(questions);
    lineEdit_question1->setObjectName("lineEdit_question1");
    lineEdit_question1->setGeometry(120, 80, 341, 20);
    labelAt(questions, "label_3", tr("Question 2*"), QRect(10, 110, 101, 21));
    comboBox_question2 = new QComboBox(questions);
    comboBox_question2->setObjectName("comboBox_question2");
    comboBox_question2->setGeometry(120, 110, 341, 22);
    labelAt(questions, "label_5", tr("Answer*"), QRect(10, 140, 101, 21));
    lineEdit_question2 = new QLineEdit(questions);
    lineEdit_question2->setObjectName("lineEdit_question2");
    lineEdit_question2->setGeometry(120, 140, 341, 20);
    auto *buttons = new QWidget(this);
    buttons->setObjectName("widget_button");
    buttons->setFixedHeight(40);
    pushButton_ok = new QPushButton(tr("OK"), buttons);
    pushButton_ok->setObjectName("pushButton_ok");
    pushButton_ok->setGeometry(310, 5, 131, 31);
    layout->addWidget(title);
    layout->addWidget(widget_privacy);
    layout->addWidget(questions);
    layout->addWidget(buttons);

    frameless_ = FramelessHelper::attachDialog(this, 40, this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    DialogKeys::setMainButton(this, pushButton_ok);
    QMetaObject::connectSlotsByName(this);
    initQuestions();
}

void KeepSecretPrivacyAgreement::initQuestions()
{
    SettingStore store;
    if (store.GetOEMSetting() == "3")
        widget_privacy->hide();
    radioButton_agree->setChecked(true);
    setAgreement(true);
    label_7->setText(tr("Security Settings"));
    setWindowTitle(label_7->text());
    label->setText(tr("Set Secret"));
    comboBox_question1->clear();
    comboBox_question2->clear();
    const QStringList questions = Global::securityQuestions();
    if (mode_ != "verify") {
        comboBox_question1->addItems(questions);
        comboBox_question2->addItems(questions);
        return;
    }
    QuestionList stored;
    if (service_)
        service_->queryQuestion(stored);
    if (stored.size() >= 2) {
        showStoredQuestions(stored);
        widget_privacy->hide();
        resize(472, 255);
    } else {
        comboBox_question1->addItems(questions);
        comboBox_question2->addItems(questions);
    }
}

void KeepSecretPrivacyAgreement::showStoredQuestions(const QuestionList &stored)
{
    const QStringList questions = Global::securityQuestions();
    comboBox_question1->clear();
    comboBox_question2->clear();
    comboBox_question1->addItem(questions.value(stored.at(0).first, QString::number(stored.at(0).first)));
    comboBox_question2->addItem(questions.value(stored.at(1).first, QString::number(stored.at(1).first)));
    setAnswersEnabled(true);
    question1_ = stored.at(0).first;
    question2_ = stored.at(1).first;
    label_7->setText(tr("Check Secret"));
    label->setText(tr("Check Secret"));
    questionMode_ = "verify";
}

void KeepSecretPrivacyAgreement::on_comboBox_question1_currentIndexChanged(int index)
{
    question1_ = index;
    lineEdit_question1->clear();
    lineEdit_question1->setEnabled(index > 0);
}

void KeepSecretPrivacyAgreement::on_comboBox_question2_currentIndexChanged(int index)
{
    question2_ = index;
    lineEdit_question2->clear();
    lineEdit_question2->setEnabled(index > 0);
}

void KeepSecretPrivacyAgreement::setAgreement(bool agree)
{
    radioButton_agree->setChecked(agree);
    radioButton_disagree->setChecked(!agree);
    pushButton_ok->setEnabled(agree);
    setAnswersEnabled(agree);
    comboBox_question1->setEnabled(agree);
    comboBox_question2->setEnabled(agree);
}

void KeepSecretPrivacyAgreement::setAnswersEnabled(bool enabled)
{
    lineEdit_question1->setEnabled(enabled);
    lineEdit_question2->setEnabled(enabled);
}

void KeepSecretPrivacyAgreement::on_radioButton_agree_clicked() { setAgreement(true); }
void KeepSecretPrivacyAgreement::on_radioButton_disagree_clicked() { setAgreement(false); }
void KeepSecretPrivacyAgreement::ReceiveResult(QString state) { setAgreement(state == "y"); }

void KeepSecretPrivacyAgreement::on_pushButton_read_clicked()
{
    auto *dialog = new PrivacyAgreement(service_, radioButton_agree->isChecked() ? "y" : "n", "register", this);
    connect(dialog, &PrivacyAgreement::SendResult, this, &KeepSecretPrivacyAgreement::ReceiveResult);
    dialog->exec();
    delete dialog;
}

void KeepSecretPrivacyAgreement::on_pushButton_close_clicked() { close(); }

void KeepSecretPrivacyAgreement::tip(const QString &text) { ShellMessage::information(this, tr("Tips"), text); }

void KeepSecretPrivacyAgreement::on_pushButton_ok_clicked()
{
    const QString answer1 = lineEdit_question1->text().trimmed();
    const QString answer2 = lineEdit_question2->text().trimmed();
    if (answer1.isEmpty() || answer2.isEmpty()) {
        tip(tr("Please enter required fields"));
        return;
    }
    const QuestionList list{{question1_, answer1}, {question2_, answer2}};
    if (mode_ == "verify") {
        if (questionMode_ != "verify") {
            tip(tr("Please ask the administrator"));
            return;
        }
        bool accepted = false;
        if (service_ && service_->checkQuestion(list, &accepted) == 1000 && accepted) {
            auto *reset = new ResetPassword(service_, result_, record_, this);
            reset->exec();
            delete reset;
            if (result_ && *result_ == 1)
                close();
        } else {
            tip(tr("wrong answer, please try again"));
        }
        return;
    }
    if (mode_ != "register" || !service_)
        return;
    service_->setDcfState(radioButton_disagree->isChecked() ? "n" : "y");
    int state = 0;
    const int code = service_->addQuestion(list, &state);
    if (code == 1000 && state > 0) {
        if (result_)
            *result_ = 1;
        close();
        return;
    }
    if (code == 1000 && state == -1) {
        // Questions stored by an earlier registration whose administrator was never added stay
        // in force (the data server keeps one pair for the system). While the practice has no
        // administrator, the registration goes on once the user has answered those questions,
        // so that "forget?" later accepts the answers given here.
        std::vector<Doctor> doctors;
        QuestionList stored;
        if (service_->queryDoctorList(doctors) == 1000 && !UserMemory::hasAdministrator(doctors)) {
            bool accepted = false;
            if (service_->checkQuestion(list, &accepted) == 1000 && accepted) {
                if (result_)
                    *result_ = 1;
                close();
                return;
            }
            if (service_->queryQuestion(stored) == 1000 && stored.size() >= 2) {
                if (questionMode_ == "verify") {
                    tip(tr("wrong answer, please try again"));
                    return;
                }
                showStoredQuestions(stored);
                tip(tr("Security questions were set by an earlier registration and stay in force: "
                       "please answer them"));
                return;
            }
        }
    }
    if (code == 1000 && state == -1)
        tip(tr("Add failed, Security questions exists"));
    else if (code == 1000 && state == -2)
        tip(tr("Add failed, Security questions cannot be repeated"));
    else
        tip(tr("Add failed, please try again"));
}

void KeepSecretPrivacyAgreement::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter p(this);
    p.setPen(QPen(Qt::darkGray, 2));
    p.drawRect(rect().adjusted(1, 1, -1, -1));
}

// ---- ResetPassword -------------------------------------------------------------------------

ResetPassword::ResetPassword(Service *service, int *result, Doctor *record, QWidget *parent)
    : QDialog(parent), service_(service), result_(result), record_(record)
{
    setObjectName("ResetPassword");
    setWindowTitle(tr("Reset Password"));
    setFixedSize(413, 129);
    labelAt(this, "label_3", tr("New Password*"), QRect(0, 15, 151, 21))->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lineEdit_setpassword = new QLineEdit(this);
    lineEdit_setpassword->setObjectName("lineEdit_setpassword");
    lineEdit_setpassword->setGeometry(159, 14, 241, 24);
    lineEdit_setpassword->setPlaceholderText(tr("Please enter password"));
    lineEdit_setpassword->setEchoMode(QLineEdit::Password);
    labelAt(this, "label_4", tr("Confirm Password*"), QRect(0, 60, 151, 21))->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lineEdit_confirmpassword = new QLineEdit(this);
    lineEdit_confirmpassword->setObjectName("lineEdit_confirmpassword");
    lineEdit_confirmpassword->setGeometry(159, 59, 241, 24);
    lineEdit_confirmpassword->setPlaceholderText(tr("Please Confirm the password"));
    lineEdit_confirmpassword->setEchoMode(QLineEdit::Password);
    auto *ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("pushButton_ok");
    ok->setGeometry(260, 92, 121, 31);
    DialogKeys::setMainButton(this, ok);
    QMetaObject::connectSlotsByName(this);
}

void ResetPassword::on_pushButton_ok_clicked()
{
    const QString password = lineEdit_setpassword->text().trimmed();
    const QString confirm = lineEdit_confirmpassword->text().trimmed();
    if (password.isEmpty()) {
        lineEdit_setpassword->clear();
        ShellMessage::information(this, tr("Tips"), tr("Please enter password"));
        return;
    }
    if (confirm.isEmpty()) {
        lineEdit_confirmpassword->clear();
        ShellMessage::information(this, tr("Tips"), tr("Please confirm password"));
        return;
    }
    if (password != confirm) {
        ShellMessage::information(this, tr("Tips"), tr("The two passwords entered are inconsistent"));
        return;
    }
    Doctor copy = record_ ? *record_ : Doctor();
    copy.password = password;
    if (service_ && service_->updateDoctor(copy, 0) == 1000) {
        if (record_)
            record_->password = password;
        if (result_)
            *result_ = 1;
        close();
        return;
    }
    ShellMessage::information(this, tr("Tips"), tr("Modification failed, please try again"));
}
