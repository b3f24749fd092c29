#pragma once
// The acquisition page's test ground: settings in a temporary data root, the data-server
// stand-in with one patient when a test wants it, and every message box recorded and answered.
#include <dataserver/StandinProcess.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "Global/Global.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/tests/OnDisk.h"

class AcquisitionFixture : public ::testing::Test
{
protected:
    static constexpr int kWaitMs = 10000;

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid() && data.isValid());
        Global::setDataRoot(root.path());
        QDir().mkpath(root.path() + "/Config");
        answerer.setInterval(10);
        QObject::connect(&answerer, &QTimer::timeout, [this] { answerBoxes(); });
    }
    void TearDown() override
    {
        answerer.stop();
        page.reset();
        Global::setDataRoot(QString());
    }

    // The stand-in on a port of its own, the settings pointed at it, and the patient "Lind Ann".
    void startServer()
    {
        server = std::make_unique<dataserver::StandinProcess>(data.path(), QStringList{"--test-mode", "--strict"});
        ASSERT_TRUE(server->start());
        SettingStore store;
        store.GetIpAddress_Port();
        store.GetHttpCommunicationSetting();
        store.GetConnectTimeSetting();
        ASSERT_TRUE(store.UpdateIpAddress_Port("127.0.0.1", server->portText()));
        service = std::make_unique<Service>(&patients);
        service->doctor.name = "dr.test";
        Patient p;
        p.surname = "Lind";
        p.name = "Ann";
        p.sex = "1";
        ASSERT_EQ(service->addPatient(p), 1000);
        patients.AddPatient(p);
        patientGuid = p.guid;
    }
    void writeEdition(const QString &edition)
    {
        ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());  // never under a write still pending
        QFile f(root.path() + "/Config/HVKOEM.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Logo]\nlogo=" + edition.toUtf8() + "\n");
    }
    // The page at 1100 x 640 with the patient chosen.
    void showPage(Service *with, const QString &patient, QWidget *parent = nullptr)
    {
        page = std::make_unique<PatientInterfaceAcquisition>(with, &patients, parent);
        page->resize(1100, 640);
        page->show();
        page->ReceivePatientChanged(patient);
    }

    // How a box is recorded in seen: "title|text" unless a test wants another form.
    virtual QString describe(CustomizeQMessageBox *box) const
    {
        return box->windowTitle() + "|" + box->findChild<QLabel *>("label_text")->text();
    }
    void answerBoxes()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<CustomizeQMessageBox *>(w);
            if (!box || !box->isVisible() || box->property("answered").toBool())
                continue;
            box->setProperty("answered", true);
            seen << describe(box);
            if (onBox)
                onBox();
            if (answerYes)
                box->on_pushButton_yes_clicked();
            else
                box->on_pushButton_no_clicked();
        }
    }
    static bool waitFor(const std::function<bool()> &condition, int ms = kWaitMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > ms)
                return false;
            QTest::qWait(10);
        }
        return true;
    }
    QString button() const { return page->findChild<QPushButton *>("pushButton_collection")->text(); }
    // The bodies of the images the server was asked to add.
    QList<QJsonObject> savedImages() const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &post : server->received("/image/addImage"))
            out << post.value("body").toObject();
        return out;
    }

    QTemporaryDir root, data;
    std::unique_ptr<dataserver::StandinProcess> server;
    Patients patients;
    std::unique_ptr<Service> service;
    QString patientGuid;
    std::unique_ptr<PatientInterfaceAcquisition> page;
    QTimer answerer;
    bool answerYes = true;
    std::function<void()> onBox;
    QStringList seen;
};
