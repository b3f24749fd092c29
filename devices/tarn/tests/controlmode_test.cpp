// The exported class: the state codes a caller sees for each situation.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <sys/mount.h>

#include "ObjectStoreServer.h"
#include "TarnControlModeDLL.h"
#include "TarnFixture.h"
#include "TemplateFiles.h"
#include "ZipCraft.h"
#include "ZipWriter.h"
#include "quillon/testing/TestSupport.h"
#include "tobrinsim/Panel.h"

namespace {

using quillon::testing::waitUntil;
using namespace std::chrono_literals;
namespace tf = templatefiles;

// A whole gain template whose pixels are noise: a package of it does not pack small.
QByteArray noisyGain(int width, int height, quint32 seed)
{
    // Its pixels lie at 10816 to 10831: its level there.
    QByteArray bytes = tf::made({tf::Kind::Gain, width, height, 9000, 0, 10823});
    const int header = 1024 + 16;
    bytes.replace(header, bytes.size() - header, noisyBytes(bytes.size() - header, seed));
    return bytes;
}

QList<int> codesOf(const QSignalSpy &spy)
{
    QList<int> codes;
    for (const QList<QVariant> &args : spy)
        codes << args.at(0).toInt();
    return codes;
}

class ControlModeTest : public TarnFixture
{
protected:
    void TearDown() override
    {
        control.reset();
        TarnFixture::TearDown();
    }

    QString textIni() const { return sensorFolder() + "/text.ini"; }
    QString www() const { return root() + "/www"; }
    QString correction(const QString &serial = "PE0001") const
    {
        return sensorFolder() + "/" + serial + "/Correct/Default";
    }

    void make()
    {
        control = std::make_unique<TarnControlModeDLL>("logo", root(), 50);
        spy = std::make_unique<QSignalSpy>(control.get(), &TarnControlModeDLL::sig_TarnState);
    }

    // Waits until the codes reach count, then a little longer for unexpected extra codes.
    QList<int> codesAfter(int count, std::chrono::milliseconds settle = 500ms)
    {
        waitUntil([&] { return spy->size() >= count; }, 40s);
        waitUntil([] { return false; }, settle);
        return codesOf(*spy);
    }

    void serveDownloads(const QString &fault = QString()) { serveDownloads(store, fault); }
    void serveDownloads(ObjectStoreServer &server, const QString &fault)
    {
        ASSERT_TRUE(server.start(fault.isEmpty() ? QStringList() : QStringList{fault}, false));
        setIni(textIni(), "Setting/download", "1");
        setIni(textIni(), "Setting/downloadBase1", server.address());
        setIni(textIni(), "Setting/downloadBase2", server.address());
    }

    void writePackage(const QString &path, const std::vector<ZipEntry> &entries) { writeZip(www() + path, entries); }

    const std::vector<ZipEntry> goodPackage{{"gain_1000x1500.gn", tf::whole(tf::Kind::Gain, 1000, 1500), false},
                                            {"defect_1000x1500.dft", tf::whole(tf::Kind::Defect, 1000, 1500), false}};
    ObjectStoreServer store{www()};
    std::unique_ptr<TarnControlModeDLL> control;
    std::unique_ptr<QSignalSpy> spy;
};

TEST_F(ControlModeTest, NoSensorEndsWith17)
{
    make();
    control->start(1);
    EXPECT_EQ(codesAfter(2), (QList<int>{16, 17}));
}

TEST_F(ControlModeTest, MissingCoreIsOnlyLogged)
{
    tobrinsim_plug("PE0001");
    tobrinsim_fail_create(100, 5);
    make();
    control->start(1);
    EXPECT_EQ(codesAfter(2), (QList<int>{16, 17}));
}

TEST_F(ControlModeTest, PluggedWithFilesConnectsAndApplies)
{
    tobrinsim_plug("PE0001");
    writeFile(sensorFolder() + "/PE0001/config.ini", readFile(modelFolder("Vexor0001X") + "/config.ini"));
    writeCorrectionFiles(correction(), "1000x1500");
    make();
    control->start(1);
    EXPECT_EQ(codesAfter(3), (QList<int>{16, 2, 11}));
    EXPECT_EQ(control->getTarnData().serial, "PE0001");
    EXPECT_EQ(iniValue(sensorFolder() + "/PE0001/config.ini", "Calibration/Cfg_Calib_GenGainWithCompatibleMode"), "1");
}

TEST_F(ControlModeTest, NoFilesAndNoDownloadSettingStopsAfter2)
{
    tobrinsim_plug("PE0001");
    make();
    control->start(1);
    EXPECT_EQ(codesAfter(2, 1000ms), (QList<int>{16, 2}));
}

TEST_F(ControlModeTest, DownloadSequences)
{
    struct Case {
        const char *name;
        bool first, second;
        QString fault;
        QList<int> codes;
    };
    const Case cases[] = {
        {"first source delivers", true, false, "", {16, 2, 2, 11}},
        {"first missing, second delivers", false, true, "", {16, 2, 2, 11}},
        {"both fail", false, false, "", {16, 2, 9}},
        {"drop at half, second delivers", true, true, "drop-half:/dir/", {16, 2, 2, 11}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control.reset();
        tobrinsim_reset();
        QDir(sensorFolder() + "/PE0001").removeRecursively();
        QDir(www()).removeRecursively();
        if (c.first)
            writePackage("/dir/client/59/PE0001.zip", goodPackage);
        if (c.second)
            writePackage("/zip/PE0001.zip", goodPackage);
        tobrinsim_plug("PE0001");
        ObjectStoreServer caseStore(www());
        serveDownloads(caseStore, c.fault);
        make();
        control->start(1);
        EXPECT_EQ(codesAfter(c.codes.size()), c.codes);
        const QStringList requests = caseStore.requests();
        EXPECT_TRUE(requests.contains("GET /dir/client/59/PE0001.zip"));
        EXPECT_EQ(requests.contains("GET /zip/PE0001.zip"), !c.first || !c.fault.isEmpty());
        control.reset();
    }
}

// A first source that never answers, or whose address is not one, gives way to the second source
// (after the download's time-out); when that has nothing either, 9 follows, and the correction
// folder keeps what it held, an older package of the sensor's name included.
TEST_F(ControlModeTest, FirstSourceThatCannotAnswerGivesWayToTheSecondThen9)
{
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "not an address");
        control.reset();
        tobrinsim_reset();
        QDir(sensorFolder() + "/PE0001").removeRecursively();
        writeFile(sensorFolder() + "/PE0001/config.ini", readFile(modelFolder("Vexor0001X") + "/config.ini"));
        writeFile(correction() + "/PE0001.zip", "an older package");
        writeFile(correction() + "/gain_1000x1500.gn", "a gain without its defect map");
        tobrinsim_plug("PE0001");
        ObjectStoreServer caseStore(www());
        serveDownloads(caseStore, silent ? "silent:/dir/" : "");
        if (!silent)
            setIni(textIni(), "Setting/downloadBase1", "http://[::1");
        setIni(textIni(), "Setting/downloadTimeoutMs", "1000");
        make();
        QElapsedTimer clock;
        clock.start();
        control->start(1);
        EXPECT_EQ(codesAfter(3), (QList<int>{16, 2, 9}));
        EXPECT_LT(clock.elapsed(), 15000);
        const QStringList requests = caseStore.requests();
        EXPECT_EQ(requests.contains("GET /dir/client/59/PE0001.zip"), silent);
        EXPECT_TRUE(requests.contains("GET /zip/PE0001.zip"));
        QStringList entries = QDir(correction()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        entries.sort();
        EXPECT_EQ(entries, (QStringList{"PE0001.zip", "gain_1000x1500.gn"}));
        EXPECT_EQ(readFile(correction() + "/PE0001.zip"), "an older package");
        EXPECT_EQ(readFile(correction() + "/gain_1000x1500.gn"), "a gain without its defect map");
    }
}

TEST_F(ControlModeTest, PackageWithDotDotIsRefusedWhole)
{
    writePackage("/dir/client/59/PE0001.zip", {{"gain_1000x1500.gn", "g", false}, {"../../../escape.txt", "x", false}});
    tobrinsim_plug("PE0001");
    serveDownloads();
    make();
    control->start(1);
    EXPECT_EQ(codesAfter(3), (QList<int>{16, 2, 9}));
    EXPECT_FALSE(QFileInfo::exists(sensorFolder() + "/escape.txt"));
    EXPECT_FALSE(QFileInfo::exists(correction() + "/gain_1000x1500.gn"));
    EXPECT_FALSE(QFileInfo::exists(correction() + "/PE0001.zip")) << "a package that does not unpack is not kept";
}

// Packages that would fill the disk, whose headers lie or whose template is another sensor's, on
// the download road: refused whole, the folder keeps its old file byte-equal and no staging folder
// or package is left; a real package still arrives. The unpacking runs behind the download's
// notice, not inside it.
TEST_F(ControlModeTest, HostilePackagesAreRefusedWholeOnTheDownloadRoad)
{
    struct Case {
        const char *name;
        CraftedEntry last;
        QList<int> codes;
    };
    const QByteArray gain = noisyGain(1000, 1500, 1);
    const Case cases[] = {
        {"a gibibyte of zeros", {"bomb.bin", {}, 1u << 30}, {16, 2, 9}},
        {"a header that claims a gibibyte", {"bomb.bin", {}, 4096, 1 << 30}, {16, 2, 9}},
        {"a header that claims less than the entry holds", {"bomb.bin", {}, 1 << 20, 4096}, {16, 2, 9}},
        {"a template of another sensor's size", {"gain_1000x1500.fac.gn", noisyGain(500, 750, 7)}, {16, 2, 9}},
        {"a real package", {"gain_1000x1500.fac.gn", noisyGain(1000, 1500, 7)}, {16, 2, 2, 11}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control.reset();
        tobrinsim_reset();
        QDir(sensorFolder() + "/PE0001").removeRecursively();
        writeFile(correction() + "/gain_1000x1500.gn", "old gain");  // without a defect file: missing
        QDir().mkpath(www() + "/dir/client/59");
        writeCraftedZip(www() + "/dir/client/59/PE0001.zip",
                        {{"gain_1000x1500.gn", gain}, {"defect_1000x1500.dft", tf::whole(tf::Kind::Defect, 1000, 1500)},
                         c.last});
        tobrinsim_plug("PE0001");
        ObjectStoreServer caseStore(www());
        serveDownloads(caseStore, QString());
        make();
        control->start(1);
        EXPECT_EQ(codesAfter(c.codes.size()), c.codes);
        const bool ok = c.codes.last() == 11;
        EXPECT_EQ(readFile(correction() + "/gain_1000x1500.gn"), ok ? gain : QByteArray("old gain"));
        EXPECT_FALSE(QFileInfo::exists(correction() + "/bomb.bin"));
        EXPECT_EQ(QFileInfo::exists(correction() + "/PE0001.zip"), ok) << "a package that does not unpack is not kept";
        EXPECT_EQ(QDir(sensorFolder() + "/PE0001/Correct").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"Default"});
        if (!ok)
            continue;
        // The notice of a finished download returns before the package is unpacked.
        spy->clear();
        control->slot_getsigDownloadFlag(true);
        EXPECT_TRUE(spy->isEmpty());
        EXPECT_EQ(codesAfter(2), (QList<int>{2, 11}));
    }
}

TEST_F(ControlModeTest, UnpackedPackageWithoutTheFilesEndsWith9)
{
    writePackage("/dir/client/59/PE0001.zip", {{"readme.txt", "nothing useful", false}});
    tobrinsim_plug("PE0001");
    serveDownloads();
    make();
    control->start(1);
    EXPECT_EQ(codesAfter(4, 1000ms), (QList<int>{16, 2, 2, 9}));
    EXPECT_EQ(store.requests().count("GET /dir/client/59/PE0001.zip"), 1);
}

TEST_F(ControlModeTest, UnplugWhileConnectedRestartsTheSearch)
{
    tobrinsim_plug("PE0001");
    writeCorrectionFiles(correction(), "1000x1500");
    make();
    control->start(5);
    ASSERT_EQ(codesAfter(3, 0ms), (QList<int>{16, 2, 11}));
    spy->clear();
    tobrinsim_unplug();
    EXPECT_EQ(codesAfter(2, 0ms).mid(0, 2), (QList<int>{16, 1}));
}

// The Tarn road closes (stop, then the object goes) while a check waits on a connect the core
// never ends: both return at once, and the check and the disconnect end behind them, bounded.
TEST_F(ControlModeTest, ClosingDuringACheckReturnsAtOnce)
{
    tobrinsim_plug("PE0001");
    tobrinsim_fault_command(2, TOBRINSIM_NEVER_END, 0);
    make();
    control->start(1);
    ASSERT_TRUE(waitUntil([] { return commandLog() == "2"; }, 10s));
    QElapsedTimer clock;
    clock.start();
    control->stop(true);
    control.reset();
    // Returning after the connect's own 5 s wait would be holding it.
    EXPECT_LT(clock.elapsed(), 2500);
    tobrinsim_fault_command(2, TOBRINSIM_NORMAL, 0);
    // The next control starts once the old link has ended and released the core, and finds the
    // sensor.
    writeCorrectionFiles(correction(), "1000x1500");
    make();
    control->start(1);
    EXPECT_EQ(codesAfter(3, 0ms), (QList<int>{16, 2, 11}));
}

TEST_F(ControlModeTest, TriggerChange)
{
    tobrinsim_plug("PE0001");
    writeCorrectionFiles(correction(), "1000x1500");
    make();
    EXPECT_FALSE(control->setTriggerModel(6, 200));  // not running: nothing sent
    control->start(1);
    ASSERT_EQ(codesAfter(3, 0ms), (QList<int>{16, 2, 11}));
    // The writes run behind the caller; their outcome follows.
    spy->clear();
    EXPECT_TRUE(control->setTriggerModel(6, 200));
    EXPECT_TRUE(spy->isEmpty());
    EXPECT_EQ(codesAfter(1, 0ms), QList<int>{8});
    EXPECT_EQ(control->getTarnData().triggerMode, 6);
    EXPECT_EQ(control->getTarnData().triggerThreshold, 200);
    EXPECT_EQ(control->settingFailure(), "");

    spy->clear();
    tobrinsim_fault_command(2002, TOBRINSIM_FAIL_EVENT, 70);
    EXPECT_TRUE(control->setTriggerModel(7, 300));
    EXPECT_EQ(codesAfter(1, 0ms), QList<int>{7});
    EXPECT_TRUE(control->settingFailure().endsWith("(70)")) << control->settingFailure().toStdString();
    EXPECT_EQ(control->getTarnData().triggerMode, 6);
    EXPECT_EQ(control->getTarnData().triggerThreshold, 200);
}

TEST_F(ControlModeTest, ImportForPESensor)
{
    tobrinsim_plug("PE0001");
    make();
    EXPECT_FALSE(control->importCorrectionFile(root() + "/import"));  // before start
    control->start(1);
    ASSERT_EQ(codesAfter(2, 300ms), (QList<int>{16, 2}));
    writeFile(correction() + "/gain_1000x1500.gn", "stale");
    writeCorrectionFiles(root() + "/import", "1000x1500");
    spy->clear();
    const std::string before = commandLog();
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(control->importCorrectionFile(root() + "/import"));
    EXPECT_GE(timer.elapsed(), 1000);
    EXPECT_EQ(codesAfter(1, 0ms), QList<int>{11});
    EXPECT_EQ(readFile(correction() + "/gain_1000x1500.gn"), tf::whole(tf::Kind::Gain, 1000, 1500));  // replaced
    // The module lets go of the templates it holds and reads the installed ones.
    EXPECT_EQ(commandLog().substr(before.size()), " 6:131072 6:1441792");

    spy->clear();
    writeFile(root() + "/empty/gain_1000x1500.gn", "only a gain");
    EXPECT_TRUE(control->importCorrectionFile(root() + "/empty"));
    EXPECT_EQ(codesOf(*spy), QList<int>{12});
}

// An exposure the sensor finds itself while the import's load of the templates is pending takes
// the load's place: the driver tells the load canceled, refuses commands while the exposure lasts,
// then takes the load again. The import tells the outcome of that load: loaded (11), or failed
// (10) only when the load itself fails.
TEST_F(ControlModeTest, ImportDuringAnExposureTellsTheLoadsOwnOutcome)
{
    const struct {
        const char *name;
        int fault, code;  // the load asked again once the exposure is done
        int state;
    } cases[] = {
        {"loaded after the exposure", TOBRINSIM_NORMAL, 0, 11},
        {"failing after the exposure", TOBRINSIM_FAIL_EVENT, 21, 10},
    };
    qputenv("QUILLON_TARN_IMPORT_WAIT_MS", "0");
    tobrinsim_plug("PE0001");
    writeCorrectionFiles(correction(), "1000x1500");
    make();
    control->start(1);
    ASSERT_EQ(codesAfter(3, 0ms), (QList<int>{16, 2, 11}));
    writeCorrectionFiles(root() + "/import", "1000x1500");
    const std::string load = "6:1441792";
    auto loads = [&](size_t from) {
        const std::string log = commandLog().substr(from);
        size_t n = 0;
        for (size_t at = log.find(load); at != std::string::npos; at = log.find(load, at + 1))
            ++n;
        return n;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = commandLog().size();
        // The release ends; the exposure's acquisition takes the load's place and refuses the
        // loads sent while it lasts; the load after it meets the case's fault.
        tobrinsim_fault_next(6, TOBRINSIM_NORMAL, 0);
        tobrinsim_fault_next(6, TOBRINSIM_CANCEL, 0);
        tobrinsim_fault_next(6, TOBRINSIM_REFUSE, 5);
        tobrinsim_fault_next(6, TOBRINSIM_REFUSE, 5);
        tobrinsim_fault_command(6, c.fault, c.code);
        spy->clear();
        EXPECT_TRUE(control->importCorrectionFile(root() + "/import"));
        EXPECT_EQ(codesAfter(1, 0ms), QList<int>{c.state}) << commandLog().substr(before);
        EXPECT_EQ(loads(before), 4u) << commandLog().substr(before);
        tobrinsim_fault_command(6, TOBRINSIM_NORMAL, 0);
    }
    qunsetenv("QUILLON_TARN_IMPORT_WAIT_MS");
}

// Gain and defect files of the right names that do not fit the sensor: each import is refused
// with 12 and a text naming the file and its fault, the installed templates stay byte-equal and
// the core is not asked to load anything.
TEST_F(ControlModeTest, ImportOfTemplatesThatDoNotFitTheSensorIsRefused)
{
    qputenv("QUILLON_TARN_IMPORT_WAIT_MS", "0");
    tobrinsim_plug("PE0001");
    writeCorrectionFiles(correction(), "1000x1500");
    const QByteArray gain = readFile(correction() + "/gain_1000x1500.gn");
    const QByteArray defect = readFile(correction() + "/defect_1000x1500.dft");
    make();
    control->start(1);
    ASSERT_EQ(codesAfter(3, 0ms), (QList<int>{16, 2, 11}));
    const QString stick = root() + "/stick";
    for (const tf::Case &c : tf::faultCases()) {
        SCOPED_TRACE(c.name);
        QDir(stick).removeRecursively();
        writeCorrectionFiles(stick, "1000x1500");
        writeFile(stick + "/" + tf::nameOf(c.kind, 1000, 1500), tf::faulty(c.kind, c.fault, 1000, 1500));
        spy->clear();
        const std::string before = commandLog();
        EXPECT_TRUE(control->importCorrectionFile(stick));
        EXPECT_EQ(codesOf(*spy), QList<int>{12});
        EXPECT_EQ(control->importFailure().toStdString(), tf::faultText(c.kind, c.fault, 1000, 1500, "PE0001").toStdString());
        EXPECT_EQ(readFile(correction() + "/gain_1000x1500.gn"), gain);
        EXPECT_EQ(readFile(correction() + "/defect_1000x1500.dft"), defect);
        EXPECT_EQ(commandLog(), before);
    }
    qunsetenv("QUILLON_TARN_IMPORT_WAIT_MS");
}

TEST_F(ControlModeTest, StartAndStopRules)
{
    make();
    control->start(0);
    control->start(-2);
    EXPECT_FALSE(control->isRunning());
    control->start(3);
    EXPECT_EQ(codesOf(*spy), QList<int>{16});
    control->start(3);  // running: only the counters
    EXPECT_EQ(codesOf(*spy), QList<int>{16});
    control->stop(false);
    EXPECT_TRUE(control->isRunning());
    control->start(3);
    EXPECT_EQ(codesAfter(1, 300ms), QList<int>{16});  // no new search
    control->stop(true);
    EXPECT_FALSE(control->isRunning());
}

QStringList logged;
void captureLogged(QtMsgType, const QMessageLogContext &, const QString &text)
{
    logged << text;
}

// Installed templates that cannot correct an image are not loaded at the connection, as those the
// module cannot load: 10 after 2, every correction switched off (the driver sets the option of
// its last connection again at the next one), and the log line names the file and its fault;
// whole templates are loaded with 11.
TEST_F(ControlModeTest, InstalledTemplatesThatCannotCorrectAreNotLoaded)
{
    for (const tf::SetCase &row : tf::wholeOrUncorrectable()) {
        SCOPED_TRACE(row.name);
        control.reset();
        tobrinsim_reset();
        QDir(sensorFolder() + "/PE0001").removeRecursively();
        writeCorrectionFiles(correction(), "1000x1500");
        if (row.faulty)
            writeFile(correction() + "/" + tf::nameOf(row.kind, 1000, 1500), tf::faulty(row.kind, row.fault, 1000, 1500));
        tobrinsim_plug("PE0001");
        logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureLogged);
        make();
        control->start(1);
        const QList<int> codes = codesAfter(3);
        qInstallMessageHandler(previous);
        EXPECT_EQ(codes, (QList<int>{16, 2, row.faulty ? 10 : 11}));
        EXPECT_EQ(commandLog().find("6:1441792") != std::string::npos, !row.faulty) << commandLog();
        EXPECT_EQ((" " + commandLog() + " ").find(" 6:0 ") != std::string::npos, row.faulty) << commandLog();
        if (row.faulty) {
            const QString line = "TarnControlMode    SENSOR_CorrectFile_Load_Fail   \"PE0001\" \"" +
                                 tf::faultText(row.kind, row.fault, 1000, 1500, "PE0001") + "\"";
            EXPECT_TRUE(logged.contains(line)) << logged.join("\n").toStdString();
        }
    }
}

}  // namespace

namespace {
QStringList tarnWarnings;
void keepTarnWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        tarnWarnings << text;
}
}  // namespace

// The switch the library makes in a work folder's config.ini, on a disk that does not take it (a
// small tmpfs in a private mount namespace, full, then read-only): false, the system's reason
// logged, the file byte for byte as it was; with room the switch is stored.
TEST(TarnIni, ASwitchTheDiskDoesNotTakeIsLoggedAndTheFileKept)
{
    using namespace quillon::testing;
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    const QString folder = QDir::currentPath() + "/PE0007";
    const SmallDisk tmpfs(folder, 64 * 1024);
    ASSERT_TRUE(tmpfs.mounted());
    const QString file = folder + "/config.ini";
    const QByteArray old = "[SDK]\nCfg_AllowMismatchSN=0\n\n[System]\nCfg_ProductNo=111\n";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(old) == old.size());
    }
    const struct {
        const char *name;
        std::function<bool()> refuse, take;
        const char *reason;
    } disks[] = {
        {"full", [&] { return fillDisk(folder + "/filler"); }, [&] { return QFile::remove(folder + "/filler"); },
         "No space left on device"},
        {"read-only",
         [&] { return ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; },
         [&] { return ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT, nullptr) == 0; },
         "Read-only file system"},
    };
    for (const auto &d : disks) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(d.refuse());
        tarnWarnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepTarnWarnings);
        const bool stored = TarnControlModeDLL::uptatetINI(file, "SDK/Cfg_AllowMismatchSN", "1");
        qInstallMessageHandler(previous);
        EXPECT_FALSE(stored);
        ASSERT_EQ(tarnWarnings.size(), 1);
        EXPECT_TRUE(tarnWarnings[0].contains(file) && tarnWarnings[0].endsWith(QString("- ") + d.reason))
            << tarnWarnings[0].toStdString();
        QString value;
        EXPECT_TRUE(TarnControlModeDLL::loadINI(file, "SDK/Cfg_AllowMismatchSN", value));
        EXPECT_EQ(value, "0");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), old);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^(?!filler$)")),
                  QStringList{"config.ini"}) << "nothing left beside it";
        ASSERT_TRUE(d.take());
    }
    EXPECT_TRUE(TarnControlModeDLL::uptatetINI(file, "SDK/Cfg_AllowMismatchSN", "1"));
    QString value;
    TarnControlModeDLL::loadINI(file, "SDK/Cfg_AllowMismatchSN", value);
    EXPECT_EQ(value, "1");
}
