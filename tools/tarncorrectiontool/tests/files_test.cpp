// Correction folder preparation over temporary folders and the object-storage stand-in.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "CorrectionFiles.h"
#include "ObjectStoreServer.h"
#include "TarnFolders.h"
#include "TemplateFiles.h"
#include "ZipWriter.h"

namespace {

namespace tf = templatefiles;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

enum class Package { None, Good, Escaping, OtherSize, ZeroGain, DefectEverywhere };

struct Case {
    const char *name;
    const char *serial;
    bool filesInFolder, filesInBackup;
    Package package;
    bool serverRuns;
    bool fileNamedLikeSerial;
    bool result;
    const char *gainAfter;  // content of the gain file in the correction folder afterwards
};

class FilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        oldHome_ = qgetenv("HOME");
        qputenv("HOME", home_.path().toLocal8Bit());
        workRoot_ = home_.path() + "/root/sensorConfig/work_dir";
        for (const char *model : {"Vexor0001X", "Vexor0002X"}) {
            writeFile(workRoot_ + "/" + model + "/config.ini", QByteArray("[TobrinSim]\nModel=") + model + "\n");
        }
    }
    void TearDown() override { qputenv("HOME", oldHome_); }
    QString backup(const QString &serial) const
    {
        return home_.path() + "/.quillon/drives/c/ProgramData/Tessaly/" + serial;
    }
    void useStorage(const QString &endpoint)
    {
        writeFile(home_.path() + "/ObjectStorage.ini",
                  QString("[Credentials]\nAccessKeyId=%1\nAccessKeySecret=%2\n[SensorPackage]\nEndpoint=%3\n"
                          "Bucket=bucket\n[Download]\nRetryPauseMs=1\n")
                      .arg(ObjectStoreServer::KeyId, ObjectStoreServer::Secret, endpoint)
                      .toUtf8());
        qputenv("QUILLON_OBJECTSTORE_CONFIG", (home_.path() + "/ObjectStorage.ini").toLocal8Bit());
    }

    QTemporaryDir home_;
    QByteArray oldHome_;
    QString workRoot_;
};

class PrepareTest : public FilesTest, public ::testing::WithParamInterface<Case>
{
};

TEST_P(PrepareTest, Prepare)
{
    const Case &c = GetParam();
    const QString serial = c.serial;
    const QString correction = workRoot_ + "/" + serial + "/Correct/Default/";
    ObjectStoreServer server;
    const QByteArray packageGain = tf::whole(tf::Kind::Gain, 1300, 1800);
    if (c.package != Package::None) {
        const QByteArray gain = c.package == Package::OtherSize  ? tf::whole(tf::Kind::Gain, 650, 900)
                                : c.package == Package::ZeroGain ? tf::faulty(tf::Kind::Gain, tf::Fault::ZeroGain, 1300, 1800)
                                                                 : packageGain;
        const QByteArray defect = c.package == Package::DefectEverywhere
                                      ? tf::faulty(tf::Kind::Defect, tf::Fault::DefectEverywhere, 1300, 1800)
                                      : tf::whole(tf::Kind::Defect, 1300, 1800);
        std::vector<ZipEntry> entries{{"gain_1300x1800.gn", gain}, {"defect_1300x1800.dft", defect}};
        if (c.package == Package::Escaping)
            entries.push_back({"../escaped.gn", "outside"});
        QDir().mkpath(server.root() + "/bucket/zip");
        writeZip(server.root() + "/bucket/zip/" + serial + ".zip", entries);
    }
    if (c.serverRuns) {
        ASSERT_TRUE(server.start());
        useStorage(server.address());
    } else {
        useStorage("http://127.0.0.1:9");  // nothing listens: no network reachable
    }
    if (c.filesInFolder) {
        writeFile(correction + "gain_1300x1800.gn", "folder gain");
        writeFile(correction + "defect_1300x1800.dft", "folder defect");
    }
    if (c.filesInBackup) {
        writeFile(backup(serial) + "/gain_1300x1800.gn", "backup gain");
        writeFile(backup(serial) + "/defect_1300x1800.dft", "backup defect");
        QDir().mkpath(correction);
    }
    if (c.fileNamedLikeSerial)
        writeFile(workRoot_ + "/" + serial, "not a folder");

    EXPECT_EQ(prepareCorrectionFiles("1", workRoot_, serial), c.result);
    const bool unpacked = QByteArray(c.gainAfter) == "package gain";
    EXPECT_EQ(readFile(correction + "gain_1300x1800.gn"), unpacked ? packageGain : QByteArray(c.gainAfter));
    if (!c.fileNamedLikeSerial && !c.filesInFolder && !c.filesInBackup && QString(c.serial) != "PF..") {
        // A new serial's work folder comes from its family template and stays.
        EXPECT_EQ(readFile(workRoot_ + "/" + serial + "/config.ini"),
                  serial.startsWith("PE") ? "[TobrinSim]\nModel=Vexor0001X\n" : "[TobrinSim]\nModel=Vexor0002X\n");
    }
    EXPECT_FALSE(QFileInfo::exists(workRoot_ + "/" + serial + "/Correct/escaped.gn"));
    // The package stays beside its files only when it unpacked.
    EXPECT_EQ(QFileInfo::exists(correction + serial + ".zip"), unpacked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareTest,
    ::testing::Values(Case{"CompleteFolder", "PF0001", true, false, Package::None, false, false, true, "folder gain"},
                      Case{"RestoreWithoutNetwork", "PF0001", false, true, Package::None, false, false, true,
                           "backup gain"},
                      Case{"DownloadThenUnpack", "PF0001", false, false, Package::Good, true, false, true,
                           "package gain"},
                      Case{"PackageThatDoesNotUnpack", "PF0001", false, false, Package::Escaping, true, false, false,
                           "<missing>"},
                      Case{"PackageWithATemplateOfAnotherSize", "PF0001", false, false, Package::OtherSize, true, false,
                           false, "<missing>"},
                      Case{"PackageWithAGainOfZeros", "PF0001", false, false, Package::ZeroGain, true, false, false,
                           "<missing>"},
                      Case{"PackageWithADefectMapMarkingEveryPixel", "PF0001", false, false, Package::DefectEverywhere,
                           true, false, false, "<missing>"},
                      Case{"FailedDownload", "PE0001", false, false, Package::None, true, false, false, "<missing>"},
                      Case{"FileNamedLikeTheSerial", "PF0001", false, false, Package::Good, true, true, false,
                           "<missing>"},
                      Case{"SerialThatIsNoPlainName", "PF..", false, false, Package::None, false, false, false,
                           "<missing>"}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST_F(FilesTest, BackupIsMadeOnceAndNeverRefreshed)
{
    useStorage("http://127.0.0.1:9");
    const QString correction = workRoot_ + "/PF0002/Correct/Default/";
    writeFile(correction + "gain_1300x1800.gn", "first");
    writeFile(correction + "defect_1300x1800.dft", "first defect");
    writeFile(correction + "notes.txt", "not a correction file");
    EXPECT_TRUE(prepareCorrectionFiles("1", workRoot_, "PF0002"));
    EXPECT_EQ(readFile(backup("PF0002") + "/gain_1300x1800.gn"), "first");
    EXPECT_FALSE(QFileInfo::exists(backup("PF0002") + "/notes.txt"));
    writeFile(correction + "gain_1300x1800.gn", "second");
    EXPECT_TRUE(prepareCorrectionFiles("1", workRoot_, "PF0002"));
    EXPECT_EQ(readFile(backup("PF0002") + "/gain_1300x1800.gn"), "first");
    // Edition "2" keeps its backup in its own brand folder.
    EXPECT_TRUE(saveCorrectionBackup("2", correction, "PF0002"));
    EXPECT_EQ(readFile(home_.path() + "/.quillon/drives/c/ProgramData/Sorel/PF0002/gain_1300x1800.gn"), "second");
}

TEST_F(FilesTest, ImportTakesOnlyACompleteFamilyFolderAndReplacesItsFiles)
{
    QTemporaryDir import;
    const QString correction = workRoot_ + "/PF0003/Correct/Default/";
    const QByteArray gain = tf::whole(tf::Kind::Gain, 1300, 1800), defect = tf::whole(tf::Kind::Defect, 1300, 1800);
    QDir().mkpath(correction);
    writeFile(import.path() + "/gain_1300x1800.gn", gain);
    EXPECT_FALSE(importCorrectionFolder("1", import.path(), workRoot_, "PF0003"));
    EXPECT_FALSE(QFileInfo::exists(correction + "gain_1300x1800.gn"));
    EXPECT_FALSE(importCorrectionFolder("1", import.path(), workRoot_, "PE0003"));  // other family's names

    writeFile(import.path() + "/defect_1300x1800.dft", defect);
    writeFile(correction + "defect_1300x1800.dft", "old defect");
    writeFile(correction + "notes.txt", "kept");
    EXPECT_TRUE(importCorrectionFolder("1", import.path(), workRoot_, "PF0003"));
    EXPECT_EQ(readFile(correction + "gain_1300x1800.gn"), gain);
    EXPECT_EQ(readFile(correction + "defect_1300x1800.dft"), defect) << "the import replaces the files it brings";
    EXPECT_EQ(readFile(correction + "notes.txt"), "kept");
    EXPECT_EQ(readFile(backup("PF0003") + "/gain_1300x1800.gn"), gain);
}

QStringList warnings;
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        warnings << text;
}

// Gain and defect files of the family's names that do not fit the sensor: the import is refused
// with the file and its fault in the tool's log, the installed templates stay byte-equal and
// nothing reaches the backup.
TEST_F(FilesTest, ImportOfTemplatesThatDoNotFitTheSensorIsRefused)
{
    QTemporaryDir import;
    const QString correction = workRoot_ + "/PF0004/Correct/Default/";
    tf::writeTemplates(correction, 1300, 1800, 7000);
    const QByteArray gain = readFile(correction + "gain_1300x1800.gn"), defect = readFile(correction + "defect_1300x1800.dft");
    for (const tf::Case &c : tf::faultCases()) {
        SCOPED_TRACE(c.name);
        tf::writeTemplates(import.path(), 1300, 1800);
        writeFile(import.path() + "/" + tf::nameOf(c.kind, 1300, 1800), tf::faulty(c.kind, c.fault, 1300, 1800));
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
        EXPECT_FALSE(importCorrectionFolder("1", import.path(), workRoot_, "PF0004"));
        qInstallMessageHandler(previous);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].endsWith("failed: " + tf::faultText(c.kind, c.fault, 1300, 1800)))
            << warnings[0].toStdString();
        EXPECT_EQ(readFile(correction + "gain_1300x1800.gn"), gain);
        EXPECT_EQ(readFile(correction + "defect_1300x1800.dft"), defect);
        EXPECT_FALSE(QFileInfo::exists(backup("PF0004")));
    }
}

}  // namespace
