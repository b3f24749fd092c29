/*
 * Each test starts its own server process and Service, so stored patients and injected faults do
 * not carry over to the next test. SetUp writes the server's port into the settings under the
 * temporary root before it creates the Service. Tests then call the Service directly, while hook
 * and its two wrappers steer the server over HTTP. Tips raised meanwhile land in tips_, where a
 * test can check them.
 */
#pragma once
// The data-server stand-in on a free loopback port with a temporary data folder, a data root
// whose settings point the client at it, and a client logged in as "dr.lee".
#include <dataserver/StandinProcess.h>
#include <gtest/gtest.h>
#include <quillon/testing/TestSupport.h>

#include <QEventLoop>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <memory>

#include "Global/Global.h"
#include "Records/Patient.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"

class EndpointFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid() && data_.isValid());
        Global::setDataRoot(root_.path());
        server_ = std::make_unique<dataserver::StandinProcess>(data_.path(), QStringList{"--test-mode"});
        ASSERT_TRUE(server_->start());
        SettingStore store;
        store.GetIpAddress_Port();
        store.GetHttpCommunicationSetting();
        store.GetConnectTimeSetting();
        ASSERT_TRUE(store.UpdateIpAddress_Port("127.0.0.1", server_->portText()));
        service_ = std::make_unique<Service>(nullptr);
        service_->doctor.name = "dr.lee";
        // The handler is static state of Service and holds this, so TearDown must clear it before
        // the fixture is gone. A critical tip is kept as "critical:title:text".
        Service::setTipsBox([this](const QString &title, const QString &text, bool critical) {
            tips_ << (critical ? "critical:" : "information:") + title + ":" + text;
        });
    }
    void TearDown() override
    {
        Service::setTipsBox(nullptr);
        service_.reset();
        Global::setDataRoot(QString());
    }

    void hook(const QString &path, const QJsonObject &body = QJsonObject())
    {
        QNetworkAccessManager nam;
        QNetworkRequest req{QUrl(server_->baseUrl() + path)};
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = nam.post(req, QJsonDocument(body).toJson());
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // ASSERT_EQ leaves only this helper: a refused hook marks the test as failed, yet the
        // calling test body runs on.
        ASSERT_EQ(QJsonDocument::fromJson(reply->readAll()).object().value("code").toInt(), 1000);
        delete reply;
    }
    void fault(const QJsonObject &f) { hook("/test/fault", f); }
    void clearFaults() { hook("/test/clear"); }

    // A stored patient; returns its guid.
    QString storePatient(const QString &surname, const QString &name, const QString &age = "30")
    {
        Patient p;
        p.surname = surname;
        p.name = name;
        p.age = age;
        p.sex = "1";
        // ASSERT macros need a void function, hence EXPECT here. The guid is read after the call
        // because nothing in this helper sets it.
        EXPECT_EQ(service_->addPatient(p), 1000);
        return p.guid;
    }

    static QImage picture(int w, int h, QColor color)
    {
        QImage img(w, h, QImage::Format_RGB888);
        img.fill(color);
        return img;
    }

    QTemporaryDir root_;
    QTemporaryDir data_;
    // Declared after data_, so the process object is destroyed before the folder it was given is
    // removed.
    std::unique_ptr<dataserver::StandinProcess> server_;
    std::unique_ptr<Service> service_;
    QStringList tips_;
};
