#pragma once
// The acquisition page with settings in a temporary data root, one patient on the data-server
// stand-in, and every message box recorded ("title|text") and answered.
#include <dataserver/StandinProcess.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

#include "Global/Global.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Records/Image.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "quillon/testing/TestSupport.h"

using namespace std::chrono_literals;
using quillon::testing::waitUntil;

class SensorRoadFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid() && data.isValid());
        Global::setDataRoot(root.path());
        QDir().mkpath(root.path() + "/Config");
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
        answerer.setInterval(10);
        QObject::connect(&answerer, &QTimer::timeout, [this] { answerBoxes(); });
        answerer.start();
    }
    void TearDown() override
    {
        answerer.stop();
        page.reset();
        PatientInterfaceAcquisition::setPathAsker(nullptr);
        Global::setDataRoot(QString());
    }

    void writeEdition(const QString &edition)
    {
        QFile f(root.path() + "/Config/HVKOEM.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Logo]\nlogo=" + edition.toUtf8() + "\n");
    }
    // The page on the sensor row with the patient chosen.
    void make(const QString &edition = "0", QWidget *parent = nullptr)
    {
        writeEdition(edition);
        page = std::make_unique<PatientInterfaceAcquisition>(service.get(), &patients, parent);
        page->resize(1100, 640);
        page->show();
        page->ReceivePatientChanged(patientGuid);
        page->setDeviceList(edition == "3" ? 0 : 1);
    }

    void answerBoxes()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<CustomizeQMessageBox *>(w);
            if (!box || !box->isVisible() || box->property("answered").toBool())
                continue;
            box->setProperty("answered", true);
            seen << box->findChild<QLabel *>("label")->text() + "|" + box->findChild<QLabel *>("label_text")->text();
            if (answerYes)
                box->on_pushButton_yes_clicked();
            else
                box->on_pushButton_no_clicked();
        }
    }
    QComboBox *sensorList() const { return page->findChild<QComboBox *>("comboBox_sensor"); }
    QString button() const { return page->findChild<QPushButton *>("pushButton_collection")->text(); }
    QList<QJsonObject> savedImages() const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &post : server->received("/image/addImage"))
            out << post.value("body").toObject();
        return out;
    }
    // The images the server holds for the patient.
    std::list<Image> storedImages()
    {
        Patient p;
        p.guid = patientGuid;
        int total = 0;
        service->queryImageByPage(&p, 1, 20, &total, "", "", "", "", "", "", "");
        return p.images;
    }
    static QStringList firstArgs(const QList<QList<QVariant>> &spied)
    {
        QStringList out;
        for (const QList<QVariant> &args : spied)
            out << args.at(0).toString();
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
    QStringList seen;
};
