// The data-server stand-in under hostile or heavy load: half-sent requests, oversized bodies and
// a large upload must neither starve other clients nor hold back the web socket's keep-alives.
#include <dataserver/StandinProcess.h>
#include <gtest/gtest.h>
#include <quillon/testing/TestSupport.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <memory>
#include <unistd.h>
#include <vector>

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

struct Result {
    int status = 0;
    QJsonObject json;
};

Result post(const QString &url, const QByteArray &body, int timeoutMs = 20000)
{
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = nam.post(req, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, reply, &QNetworkReply::abort);
    loop.exec();
    Result r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.json = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return r;
}

// CPU time (user + system) the process has used, in clock ticks.
long long cpuTicks(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return f.value(11).toLongLong() + f.value(12).toLongLong();
}

QByteArray png(int w, int h)
{
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(120);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

class StandinLoad : public ::testing::Test {
protected:
    void start(const QStringList &extra)
    {
        ASSERT_TRUE(dir_.isValid());
        server_ = std::make_unique<dataserver::StandinProcess>(dir_.path(), extra);
        ASSERT_TRUE(server_->start());
    }
    QString url(const QString &path) const { return server_->baseUrl() + path; }

    QTemporaryDir dir_;
    std::unique_ptr<dataserver::StandinProcess> server_;
};

TEST_F(StandinLoad, HalfSentRequestsNeitherStarveOthersNorStayOpen)
{
    start({"--read-timeout-ms", "1500"});
    std::vector<std::unique_ptr<QTcpSocket>> stuck;
    for (int i = 0; i < 100; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost("127.0.0.1", server_->port());
        ASSERT_TRUE(s->waitForConnected(2000));
        // Half a header, or a whole header with half its body.
        s->write(i % 2 ? QByteArray("POST /hvk/conn") : QByteArray("POST /hvk/connect HTTP/1.1\r\nHost: a\r\n"
                                                                   "Content-Length: 100\r\n\r\n{"));
        s->flush();
        stuck.push_back(std::move(s));
    }
    waitUntil([] { return false; }, 200ms);

    const long long before = cpuTicks(server_->pid());
    ASSERT_GE(before, 0);
    const Result r = post(url("/hvk/connect"), QByteArray(), 5000);
    EXPECT_EQ(r.json.value("code").toInt(), 1000);
    waitUntil([] { return false; }, 500ms);
    // Waiting connections cost no CPU (less than a quarter of a core here).
    EXPECT_LT(cpuTicks(server_->pid()) - before, sysconf(_SC_CLK_TCK) / 4);

    // The server drops them once the read time has passed.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (auto &s : stuck) {
                if (s->state() != QAbstractSocket::UnconnectedState)
                    return false;
            }
            return true;
        },
        10s));
    EXPECT_EQ(post(url("/hvk/connect"), QByteArray()).json.value("code").toInt(), 1000);
}

TEST_F(StandinLoad, OversizedBodyIsRefusedWithAClearError)
{
    start({"--max-body-mb", "1"});
    const QByteArray big = "{\"clinic\":\"" + QByteArray(2 << 20, 'x') + "\"}";
    const Result r = post(url("/hvk/clinic/query"), big);
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.json.value("code").toInt(), 1002);
    EXPECT_TRUE(r.json.value("msg").toString().contains("exceeds 1048576 bytes"));
    // Within the limit all is well.
    EXPECT_EQ(post(url("/hvk/clinic/query"), R"({"clinic":""})").json.value("code").toInt(), 1000);
}

TEST_F(StandinLoad, KeepAliveKeepsItsPeriodDuringALargeUpload)
{
    start({"--keepalive-ms", "200"});
    const Result patient = post(url("/hvk/patient/add"), R"({"surname":"Big"})");
    ASSERT_EQ(patient.json.value("code").toInt(), 1000);
    const QString id = QString::number(patient.json.value("data").toObject().value("newPatientId").toInt());

    QWebSocket ws;
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> beats;
    QObject::connect(&ws, &QWebSocket::textMessageReceived, [&](const QString &m) {
        if (m == "keepalive")
            beats.push_back(clock.elapsed());
    });
    ws.open(QUrl(QString("ws://127.0.0.1:%1/hvk/websocket/client/load").arg(server_->port())));
    ASSERT_TRUE(waitUntil([&] { return beats.size() >= 2; }, 5s));

    // A picture whose decoding keeps the server busy for seconds (as original and as zoom
    // picture, which the server also shrinks).
    const QString picture = QString::fromLatin1(png(12000, 12000).toBase64());
    const QJsonObject body{{"patientId", id}, {"originalImage", picture}, {"zoomImage", picture}};
    const QByteArray text = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url("/hvk/image/addImage"))};
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const qint64 sent = clock.elapsed();
    QNetworkReply *reply = nam.post(req, text);
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 60s));
    const qint64 done = clock.elapsed();
    EXPECT_EQ(QJsonDocument::fromJson(reply->readAll()).object().value("code").toInt(), 1000);
    delete reply;
    waitUntil([] { return false; }, 300ms);

    // Every gap between keep-alives while the upload ran stays near the period (the beats
    // counted arrive while this thread only waits).
    qint64 longest = 0;
    int during = 0;
    for (size_t i = 1; i < beats.size(); ++i) {
        if (beats[i - 1] >= sent && beats[i - 1] < done) {
            longest = std::max(longest, beats[i] - beats[i - 1]);
            ++during;
        }
    }
    EXPECT_GE(during, 3);
    EXPECT_GT(done - sent, 1000) << "the upload was too quick to show anything";
    EXPECT_LT(longest, 1000) << "upload took " << (done - sent) << " ms";
}

}  // namespace

// Stand-ins started side by side bind ports of their own choosing: each test's requests reach its
// own server only, and a restart comes back on the same port.
TEST(StandinPorts, SideBySideServersKeepTheirOwnRequests)
{
    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    std::vector<std::unique_ptr<dataserver::StandinProcess>> servers;
    for (int i = 0; i < 6; ++i) {
        dirs.push_back(std::make_unique<QTemporaryDir>());
        servers.push_back(std::make_unique<dataserver::StandinProcess>(dirs.back()->path(), QStringList{"--test-mode"}));
        ASSERT_TRUE(servers.back()->start());
        ASSERT_NE(servers.back()->port(), 0);
        for (std::size_t j = 0; j + 1 < servers.size(); ++j)
            EXPECT_NE(servers[j]->port(), servers.back()->port());
    }
    for (std::size_t i = 0; i < servers.size(); ++i)
        post(servers[i]->baseUrl() + "/hvk/connect", "{}");
    for (auto &s : servers)
        EXPECT_EQ(s->received("/connect").size(), 1);

    const quint16 port = servers[0]->port();
    servers[0]->stop();
    ASSERT_TRUE(servers[0]->start());
    EXPECT_EQ(servers[0]->port(), port);
    EXPECT_EQ(post(servers[0]->baseUrl() + "/hvk/connect", "{}").status, 200);
}
