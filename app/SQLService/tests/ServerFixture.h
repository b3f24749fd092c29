#pragma once
// A data-server stand-in on a free loopback port with a temporary data folder, and a data
// root whose settings point the client at it.
#include <dataserver/StandinProcess.h>
#include <gtest/gtest.h>
#include <quillon/testing/TestSupport.h>

#include <QEventLoop>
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
        server_ = std::make_unique<dataserver::StandinProcess>(data_.path(),
                                                               QStringList{"--test-mode", "--keepalive-ms", "200"});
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

    // POSTs to a test hook of the stand-in.
    void hook(const QString &path, const QByteArray &body = QByteArray())
    {
        QNetworkAccessManager nam;
        QNetworkRequest req{QUrl(server_->baseUrl() + path)};
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = nam.post(req, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_EQ(QJsonDocument::fromJson(reply->readAll()).object().value("code").toInt(), 1000) << path.toStdString();
        delete reply;
    }
    void fault(const QJsonObject &f) { hook("/test/fault", QJsonDocument(f).toJson()); }

    QTemporaryDir root_;
    QTemporaryDir data_;
    std::unique_ptr<dataserver::StandinProcess> server_;
};
