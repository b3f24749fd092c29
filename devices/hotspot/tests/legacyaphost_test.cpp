// The access-point program against the simulated access point, and its start and stop by the
// hotspot code on system 10.
#include "HotspotTestSupport.h"
#include "OPENWIFI.h"
#include "PersonAtDisplay.h"
#include "SimpleConsole.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <gtest/gtest.h>
#include <quillon/platform/Processes.h>
#include <quillon/testing/AdoptedProcesses.h>
#include <quillon/testing/TestSupport.h>

using namespace hotspottest;
using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

QString hostProgram() { return program("Wifi/wifi/win10/LegacyApHost"); }

void endCleanly(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    const bool ended = p.waitForFinished(quillon::testing::scaledMs(10000));
    EXPECT_TRUE(ended) << "LegacyApHost did not end at SIGTERM";
    if (!ended) {
        p.kill();
        p.waitForFinished();
        return;
    }
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "LegacyApHost was ended by SIGTERM instead of ending";
    EXPECT_EQ(p.exitCode(), 0) << QString::fromLocal8Bit(p.readAllStandardError()).toStdString();
}

struct Host {
    QProcess p;
    QTemporaryDir cwd;
    explicit Host(const QStringList &args, bool unattended = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (unattended)
            env.insert("QUILLON_UPDATER_ANSWER", "cancel");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(cwd.path());
        p.start(hostProgram(), args);
        p.waitForStarted(5000);
    }
    // One still holding is ended as the hotspot ends it, with SIGTERM, and must end cleanly.
    ~Host() { endCleanly(p); }
    QString out() { return QString::fromLocal8Bit(p.readAllStandardOutput()); }
    QByteArray wlanLog() const
    {
        QFile f(cwd.path() + "/Wlanlog.txt");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

}  // namespace

TEST(LegacyApHost, LogEntryTimeHasNoLeadingZeros)
{
    const QDateTime t(QDate(2022, 3, 3), QTime(9, 5, 7));
    EXPECT_EQ(SimpleConsole::formatEntry(t, "Peer connected: a"), QByteArray("\r\n2022-3-3 9:5  Peer connected: a"));
    EXPECT_EQ(SimpleConsole::formatEntry(QDateTime(QDate(2026, 12, 17), QTime(17, 0)), "x"),
              QByteArray("\r\n2026-12-17 17:0  x"));
}

TEST(LegacyApHost, WithoutBackendFailsToInitialize)
{
    Host h({"Kovo@1"});
    ASSERT_TRUE(h.p.waitForFinished(10000));
    EXPECT_EQ(h.p.exitCode(), 1);
    EXPECT_EQ(h.out(), "Failed to initialize Windows Runtime\n");
}

TEST(LegacyApHost, ArgumentsTable)
{
    SoftAp ap({});
    ASSERT_TRUE(ap.running());
    struct Case {
        QStringList args;
        bool box;
    } cases[] = {{{}, false}, {{"DefaultName"}, true}, {{""}, true}, {{"DefaultName", "Kovo@2"}, true}};
    for (const Case &c : cases) {
        Host h(c.args);
        ASSERT_TRUE(h.p.waitForFinished(10000)) << c.args.join(',').toStdString();
        EXPECT_EQ(h.p.exitCode(), 0);
        EXPECT_EQ(h.out().contains("dialog: Pls input wifi SSID"), c.box) << c.args.join(',').toStdString();
    }
    EXPECT_TRUE(ap.log("advertise").isEmpty());
    // Another letter case is an SSID.
    Host h({"defaultname"});
    EXPECT_TRUE(waitUntil([&] { return ap.log("advertise") == QStringList{"advertise ssid=defaultname key=*"}; }, 5s));
    EXPECT_EQ(h.p.state(), QProcess::Running);
}

TEST(LegacyApHost, WithoutDisplayTheNoticeGoesToStandardError)
{
    SoftAp ap({});
    ASSERT_TRUE(ap.running());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QUILLON_UPDATER_ANSWER");
    p.setProcessEnvironment(env);
    p.start(hostProgram(), {"DefaultName"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("Pls input wifi SSID"));
}

TEST(LegacyApHost, StatusEventsAndPeers)
{
    SoftAp ap({});
    ASSERT_TRUE(ap.running());
    Host h({"Kovo@001A2B3C4D5", "ignored"});
    ASSERT_TRUE(waitUntil([&] { return !ap.log("advertise ssid=Kovo@001A2B3C4D5 key=*").isEmpty(); }, 5s));
    ASSERT_TRUE(ap.ctl({"peer", "dev-one"}));
    ASSERT_TRUE(ap.ctl({"peer", "dev-two"}));
    ASSERT_TRUE(ap.ctl({"stop"}));
    ASSERT_TRUE(ap.ctl({"abort", "radio-off"}));
    ASSERT_TRUE(ap.ctl({"abort", "in-use"}));
    ASSERT_TRUE(ap.ctl({"abort", "other"}));
    QString out;
    const QString expected = "Soft AP stopped.\n"
                             "Soft AP aborted: Advertisement aborted, Wi-Fi radio is turned off\n"
                             "Soft AP aborted: Advertisement aborted, Resource In Use\n"
                             "Soft AP aborted: Advertisement aborted, unknown reason\n";
    EXPECT_TRUE(waitUntil([&] { out += h.out(); return out == expected; }, 5s)) << out.toStdString();
    const QByteArray log = h.wlanLog();
    const QRegularExpression entry("^\\r\\n\\d{4}-[1-9]\\d?-[1-9]\\d? ([1-9]?\\d):([1-9]?\\d)  Peer connected: dev-one"
                                   "\\r\\n\\d{4}-[1-9]\\d?-[1-9]\\d? [1-9]?\\d:[1-9]?\\d  Peer connected: dev-two$");
    EXPECT_TRUE(entry.match(QString::fromLocal8Bit(log)).hasMatch()) << log.toStdString();
    EXPECT_EQ(h.p.state(), QProcess::Running);  // holds the access point
}

TEST(LegacyApHost, FailingStartIsLoggedAndTheProgramHolds)
{
    SoftAp ap({});
    ASSERT_TRUE(ap.running());
    ASSERT_TRUE(ap.ctl({"fail-start", "-2147023728"}));
    Host h({"Kovo@1"});
    EXPECT_TRUE(waitUntil([&] { return h.wlanLog().contains("Caught Exception: "); }, 5s));
    EXPECT_TRUE(h.wlanLog().endsWith("  Caught Exception: Start LegacyApHostAdvertisementPublisher failed"));
    EXPECT_FALSE(h.p.waitForFinished(1000));
}

// SIGTERM ends the program with 0 whenever it comes: while it holds, twice, and
// while its notice box waits for a person on a display.
TEST(LegacyApHost, AStopSignalEndsTheProgramWithZeroAtEachStage)
{
    SoftAp ap({});
    ASSERT_TRUE(ap.running());
    sandboxtest::PersonAtDisplay person;
    const struct {
        const char *name;
        const char *ssid;
        bool atBox;
        int times;  // SIGTERMs sent
    } cases[] = {
        {"while it holds", "Kovo@1", false, 1},
        {"twice while it holds", "Kovo@1", false, 2},
        {"while the notice box is shown", "DefaultName", true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.atBox && !person.missing().isEmpty()) {
            ADD_FAILURE() << person.missing().toStdString();
            continue;
        }
        const int advertised = ap.log(QStringLiteral("advertise ssid=") + c.ssid).size();
        QTemporaryDir cwd;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QUILLON_UPDATER_ANSWER");
        p.setProcessEnvironment(c.atBox ? person.environment(env) : env);
        p.setWorkingDirectory(cwd.path());
        p.start(hostProgram(), {c.ssid});
        ASSERT_TRUE(p.waitForStarted(5000));
        if (c.atBox) {
            ASSERT_NE(person.waitWindow(p.processId(), "^Notice$"), 0u) << "the notice box was not shown";
        } else {
            ASSERT_TRUE(waitUntil([&] { return ap.log(QStringLiteral("advertise ssid=") + c.ssid).size() > advertised; }, 5s));
        }
        for (int i = 0; i < c.times; ++i)
            ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
        const bool ended = p.waitForFinished(quillon::testing::scaledMs(10000));
        EXPECT_TRUE(ended) << "LegacyApHost did not end at SIGTERM";
        if (!ended) {
            p.kill();
            p.waitForFinished();
            continue;
        }
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by the signal instead of ending";
        EXPECT_EQ(p.exitCode(), 0);
    }
}

TEST(LegacyApHost, KeyFromSettingBesideTheProgram)
{
    QTemporaryDir folder;
    const QString copy = folder.path() + "/LegacyApHost";
    ASSERT_TRUE(QFile::copy(hostProgram(), copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSettings(folder.path() + "/setting.ini", QSettings::IniFormat).setValue("WIFI/passphrase", "moss4411");
    SoftAp ap({"--passphrase", "moss4411"});
    ASSERT_TRUE(ap.running());
    QProcess p;
    p.setWorkingDirectory(folder.path());
    p.start(copy, {"Kovo@7"});
    EXPECT_TRUE(waitUntil([&] { return ap.log("advertise ssid=Kovo@7 key=*").size() == 1; }, 5s));
    endCleanly(p);
}

TEST(OpenWifi, System10RestartsOnlyItsOwnAccessPointProgram)
{
    SoftAp ap({"--os", "10"});
    ASSERT_TRUE(ap.running());
    // Ours start detached: each is reaped here and must end cleanly at its SIGTERM.
    quillon::testing::AdoptedProcesses adopted;
    DataDir ours, theirs;
    for (DataDir *d : {&ours, &theirs}) {
        const QString copy = d->wifiDir() + "/LegacyApHost";
        ASSERT_TRUE(QFile::copy(hostProgram(), copy));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Another test's access-point program.
    QProcess other;
    other.start(theirs.wifiDir() + "/LegacyApHost", {"Kovo@OTHER"});
    ASSERT_TRUE(other.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return ap.log("advertise ssid=Kovo@OTHER").size() == 1; }, 5s));

    OPENWIFI wifi(ours.path().toLocal8Bit(), "Kovo@001A2B3C4D5");
    wifi.stopWifi();  // nothing of ours runs: only a lookup
    EXPECT_FALSE(wifi.isWin10WifiEXERunning());
    EXPECT_EQ(other.state(), QProcess::Running);

    wifi.openWifi();
    ASSERT_TRUE(waitUntil([&] { return wifi.isWin10WifiEXERunning(); }, 5s));
    const auto first = quillon::platform::findUserProcesses("LegacyApHost", ours.wifiDir().toStdString());
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return ap.log("advertise ssid=Kovo@001A2B3C4D5").size() == 1; }, 5s));

    wifi.openWifi();  // ends the running one, starts a new one
    ASSERT_TRUE(waitUntil([&] { return ap.log("advertise ssid=Kovo@001A2B3C4D5").size() == 2; }, 5s));
    const auto second = quillon::platform::findUserProcesses("LegacyApHost", ours.wifiDir().toStdString());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second.front(), first.front());
    EXPECT_EQ(other.state(), QProcess::Running);

    wifi.stopWifi();
    EXPECT_TRUE(quillon::platform::findUserProcesses("LegacyApHost", ours.wifiDir().toStdString()).empty());
    EXPECT_TRUE(adopted.finish()) << "an access-point program of ours did not end cleanly";
    EXPECT_EQ(other.state(), QProcess::Running);
    endCleanly(other);
}
