// Adapter kinds from the fake adapter file, the scope, and the frame probe's scope check.
#include <quillon/platform/qt/HotspotPlatform.h>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <atomic>
#include <thread>

using namespace quillon::platform;

TEST(HotspotPlatform, HardwareAddressTable)
{
    EXPECT_EQ(parseHardwareAddress("00-1A-2B-3C-4D-5E"), QByteArray::fromHex("001A2B3C4D5E"));
    EXPECT_EQ(parseHardwareAddress("00:1a:2b:3c:4d:5e"), QByteArray::fromHex("001A2B3C4D5E"));
    EXPECT_EQ(parseHardwareAddress("AB"), QByteArray::fromHex("AB"));
    EXPECT_TRUE(parseHardwareAddress("").isEmpty());
    EXPECT_TRUE(parseHardwareAddress("00-1A-2").isEmpty());
    EXPECT_TRUE(parseHardwareAddress("01-02-03-04-05-06-07-08-09").isEmpty());
    EXPECT_TRUE(parseHardwareAddress("zz-00").isEmpty());
}

TEST(HotspotPlatform, FakeFileIsReReadAndScoped)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/adapters.json";
    qputenv("QUILLON_FAKE_ADAPTERS", file.toLocal8Bit());
    auto write = [&](const QByteArray &json) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    };
    EXPECT_FALSE(kindAdapters().readable);  // no file yet
    write(R"({"error": false, "adapters": [
        {"name": "lo", "kind": "other", "loopback": true, "addresses": ["127.0.0.1"]},
        {"name": "wlan0", "kind": "wireless", "mac": "00-1A-2B-3C-4D-5E", "addresses": ["0.0.0.0"]},
        {"name": "wlan1", "kind": "wireless", "mac": "00-1A-2B-3C-4D-5F", "addresses": ["192.168.137.1"]},
        {"name": "eth0", "kind": "ethernet", "mac": "02-00-00-00-00-01", "addresses": ["127.9.0.1"]}]})");
    AdapterListing l = kindAdapters();
    ASSERT_TRUE(l.readable);
    ASSERT_EQ(l.adapters.size(), 3);  // the adapter outside the scope is hidden
    EXPECT_EQ(l.adapters[1].name, "wlan0");
    EXPECT_EQ(l.adapters[1].kind, AdapterKind::Wireless);
    EXPECT_EQ(l.adapters[1].hardwareAddress, QByteArray::fromHex("001A2B3C4D5E"));
    EXPECT_EQ(l.adapters[2].kind, AdapterKind::Ethernet);
    EXPECT_EQ(int(AdapterKind::Wireless), 71);
    EXPECT_EQ(int(AdapterKind::Ethernet), 6);
    write(R"({"error": true, "adapters": []})");
    EXPECT_FALSE(kindAdapters().readable);
    write("not json");
    EXPECT_FALSE(kindAdapters().readable);
    qunsetenv("QUILLON_FAKE_ADAPTERS");
}

TEST(HotspotPlatform, ExchangeSendsTheFrameAndReadsOneReply)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress("127.0.0.1")));
    QByteArray received;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, [&received, s] {
            received += s->readAll();
            if (received.size() >= 3)
                s->write("reply");
        });
    });
    ExchangeResult r;
    std::atomic<bool> finished{false};
    std::thread t([&] {
        r = tcpExchange("127.0.0.1", server.serverPort(), "abc", 2000, 2000);
        finished = true;
    });
    while (!finished)  // serve while the probe runs
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t.join();
    EXPECT_TRUE(r.connected);
    EXPECT_EQ(received, "abc");
    EXPECT_EQ(r.reply, "reply");
}

TEST(HotspotPlatform, ExchangeOutsideTheScopeNeverReachesTheFake)
{
    int calls = 0;
    setTcpExchange([&](const QString &, quint16, const QByteArray &, int, int) {
        ++calls;
        return ExchangeResult{true, "x"};
    });
    EXPECT_FALSE(tcpExchange("192.168.137.5", 12357, "abc", 100, 100).connected);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(tcpExchange("127.0.0.1", 12357, "abc", 100, 100).connected);
    EXPECT_EQ(calls, 1);
    setTcpExchange(nullptr);
}

TEST(HotspotPlatform, NoBackendMeansOtherAndNothingOpened)
{
    qunsetenv("QUILLON_SOFTAP");
    EXPECT_EQ(hotspotOs(), HotspotOs::Other);
    EXPECT_FALSE(runHostedNetworkCommand("netsh wlan start hostednetwork", 200));
    ApAdvertiser a;
    EXPECT_FALSE(a.open());
    EXPECT_NE(a.publish("Kovo@1", "kelp5870", {}), 0);
}
