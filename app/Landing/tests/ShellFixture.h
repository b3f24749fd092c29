#pragma once
// A data-server stand-in on a free loopback port, a temporary data root pointing at it, the
// message boxes and the stop procedure caught, and helpers that act like the user.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <dataserver/StandinProcess.h>
#include <gtest/gtest.h>
#include <quillon/testing/ModalAnswer.h>
#include <quillon/testing/TestSupport.h>
#include <functional>
#include <memory>

#include "Global/Global.h"
#include "Landing/Landing.h"
#include "Landing/ShellMessage.h"
#include "Main/StartUp.h"
#include "MainInterface/MainInterface.h"
#include "Patient/PatientInterface.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include <quillon/testing/ModalGuard.h>

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid() && data_.isValid());
        Global::setDataRoot(root_.path());
        server_ = std::make_unique<dataserver::StandinProcess>(data_.path(), QStringList{"--test-mode"});
        ASSERT_TRUE(server_->start());
        SettingStore store;
        store.GetIpAddress_Port();
        store.GetConnectTimeSetting();
        store.GetMacAddressSetting();
        store.GetCurrentUserSetting();
        ASSERT_TRUE(store.UpdateIpAddress_Port("127.0.0.1", server_->portText()));
        store.GetFirstUseSetting();
        store.UpdateFirstUseSetting("1");
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &title, const QString &text) {
            boxes_ << title + "|" + text;
            return answer_;
        });
        StartUp::setStopHandler([this](int code) { stops_ << code; });
        client_.setServerAddress("127.0.0.1", server_->portText());
    }

    void TearDown() override
    {
        delete main_;
        main_ = nullptr;
        ShellMessage::setWatcher(nullptr);
        StartUp::setStopHandler(nullptr);
        Global::setDataRoot(QString());
    }

    Doctor addDoctor(const QString &name, const QString &password, int userType, const QString &position = "Doctor")
    {
        Doctor d;
        d.name = name;
        d.password = password;
        d.userType = userType;
        d.position = position;
        EXPECT_EQ(client_.addDoctor(d), 1000);
        return d;
    }

    MainInterface *startMain()
    {
        static char name[] = "Quillon";
        static char *argv[] = {name, nullptr};
        main_ = new MainInterface(1, argv);
        awaitUsers();
        awaitBuild();
        return main_;
    }

    template <class T>
    T *child(QWidget *parent, const char *name)
    {
        T *w = parent->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Logs in and waits until the patient page has its patients (see clickLogin).
    void login(const QString &name, const QString &password)
    {
        clickLogin(name, password);
        awaitPatientPage();
    }
    // Logs in and waits while the first login confirms its connection on a worker and makes the
    // pages; the patient page asks for its patients once the login is done, on its worker.
    void clickLogin(const QString &name, const QString &password)
    {
        pressLogin(name, password);
        awaitBuild();
    }
    // The login page asks for the staff list on a worker: waits for its answer.
    void awaitUsers()
    {
        EXPECT_TRUE(quillon::testing::waitUntil(
            [this] {
                return !main_ || !main_->landing() || (!main_->landing()->connecting() && !main_->landing()->usersLoading());
            },
            std::chrono::seconds(30)))
            << "the login page still asks for its staff";
    }
    // Waits while the first login (an automatic one too) confirms its connection and makes the pages.
    void awaitBuild()
    {
        EXPECT_TRUE(quillon::testing::waitUntil([this] { return !main_ || !main_->building(); }, std::chrono::seconds(30)))
            << "the login still makes its pages";
    }
    // Whether the first login made the pages, once it is no longer under way.
    bool built()
    {
        awaitBuild();
        return main_ && main_->initialised();
    }
    // Only the click (once the staff list is in): the login goes on by itself.
    void pressLogin(const QString &name, const QString &password)
    {
        awaitUsers();
        Landing *landing = main_->landing();
        child<QComboBox>(landing, "comboBox_username")->setEditText(name);
        child<QLineEdit>(landing, "lineEdit_password")->setText(password);
        child<QPushButton>(landing, "pushButton_landing")->click();
    }
    // Waits until no request of the patient page is on its way (its list, the current patient's
    // part from the server and image list).
    void awaitPatientPage()
    {
        if (!main_ || !main_->initialised() || !main_->patientInterface())
            return;
        QCoreApplication::processEvents();  // the ask queued at the end of the login
        EXPECT_TRUE(quillon::testing::waitUntil([this] { return !main_->patientInterface()->loading(); },
                                                std::chrono::seconds(20)))
            << "the patient page still loads";
    }

    // Records each emission of a relay signal of the main window in relayed_ as "Name(arg,...)".
    template <class... Args>
    void record(const QString &name, void (MainInterface::*signal)(Args...))
    {
        QObject::connect(main_, signal, main_, [this, name](Args... args) {
            relayed_ << name + "(" + QStringList{argText(args)...}.join(",") + ")";
        });
    }
    static QString argText(const QString &text) { return text; }
    static QString argText(bool value) { return value ? "true" : "false"; }
    static QString argText(int value) { return QString::number(value); }
    static QString argText(const QStringList &values) { return values.join("|"); }
    static QString argText(const Doctor &doctor) { return doctor.name + "," + QString::number(doctor.userType); }

    // True when signal of sender reaches slot of receiver; checked by breaking that link.
    template <class S, class Signal, class R, class Slot>
    static bool linked(S *sender, Signal signal, R *receiver, Slot slot)
    {
        return QObject::disconnect(sender, signal, receiver, slot);
    }

    // Acts on the next modal dialog of type T once its modal run has started and it takes input; one
    // that does not come, or stays up after act, fails the test and is rejected.
    template <class T>
    static void whenModal(std::function<void(T *)> act)
    {
        quillon::testing::expectModals();
        quillon::testing::answerModal<T>(std::move(act));
    }

    QTemporaryDir root_;
    QTemporaryDir data_;
    std::unique_ptr<dataserver::StandinProcess> server_;
    Service client_{nullptr};
    QStringList boxes_;
    QStringList relayed_;
    QList<int> stops_;
    QMessageBox::StandardButton answer_ = QMessageBox::Ok;
    MainInterface *main_ = nullptr;
};
