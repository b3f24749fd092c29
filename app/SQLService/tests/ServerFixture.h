#pragma once
// A data-server stand-in on a free loopback port with a temporary data folder, and a data
// root whose settings point the client at it. The stand-in runs strict: a request that lacks a
// key of its endpoint is refused, so a dropped key fails the test that sends it.
#include <dataserver/StandinProcess.h>
#include <gtest/gtest.h>
#include <quillon/testing/TestSupport.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "Global/Global.h"
#include "Setting/SettingStore.h"

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid() && data_.isValid());
        Global::setDataRoot(root_.path());
        server_ = std::make_unique<dataserver::StandinProcess>(
            data_.path(), QStringList{"--test-mode", "--strict", "--keepalive-ms", "200"});
        ASSERT_TRUE(server_->start());
        SettingStore store;
        // Readers create their files with defaults, so that the guarded setters below succeed.
        store.GetIpAddress_Port();
        store.GetHttpCommunicationSetting();
        store.GetConnectTimeSetting();
        store.GetVersionSetting();
        store.GetMacAddressSetting();
        ASSERT_TRUE(store.UpdateIpAddress_Port("127.0.0.1", server_->portText()));
    }
    void TearDown() override { Global::setDataRoot(QString()); }

    // POSTs to a test hook of the stand-in and returns its "data".
    QJsonValue hook(const QString &path, const QByteArray &body = QByteArray())
    {
        QNetworkAccessManager nam;
        QNetworkRequest req{QUrl(server_->baseUrl() + path)};
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = nam.post(req, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        delete reply;
        EXPECT_EQ(answer.value("code").toInt(), 1000) << path.toStdString();
        return answer.value("data");
    }
    void fault(const QJsonObject &f) { hook("/test/fault", QJsonDocument(f).toJson()); }
    void clearFaults() { hook("/test/clear"); }

    // The requests to path that reached the server's endpoints, oldest first: each with its
    // "body" and the "code" the server answered.
    QList<QJsonObject> received(const QString &path)
    {
        QList<QJsonObject> out;
        for (const QJsonValue &v : hook("/test/received", QJsonDocument(QJsonObject{{"path", path}}).toJson()).toArray())
            out << v.toObject();
        return out;
    }

    QTemporaryDir root_;
    QTemporaryDir data_;
    std::unique_ptr<dataserver::StandinProcess> server_;
};
