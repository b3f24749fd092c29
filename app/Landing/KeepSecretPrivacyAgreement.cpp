#include "Landing/KeepSecretPrivacyAgreement.h"

#include <QPainter>
#include <QPointer>
#include <memory>
#include <vector>

#include "Global/Global.h"
#include "Landing/PrivacyAgreement.h"
#include "Landing/ShellMessage.h"
#include "Landing/UserMemory.h"
#include "MainInterface/ShellIcons.h"
#include "Mask/CustomizeQMessageBox.h"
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
    CustomizeQMessageBox::centreWhenShown(this);
    DialogKeys::setMainButton(this, ui->pushButton_ok);
    initQuestions();
}

KeepSecretPrivacyAgreement::~KeepSecretPrivacyAgreement() { delete ui; }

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
    QuestionList stored;
    if (service_)
        service_->queryQuestion(stored);
    if (stored.size() >= 2) {
        showStoredQuestions(stored);
        ui->widget->hide();
        resize(472, 255);
    } else {
        ui->comboBox_question1->addItems(questions);
        ui->comboBox_question2->addItems(questions);
    }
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
    const QuestionList list{{question1_, answer1}, {question2_, answer2}};
    if (mode_ == "verify") {
        if (questionMode_ != "verify") {
            tip(tr("Please ask the administrator"));
            return;
        }
        bool accepted = false;
        if (service_ && service_->checkQuestion(list, &accepted) == 1000 && accepted) {
            QPointer<KeepSecretPrivacyAgreement> self(this);
            QPointer<ResetPassword> reset = new ResetPassword(service_, result_, record_, this);
            reset->exec();
            // The window may have gone while the new password was asked.
            if (!self)
                return;
            delete reset.data();
            if (result_ && *result_ == 1)
                close();
        } else {
            tip(tr("wrong answer, please try again"));
        }
        return;
    }
    if (mode_ != "register" || !service_)
        return;
    service_->setDcfState(ui->radioButton_disagree->isChecked() ? "n" : "y");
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
