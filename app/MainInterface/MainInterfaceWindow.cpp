// The main window's own buttons (minimise, maximise, close) and its help and about menu.
#include "MainInterface/MainInterface.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <quillon/platform/HelpViewer.h>

#include "Landing/PrivacyAgreement.h"
#include "Landing/ShellMessage.h"
#include "Main/StartUp.h"
#include "MainInterface/AboutSoftware.h"
#include "MainInterface/ShellIcons.h"
#include "Patient/PatientPageFetch.h"
#include "SQLService/Service.h"
#include "SQLService/WebsocketClient.h"
#include "Setting/SettingStore.h"
#include "Tools/FramelessHelper.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"

// ---- window buttons ----------------------------------------------------------------------------

void MainInterface::setMaxImage(bool maximised) { pushButton_max->setIcon(ShellIcons::icon(maximised ? "restore" : "max", 20)); }

void MainInterface::closeWebsocket()
{
    if (websocket_) {
        // Set before closing, so that a disconnection asked for by the program itself is not
        // presented as a lost one.
        websocket_->showDisconnectDialog = false;
        websocket_->closeClient();
    }
}

void MainInterface::onClicked()
{
    if (!isWindow())
        return;
    QObject *button = sender();
    if (button == pushButton_min) {
        showMinimized();
    } else if (button == pushButton_max) {
        // The icon shows what the next click will do, so it changes together with the window
        // state: "restore" while maximised, "max" otherwise.
        if (isMaximized()) {
            showNormal();
            setMaxImage(false);
        } else {
            showMaximized();
            setMaxImage(true);
        }
    } else if (button == pushButton_close) {
        // The check can refuse, and then both the connection and the program carry on. The
        // connection is closed only after consent and before the program stops.
        if (QTools::mayEnd(this, QTools::EndRoad::Close)) {
            closeWebsocket();
            StartUp::stopProgram(0);
        }
    }
}

void MainInterface::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Only a left double-click within the drag bar at the top counts, its lower edge included. It
    // goes through the button's click, so that window state and icon change along the same path as
    // for the button.
    if (event->button() == Qt::LeftButton && event->pos().y() <= FramelessHelper::dragBarHeight())
        pushButton_max->click();
    QWidget::mouseDoubleClickEvent(event);
}

void MainInterface::ReceiveMove() { setMaxImage(false); }

// ---- help --------------------------------------------------------------------------------------

void MainInterface::initHelpMenu()
{
    // Makes a repeated call possible: the old actions go first, while the menu still exists and
    // can drop them, then the menu. On the first call the list is empty and the menu null, and
    // both deletions do nothing.
    qDeleteAll(helpActions_);
    helpActions_.clear();
    delete helpMenu_;
    helpMenu_ = new QMenu(pushButton_help);
    helpMenu_->setTitle(tr("Help"));
    auto add = [this](const QString &text, void (MainInterface::*slot)()) {
        auto *action = new QAction(text, this);
        action->setStatusTip(text);
        connect(action, &QAction::triggered, this, slot);
        helpMenu_->addAction(action);
        helpActions_ << action;
    };
    // Edition "0" gets seven entries: these five and the two about entries below. Edition "2" gets
    // only the last one, and any other edition gets two.
    if (edition_ == "0") {
        add("Quillon" + tr("Manual"), &MainInterface::helpClicked);
        add("Quillon App " + tr("Manual"), &MainInterface::appClicked);
        add("Kovo " + tr("Manual"), &MainInterface::kovoClicked);
        add(tr("Common Problem"), &MainInterface::solveClicked);
        add(tr("Privacy Policy"), &MainInterface::privacyClicked);
    }
    if (edition_ != "2")
        add(tr("About") + (edition_ == "3" ? " tevo PS" : " Ostra"), &MainInterface::aboutOstraClicked);
    add(tr("About") + " " + (edition_ == "2" ? "Moxen" : edition_ == "3" ? "Kelvar" : "Quillon"),
        &MainInterface::aboutClicked);
    pushButton_help->setMenu(helpMenu_);
}

void MainInterface::openHelpDocument(const QString &topic)
{
    SettingStore store;
    const QString windowsName = helpDocumentPath(topic, edition_, store.GetLanguageSetting());
    // The name is turned into bytes in the file system's encoding for the platform helper and back
    // again, so that non-ASCII folder names survive the trip.
    const QString path =
        QFile::decodeName(quillon::platform::helpDocumentFile(QFile::encodeName(windowsName).toStdString()).c_str());
    // A directory of that name fails the test too. The path is both logged and shown, so the user
    // can see where the manual was expected.
    if (!QFileInfo(path).isFile()) {
        MyLogger::log_qCritical("MainInterface", "help document missing", path);
        ShellMessage::information(this, tr("Tips"),
                                  tr("The manual is not installed:") + "\n" + QDir::toNativeSeparators(path));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        ShellMessage::information(this, tr("Tips"), tr("No program to show the manual was found"));
}

void MainInterface::helpClicked() { openHelpDocument("UserManual"); }
void MainInterface::appClicked() { openHelpDocument("App"); }
void MainInterface::kovoClicked() { openHelpDocument("Kovo"); }
void MainInterface::solveClicked() { openHelpDocument("CommonProblem"); }

void MainInterface::privacyClicked()
{
    // Needs a service to ask, and lets one question run at a time, so repeated clicks do not open
    // several dialogs.
    if (!service_ || (privacyAsk_ && privacyAsk_->loading()))
        return;
    // The stored choice is asked on a worker; the dialog opens with its answer.
    if (!privacyAsk_)
        privacyAsk_ = new PatientPageFetch(this);
    // Both lambdas share this string, so it lives until the last of them is gone. The worker
    // writes it before the answer is delivered and the dialog reads it afterwards; it stays "y" if
    // the worker leaves it untouched.
    auto state = std::make_shared<QString>("y");
    privacyAsk_->run(
        *service_, [state](Service &worker, const PatientPageFetch::Superseded &) { worker.getDcfState(*state); },
        [this, state] {
            // Opened after the answer's delivery: the dialog's own loop runs outside it.
            QTimer::singleShot(0, this, [this, state] {
                // The dialog is a child of the window and could be destroyed with it while exec()
                // is running. The QPointer is then null and the delete below does nothing, where a
                // plain pointer would be deleted twice.
                QPointer<PrivacyAgreement> dialog = new PrivacyAgreement(service_.get(), *state, "modify", this);
                dialog->exec();
                delete dialog.data();
            });
        });
}

void MainInterface::aboutOstraClicked()
{
    int number = 0;
    QString version = "V1.0.0";
    // Receivers fill both variables before the emit returns; if none answers, the dialog shows 0
    // and "V1.0.0".
    emit sendAboutOstra(number, version);
    auto *dialog = new AboutSoftware(1, this, number, version);
    dialog->exec();
    delete dialog;
}

void MainInterface::aboutClicked()
{
    // The first argument tells the two about boxes apart: 0 here, 1 in aboutOstraClicked. This one
    // asks no receiver and always passes the same number and version.
    auto *dialog = new AboutSoftware(0, this, 0, "V1.0.0");
    dialog->exec();
    delete dialog;
}
