#pragma once
// A data-server stand-in on a free loopback port with a temporary data folder, a client
// pointed at it, a patient with stored images in the cache, and an answerer for the message
// boxes the pages open.
#include <dataserver/StandinProcess.h>
#include <gtest/gtest.h>
#include <quillon/testing/ProgramWait.h>
#include <quillon/testing/TestSupport.h>

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <opencv2/core.hpp>

#include "FullMouthData.h"
#include "Global/Global.h"
#include "Mask/tests/BoxAnswerer.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"

class FullMouthFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid() && data_.isValid());
        Global::setDataRoot(root_.path());
        server_ = std::make_unique<dataserver::StandinProcess>(data_.path(), QStringList{"--test-mode", "--strict"});
        ASSERT_TRUE(server_->start());
        SettingStore store;
        store.GetIpAddress_Port();
        store.GetHttpCommunicationSetting();
        store.GetConnectTimeSetting();
        ASSERT_TRUE(store.UpdateIpAddress_Port("127.0.0.1", server_->portText()));
        service_ = std::make_unique<Service>(&patients_);
        service_->doctor.name = "dr.test";
    }
    void TearDown() override { Global::setDataRoot(QString()); }

    // A stored patient, in the cache with the given number of stored images (not yet
    // downloaded: only their addresses are known).
    Patient storePatient(const QString &surname, int images, const QString &source = "Sensor")
    {
        const quillon::testing::UsualWait usualWait;  // the test's own set-up
        Patient p;
        p.surname = surname;
        p.name = "Ann";
        p.sex = "1";
        EXPECT_EQ(service_->addPatient(p), 1000);
        for (int i = 0; i < images; ++i)
            p.AppendImage(storeImage(p.guid, source, i));
        patients_.AddPatient(p);
        return p;
    }

    Image storeImage(const QString &guid, const QString &source, int shade)
    {
        const quillon::testing::UsualWait usualWait;  // the test's own set-up
        Image image;
        image.source = source;
        image.patientType = "Adult";
        image.toothLocation = "u1";
        image.voltage = "70";
        image.current = "8";
        image.exposureTime = "0.25";
        image.dose = "1.5";
        image.imageAnalysis = "Acceptable";
        image.instructions = "look";
        image.annotation = "fine";
        image.imageTime = QString("2026-01-0%1 10:00:00").arg(1 + shade % 9);
        cv::Mat original(60, 40, CV_16UC1, cv::Scalar(1000 + 100 * shade));
        cv::Mat zoom(30, 20, CV_8UC1, cv::Scalar(10 + 20 * shade));
        std::vector<SImageStatus> states;
        EXPECT_EQ(service_->addImage(guid, &image, original, zoom, &states), 1000);
        return image;
    }

    // The patient's images as the server lists them now.
    Patient listed(const QString &guid)
    {
        const quillon::testing::UsualWait usualWait;  // the test's own look
        Patient p;
        p.guid = guid;
        int total = 0;
        EXPECT_EQ(service_->queryImageByPage(&p, 1, 100, &total, "", "", "", "", "", "", ""), 1000);
        return p;
    }

    static QString imageAt(const Patient &p, int i) { return std::next(p.images.begin(), i)->id; }

    // Stores a series in FMS1 of the patient's first images (pos1, pos4, then pos7) and lists its
    // composite in the patient's record as the image list gives it; the composite's id.
    QString storeSeries(const Patient &p, int images)
    {
        FullMouthData series;
        series.patientId = p.guid;
        series.type = "1";
        QString *const positions[] = {&series.pos1, &series.pos4, &series.pos7};
        for (int i = 0; i < images; ++i)
            *positions[i] = imageAt(p, i);
        QImage preview(60, 40, QImage::Format_RGB32);
        preview.fill(Qt::gray);
        EXPECT_EQ(service_->addFullMouth(preview, &series), 1000);
        Patient cached = listed(p.guid);
        cached.guid = p.guid;
        patients_.UpdatePatient(cached);
        return series.imageId;
    }

    QJsonValue hook(const QString &path, const QJsonObject &body = {}) { return server_->hook(path, body); }
    // The requests to path that reached the server (body and answered code), oldest first.
    QList<QJsonObject> received(const QString &path) { return server_->received(path); }
    void failPath(const QString &path, int code = 700) { hook("/test/fault", {{"kind", "code"}, {"path", path}, {"code", code}}); }
    void clearFaults() { hook("/test/clear"); }

    QTemporaryDir root_;
    QTemporaryDir data_;
    std::unique_ptr<dataserver::StandinProcess> server_;
    Patients patients_;
    std::unique_ptr<Service> service_;
};
