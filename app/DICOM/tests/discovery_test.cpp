#include "DicomAppFixture.h"

#include <quillon/platform/qt/NetAdapters.h>
#include <quillon/testing/TestSupport.h>

#include <QAbstractButton>
#include <QApplication>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <set>

#include "SQLService/Service.h"
#include "Setting/Interface.h"
#include "Setting/IpMacHelper.h"
#include "Setting/SearchIP.h"

using namespace quillon::platform;
using quillon::testing::waitUntil;

namespace {

// The defaults describe an adapter the filter accepts. A test changes one trait, or passes another
// name or hardware address, to get a rejected one.
NetAdapter adapter(const QString &ip, const QString &mask, const QString &hw = "0A:1B:2C:3D:4E:5F",
                   const QString &name = "eth-fake")
{
    NetAdapter a;
    a.name = a.humanReadableName = name;
    a.hardwareAddress = hw;
    a.up = a.running = a.canBroadcast = a.canMulticast = true;
    a.addresses = {{ip, mask, true}};
    return a;
}

NetAdapter loopbackAdapter()
{
    NetAdapter a = adapter("127.0.0.1", "255.0.0.0", "00:00:00:00:00:00", "lo");
    a.loopback = true;
    a.canBroadcast = false;
    return a;
}

}  // namespace

// Adds to the data root the clearing of the replaced network sources, so that one test's fake
// network does not reach the next.
class DiscoveryTest : public DataRootTest
{
protected:
    void TearDown() override
    {
        // Tests install lambdas that capture their locals by reference. Those locals are gone once
        // the test body has returned, so a source left in place would be called with dangling
        // references.
        setAdapterSource({});
        setArpSource({});
        setTcpProbe({});
        Service::setMacLookup({});
        DataRootTest::TearDown();
    }
    void useAdapters(QList<NetAdapter> list)
    {
        // The list is captured by value because the source is called long after this parameter has
        // gone.
        setAdapterSource([list] { return list; });
    }
};

TEST_F(DiscoveryTest, AcceptedAdaptersAndRangesByPrefix)
{
    NetAdapter virtualBox = adapter("127.3.0.1", "255.255.255.0", "0A:00:00:00:00:01", "VirtualBox Host-Only");
    NetAdapter vmware = adapter("127.4.0.1", "255.255.255.0", "00:50:56:C0:00:08");
    NetAdapter noMulticast = adapter("127.5.0.1", "255.255.255.0");
    noMulticast.canMulticast = false;
    useAdapters({loopbackAdapter(), virtualBox, vmware, noMulticast, adapter("127.1.2.3", "255.255.255.0"),
                 adapter("127.0.9.9", "255.255.255.0"), adapter("127.8.2.3", "255.0.0.0"),
                 adapter("127.9.2.3", "255.255.0.0")});

    QList<IpInfo> list;
    Interface().getAdapters(list);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].ip, "127.1.2.3");
    EXPECT_EQ(list[0].prefixLength, 24);
    EXPECT_EQ(list[0].ipRange.size(), 256);
    EXPECT_EQ(list[0].ipRange.first(), "127.1.2.0");
    EXPECT_EQ(list[0].ipRange.last(), "127.1.2.255");
    EXPECT_EQ(list[1].prefixLength, 8);  // a short prefix probes only the /24 around the address
    EXPECT_EQ(list[1].ipRange.size(), 256);
    EXPECT_EQ(list[1].ipRange.first(), "127.8.2.0");
    // A /16 is expanded in full: 16 host bits give 65536 addresses, with the network and broadcast
    // addresses included.
    EXPECT_EQ(list[2].prefixLength, 16);
    EXPECT_EQ(list[2].ipRange.size(), 65536);
    EXPECT_EQ(list[2].ipRange.first(), "127.9.0.0");
    EXPECT_EQ(list[2].ipRange.last(), "127.9.255.255");
    EXPECT_EQ(Interface().localIpv4List(), (QStringList{"127.1.2.3", "127.8.2.3", "127.9.2.3"}));

    // Ranges on their own (no traffic): a /24 of a private network and a /30.
    EXPECT_EQ(Interface::getIpRange("192.168.1.20", 24, "255.255.255.0").size(), 256);
    EXPECT_EQ(Interface::getIpRange("10.1.2.3", 8, "255.0.0.0").first(), "10.1.2.0");
    // The mask leaves two host bits: 6 & 252 is 4, so the block runs from .4 to .7, both ends
    // included.
    EXPECT_EQ(Interface::getIpRange("10.1.2.6", 30, "255.255.255.252"),
              (QStringList{"10.1.2.4", "10.1.2.5", "10.1.2.6", "10.1.2.7"}));
    EXPECT_EQ(Interface::intToIp(Interface::ipToInt("192.168.0.7")), "192.168.0.7");
}

TEST_F(DiscoveryTest, LocalIpNamesTheWorkstation)
{
    // With no adapter at all the answer falls back to the loopback address instead of an empty
    // string.
    useAdapters({});
    EXPECT_EQ(Interface().getLocalIp(), "127.0.0.1");
    useAdapters({adapter("127.20.0.5", "255.255.255.0")});
    EXPECT_EQ(Interface().getLocalIp(), "127.20.0.5");

    useAdapters({adapter("127.20.0.5", "255.255.255.0"), adapter("127.30.0.7", "255.255.255.0")});
    ini("HVKSetting.ini", "IPConnection", "ip", "127.0.0.1");
    EXPECT_EQ(Interface().getLocalIp(), "127.0.0.1");
    ini("HVKSetting.ini", "IPConnection", "ip", "127.30.0.9");
    EXPECT_EQ(Interface().getLocalIp(), "127.30.0.7");
    // Neither range holds the server: the first address whose first part is above 100.
    // (Under the loopback scope every address starts with 127, so the first adapter wins.)
    ini("HVKSetting.ini", "IPConnection", "ip", "127.40.0.9");
    EXPECT_EQ(Interface().getLocalIp(), "127.20.0.5");
}

TEST_F(DiscoveryTest, SearchFindsTheStandinOnLoopback)
{
    startServer();
    // A second listener of the same port on an address of the fake adapter's range.
    QProcess second;
    // The second process gets a data folder of its own, so the two servers do not work on the same
    // files.
    second.start(dataserver::StandinProcess::program(),
                 {"--bind", "127.1.0.9", "--port", server->portText(), "--data", data.path() + "/second"});
    ASSERT_TRUE(second.waitForStarted(5000));
    // A started process is not yet a listening one. The search must not begin before the port
    // accepts connections, or this server could be missed.
    ASSERT_TRUE(waitUntil([&] { return tcpProbe("127.1.0.9", server->port(), 200); }, std::chrono::seconds(10)));
    useAdapters({loopbackAdapter(), adapter("127.1.0.7", "255.255.255.0")});

    SearchIP dialog;
    EXPECT_EQ(dialog.port(), server->portText());
    // Neither the fixture nor this test writes a thread number, so 120 is what the dialog uses
    // without a setting.
    EXPECT_EQ(dialog.threadNum(), 120);
    dialog.ReceiveInit();
    EXPECT_EQ(dialog.total(), 257);
    EXPECT_EQ(dialog.statusText(), "Searching");
    ASSERT_TRUE(waitUntil([&] { return dialog.finishedCount() == 257; }, std::chrono::seconds(60)));
    EXPECT_EQ(dialog.statusText(), "Search complete");
    EXPECT_EQ(dialog.runningCount(), 0);
    QStringList found = dialog.foundList();
    // Probes run side by side and may finish in any order, so the list is sorted before it is
    // compared.
    found.sort();
    EXPECT_EQ(found, (QStringList{"127.0.0.1", "127.1.0.9"}));

    QSignalSpy chosen(&dialog, &SearchIP::SendChooseIP);
    dialog.findChild<QPushButton *>("pushButton_ok")->click();
    ASSERT_EQ(chosen.size(), 1);
    // No row was selected, and OK sends the first entry. The comparison uses the dialog's own
    // unsorted list, since the sorted copy may begin with another address.
    EXPECT_EQ(chosen.at(0).at(0).toString(), dialog.foundList().first());

    second.terminate();
    second.waitForFinished(5000);
}

TEST_F(DiscoveryTest, SearchKeepsToTheProbeLimit)
{
    ini("HVKConfiguration.ini", "ThreadNum", "threadNum", "4");
    ini("HVKSetting.ini", "IPConnection", "port", "8003");
    useAdapters({adapter("127.1.0.7", "255.255.255.0")});
    // The probe is called from several threads at once, hence the atomics for the counters and the
    // mutex for the set.
    std::atomic<int> now{0}, most{0};
    std::mutex m;
    std::set<QString> probed;
    setTcpProbe([&](const QString &ip, quint16 port, int timeout) {
        const int n = ++now;
        int seen = most.load();
        // Raises the recorded maximum to n without a lock. A failed exchange reloads seen: with n
        // = 3 and seen = 2, if another thread has just stored 4, seen becomes 4 and the loop ends
        // without lowering it.
        while (n > seen && !most.compare_exchange_weak(seen, n)) {
        }
        // The pause makes probes overlap; if they returned at once, a breach of the limit could go
        // unnoticed.
        QThread::msleep(2);
        {
            std::lock_guard<std::mutex> lock(m);
            probed.insert(ip + ":" + QString::number(port) + "/" + QString::number(timeout));
        }
        --now;
        return ip == "127.1.0.42";
    });

    SearchIP dialog;
    dialog.ReceiveInit();
    EXPECT_LE(dialog.runningCount(), 4);
    ASSERT_TRUE(waitUntil([&] { return dialog.finishedCount() == 257; }, std::chrono::seconds(60)));
    EXPECT_LE(most.load(), 4);
    EXPECT_EQ(probed.size(), 257u);
    EXPECT_EQ(probed.count("127.0.0.1:8003/3000"), 1u);
    EXPECT_EQ(dialog.foundList(), QStringList{"127.1.0.42"});

    // A double-click on an empty area closes without a choice.
    QSignalSpy chosen(&dialog, &SearchIP::SendChooseIP);
    dialog.on_listView_doubleClicked(QModelIndex());
    EXPECT_EQ(chosen.size(), 0);
}

TEST_F(DiscoveryTest, MacOfLocalAndArpAddresses)
{
    useAdapters({loopbackAdapter(), adapter("127.1.0.7", "255.255.255.0", "0A:1B:2C:3D:4E:5F")});
    // The table entry is in lower case on purpose: the lookup below returns it unchanged, while
    // the local adapter's address comes back with its colons turned into dashes.
    setArpSource([] { return ArpTable{{"127.1.0.50", "00-1a-2b-3c-4d-5e"}}; });
    IpMacHelper helper;
    EXPECT_EQ(helper.localMac(), "0A-1B-2C-3D-4E-5F");
    // The loopback address stands for this machine, so it yields the real adapter's MAC and not
    // the zeros of the loopback adapter.
    EXPECT_EQ(helper.getMacByIp("127.0.0.1"), "0A-1B-2C-3D-4E-5F");
    EXPECT_EQ(helper.getMacByIp("127.1.0.7"), "0A-1B-2C-3D-4E-5F");
    EXPECT_EQ(helper.getMacByIp("127.1.0.50"), "00-1a-2b-3c-4d-5e");
    EXPECT_EQ(helper.getMacByIp("127.1.0.51"), "");
    EXPECT_EQ(IpMacHelper::prefix24("127.1.0.51"), "127.1.0");
    EXPECT_EQ(IpMacHelper::prefix24(""), "");
}

// A connection attempt makes the system resolve the address, which is what fills an ARP table. The
// probes must therefore be finished before the table is read, whether or not anything answered.
TEST_F(DiscoveryTest, RediscoveryProbesWithABoundedPoolBeforeReadingArp)
{
    ini("HVKConfiguration.ini", "ThreadNum", "threadNum", "8");
    useAdapters({adapter("127.1.0.20", "255.255.255.0")});
    std::atomic<int> now{0}, most{0}, probes{0}, probesAtFirstRead{-1};
    setTcpProbe([&](const QString &, quint16 port, int timeout) {
        EXPECT_EQ(port, 8003);
        EXPECT_EQ(timeout, 500);
        const int n = ++now;
        int seen = most.load();
        while (n > seen && !most.compare_exchange_weak(seen, n)) {
        }
        QThread::msleep(1);
        // Counted after the pause, so the number stands for probes that are about to return and
        // not for those merely started.
        ++probes;
        --now;
        return false;
    });
    std::atomic<int> reads{0};
    setArpSource([&] {
        // Keeps the probe count at the first read alone. The initial -1 would show that the table
        // was never read.
        if (reads++ == 0)
            probesAtFirstRead = probes.load();
        return ArpTable{{"127.1.0.41", "0A-00-00-00-00-01"}, {"127.1.0.77", "0a-00-00-00-00-02"}};
    });

    IpMacHelper helper;
    EXPECT_EQ(helper.getIpByMac("127.1.0.40", "8003", "0a-00-00-00-00-02"), "127.1.0.77");
    EXPECT_EQ(probesAtFirstRead.load(), 256);
    EXPECT_LE(most.load(), 8);
    // A match in the first read ends the lookup; further reads are made when nothing is found.
    EXPECT_EQ(reads.load(), 1);

    // Exact comparison: the upper-case MAC of a lower-case entry is not found; three reads.
    reads = 0;
    probes = 0;
    EXPECT_EQ(helper.getIpByMac("127.1.0.40", "8003", "0A-00-00-00-00-02"), "");
    EXPECT_EQ(reads.load(), 3);

    // No adapter holds the old address: no probes, the table is still read.
    probes = 0;
    reads = 0;
    EXPECT_EQ(helper.getIpByMac("127.2.0.40", "8003", "0A-00-00-00-00-01"), "127.1.0.41");
    EXPECT_EQ(probes.load(), 0);
    EXPECT_TRUE(helper.rangeFor("127.2.0.40").isEmpty());
}

TEST_F(DiscoveryTest, MovedServerIsAdoptedOnlyAfterConfirmation)
{
    // The server moved from 127.0.0.1 to a second loopback address; the ARP table knows its MAC.
    startServer();
    const QString port = server->portText();
    QProcess moved;
    moved.start(dataserver::StandinProcess::program(),
                {"--bind", "127.0.0.2", "--port", port, "--data", data.path() + "/moved"});
    ASSERT_TRUE(moved.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return tcpProbe("127.0.0.2", server->port(), 200); }, std::chrono::seconds(10)));
    // Stopped after its port has been read and the second listener answers, so the old address is
    // dead by the time the lookup runs.
    server->stop();

    const QString mac = "0a-00-00-00-00-02";
    SettingStore store;
    store.GetMacAddressSetting();
    ASSERT_TRUE(store.UpdateMacAddressSetting(mac));
    useAdapters({loopbackAdapter()});
    setArpSource([mac] { return ArpTable{{"127.0.0.2", mac}}; });

    // Declined: nothing is adopted and the address is not offered again.
    int asked = 0;
    Service::setMacLookup([&](const QString &oldIp, const QString &p, const QString &m) {
        // The comma expression counts the question and then answers no.
        return IpMacHelper::findMovedServer(oldIp, p, m, [&](const QString &, const QString &) { return ++asked, false; });
    });
    {
        Service service(nullptr);
        EXPECT_EQ(service.rediscoverByMac(service.ip), "");
        EXPECT_EQ(service.rediscoverByMac(service.ip), "");
        EXPECT_EQ(service.ip, "127.0.0.1");
        // Two lookups but one question: the declined address is remembered between the calls.
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(SettingStore().GetIpAddress_Port().value(0), "127.0.0.1");
    }

    // Confirmed in the message box (clicked by the test): adopted and stored.
    IpMacHelper::installServiceHooks(nullptr);
    bool clicked = false;
    QTimer clicker;
    // The message box holds up the call to rediscoverByMac below, so the click has to come from a
    // timer, which the box's own event loop keeps running.
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *yes = w->findChild<QPushButton *>("pushButton_yes");
            if (yes && w->isVisible()) {
                clicked = true;
                yes->click();
            }
        }
    });
    clicker.start(20);
    // The server moves once more; the new address is offered and confirmed.
    moved.terminate();
    moved.waitForFinished(5000);
    QProcess moved3;
    moved3.start(dataserver::StandinProcess::program(),
                 {"--bind", "127.0.0.3", "--port", port, "--data", data.path() + "/moved3"});
    ASSERT_TRUE(moved3.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return tcpProbe("127.0.0.3", server->port(), 200); }, std::chrono::seconds(10)));
    setArpSource([mac] { return ArpTable{{"127.0.0.3", mac}}; });
    {
        Service service(nullptr);
        EXPECT_EQ(service.rediscoverByMac(service.ip), "127.0.0.3");
        EXPECT_TRUE(clicked);
        EXPECT_EQ(service.ip, "127.0.0.3");
        // The new address must also reach the settings, or the next start would look for the
        // server at the old one.
        EXPECT_EQ(SettingStore().GetIpAddress_Port(), (QStringList{"127.0.0.3", port}));
        EXPECT_TRUE(service.isConnected());
    }
    clicker.stop();
    moved3.terminate();
    moved3.waitForFinished(5000);
}

TEST_F(DiscoveryTest, LookupOverASixteenBitSubnetKeepsTheEventLoopTurning)
{
    useAdapters({adapter("127.1.0.20", "255.255.0.0")});
    std::atomic<int> probes{0};
    setTcpProbe([&](const QString &, quint16, int) {
        ++probes;
        return false;
    });
    const QString mac = "0a-00-00-00-00-07";
    // The table stays empty until all 65536 probes have been counted, so a read made too early
    // finds nothing.
    setArpSource([&] { return probes.load() == 65536 ? ArpTable{{"127.1.200.7", mac}} : ArpTable{}; });

    int ticks = 0;
    // The starting text differs from the empty result expected at the end, which tells a nested
    // lookup that found nothing from one that never ran.
    QString nested = "not called";
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // A second lookup asked for meanwhile finds nothing and starts no probes.
        if (++ticks == 3)
            nested = IpMacHelper::findMovedServer("127.1.0.40", "8003", mac, [](const QString &, const QString &) { return true; });
    });
    ticker.start(5);
    int asked = 0;
    const QString found = IpMacHelper::findMovedServer("127.1.0.40", "8003", mac, [&](const QString &from, const QString &to) {
        EXPECT_EQ(from, "127.1.0.40");
        EXPECT_EQ(to, "127.1.200.7");
        return ++asked, true;
    });
    ticker.stop();
    EXPECT_EQ(found, "127.1.200.7");
    EXPECT_EQ(asked, 1);
    // Exactly one round over the /16; a nested lookup that probed as well would push the count
    // higher.
    EXPECT_EQ(probes.load(), 65536);
    // The timer can fire during the lookup only if that call keeps processing events, and three
    // ticks are needed for the nested lookup to run.
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(nested, "");
}
