// The frame probe and its scope check; the lines of the access-point backend.
#include <quillon/platform/qt/HotspotPlatform.h>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <atomic>
#include <cstring>
#include <future>
#include <poll.h>
#include <quillon/testing/TestSupport.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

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

TEST(HotspotPlatform, BackendLinesAreTakenWholeAndBoundedInLength)
{
    const QByteArray atLimit(kBackendLineLimit, 'x');
    const struct {
        QByteArray arrived;
        BackendLine taken;
        QByteArray line, left;
    } cases[] = {
        {"10\n", BackendLine::Line, "10", ""},
        {"started\npeer a\n", BackendLine::Line, "started", "peer a\n"},
        {"\n", BackendLine::Line, "", ""},
        {"", BackendLine::More, "", ""},
        {"peer a", BackendLine::More, "", "peer a"},
        {atLimit, BackendLine::More, "", atLimit},
        {atLimit + "\n", BackendLine::Line, atLimit, ""},
        {atLimit + "x", BackendLine::TooLong, "", atLimit + "x"},
        {atLimit + "x\nok\n", BackendLine::TooLong, "", atLimit + "x\nok\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arrived.left(20).toStdString() + " (" + std::to_string(c.arrived.size()) + " bytes)");
        QByteArray arrived = c.arrived, line;
        EXPECT_EQ(takeBackendLine(arrived, line), c.taken);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(arrived, c.left);
    }
}

TEST(HotspotPlatform, ABackendThatSendsALineWithoutEndIsGivenUpAtTheLimit)
{
    QTemporaryDir dir;
    quillon::testing::ScopedVariable backend("QUILLON_SOFTAP", QFile::encodeName(dir.path()));
    const QByteArray path = QFile::encodeName(dir.path() + "/softap.sock");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    // Answers the request with endless text: a line twice the limit, not ended, the connection kept
    // open until the workstation closes it (or the test releases it).
    std::thread server([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        const QByteArray text(2 * kBackendLineLimit, 'x');
        (void)!::send(connection, text.constData(), size_t(text.size()), MSG_NOSIGNAL);
        pollfd ends[2] = {{connection, POLLIN, 0}, {release[0], POLLIN, 0}};
        char chunk[256];
        while (::poll(ends, 2, -1) > 0 && !(ends[1].revents & POLLIN) && ::recv(connection, chunk, sizeof chunk, 0) > 0) {
        }
        ::close(connection);
    });
    std::promise<bool> answer;
    std::future<bool> answered = answer.get_future();
    std::thread asker([&] { answer.set_value(runHostedNetworkCommand("netsh wlan show hostednetwork", -1)); });
    const bool ended = answered.wait_for(quillon::testing::scaled(std::chrono::seconds(10))) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the exchange still reads the endless line";
    (void)!::write(release[1], "x", 1);
    asker.join();
    server.join();
    EXPECT_FALSE(answered.get());
    ::close(release[0]);
    ::close(release[1]);
    ::close(listener);
}
