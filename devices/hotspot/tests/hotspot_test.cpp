// The SSID rule, the hotspot start-up against the simulated access point and the check.
#include "HotspotCommon.h"
#include "HotspotTestSupport.h"
#include "MyCheckWirelessThread.h"
#include "OPENWIFI.h"
#include "hotspot/HotspotMode.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <quillon/platform/Processes.h>
#include <quillon/platform/qt/HotspotPlatform.h>
#include <quillon/testing/AdoptedProcesses.h>
#include <quillon/testing/TestSupport.h>

using namespace hotspottest;
using quillon::testing::waitUntil;
using namespace std::chrono_literals;

TEST(MakeSsid, Table)
{
    struct Case {
        QByteArray mac;
        QString logo;
        bool dots;
        QString ssid;
    } cases[] = {
        {QByteArray::fromHex("001A2B3C4D5E"), "0", false, "Kovo@001A2B3C4D5"},
        {QByteArray::fromHex("001A2B3C4D5E"), "4", false, "Kovo@001A2B3C4D5"},
        {QByteArray::fromHex("001a2b3c4d5e"), "2", false, "MoxenScanner@001A2B3C4D5"},
        {QByteArray::fromHex("001A2B3C4D5E"), "0", true, "Kovo@..."},
        {QByteArray::fromHex("001A2B3C4D5E"), "2", true, "MoxenScanner@..."},
        {QByteArray::fromHex("AB"), "0", false, "Kovo@A"},
        {QByteArray::fromHex("0102030405060708"), "1", false, "Kovo@010203040506070"},
        {QByteArray::fromHex("010203040506070809"), "1", false, "Kovo@010203040506070"},
        {QByteArray(), "0", false, "Kovo@"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hotspot::makeSSID(c.mac, c.logo, c.dots), c.ssid) << c.mac.toHex().constData();
}

TEST(NetworkSegment, Table)
{
    EXPECT_EQ(hotspot::networkSegment("192.168.137.25"), "192.168.137");
    EXPECT_EQ(hotspot::networkSegment("10.1.2.3.4"), "10.1.2");
    EXPECT_EQ(hotspot::networkSegment("10.1"), "10.1");
    EXPECT_EQ(hotspot::networkSegment(""), "");
}

TEST(OpenWifi, HostedNetworkCommandsCarryTheSettingsPassphrase)
{
    DataDir data;
    data.writePassphrase("kiwi7733");
    SoftAp ap({"--os", "7", "--passphrase", "kiwi7733", "--hotspot-ip", ownSegment() + ".1"});
    ASSERT_TRUE(ap.running());
    OPENWIFI wifi(data.path().toLocal8Bit(), "Kovo@001A2B3C4D5");
    wifi.openWifi();
    const auto wireless = [] {
        for (const auto &a : quillon::platform::networkAdapters())
            if (a.kind == quillon::platform::AdapterKind::Wireless)
                return hotspot::ipv4Addresses(a);
        return QStringList();
    };
    EXPECT_EQ(wireless(), QStringList{ownSegment() + ".1"});
    wifi.stopWifi();
    EXPECT_EQ(ap.log(), (QStringList{
                            "accepted netsh wlan set hostednetwork mode=allow ssid=Kovo@001A2B3C4D5 key=*",
                            "accepted netsh wlan start hostednetwork",
                            "accepted netsh wlan stop hostednetwork",
                            "accepted netsh wlan set hostednetwork mode=disallow",
                        }));
    EXPECT_EQ(wireless(), QStringList{"0.0.0.0"});
    for (const QString &line : ap.log())
        EXPECT_FALSE(line.contains("kiwi7733"));
}

TEST(OpenWifi, WrongPassphraseIsRefusedAndNoBackendOpensNothing)
{
    DataDir data;  // default passphrase
    {
        SoftAp ap({"--os", "8.1", "--passphrase", "other999"});
        ASSERT_TRUE(ap.running());
        OPENWIFI(data.path().toLocal8Bit(), "Kovo@1").openWifi();
        EXPECT_EQ(ap.log("accepted"), QStringList{"accepted netsh wlan start hostednetwork"});
        EXPECT_EQ(ap.log("refused").size(), 1);
    }
    EXPECT_EQ(quillon::platform::hotspotOs(), quillon::platform::HotspotOs::Other);
    EXPECT_FALSE(quillon::platform::runHostedNetworkCommand("netsh wlan start hostednetwork", 500));
}

namespace {

struct Report {
    int state = 0;
    QString ssid;
    QString ip;
};

Report runCheck(MyCheckWirelessThread &t)
{
    Report r;
    auto c = QObject::connect(&t, &MyCheckWirelessThread::sig_wifiData,
                              [&r](int s, QString ssid, QString ip) { r = Report{s, ssid, ip}; });
    t.check();
    QObject::disconnect(c);
    return r;
}

}  // namespace

TEST(WirelessCheck, ListedHotspotAddressAfterRestartGives16WithSsid)
{
    const QString hotspotIp = ownSegment() + ".1";
    DataDir data;
    data.writeIps({{"WirelessIPs/IP3", hotspotIp}});
    SoftAp ap({"--os", "7", "--hotspot-ip", hotspotIp});
    ASSERT_TRUE(ap.running());
    MyCheckWirelessThread t(data.path().toLocal8Bit(), "0", 0);
    t.setRestartPause(0);
    const Report first = runCheck(t);  // adapter at 0.0.0.0: the hotspot is restarted
    EXPECT_EQ(first.state, 22);
    EXPECT_EQ(first.ssid, "Kovo@001A2B3C4D5");
    EXPECT_EQ(ap.log("accepted").size(), 4);
    const Report second = runCheck(t);
    EXPECT_EQ(second.state, 16);
    EXPECT_EQ(second.ssid, "Kovo@001A2B3C4D5");
    EXPECT_EQ(second.ip, hotspotIp);

    ASSERT_TRUE(ap.ctl({"adapter", "remove"}));
    const Report gone = runCheck(t);
    EXPECT_EQ(gone.state, 18);
    EXPECT_EQ(gone.ssid, "null");
    ASSERT_TRUE(ap.ctl({"adapter", "add"}));
    EXPECT_EQ(runCheck(t).ssid, "Kovo@001A2B3C4D5");  // made afresh
}

TEST(WirelessCheck, NoListedAddressGives17AndTheStartIsMadeAgainAtEveryCheck)
{
    DataDir data;
    SoftAp ap({"--os", "7", "--hotspot-ip", ownSegment() + ".1", "--mac", "02-00-00-00-00-01"});
    ASSERT_TRUE(ap.running());
    MyCheckWirelessThread t(data.path().toLocal8Bit(), "2", 0);
    t.setRestartPause(0);
    for (int run = 1; run <= 12; ++run) {
        const Report r = runCheck(t);
        if (run <= 10) {
            EXPECT_EQ(r.state, 22) << run;
            EXPECT_EQ(r.ssid, "MoxenScanner@02000000000") << run;
        } else {
            EXPECT_EQ(r.state, 17) << run;
            EXPECT_EQ(r.ssid, "null") << run;
        }
        EXPECT_EQ(r.ip, "null");
        // One stop and one start in the first run, then none while the start may still come
        // up, then one at every check that finds none.
        EXPECT_EQ(ap.log("accepted").size(), 4 * (run <= 10 ? 1 : run - 9)) << run;
    }
    ASSERT_TRUE(ap.ctl({"adapter", "remove"}));
    EXPECT_EQ(runCheck(t).state, 18);
    EXPECT_EQ(ap.log("accepted").size(), 12);
    ASSERT_TRUE(ap.ctl({"adapter", "add"}));
    const Report back = runCheck(t);
    EXPECT_EQ(back.ssid, "MoxenScanner@02000000000");
    EXPECT_EQ(ap.log("accepted").size(), 16);  // started again after the loss
}

// A start of the system-10 access point that fails: the failed program is ended and the start
// made again at the check's pace, so the hotspot comes up once the radio works, under its name.
TEST(WirelessCheck, FailedStartIsEndedAndMadeAgainUntilTheHotspotComesUp)
{
    const QString hotspotIp = ownSegment() + ".1";
    DataDir data;
    data.writeIps({{"WirelessIPs/IP0", hotspotIp}});
    const QString host = data.wifiDir() + "/LegacyApHost";
    ASSERT_TRUE(QFile::copy(program("Wifi/wifi/win10/LegacyApHost"), host));
    QFile::setPermissions(host, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SoftAp ap({"--os", "10", "--hotspot-ip", hotspotIp});
    ASSERT_TRUE(ap.running());
    // The access-point programs start detached: each is reaped here and must end cleanly.
    quillon::testing::AdoptedProcesses adopted;
    // Every access-point program of the test ends with it, also after a failed assertion.
    struct EndHosts {
        QByteArray path;
        ~EndHosts() { OPENWIFI(path, QString()).stopWifi(); }
    } endHosts{data.path().toLocal8Bit()};
    ASSERT_TRUE(ap.ctl({"fail-start", "5"}));
    const auto running = [&] {
        return quillon::platform::findUserProcesses("LegacyApHost", data.wifiDir().toStdString());
    };
    MyCheckWirelessThread t(data.path().toLocal8Bit(), "0", 0);
    t.setRestartPause(0);
    EXPECT_EQ(runCheck(t).state, 22);
    ASSERT_TRUE(waitUntil([&] { return ap.log("advertise failed 5").size() == 1; }, 5s));
    const auto failed = running();
    ASSERT_EQ(failed.size(), 1u);  // the program holds after its failed start

    ASSERT_TRUE(ap.ctl({"fail-start", "0"}));  // the radio works again
    for (int run = 2; run <= 10; ++run)
        EXPECT_EQ(runCheck(t).state, 22) << run;
    const Report failure = runCheck(t);
    EXPECT_EQ(failure.state, 17);
    EXPECT_EQ(failure.ssid, "null");
    ASSERT_TRUE(waitUntil([&] { return ap.log("advertise ssid=Kovo@001A2B3C4D5").size() == 1; }, 5s));
    // The access point is up once the adapter holds its address.
    ASSERT_TRUE(waitUntil([&] {
        QFile adapters(ap.adapterFile());
        return adapters.open(QIODevice::ReadOnly) && adapters.readAll().contains(hotspotIp.toUtf8());
    }, 5s));
    const auto again = running();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again.front(), failed.front()) << "the failed program is ended";
    const Report up = runCheck(t);
    EXPECT_EQ(up.state, 16);
    EXPECT_EQ(up.ssid, "Kovo@001A2B3C4D5");
    EXPECT_EQ(up.ip, hotspotIp);
    EXPECT_EQ(ap.log("advertise").size(), 2);
    OPENWIFI(data.path().toLocal8Bit(), QString()).stopWifi();
    EXPECT_TRUE(adopted.finish()) << "an access-point program did not end cleanly";
}

namespace {

// A fake adapter file of the test's own: each adapter as kind, addresses.
void writeAdapters(const QString &file, bool error, const QList<QPair<QString, QStringList>> &adapters)
{
    QJsonArray list;
    int n = 0;
    for (const auto &a : adapters)
        list.append(QJsonObject{{"name", QString("if%1").arg(n++)},
                                {"kind", a.first},
                                {"mac", "00-1A-2B-3C-4D-5E"},
                                {"addresses", QJsonArray::fromStringList(a.second)}});
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{"error", error}, {"adapters", list}}).toJson());
}

}  // namespace

TEST(WirelessCheck, AdapterKindsAndListsTable)
{
    const QString seg = ownSegment();
    DataDir data;
    data.writeIps({{"WirelessIPs/IP0", seg + ".1"}, {"WireIPs/IP0", seg + ".1"}, {"NetworkIPs/IP9", seg + ".200"}});
    DataDir emptyData;
    const QString file = data.tmp.path() + "/adapters.json";
    qputenv("QUILLON_FAKE_ADAPTERS", file.toLocal8Bit());
    struct Case {
        const char *name;
        int type;
        bool error;
        QList<QPair<QString, QStringList>> adapters;
        bool emptyLists;
        int state;
    } cases[] = {
        {"ethernet listed, type 0", 0, false, {{"ethernet", {seg + ".1"}}}, false, 18},
        {"ethernet listed, type 1", 1, false, {{"ethernet", {seg + ".1"}}}, false, 20},
        {"ethernet in segment, type 2", 2, false, {{"ethernet", {seg + ".77"}}}, false, 20},
        {"wireless listed, type 1", 1, false, {{"wireless", {seg + ".1"}}}, false, 20},
        {"other kind, type 1", 1, false, {{"other", {seg + ".1"}}}, false, 22},
        {"wireless 0.0.0.0 is an adapter, type 0", 0, false, {{"wireless", {"0.0.0.0"}}}, false, 22},
        {"wireless off scope is hidden", 0, false, {{"wireless", {"192.168.137.1"}}}, false, 18},
        {"list error, type 0", 0, true, {}, false, 17},
        {"list error, type 2", 2, true, {}, false, 21},
        {"type 2 with empty entries", 2, false, {{"ethernet", {seg + ".77"}}}, true, 22},
    };
    for (const Case &c : cases) {
        writeAdapters(file, c.error, c.adapters);
        MyCheckWirelessThread t((c.emptyLists ? emptyData : data).path().toLocal8Bit(), "0", c.type);
        t.setRestartPause(0);
        EXPECT_EQ(runCheck(t).state, c.state) << c.name;
    }
    // All entries empty: nothing matches, and the 11th run reports 21.
    writeAdapters(file, false, {{"ethernet", {seg + ".77"}}});
    MyCheckWirelessThread t(emptyData.path().toLocal8Bit(), "0", 2);
    for (int run = 1; run <= 11; ++run)
        EXPECT_EQ(runCheck(t).state, run < 11 ? 22 : 21) << run;
    qunsetenv("QUILLON_FAKE_ADAPTERS");
}

TEST(HotspotModeLife, BeforeTheFirstReport)
{
    HotspotMode mode;
    WIFIData d = mode.getWifiState();
    EXPECT_EQ(d.state, 22);
    EXPECT_EQ(d.ssid, "null");
    EXPECT_TRUE(d.deviceIPs.isEmpty());
    DataDir data;
    mode.init(data.path(), "0", 1, 8, false);
    d = mode.getWifiState();
    EXPECT_EQ(d.state, 22);
    EXPECT_EQ(d.ssid, "null");
    EXPECT_TRUE(d.deviceIPs.isEmpty());
}
