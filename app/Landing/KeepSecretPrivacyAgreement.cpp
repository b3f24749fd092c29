#include "Landing/KeepSecretPrivacyAgreement.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

#include "Global/Global.h"
#include "Landing/PrivacyAgreement.h"
#include "Landing/ShellMessage.h"
#include "Landing/UserMemory.h"
#include "MainInterface/ShellIcons.h"
#include "Patient/PatientPageFetch.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/DialogKeys.h"
#include "Tools/FramelessHelper.h"
#include "ui_KeepSecretPrivacyAgreement.h"
#include "ui_ResetPassword.h"

KeepSecretPrivacyAgreement::KeepSecretPrivacyAgreement(Service *service, int *result, QString mode, Doctor *record,
                                                       QWidget *parent)
    : QDialog(parent), ui(new Ui::KeepSecretPrivacyAgreement), service_(service), result_(result), mode_(mode),
      record_(record)
{
    ui->setupUi(this);
    ui->pushButton_close->setIcon(ShellIcons::icon("clear", 20));
    frameless_ = FramelessHelper::attachDialog(this, 40, this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    DialogKeys::setMainButton(this, ui->pushButton_ok);
    ask_ = new PatientPageFetch(this);
    connect(ask_, &PatientPageFetch::loadingChanged, this, [this](bool on) {
        ui->pushButton_ok->setEnabled(!on && ui->radioButton_agree->isChecked());
        ui->pushButton_close->setEnabled(!on);
    });
    initQuestions();
}

KeepSecretPrivacyAgreement::~KeepSecretPrivacyAgreement()
{
    // An ask under way is not awaited; its answer is dropped.
    delete ask_;
    delete ui;
}

bool KeepSecretPrivacyAgreement::checking() const { return ask_->loading(); }

void KeepSecretPrivacyAgreement::reject()
{
    // Answers on their way keep the dialog until their outcome is told.
    if (checking())
        return;
    QDialog::reject();
}

// What the server said to the answers given.
struct KeepSecretPrivacyAgreement::Outcome {
    bool accepted = false;  // verify: the answers are right; register: the questions are in force
    int code = 0;           // register: the reply to the new questions
    int state = 0;
    QuestionList stored;    // register: questions of an earlier registration, to be answered
    bool wrongAnswer = false;  // register: the answers to those questions were wrong
    int dcfCode = 1000;        // register: the reply to the privacy choice
};

void KeepSecretPrivacyAgreement::initQuestions()
{
    SettingStore store;
    if (store.GetOEMSetting() == "3")
        ui->widget->hide();
    ui->radioButton_agree->setChecked(true);
    setAgreement(true);
    ui->label_7->setText(tr("Security Settings"));
    setWindowTitle(ui->label_7->text());
    ui->label->setText(tr("Set Secret"));
    ui->comboBox_question1->clear();
    ui->comboBox_question2->clear();
    const QStringList questions = Global::securityQuestions();
    if (mode_ != "verify") {
        ui->comboBox_question1->addItems(questions);
        ui->comboBox_question2->addItems(questions);
        return;
    }
    ui->comboBox_question1->addItems(questions);
    ui->comboBox_question2->addItems(questions);
    if (!service_)
        return;
    // The stored questions are asked on a worker; the answers wait for them.
    auto stored = std::make_shared<QuestionList>();
    ask_->run(
        *service_, [stored](Service &worker, const PatientPageFetch::Superseded &) { worker.queryQuestion(*stored); },
        [this, stored] {
            if (stored->size() < 2)
                return;
            showStoredQuestions(*stored);
            ui->widget->hide();
            resize(472, 255);
        });
}

void KeepSecretPrivacyAgreement::showStoredQuestions(const QuestionList &stored)
{
    const QStringList questions = Global::securityQuestions();
    ui->comboBox_question1->clear();
    ui->comboBox_question2->clear();
    ui->comboBox_question1->addItem(questions.value(stored.at(0).first, QString::number(stored.at(0).first)));
    ui->comboBox_question2->addItem(questions.value(stored.at(1).first, QString::number(stored.at(1).first)));
    setAnswersEnabled(true);
    question1_ = stored.at(0).first;
    question2_ = stored.at(1).first;
    ui->label_7->setText(tr("Check Secret"));
    ui->label->setText(tr("Check Secret"));
    questionMode_ = "verify";
}

void KeepSecretPrivacyAgreement::on_comboBox_question1_currentIndexChanged(int index)
{
    question1_ = index;
    ui->lineEdit_question1->clear();
    ui->lineEdit_question1->setEnabled(index > 0);
}

void KeepSecretPrivacyAgreement::on_comboBox_question2_currentIndexChanged(int index)
{
    question2_ = index;
    ui->lineEdit_question2->clear();
    ui->lineEdit_question2->setEnabled(index > 0);
}

void KeepSecretPrivacyAgreement::setAgreement(bool agree)
{
    ui->radioButton_agree->setChecked(agree);
    ui->radioButton_disagree->setChecked(!agree);
    ui->pushButton_ok->setEnabled(agree);
    setAnswersEnabled(agree);
    ui->comboBox_question1->setEnabled(agree);
    ui->comboBox_question2->setEnabled(agree);
}

void KeepSecretPrivacyAgreement::setAnswersEnabled(bool enabled)
{
    ui->lineEdit_question1->setEnabled(enabled);
    ui->lineEdit_question2->setEnabled(enabled);
}

void KeepSecretPrivacyAgreement::on_radioButton_agree_clicked() { setAgreement(true); }
void KeepSecretPrivacyAgreement::on_radioButton_disagree_clicked() { setAgreement(false); }
void KeepSecretPrivacyAgreement::ReceiveResult(QString state) { setAgreement(state == "y"); }

void KeepSecretPrivacyAgreement::on_pushButton_read_clicked()
{
    auto *dialog = new PrivacyAgreement(service_, ui->radioButton_agree->isChecked() ? "y" : "n", "register", this);
    connect(dialog, &PrivacyAgreement::SendResult, this, &KeepSecretPrivacyAgreement::ReceiveResult);
    dialog->exec();
    delete dialog;
}

void KeepSecretPrivacyAgreement::on_pushButton_close_clicked() { close(); }

void KeepSecretPrivacyAgreement::tip(const QString &text) { ShellMessage::information(this, tr("Tips"), text); }

void KeepSecretPrivacyAgreement::on_pushButton_ok_clicked()
{
    const QString answer1 = ui->lineEdit_question1->text().trimmed();
    const QString answer2 = ui->lineEdit_question2->text().trimmed();
    if (answer1.isEmpty() || answer2.isEmpty()) {
        tip(tr("Please enter required fields"));
        return;
    }
    if (checking())
        return;
    const QuestionList list{{question1_, answer1}, {question2_, answer2}};
    if (mode_ == "verify" && questionMode_ != "verify") {
        tip(tr("Please ask the administrator"));
        return;
    }
    if (!service_) {
        if (mode_ == "verify")
            tip(tr("wrong answer, please try again"));
        return;
    }
    if (mode_ != "verify" && mode_ != "register")
        return;
    // Asked on a worker; the dialog waits for the outcome.
    const bool verify = mode_ == "verify";
    const bool answeringStored = questionMode_ == "verify";
    const QString dcf = ui->radioButton_disagree->isChecked() ? "n" : "y";
    auto outcome = std::make_shared<Outcome>();
    ask_->run(
        *service_,
        [outcome, list, verify, answeringStored, dcf](Service &worker, const PatientPageFetch::Superseded &) {
            if (verify) {
                bool accepted = false;
                outcome->accepted = worker.checkQuestion(list, &accepted) == 1000 && accepted;
                return;
            }
            outcome->dcfCode = worker.setDcfState(dcf);
            outcome->code = worker.addQuestion(list, &outcome->state);
            if (outcome->code == 1000 && outcome->state > 0) {
                outcome->accepted = true;
                return;
            }
            if (outcome->code != 1000 || outcome->state != -1)
                return;
            // Questions stored by an earlier registration whose administrator was never added stay
            // in force (the data server keeps one pair for the system). While the practice has no
            // administrator, the registration goes on once the user has answered those questions,
            // so that "forget?" later accepts the answers given here.
            std::vector<Doctor> doctors;
            if (worker.queryDoctorList(doctors) != 1000 || UserMemory::hasAdministrator(doctors))
                return;
            bool accepted = false;
            if (worker.checkQuestion(list, &accepted) == 1000 && accepted) {
                outcome->accepted = true;
                return;
            }
            QuestionList stored;
            if (worker.queryQuestion(stored) != 1000 || stored.size() < 2)
                return;
            if (answeringStored)
                outcome->wrongAnswer = true;
            else
                outcome->stored = stored;
        },
        [this, outcome] { answered(*outcome); });
}

void KeepSecretPrivacyAgreement::answered(const Outcome &outcome)
{
    if (mode_ == "verify") {
        if (!outcome.accepted) {
            tip(tr("wrong answer, please try again"));
            return;
        }
        // Opened after the answer's delivery: the dialog's own loop runs outside it.
        QTimer::singleShot(0, this, [this] {
            QPointer<KeepSecretPrivacyAgreement> self(this);
            QPointer<ResetPassword> reset = new ResetPassword(service_, result_, record_, this);
            reset->exec();
            // The window may have gone while the new password was asked.
            if (!self)
                return;
            delete reset.data();
            if (result_ && *result_ == 1)
                close();
        });
        return;
    }
    if (outcome.accepted) {
        if (result_)
            *result_ = 1;
        if (outcome.dcfCode != 1000) {
            // The registration goes on; the choice can be made again from the main window.
            const QPointer<KeepSecretPrivacyAgreement> self(this);
            tip(tr("The privacy choice was not saved; it can be changed later from the main window"));
            if (!self)
                return;
        }
        close();
        return;
    }
    if (outcome.wrongAnswer) {
        tip(tr("wrong answer, please try again"));
        return;
    }
    if (outcome.stored.size() >= 2) {
        showStoredQuestions(outcome.stored);
        tip(tr("Security questions were set by an earlier registration and stay in force: "
               "please answer them"));
        return;
    }
    if (outcome.code == 1000 && outcome.state == -1)
        tip(tr("Add failed, Security questions exists"));
    else if (outcome.code == 1000 && outcome.state == -2)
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
    : QDialog(parent), ui(new Ui::ResetPassword), service_(service), result_(result), record_(record)
{
    ui->setupUi(this);
    DialogKeys::setMainButton(this, ui->pushButton_ok);
    save_ = new PatientPageFetch(this);
    connect(save_, &PatientPageFetch::loadingChanged, this, [this](bool on) { ui->pushButton_ok->setEnabled(!on); });
}

ResetPassword::~ResetPassword()
{
    // A save under way is not awaited; its answer is dropped.
    delete save_;
    delete ui;
}

bool ResetPassword::saving() const { return save_->loading(); }

void ResetPassword::reject()
{
    // A save on its way keeps the dialog until its outcome is told.
    if (saving())
        return;
    QDialog::reject();
}

void ResetPassword::on_pushButton_ok_clicked()
{
    if (saving())
        return;
    const QString password = ui->lineEdit_setpassword->text().trimmed();
    const QString confirm = ui->lineEdit_confirmpassword->text().trimmed();
    if (password.isEmpty()) {
        ui->lineEdit_setpassword->clear();
        ShellMessage::information(this, tr("Tips"), tr("Please enter password"));
        return;
    }
    if (confirm.isEmpty()) {
        ui->lineEdit_confirmpassword->clear();
        ShellMessage::information(this, tr("Tips"), tr("Please confirm password"));
        return;
    }
    if (password != confirm) {
        ShellMessage::information(this, tr("Tips"), tr("The two passwords entered are inconsistent"));
        return;
    }
    Doctor copy = record_ ? *record_ : Doctor();
    copy.password = password;
    if (!service_) {
        passwordSaved(0, password);
        return;
    }
    // Sent on a worker; the dialog (and with it what result_ and record_ point at) waits for it.
    auto code = std::make_shared<int>(0);
    save_->run(
        *service_,
        [code, copy](Service &worker, const PatientPageFetch::Superseded &) { *code = worker.updateDoctor(copy, 0); },
        [this, code, password] { passwordSaved(*code, password); });
}

void ResetPassword::passwordSaved(int code, const QString &password)
{
    if (code == 1000) {
        if (record_)
            record_->password = password;
        if (result_)
            *result_ = 1;
        close();
        return;
    }
    ShellMessage::information(this, tr("Tips"), tr("Modification failed, please try again"));
}
