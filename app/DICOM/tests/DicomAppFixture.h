#pragma once
// A temporary data root whose settings the DICOM object and the jobs read, and an optional
// data-server stand-in on a free loopback port.
#include <dataserver/StandinProcess.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <ostream>
#include <string>

#include "Global/Global.h"
#include "Setting/SettingStore.h"
#include "Tools/tests/OnDisk.h"

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

class DataRootTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        Global::setDataRoot(root.path());
        QDir(root.path()).mkpath("Config");
        // No data server unless a test starts one: the clinic query fails at once.
        ini("HVKSetting.ini", "IPConnection", "ip", "127.0.0.1");
        ini("HVKSetting.ini", "IPConnection", "port", "1");
        ini("HVKSetting.ini", "BaseSetting", "Language", "EN");
        ini("HVKOEM.ini", "Logo", "logo", "0");
    }
    void TearDown() override
    {
        server.reset();
        Global::setDataRoot(QString());
    }

    void ini(const QString &file, const QString &group, const QString &key, const QString &value)
    {
        ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());  // never under a write still pending
        QSettings s(root.path() + "/Config/" + file, QSettings::IniFormat);
        s.setValue(group + "/" + key, value);
        s.sync();
    }

    // Starts the data-server stand-in and points the settings at it.
    void startServer()
    {
        ASSERT_TRUE(data.isValid());
        server = std::make_unique<dataserver::StandinProcess>(data.path(), QStringList{"--test-mode"});
        ASSERT_TRUE(server->start());
        ini("HVKSetting.ini", "IPConnection", "port", server->portText());
    }

    QString path(const QString &name) const { return root.path() + "/" + name; }
    std::string spath(const QString &name) const { return path(name).toStdString(); }

    QTemporaryDir root;
    QTemporaryDir data;
    std::unique_ptr<dataserver::StandinProcess> server;
};
