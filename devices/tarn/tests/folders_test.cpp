// The connection check, the sensor work folders and the correction-file helpers.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <vector>

#include "Tarn.h"
#include "TarnCheckThread.h"
#include "TarnFixture.h"
#include "TarnFolders.h"
#include "TemplateFiles.h"
#include "ZipWriter.h"
#include "quillon/testing/TestSupport.h"
#include "tobrinsim/Panel.h"

namespace {

using quillon::testing::waitUntil;
using namespace std::chrono_literals;
namespace tf = templatefiles;

class CheckThreadTest : public TarnLinkFixture
{
protected:
    void runCheck()
    {
        TarnCheckThread check("logo", root(), tarn);
        check.start();
        ASSERT_TRUE(waitUntil([&check] { return check.isFinished(); }, 60s));
        waitUntil([] { return false; }, 50ms);  // queued codes
    }

    QString templateConfig(const QString &model) const
    {
        return root() + "/sensorConfig/work_dirCopy/" + model + "/config.ini";
    }
};

TEST_F(CheckThreadTest, FirstSightOfASerialMakesItsFolderAndConnectsWithIt)
{
    tobrinsim_plug("PF0042");
    writeFile(modelFolder("Vexor0002X") + "/stale.txt", "left by a run");
    runCheck();
    EXPECT_EQ(codes, std::vector<int>{2});
    EXPECT_EQ(iniValue(sensorFolder() + "/PF0042/config.ini", "TobrinSim/Model"), "PF");
    EXPECT_TRUE(QFile::exists(modelFolder("Vexor0002X") + "/config.ini"));
    // The last connect used the serial folder: the core there reports the panel's serial.
    EXPECT_EQ(tarn->getSensorData().serial, "PF0042");
    EXPECT_EQ(commandLog(), "2 2 3 2");  // PE folder, PF folder, disconnect, serial folder
}

TEST_F(CheckThreadTest, SerialFolderSaying0IsSwitchedTo1AndKept)
{
    tobrinsim_plug("PE0007");
    const QString folder = sensorFolder() + "/PE0007";
    QDir().mkpath(folder);
    QFile::copy(templateConfig("Vexor0001X"), folder + "/config.ini");
    setIni(folder + "/config.ini", "SDK/Cfg_AllowMismatchSN", "0");
    setIni(folder + "/config.ini", "TobrinSim/SerialNumber", "PE0007");
    writeFile(folder + "/mine.txt", "kept");
    runCheck();
    EXPECT_EQ(iniValue(folder + "/config.ini", "SDK/Cfg_AllowMismatchSN"), "1");
    EXPECT_EQ(readFile(folder + "/mine.txt"), "kept");
    EXPECT_EQ(codes, std::vector<int>{2});
}

TEST_F(CheckThreadTest, SerialFolderWithoutTheKeyKeepsItsCorrectionFiles)
{
    tobrinsim_plug("PE0008");
    const QString folder = sensorFolder() + "/PE0008";
    writeFile(folder + "/config.ini", "[TobrinSim]\nModel=PE\n");
    writeCorrectionFiles(folder + "/Correct/Default", "1000x1500");
    runCheck();
    EXPECT_EQ(iniValue(folder + "/config.ini", "SDK/Cfg_AllowMismatchSN"), "1");  // restored from the template
    EXPECT_EQ(readFile(folder + "/Correct/Default/gain_1000x1500.gn"), tf::whole(tf::Kind::Gain, 1000, 1500));
    EXPECT_EQ(readFile(folder + "/Correct/Default/defect_1000x1500.dft"), tf::whole(tf::Kind::Defect, 1000, 1500));
    EXPECT_EQ(codes, std::vector<int>{2});
}

// A serial that is not a plain name never reaches a path; the check ends as one that found no
// sensor it can use (16), so the caller searches again and tells "no sensor" at the end.
TEST_F(CheckThreadTest, SerialThatIsNotAPlainNameNeverReachesAPath)
{
    for (const char *serial : {"PE/../../escape", "PF../../../../x/h", "PF\\..\\x", "PE 1", "PF;x"}) {
        SCOPED_TRACE(serial);
        tobrinsim_plug(serial);
        codes.clear();
        runCheck();
        EXPECT_EQ(codes, std::vector<int>{16});
        EXPECT_FALSE(tarn->isConnected());
        EXPECT_FALSE(QFileInfo::exists(root() + "/escape"));
        EXPECT_FALSE(QFileInfo::exists(root() + "/sensorConfig/x"));
        EXPECT_EQ(QDir(sensorFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                  (QStringList{"Vexor0001X", "Vexor0002X", "Vexor0015X"}));
        tobrinsim_unplug();
    }
}

TEST_F(CheckThreadTest, NoSensorSends16)
{
    runCheck();
    EXPECT_EQ(codes, std::vector<int>{16});
}

TEST(TarnFolders, PlainSerials)
{
    const std::pair<const char *, bool> table[] = {
        {"PE0001", true}, {"PF_12-a", true}, {"", false}, {"..", false}, {"PE/x", false}, {"PE 1", false}, {"PE\\1", false}};
    for (const auto &row : table)
        EXPECT_EQ(isPlainSerial(row.first), row.second) << row.first;
}

TEST_F(TarnFixture, PrepareSerialFolderTakesTheModelsTemplate)
{
    const QString templates = root() + "/sensorConfig/work_dirCopy";
    const std::pair<QString, QString> table[] = {{"PF1", "PF"}, {"PE1", "PE"}, {"PP1", "PP"}, {"XY1", "PP"}};
    for (const auto &row : table) {
        EXPECT_FALSE(prepareSerialFolder(sensorFolder(), row.first, templates));  // no correction files yet
        EXPECT_EQ(iniValue(sensorFolder() + "/" + row.first + "/config.ini", "TobrinSim/Model"), row.second);
    }
    writeCorrectionFiles(sensorFolder() + "/PE1/Correct/Default", "1000x1500");
    EXPECT_TRUE(prepareSerialFolder(sensorFolder(), "PE1", templates));
}

TEST_F(TarnFixture, PrepareSerialFolderRefusesAFileOfTheSerialsName)
{
    writeFile(sensorFolder() + "/PE9", "a file");
    EXPECT_FALSE(prepareSerialFolder(sensorFolder(), "PE9", root() + "/sensorConfig/work_dirCopy"));
    EXPECT_EQ(readFile(sensorFolder() + "/PE9"), "a file");
}

TEST_F(TarnFixture, CopyWithoutReplaceKeepsTargetFiles)
{
    writeFile(root() + "/a/one.txt", "new");
    writeFile(root() + "/a/sub/two.txt", "two");
    writeFile(root() + "/b/one.txt", "old");
    EXPECT_FALSE(copyDirectoryFiles(root() + "/a", root() + "/b", false));
    EXPECT_EQ(readFile(root() + "/b/one.txt"), "old");
    EXPECT_TRUE(copyDirectoryFiles(root() + "/a", root() + "/b", true));
    EXPECT_EQ(readFile(root() + "/b/one.txt"), "new");
    EXPECT_EQ(readFile(root() + "/b/sub/two.txt"), "two");
}

QStringList folderWarnings;
void keepFolderWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        folderWarnings << text;
}

// The roads that put a template's file over a work folder's older one, on a small tmpfs in a
// private mount namespace: with room the new bytes are there; on a full disk, or with the template
// gone, false, the reason logged and the older file byte for byte as it was, nothing beside it.
TEST(TarnFolders, AReplacedFileIsTheWholeNewOneOrTheOlderOne)
{
    using namespace quillon::testing;
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString disk = dir.path() + "/disk";
    const SmallDisk tmpfs(disk, 64 * 1024);
    ASSERT_TRUE(tmpfs.mounted());
    const QByteArray older = "[SDK]\nCfg_ProductNo=111\n";
    const QByteArray newer = "[SDK]\nCfg_AllowMismatchSN=1\n" + QByteArray(12000, 'n');
    const QString source = dir.path() + "/template", target = disk + "/PE0007";

    const std::function<bool()> copyFolder = [&] { return copyDirectoryFiles(source, target, true); };
    const std::function<bool()> restoreConfig = [&] {
        return restoreConfigFromTemplate(source + "/config.ini", target + "/config.ini");
    };
    struct Disk {
        const char *name;
        std::function<bool()> make, undo;
        const char *reason;  // empty: the copy is taken
    };
    const Disk room{"room", [] { return true; }, [] { return true; }, ""};
    const Disk full{"full", [&] { return fillDisk(disk + "/filler"); },
                    [&] { return QFile::remove(disk + "/filler"); }, "No space left on device"};
    const Disk gone{"template gone", [&] { return QFile::remove(source + "/config.ini"); }, [] { return true; },
                    "No such file or directory"};
    const struct {
        const char *road;
        const std::function<bool()> &replace;
        const Disk &disk;
    } rows[] = {
        {"copyDirectoryFiles", copyFolder, room},
        {"copyDirectoryFiles", copyFolder, full},
        {"config.ini restore", restoreConfig, room},
        {"config.ini restore", restoreConfig, full},
        {"config.ini restore", restoreConfig, gone},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.road) + ", " + row.disk.name);
        writeFile(source + "/config.ini", newer);
        writeFile(target + "/config.ini", older);
        ASSERT_TRUE(row.disk.make());
        folderWarnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepFolderWarnings);
        const bool replaced = row.replace();
        qInstallMessageHandler(previous);
        const QString reason = QString::fromLatin1(row.disk.reason);
        EXPECT_EQ(replaced, reason.isEmpty());
        EXPECT_EQ(readFile(target + "/config.ini"), reason.isEmpty() ? newer : older);
        if (reason.isEmpty()) {
            EXPECT_TRUE(folderWarnings.isEmpty()) << folderWarnings.join("\n").toStdString();
        } else {
            EXPECT_EQ(folderWarnings.size(), 1);
            const QString told = folderWarnings.value(0);
            EXPECT_TRUE(told.contains(target + "/config.ini") && told.endsWith(reason)) << told.toStdString();
        }
        EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"config.ini"})
            << "nothing left beside it";
        ASSERT_TRUE(row.disk.undo());
    }
}

TEST_F(TarnFixture, RemoveDirectoryLeavesHiddenFiles)
{
    EXPECT_FALSE(removeDirectory(""));
    EXPECT_TRUE(removeDirectory(root() + "/absent"));
    writeFile(root() + "/d/sub/file", "x");
    EXPECT_TRUE(removeDirectory(root() + "/d"));
    EXPECT_FALSE(QFileInfo::exists(root() + "/d"));
    writeFile(root() + "/h/.hidden", "x");
    writeFile(root() + "/h/plain", "x");
    EXPECT_FALSE(removeDirectory(root() + "/h"));
    EXPECT_TRUE(QFileInfo::exists(root() + "/h/.hidden"));
    EXPECT_FALSE(QFileInfo::exists(root() + "/h/plain"));
}

TEST_F(TarnFixture, CorrectionFilesNeedGainAndDefect)
{
    // Folders whose own names hold the files' endings change nothing.
    for (const char *sub : {"/c", "/x.gn/c", "/x.fac.gn/c"}) {
        SCOPED_TRACE(sub);
        const QString folder = root() + sub;
        writeFile(folder + "-gain/gain_1000x1500.gn", "g");
        EXPECT_FALSE(hasCorrectionFiles(folder + "-gain"));
        writeFile(folder + "/defect_1000x1500.dft", "d");
        EXPECT_FALSE(hasCorrectionFiles(folder));
        writeFile(folder + "/gain_1000x1500.gn", "g");
        EXPECT_TRUE(hasCorrectionFiles(folder));
        EXPECT_FALSE(hasFactoryGain(folder));
        writeFile(folder + "/gain_1000x1500.fac.gn", "f");
        EXPECT_TRUE(hasFactoryGain(folder));
    }
}

TEST_F(TarnFixture, UnzipPackageIsConfinedToItsTarget)
{
    const QString target = root() + "/t/Correct/Default";
    const QByteArray gain = tf::whole(tf::Kind::Gain, 1000, 1500);
    const struct {
        const char *name;
        std::vector<ZipEntry> entries;
        bool ok;
    } cases[] = {
        {"plain", {{"gain_1000x1500.gn", gain, false}, {"sub/defect_1000x1500.dft", "d", false}}, true},
        {"dot-dot", {{"gain_1000x1500.gn", gain, false}, {"../../outside.txt", "x", false}}, false},
        {"absolute", {{"gain_1000x1500.gn", gain, false}, {"/tmp/tarn-outside.txt", "x", false}}, false},
        {"link", {{"gain_1000x1500.gn", gain, false}, {"escape", "/etc", true}}, false},
    };
    for (const auto &c : cases) {
        removeDirectory(root() + "/t");
        writeZip(root() + "/p.zip", c.entries);
        EXPECT_EQ(unzipPackage(root() + "/p.zip", target, "PE0001"), c.ok) << c.name;
        EXPECT_EQ(QFileInfo::exists(target + "/gain_1000x1500.gn"), c.ok) << c.name;
        EXPECT_FALSE(QFileInfo::exists(root() + "/t/outside.txt")) << c.name;
        EXPECT_FALSE(QFileInfo::exists(target + "/escape")) << c.name;
    }
    EXPECT_FALSE(QFileInfo::exists("/tmp/tarn-outside.txt"));
}

// An import or an unpacked package changes the correction folder whole or not at all: a drive
// pulled during the import's wait or a disk that takes no more leaves the old files byte-equal,
// and a disk that takes no more is named as the reason, also in the unpacking's log line.
TEST_F(TarnFixture, ImportAndUnpackChangeTheCorrectionFolderWholeOrNotAtAll)
{
    const QString destination = sensorFolder() + "/PE0001/Correct/Default";
    const QString import = root() + "/stick";
    const QByteArray gain = tf::whole(tf::Kind::Gain, 1000, 1500), defect = tf::whole(tf::Kind::Defect, 1000, 1500);
    enum class Fault { None, SourceVanishes, DiskFull, DamagedPackage, PackageOnAFullDisk };
    const struct {
        const char *name;
        Fault fault;
    } cases[] = {{"import", Fault::None},
                 {"source vanishes during the wait", Fault::SourceVanishes},
                 {"destination takes no more", Fault::DiskFull},
                 {"package damaged in its second entry", Fault::DamagedPackage},
                 {"package onto a disk that takes no more", Fault::PackageOnAFullDisk}};
    static QString vanishing;
    static QStringList lines;
    qputenv("QUILLON_TARN_IMPORT_WAIT_MS", "0");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        removeDirectory(sensorFolder() + "/PE0001");
        writeFile(destination + "/gain_1000x1500.gn", "old gain");
        writeFile(destination + "/defect_1000x1500.dft", "old defect");
        writeFile(destination + "/.core-state", "kept");
        QDir(import).removeRecursively();
        writeFile(import + "/gain_1000x1500.gn", gain);
        writeFile(import + "/defect_1000x1500.dft", defect);
        const bool package = c.fault == Fault::DamagedPackage || c.fault == Fault::PackageOnAFullDisk;
        if (c.fault == Fault::DamagedPackage) {
            writeZip(root() + "/p.zip", {{"gain_1000x1500.gn", QByteArray(8192, 'g'), false},
                                         {"defect_1000x1500.dft", QByteArray(100000, 'd'), false}});
            damageZipEntry(root() + "/p.zip", 1);
        } else if (package) {
            writeZip(root() + "/p.zip", {{"gain_1000x1500.gn", gain, false}, {"defect_1000x1500.dft", defect, false}});
        }

        // The import announces its wait: the drive goes at that moment.
        vanishing = c.fault == Fault::SourceVanishes ? import : QString();
        lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (!vanishing.isEmpty() && text.startsWith("import of"))
                QDir(vanishing).removeRecursively();
            lines << text;
        });
        rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit full = limit;
        const bool diskFull = c.fault == Fault::DiskFull || c.fault == Fault::PackageOnAFullDisk;
        if (diskFull) {
            signal(SIGXFSZ, SIG_IGN);
            limit.rlim_cur = 4096;  // the old files fit, the new ones do not
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        QString why;
        const bool ok = package ? unzipPackage(root() + "/p.zip", destination, "PE0001", &why)
                                : copyImportedCorrectionFiles(import, sensorFolder(), "PE0001", &why);
        setrlimit(RLIMIT_FSIZE, &full);
        qInstallMessageHandler(previous);

        EXPECT_EQ(ok, c.fault == Fault::None);
        EXPECT_EQ(readFile(destination + "/gain_1000x1500.gn"), ok ? gain : QByteArray("old gain"));
        EXPECT_EQ(readFile(destination + "/defect_1000x1500.dft"), ok ? defect : QByteArray("old defect"));
        EXPECT_EQ(readFile(destination + "/.core-state"), "kept");
        EXPECT_EQ(QDir(sensorFolder() + "/PE0001/Correct").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"Default"})
            << "no staging folder is left";
        if (diskFull) {
            EXPECT_TRUE(why.endsWith(": File too large")) << why.toStdString();
        }
        if (package) {
            EXPECT_EQ(lines.filter("unzip refused or failed:").size(), 1) << lines.join('\n').toStdString();
            EXPECT_TRUE(lines.filter("unzip refused or failed:").join(QString()).contains(why)) << why.toStdString();
        }
    }
    qunsetenv("QUILLON_TARN_IMPORT_WAIT_MS");
}

// The import takes the file names from the serial's model, whatever letters the folders above
// the sensor folder hold.
TEST_F(TarnFixture, ImportTakesTheModelFromTheSerialNotFromTheFolderPath)
{
    const struct {
        const char *store, *serial;
        int width, height;
    } cases[] = {{"PFstore", "PE0001", 1000, 1500}, {"PEstore", "PF0001", 1300, 1800}};
    qputenv("QUILLON_TARN_IMPORT_WAIT_MS", "0");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.serial);
        const QString sensors = root() + "/" + c.store + "/Sensor", import = root() + "/" + c.store + "/stick";
        const QString size = QString("%1x%2").arg(c.width).arg(c.height);
        writeCorrectionFiles(import, size);
        QString why;
        EXPECT_TRUE(copyImportedCorrectionFiles(import, sensors, c.serial, &why)) << why.toStdString();
        EXPECT_EQ(readFile(sensors + "/" + c.serial + "/Correct/Default/gain_" + size + ".gn"),
                  tf::whole(tf::Kind::Gain, c.width, c.height));
    }
    qunsetenv("QUILLON_TARN_IMPORT_WAIT_MS");
}

// The check a template meets before it is installed: the wrong files a service engineer can put
// under a template's name are named with what is wrong, also whole ones made on another sensor or
// whose values cannot correct the sensor's images (judged with the base its images are corrected
// with, not the one the file's header gives); whole templates, those with a sensor's few pixels
// amiss and its spread of gains, and files of other names pass.
TEST(CorrectionTemplates, WrongFilesUnderATemplatesNameAreNamedWithTheirFault)
{
    QTemporaryDir dir;
    const TemplateJudge sensor{100, "PF0000146"};
    for (const tf::Case &c : tf::faultCases()) {
        SCOPED_TRACE(c.name);
        const QString file = dir.path() + "/" + tf::nameOf(c.kind, 1300, 1800);
        writeFile(file, tf::faulty(c.kind, c.fault, 1300, 1800));
        EXPECT_EQ(correctionTemplateFault(file, sensor).toStdString(),
                  tf::faultText(c.kind, c.fault, 1300, 1800, "PF0000146").toStdString());
        QFile::remove(file);
    }
    using M = tf::Made;
    const tf::Kind G = tf::Kind::Gain;
    const TemplateJudge anySensor{100, ""}, base300{300, "PF0000146"};
    const QString at = "gain_1300x1800.gn cannot correct an image: 24 of its 2340000 pixels are at or below its base ";
    const QString outside =
        "gain_1300x1800.gn cannot correct an image: 24 of its 2340000 pixels lie outside 80 % to 125 % of its median gain";
    const struct {
        const char *name;
        QByteArray bytes;
        TemplateJudge judge;
        QString fault;
    } others[] = {
        {"gain_1300x1800.gn", tf::whole(G, 1300, 1800), sensor, ""},
        {"gain_1300x1800.fac.gn", tf::whole(G, 1300, 1800), sensor, ""},
        {"defect_1300x1800.dft", tf::whole(tf::Kind::Defect, 1300, 1800), sensor, ""},
        {"gain_1300x1800.gn", tf::whole(tf::Kind::Defect, 1300, 1800), sensor, "gain_1300x1800.gn is no gain template"},
        {"gain_1300x1800.fac.gn", tf::whole(G, 1000, 1500), sensor, "gain_1300x1800.fac.gn holds a 1000 × 1500 template"},
        {"defect_1000x1500.dft", "text", sensor,
         "defect_1000x1500.dft is 4 bytes long; a 1000 × 1500 defect template takes 1504588"},
        // Ten in a million pixels may be dead or off (a sensor's dead and hot pixels are fewer);
        // one more and the template was not made by a sensor.
        {"gain_1300x1800.gn", tf::made(M{G, 1300, 1800, 9000, 0, 8000, 23, 0}), sensor, ""},
        {"gain_1300x1800.gn", tf::made(M{G, 1300, 1800, 9000, 0, 8000, 24, 0}), sensor, at + "100"},
        {"gain_1300x1800.gn", tf::made(M{G, 1300, 1800, 9000, 0, 8000, 24, 101}), sensor, outside},
        // The band around the median gain (8900 above the base): 80 % to 125 %.
        {"gain_1300x1800.gn", tf::made(M{G, 1300, 1800, 9000, 0, 8000, 24, 7220}), sensor, ""},
        {"gain_1300x1800.gn", tf::made(M{G, 1300, 1800, 9000, 0, 8000, 24, 7219}), sensor, outside},
        {"gain_1300x1800.gn", tf::made(M{G, 1300, 1800, 9000, 0, 8000, 24, 11225}), sensor, ""},
        {"gain_1300x1800.gn", tf::made(M{G, 1300, 1800, 9000, 0, 8000, 24, 11226}), sensor, outside},
        // The level lies in the same band, and a thousand counts above the base at least.
        {"gain_1300x1800.gn", tf::made(M{G, 1300, 1800, 9000, 0, 7220}), sensor, ""},
        {"gain_1300x1800.gn", tf::made(M{G, 1300, 1800, 9000, 0, 7219}), sensor,
         "gain_1300x1800.gn cannot correct an image: its level 7219 is far from its pixels' median 9000"},
        {"gain_1300x1800.gn", tf::made(M{G, 1300, 1800, 9000, 0, 11225}), sensor, ""},
        {"gain_1300x1800.gn", tf::made(M{G, 1300, 1800, 9000, 0, 11226}), sensor,
         "gain_1300x1800.gn cannot correct an image: its level 11226 is far from its pixels' median 9000"},
        {"gain_1300x1800.gn", tf::made(M{G, 1300, 1800, 1100, 0, 1100}), sensor, ""},
        {"gain_1300x1800.gn", tf::made(M{G, 1300, 1800, 1099, 0, 1099}), sensor,
         "gain_1300x1800.gn cannot correct an image: its level 1099 is less than 1000 above its base 100"},
        // The base the sensor's images are corrected with counts, not its header's.
        {"gain_1300x1800.gn", tf::made(M{G, 1300, 1800, 9000, 0, 8000, 0, 0, 5000}), sensor, ""},
        {"gain_1300x1800.gn", tf::made(M{G, 1300, 1800, 9000, 0, 8000, 24, 300}), base300, at + "300"},
        {"gain_1300x1800.gn", tf::made(M{G, 1300, 1800, 1299, 0, 1299}), base300,
         "gain_1300x1800.gn cannot correct an image: its level 1299 is less than 1000 above its base 300"},
        // Made on the sensor, or naming none, or judged for no sensor in particular.
        {"gain_1300x1800.gn", tf::made(M{G, 1300, 1800, 9000, 0, 8000, 0, 0, 100, false, "PF0000146"}), sensor, ""},
        {"gain_1300x1800.gn", tf::faulty(G, tf::Fault::OtherSensor, 1300, 1800), anySensor, ""},
        // Ninety defect rows: the module's line rule marks no column of them.
        {"defect_1300x1800.dft", tf::made({tf::Kind::Defect, 1300, 1800, 9000, -1, 8000, 90 * 1300}), sensor, ""},
        {"notes.gn", "no template's name", sensor, ""},
        {"gain_1300x1800.dft", "no template's name either", sensor, ""},
    };
    for (const auto &o : others) {
        SCOPED_TRACE(o.name);
        SCOPED_TRACE(o.fault.toStdString());
        writeFile(dir.path() + "/" + o.name, o.bytes);
        EXPECT_EQ(correctionTemplateFault(dir.path() + "/" + o.name, o.judge).toStdString(), o.fault.toStdString());
        QFile::remove(dir.path() + "/" + o.name);
    }
}

// The base a sensor's templates are judged with is the one the calibration module corrects its
// images with: "Cfg_Base" of [offset] in its work folder's calib.ini, limited as the module
// limits it, 100 without one; the work folder is the correction folder's (or its staging copy's)
// two levels up.
TEST(CorrectionTemplates, TheJudgesBaseIsTheSensorsCalibIni)
{
    QTemporaryDir dir;
    const QString work = dir.path() + "/PF0000146";
    const struct {
        const char *calib;  // null: no calib.ini
        int base;
    } cases[] = {
        {nullptr, 100},
        {"[offset]\nCfg_Base=300\n", 300},
        {"[gain]\nCfg_Base=300\n", 100},
        {"[offset]\nCfg_Base=-7\n", 0},
        {"[offset]\nCfg_Base=70000\n", 65535},
        {"[offset]\nCfg_Base=many\n", 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.calib ? c.calib : "none");
        QDir(work).removeRecursively();
        QDir().mkpath(work + "/Correct/Default");
        if (c.calib)
            writeFile(work + "/calib.ini", c.calib);
        EXPECT_EQ(correctionBaseOf(work), c.base);
        for (const QString &folder : {work + "/Correct/Default", work + "/Correct/Default/", work + "/Correct/Default.staging"}) {
            const TemplateJudge judge = judgeOfCorrectionFolder(folder, "PF0000146");
            EXPECT_EQ(judge.base, c.base) << folder.toStdString();
            EXPECT_EQ(judge.serial, "PF0000146");
        }
    }
}

// The download road's install: a package whose gain or defect template does not fit its name is
// refused with the check's text before anything is replaced; a package of whole templates replaces
// the old ones. Files the package does not bring are not its to answer for.
TEST_F(TarnFixture, PackageWithATemplateThatDoesNotFitIsRefusedWhole)
{
    const QString target = sensorFolder() + "/PF0000146/Correct/Default";
    const QByteArray gain = tf::whole(tf::Kind::Gain, 1300, 1800), defect = tf::whole(tf::Kind::Defect, 1300, 1800);
    const QByteArray oldGain = tf::whole(tf::Kind::Gain, 1300, 1800, 7000);
    std::vector<tf::Case> cases = tf::faultCases();
    cases.push_back({"whole templates", tf::Kind::Gain, tf::Fault(-1)});
    for (const tf::Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool whole = int(c.fault) < 0;
        removeDirectory(sensorFolder() + "/PF0000146");
        writeFile(target + "/gain_1300x1800.gn", oldGain);
        writeFile(target + "/notes.dft", "left by someone");
        const QByteArray packedGain = whole || c.kind != tf::Kind::Gain ? gain : tf::faulty(c.kind, c.fault, 1300, 1800);
        const QByteArray packedDefect =
            whole || c.kind != tf::Kind::Defect ? defect : tf::faulty(c.kind, c.fault, 1300, 1800);
        writeZip(root() + "/p.zip", {{"gain_1300x1800.gn", packedGain, false}, {"defect_1300x1800.dft", packedDefect, false}});
        QString why;
        EXPECT_EQ(unzipPackage(root() + "/p.zip", target, "PF0000146", &why), whole);
        EXPECT_EQ(why.toStdString(),
                  whole ? std::string() : tf::faultText(c.kind, c.fault, 1300, 1800, "PF0000146").toStdString());
        EXPECT_EQ(readFile(target + "/gain_1300x1800.gn"), whole ? gain : oldGain);
        EXPECT_EQ(QFileInfo::exists(target + "/defect_1300x1800.dft"), whole);
        EXPECT_EQ(QDir(sensorFolder() + "/PF0000146/Correct").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"Default"});
    }
}

}  // namespace
