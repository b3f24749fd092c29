// SensorPackFetch run as a process against ObjectStoreStandin, with HOME in a temporary folder.
#include "ObjectStoreServer.h"
#include "ZipWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString Success = "The download was successful. Please reconnect the device.";

struct Case {
    const char *name;
    const char *settingsName;  // "" for no settings file
    QString id;
    bool putObject;
    bool zipSlip;
    QString box;
};

class SensorPackFetchTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(SensorPackFetchTest, DownloadsUnpacksAndTellsTheResult)
{
    const Case &c = GetParam();
    QTemporaryDir home;
    ObjectStoreServer server;
    const QString sensorFolder = home.path() + "/.quillon/drives/c/Tessaly/TarnTWAINEXE";
    const QString target = home.path() + "/.quillon/drives/d/Sensors/PF0001/";
    QDir().mkpath(sensorFolder);
    QDir().mkpath(target);
    if (*c.settingsName) {
        QFile settings(sensorFolder + "/" + c.settingsName);
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[SENSOR]\nID=" + c.id.toUtf8() + "\nPath=D:/Sensors/PF0001/\n");
    }
    if (c.putObject) {
        QDir().mkpath(server.root() + "/bucket/zip");
        std::vector<ZipEntry> entries{{"gain.dat", "gain data"}, {"sub/defect.dat", "defect data"}};
        if (c.zipSlip)
            entries.push_back({"../escaped.dat", "outside"});
        writeZip(server.root() + "/bucket/zip/" + c.id, entries);
    }
    ASSERT_TRUE(server.start());
    QFile storage(home.path() + "/ObjectStorage.ini");
    ASSERT_TRUE(storage.open(QIODevice::WriteOnly));
    storage.write(QString("[Credentials]\nAccessKeyId=%1\nAccessKeySecret=%2\n[SensorPackage]\nEndpoint=%3\n"
                          "Bucket=bucket\n[Download]\nRetryPauseMs=1\n")
                      .arg(ObjectStoreServer::KeyId, ObjectStoreServer::Secret, server.address())
                      .toUtf8());
    storage.close();

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("QUILLON_OBJECTSTORE_CONFIG", storage.fileName());
    environment.insert("QUILLON_SENSORPACKFETCH_ANSWER", "ok");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(SENSOR_PACK_FETCH, QStringList());
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QStringList boxes = QString::fromUtf8(program.readAllStandardOutput()).split('\n').filter(QRegExp("^dialog: "));
    EXPECT_EQ(boxes, QStringList{"dialog: " + c.box});

    const bool unpacked = c.box == Success;
    EXPECT_EQ(QFile::exists(target + "gain.dat"), unpacked);
    EXPECT_EQ(QFile::exists(target + "sub/defect.dat"), unpacked);
    EXPECT_FALSE(QFile::exists(target + "../escaped.dat"));
    if (c.box == "Path not set") {
        EXPECT_TRUE(server.journal().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SensorPackFetchTest,
    ::testing::Values(Case{"Unpacked", "sensorconfig.ini", "PF0001.zip", true, false, Success},
                      Case{"TwainSpelling", "sensorConfig.ini", "PF0001.zip", true, false, Success},
                      Case{"NoSettings", "", "PF0001.zip", true, false, "Path not set"},
                      Case{"IdNotAFileName", "sensorconfig.ini", "../PF0001.zip", true, false, "Path not set"},
                      Case{"MissingObject", "sensorconfig.ini", "PF0001.zip", false, false, "NoSuchKey"},
                      Case{"ZipSlip", "sensorconfig.ini", "PF0001.zip", true, true, "Unzip failed"}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
