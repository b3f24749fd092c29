#include "Landing/RegisteredAdministrator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include "Landing/KeepSecretPrivacyAgreement.h"
#include "Landing/ShellMessage.h"
#include "MainInterface/ShellIcons.h"
#include "SQLService/Service.h"
#include "Tools/DialogKeys.h"
#include "Tools/FramelessHelper.h"

namespace {

QLineEdit *field(QWidget *panel, const char *name, int y, int maxLength, const QString &placeholder)
{
    auto *edit = new QLineEdit(panel);
    edit->setObjectName(name);
    edit->setGeometry(250, y, 241, 24);
    edit->setMaxLength(maxLength);
    edit->setPlaceholderText(placeholder);
    return edit;
}

void caption(QWidget *panel, const QString &text, int y)
{
    auto *l = new QLabel(text, panel);
    l->setGeometry(20, y, 210, 24);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}
}  // namespace

int RegisteredAdministrator::userTypeFor(int heldUserType, bool deletePermission)
{
    if (heldUserType < 1)
        return deletePermission ? -1 : 0;
    return deletePermission ? 1 : 2;
}

int RegisteredAdministrator::deleteBoxFor(int userType)
{
    if (userType == -1 || userType == 1)
        return 1;
    if (userType == 0 || userType == 2)
        return 0;
    return -1;
}

RegisteredAdministrator::RegisteredAdministrator(Service *service, int userType, QString mode, QWidget *parent)
    : QDialog(parent), service_(service), mode_(mode), userType_(userType)
{
    setObjectName("RegisteredAdministrator");
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    resize(529, 436);
    auto *title = new QWidget(this);
    title->setObjectName("widget_title");
    title->setGeometry(0, 0, 530, 35);
    label = new QLabel(tr("Registered Staff"), title);
    label->setObjectName("label");
    label->setGeometry(10, 0, 311, 31);
    pushButton_close = new QPushButton(title);
    pushButton_close->setObjectName("pushButton_close");
    pushButton_close->setGeometry(500, 7, 20, 20);
    pushButton_close->setIcon(ShellIcons::icon("clear", 20));
    auto *panel = new QWidget(this);
    panel->setObjectName("widget_report");
    panel->setGeometry(10, 40, 540, 361);
    caption(panel, tr("UserName*"), 10);
    lineEdit_username = field(panel, "lineEdit_username", 10, 50, tr("Please enter user name"));
    caption(panel, tr("Login Password*"), 48);
    lineEdit_setpassword = field(panel, "lineEdit_setpassword", 48, 20, tr("Please enter password"));
    caption(panel, tr("Confirm Password*"), 88);
    lineEdit_confirmpassword = field(panel, "lineEdit_confirmpassword", 88, 20, tr("Please Confirm the password"));
    caption(panel, tr("Staff ID"), 130);
    lineEdit_ID = field(panel, "lineEdit_ID", 130, 50, tr("Please enter staff ID"));
    caption(panel, tr("Gender*"), 162);
    radioButton_man = new QRadioButton(tr("Male"), panel);
    radioButton_man->setObjectName("radioButton_man");
    radioButton_man->setGeometry(250, 162, 90, 24);
    radioButton_man->setChecked(true);
    radioButton_woman = new QRadioButton(tr("Female"), panel);
    radioButton_woman->setObjectName("radioButton_woman");
    radioButton_woman->setGeometry(350, 162, 100, 24);
    caption(panel, tr("Delete permission*"), 204);
    checkBox_delete = new QCheckBox(panel);
    checkBox_delete->setObjectName("checkBox_delete");
    checkBox_delete->setGeometry(250, 204, 241, 24);
    caption(panel, tr("Phone"), 243);
    lineEdit_phone = field(panel, "lineEdit_phone", 243, 20, tr("Please enter phone"));
    caption(panel, tr("Position*"), 285);
    comboBox_position = new QComboBox(panel);
    comboBox_position->setObjectName("comboBox_position");
    comboBox_position->setGeometry(250, 285, 241, 24);
    comboBox_position->addItems({tr("Doctor"), tr("Nurse"), tr("Head nurse"), tr("Reception"), tr("Director")});
    caption(panel, tr("Department"), 327);
    lineEdit_department = field(panel, "lineEdit_department", 327, 50, tr("Please enter department"));
    pushButton_hidepasswork = new QPushButton(panel);
    pushButton_hidepasswork->setObjectName("pushButton_hidepasswork");
    pushButton_hidepasswork->setGeometry(470, 50, 16, 20);
    pushButton_hidepasswork->setIcon(ShellIcons::icon("eye", 16));
    auto *buttons = new QWidget(this);
    buttons->setObjectName("widget_button");
    buttons->setGeometry(0, 396, 540, 40);
    pushButton_open = new QPushButton(tr("Add"), buttons);
    pushButton_open->setObjectName("pushButton_open");
    pushButton_open->setGeometry(198, 9, 91, 24);
    pushButton_cancel = new QPushButton(tr("Cancel"), buttons);
    pushButton_cancel->setObjectName("pushButton_cancel");
    pushButton_cancel->setGeometry(320, 9, 91, 24);
    QWidget::setTabOrder(lineEdit_username, lineEdit_setpassword);
    QWidget::setTabOrder(lineEdit_setpassword, lineEdit_confirmpassword);
    QWidget::setTabOrder(lineEdit_confirmpassword, lineEdit_ID);
    QWidget::setTabOrder(lineEdit_ID, radioButton_man);
    QWidget::setTabOrder(radioButton_man, radioButton_woman);
    QWidget::setTabOrder(radioButton_woman, lineEdit_phone);
    QWidget::setTabOrder(lineEdit_phone, comboBox_position);
    QWidget::setTabOrder(comboBox_position, lineEdit_department);
    QWidget::setTabOrder(lineEdit_department, pushButton_hidepasswork);

    frameless_ = FramelessHelper::attachDialog(this, 30, this);

    lineEdit_setpassword->setEchoMode(QLineEdit::Password);
    lineEdit_confirmpassword->setEchoMode(QLineEdit::Password);
    lineEdit_username->setValidator(new QRegularExpressionValidator(
        QRegularExpression("^[\\x{4e00}-\\x{9fa5}A-Za-z0-9\\s]+$"), this));
    if (userType > 0) {
        registerAdmin_ = true;
        lineEdit_ID->setText("001");
        label->setText(tr("Registered Administrator"));
        comboBox_position->clear();
        comboBox_position->addItem(tr("Administrator"));
    }
    applyDeleteBox(userType);
    setWindowTitle(label->text());
    // Typing starts in the first field; Return still presses "Add".
    lineEdit_username->setFocus();
    DialogKeys::setMainButton(this, pushButton_open);
    QMetaObject::connectSlotsByName(this);
}

void RegisteredAdministrator::applyDeleteBox(int userType)
{
    const int box = deleteBoxFor(userType);
    if (box >= 0)
        checkBox_delete->setChecked(box == 1);
}

void RegisteredAdministrator::tip(const QString &text) { ShellMessage::information(this, tr("Tips"), text); }

void RegisteredAdministrator::ReceiveInitUser(Doctor doctor)
{
    userType_ = doctor.userType;
    applyDeleteBox(userType_);
    lineEdit_username->setText(doctor.name);
    lineEdit_ID->setText(doctor.jobNumber);
    lineEdit_phone->setText(doctor.phone);
    (doctor.sex != 0 ? radioButton_woman : radioButton_man)->setChecked(true);
    if (userType_ > 0) {
        comboBox_position->clear();
        comboBox_position->addItem(tr("Administrator"));
    }
    for (int i = 0; i < comboBox_position->count(); ++i) {
        if (comboBox_position->itemText(i) == doctor.position)
            comboBox_position->setCurrentIndex(i);
    }
    lineEdit_department->setText(doctor.department);
    // The stored password is never shown: empty password fields keep it.
    lineEdit_setpassword->clear();
    lineEdit_confirmpassword->clear();
    if (mode_ == "modify") {
        held_ = doctor;
        label->setText(tr("Modify Staff"));
        setWindowTitle(label->text());
        pushButton_open->setText(tr("Modify"));
        lineEdit_setpassword->setPlaceholderText(tr("Unchanged"));
        lineEdit_confirmpassword->setPlaceholderText(tr("Unchanged"));
    } else if (mode_ == "moreDetail") {
        label->setText(tr("Staff Information"));
        setWindowTitle(label->text());
        pushButton_open->hide();
        pushButton_cancel->setText(tr("Close"));
        for (QWidget *w : std::initializer_list<QWidget *>{lineEdit_username, lineEdit_setpassword,
                                                            lineEdit_confirmpassword, lineEdit_ID, lineEdit_phone,
                                                            lineEdit_department, radioButton_man, radioButton_woman,
                                                            comboBox_position, checkBox_delete})
            w->setEnabled(false);
    }
}

void RegisteredAdministrator::on_pushButton_open_clicked()
{
    if (lineEdit_username->text().trimmed().isEmpty()) {
        lineEdit_username->clear();
        tip(tr("Please enter user name"));
        return;
    }
    const QString password = lineEdit_setpassword->text().trimmed();
    const QString confirm = lineEdit_confirmpassword->text().trimmed();
    // In "modify" both password fields may stay empty: the stored password is kept.
    const bool keepPassword = mode_ == "modify" && password.isEmpty() && confirm.isEmpty();
    if (!keepPassword) {
        if (password.isEmpty()) {
            lineEdit_setpassword->clear();
            tip(tr("Please enter password"));
            return;
        }
        if (confirm.isEmpty()) {
            lineEdit_confirmpassword->clear();
            tip(tr("Please confirm password"));
            return;
        }
        if (password != confirm) {
            tip(tr("The two passwords entered are inconsistent"));
            return;
        }
    }
    if (mode_ == "add") {
        if (registerAdmin_ && !securityDone_) {
            int result = 0;
            Doctor empty;
            auto *dialog = new KeepSecretPrivacyAgreement(service_, &result, "register", &empty, this);
            dialog->exec();
            delete dialog;
            if (result <= 0)
                return;
            securityDone_ = true;
        }
        Doctor record;
        const int code = submitStaff(record);
        qDebug() << "add code = " << code;
        if (code == 1000) {
            emit SendAdmin(mode_, record);
            close();
        } else if (code == 1002) {
            tip(tr("Adding failed, The username is already registered"));
        } else {
            tip(tr("Adding failed, please try again"));
        }
    } else if (mode_ == "modify") {
        Doctor record = held_;
        const int code = submitStaff(record);
        if (code == 1000) {
            emit SendAdmin(mode_, record);
            close();
        } else if (code == 1002) {
            tip(tr("Modification failed, The username is already registered"));
        } else {
            tip(tr("Modification failed, please try again"));
        }
    }
}

int RegisteredAdministrator::submitStaff(Doctor &record)
{
    record.sex = radioButton_woman->isChecked() ? 1 : 0;
    const QString name = lineEdit_username->text().trimmed();
    int nameChanged = 0;
    if (name != record.name) {
        record.name = name;
        nameChanged = 1;
    }
    record.jobNumber = lineEdit_ID->text().trimmed();
    record.phone = lineEdit_phone->text().trimmed();
    record.position = comboBox_position->currentText();
    record.department = lineEdit_department->text().trimmed();
    const QString password = lineEdit_setpassword->text().trimmed();
    if (!password.isEmpty())
        record.password = password;
    record.userType = userTypeFor(userType_, checkBox_delete->isChecked());
    if (!service_)
        return 0;
    if (mode_ == "add")
        return service_->addDoctor(record);
    if (mode_ == "modify")
        return service_->updateDoctor(record, nameChanged);
    return 0;
}

void RegisteredAdministrator::on_pushButton_close_clicked() { close(); }
void RegisteredAdministrator::on_pushButton_cancel_clicked() { close(); }
void RegisteredAdministrator::on_pushButton_hidepasswork_pressed()
{
    lineEdit_setpassword->setEchoMode(QLineEdit::Normal);
}
void RegisteredAdministrator::on_pushButton_hidepasswork_released()
{
    lineEdit_setpassword->setEchoMode(QLineEdit::Password);
}
