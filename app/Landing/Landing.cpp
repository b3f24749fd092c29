#include "Landing/Landing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QStandardItemModel>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "Global/Global.h"
#include "HVKWidget/HVKQWidgets.h"
#include "Landing/Configur_IP.h"
#include "Landing/KeepSecretPrivacyAgreement.h"
#include "Landing/RegisteredAdministrator.h"
#include "Landing/ShellMessage.h"
#include "Main/StartUp.h"
#include "MainInterface/ShellIcons.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/FramelessHelper.h"
#include "Tools/DialogKeys.h"
#include "Tools/MyLogger.h"

namespace {

const char *kUserNamePattern = "^[\\x{4e00}-\\x{9fa5}A-Za-z0-9\\s]+$";


QFrame *underline(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setGeometry(geometry);
    return line;
}

}  // namespace

QString Landing::defaultStaffPassword()
{
    QSettings settings(Global::dataPath("/Config/Landing.ini"), QSettings::IniFormat);
    return settings.value("Landing/DefaultStaffPassword", QStringLiteral("807193")).toString();
}

Landing::Landing(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
    buildForm();
    frameless_ = new FramelessHelper(this);
    frameless_->attachWidget(this);
    frameless_->setMovable(true);

    patients_ = std::make_unique<Patients>();
    service_ = std::make_unique<Service>(patients_.get(), this);
    ip_.clear();
    port_.clear();
    loginState_ = "login";

    comboBox_username->setValidator(new QRegularExpressionValidator(QRegularExpression(kUserNamePattern), this));
    lineEdit_password->setMaxLength(20);
    lineEdit_password->setEchoMode(QLineEdit::Password);
    userModel_ = new QStandardItemModel(0, 1, this);
    comboBox_username->setModel(userModel_);
    pushButton_signup->show();
    label->show();
    pushButton_retrieve->hide();
    comboBox_username->installEventFilter(this);
    if (comboBox_username->lineEdit())
        comboBox_username->lineEdit()->installEventFilter(this);
    connect(stackedWidget, &HVKQStackedWidget::SendresizeEvent, this, &Landing::ReceiveResizeEvent);
    connect(toolButton_min, &QToolButton::clicked, this, &Landing::onClicked);
    connect(toolButton_close, &QToolButton::clicked, this, &Landing::onClicked);
    DialogKeys::setMainButton(this, pushButton_landing);
    QMetaObject::connectSlotsByName(this);
    LoadLogo();
}

Landing::~Landing()
{
    if (adverTimer_)
        adverTimer_->stop();
}

void Landing::buildForm()
{
    setObjectName("Landing");
    setFixedSize(480, 320);
    setWindowTitle(tr("Login"));
    stackedWidget = new HVKQStackedWidget(this);
    stackedWidget->setObjectName("stackedWidget");
    stackedWidget->setGeometry(0, 0, 480, 320);

    page_landling = new QWidget;
    page_landling->setObjectName("page_landling");
    widget_page = new QWidget(page_landling);
    widget_page->setObjectName("widget_page");
    widget_page->setGeometry(0, 0, 480, 320);
    label_logo = new QLabel(widget_page);
    label_logo->setObjectName("label_logo");
    label_logo->setGeometry(150, 26, 200, 40);
    label_logo->setAlignment(Qt::AlignCenter);
    label_welcome = new QLabel(tr("欢迎使用Quillon系统"), widget_page);
    label_welcome->setObjectName("label_welcome");
    label_welcome->setGeometry(40, 58, 420, 41);
    label_welcome->setAlignment(Qt::AlignCenter);
    auto *namePicture = new QLabel(widget_page);
    namePicture->setObjectName("label_name_picture");
    namePicture->setGeometry(40, 111, 60, 24);
    namePicture->setPixmap(ShellIcons::pixmap("user", 22));
    namePicture->setAlignment(Qt::AlignCenter);
    comboBox_username = new QComboBox(widget_page);
    comboBox_username->setObjectName("comboBox_username");
    comboBox_username->setEditable(true);
    comboBox_username->setInsertPolicy(QComboBox::NoInsert);
    comboBox_username->setGeometry(120, 107, 251, 31);
    underline(widget_page, "line_name", QRect(110, 138, 261, 1));
    auto *passwordPicture = new QLabel(widget_page);
    passwordPicture->setObjectName("label_position_picture");
    passwordPicture->setGeometry(40, 148, 60, 24);
    passwordPicture->setPixmap(ShellIcons::pixmap("password", 22));
    passwordPicture->setAlignment(Qt::AlignCenter);
    lineEdit_password = new QLineEdit(widget_page);
    lineEdit_password->setObjectName("lineEdit_password");
    lineEdit_password->setGeometry(120, 150, 201, 21);
    lineEdit_password->setPlaceholderText(tr("Password"));
    underline(widget_page, "line_2", QRect(110, 176, 261, 1));
    pushButton_hidepasswork = new QPushButton(widget_page);
    pushButton_hidepasswork->setObjectName("pushButton_hidepasswork");
    pushButton_hidepasswork->setGeometry(350, 151, 16, 20);
    pushButton_hidepasswork->setIcon(ShellIcons::icon("eye", 16));
    pushButton_retrieve = new QPushButton(tr("forget?"), widget_page);
    pushButton_retrieve->setObjectName("pushButton_retrieve");
    pushButton_retrieve->setGeometry(370, 147, 101, 28);
    checkBox_autoLanding = new QCheckBox(tr("automatic login"), widget_page);
    checkBox_autoLanding->setObjectName("checkBox_autoLanding");
    checkBox_autoLanding->setGeometry(140, 187, 261, 21);
    checkBox_remember = new QCheckBox(tr("Remember password"), widget_page);
    checkBox_remember->setObjectName("checkBox_remember");
    checkBox_remember->setGeometry(140, 216, 261, 21);
    pushButton_landing = new QPushButton(tr("Login"), widget_page);
    pushButton_landing->setObjectName("pushButton_landing");
    pushButton_landing->setGeometry(110, 249, 260, 28);
    pushButton_landing->setDefault(true);
    underline(widget_page, "line_3", QRect(0, 0, 0, 0))->hide();
    underline(widget_page, "line_4", QRect(0, 0, 0, 0))->hide();
    label = new QLabel(tr("No administrator,"), widget_page);
    label->setObjectName("label");
    label->setGeometry(10, 284, 251, 23);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pushButton_signup = new QPushButton(tr("Sign up for free"), widget_page);
    pushButton_signup->setObjectName("pushButton_signup");
    pushButton_signup->setGeometry(270, 284, 101, 23);
    stackedWidget->addWidget(page_landling);

    page_cancel = new QWidget;
    page_cancel->setObjectName("page_cancel");
    widget_Advertisement = new QWidget(page_cancel);
    widget_Advertisement->setObjectName("widget_Advertisement");
    widget_Advertisement->setGeometry(-20, -10, 500, 361);
    pushButton_adver = new QPushButton("...", widget_Advertisement);
    pushButton_adver->setObjectName("pushButton_adver");
    pushButton_adver->setGeometry(47, 42, 381, 261);
    label_landing = new QLabel(tr("Login ..."), widget_Advertisement);
    label_landing->setObjectName("label_landing");
    label_landing->setGeometry(160, 310, 101, 21);
    pushButton_cancel = new QPushButton(tr("Cancel"), widget_Advertisement);
    pushButton_cancel->setObjectName("pushButton_cancel");
    pushButton_cancel->setGeometry(320, 310, 80, 24);
    stackedWidget->addWidget(page_cancel);
    stackedWidget->setCurrentWidget(page_landling);

    toolButton_min = new QToolButton(this);
    toolButton_min->setObjectName("toolButton_min");
    toolButton_min->setGeometry(420, 5, 24, 24);
    toolButton_min->setIcon(ShellIcons::icon("min"));
    toolButton_close = new QToolButton(this);
    toolButton_close->setObjectName("toolButton_close");
    toolButton_close->setGeometry(450, 5, 24, 24);
    toolButton_close->setIcon(ShellIcons::icon("close"));
    pushButton_landing->setFocus();
}

// ---- server check --------------------------------------------------------------------------

void Landing::ReceiveLandingInit() { ReadIpSettings(); }

void Landing::ReadIpSettings()
{
    SettingStore store;
    const QStringList address = store.GetIpAddress_Port();
    if (address.size() < 2) {
        openAddressDialog();
        return;
    }
    ip_ = address.at(0);
    port_ = address.at(1);
    confirmConnect();
}

void Landing::confirmConnect()
{
    if (ip_.isEmpty() || port_.isEmpty() || !testConnection(ip_, port_))
        openAddressDialog();
    else
        InitLanding(true);
}

bool Landing::testConnection(const QString &ip, const QString &port)
{
    SettingStore store;
    const int attempts = qMax(1, store.GetConnectTimesSetting());
    bool ok = false;
    for (int i = 0; i < attempts && !ok; ++i)
        ok = service_->connectServer(ip, port, true);
    return ok;
}

void Landing::openAddressDialog()
{
    do {
        reopenAddressDialog_ = false;
        auto *dialog = new Configur_IP(service_.get(), ip_, port_, this);
        addressDialog_ = dialog;
        connect(dialog, &Configur_IP::SendConnResult, this, &Landing::ReceiveConnResult);
        connect(dialog, &Configur_IP::SendClose, this, &Landing::ReceiveClose);
        dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
        dialog->exec();
        delete dialog;
    } while (reopenAddressDialog_);
}

void Landing::ReceiveConnResult(QString ip, QString port)
{
    MyLogger::log_qInfo("Landing", "ReceiveConnResult", ip + "," + port);
    if (!ip.isEmpty() && !port.isEmpty() && testConnection(ip, port)) {
        if (addressDialog_)
            addressDialog_->deleteLater();
        ip_ = ip;
        port_ = port;
        InitLanding(true);
        return;
    }
    ShellMessage::information(this, tr("Error"), tr("Server connection failed, please Check server connection!"));
    close();
    StartUp::stopProgram(1);
}

void Landing::ReceiveClose()
{
    // Without a data server the program cannot go on: it ends only when the user says so,
    // otherwise the address dialog comes back.
    if (ShellMessage::show(this, QMessageBox::Question, tr("Tips"),
                           tr("No data server is connected. Quit the program?"),
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        reopenAddressDialog_ = addressDialog_ != nullptr;
        return;
    }
    close();
    killPrograms();
}

void Landing::killPrograms() { StartUp::stopProgram(0); }

// ---- login page ----------------------------------------------------------------------------

void Landing::InitLanding(bool autoLogin)
{
    MyLogger::log_qInfo("Landing", "InitLanding << start", autoLogin);
    stackedWidget->setCurrentWidget(page_landling);
    StartUp::startUpgrader();
    UserMemory::read(docs_);
    doctors_.clear();
    const int code = service_->queryDoctorList(doctors_);
    if (code == 1000) {
        if (UserMemory::hasAdministrator(doctors_))
            queryUsers();
        else
            doctors_.clear();
    } else {
        ShellMessage::information(this, tr("Tips"), tr("Failed to query users"));
    }
    show();
    if (autoLogin && !comboBox_username->currentText().trimmed().isEmpty() &&
        !lineEdit_password->text().trimmed().isEmpty() && checkBox_autoLanding->isChecked())
        on_pushButton_landing_clicked();
    MyLogger::log_qInfo("Landing", "InitLanding << end", QString());
}

void Landing::queryUsers()
{
    userModel_->clear();
    userModel_->setColumnCount(1);
    const int last = UserMemory::mergeServerUsers(docs_, doctors_, defaultStaffPassword());
    for (int i = 0; i < int(doctors_.size()); ++i)
        userModel_->setItem(i, 0, new QStandardItem(doctors_[std::size_t(i)].name));
    if (UserMemory::hasAdministrator(doctors_)) {
        label->hide();
        pushButton_signup->hide();
        pushButton_retrieve->show();
    }
    if (last >= 0)
        comboBox_username->setCurrentIndex(last);
}

void Landing::on_comboBox_username_currentIndexChanged(int index)
{
    lineEdit_password->clear();
    checkBox_remember->setChecked(false);
    if (index < 0 || index >= int(doctors_.size()))
        return;
    const Doctor &d = doctors_[std::size_t(index)];
    if (const DocEntry *e = UserMemory::entryFor(docs_, d)) {
        const bool remember = e->remember == "1";
        const bool autoLanding = e->autoLanding == "1";
        if (remember) {
            lineEdit_password->setText(d.password);
            checkBox_remember->setChecked(true);
        }
        if (autoLanding)
            checkBox_autoLanding->setChecked(true);
    }
}

void Landing::on_checkBox_autoLanding_stateChanged(int state)
{
    if (state == Qt::Checked)
        checkBox_remember->setChecked(true);
}

void Landing::on_checkBox_remember_stateChanged(int state)
{
    if (state == Qt::Unchecked)
        checkBox_autoLanding->setChecked(false);
}

void Landing::on_pushButton_hidepasswork_pressed() { lineEdit_password->setEchoMode(QLineEdit::Normal); }
void Landing::on_pushButton_hidepasswork_released() { lineEdit_password->setEchoMode(QLineEdit::Password); }

void Landing::on_pushButton_landing_clicked()
{
    if (loginState_ == "login") {
        const QString name = comboBox_username->currentText().trimmed();
        if (name.isEmpty()) {
            comboBox_username->setEditText(QString());
            ShellMessage::warning(this, tr("Tips"), tr("Please enter name"));
            return;
        }
        const QString password = lineEdit_password->text().trimmed();
        if (password.isEmpty()) {
            lineEdit_password->clear();
            ShellMessage::warning(this, tr("Tips"), tr("Please enter password"));
            return;
        }
        if (!UserMemory::checkPassword(doctors_, name, password)) {
            ShellMessage::warning(this, tr("Tips"), tr("Wrong user name or password"));
            return;
        }
        WriteDoctorJson();
        pushButton_landing->setText(tr("Cancel login"));
        loginState_ = "cancel";
        currentDoctor_ = UserMemory::findUser(doctors_, name, password);
        MyLogger::log_qInfo("Landing", "login", currentDoctor_.name);
        emit SendInitDoctor(currentDoctor_);
        emit SendInitMainInterface();
    } else if (loginState_ == "cancel") {
        pushButton_landing->setText(tr("Login"));
        loginState_ = "login";
        emit SendLandCancel("landing");
    }
}

void Landing::WriteDoctorJson()
{
    const QString name = comboBox_username->currentText().trimmed();
    const QString guid = UserMemory::findUser(doctors_, name, lineEdit_password->text().trimmed()).id;
    UserMemory::markLogin(docs_, guid, checkBox_remember->isChecked(), checkBox_autoLanding->isChecked(), name);
    UserMemory::write(docs_);
}

void Landing::keyPressEvent(QKeyEvent *event)
{
    // Escape ends the program as the close button does (the dialog never just hides).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        requestStop();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool Landing::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == comboBox_username || watched == comboBox_username->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            on_pushButton_landing_clicked();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- the other buttons ---------------------------------------------------------------------

void Landing::onClicked()
{
    if (!isWindow())
        return;
    if (sender() == toolButton_min) {
        showMinimized();
    } else if (sender() == toolButton_close) {
        requestStop();
    }
}

void Landing::requestStop()
{
    emit SendLandCancel("cancel");
    close();
}

void Landing::on_pushButton_signup_clicked()
{
    auto *dialog = new RegisteredAdministrator(service_.get(), 1, "add", this);
    connect(dialog, &RegisteredAdministrator::SendAdmin, this, &Landing::ReceiveAdmin);
    dialog->exec();
}

void Landing::ReceiveAdmin(QString, Doctor)
{
    InitLanding(true);
    label->hide();
    pushButton_signup->hide();
    pushButton_retrieve->show();
}

void Landing::on_pushButton_retrieve_clicked()
{
    const int index = comboBox_username->currentIndex();
    if (index < 0 || index >= int(doctors_.size()) || doctors_[std::size_t(index)].userType <= 0) {
        ShellMessage::information(this, tr("Tips"), tr("Please ask the administrator"));
        return;
    }
    Doctor copy = doctors_[std::size_t(index)];
    int result = 0;
    auto *dialog = new KeepSecretPrivacyAgreement(service_.get(), &result, "verify", &copy, this);
    dialog->exec();
    delete dialog;
    if (result > 0) {
        for (Doctor &d : doctors_) {
            if (d.id == copy.id)
                d = copy;
        }
        lineEdit_password->clear();
    }
}

void Landing::LoadLogo()
{
    SettingStore store;
    const QString edition = store.GetOEMSetting();
    QString file = "/images/Logo/logo_0.png";
    if (edition == "1" || edition == "2" || edition == "3" || edition == "4")
        file = "/images/Logo/logo_" + edition + ".png";
    if (edition == "2")
        label_welcome->setText(tr("Welcome to use") + " Moxen");
    else if (edition == "3")
        label_welcome->setText("Lumora");
    const QString path = Global::dataPath(file);
    if (QFile::exists(path)) {
        QPixmap pm(path);
        label_logo->setPixmap(pm.scaled(pm.width(), pm.height(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        label_logo->setAlignment(Qt::AlignCenter);
    }
}

void Landing::ReceiveResizeEvent()
{
    const int W = stackedWidget->width(), H = stackedWidget->height();
    widget_page->move(W / 2 - widget_page->width() / 2, H / 2 - widget_page->height() / 2);
    widget_Advertisement->move(W / 2 - widget_Advertisement->width() / 2, H / 2 - widget_Advertisement->height() / 2);
}

void Landing::ReceiveLandingShow()
{
    stackedWidget->setCurrentWidget(page_landling);
    show();
    pushButton_landing->setText(tr("Login"));
    loginState_ = "login";
    InitLanding(false);
}

void Landing::ReceiveInitMainInterfaceOver()
{
    hide();
    if (adverTimer_) {
        adverTimer_->stop();
        adverTimer_->deleteLater();
        adverTimer_ = nullptr;
    }
}

// ---- the login-in-progress page ------------------------------------------------------------

void Landing::SetAdvertisements()
{
    QDir dir(Global::dataPath("/Advertisements"));
    adverFiles_ = dir.entryList({"*.bmp", "*.jpg", "*.png"}, QDir::Files);
    adverLinks_.clear();
    QFile links(dir.filePath("Advertisements.txt"));
    if (links.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&links);
        while (!in.atEnd())
            adverLinks_ << in.readLine();
    } else {
        MyLogger::log_qInfo("Landing", "Can't open Advertisements.txt!", QString());
    }
    if (!adverFiles_.isEmpty()) {
        adverIndex_ = -1;
        dotCounter_ = 0;
        slotTimerOut();
    }
}

void Landing::slotTimerOut()
{
    if (adverFiles_.isEmpty())
        return;
    ++adverIndex_;
    const QString file = Global::dataPath("/Advertisements/") + adverFiles_.value(adverIndex_);
    const QPixmap pm = QPixmap(file).scaled(pushButton_adver->size(), Qt::IgnoreAspectRatio);
    pushButton_adver->setIcon(QIcon(pm));
    pushButton_adver->setIconSize(pushButton_adver->size());
    static const char *dots[] = {"Login .", "Login ..", "Login ..."};
    label_landing->setText(tr(dots[dotCounter_]));
    dotCounter_ = dotCounter_ >= 2 ? 0 : dotCounter_ + 1;
    if (adverIndex_ + 1 == adverFiles_.size())
        adverIndex_ = -1;
}

void Landing::on_pushButton_adver_clicked()
{
    if (adverLinks_.isEmpty())
        return;
    const QString link = adverIndex_ < 0 || adverIndex_ >= adverLinks_.size() ? adverLinks_.last()
                                                                              : adverLinks_.at(adverIndex_);
    QDesktopServices::openUrl(QUrl(link));
}

void Landing::on_pushButton_cancel_clicked()
{
    stackedWidget->setCurrentWidget(page_landling);
    emit SendLandCancel("landing");
    if (adverTimer_) {
        adverTimer_->stop();
        adverTimer_->deleteLater();
        adverTimer_ = nullptr;
    }
}
