// The frame probe and its scope check.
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
