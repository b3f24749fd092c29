// SensorPackFetch run as a process against ObjectStoreStandin, with HOME in a temporary folder.
#include "ObjectStoreServer.h"
#include "TemplateFiles.h"
#include "ZipCraft.h"
#include "ZipWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <map>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <quillon/testing/TestSupport.h>

namespace {

// Doubles as the mark of a successful case: the parameterised test compares the expected box with
// it to decide whether the files must have landed or the old ones must be untouched.
const QString Success = "The download was successful. Please reconnect the device.";

// The program's environment: HOME in the test's folder, the object store's settings pointing at
// the stand-in, every box answered.
QProcessEnvironment programEnvironment(const QTemporaryDir &home, const ObjectStoreServer &server,
                                       const QByteArray &downloadSettings = QByteArray())
{
    QFile storage(home.path() + "/ObjectStorage.ini");
    if (!storage.open(QIODevice::WriteOnly))
        ADD_FAILURE() << "cannot write " << storage.fileName().toStdString();
    // The text ends inside [Download], so downloadSettings needs only key lines:
    // "DownloadLimitMs=1500\n" becomes a key of that section. A section added after [Download]
    // here would take those keys away from it.
    storage.write(QString("[Credentials]\nAccessKeyId=%1\nAccessKeySecret=%2\n[SensorPackage]\nEndpoint=%3\n"
                          "Bucket=bucket\n[Download]\nRetryPauseMs=1\n")
                      .arg(ObjectStoreServer::KeyId, ObjectStoreServer::Secret, server.address())
                      .toUtf8()
                  + downloadSettings);
    // The inserts below replace inherited values, so a developer's own HOME or store settings do
    // not reach the program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("QUILLON_OBJECTSTORE_CONFIG", storage.fileName());
    // main hands this name to DialogAnswers::setSwitch. With it set nobody has to press a button,
    // and the tests read the boxes as "dialog: " text on standard output.
    environment.insert("QUILLON_SENSORPACKFETCH_ANSWER", "ok");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

// The TWAIN program's sensor settings naming the package "PF0001.zip" for target (made).
bool setUpPF0001(const QTemporaryDir &home, const QString &target)
{
    const QString sensorFolder = home.path() + "/.quillon/drives/c/Tessaly/TarnTWAINEXE";
    QDir().mkpath(sensorFolder);
    QDir().mkpath(target);
    QFile settings(sensorFolder + "/sensorconfig.ini");
    // The Path is fixed, so target must be drives/d/Sensors/PF0001 below .quillon; the program
    // would not look in any other folder made here.
    return settings.open(QIODevice::WriteOnly) && settings.write("[SENSOR]\nID=PF0001.zip\nPath=D:/Sensors/PF0001/\n") > 0;
}

// How the stored package is built: Missing stores none, Good holds two plain entries, ZipSlip and
// the three template kinds add a third, Bomb and LyingHeader write a crafted archive instead, and
// Damaged spoils the finished file.
enum class Package {
    Good, Missing, ZipSlip, Damaged, Bomb, LyingHeader, TemplateOfAnotherSize, TemplateOfAnotherSensor, NoisyGain
};

// One run of the program: the settings it finds, the package it is served and the one box it must
// show. locale comes last with a default, so that only the Chinese cases need to name it.
struct Case {
    const char *name;
    const char *settingsName;  // "" for no settings file
    QString id;
    QString path;               // "SENSOR/Path" as the TWAIN program stores it
    QString folder;             // below HOME: where the package and its files must land
    Package package;
    QString box;
    const char *locale = "C";
};

// Holds no state: each case builds its own HOME and server in the test body, so no case sees what
// another left.
class SensorPackFetchTest : public ::testing::TestWithParam<Case>
{
};

// Lays out the settings, the old files and the package first, then starts the server, runs the
// program to its end and only then looks at the boxes and the folder.
TEST_P(SensorPackFetchTest, DownloadsUnpacksAndTellsTheResult)
{
    const Case &c = GetParam();
    QTemporaryDir home;
    ObjectStoreServer server;
    const QString sensorFolder = home.path() + "/.quillon/drives/c/Tessaly/TarnTWAINEXE";
    const QString target = home.path() + "/.quillon/drives/" + c.folder;
    QDir().mkpath(sensorFolder);
    QDir().mkpath(home.path() + "/.quillon/drives/d/Sensors");
    // An old file of the folder, and a file where the "occupied" path should be.
    QFile::remove(home.path() + "/.quillon/drives/d/Sensors/Occupied");
    // The temporary QFile closes at the end of the statement and leaves an empty file, so no
    // folder of that name can be made. The FolderCannotBeMade case rests on this.
    QFile(home.path() + "/.quillon/drives/d/Sensors/Occupied").open(QIODevice::WriteOnly);
    // False for the FolderMadeFirst case alone, whose target the program must make itself. The
    // text is compared as it stands, so that case has to spell its folder with the trailing slash.
    const bool exists = c.folder != "d/Sensors/New/";
    // Occupied counts as existing but is a file, so no gain.dat can be put below it; the check
    // after the run leaves it out for the same reason.
    if (exists && c.folder != "d/Sensors/Occupied") {
        QDir().mkpath(target);
        QFile old(target + "/gain.dat");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old gain");
    }
    if (*c.settingsName) {
        // The TwainSpelling case differs from Unpacked only in the capital C of sensorConfig.ini,
        // which makes it another file on a case-sensitive file system.
        QFile settings(sensorFolder + "/" + c.settingsName);
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[SENSOR]\nID=" + c.id.toUtf8() + "\nPath=" + c.path.toUtf8() + "\n");
    }
    if (c.package != Package::Missing) {
        QDir().mkpath(server.root() + "/bucket/zip");
        // gain.dat comes first and bears the name of the old file, so a fault in a later entry
        // shows whether the unpack had already replaced it. sub/defect.dat also needs a subfolder
        // made.
        std::vector<ZipEntry> entries{{"gain.dat", "gain data"}, {"sub/defect.dat", QByteArray(100000, 'd')}};
        if (c.package == Package::ZipSlip)
            entries.push_back({"../escaped.dat", "outside"});
        namespace tf = templatefiles;
        const std::map<Package, tf::Fault> faults{{Package::TemplateOfAnotherSize, tf::Fault::OtherSize},
                                                  {Package::TemplateOfAnotherSensor, tf::Fault::OtherSensor},
                                                  {Package::NoisyGain, tf::Fault::Noise}};
        // The entry's name promises 1300 by 1800. With OtherSize the content is 650 × 900, half of
        // that each way, and the expected box names that size.
        if (faults.count(c.package))
            entries.push_back({"gain_1300x1800.gn", tf::faulty(tf::Kind::Gain, faults.at(c.package), 1300, 1800)});
        // The ID "../PF0001.zip" puts the package at bucket/PF0001.zip. The store is not empty in
        // that case either, so the refusal has to come from the ID itself.
        writeZip(server.root() + "/bucket/zip/" + c.id, entries);
        // A gibibyte of zeros in about a megabyte; a header that claims a gibibyte for 4 KiB.
        if (c.package == Package::Bomb || c.package == Package::LyingHeader)
            writeCraftedZip(server.root() + "/bucket/zip/" + c.id,
                            {{"gain.dat", "gain data"},
                             {"sub/defect.dat", QByteArray(100000, 'd')},
                             c.package == Package::Bomb ? CraftedEntry{"bomb.bin", {}, 1u << 30}
                                                        : CraftedEntry{"bomb.bin", {}, 4096, 1 << 30}});
        // Entries count from 0, so 1 is sub/defect.dat, the name in the expected box. The archive
        // must be complete before it is damaged.
        if (c.package == Package::Damaged)
            damageZipEntry(server.root() + "/bucket/zip/" + c.id, 1);
    }
    // Keep the start ahead of programEnvironment, which writes the server's address into the
    // settings file.
    ASSERT_TRUE(server.start());
    QProcess program;
    QProcessEnvironment environment = programEnvironment(home, server);
    environment.insert("LANG", c.locale);
    // LC_ALL overrides LANG and the single LC_ variables, so the locale of the machine cannot
    // change the language of the boxes.
    environment.insert("LC_ALL", c.locale);
    program.setProcessEnvironment(environment);
    program.start(SENSOR_PACK_FETCH, QStringList());
    // On a timeout the test returns here, and QProcess kills the program as it is destroyed.
    ASSERT_TRUE(program.waitForFinished(60000));
    // After a crash the exit code means nothing, so the way the program ended is checked as well.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // Each box's text, of one line or more.
    QStringList boxes = QString::fromUtf8(program.readAllStandardOutput()).split(QRegularExpression("(^|\n)dialog: "));
    // The text before the first "dialog: " belongs to no box: "dialog: X" splits into an empty
    // string and "X". Without any box the list has one element, and removing it leaves none.
    boxes.removeFirst();
    for (QString &box : boxes)
        box = box.trimmed();
    // Comparing the whole list makes a second, unexpected box fail the case just as a wrong text
    // does.
    EXPECT_EQ(boxes, QStringList{c.box}) << boxes.join(" | ").toStdString();

    const bool unpacked = c.box == Success;
    // Nothing in the setup puts sub/defect.dat into the target, so finding it means that this run
    // unpacked the package.
    EXPECT_EQ(QFile::exists(target + "/sub/defect.dat"), unpacked);
    if (unpacked) {
        EXPECT_TRUE(QFile::exists(target + "/" + c.id)) << "the package lies in its folder";
        QFile gain(target + "/gain.dat");
        ASSERT_TRUE(gain.open(QIODevice::ReadOnly));
        EXPECT_EQ(gain.readAll(), "gain data");
    } else if (exists && c.folder != "d/Sensors/Occupied") {
        QFile gain(target + "/gain.dat");
        ASSERT_TRUE(gain.open(QIODevice::ReadOnly));
        EXPECT_EQ(gain.readAll(), "old gain") << "a failed unpack leaves the old files as they were";
        EXPECT_FALSE(QFile::exists(target + "/" + c.id)) << "a package that does not unpack is not kept";
    }
    // The ID "../PF0001.zip" joined to d/Sensors/PF0001 would give exactly this file, and so would
    // a Path without its trailing separator if its last part were dropped.
    EXPECT_FALSE(QFile::exists(home.path() + "/.quillon/drives/d/Sensors/PF0001.zip"))
        << "the package never lies beside its folder";
    EXPECT_FALSE(QFile::exists(target + "/../escaped.dat"));
    EXPECT_FALSE(QFile::exists(target + "/bomb.bin"));
    // NoSettings and IdNotAFileName expect this box. The program must refuse them before it sends
    // a request, so the server's journal stays empty.
    if (c.box == "Path not set") {
        EXPECT_TRUE(server.journal().isEmpty());
    }
}

// The sensor's folder on a disk of 100 KiB (a tmpfs in a mount namespace of the run) and a package
// of 300 kB: the disk's own text within seconds, no retries, and nothing left in the folder.
TEST(SensorPackFetchFullDisk, TellsTheDiskAndLeavesNoPartialPackage)
{
    QTemporaryDir home;
    ObjectStoreServer server;
    const QString target = home.path() + "/.quillon/drives/d/Sensors/PF0001";
    // This also makes target, which has to exist before the script can mount the tmpfs on it.
    ASSERT_TRUE(setUpPF0001(home, target));
    server.putObject("bucket", "zip/PF0001.zip", 300000, 7);
    ASSERT_TRUE(server.start());
    QProcess program;
    QProcessEnvironment environment = programEnvironment(home, server);
    environment.insert("LC_ALL", "C");
    program.setProcessEnvironment(environment);
    // The folder's listing after the program, as the namespace sees it, follows "left:".
    const QString script = "mount -t tmpfs -o size=100k tmpfs \"$1\" || { echo 'no tmpfs'; exit 97; }; "
                           "dir=$1; shift; \"$@\"; status=$?; echo left:; ls -A \"$dir\"; exit $status";
    QElapsedTimer clock;
    clock.start();
    // The word after the script becomes $0, so target is $1, and after the script's shift "$@" is
    // the program alone. Private propagation keeps the tmpfs out of the machine's other mount
    // namespaces; it goes away with this one.
    program.start("unshare", {"--mount", "--propagation", "private", "sh", "-c", script, "sh", target,
                              SENSOR_PACK_FETCH});
    ASSERT_TRUE(program.waitForFinished(60000));
    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    // 97 is the script's own code for a tmpfs that could not be mounted; the texts tell of a
    // refused namespace. Such a machine skips the test, so this must come before the expectations.
    if (program.exitCode() == 97 || errors.contains("unshare failed") || errors.contains("Operation not permitted"))
        GTEST_SKIP() << "no mount namespace with a tmpfs here: " << (output + errors).toStdString();
    EXPECT_EQ(program.exitCode(), 0) << (output + errors).toStdString();
    EXPECT_LT(clock.elapsed(), 10000);
    // Single lines are enough here because the expected box has one line; the parameterised test
    // splits the output differently to keep boxes of several lines whole.
    const QStringList boxes = output.split('\n').filter(QRegExp("^dialog: "));
    EXPECT_EQ(boxes, QStringList{"dialog: There is not enough disk space for the package in the target folder."})
        << output.toStdString();
    // Takes what follows the marker: "left:\nPF0001.zip\n" would give "PF0001.zip". The listing
    // has to come from the script, since the tmpfs cannot be seen from this process.
    EXPECT_TRUE(output.section("left:\n", 1).trimmed().isEmpty()) << "left in the folder: " << output.toStdString();
    // Retries pause for only 1 ms in these settings, so the clock above would hardly notice them;
    // the number of requests does.
    EXPECT_LE(server.journal().size(), 4) << "no retries";
    // Seen from here this is the plain folder beneath the mount, which must have stayed empty too.
    EXPECT_TRUE(QDir(target).isEmpty());
}

// The package at a byte a second: the download ends at its time limit with the box that says so,
// and the sensor's folder keeps its old package and files.
TEST(SensorPackFetchSlowLink, TheDownloadLimitEndsItWithItsBox)
{
    QTemporaryDir home;
    ObjectStoreServer server;
    const QString target = home.path() + "/.quillon/drives/d/Sensors/PF0001";
    ASSERT_TRUE(setUpPF0001(home, target));
    for (const char *name : {"PF0001.zip", "gain.dat"}) {
        QFile old(target + "/" + name);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray("old ") + name);
    }
    // 5000 bytes at a byte a second need about 83 minutes, so the limit of 1500 ms has to end the
    // download. Bytes keep arriving meanwhile, so a limit on silence alone would not.
    server.putObject("bucket", "zip/PF0001.zip", 5000);
    ASSERT_TRUE(server.start({"trickle=1"}));
    QProcess program;
    QProcessEnvironment environment = programEnvironment(home, server, "DownloadLimitMs=1500\n");
    environment.insert("LC_ALL", "C");
    program.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    program.start(SENSOR_PACK_FETCH, QStringList());
    ASSERT_TRUE(program.waitForFinished(quillon::testing::scaledMs(60000)));
    // An earlier end would mean that something other than the limit stopped the download. The
    // bound is a plain 1500 because the limit in the settings is not scaled, unlike the upper
    // bounds.
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_LT(clock.elapsed(), quillon::testing::scaledMs(15000));
    EXPECT_EQ(program.exitCode(), 0);
    const QStringList boxes = QString::fromUtf8(program.readAllStandardOutput()).split('\n').filter(QRegExp("^dialog: "));
    EXPECT_EQ(boxes, QStringList{"dialog: The download did not finish within 1.5 seconds. Please check the network "
                                 "and try again."});
    // PF0001.zip is also the name of the package being fetched, so its old content shows that the
    // partial download did not take its place.
    for (const char *name : {"PF0001.zip", "gain.dat"}) {
        QFile old(target + "/" + name);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("old ") + name);
    }
}

// The name of a case becomes part of its test's name, so it must be unique and hold only letters,
// digits and underscores. Both bomb boxes name 1 << 30, which is 1073741824 bytes; the limit they
// quote, 67108864, is 64 × 1024 × 1024.
INSTANTIATE_TEST_SUITE_P(
    Runs, SensorPackFetchTest,
    ::testing::Values(
        Case{"Unpacked", "sensorconfig.ini", "PF0001.zip", "D:/Sensors/PF0001/", "d/Sensors/PF0001", Package::Good, Success},
        Case{"TwainSpelling", "sensorConfig.ini", "PF0001.zip", "D:/Sensors/PF0001/", "d/Sensors/PF0001", Package::Good,
             Success},
        Case{"NoTrailingSeparator", "sensorconfig.ini", "PF0001.zip", "D:/Sensors/PF0001", "d/Sensors/PF0001", Package::Good,
             Success},
        Case{"FolderMadeFirst", "sensorconfig.ini", "PF0001.zip", "D:/Sensors/New/", "d/Sensors/New/", Package::Good,
             Success},
        Case{"NoSettings", "", "PF0001.zip", "", "d/Sensors/PF0001", Package::Good, "Path not set"},
        Case{"IdNotAFileName", "sensorconfig.ini", "../PF0001.zip", "D:/Sensors/PF0001/", "d/Sensors/PF0001",
             Package::Good, "Path not set"},
        Case{"MissingObject", "sensorconfig.ini", "PF0001.zip", "D:/Sensors/PF0001/", "d/Sensors/PF0001",
             Package::Missing, "The package does not exist in the storage."},
        Case{"MissingObjectInChinese", "sensorconfig.ini", "PF0001.zip", "D:/Sensors/PF0001/", "d/Sensors/PF0001",
             Package::Missing, QString::fromUtf8("存储中没有该数据包。"), "zh_CN.UTF-8"},
        Case{"FolderCannotBeMade", "sensorconfig.ini", "PF0001.zip", "D:/Sensors/Occupied/", "d/Sensors/Occupied",
             Package::Good, "The package could not be written to the target folder."},
        Case{"ZipSlip", "sensorconfig.ini", "PF0001.zip", "D:/Sensors/PF0001/", "d/Sensors/PF0001", Package::ZipSlip,
             "Unzip failed\nRefused an unsafe path in the correction package: ../escaped.dat"},
        Case{"DamagedPackage", "sensorconfig.ini", "PF0001.zip", "D:/Sensors/PF0001/", "d/Sensors/PF0001",
             Package::Damaged, "Unzip failed\nFailed to decompress file: sub/defect.dat"},
        Case{"ZeroBomb", "sensorconfig.ini", "PF0001.zip", "D:/Sensors/PF0001/", "d/Sensors/PF0001", Package::Bomb,
             "Unzip failed\nRefused the correction package: bomb.bin unpacks to 1073741824 bytes, more than 67108864."},
        Case{"LyingHeader", "sensorconfig.ini", "PF0001.zip", "D:/Sensors/PF0001/", "d/Sensors/PF0001",
             Package::LyingHeader,
             "Unzip failed\nRefused the correction package: bomb.bin unpacks to 1073741824 bytes, more than 67108864."},
        Case{"TemplateOfAnotherSize", "sensorconfig.ini", "PF0001.zip", "D:/Sensors/PF0001/", "d/Sensors/PF0001",
             Package::TemplateOfAnotherSize, "Unzip failed\ngain_1300x1800.gn holds a 650 × 900 template"},
        Case{"TemplateOfAnotherSizeInChinese", "sensorconfig.ini", "PF0001.zip", "D:/Sensors/PF0001/", "d/Sensors/PF0001",
             Package::TemplateOfAnotherSize, QString::fromUtf8("解压失败\ngain_1300x1800.gn 是 650 × 900 的模板"),
             "zh_CN.UTF-8"},
        Case{"TemplateOfAnotherSensor", "sensorconfig.ini", "PF0001.zip", "D:/Sensors/PF0001/", "d/Sensors/PF0001",
             Package::TemplateOfAnotherSensor,
             "Unzip failed\n" + templatefiles::faultText(templatefiles::Kind::Gain, templatefiles::Fault::OtherSensor,
                                                          1300, 1800, "PF0001")},
        Case{"TemplateOfAnotherSensorInChinese", "sensorconfig.ini", "PF0001.zip", "D:/Sensors/PF0001/",
             "d/Sensors/PF0001", Package::TemplateOfAnotherSensor,
             QString::fromUtf8("解压失败\ngain_1300x1800.gn 是在传感器 PF0009999 上制作的，不是在所连接的传感器 PF0001 上"),
             "zh_CN.UTF-8"},
        Case{"NoisyGain", "sensorconfig.ini", "PF0001.zip", "D:/Sensors/PF0001/", "d/Sensors/PF0001", Package::NoisyGain,
             "Unzip failed\n" + templatefiles::faultText(templatefiles::Kind::Gain, templatefiles::Fault::Noise, 1300,
                                                          1800)}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
