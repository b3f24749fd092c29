// The data-server transport (both roads) and the client object's reply conventions and small
// endpoints, against the stand-in on a free loopback port.
#include "ServerFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <opencv2/core.hpp>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Records/ClientInfo.h"
#include "Records/ErrorText.h"
#include "Records/Image.h"
#include "SQLService/HTTPJSON.h"
#include "SQLService/Service.h"

using quillon::testing::freeLoopbackPort;

namespace {

// Text that is not JSON gives a null document, and object() of that is empty, so
// value("code").toInt() reads 0. A garbled reply therefore fails a check for 1000 instead of
// crashing the test.
QJsonObject parse(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// Both transport roads: "2" Postwire, "1" Qt network.
class RoadTest : public ServerFixture, public ::testing::WithParamInterface<const char *> {
protected:
    // The road goes into the settings as well as to HTTPJSON directly, because a Service built in
    // a test takes its mode from the settings. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override
    {
        ServerFixture::SetUp();
        ASSERT_TRUE(SettingStore().UpdateHttpCommunicationSetting(GetParam()));
    }
    // Each call replaces the object of the call before, so the returned pointer holds good until
    // the next transport() or the end of the test. The fixture keeps ownership through http_.
    HTTPJSON *transport(int connectTime = 3)
    {
        http_ = std::make_unique<HTTPJSON>(GetParam(), connectTime, nullptr);
        http_->setAddress("127.0.0.1", server_->portText());
        return http_.get();
    }
    std::unique_ptr<HTTPJSON> http_;
};

TEST_P(RoadTest, PostsToTheHvkPathAndReturnsTheReplyText)
{
    EXPECT_EQ(parse(transport()->post("/connect", QString())).value("code").toInt(), 1000);
    const QJsonObject clinic = parse(transport()->post("/clinic/query", R"({"clinic":""})"));
    EXPECT_EQ(clinic.value("code").toInt(), 1000);
    EXPECT_TRUE(clinic.value("data").toObject().contains("clinicname"));
    // Indented and compact bodies both reach the server.
    EXPECT_EQ(parse(transport()->post("/dcf/set", "{\n    \"state\": \"y\"\n}\n")).value("code").toInt(), 1000);
}

TEST_P(RoadTest, NoAnswerFromARefusedPortIsCode800)
{
    HTTPJSON http(GetParam(), 3, nullptr);
    http.setAddress("127.0.0.1", QString::number(freeLoopbackPort()));
    EXPECT_EQ(http.post("/connect", QString()), "{\"code\":800}");
    // The last argument false makes this a mere try of the address. The client turns the
    // transport's 800 into a plain false.
    EXPECT_EQ(Service().connectServer("127.0.0.1", QString::number(freeLoopbackPort()), false), false);
}

TEST_P(RoadTest, ASilentServerGivesCode800WithinTheConnectTimeOut)
{
    // The fault names no "times", so it is not used up by the first request: the isConnected() at
    // the end of the test meets the same silence.
    fault({{"kind", "silent"}, {"path", "/connect"}});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(transport(3)->post("/connect", QString()), "{\"code\":800}");
    // The time-out is 3 s. The bound of 8000 ms leaves 5 s for a slow machine and still fails if
    // the road ignores its time-out and waits much longer.
    EXPECT_LT(clock.elapsed(), 8000);
    Service service;
    EXPECT_FALSE(service.isConnected());
}

TEST_P(RoadTest, HttpErrorBodiesAndNonJsonTextsComeBackUnchanged)
{
    // An unknown path answers 404 with a JSON body: the body is the result.
    EXPECT_EQ(parse(transport()->post("/no/such/path", "{}")).value("code").toInt(), 1002);
    fault({{"kind", "nonjson"}, {"times", 1}});
    // The transport hands the text on without judging it. Turning a text that is not JSON into
    // code 0 is left to the client, as the next test checks.
    EXPECT_EQ(transport()->post("/disk/check", "{}"), "<html><body>Service unavailable</body></html>");
}

TEST_P(RoadTest, EachReplyCodeReachesTheCallerWithItsText)
{
    // The fault is what the server is told to do, the code is what the client must return for it,
    // and the text is what ErrorText makes of that code.
    struct Row {
        QJsonObject fault;
        int code;
        QString text;
    };
    // The two rows whose fault holds no number expect 0, the client's value for a reply without a
    // usable code. It shares its text with 900. Code 1234 stands for numbers ErrorText has no text
    // for.
    const std::vector<Row> rows = {
        {{{"kind", "code"}, {"code", 700}}, 700, "Server error"},
        {{{"kind", "code"}, {"code", 900}}, 900, "Failed to connect to the server"},
        {{{"kind", "code"}, {"code", 1002}}, 1002, "Input error, please check the input"},
        {{{"kind", "code"}, {"code", 1234}}, 1234, "unknown error"},
        {{{"kind", "stringcode"}}, 0, "Failed to connect to the server"},
        {{{"kind", "nonjson"}}, 0, "Failed to connect to the server"},
        {{{"kind", "silent"}, {"path", "/connect"}}, 800, "Response timeout"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        // The row is const, so the limit is added to a copy. With "times" 1 the fault is spent by
        // this row's own request and cannot spill into the next row.
        QJsonObject f = row.fault;
        f.insert("times", 1);
        fault(f);
        Service service;
        // "/connect" is the only path with a short time-out; the silent row uses it.
        const int code = row.code == 800 ? (service.isConnected() ? 1000 : 800)
                                         : service.setDcfState("y");
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(ErrorText().ServerErrorText(code), row.text);
    }
}

// A request whose connection is refused sent nothing: the transport tells it from one that went
// out and got no answer, and the client counts only the latter as possibly stored.
TEST_P(RoadTest, ARefusedConnectionIsToldFromARequestThatWentOutUnanswered)
{
    // A port that is bound and does not listen refuses as a stopped server's port does.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    // The braces leave the port at 0, which lets the system choose a free one at bind().
    // getsockname() then reads back which port it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr *>(&address), &length), 0);
    // The socket stays open until the end of the test, so no other process can take this port and
    // start answering on it while the rows run.
    const QString refusing = QString::number(ntohs(address.sin_port));
    const struct {
        const char *name;
        QString port;
        bool silent;  // the server takes the request and answers nothing
        // An empty text stands for a normal answer, which is then checked by its code 1000 and not
        // word for word.
        QString reply;
        bool sent;
    } rows[] = {
        {"refused", refusing, false, "{\"code\":800}", false},
        {"taken, no answer", server_->portText(), true, "{\"code\":800}", true},
        {"answered", server_->portText(), false, "", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.silent)
            fault({{"kind", "silent"}, {"path", "/connect"}, {"times", 1}});
        HTTPJSON http(GetParam(), 3, nullptr);
        http.setAddress("127.0.0.1", row.port);
        const QString reply = http.post("/connect", QString());
        if (!row.reply.isEmpty())
            EXPECT_EQ(reply, row.reply);
        else
            EXPECT_EQ(parse(reply).value("code").toInt(), 1000);
        // The first two rows get the same reply text, so sent() is what separates them: false when
        // the connection was refused, true when the request had gone out.
        EXPECT_EQ(http.sent(), row.sent);
        // The client makes a request of its own. The silent fault was used up by the post above,
        // so it has to be set again before isConnected().
        Service service;
        service.setServerAddress("127.0.0.1", row.port);
        if (row.silent)
            fault({{"kind", "silent"}, {"path", "/connect"}, {"times", 1}});
        const bool connected = service.isConnected();
        EXPECT_EQ(connected, row.reply.isEmpty());
        // answerLost() weighs the code together with what the transport sent. Refused: 800 and
        // nothing sent gives false. Silent: 800 but sent gives true. Answered: 1000 gives false.
        EXPECT_EQ(service.answerLost(connected ? 1000 : 800), !connected && row.sent);
    }
    ::close(held);
}

TEST_P(RoadTest, PostOnceWorksOnAWorkerThread)
{
    QString answer;
    // Both values are read on the test's thread, so the worker touches neither the fixture nor
    // GetParam().
    const QString mode = GetParam(), port = server_->portText();
    std::unique_ptr<QThread> worker(QThread::create(
        [&] { answer = HTTPJSON::postOnce(mode, 3, "127.0.0.1", port, "/clinic/query", R"({"clinic":""})"); }));
    worker->start();
    // The worker writes the answer and this thread reads it after wait() has seen the worker end,
    // so the string needs no lock.
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_EQ(parse(answer).value("code").toInt(), 1000);
}

// Each RoadTest runs once per value. In the test names the suffix /0 is road "2" and /1 is road
// "1".
INSTANTIATE_TEST_SUITE_P(Roads, RoadTest, ::testing::Values("2", "1"));

TEST(HttpJsonTest, BuildsTheUrlWithoutAnExtraSlash)
{
    HTTPJSON http("2", 3, nullptr);
    http.setAddress("127.0.0.1", "8003");
    // The path brings its own leading slash and url() puts "/hvk" before it, so the join must not
    // add another one.
    EXPECT_EQ(http.url("/clinic/query"), "http://127.0.0.1:8003/hvk/clinic/query");
}

TEST(HttpJsonTest, QtRoadSendsJsonAndAnEmptyBodyForNull)
{
    // A one-shot peer that records the request bytes.
    QTcpServer peer;
    // No port is given, so the system picks a free one; serverPort() tells it to the transport
    // below.
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    QByteArray request;
    QObject::connect(&peer, &QTcpServer::newConnection, [&] {
        QTcpSocket *s = peer.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, [&, s] {
            // readyRead may come with a part of the request, so the bytes are gathered until the
            // blank line that ends the headers. With an empty body that is also the end of the
            // request.
            request += s->readAll();
            if (request.contains("\r\n\r\n")) {
                s->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\nConnection: close\r\n\r\noops");
                s->disconnectFromHost();
            }
        });
    });
    HTTPJSON http("1", 3, nullptr);
    http.setAddress("127.0.0.1", QString::number(peer.serverPort()));
    // The peer lives on this same thread, so it can answer only because post() lets events run
    // while it waits. A wait that blocked the thread would end without a reply.
    EXPECT_EQ(http.post("/connect", QString()), "oops");  // any status with a body is the result
    EXPECT_TRUE(request.startsWith("POST /hvk/connect HTTP/1.1"));
    // Header names have no fixed letter case, so the request is lowered before it is searched.
    EXPECT_TRUE(request.toLower().contains("content-type: application/json"));
    EXPECT_TRUE(request.toLower().contains("content-length: 0"));
}

class ServiceTest : public ServerFixture {};

// The critical lines the program logs while one of these is alive.
class CriticalLines
{
public:
    // Qt has one message handler for the whole process. The former one is kept and put back by the
    // destructor, so nested objects must end in reverse order. Messages of other types are dropped
    // while this object lives.
    CriticalLines()
    {
        taken().clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtCriticalMsg)
                taken() << text;
        });
    }
    ~CriticalLines() { qInstallMessageHandler(previous); }
    // A message handler is a plain function pointer and its lambda can capture nothing, so the
    // lines live in a static list. They outlast the object, which lets a test read them after its
    // scope closed; the next constructor empties them.
    static QStringList &taken()
    {
        static QStringList lines;
        return lines;
    }

private:
    QtMessageHandler previous;
};

TEST_F(ServiceTest, ReadsItsSettingsAndRaisesTheConnectTime)
{
    SettingStore store;
    // The settings are stored before the Service is built, as its members are checked straight
    // after construction. The stored 1 must come back as 3.
    ASSERT_TRUE(store.UpdateConnectTimeSetting(1));
    ASSERT_TRUE(store.UpdateHttpCommunicationSetting("1"));
    Service service;
    EXPECT_EQ(service.connectTime, 3);
    EXPECT_EQ(service.mode, "1");
    EXPECT_EQ(service.ip, "127.0.0.1");
    EXPECT_EQ(service.baseUrl, "http://127.0.0.1:" + server_->portText());
}

TEST(ServiceFirstStartTest, WithoutSettingsTheAddressIsLoopbackWithAnEmptyPort)
{
    QTemporaryDir root;
    // This test has no fixture, so it points the program at an empty folder itself. The root is
    // global: it is reset at the end, before the folder is deleted, or later tests would look for
    // their settings there.
    Global::setDataRoot(root.path());
    Service service;
    EXPECT_EQ(service.ip, "127.0.0.1");
    EXPECT_EQ(service.port, "");
    // The colon stays although the port is empty.
    EXPECT_EQ(service.baseUrl, "http://127.0.0.1:");
    EXPECT_EQ(service.mode, "2");
    Global::setDataRoot(QString());
}

TEST_F(ServiceTest, ConnectServerAdoptsOnlyWhenAsked)
{
    Service service;
    const QString other = QString::number(freeLoopbackPort());
    EXPECT_TRUE(service.connectServer("127.0.0.1", server_->portText(), false));
    EXPECT_FALSE(service.connectServer("127.0.0.1", other, false));
    // Neither the successful nor the failed try above may change the client's own address.
    EXPECT_EQ(service.port, server_->portText());
    // Adopting an address that fails, without a remembered MAC: false, the address stays adopted.
    EXPECT_FALSE(service.connectServer("127.0.0.2", server_->portText(), true));
    EXPECT_EQ(service.ip, "127.0.0.2");
}

TEST_F(ServiceTest, AMovedServerIsFoundByItsMacAndStored)
{
    ASSERT_TRUE(SettingStore().UpdateMacAddressSetting("00-1A-2B-3C-4D-5E"));
    QString askedIp, askedMac;
    // The hook is static and its lambda refers to locals of this test. It must be taken out before
    // they go out of scope, or a later connectServer() could call into dead variables.
    Service::setMacLookup([&](const QString &ip, const QString &, const QString &mac) {
        askedIp = ip;
        askedMac = mac;
        return QString("127.0.0.1");
    });
    Service service;
    EXPECT_TRUE(service.connectServer("127.0.0.2", server_->portText(), true));
    Service::setMacLookup(nullptr);
    EXPECT_EQ(askedIp, "127.0.0.2");
    EXPECT_EQ(askedMac, "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(service.ip, "127.0.0.1");
    EXPECT_EQ(SettingStore().GetIpAddress_Port(), (QStringList{"127.0.0.1", server_->portText()}));
}

TEST_F(ServiceTest, TheClinicIsCachedAfterTheFirstQuery)
{
    Service service;
    Clinic clinic;
    clinic.clinicName = "Smile";
    clinic.judge = 1;
    clinic.logo = QImage(32, 16, QImage::Format_RGB32);
    clinic.logo.fill(Qt::red);
    // The update goes through a second, temporary Service, so the cache of the one under test is
    // still empty and its first query must reach the server.
    ASSERT_EQ(Service().updateClinic(clinic), 1000);

    Clinic read;
    ASSERT_EQ(service.queryClinic(read), 1000);
    EXPECT_EQ(read.clinicName, "Smile");
    EXPECT_TRUE(read.queried);
    EXPECT_TRUE(read.logoUrl.startsWith(service.baseUrl + "/files/"));
    EXPECT_TRUE(read.logoUrl.endsWith(".jpg"));  // the logo travels as JPEG

    // A second query is answered from the cache, even while the server fails.
    fault({{"kind", "code"}, {"code", 700}});
    Clinic again;
    // The fault names neither a path nor a count, so a request sent now would bring 700. A 1000
    // can only come from the cache.
    EXPECT_EQ(service.queryClinic(again), 1000);
    EXPECT_EQ(again.clinicName, "Smile");
    // A failed update leaves the cache.
    Clinic changed = read;
    changed.clinicName = "Other";
    EXPECT_EQ(service.updateClinic(changed), 700);
    EXPECT_EQ(service.clinic.clinicName, "Smile");
    // The fault stays in force until it is cleared. The same update then succeeds and reaches the
    // cache.
    hook("/test/clear");
    EXPECT_EQ(service.updateClinic(changed), 1000);
    EXPECT_EQ(service.clinic.clinicName, "Other");
}

TEST_F(ServiceTest, SmallEndpointsRoundTrip)
{
    Service service;
    ASSERT_TRUE(service.addClientInfo());
    // What arrived: every key (the strict server answered 1000) with the workstation's values.
    const QList<QJsonObject> info = received("/clientInfo/add");
    ASSERT_EQ(info.size(), 1);
    EXPECT_EQ(info[0]["code"].toInt(), 1000);
    const QJsonObject sent = info[0]["body"].toObject();
    // A ClientInfo made here describes the same workstation, so the body is compared with its
    // fields and not with fixed texts.
    const ClientInfo workstation;
    EXPECT_EQ(sent["clientId"].toString(), workstation.clientId);
    EXPECT_FALSE(sent["clientId"].toString().isEmpty());
    EXPECT_EQ(sent["clientLang"].toString(), workstation.clientLang);
    EXPECT_EQ(sent["ypjParams"].toString(), workstation.ypjParams.join(','));
    EXPECT_EQ(sent["imageHandleType"].toString(), workstation.imageHandleType);
    EXPECT_EQ(sent["oem"].toString(), workstation.oem);

    int state = 0;
    ASSERT_EQ(service.addQuestion({{3, "blue"}, {7, "cat"}}, &state), 1000);
    EXPECT_GT(state, 0);
    bool ok = false;
    ASSERT_EQ(service.checkQuestion({{3, "blue"}, {7, "cat"}}, &ok), 1000);
    EXPECT_TRUE(ok);
    // A wrong answer is not an error: the code is 1000 for both calls and the verdict is in the
    // flag alone.
    ASSERT_EQ(service.checkQuestion({{3, "blue"}, {7, "dog"}}, &ok), 1000);
    EXPECT_FALSE(ok);
    // The list is not empty beforehand, to show that the query adds to it and leaves the existing
    // entry in place.
    QuestionList stored{{1, "kept"}};
    ASSERT_EQ(service.queryQuestion(stored), 1000);
    EXPECT_EQ(stored, (QuestionList{{1, "kept"}, {3, "blue"}, {7, "cat"}}));
    // Qt writes object keys in sorted order, so "answer" precedes "question", and simplified()
    // folds the indentation into single blanks. The question's number travels as text.
    EXPECT_EQ(Service::questionListJson({{3, "a"}}).simplified(),
              QString(R"({ "questionList": [ { "answer": "a", "question": "3" } ] })"));

    QString dcf = "y";
    ASSERT_EQ(service.getDcfState(dcf), 1000);
    EXPECT_EQ(dcf, "y");  // never set: the inner code is not 1
    ASSERT_EQ(service.setDcfState(" n "), 1000);
    ASSERT_EQ(service.getDcfState(dcf), 1000);
    EXPECT_EQ(dcf, "n");

    qint64 free = 0;
    ASSERT_EQ(service.checkDisk(&free), 1000);
    EXPECT_GT(free, 0);

    QString qr;
    // This call has its own results: 2 here, and -1 further down when the server answers 700. It
    // does not pass on the reply code.
    ASSERT_EQ(service.getQrcode(qr), 2);
    EXPECT_EQ(qr, service.baseUrl + "/files/qrcode/server.png");

    std::vector<KovoVersion> versions;
    EXPECT_EQ(service.checkKovoVersion(versions), 1000);  // no packages: data null
    EXPECT_TRUE(versions.empty());
    QDir(data_.path()).mkpath("kovo");
    QFile packages(data_.path() + "/kovo/packages.json");
    ASSERT_TRUE(packages.open(QIODevice::WriteOnly));
    packages.write(R"([{"id":5,"version":"V1.2","downloadCount":1,"releaseState":1,"latestFlag":1,
                       "upgradeInfoList":[{"lang":"1","info":"first"},{"lang":"1","info":"second"},
                                          {"lang":"2","info":"zweite"}]}])");
    packages.close();
    ASSERT_TRUE(service.addKovoCount(5));
    const QList<QJsonObject> counted = received("/kovo/addCount");
    ASSERT_EQ(counted.size(), 1);
    EXPECT_EQ(counted[0]["body"].toObject().value("id"), QJsonValue(5));  // a number, not text
    ASSERT_EQ(service.checkKovoVersion(versions), 1000);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].id, 5);
    EXPECT_EQ(versions[0].version, "V1.2");
    // The file says 1; the addKovoCount() above raised it to 2.
    EXPECT_EQ(versions[0].downloadCount, 2);
    // The texts are keyed by language. Language 1 occurs twice in the file and the later entry
    // replaces the earlier.
    EXPECT_EQ(versions[0].info.value(1), "second");
    EXPECT_EQ(versions[0].info.value(2), "zweite");

    fault({{"kind", "code"}, {"code", 700}});
    // The server's 700 becomes 1001 here, whereas addQuestion() and setDcfState() hand the
    // server's code through.
    EXPECT_EQ(service.checkKovoVersion(versions), 1001);
    EXPECT_EQ(service.getQrcode(qr), -1);
    // Success whatever the server answers, and the request still went out.
    EXPECT_TRUE(service.addClientInfo());
    EXPECT_EQ(received("/clientInfo/add").size(), 2);
    EXPECT_EQ(received("/clientInfo/add").last()["code"].toInt(), 700);
}

TEST_F(ServiceTest, TheFailureLogCarriesNoPasswordsOrAnswers)
{
    fault({{"kind", "code"}, {"code", 700}});
    Service service;
    int state = 0;
    {
        CriticalLines log;
        EXPECT_EQ(service.addQuestion({{3, "secret-answer"}}, &state), 700);
    }
    const QStringList &lines = CriticalLines::taken();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("service,/question/add"));
    EXPECT_FALSE(lines[0].contains("secret-answer"));

    const QString body = R"({"password":"p1","list":[{"answer":"a1","x":{"password":"p2"}}],"name":"n"})";
    // The secrets sit at the top level and inside an object within a list, so the clean-up has to
    // go down through both. The result is indented JSON, hence the blank after the colon below.
    const QString clean = Service::redactForLog(body);
    for (const char *secret : {"p1", "p2", "a1"})
        EXPECT_FALSE(clean.contains(secret)) << secret;
    EXPECT_TRUE(clean.contains("\"name\": \"n\""));

    // A body that is not whole JSON is blanked as text, the whole value with its escapes.
    for (const QString &broken : {QString(R"({"password":"ab\"cdSECRET","name":"n")"),
                                  QString(R"([{"answer":"q\\\"rSECRET"}, )")}) {
        // Both texts are cut off and cannot be parsed. The quote after "ab" is escaped, so a
        // search that stopped there would leave "cdSECRET" in the log; the second text puts an
        // escaped backslash before such a quote.
        const QString text = Service::redactForLog(broken);
        EXPECT_FALSE(text.contains("SECRET")) << text.toStdString();
    }
}

// A refused image with a large picture inside: the failure is one bounded line with the request's
// other keys, never the picture data.
TEST_F(ServiceTest, TheFailureLogOfAnImageHoldsNoPictureData)
{
    fault({{"kind", "code"}, {"path", "/image/addImage"}, {"code", 1002}});
    Service service;
    cv::Mat noise(1200, 1600, CV_16UC1);
    // Noise hardly compresses. The 1200 x 1600 pixels of two bytes make 3,840,000 bytes, so a
    // logged picture would go far past the 64 KiB allowed below.
    cv::randu(noise, 0, 65535);
    Image image;
    image.source = "Sensor";
    std::vector<SImageStatus> states(2);
    {
        CriticalLines log;
        EXPECT_EQ(service.addImage("7", &image, noise, noise(cv::Rect(0, 0, 400, 300)).clone(), &states), 1002);
    }
    const QStringList &lines = CriticalLines::taken();
    ASSERT_EQ(lines.size(), 1);
    const QString line = lines.first();
    EXPECT_LT(line.toUtf8().size(), 64 * 1024);
    EXPECT_TRUE(line.contains("service,/image/addImage"));
    EXPECT_TRUE(line.contains("Sensor"));
    EXPECT_TRUE(line.contains("<base64 data, ")) << line.left(2000).toStdString();
    // An unbroken run of 256 base64 characters would be picture data. Ids, keys and short words
    // stay below that length.
    EXPECT_FALSE(line.contains(QRegularExpression("[A-Za-z0-9+/=]{256}")));
}

TEST(ServiceImageTest, PicturesTravelAsPaddedBase64OfTheirFormat)
{
    QImage image(10, 7, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QByteArray png = QByteArray::fromBase64(Service::imageToPngBase64(image, 100));
    const QByteArray jpg = QByteArray::fromBase64(Service::imageToJpegBase64(image, -1));
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    EXPECT_TRUE(jpg.startsWith("\xFF\xD8"));
    EXPECT_EQ(QImage::fromData(png).size(), QSize(10, 7));
    // Decoding alone would not show missing padding, since fromBase64() takes unpadded text too.
    // Padded base64 has a length divisible by four.
    EXPECT_EQ(Service::imageToPngBase64(image, 100).size() % 4, 0);
}

}  // namespace
