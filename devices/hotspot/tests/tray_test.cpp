// The tray program: its decisions on adapter lists, its settings and the program itself.
#include "HotspotTestSupport.h"
#include "TrayDecisions.h"
#include "TrayOpenWifi.h"
#include "HotspotTray.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <unistd.h>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <quillon/platform/qt/SettingsWriter.h>
#include <quillon/testing/HeldSettingsWrites.h>
#include <quillon/platform/Paths.h>
#include <quillon/platform/Processes.h>
#include <quillon/testing/AdoptedProcesses.h>
#include <quillon/testing/TestSupport.h>

using namespace hotspottest;
using quillon::platform::AdapterKind;
using quillon::platform::AdapterListing;
using quillon::platform::NetAdapter;

namespace {

AdapterListing listing(QList<QPair<AdapterKind, QString>> adapters, bool readable = true)
{
    AdapterListing l;
    l.readable = readable;
    for (const auto &a : adapters) {
        NetAdapter k;
        k.kind = a.first;
        k.hardwareBytes = QByteArray::fromHex("001A2B3C4D5E");
        k.addresses = {{a.second, "255.255.255.0", true}};
        l.adapters.append(k);
    }
    return l;
}

const AdapterListing kNoHotspot = listing({{AdapterKind::Wireless, "0.0.0.0"}});
const AdapterListing kHotspot = listing({{AdapterKind::Ethernet, "10.0.0.2"}, {AdapterKind::Wireless, "192.168.137.1"}});

}  // namespace

TEST(TrayDecisions, CheckWirelessTable)
{
    QTemporaryDir dir;
    TrayDecisions d(dir.path() + "/scanConfig.ini");
    struct Case {
        const char *name;
        AdapterListing l;
        int answer;
    } cases[] = {
        {"hotspot address 137", kHotspot, 2},
        {"hotspot address 173", listing({{AdapterKind::Wireless, "192.168.173.1"}}), 2},
        {"hotspot address on ethernet", listing({{AdapterKind::Ethernet, "192.168.137.1"}}), 0},
        {"wireless without hotspot", kNoHotspot, 1},
        {"no adapters", listing({}), 0},
        {"unreadable", listing({{AdapterKind::Wireless, "192.168.137.1"}}, false), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(d.checkWireless(c.l), c.answer) << c.name;
}

TEST(TrayDecisions, RestartCountIconsAndTips)
{
    QTemporaryDir dir;
    TrayDecisions d(dir.path() + "/scanConfig.ini");
    d.markStart();
    using A = TrayDecisions::Action;
    struct Step {
        AdapterListing l;
        A action;
        int count;
        QString icon;
        QString tip;
    } steps[] = {
        {kNoHotspot, A::Restart, 1, "", "WIFI is turning on"},
        {kNoHotspot, A::Restart, 2, "", "WIFI is turning on"},
        {kNoHotspot, A::Restart, 3, "", "WIFI is turning on"},
        {kNoHotspot, A::Restart, 4, "", "WIFI is turning on"},
        {kNoHotspot, A::Restart, 5, "", "WIFI is turning on"},
        {kNoHotspot, A::Failed, 20, ":/images/1 (10).png", "Unable to open WIFI"},
        {kNoHotspot, A::Failed, 20, ":/images/1 (10).png", "Unable to open WIFI"},  // the menu's Restart resets nothing
        {kHotspot, A::Up, 0, ":/images/1 (14).png", "Kovo@001A2B3C4D5"},
        {listing({}), A::NoAdapter, 0, ":/images/1 (9).png", "Network card does not exist"},
        {kNoHotspot, A::Restart, 1, "", "WIFI is turning on"},
    };
    int n = 0;
    for (const Step &s : steps) {
        const TrayDecisions::Outcome o = d.onCheck([&] { return s.l; });
        EXPECT_EQ(o.action, s.action) << n;
        EXPECT_EQ(d.restartCount(), s.count) << n;
        EXPECT_EQ(o.icon, s.icon) << n;
        EXPECT_EQ(o.toolTip, s.tip) << n;
        ++n;
    }
}

namespace {
// Waits until the settings handed to the writer are stored and answered.
void stored()
{
    EXPECT_TRUE(quillon::testing::waitUntil([] { return quillon::platform::settingsWritesPending() == 0; },
                                            std::chrono::seconds(10)));
}
}  // namespace

TEST(TrayDecisions, SsidSettings)
{
    QTemporaryDir dir;
    const QString main = dir.path() + "/main";
    QDir().mkpath(main + "/Wifi/wifi/win10");
    QSettings(main + "/Wifi/wifi/win10/setting.ini", QSettings::IniFormat).setValue("WIFI/ssid", "Kovo@STORED");
    QSettings(main + "/Wifi/wifi/win10/setting.ini", QSettings::IniFormat).setValue("WIFI/setSSID", "1");
    const QString file = dir.path() + "/scanConfig.ini";
    QSettings(file, QSettings::IniFormat).setValue("WORK_DIR/dirConfig", main);
    TrayDecisions d(file);
    d.syncSettings();
    stored();
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("WIFI/ssid").toString(), "Kovo@STORED");
    d.markStart();
    stored();
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("WIFI/setSSID").toString(), "0");
    // Answer 2 before any answer 1: no SSID made yet, so the tip is empty.
    EXPECT_EQ(d.onCheck([] { return kHotspot; }).toolTip, "");
    EXPECT_EQ(d.checkWireless(kNoHotspot), 1);
    stored();
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("WIFI/setSSID").toString(), "1");
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("WIFI/ssid").toString(), "Kovo@001A2B3C4D5");
    QSettings(file, QSettings::IniFormat).setValue("WIFI/ssid", "Kovo@KEPT");
    EXPECT_EQ(d.checkWireless(kNoHotspot), 1);
    stored();
    EXPECT_EQ(d.ssidText(), "Kovo@KEPT");  // taken from the settings once made
}

namespace {
QStringList trayWarnings;
void keepTrayWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        trayWarnings << text;
}
}  // namespace

// The values the tray makes, on a full disk (a small tmpfs in a private mount namespace): each
// write that fails is logged once with the system's reason while it keeps failing, the file
// stays as it was, the checks go on with the SSID made; with room the values are stored.
TEST(TrayDecisions, SettingsTheDiskDoesNotTakeAreLoggedOnceAndTheFileKept)
{
    using namespace quillon::testing;
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    QTemporaryDir dir;
    const QString main = dir.path() + "/main";
    QDir().mkpath(main + "/Wifi/wifi/win10");
    QSettings(main + "/Wifi/wifi/win10/setting.ini", QSettings::IniFormat).setValue("WIFI/ssid", "Kovo@MAIN");
    const QString folder = dir.path() + "/KovoTWAINEXE";
    const SmallDisk tmpfs(folder, 64 * 1024);
    ASSERT_TRUE(tmpfs.mounted());
    const QString file = folder + "/scanConfig.ini";
    const QByteArray old = "[WIFI]\nsetSSID=0\nssid=Kovo@OLD\n\n[WORK_DIR]\ndirConfig=" + main.toUtf8() + "\n";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(old) == old.size());
    }
    TrayDecisions d(file);
    ASSERT_TRUE(fillDisk(folder + "/filler"));
    const auto fileNow = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const struct {
        const char *name;
        std::function<void()> run;
        int logged;  // lines
    } roads[] = {
        {"copy from the main program", [&] { d.syncSettings(); }, 1},
        {"mark at start, same reason", [&] { d.markStart(); }, 0},
        {"SSID made by a check, same reason", [&] { EXPECT_EQ(d.checkWireless(kNoHotspot), 1); }, 0},
    };
    const QtMessageHandler previous = qInstallMessageHandler(keepTrayWarnings);
    for (const auto &r : roads) {
        SCOPED_TRACE(r.name);
        trayWarnings.clear();
        r.run();
        stored();
        EXPECT_EQ(trayWarnings.size(), r.logged) << trayWarnings.join('\n').toStdString();
        for (const QString &line : trayWarnings)
            EXPECT_TRUE(line.contains(file) && line.endsWith("- No space left on device")) << line.toStdString();
        EXPECT_EQ(fileNow(), old);
        EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("WIFI/ssid").toString(), "Kovo@OLD");
    }
    EXPECT_EQ(d.ssidText(), "Kovo@001A2B3C4D5");
    EXPECT_EQ(d.onCheck([] { return kNoHotspot; }).action, TrayDecisions::Action::Restart);

    ASSERT_TRUE(QFile::remove(folder + "/filler"));
    trayWarnings.clear();
    EXPECT_EQ(d.checkWireless(kNoHotspot), 1);
    stored();
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("WIFI/ssid").toString(), "Kovo@001A2B3C4D5");
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("WIFI/setSSID").toString(), "1");
    // A new failure after a stored write is logged again.
    ASSERT_TRUE(fillDisk(folder + "/filler"));
    d.markStart();
    stored();
    qInstallMessageHandler(previous);
    EXPECT_EQ(trayWarnings.size(), 1) << trayWarnings.join('\n').toStdString();
}

// The tray's stores held on the writer's thread (a disk that does not answer): the start's marks
// and a check return at once and the loop turns; let go, the file holds them in the order made.
TEST(TrayDecisions, StoresHeldByTheDiskLeaveTheTrayTurningAndLandInOrder)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/scanConfig.ini";
    QSettings(file, QSettings::IniFormat).setValue("WIFI/setSSID", "1");
    quillon::testing::HeldSettingsWrites held;
    TrayDecisions d(file);
    d.markStart();
    EXPECT_TRUE(held.reachedWithin(std::chrono::seconds(10)))
        << "the store ran on the GUI thread";
    bool posted = false;
    QTimer::singleShot(0, [&] { posted = true; });
    EXPECT_TRUE(quillon::testing::waitUntil([&] { return posted; }, std::chrono::seconds(5)));
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("WIFI/setSSID").toString(), "1");
    held.release();
    stored();
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("WIFI/setSSID").toString(), "0");
    EXPECT_EQ(d.checkWireless(kNoHotspot), 1);
    stored();
    held.stopHolding();
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("WIFI/setSSID").toString(), "1");
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("WIFI/ssid").toString(), "Kovo@001A2B3C4D5");
}

TEST(TrayOpenWifi, CommandLineSplitWithoutShell)
{
    EXPECT_EQ(tray::OPENWIFI::commandLine("C:/Tessaly/Wifi/LegacyApHost.exe Kovo@1"),
              (QStringList{QString::fromStdString(quillon::platform::mapDrivePath("C:/Tessaly/Wifi/LegacyApHost")), "Kovo@1"}));
    EXPECT_EQ(tray::OPENWIFI::commandLine("\"D:\\a b\\start.bat\" x;rm y"),
              (QStringList{"/bin/sh", QString::fromStdString(quillon::platform::mapDrivePath("D:\\a b\\start")) + ".sh", "x;rm", "y"}));
    EXPECT_TRUE(tray::OPENWIFI::commandLine("").isEmpty());
}

namespace {

QProcessEnvironment trayEnv(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_RUNTIME_DIR", home);
    env.insert("QUILLON_UPDATER_ANSWER", "cancel");
    env.remove("QUILLON_SOFTAP");
    return env;
}

}  // namespace

TEST(HotspotTrayProgram, SecondStartPingsTheFirstAndEnds)
{
    if (!quillon::platform::findUserProcesses("Quillon").empty())
        GTEST_SKIP() << "a main program of this user runs: the first tray would close";
    QTemporaryDir home;
    QProcess first, second;
    first.setProcessEnvironment(trayEnv(home.path()));
    second.setProcessEnvironment(trayEnv(home.path()));
    first.start(program("HotspotTray"), QStringList());
    ASSERT_TRUE(first.waitForStarted(5000));
    const QString peers = home.path() + "/quillon-" + QString::number(getuid());
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] { return !QDir(peers).entryList({"peer-*"}, QDir::System | QDir::Files).isEmpty(); }, std::chrono::seconds(5)));
    second.start(program("HotspotTray"), QStringList());
    ASSERT_TRUE(second.waitForFinished(8000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(3000);
}

TEST(HotspotTrayProgram, RunningMainProgramBringsTheQuitBox)
{
    QTemporaryDir home;
    const QString fake = home.path() + "/Quillon";
    ASSERT_TRUE(QFile::copy("/bin/sleep", fake));
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::ExeOwner);
    QProcess quillon;
    quillon.start(fake, {"30"});
    ASSERT_TRUE(quillon.waitForStarted(5000));
    QProcess tray;
    tray.setProcessEnvironment(trayEnv(home.path()));
    QElapsedTimer timer;
    timer.start();
    tray.start(program("HotspotTray"), QStringList());
    ASSERT_TRUE(tray.waitForFinished(10000));
    EXPECT_GE(timer.elapsed(), 2500);
    EXPECT_EQ(tray.exitCode(), 0);
    EXPECT_TRUE(tray.readAllStandardOutput().contains("dialog: Quillon has been opened HotspotTray will be closed"));
    quillon.kill();
    quillon.waitForFinished(3000);
}

namespace {

// A main-program folder with LegacyApHost in its hotspot folder, and the tray's settings.
struct TrayFolders {
    QTemporaryDir dir;
    QString main() const { return dir.path() + "/main"; }
    QString scanConfig() const { return dir.path() + "/scanConfig.ini"; }
    TrayFolders()
    {
        QDir().mkpath(main() + "/Wifi/wifi/win10");
        QSettings s(scanConfig(), QSettings::IniFormat);
        s.setValue("WORK_DIR/dirConfig", main());
        s.setValue("WIFI/ssid", "Kovo@TRAY");
        s.setValue("WIFI/Path", "\"" + main() + "/Wifi/wifi/win10/LegacyApHost.exe\" Kovo@TRAY");
    }
};

}  // namespace

TEST(TrayRestart, HostedNetworkTwiceWithTheStoredSsid)
{
    TrayFolders f;
    SoftAp ap({"--os", "8.1"});
    ASSERT_TRUE(ap.running());
    MyThread thread(f.scanConfig());
    QSignalSpy done(&thread, &MyThread::isDone);
    thread.start();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return done.size() == 1; }, std::chrono::seconds(10)));
    const QStringList once = {"accepted netsh wlan stop hostednetwork", "accepted netsh wlan set hostednetwork mode=disallow",
                              "accepted netsh wlan set hostednetwork mode=allow ssid=Kovo@TRAY key=*",
                              "accepted netsh wlan start hostednetwork"};
    EXPECT_EQ(ap.log("accepted"), once + once);
}

TEST(TrayRestart, System10StartsTheStoredCommandLine)
{
    TrayFolders f;
    const QString copy = f.main() + "/Wifi/wifi/win10/LegacyApHost";
    ASSERT_TRUE(QFile::copy(program("Wifi/wifi/win10/LegacyApHost"), copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SoftAp ap({"--os", "10"});
    ASSERT_TRUE(ap.running());
    quillon::testing::AdoptedProcesses adopted;  // the program starts detached
    tray::OPENWIFI wifi(f.scanConfig());
    wifi.openWifi();
    EXPECT_TRUE(quillon::testing::waitUntil([&] { return ap.log("advertise ssid=Kovo@TRAY").size() == 1; }, std::chrono::seconds(5)));
    EXPECT_TRUE(wifi.isWin10WifiEXERunning());
    wifi.stopWifi();
    EXPECT_FALSE(wifi.isWin10WifiEXERunning());
    EXPECT_TRUE(adopted.finish()) << "the access-point program did not end cleanly";
}
