// The manager with the real hotspot library searching a loopback segment of this test program
// (wired segment mode) and simulated devices on it.
#include "Global/Global.h"
#include "KovoSimProcess.h"
#include "Wifi/TCPClient.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

namespace {

// "127.a.b" with a in 50..99: apart from the hotspot tests (100..199) and the link tests (200..249).
QString ownSegment()
{
    // Test programs that run at the same time get different segments from their process numbers.
    // For 12345 the second part is 50 + 45 = 95 and the third is 246 + 1 = 247, which gives
    // 127.95.247. Two process numbers share a segment only when they differ by a multiple of
    // 12,500.
    const qint64 pid = QCoreApplication::applicationPid();
    return QStringLiteral("127.%1.%2").arg(50 + pid % 50).arg((pid / 50) % 250 + 1);
}

// Runs the manager in a thread of its own, as its slots and its blocking calls need, while the
// test stays in the main one. Status answers come back as queued signals to the receiver, which
// lives in the test's thread, so the fields below are written and read there alone and need no
// lock.
class ManagerTest : public ::testing::Test
{
protected:
    // The settings and the list of adapters must be on disk, and the data root and the environment
    // variable set, before a test calls startManager. The single adapter has the address that is
    // also stored as IP0, so both name the same segment.
    void SetUp() override
    {
        seg = ownSegment();
        Global::setDataRoot(root.path());
        const QString wifiDir = root.path() + "/Wifi/wifi/win10";
        QDir().mkpath(wifiDir);
        QSettings s(wifiDir + "/setting.ini", QSettings::IniFormat);
        s.setValue("WIFI/enable", 1);
        s.setValue("WIFI/wirednetwork", 2);
        s.sync();
        QSettings ips(wifiDir + "/IPsetting.ini", QSettings::IniFormat);
        ips.setValue("NetworkIPs/IP0", seg + ".1");
        ips.sync();
        QFile f(root.path() + "/adapters.json");
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(QJsonObject{{"error", false},
                                          {"adapters", QJsonArray{QJsonObject{{"name", "eth0"},
                                                                              {"kind", "ethernet"},
                                                                              {"mac", "00-11-22-33-44-55"},
                                                                              {"addresses", QJsonArray{seg + ".1"}}}}}})
                    .toJson());
        f.close();
        qputenv("QUILLON_FAKE_ADAPTERS", f.fileName().toLocal8Bit());
    }
    void TearDown() override
    {
        // There is no manager if a test stopped before startManager. Otherwise it is deleted
        // inside its own thread, where what it owns was used, and the call blocks until that is
        // done. Only then may the thread end, and it must have ended before its QThread is
        // destroyed.
        if (manager) {
            QMetaObject::invokeMethod(manager, [this] { delete manager; }, Qt::BlockingQueuedConnection);
            thread.quit();
            thread.wait();
        }
        qunsetenv("QUILLON_FAKE_ADAPTERS");
        Global::setDataRoot(QString());
    }
    void startManager()
    {
        manager = new TCPClient();
        manager->setLinkIntervals({100, 50, 5000});
        // The manager is moved and connected before the thread starts, so that run is called in
        // the new thread and no status is missed.
        manager->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, manager, &TCPClient::run);
        QObject::connect(manager, &TCPClient::SendGetStatusFromTCPClient, &receiver,
                         [this](QStringList ips, QVector<KovoInfo> infos, WIFIDataInfo wifi) {
                             lastIps = ips;
                             // The messages of all polls are gathered, while the list of addresses
                             // and the WiFi state are those of the latest answer. A test can
                             // therefore still find a message that came several polls ago.
                             allInfos += infos;
                             lastWifi = wifi;
                             ++statusCount;
                         });
        thread.start();
    }
    // One status poll of the page, answered.
    void poll()
    {
        // The count is taken before the request, so an answer to this request ends the wait. If
        // none comes in time the fields keep their old values and no failure is raised here.
        const int before = statusCount;
        QMetaObject::invokeMethod(manager, "ReceiveGetStatus", Qt::QueuedConnection);
        waitFor([&] { return statusCount > before; });
    }
    // Polls first and looks afterwards, so the condition is judged on a fresh answer. Each round
    // is one more status request, which matters where polls are counted.
    bool pollUntil(const std::function<bool()> &done, int ms = 30000)
    {
        return waitFor([&] {
            poll();
            return done();
        }, ms);
    }
    // Waits until the function has run, so it may take the caller's local variables by reference.
    // Called from the manager's own thread it would wait for itself forever.
    void onManager(const std::function<void()> &f) { QMetaObject::invokeMethod(manager, f, Qt::BlockingQueuedConnection); }

    QTemporaryDir root;
    QString seg;
    QThread thread;
    TCPClient *manager = nullptr;
    QObject receiver;
    QStringList lastIps;
    QVector<KovoInfo> allInfos;
    WIFIDataInfo lastWifi;
    int statusCount = 0;
};

// Frames only a link sends: the version inquiry [13][0] and the heartbeat (the search probe
// is a 12-byte frame of its own).
bool linkSent(const QStringList &log)
{
    // The inquiry has no payload and is compared in full. The heartbeat is known by its type and
    // length alone, because the number behind them depends on the version.
    for (const QString &l : log)
        if (l == "recv 0d00000000000000" || l.startsWith("recv 0100000004000000"))
            return true;
    return false;
}

}  // namespace

// Being found and being linked are two steps: both devices enter the list, but frames of a link go
// just to the one chosen with "recv". The other one's log must stay free of them.
TEST_F(ManagerTest, FoundDevicesAreLinkedAndOnlyTheSelectedOneSends)
{
    Sim a(seg + ".5", "", {});
    Sim b(seg + ".6", "", {});
    ASSERT_TRUE(a.ok() && b.ok());
    startManager();
    ASSERT_TRUE(pollUntil([&] { return lastIps.contains(seg + ".5") && lastIps.contains(seg + ".6"); }));
    EXPECT_EQ(lastWifi.state, 20);
    QMetaObject::invokeMethod(manager, "ReceiveDelete_RecvCkovo", Qt::QueuedConnection, Q_ARG(QString, seg + ".6"),
                              Q_ARG(QString, "recv"));
    ASSERT_TRUE(pollUntil([&] {
        for (const KovoInfo &i : allInfos)
            if (i.ip == seg + ".6" && i.msgType == DEVICE_READY)
                return true;
        return false;
    }));
    EXPECT_TRUE(b.log().contains("recv 0d00000000000000"));
    EXPECT_FALSE(linkSent(a.log())) << qPrintable(a.log().join("\n"));
    EXPECT_TRUE(linkSent(b.log()));
    bool onlySelected = true;
    for (const KovoInfo &i : allInfos)
        onlySelected = onlySelected && i.ip == seg + ".6";
    EXPECT_TRUE(onlySelected);

    // A command goes to the link of its address only.
    bool sent = false;
    // The answer tells whether there is a link for the address. It is fetched in the manager's
    // thread, and the wait makes it ready for the next line.
    onManager([&] { sent = manager->sendCommandTo(seg + ".6", TCPCLI_CLOSE); });
    EXPECT_TRUE(sent);
    onManager([&] { sent = manager->sendCommandTo(seg + ".99", TCPCLI_CLOSE); });
    EXPECT_FALSE(sent);
    // The close command is type 3, length 4 and value 0, twelve bytes in all.
    ASSERT_TRUE(pollUntil([&] { return b.log().contains("recv 030000000400000000000000"); }));

    // "delete" drops the link: it leaves the list.
    QMetaObject::invokeMethod(manager, "ReceiveDelete_RecvCkovo", Qt::QueuedConnection, Q_ARG(QString, seg + ".5"),
                              Q_ARG(QString, "delete"));
    ASSERT_TRUE(pollUntil([&] { return !lastIps.contains(seg + ".5"); }));
    // The messages gathered since the start are searched: dropping a link on request must not be
    // reported as a connection error.
    for (const KovoInfo &i : allInfos)
        EXPECT_NE(i.msgType, DEVICE_CONNECT_ERROR);
}

TEST_F(ManagerTest, SelectedDeviceSilentForTwentyPollsLeavesTheList)
{
    // It answers the search probe and the version inquiry, then nothing.
    Sim quiet(seg + ".7", "silentafter 2\n", {});
    ASSERT_TRUE(quiet.ok());
    startManager();
    ASSERT_TRUE(pollUntil([&] { return lastIps.contains(seg + ".7"); }));
    QMetaObject::invokeMethod(manager, "ReceiveDelete_RecvCkovo", Qt::QueuedConnection, Q_ARG(QString, seg + ".7"),
                              Q_ARG(QString, "recv"));
    // Waits for the answer to the version inquiry, the last one this device gives, so that the
    // counting below begins when the silence does.
    ASSERT_TRUE(pollUntil([&] {
        for (const KovoInfo &i : allInfos)
            if (i.msgType == DEVICE_VersionAnswer)
                return true;
        return false;
    }));
    int polls = 0;
    // The bound of 40 ends the loop if the device never leaves. The count may then be 20 or 21, so
    // leaving too early fails as well as leaving too late.
    while (lastIps.contains(seg + ".7") && polls < 40) {
        poll();
        ++polls;
    }
    EXPECT_FALSE(lastIps.contains(seg + ".7"));
    EXPECT_GE(polls, 20);
    EXPECT_LE(polls, 21);
}

// Compares two addresses that fail equally often. The one that was connected once may be tried
// again without end; the one that never was is given up and stays away even when a device finally
// answers there.
TEST_F(ManagerTest, NeverConnectedAddressIsGivenUpAfterTenFailures)
{
    startManager();
    const QString fresh = seg + ".9";
    const QString known = seg + ".10";
    {
        // This device lives just to the end of the block. One poll must show it in the list, since
        // that connection is the whole difference between the two addresses.
        Sim once(known, "", {});
        ASSERT_TRUE(once.ok());
        onManager([&] { manager->addDevices(known, CKovo::kPort); });
        poll();
        ASSERT_TRUE(lastIps.contains(known));
    }
    ASSERT_TRUE(pollUntil([&] { return !lastIps.contains(known); }));  // lost: 1001 drops the link
    // Twelve rounds lie above the limit of ten. No device answers at either address yet; the
    // simulated ones are started after the loop.
    for (int i = 0; i < 12; ++i)
        onManager([&] {
            manager->addDevices(fresh, CKovo::kPort);
            manager->addDevices(known, CKovo::kPort);
        });
    Sim freshSim(fresh, "", {});
    Sim knownSim(known, "", {});
    ASSERT_TRUE(freshSim.ok() && knownSim.ok());
    // Both addresses are added in one call, so the single poll that follows judges them under the
    // same conditions.
    onManager([&] {
        manager->addDevices(fresh, CKovo::kPort);
        manager->addDevices(known, CKovo::kPort);
    });
    poll();
    EXPECT_TRUE(lastIps.contains(known));
    EXPECT_FALSE(lastIps.contains(fresh));
}
