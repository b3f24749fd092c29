// The device search against simulated devices on the test's own segment.
#include "HotspotTestSupport.h"
#include "MySearchDeviceThread.h"
#include "hotspot/HotspotMode.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <vector>
#include <quillon/testing/TestSupport.h>

using namespace hotspottest;
using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

QStringList reported(const QSignalSpy &spy)
{
    QStringList ips;
    for (const QList<QVariant> &args : spy)
        ips.append(args.at(0).toString());
    return ips;
}

// Names a fake adapter file with one Ethernet adapter at ip in QUILLON_FAKE_ADAPTERS.
bool useEthernetAdapter(const DataDir &data, const QString &ip)
{
    const QString file = data.tmp.path() + "/adapters.json";
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(QJsonObject{{"error", false},
                                      {"adapters", QJsonArray{QJsonObject{{"name", "eth0"},
                                                                          {"kind", "ethernet"},
                                                                          {"mac", "00-11-22-33-44-55"},
                                                                          {"addresses", QJsonArray{ip}}}}}})
                .toJson());
    qputenv("QUILLON_FAKE_ADAPTERS", file.toLocal8Bit());
    return true;
}

}  // namespace

TEST(DeviceSearch, PassFindsExactlyTheDevicesAndReprobesOnlyRemovedOnes)
{
    const QString seg = ownSegment();
    // Besides devices: four zero bytes, a close, silence and a web server on the port.
    KovoSim sim({seg + ".5=device", seg + ".6=zero", seg + ".7=close", seg + ".8=silent", seg + ".9=http",
                 seg + ".254=device"});
    ASSERT_TRUE(sim.running());
    MySearchDeviceThread search(64, false);
    search.setSegment(seg);
    QSignalSpy found(&search, &MySearchDeviceThread::sig_connectIp);
    QSignalSpy done(&search, &MySearchDeviceThread::isDone);
    search.start();
    ASSERT_TRUE(waitUntil([&] { return done.size() == 1; }, 20s));
    QStringList ips = reported(found);
    ips.sort();
    EXPECT_EQ(ips, (QStringList{seg + ".254", seg + ".5"}));
    EXPECT_EQ(search.foundList().size(), 2);

    found.clear();
    search.slot_removeDeviceIP(seg + ".5");
    search.slot_removeDeviceIP(seg + ".99");  // not listed: nothing changes
    search.wait();
    search.start();
    ASSERT_TRUE(waitUntil([&] { return done.size() == 2; }, 20s));
    // .254 was found before and is not probed again; .5 is probed again.
    EXPECT_EQ(reported(found), QStringList{seg + ".5"});
    EXPECT_EQ(search.foundList().size(), 2);
}

TEST(DeviceSearch, ConnectOnlyModeCountsEveryListener)
{
    const QString seg = ownSegment();
    KovoSim sim({seg + ".9=zero", seg + ".10=silent"});
    ASSERT_TRUE(sim.running());
    MySearchDeviceThread search(32, true);
    search.setSegment(seg);
    QSignalSpy found(&search, &MySearchDeviceThread::sig_connectIp);
    QSignalSpy done(&search, &MySearchDeviceThread::isDone);
    search.start();
    ASSERT_TRUE(waitUntil([&] { return done.size() == 1; }, 20s));
    QStringList ips = reported(found);
    ips.sort();
    EXPECT_EQ(ips, (QStringList{seg + ".10", seg + ".9"}));
}

TEST(DeviceSearch, ChangedSegmentIgnoresResultsOfTheEarlierPass)
{
    const QString seg = ownSegment();
    const QString other = seg.section('.', 0, 1) + "." + QString::number((seg.section('.', 2).toInt() % 250) + 2);
    KovoSim sim({seg + ".2=slow", other + ".4=device"});
    ASSERT_TRUE(sim.running());
    MySearchDeviceThread search(300, false);
    search.setSegment(seg);
    QSignalSpy found(&search, &MySearchDeviceThread::sig_connectIp);
    QSignalSpy done(&search, &MySearchDeviceThread::isDone);
    search.start();
    search.wait();  // all probes queued; the slow device answers after 2 s
    search.setSegment(other);
    search.start();
    ASSERT_TRUE(waitUntil([&] { return done.size() == 1; }, 20s));
    waitUntil([] { return false; }, 3000ms);  // the slow answer arrives meanwhile
    EXPECT_EQ(reported(found), QStringList{other + ".4"});
    EXPECT_EQ(search.foundList(), QStringList{other + ".4"});
    EXPECT_EQ(done.size(), 1);
}

TEST(DeviceSearch, PassThatQueuesNothingIsDoneAtOnce)
{
    const QString seg = ownSegment();
    QStringList all;
    for (int h = 2; h <= 254; ++h)
        all << seg + "." + QString::number(h) + "=zero";
    KovoSim sim(all);
    ASSERT_TRUE(sim.running());
    MySearchDeviceThread search(64, true);
    search.setSegment(seg);
    QSignalSpy done(&search, &MySearchDeviceThread::isDone);
    search.start();
    ASSERT_TRUE(waitUntil([&] { return done.size() == 1; }, 20s));
    EXPECT_EQ(search.foundList().size(), 253);
    search.wait();
    search.start();  // every host found: nothing to queue
    ASSERT_TRUE(waitUntil([&] { return done.size() == 2; }, 5s));
}

namespace {
std::mutex g_passMutex;
std::vector<qint64> g_passTimes;
QElapsedTimer g_passClock;
void countPasses(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (text.contains("MySearchDeviceThread") && text.contains("run()")) {
        std::lock_guard<std::mutex> lock(g_passMutex);
        g_passTimes.push_back(g_passClock.elapsed());
    }
}
std::vector<qint64> passTimes()
{
    std::lock_guard<std::mutex> lock(g_passMutex);
    return g_passTimes;
}
}  // namespace

TEST(HotspotModeSearch, NextPassWaitsForTheCheckTick)
{
    const QString seg = ownSegment();
    DataDir data;
    data.writeIps({{"WireIPs/IP0", seg + ".1"}});
    ASSERT_TRUE(useEthernetAdapter(data, seg + ".1"));
    {
        std::lock_guard<std::mutex> lock(g_passMutex);
        g_passTimes.clear();
    }
    g_passClock.start();
    const QtMessageHandler old = qInstallMessageHandler(countPasses);
    {
        HotspotMode mode;
        mode.init(data.path(), "0", 1, 120, true);  // no device: each pass ends at once
        const bool twoPasses = waitUntil([] { return passTimes().size() >= 2; }, 20s);
        EXPECT_EQ(mode.getWifiState().state, 20);
        qInstallMessageHandler(old);
        ASSERT_TRUE(twoPasses);
    }
    // The check ticks every 3 s; a pass that ends at once must not start the next one early.
    const std::vector<qint64> times = passTimes();
    EXPECT_GE(times[1] - times[0], 2500) << times[0] << " ms, then " << times[1] << " ms";
    qunsetenv("QUILLON_FAKE_ADAPTERS");
}

TEST(HotspotModeSearch, DevicesListedInAnswerOrderAndDestructorIsBounded)
{
    const QString seg = ownSegment();
    DataDir data;
    data.writeIps({{"WireIPs/IP0", seg + ".1"}});
    ASSERT_TRUE(useEthernetAdapter(data, seg + ".1"));
    KovoSim sim({seg + ".40=device", seg + ".41=silent"});
    ASSERT_TRUE(sim.running());
    auto mode = std::make_unique<HotspotMode>();
    mode->init(data.path(), "0", 1, 120, false);
    ASSERT_TRUE(waitUntil([&] { return mode->getWifiState().deviceIPs.size() == 1; }, 15s));
    WIFIData d = mode->getWifiState();
    EXPECT_EQ(d.state, 20);
    EXPECT_EQ(d.deviceIPs, QStringList{seg + ".40"});

    // Removed: the next pass (at a later tick) finds it again.
    mode->removeIP(seg + ".40");
    EXPECT_TRUE(mode->getWifiState().deviceIPs.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return mode->getWifiState().deviceIPs.size() == 1; }, 15s));
    EXPECT_EQ(mode->getWifiState().deviceIPs, QStringList{seg + ".40"});

    // Destroyed while a pass waits on the silent device.
    QElapsedTimer timer;
    timer.start();
    mode.reset();
    EXPECT_LT(timer.elapsed(), 12000);
    qunsetenv("QUILLON_FAKE_ADAPTERS");
}

TEST(HotspotModeSearch, DevicesListedInTheOrderTheyAnswered)
{
    const QString seg = ownSegment();
    DataDir data;
    data.writeIps({{"WireIPs/IP0", seg + ".1"}});
    ASSERT_TRUE(useEthernetAdapter(data, seg + ".1"));
    // The lower address answers about 2 s after the higher ones.
    KovoSim sim({seg + ".20=slow", seg + ".60=device", seg + ".61=zero"});
    ASSERT_TRUE(sim.running());
    {
        HotspotMode mode;
        mode.init(data.path(), "0", 1, 120, false);
        ASSERT_TRUE(waitUntil([&] { return mode.getWifiState().deviceIPs.size() == 1; }, 15s));
        EXPECT_EQ(mode.getWifiState().deviceIPs, QStringList{seg + ".60"});
        ASSERT_TRUE(waitUntil([&] { return mode.getWifiState().deviceIPs.size() == 2; }, 10s));
        EXPECT_EQ(mode.getWifiState().deviceIPs, (QStringList{seg + ".60", seg + ".20"}));
    }
    qunsetenv("QUILLON_FAKE_ADAPTERS");
}

// A wireless adapter outside the loopback scope is hidden, so no pass ever probes its segment.
// capture_check.sh runs this test in a network namespace where 10.77.0.1 is a real veth address
// and checks that not one packet leaves it.
TEST(HotspotModeScope, ForeignWirelessAdapterGivesNoProbe)
{
    DataDir data;
    data.writeIps({{"WirelessIPs/IP0", "10.77.0.1"}});
    const QString file = data.tmp.path() + "/adapters.json";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"error": false, "adapters": [
            {"name": "lo", "kind": "other", "loopback": true, "addresses": ["127.0.0.1"]},
            {"name": "qv0", "kind": "wireless", "mac": "00-1A-2B-3C-4D-5E", "addresses": ["10.77.0.1"]}]})");
    }
    qputenv("QUILLON_FAKE_ADAPTERS", file.toLocal8Bit());
    {
        std::lock_guard<std::mutex> lock(g_passMutex);
        g_passTimes.clear();
    }
    const QtMessageHandler old = qInstallMessageHandler(countPasses);
    {
        HotspotMode mode;
        mode.init(data.path(), "0", 0, 120, false);
        EXPECT_TRUE(waitUntil([&] { return mode.getWifiState().state == 18; }, 5s));
        waitUntil([] { return false; }, 3500ms);  // past the next check tick
        const WIFIData d = mode.getWifiState();
        EXPECT_EQ(d.state, 18);
        EXPECT_EQ(d.ssid, "null");
        EXPECT_TRUE(d.deviceIPs.isEmpty());
    }
    qInstallMessageHandler(old);
    EXPECT_TRUE(passTimes().empty());
    qunsetenv("QUILLON_FAKE_ADAPTERS");
}
