/*
 * Runs the login dialog from finding the data server to handing the chosen user to the rest of the
 * program. ReceiveLandingInit starts from the stored address; testConnection tries it, success
 * leads to InitLanding and the staff list, and failure leads to the address dialog or ends the
 * program. Both server calls go through PatientPageFetch and continue in a callback, so code
 * written after the call does not wait for the answer. The handlers share doctors_ (the server's
 * users) and docs_ (what this workstation remembers), and a row of the name box is an index into
 * doctors_. loginState_ decides whether the main button logs in or cancels.
 */
#include "Landing/Landing.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QStandardItemModel>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <memory>

#include "Global/Global.h"
#include "HVKWidget/HVKQWidgets.h"
#include "Landing/Configur_IP.h"
#include "Landing/KeepSecretPrivacyAgreement.h"
#include "Landing/RegisteredAdministrator.h"
#include "Landing/ShellMessage.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Main/StartUp.h"
#include "MainInterface/ShellIcons.h"
#include "Patient/PatientPageFetch.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingSave.h"
#include "Setting/SettingStore.h"
#include "Tools/FramelessHelper.h"
#include "Tools/LoadingCover.h"
#include "Tools/DialogKeys.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "ui_Landing.h"

namespace {
// Accepts CJK ideographs from U+4E00 to U+9FA5, Latin letters, digits and white space. Punctuation
// such as "-" or "." cannot be typed into the name box.
const char *kUserNamePattern = "^[\\x{4e00}-\\x{9fa5}A-Za-z0-9\\s]+$";
}  // namespace

// The file is read again on every call. The built-in value applies only when the key is absent; a
// key that is present but empty yields an empty password.
QString Landing::defaultStaffPassword()
{
    QSettings settings(Global::dataPath("/Config/Landing.ini"), QSettings::IniFormat);
    return settings.value("Landing/DefaultStaffPassword", QStringLiteral("807193")).toString();
}

Landing::Landing(QWidget *parent) : QDialog(parent), ui(new Ui::Landing)
{
    // setupUi also connects the on_<object>_<signal> slots by name, so renaming a widget or such a
    // slot cuts the connection without a compile error.
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // close() therefore also schedules the deletion of this object. Code that only wants the
    // window out of sight must call hide().
    setAttribute(Qt::WA_DeleteOnClose);
    ui->label_name_picture->setPixmap(ShellIcons::pixmap("user", 22));
    ui->label_position_picture->setPixmap(ShellIcons::pixmap("password", 22));
    ui->pushButton_hidepasswork->setIcon(ShellIcons::icon("eye", 16));
    ui->toolButton_min->setIcon(ShellIcons::icon("min"));
    ui->toolButton_close->setIcon(ShellIcons::icon("close"));
    frameless_ = new FramelessHelper(this);
    frameless_->attachWidget(this);
    frameless_->setMovable(true);
    CustomizeQMessageBox::centreWhenShown(this);

    // Service receives the raw Patients pointer, so Patients is built first. The members are
    // declared in the same order, which destroys service_ before patients_.
    patients_ = std::make_unique<Patients>();
    service_ = std::make_unique<Service>(patients_.get(), this);
    ip_.clear();
    port_.clear();
    loginState_ = "login";

    ui->comboBox_username->setValidator(new QRegularExpressionValidator(QRegularExpression(kUserNamePattern), this));
    userModel_ = new QStandardItemModel(0, 1, this);
    ui->comboBox_username->setModel(userModel_);
    ui->pushButton_retrieve->hide();
    ui->comboBox_username->installEventFilter(this);
    // Only an editable combo box has a line edit. The key press may reach either widget, so the
    // filter is installed on both.
    if (ui->comboBox_username->lineEdit())
        ui->comboBox_username->lineEdit()->installEventFilter(this);
    connect(ui->stackedWidget, &HVKQStackedWidget::SendresizeEvent, this, &Landing::ReceiveResizeEvent);
    connect(ui->toolButton_min, &QToolButton::clicked, this, &Landing::onClicked);
    connect(ui->toolButton_close, &QToolButton::clicked, this, &Landing::onClicked);
    DialogKeys::setMainButton(this, ui->pushButton_landing);
    ui->pushButton_landing->setFocus();
    LoadLogo();
    usersCover_ = new LoadingCover(ui->page_landling);
    usersFetch_ = new PatientPageFetch(this);
    // The cover follows the fetch's own loading state, so no caller of usersFetch_ has to show or
    // hide it.
    connect(usersFetch_, &PatientPageFetch::loadingChanged, this, [this](bool on) { usersCover_->show(on); });
    connectFetch_ = new PatientPageFetch(this);
}

bool Landing::usersLoading() const { return usersFetch_->loading(); }

bool Landing::connecting() const { return connectFetch_->loading(); }

Landing::~Landing()
{
    if (adverTimer_)
        adverTimer_->stop();
    // An ask under way is not awaited; its answer is dropped.
    delete usersFetch_;
    delete connectFetch_;
    // The loadingChanged handler uses the cover and the fetch callbacks use ui, so both go only
    // after the fetches.
    delete usersCover_;
    delete ui;
}

// ---- server check --------------------------------------------------------------------------

void Landing::ReceiveLandingInit() { ReadIpSettings(); }

void Landing::ReadIpSettings()
{
    SettingStore store;
    const QStringList address = store.GetIpAddress_Port();
    // The list holds the address at 0 and the port at 1; with fewer entries there is nothing to
    // try and the user is asked.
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
    if (ip_.isEmpty() || port_.isEmpty()) {
        openAddressDialog();
        return;
    }
    testConnection(ip_, port_, [this](bool ok) {
        if (ok)
            InitLanding(true);
        else
            openAddressDialog();
    });
}

void Landing::testConnection(const QString &ip, const QString &port, std::function<void(bool)> then)
{
    SettingStore store;
    // At least one attempt is made, even when the setting is 0 or negative.
    const int attempts = qMax(1, store.GetConnectTimesSetting());
    service_->setServerAddress(ip, port);
    struct Got {
        bool connected = false;
        QString ip;
        QString port;
    };
    // Shared by the worker step and the callback, both of which outlive this call; a local
    // variable would be gone by then.
    auto got = std::make_shared<Got>();
    connectFetch_->run(
        *service_,
        [got, ip, port, attempts](Service &worker, const PatientPageFetch::Superseded &) {
            // Stops at the first success: with 3 attempts and a server that answers the second,
            // the third is not made.
            for (int i = 0; i < attempts && !got->connected; ++i)
                got->connected = worker.connectServer(ip, port, true);
            got->ip = worker.ip;
            got->port = worker.port;
        },
        [this, got, then = std::move(then)] {
            // The address the connection was made on (a moved server is found by its MAC).
            if (got->connected)
                service_->setServerAddress(got->ip, got->port);
            // Runs after service_ has taken over the address found, because the continuation may
            // query the staff list through service_ at once.
            then(got->connected);
        });
}

// Shows the address dialog again for as long as ReceiveClose asks for it. The flag is cleared
// before each round, so a dialog that ends in another way leaves the loop. The saving pointer
// carries an unfinished save from one dialog to the next.
void Landing::openAddressDialog()
{
    QString ip = ip_, port = port_;
    Configur_IP::SavingPtr saving;
    do {
        reopenAddressDialog_ = false;
        auto *dialog = new Configur_IP(service_.get(), ip, port, this);
        // Back with the address of a save still on its way: its answer comes to this dialog.
        dialog->takeSaving(saving);
        addressDialog_ = dialog;
        connect(dialog, &Configur_IP::SendConnResult, this, &Landing::ReceiveConnResult);
        connect(dialog, &Configur_IP::SendClose, this, &Landing::ReceiveClose);
        dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
        dialog->exec();
        saving = dialog->saving();
        delete dialog;
        // The stored address may have changed while the dialog was open, so the next round starts
        // from it. With fewer than two stored entries the previous values are kept.
        const QStringList stored = SettingStore().GetIpAddress_Port();
        if (stored.size() >= 2) {
            ip = stored.at(0);
            port = stored.at(1);
        }
    } while (reopenAddressDialog_);
}

void Landing::ReceiveConnResult(QString ip, QString port)
{
    MyLogger::log_qInfo("Landing", "ReceiveConnResult", ip + "," + port);
    // Holds copies of ip and port, since testConnection calls it after this slot has returned.
    const auto connected = [this, ip, port](bool ok) {
        if (ok) {
            if (addressDialog_)
                addressDialog_->deleteLater();
            // Replaced only once the server has answered, so a failed attempt leaves the previous
            // address in place.
            ip_ = ip;
            port_ = port;
            InitLanding(true);
            return;
        }
        // Unlike confirmConnect, a failure here does not lead back to the address dialog: the
        // program is stopped with 1, where the user's own choice to quit passes 0.
        ShellMessage::information(this, tr("Error"),
                                  tr("Server connection failed, please Check server connection!"));
        close();
        StartUp::stopProgram(1);
    };
    // An incomplete address counts as a failed connection without being tried.
    if (ip.isEmpty() || port.isEmpty())
        connected(false);
    else
        testConnection(ip, port, connected);
}

void Landing::ReceiveClose()
{
    // Without a data server the program cannot go on: it ends only when the user says so,
    // otherwise the address dialog comes back.
    if (ShellMessage::show(this, QMessageBox::Question, tr("Tips"),
                           tr("No data server is connected. Quit the program?"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes) {
        // Only the loop in openAddressDialog reads this flag, so it is set just while one of its
        // dialogs exists.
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
    ui->stackedWidget->setCurrentWidget(ui->page_landling);
    StartUp::startUpgrader();
    // Must be read before the answer arrives, because queryUsers merges these entries with the
    // server's list.
    UserMemory::read(docs_);
    doctors_.clear();
    show();
    // Asked on a worker: the page shows it is loading and takes no login until the list is in.
    struct Got {
        int code = 0;
        std::vector<Doctor> doctors;
    };
    auto got = std::make_shared<Got>();
    usersFetch_->run(
        *service_, [got](Service &worker, const PatientPageFetch::Superseded &) { got->code = worker.queryDoctorList(got->doctors); },
        [this, got, autoLogin] {
            if (got->code == 1000) {
                doctors_ = got->doctors;
                // A list without an administrator is dropped as a whole, so nobody can log in from
                // it, and queryUsers is not reached to swap the sign-up button for the retrieve
                // button.
                if (UserMemory::hasAdministrator(doctors_))
                    queryUsers();
                else
                    doctors_.clear();
            } else {
                ShellMessage::information(this, tr("Tips"), tr("Failed to query users"));
            }
            // The name, password and check box were filled by the selection made in queryUsers.
            // Automatic login takes the same path as a click, so it passes the same checks.
            if (autoLogin && !ui->comboBox_username->currentText().trimmed().isEmpty() &&
                !ui->lineEdit_password->text().trimmed().isEmpty() && ui->checkBox_autoLanding->isChecked())
                on_pushButton_landing_clicked();
        });
    // Marks that the request has been handed over; the list itself may still be on its way.
    MyLogger::log_qInfo("Landing", "InitLanding << end", QString());
}

void Landing::queryUsers()
{
    // clear() also removes the columns, hence the new column count.
    userModel_->clear();
    userModel_->setColumnCount(1);
    // Merged before the model is filled, because inserting the first row can already select it and
    // fire the index handler, which reads docs_ and doctors_. The result is the row to preselect,
    // negative for none.
    const int last = UserMemory::mergeServerUsers(docs_, doctors_, defaultStaffPassword());
    for (int i = 0; i < int(doctors_.size()); ++i)
        userModel_->setItem(i, 0, new QStandardItem(doctors_[std::size_t(i)].name));
    // Sign-up serves to create the first administrator, so it gives way to password retrieval once
    // one exists.
    if (UserMemory::hasAdministrator(doctors_)) {
        ui->label->hide();
        ui->pushButton_signup->hide();
        ui->pushButton_retrieve->show();
    }
    if (last >= 0)
        ui->comboBox_username->setCurrentIndex(last);
}

// Resets the page before applying what is remembered. Going from a user with both boxes ticked to
// one without an entry, the password is cleared, unticking "remember" unticks automatic login
// through its own handler, and the early end leaves all three empty. An index of -1, as after the
// model is cleared, ends the same way.
void Landing::on_comboBox_username_currentIndexChanged(int index)
{
    ui->lineEdit_password->clear();
    ui->checkBox_remember->setChecked(false);
    if (index < 0 || index >= int(doctors_.size()))
        return;
    const Doctor &d = doctors_[std::size_t(index)];
    if (const DocEntry *e = UserMemory::entryFor(docs_, d)) {
        // The flags are stored as text; anything other than "1" counts as off.
        const bool remember = e->remember == "1";
        const bool autoLanding = e->autoLanding == "1";
        if (remember) {
            ui->lineEdit_password->setText(d.password);
            ui->checkBox_remember->setChecked(true);
        }
        if (autoLanding)
            ui->checkBox_autoLanding->setChecked(true);
    }
}

// Together with the next handler this keeps one rule: automatic login implies a remembered
// password. Each handler reacts to one direction only, so the two cannot set each other off in a
// loop.
void Landing::on_checkBox_autoLanding_stateChanged(int state)
{
    if (state == Qt::Checked)
        ui->checkBox_remember->setChecked(true);
}

void Landing::on_checkBox_remember_stateChanged(int state)
{
    if (state == Qt::Unchecked)
        ui->checkBox_autoLanding->setChecked(false);
}

void Landing::on_pushButton_hidepasswork_pressed() { ui->lineEdit_password->setEchoMode(QLineEdit::Normal); }
void Landing::on_pushButton_hidepasswork_released() { ui->lineEdit_password->setEchoMode(QLineEdit::Password); }

void Landing::on_pushButton_landing_clicked()
{
    if (loginState_ == "login") {
        // While the list is loading doctors_ is empty, and a correct password would be reported as
        // wrong. The click is ignored without a message.
        if (usersLoading())
            return;
        const QString name = ui->comboBox_username->currentText().trimmed();
        if (name.isEmpty()) {
            ui->comboBox_username->setEditText(QString());
            ShellMessage::warning(this, tr("Tips"), tr("Please enter name"));
            return;
        }
        const QString password = ui->lineEdit_password->text().trimmed();
        if (password.isEmpty()) {
            ui->lineEdit_password->clear();
            ShellMessage::warning(this, tr("Tips"), tr("Please enter password"));
            return;
        }
        if (!UserMemory::checkPassword(doctors_, name, password)) {
            ShellMessage::warning(this, tr("Tips"), tr("Wrong user name or password"));
            return;
        }
        WriteDoctorJson();
        ui->pushButton_landing->setText(tr("Cancel login"));
        // Set before the signals go out. A directly connected slot runs inside emit, and a reset
        // it makes through ReceiveLandingShow would be overwritten if the state were set
        // afterwards.
        loginState_ = "cancel";
        currentDoctor_ = UserMemory::findUser(doctors_, name, password);
        MyLogger::log_qInfo("Landing", "login", currentDoctor_.name);
        // The user is announced first, so that directly connected receivers know who logged in
        // before the main interface is requested.
        emit SendInitDoctor(currentDoctor_);
        emit SendInitMainInterface();
    } else if (loginState_ == "cancel") {
        ui->pushButton_landing->setText(tr("Login"));
        loginState_ = "login";
        // The reason "landing" means the dialog stays open for another login; requestStop sends
        // "cancel" just before closing.
        emit SendLandCancel("landing");
    }
}

void Landing::WriteDoctorJson()
{
    const QString name = ui->comboBox_username->currentText().trimmed();
    const QString guid = UserMemory::findUser(doctors_, name, ui->lineEdit_password->text().trimmed()).id;
    UserMemory::markLogin(docs_, guid, ui->checkBox_remember->isChecked(), ui->checkBox_autoLanding->isChecked(), name);
    QString why;
    if (!UserMemory::write(docs_, &why))
        SettingSave::tell(this, why);  // the login goes on; the next start remembers what it did before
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
    if ((watched == ui->comboBox_username || watched == ui->comboBox_username->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            on_pushButton_landing_clicked();
            // The key must end here. If it also reached the dialog's main button, the second click
            // would find loginState_ at "cancel" and undo the login just started.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- the other buttons ---------------------------------------------------------------------

void Landing::onClicked()
{
    // The buttons act only while the dialog is a top-level window; embedded in another widget it
    // must not minimise or close itself.
    if (!isWindow())
        return;
    if (sender() == ui->toolButton_min) {
        showMinimized();
    } else if (sender() == ui->toolButton_close) {
        requestStop();
    }
}

void Landing::requestStop()
{
    // After a sign-out the pages still hold their work: asked as on every road that ends the program.
    if (!QTools::mayEnd(this, QTools::EndRoad::LoginClosed))
        return;
    // Sent before close(), which schedules this object's deletion.
    emit SendLandCancel("cancel");
    close();
}

void Landing::on_pushButton_signup_clicked()
{
    // The dialog is a child of this window and may be destroyed with it during exec(). The
    // QPointer is then null, and deleting null does nothing.
    QPointer<RegisteredAdministrator> dialog = new RegisteredAdministrator(service_.get(), 1, "add", this);
    connect(dialog, &RegisteredAdministrator::SendAdmin, this, &Landing::ReceiveAdmin);
    dialog->exec();
    delete dialog.data();
}

// The arguments are ignored, since the new administrator arrives with the list fetched again from
// the server. The buttons are switched at once, without waiting for that list.
void Landing::ReceiveAdmin(QString, Doctor)
{
    InitLanding(true);
    ui->label->hide();
    ui->pushButton_signup->hide();
    ui->pushButton_retrieve->show();
}

void Landing::on_pushButton_retrieve_clicked()
{
    const int index = ui->comboBox_username->currentIndex();
    // The selected row counts, not the text typed into the box. Users whose userType is 0 or below
    // cannot reset their own password here.
    if (index < 0 || index >= int(doctors_.size()) || doctors_[std::size_t(index)].userType <= 0) {
        ShellMessage::information(this, tr("Tips"), tr("Please ask the administrator"));
        return;
    }
    // The dialog works on a copy, because doctors_ may be refilled while exec() runs and a pointer
    // into it would dangle. copy and result must outlive the dialog, which holds their addresses.
    Doctor copy = doctors_[std::size_t(index)];
    int result = 0;
    QPointer<Landing> self(this);
    QPointer<KeepSecretPrivacyAgreement> dialog =
        new KeepSecretPrivacyAgreement(service_.get(), &result, "verify", &copy, this);
    dialog->exec();
    // The window may have gone during the questions (the dialog with it).
    if (!self)
        return;
    delete dialog.data();
    if (result > 0) {
        // Matched by id, not by the earlier index, as the list may have changed in the meantime.
        for (Doctor &d : doctors_) {
            if (d.id == copy.id)
                d = copy;
        }
        ui->lineEdit_password->clear();
    }
}

void Landing::LoadLogo()
{
    SettingStore store;
    const QString edition = store.GetOEMSetting();
    QString file = "/images/Logo/logo_0.png";
    // Editions "1" to "4" have their own logo, so "3" gives logo_3.png; any other value, including
    // an empty one, falls back to logo_0.png.
    if (edition == "1" || edition == "2" || edition == "3" || edition == "4")
        file = "/images/Logo/logo_" + edition + ".png";
    if (edition == "2")
        ui->label_welcome->setText(tr("Welcome to use") + " Moxen");
    else if (edition == "3")
        ui->label_welcome->setText("Lumora");
    const QString path = Global::dataPath(file);
    // Without the file, the label keeps what the form gave it.
    if (QFile::exists(path)) {
        QPixmap pm(path);
        ui->label_logo->setPixmap(pm.scaled(pm.width(), pm.height(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        ui->label_logo->setAlignment(Qt::AlignCenter);
    }
}

// Centres the boxes of both pages, including the one not on show, so it is in place when its page
// appears. A stack 1000 wide and a box 400 wide give x = 500 - 200 = 300; a box wider than the
// stack gets a negative x and is cut on both sides.
void Landing::ReceiveResizeEvent()
{
    const int W = ui->stackedWidget->width(), H = ui->stackedWidget->height();
    ui->widget_page->move(W / 2 - ui->widget_page->width() / 2, H / 2 - ui->widget_page->height() / 2);
    ui->widget_Advertisement->move(W / 2 - ui->widget_Advertisement->width() / 2, H / 2 - ui->widget_Advertisement->height() / 2);
}

void Landing::ReceiveLandingShow()
{
    ui->stackedWidget->setCurrentWidget(ui->page_landling);
    show();
    ui->pushButton_landing->setText(tr("Login"));
    loginState_ = "login";
    // Passes false, so returning to this page does not log a remembered user straight back in.
    InitLanding(false);
}

void Landing::ReceiveInitMainInterfaceOver()
{
    // Hidden, not closed: closing would delete the dialog, and with it the Service that service()
    // hands out.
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

// Shows the next picture and moves the dots on. With two files the index goes from -1 to 0, then
// to 1, and is set back to -1 at once, so -1 also stands for "the last picture is on show".
void Landing::slotTimerOut()
{
    if (adverFiles_.isEmpty())
        return;
    ++adverIndex_;
    const QString file = Global::dataPath("/Advertisements/") + adverFiles_.value(adverIndex_);
    const QPixmap pm = QPixmap(file).scaled(ui->pushButton_adver->size(), Qt::IgnoreAspectRatio);
    ui->pushButton_adver->setIcon(QIcon(pm));
    ui->pushButton_adver->setIconSize(ui->pushButton_adver->size());
    // tr() is called with a variable below, which the translation tools cannot extract; QT_TR_NOOP
    // marks the texts for them.
    static const char *dots[] = {QT_TR_NOOP("Login ."), QT_TR_NOOP("Login .."), QT_TR_NOOP("Login ...")};
    ui->label_landing->setText(tr(dots[dotCounter_]));
    dotCounter_ = dotCounter_ >= 2 ? 0 : dotCounter_ + 1;
    if (adverIndex_ + 1 == adverFiles_.size())
        adverIndex_ = -1;
}

void Landing::on_pushButton_adver_clicked()
{
    if (adverLinks_.isEmpty())
        return;
    // Line n of the link list belongs to picture n. An index of -1 means the last picture and
    // takes the last link, as does a picture beyond the end of the list: with 2 links, the picture
    // at index 2 opens link 1.
    const QString link = adverIndex_ < 0 || adverIndex_ >= adverLinks_.size() ? adverLinks_.last()
                                                                              : adverLinks_.at(adverIndex_);
    QDesktopServices::openUrl(QUrl(link));
}

void Landing::on_pushButton_cancel_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->page_landling);
    emit SendLandCancel("landing");
    if (adverTimer_) {
        adverTimer_->stop();
        adverTimer_->deleteLater();
        adverTimer_ = nullptr;
    }
}
