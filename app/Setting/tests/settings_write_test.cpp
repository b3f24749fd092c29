// The settings and remembered logins the GUI thread writes, with the disk busy (dd syncing 2 GB at a
// time, over and over, on the same file system): the event loop never waits on the disk, readers
// of this process read the new content at once, and the files hold it once written. A writer killed
// at any point leaves the old file or the new one, never an empty or mixed one; two programs
// writing other keys of one file keep both; a value changed again while its write syncs ends on
// disk as the newest. A link is written where it leads, the file keeping its mode and owner; no
// room to compose in memory still writes; a program's end past its bound says what it left.
#include <QApplication>
#include <QCoreApplication>
#include <QLockFile>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <quillon/testing/TestSupport.h>

#include "Global/Global.h"
#include "Landing/Configur_IP.h"
#include "Landing/UserMemory.h"
#include "LoopGap.h"
#include "Main/StartUp.h"
#include "Diagnose/Export.h"
#include "Landing/Configur_IP.h"
#include "Patient/PatientInterfacePreview.h"
#include "PatientInformation/PatientInformation.h"
#include "HVKWidget/DiagnoseView.h"
#include "RQDSensor.h"
#include "Records/Patients.h"
#include "Report/ReportSetting.h"
#include "Report/ReportTool.h"
#include "SQLService/Service.h"
#include "Setting/SettingInterfaceBasic.h"
#include "Setting/SettingInterfaceDevice.h"
#include "Setting/SettingInterfaceIp.h"
#include "Setting/SettingInterfaceProcessing.h"
#include "Setting/XRaySource.h"
#include "Landing/ShellMessage.h"
#include "Setting/SettingStore.h"
#include "Tools/BackgroundWrite.h"

namespace {

using namespace std::chrono_literals;

constexpr int kKeys = 400;  // a file of some 20 KB: a write of it is not one block

// The values of one generation: every key of group holds it.
QVector<quillon::platform::SettingValue> generation(const QString &group, int n)
{
    QVector<quillon::platform::SettingValue> values;
    for (int k = 0; k < kKeys; ++k)
        values.append({QStringLiteral("%1/key%2").arg(group).arg(k), QStringLiteral("%1-%2").arg(n).arg(QString(40, 'v'))});
    return values;
}

// The one generation every key of group holds in the file; -1 when missing, -2 when mixed or cut.
int generationOnDisk(const QString &path, const QString &group)
{
    if (!QFileInfo::exists(path))
        return -1;
    QSettings settings(path, QSettings::IniFormat);
    int seen = -2;
    for (int k = 0; k < kKeys; ++k) {
        const QString text = settings.value(QStringLiteral("%1/key%2").arg(group).arg(k)).toString();
        const int n = text.section('-', 0, 0).toInt();
        if (text.isEmpty() || (k > 0 && n != seen))
            return -2;
        seen = n;
    }
    return seen;
}

// True when every key of group holds one generation, or none holds any: never a cut or mixed file.
bool wholeOrAbsent(const QString &path, const QString &group)
{
    QSettings settings(path, QSettings::IniFormat);
    int seen = 0;
    for (int k = 0; k < kKeys; ++k) {
        const QString text = settings.value(QStringLiteral("%1/key%2").arg(group).arg(k)).toString();
        const int n = text.isEmpty() ? -1 : text.section('-', 0, 0).toInt();
        if (k > 0 && n != seen)
            return false;
        seen = n;
    }
    return true;
}

// A writing program: this test program started again with QUILLON_SETTINGS_WRITER="path group
// from [to [plain]]", writing generation after generation of group into path (through the settings
// class itself when plain, as another program of the suite does) and saying each once written.
__attribute__((constructor)) void runAsWriterWhenAsked()
{
    const char *asked = std::getenv("QUILLON_SETTINGS_WRITER");
    if (!asked)
        return;
    const QStringList args = QString::fromLocal8Bit(asked).split(' ');
    int argc = 1;
    char name[] = "writer";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const int last = args.value(3, "1000000").toInt();
    const bool plain = args.value(4) == "plain";
    for (int n = args.value(2).toInt(); n <= last; ++n) {
        if (plain) {
            QSettings settings(args.value(0), QSettings::IniFormat);
            for (const quillon::platform::SettingValue &v : generation(args.value(1), n))
                settings.setValue(v.key, v.value);
            settings.sync();
            if (settings.status() != QSettings::NoError)
                std::_Exit(2);
            std::printf("%d\n", n);
            std::fflush(stdout);
            continue;
        }
        BackgroundWrite::settings(args.value(0), generation(args.value(1), n));
        QStringList failures;
        if (!BackgroundWrite::waitAll(quillon::testing::scaledMs(60000), &failures) || !failures.isEmpty())
            std::_Exit(2);
        std::printf("%d\n", n);
        std::fflush(stdout);
    }
    std::_Exit(0);
}

// A program ending with a write it could not finish: this test program started again with
// QUILLON_SETTINGS_ENDING="path", handing one value over for path and ending at once.
__attribute__((constructor)) void runAsEndingProgramWhenAsked()
{
    const char *asked = std::getenv("QUILLON_SETTINGS_ENDING");
    if (!asked)
        return;
    int argc = 1;
    char name[] = "ending";
    char *argv[] = {name, nullptr};
    {
        QCoreApplication app(argc, argv);
        BackgroundWrite::settings(QString::fromLocal8Bit(asked), {{"Login/LastUser", "dr-ana"}});
        std::printf("handed\n");
        std::fflush(stdout);
    }
    std::exit(0);
}

// Holds the settings writer of every file matches takes (every file without it) until letGo();
// end() lets go and removes the hook, as does the end of its scope.
class WriteHold
{
public:
    explicit WriteHold(std::function<bool(const QString &)> matches = {})
    {
        BackgroundWrite::setWritingHook([this, matches](const QString &file) {
            if (matches && !matches(file))
                return;
            std::unique_lock<std::mutex> lock(m_);
            ++held_;
            cv_.notify_all();
            cv_.wait(lock, [&] { return release_; });
        });
    }
    ~WriteHold() { end(); }
    // Waits until count writers are held (or have been).
    bool waitHeld(int count = 1)
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(quillon::testing::scaledMs(10000)),
                            [&] { return held_ >= count; });
    }
    void letGo()
    {
        std::lock_guard<std::mutex> lock(m_);
        release_ = true;
        cv_.notify_all();
    }
    // Lets go after ms unless let go before.
    void letGoWithin(int ms)
    {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait_for(lock, std::chrono::milliseconds(quillon::testing::scaledMs(ms)), [&] { return release_; });
        release_ = true;
        cv_.notify_all();
    }
    void end()
    {
        letGo();
        BackgroundWrite::setWritingHook(nullptr);
    }
    int held()
    {
        std::lock_guard<std::mutex> lock(m_);
        return held_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int held_ = 0;
    bool release_ = false;
};

// Two loops of dd writing and syncing 2 GB in folder again and again, until destroyed.
class DiskLoad
{
public:
    explicit DiskLoad(const QString &folder) : files_{QFile::encodeName(folder + "/load1.bin"), QFile::encodeName(folder + "/load2.bin")}
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::execl("/bin/sh", "sh", "-c",
                    "for f in \"$0\" \"$1\"; do "
                    "(while :; do dd if=/dev/zero of=\"$f\" bs=1M count=2000 conv=fdatasync 2>/dev/null; done) & "
                    "done; wait",
                    files_[0].constData(), files_[1].constData(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
        // The disk is busy before anything is measured: past the point where the system writes back.
        EXPECT_TRUE(quillon::testing::waitUntil(
            [this] { return QFileInfo(QFile::decodeName(files_[0])).size() > (1 << 30); }, 120s))
            << "dd never got going";
    }
    ~DiskLoad()
    {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        for (const QByteArray &file : files_)
            ::unlink(file.constData());
    }

private:
    QByteArray files_[2];
    pid_t pid_ = -1;
};

// Runs work as one turn of the event loop, the loop going on around it.
void inTheLoop(const std::function<void()> &work)
{
    bool done = false;
    QTimer::singleShot(0, [&] {
        work();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    quillon::testing::settle(30);
}

QStringList settled()
{
    QStringList failures;
    EXPECT_TRUE(BackgroundWrite::waitAll(quillon::testing::scaledMs(120000), &failures)) << "a writer did not end";
    return failures;
}

QStringList leftBeside(const QString &folder)
{
    return QDir(folder).entryList({".*.??????", "*.lock"}, QDir::Files | QDir::Hidden | QDir::System);
}

class SettingsWrite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        Global::setDataRoot(dir_.path());
    }
    void TearDown() override
    {
        settled();
        Global::setDataRoot(QString());
        StartUp::requestRelaunch(false);
        Global::setLanguageList({});
        Global::setLanguageIndex(0);
    }
    QString config(const char *file) const { return dir_.path() + "/Config/" + file; }

    QTemporaryDir dir_{QDir::currentPath() + "/settings-write-XXXXXX"};
};

TEST_F(SettingsWrite, EveryRoadLeavesTheLoopRunningOnABusyDiskAndReadsTheNewContentAtOnce)
{
    struct Road {
        const char *name;
        std::function<void()> work;   // on the GUI thread
        std::function<void()> check;  // read back at once, and again once on disk
        QStringList files;            // on disk afterwards
    };
    std::vector<Road> roads = {
        {"the first read of every settings file",
         [] {
             LoopGap::makeSettingsFiles();
             SettingStore store;
             EXPECT_EQ(store.GetOEMSetting(), "0");
             EXPECT_EQ(store.GetLanguageSetting(), "EN");
             EXPECT_FLOAT_EQ(store.GetMeasurementFactorSetting(), 0.02f);
         },
         [] {
             SettingStore store;
             EXPECT_EQ(store.GetOEMSetting(), "0");
             EXPECT_EQ(store.GetApertureSetting(), (QStringList{"1", "1"}));
             EXPECT_EQ(store.GetDICOMStorageSetting(), QStringList{"0"});
         },
         {"HVKOEM.ini", "HVKSetting.ini", "RERAZORU.ini", "HVKCountrySetting.ini", "HVKMeasurementFactor.ini"}},
        {"a setting changed twice",
         [] {
             SettingStore store;
             ASSERT_TRUE(store.UpdateLanguageSetting("CH"));
             ASSERT_TRUE(store.UpdateLanguageSetting("FR"));
         },
         [] {
             SettingStore store;
             EXPECT_EQ(store.GetLanguageSetting(), "FR");
         },
         {"HVKSetting.ini"}},
        {"the remembered logins at a sign-in",
         [] { ASSERT_TRUE(UserMemory::write({{"g1", "1", "0", "Admin", "1"}, {"g2", "0", "0", "Bob", ""}})); },
         [] {
             QList<DocEntry> docs;
             ASSERT_TRUE(UserMemory::read(docs));
             ASSERT_EQ(docs.size(), 2);
             EXPECT_EQ(docs.at(1).name, "Bob");
         },
         {"Users.json"}},
        {"the serial-number list",
         [] { SettingStore().UpdateSerialNumberList({{"A1", 3}, {"B2", 1}}); },
         [] {
             QList<SerialNumberEntry> list;
             ASSERT_TRUE(SettingStore().GetSerialNumberList(list));
             ASSERT_EQ(list.size(), 2);
             EXPECT_EQ(list.at(0).times, 3);
         },
         {"SerialNumber.json"}},
    };
    // A page's Reboot: its window answered and the program started again once the setting is stored.
    const auto relaunchedOnceStored = [] {
        EXPECT_TRUE(quillon::testing::waitUntil([] { return StartUp::relaunchRequested(); },
                                                std::chrono::milliseconds(quillon::testing::scaledMs(120000))))
            << "no restart once stored";
    };
    auto device = std::make_shared<std::unique_ptr<SettingInterfaceDevice>>();
    roads.push_back({"the device page's exposure time and Reboot",
                     [device] {
                         StartUp::requestRelaunch(false);
                         *device = std::make_unique<SettingInterfaceDevice>();
                         QSpinBox *time = (*device)->findChild<QSpinBox *>("spinBox_time");
                         time->setValue(time->value() + 7);
                         (*device)->findChild<QPushButton *>("pushButton_restart")->click();
                     },
                     [device, relaunchedOnceStored] {
                         relaunchedOnceStored();
                         EXPECT_EQ(SettingStore().GetKPExposureTimeSetting(),
                                   QString::number((*device)->findChild<QSpinBox *>("spinBox_time")->value()));
                     },
                     {"HVKSetting.ini"}});
    auto basic = std::make_shared<std::unique_ptr<SettingInterfaceBasic>>();
    roads.push_back({"the basic page's language and Reboot",
                     [basic] {
                         StartUp::requestRelaunch(false);
                         Global::setLanguageList({"CH", "EN"});
                         Global::setLanguageIndex(1);  // the language in force, as the file holds it
                         *basic = std::make_unique<SettingInterfaceBasic>();
                         (*basic)->ReceiveInitSettingInterfaceBasic();
                         QComboBox *chooser = (*basic)->languageChooser();
                         chooser->setCurrentIndex(0);
                         emit chooser->activated(0);
                         (*basic)->findChild<QPushButton *>("pushButton_restart")->click();
                     },
                     [relaunchedOnceStored] {
                         relaunchedOnceStored();
                         EXPECT_EQ(SettingStore().GetLanguageSetting(), "CH");
                     },
                     {"HVKSetting.ini"}});
    DiskLoad load(dir_.path());
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        QDir(dir_.path() + "/Config").removeRecursively();
        // The settings files a program that ran once has, but for the first read.
        const bool first = QByteArray(road.name).startsWith("the first read");
        if (first)
            Global::setDataRoot(QString());
        std::optional<LoopGap> made;
        made.emplace();
        made.reset();
        EXPECT_EQ(settled(), QStringList());
        LoopGap gap;
        Global::setDataRoot(dir_.path());
        inTheLoop(road.work);
        road.check();
        RecordProperty(std::string(road.name) + " longestLoopGapMs", int(gap.longestMs()));
        // A wait on the disk is time the thread slept; a loaded machine only stretches its turns.
        EXPECT_LT(gap.longestWaitMs(), 200) << "the GUI thread waited on the disk: " << gap.longestWaitIn();
        EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
        EXPECT_EQ(settled(), QStringList());
        road.check();
        for (const QString &file : road.files)
            EXPECT_TRUE(QFileInfo(dir_.path() + "/Config/" + file).size() > 0) << file.toStdString();
        EXPECT_EQ(leftBeside(dir_.path() + "/Config"), QStringList()) << "nothing of a write left beside the files";
    }
}

TEST_F(SettingsWrite, AWriterKilledAtAnyPointLeavesTheOldFileOrTheNewOneWhole)
{
    const QString path = config("Killed.ini");
    int lastSaid = 0;
    QStringList killed;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLON_SETTINGS_WRITER", QStringLiteral("%1 G %2").arg(path).arg(lastSaid + 1));
        writer.setProcessEnvironment(env);
        writer.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=-*"});
        ASSERT_TRUE(writer.waitForStarted());
        // Killed after its round-th written generation: mid-way through the next one.
        int said = lastSaid;
        while (said < lastSaid + 1 + round % 3) {
            ASSERT_TRUE(writer.canReadLine() || writer.waitForReadyRead(quillon::testing::scaledMs(60000)))
                << "the writer said nothing";
            while (writer.canReadLine())
                said = writer.readLine().trimmed().toInt();
        }
        ::kill(pid_t(writer.processId()), SIGKILL);
        ASSERT_TRUE(writer.waitForFinished());
        while (writer.canReadLine())
            said = writer.readLine().trimmed().toInt();
        const int onDisk = generationOnDisk(path, "G");
        EXPECT_GE(onDisk, said) << "whole, and at least what was said written";
        EXPECT_LE(onDisk, said + 1);
        lastSaid = std::max(said, onDisk);
        killed << QString::number(writer.processId());
    }
    // What the killed writers left (a file beside, a scratch in memory) goes with the next write, and
    // so does what a writer that surely ended left; a live writer's and another machine's stay.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const QString host = QSysInfo::machineHostName();
    const QString dead = QStringLiteral("%1-%2").arg(host).arg(ended);
    const QString live = QStringLiteral("%1-%2").arg(host).arg(::getpid());
    const QString elsewhere = QStringLiteral("another-%1-%2").arg(host).arg(ended);
    const auto plant = [](const QString &file) {
        QFile f(file);
        return QDir().mkpath(QFileInfo(file).absolutePath()) && f.open(QIODevice::WriteOnly) && f.write("[G]\n") == 4;
    };
    ASSERT_TRUE(plant(config(".Killed.ini.") + dead + ".AbC123"));
    ASSERT_TRUE(plant(config(".Killed.ini.") + live + ".AbC123"));
    ASSERT_TRUE(plant(config(".Killed.ini.") + elsewhere + ".AbC123"));
    ASSERT_TRUE(plant(config(".quillon-settings-") + dead + ".AbC123/settings.ini"));
    ASSERT_TRUE(plant("/dev/shm/quillon-settings-" + dead + ".AbC123/settings.ini.AbCdEf"));
    killed << QString::number(ended);
    BackgroundWrite::settings(path, generation("G", lastSaid + 1));
    EXPECT_EQ(settled(), QStringList());
    EXPECT_EQ(generationOnDisk(path, "G"), lastSaid + 1);
    QStringList kept = {".Killed.ini." + live + ".AbC123", ".Killed.ini." + elsewhere + ".AbC123"};
    kept.sort();
    EXPECT_EQ(leftBeside(config("")), kept);
    for (const QString &file : kept)
        QFile::remove(config("") + file);
    EXPECT_EQ(QDir(config("")).entryList({".quillon-settings-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
    for (const QString &pid : killed)
        EXPECT_EQ(QDir("/dev/shm").entryList({"quillon-settings-*-" + pid + ".??????"}, QDir::Dirs), QStringList());
    QDir("/dev/shm/quillon-settings-" + dead + ".AbC123").removeRecursively();
}

// Two programs write other keys of one file, the second through our writer or through the settings
// class as another program of the suite does, while a third (this one) reads it all along.
TEST_F(SettingsWrite, TwoProgramsWritingOtherKeysOfOneFileKeepBoth)
{
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "the second through the settings class" : "both through our writer");
        const QString path = config(plain ? "SharedPlain.ini" : "Shared.ini");
        QProcess a, b;
        for (QProcess *p : {&a, &b}) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QUILLON_SETTINGS_WRITER", QStringLiteral("%1 %2 1 30%3")
                                                      .arg(path, p == &a ? "A" : "B", p == &b && plain ? " plain" : ""));
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=-*"});
        }
        int reads = 0, cut = 0;
        while (a.state() != QProcess::NotRunning || b.state() != QProcess::NotRunning) {
            if (QFileInfo::exists(path)) {
                ++reads;
                if (!wholeOrAbsent(path, "A") || !wholeOrAbsent(path, "B"))
                    ++cut;
            }
            // Read again at the next word of either writer, or soon: a pace, not a wait for anything.
            (a.state() != QProcess::NotRunning ? a : b).waitForReadyRead(2);
            a.waitForFinished(0);
            b.waitForFinished(0);
            a.readAllStandardOutput();
            b.readAllStandardOutput();
        }
        EXPECT_GT(reads, 0);
        EXPECT_EQ(cut, 0) << "of " << reads << " reads during the writes";
        for (QProcess *p : {&a, &b}) {
            EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p->exitCode(), 0);
        }
        EXPECT_EQ(generationOnDisk(path, "A"), 30);
        EXPECT_EQ(generationOnDisk(path, "B"), 30);
        EXPECT_EQ(leftBeside(config("")), QStringList());
    }
}

TEST_F(SettingsWrite, AValueChangedAgainWhileItsWriteSyncsEndsOnDiskAsTheNewest)
{
    const QString path = config("HVKSetting.ini");
    WriteHold hold([](const QString &file) { return file.endsWith("/HVKSetting.ini"); });
    SettingStore store;
    ASSERT_TRUE(store.UpdateLanguageSetting("CH"));
    ASSERT_TRUE(hold.waitHeld(1));
    ASSERT_EQ(hold.held(), 1);
    // The first write is under way with "CH"; the user changes it again meanwhile.
    ASSERT_TRUE(store.UpdateLanguageSetting("FR"));
    EXPECT_EQ(store.GetLanguageSetting(), "FR");
    hold.letGo();
    EXPECT_EQ(settled(), QStringList());
    hold.end();
    EXPECT_EQ(hold.held(), 2) << "the newer value is written after the one under way";
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("BaseSetting/Language").toString(), "FR");
    EXPECT_EQ(store.GetLanguageSetting(), "FR");
}

TEST_F(SettingsWrite, ALinkedFileOrFolderIsWrittenWhereItLeadsKeepingItsModeAndOwner)
{
    struct Row {
        const char *name;
        bool linkedFile;
        bool linkedFolder;
        mode_t mode;
    };
    const Row rows[] = {
        {"the file a link", true, false, 0600},
        {"the folder a link", false, true, 0640},
        {"both links", true, true, 0600},
        {"a plain file of 0600", false, false, 0600},
    };
    const bool root = ::geteuid() == 0;
    int n = 0;
    for (const Row &row : rows) {
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (whole ? ", whole content" : ", values"));
            const QString base = dir_.path() + QStringLiteral("/case%1").arg(++n);
            const QString real = base + "/real";
            ASSERT_TRUE(QDir().mkpath(real));
            const QString folder = row.linkedFolder ? base + "/Config" : real;
            if (row.linkedFolder) {
                ASSERT_TRUE(QFile::link(real, folder));
            }
            const QString target = real + "/Target.ini";
            QString path = folder + "/Target.ini";
            if (row.linkedFile) {
                // The link in another folder than its file, or in the linked folder beside it.
                path = row.linkedFolder ? folder + "/Link.ini" : base + "/kept/Link.ini";
                ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
                ASSERT_TRUE(QFile::link(target, path));
            }
            {
                QSettings before(target, QSettings::IniFormat);
                before.setValue("Other/kept", "yes");
            }
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), row.mode), 0);
            if (root) {
                ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 4321, 4322), 0);
            }
            if (whole)
                BackgroundWrite::bytes(path, "[Login]\nLastUser=dr-ana\n[Other]\nkept=yes\n");
            else
                BackgroundWrite::settings(path, {{"Login/LastUser", "dr-ana"}});
            EXPECT_EQ(settled(), QStringList());
            EXPECT_EQ(QFileInfo(path).isSymLink(), row.linkedFile) << "the link stays a link";
            EXPECT_EQ(QFileInfo(folder).isSymLink(), row.linkedFolder);
            QSettings after(target, QSettings::IniFormat);
            EXPECT_EQ(after.value("Login/LastUser").toString(), "dr-ana") << "the file the link leads to holds it";
            EXPECT_EQ(after.value("Other/kept").toString(), "yes");
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, row.mode);
            if (root) {
                EXPECT_EQ(st.st_uid, 4321u);
                EXPECT_EQ(st.st_gid, 4322u);
            }
            EXPECT_EQ(leftBeside(real), QStringList());
        }
    }
}

// A folder no scratch file can be made in: a full or read-only memory file system, a temporary
// folder that is not there. The value is still written; a folder read-only after the hand-over is
// told and its old file kept whole.
TEST_F(SettingsWrite, NoRoomToComposeInMemoryStillWritesAndAReadOnlyFolderIsTold)
{
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    ASSERT_EQ(::mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=65536"), 0) << std::strerror(errno);
    ASSERT_TRUE(quillon::testing::fillDisk("/dev/shm/filler"));
    const QString path = config("Scratch.ini");
    int n = 0;
    const auto writeAndCheck = [&](const char *what) {
        SCOPED_TRACE(what);
        BackgroundWrite::settings(path, generation("G", ++n));
        EXPECT_EQ(settled(), QStringList());
        EXPECT_EQ(generationOnDisk(path, "G"), n);
        EXPECT_EQ(QDir(config("")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({"Scratch.ini"}))
            << "no scratch left beside";
    };
    writeAndCheck("memory full");
    const QByteArray temp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(dir_.path() + "/not-there"));
    writeAndCheck("memory full, temporary folder not there");
    ASSERT_EQ(::umount2("/dev/shm", MNT_DETACH), 0);
    ASSERT_EQ(::mount("tmpfs", "/dev/shm", "tmpfs", MS_RDONLY, "size=65536"), 0) << std::strerror(errno);
    writeAndCheck("memory read-only, temporary folder not there");
    ASSERT_EQ(::umount2("/dev/shm", MNT_DETACH), 0);
    qputenv("TMPDIR", temp);

    // The folder goes read-only while the write waits to start.
    WriteHold hold;
    QString told;
    BackgroundWrite::setFailureHandler([&](const QString &file, const QString &reason) { told = file + ": " + reason; });
    BackgroundWrite::settings(path, generation("G", n + 1));
    ASSERT_TRUE(hold.waitHeld());
    const QByteArray folder = QFile::encodeName(config(""));
    ASSERT_EQ(::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    hold.letGo();
    const QStringList failures = settled();
    hold.end();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().contains("Scratch.ini")) << failures.first().toStdString();
    EXPECT_TRUE(failures.first().contains("Read-only", Qt::CaseInsensitive)) << failures.first().toStdString();
    EXPECT_TRUE(quillon::testing::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return !told.isEmpty();
        },
        std::chrono::milliseconds(quillon::testing::scaledMs(10000))))
        << "the user is told";
    BackgroundWrite::setFailureHandler(nullptr);
    EXPECT_EQ(generationOnDisk(path, "G"), n) << "the old file whole";
    ASSERT_EQ(::umount2(folder.constData(), MNT_DETACH), 0);
}

// Another program holds the file's lock (stopped, or on a hung disk) as the program ends: the end
// waits no longer than its bound and says what was not written.
TEST_F(SettingsWrite, AnEndWithAWriteHeldPastTheBoundEndsWithinItAndSaysWhatWasNotWritten)
{
    const QString path = config("Held.ini");
    ASSERT_TRUE(QDir().mkpath(config("")));
    QLockFile held(path + ".lock");
    ASSERT_TRUE(held.tryLock(0));
    QProcess ending;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILLON_SETTINGS_ENDING", path);
    ending.setProcessEnvironment(env);
    QElapsedTimer clock;
    ending.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=-*"});
    ASSERT_TRUE(ending.waitForStarted());
    ASSERT_TRUE(ending.waitForReadyRead(quillon::testing::scaledMs(30000)));
    clock.start();
    ASSERT_TRUE(ending.waitForFinished(quillon::testing::scaledMs(20000) + 10000)) << "the end overran its bound";
    EXPECT_LT(clock.elapsed(), 20000 + quillon::testing::scaledMs(5000));
    EXPECT_EQ(ending.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ending.exitCode(), 0);
    const QString said = QString::fromLocal8Bit(ending.readAllStandardError());
    EXPECT_TRUE(said.contains("not stored: " + path + ": still being written after 20 s (Login/LastUser)"))
        << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A page's save hands its write over and is answered once the write is down: with the file's writer
// held (a disk that takes its time), the click returns at once, the page's control is busy and
// nothing follows from the save until the writer goes on; then the program starts again.
TEST_F(SettingsWrite, APageSaveWaitsOnNoWriterAndActsOnceItsSettingIsDown)
{
    struct Road {
        const char *name;
        std::function<QWidget *()> open;  // the page, as the user has it
        std::function<void(QWidget *)> change;
        std::function<QString()> stored;
        QString expected;
        const char *file;
        const char *button = "pushButton_restart";
        // What follows once stored: the program starts again, unless told otherwise.
        std::function<bool()> acted = [] { return StartUp::relaunchRequested(); };
    };
    auto refreshed = std::make_shared<bool>(false);
    const std::vector<Road> roads = {
        {"device page: exposure time and Reboot",
         [] { return new SettingInterfaceDevice; },
         [](QWidget *page) {
             QSpinBox *time = page->findChild<QSpinBox *>("spinBox_time");
             time->setValue(time->value() + 7);
         },
         [] { return SettingStore().GetKPExposureTimeSetting(); },
         QString(),
         "HVKKPSensorSetting.ini"},
        {"basic page: language and Reboot",
         [] {
             auto *page = new SettingInterfaceBasic;
             page->ReceiveInitSettingInterfaceBasic();
             return page;
         },
         [](QWidget *page) {
             QComboBox *chooser = static_cast<SettingInterfaceBasic *>(page)->languageChooser();
             chooser->setCurrentIndex(0);
             emit chooser->activated(0);
         },
         [] { return SettingStore().GetLanguageSetting(); },
         "CH",
         "HVKSetting.ini"},
        {"network page: server address",
         [] {
             SettingStore().UpdateIpAddress_Port("127.0.0.1", "8003");
             auto *page = new SettingInterfaceIp(nullptr);
             page->ReceiveSettingInterfaceIp();
             return page;
         },
         [](QWidget *page) {
             page->findChild<QLineEdit *>("lineEdit_ip")->setText("127.0.0.1");
             page->findChild<QLineEdit *>("lineEdit_port")->setText("65000");
         },
         [] { return SettingStore().GetIpAddress_Port().join(':'); },
         "127.0.0.1:65000",
         "HVKSetting.ini",
         "pushButton_modify"},
        {"report settings dialog: OK",
         [refreshed] {
             *refreshed = false;
             auto *dialog = new ReportSetting;
             dialog->ReceiveInitReportSetting();
             dialog->show();
             QObject::connect(dialog, &ReportSetting::SendRefresh, [refreshed] { *refreshed = true; });
             return dialog;
         },
         [](QWidget *dialog) { dialog->findChild<QCheckBox *>("checkBox_h0")->setChecked(false); },
         [] { return SettingStore().GetReportSetting().value(1); },
         QString(),
         "HVKSetting.ini",
         "pushButton_ok",
         [refreshed] { return *refreshed; }},
    };
    // The restart's notice is answered at once.
    ShellMessage::setWatcher([](QMessageBox::Icon, const QString &, const QString &) { return QMessageBox::Ok; });
    Global::setLanguageList({"CH", "EN"});
    for (const bool closed : {false, true})
    for (const Road &road : roads) {
        SCOPED_TRACE(std::string(road.name) + (closed ? ", the page closed during the wait" : ""));
        ASSERT_EQ(settled(), QStringList());  // the last row's page wrote as it ended
        QDir(dir_.path() + "/Config").removeRecursively();
        Global::setLanguageIndex(1);
        { LoopGap made; }
        ASSERT_EQ(settled(), QStringList());
        std::unique_ptr<QWidget> page(road.open());
        const QString before = road.stored();
        road.change(page.get());
        QPushButton *reboot = page->findChild<QPushButton *>(road.button);
        ASSERT_NE(reboot, nullptr);
        ASSERT_TRUE(reboot->isEnabled());

        const QString path = config(road.file);
        WriteHold hold([&path](const QString &file) { return file == path; });
        // Another setting of the same file is being put down as the user presses Reboot.
        BackgroundWrite::settings(path, {{"Elsewhere/key", "1"}});
        ASSERT_TRUE(hold.waitHeld());
        // A save that waited for the writer would hold the loop until this lets go.
        std::thread bound([&] { hold.letGoWithin(3000); });
        StartUp::requestRelaunch(false);
        LoopGap gap;
        inTheLoop([&] { reboot->click(); });
        const qint64 clicked = gap.longestWaitMs();
        const qint64 turn = gap.longestMs();
        const bool answeredEarly = road.acted();
        const bool busy = !reboot->isEnabled() || !reboot->parentWidget()->isEnabled();
        if (closed)
            page.reset();  // the save is kept, told to no one it was about, and starts nothing
        hold.letGo();
        bound.join();
        EXPECT_LT(clicked, 200) << "the GUI thread waited for the file's writer";
        EXPECT_LT(turn, LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
        EXPECT_FALSE(answeredEarly) << "the save acted before its setting was down";
        EXPECT_TRUE(busy) << "the save's button stayed pressable while it was under way";
        if (closed) {
            EXPECT_EQ(settled(), QStringList());
            // The answer was posted before its writer ended: this turn delivers it.
            QCoreApplication::sendPostedEvents();
            EXPECT_FALSE(road.acted());
        } else {
            EXPECT_TRUE(quillon::testing::waitUntil(road.acted,
                                                    std::chrono::milliseconds(quillon::testing::scaledMs(30000))))
                << "nothing followed once stored";
        }
        if (!closed && QByteArray(road.button) == "pushButton_restart") {
            EXPECT_TRUE(reboot->isEnabled() && reboot->parentWidget()->isEnabled()) << "Reboot stayed busy";
        }
        hold.end();
        EXPECT_EQ(settled(), QStringList());
        const QString now = road.stored();
        EXPECT_NE(now, before);
        if (!road.expected.isEmpty()) {
            EXPECT_EQ(now, road.expected);
        }
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("Elsewhere/key").toString(), "1");
    }
    ShellMessage::setWatcher(nullptr);
}

TEST_F(SettingsWrite, EverySaveOfAPageLeavesTheLoopTurningWhileItsWriterIsHeldAndIsToldOnceDown)
{
    struct Road {
        const char *name;
        std::function<QWidget *()> open;     // the page, as the user has it
        std::function<void(QWidget *)> save;  // the change and the press that stores it
        std::function<QString()> stored;
        QString expected;
        // What the page does once its values are down (empty: nothing but the values).
        std::function<bool(QWidget *)> acted = {};
    };
    Service service(nullptr);
    Patients patients;
    auto said = std::make_shared<int>(0);
    const std::vector<Road> roads = {
        {"settings window hidden: processing page",
         [] {
             auto *page = new SettingInterfaceProcessing;
             page->ReceiveInitProcessing();
             return page;
         },
         [](QWidget *page) {
             page->findChild<QComboBox *>("comboBox_magnifier")->setCurrentIndex(2);
             page->findChild<QComboBox *>("comboBox_flash")->setCurrentIndex(0);
             static_cast<SettingInterfaceProcessing *>(page)->hideAndSave();
         },
         [] { return SettingStore().GetApertureSetting().join(' '); },
         "2 0"},
        {"settings window hidden: basic page",
         [] {
             auto *page = new SettingInterfaceBasic;
             page->ReceiveInitSettingInterfaceBasic();
             return page;
         },
         [](QWidget *page) {
             page->findChild<QComboBox *>("comboBox_tooth_code")->setCurrentText("FDI");
             static_cast<SettingInterfaceBasic *>(page)->hideAndSave();
         },
         [] { return SettingStore().GetBaseSetting().value(2); },
         "FDI"},
        {"processing page: image correction set",
         [] {
             auto *page = new SettingInterfaceProcessing;
             page->ReceiveInitProcessing();
             // The image page stores the correction as it does, within the settings page's save.
             QObject::connect(page, &SettingInterfaceProcessing::SendImageCorrection, [](bool &ok) {
                 ok = SettingStore().UpdateImageCorrectionSetting({"7", "8", "9"});
             });
             return page;
         },
         [](QWidget *page) { page->findChild<QPushButton *>("pushButton_set")->click(); },
         [] { return SettingStore().GetImageCorrectionSetting().join(' '); },
         "7 8 9",
         [](QWidget *page) { return !page->findChild<QLabel *>("label_save")->text().isEmpty(); }},
        {"X-ray source dialog: OK",
         [] { return new XRaySource; },
         [](QWidget *dialog) {
             dialog->findChild<QRadioButton *>("radioButton_75")->click();
             dialog->findChild<QPushButton *>("pushButton_ok")->click();
         },
         [] { return SettingStore().GetParameterSetting().value(0); },
         "75",
         [](QWidget *dialog) { return static_cast<QDialog *>(dialog)->result() == QDialog::Accepted; }},
        {"server address dialog: closed and saved",
         [said] {
             *said = 0;
             auto *dialog = new Configur_IP(nullptr, "127.0.0.1", "8003");
             QObject::connect(dialog, &Configur_IP::SendConnResult, [said] { ++*said; });
             dialog->show();
             return dialog;
         },
         [](QWidget *dialog) {
             dialog->findChild<QLineEdit *>("lineEdit_port")->setText("8011");
             dialog->close();
         },
         [] { return SettingStore().GetIpAddress_Port().join(':'); },
         "127.0.0.1:8011",
         [said](QWidget *dialog) { return *said == 1 && !dialog->isVisible(); }},
        {"export dialog: image format",
         [this] { return new Export(dir_.path(), "x"); },
         [](QWidget *dialog) {
             dialog->findChild<QComboBox *>("comboBox_format")->setCurrentText("BMP");
             dialog->findChild<QToolButton *>("toolButton_ok")->click();
         },
         [] { return SettingStore().GetImageFormatSetting(); },
         "BMP"},
        {"report tool bar: paper size",
         [&service, &patients] { return new ReportTool(&service, &patients); },
         [](QWidget *tool) { tool->findChild<QComboBox *>("comboBox_pageSize")->setCurrentIndex(2); },
         [] { return SettingStore().GetReportSetting().value(3); },
         "2"},
        {"image list: images on a page",
         [&service, &patients] { return new PatientInterfacePreview(&service, &patients); },
         [](QWidget *page) { page->findChild<QComboBox *>("comboBox_imageSize")->setCurrentIndex(2); },
         [] { return SettingStore().GetImageSizeSetting(); },
         "50"},
        {"new patient dialog gone: the region remembered",
         [&service, &patients] {
             auto *below = new QWidget;  // the window the dialog was opened over
             auto *dialog = new PatientInformation(&service, &patients, Doctor(), below);
             dialog->ReceiveCreatePatientInformation();
             return below;
         },
         [](QWidget *below) {
             auto *dialog = below->findChild<PatientInformation *>();
             const QStringList fields{"lineEdit_country", "lineEdit_provice", "lineEdit_city", "lineEdit_regions"};
             for (int i = 0; i < fields.size(); ++i)
                 dialog->findChild<QLineEdit *>(fields.at(i))->setText(QString(QChar('A' + i)));
             delete dialog;
         },
         [] { return SettingStore().GetCountrySetting().join(' '); },
         "A B C D"},
        {"diagnosis view: processing counts sent to the sensor",
         [&service] { return new DiagnoseView(nullptr, "x", nullptr, &service); },
         [](QWidget *view) { static_cast<DiagnoseView *>(view)->ReceiveRQDPro(POSTPROCESS_CONTRAST, 4, true); },
         [] { return SettingStore().GetKPProcessingSetting().join(' '); },
         "4 1"},
    };
    const QStringList files = {"HVKSetting.ini", "HVKXRaySetting.ini", "HVKImageProcessing.ini", "HVKImageSize.ini",
                               "HVKImageFormat.ini", "HVKCountrySetting.ini", "HVKKPSensorSetting.ini"};
    QStringList shown;
    ShellMessage::setWatcher([&shown](QMessageBox::Icon, const QString &title, const QString &text) {
        shown << title + "|" + text;
        return QMessageBox::Yes;  // "Save changes or not?"
    });
    for (const bool closed : {false, true})
    for (const Road &road : roads) {
        SCOPED_TRACE(std::string(road.name) + (closed ? ", the page closed during the wait" : ""));
        ASSERT_EQ(settled(), QStringList());  // the last row's page wrote as it ended
        QDir(dir_.path() + "/Config").removeRecursively();
        {
            // Every file as a first start leaves it.
            SettingStore store;
            store.GetApertureSetting();
            store.GetBaseSetting();
            store.GetImageCorrectionSetting();
            store.GetParameterSetting();
            store.GetDCACSetting();
            store.UpdateIpAddress_Port("127.0.0.1", "8003");
            store.GetImageFormatSetting();
            store.GetReportSetting();
            store.GetImageSizeSetting();
            store.GetCountrySetting();
            store.GetKPProcessingSetting();
        }
        ASSERT_EQ(settled(), QStringList());
        std::unique_ptr<QWidget> page(road.open());
        ASSERT_EQ(settled(), QStringList());
        const QString before = road.stored();
        ASSERT_NE(before, road.expected);
        shown.clear();

        WriteHold hold;
        // Another setting of each file is being put down as the user saves.
        for (const QString &file : files)
            BackgroundWrite::settings((dir_.path() + "/Config/" + file), {{"Elsewhere/key", "1"}});
        if (!hold.waitHeld(files.size()) || hold.held() != files.size())
            FAIL() << "the writers were not all held";
        // A save that waited for a writer would hold the loop until this lets go.
        std::thread bound([&] { hold.letGoWithin(3000); });
        LoopGap gap;
        inTheLoop([&] { road.save(page.get()); });
        inTheLoop([] {});  // a posted event answered while the writers are still held
        const qint64 saved = gap.longestWaitMs();
        const qint64 turn = gap.longestMs();
        const std::string waitedIn = gap.longestWaitIn();
        const bool actedEarly = road.acted && road.acted(page.get());
        if (closed)
            page.reset();  // the save is kept and told to no one
        hold.letGo();
        bound.join();
        EXPECT_LT(saved, 200) << "the GUI thread waited for a writer: " << waitedIn;
        EXPECT_LT(turn, LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
        EXPECT_FALSE(actedEarly) << "the page acted before its values were down";
        if (!closed && road.acted) {
            EXPECT_TRUE(quillon::testing::waitUntil([&] { return road.acted(page.get()); },
                                                    std::chrono::milliseconds(quillon::testing::scaledMs(30000))))
                << "nothing followed once stored";
        }
        hold.end();
        EXPECT_EQ(settled(), QStringList());
        QCoreApplication::sendPostedEvents();  // the answer, posted as its writer ended
        EXPECT_EQ(road.stored(), road.expected);
        EXPECT_EQ(shown.filter("could not be saved"), QStringList()) << "a stored save told a failure";
        for (const QString &file : files)
            EXPECT_EQ(QSettings((dir_.path() + "/Config/" + file), QSettings::IniFormat).value("Elsewhere/key").toString(), "1")
                << file.toStdString();
        page.reset();
    }
    ShellMessage::setWatcher(nullptr);
}

TEST_F(SettingsWrite, AnXRaySourceDialogClosedDuringItsSaveStillSendsTheStoredSourceToTheSensor)
{
    {
        SettingStore store;
        store.GetParameterSetting();
        store.GetDCACSetting();
    }
    ASSERT_EQ(settled(), QStringList());
    QStringList shown;
    ShellMessage::setWatcher([&shown](QMessageBox::Icon, const QString &title, const QString &text) {
        shown << title + "|" + text;
        return QMessageBox::Ok;
    });
    SettingInterfaceDevice page;
    ASSERT_EQ(settled(), QStringList());
    int sent = 0;
    QObject::connect(&page, &SettingInterfaceDevice::SendSetX_PayToAcq, [&sent](bool &, QStringList &) { ++sent; });
    WriteHold hold;
    std::shared_ptr<void> unhook(nullptr, [&hold](void *) {
        hold.end();
        ShellMessage::setWatcher(nullptr);
    });
    // OK pressed, then Cancel while the source is still being put down.
    bool pressed = false;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<XRaySource *>(QApplication::activeModalWidget());
        if (!dialog || pressed)
            return;
        pressed = true;
        dialog->findChild<QRadioButton *>("radioButton_75")->click();
        dialog->findChild<QPushButton *>("pushButton_ok")->click();
        EXPECT_TRUE(dialog->isVisible()) << "OK ended the dialog before its source was down";
        dialog->findChild<QPushButton *>("pushButton_cancel")->click();
    });
    press.start(5);
    // In the application's own loop: it alone clears the quit state a restart of an earlier test left.
    QTimer::singleShot(0, [&page] {
        QMetaObject::invokeMethod(page.findChild<QPushButton *>("pushButton_modify"), "clicked");
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    press.stop();
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(hold.waitHeld());
    EXPECT_EQ(sent, 0) << "sent before the source was down";
    hold.letGo();
    EXPECT_TRUE(quillon::testing::waitUntil([&] { return sent > 0; },
                                            std::chrono::milliseconds(quillon::testing::scaledMs(30000))))
        << "the stored source never reached the sensor";
    hold.end();
    EXPECT_EQ(settled(), QStringList());
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(SettingStore().GetParameterSetting().value(0), "75");
    EXPECT_EQ(page.findChildren<XRaySource *>().size(), 0) << "the closed dialog was left";
    EXPECT_EQ(shown, QStringList());
}

// A new server knows none of the remembered logins. The list a login wrote may still be on its way
// to the disk as the address changes (a slow disk): it must not come back once it is down.
TEST_F(SettingsWrite, ANewServerForgetsTheRememberedUsersWhileTheirLastListIsStillBeingWritten)
{
    struct Road {
        const char *name;
        std::function<void()> change;  // the new address stored, its road to the end
    };
    const std::vector<Road> roads = {
        {"network page: Modify",
         [] {
             SettingInterfaceIp page(nullptr);
             page.ReceiveSettingInterfaceIp();
             page.findChild<QLineEdit *>("lineEdit_port")->setText("65000");
             inTheLoop([&] { page.findChild<QPushButton *>("pushButton_modify")->click(); });
             EXPECT_TRUE(quillon::testing::waitUntil([] { return StartUp::relaunchRequested(); },
                                                     std::chrono::milliseconds(quillon::testing::scaledMs(30000))))
                 << "the program was not started again";
         }},
        {"login's address dialog: Modify",
         [] {
             Configur_IP dialog(nullptr, "127.0.0.1", "8003");
             dialog.findChild<QLineEdit *>("lineEdit_port")->setText("65000");
             bool stored = false;
             dialog.saveAddress([&stored] { stored = true; });
             EXPECT_TRUE(quillon::testing::waitUntil([&stored] { return stored; },
                                                     std::chrono::milliseconds(quillon::testing::scaledMs(30000))))
                 << "the address was not stored";
         }},
    };
    ShellMessage::setWatcher([](QMessageBox::Icon, const QString &, const QString &) { return QMessageBox::Ok; });
    const QString users = config("Users.json");
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        QDir(dir_.path() + "/Config").removeRecursively();
        StartUp::requestRelaunch(false);
        ASSERT_TRUE(SettingStore().UpdateIpAddress_Port("127.0.0.1", "8003"));
        ASSERT_TRUE(UserMemory::write({{"g1", "1", "0", "Admin", "1"}}));
        ASSERT_EQ(settled(), QStringList());

        WriteHold hold([&users](const QString &file) { return file == users; });
        // The login's list, held on its way down.
        ASSERT_TRUE(UserMemory::write({{"g1", "1", "1", "Admin", "1"}, {"g2", "0", "0", "Bob", ""}}));
        ASSERT_TRUE(hold.waitHeld());
        road.change();
        QList<DocEntry> docs;
        EXPECT_FALSE(UserMemory::read(docs) && !docs.isEmpty()) << "this program still reads the old list";
        hold.letGo();
        EXPECT_EQ(settled(), QStringList());
        hold.end();
        EXPECT_EQ(SettingStore().GetIpAddress_Port().join(':'), "127.0.0.1:65000");
        QFile onDisk(users);
        EXPECT_TRUE(!onDisk.open(QIODevice::ReadOnly) || onDisk.readAll().isEmpty())
            << "the old server's users came back";
        EXPECT_FALSE(UserMemory::read(docs) && !docs.isEmpty());
    }
    StartUp::requestRelaunch(false);
    ShellMessage::setWatcher(nullptr);
}

}  // namespace
