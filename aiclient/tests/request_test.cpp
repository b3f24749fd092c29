#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QTest>
#include <QThreadPool>
#include <QFile>
#include <memory>

#include "FlashingDialog.h"
#include "TestFixtures.h"
#include "quillon/testing/ProgramWait.h"
#include "quillon/testing/TestSupport.h"

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// How a wait ended. closed is the field to check first: a QDialog's result starts at 0, the same
// value as Rejected, so result says something only once the dialog has closed.
struct DialogRun {
    bool closed = false;
    int result = -1;
};

// Shows the dialog and waits until it closes or shows its error.
DialogRun waitForDialog(FlashingDialog &dialog, std::chrono::milliseconds timeout)
{
    dialog.show();
    // The outcome of the wait is not passed on. A timeout also returns closed as false, so a test
    // that expects an error has to check the label or the OK button as well.
    waitUntil([&dialog] { return !dialog.isVisible() || dialog.okButton()->isVisible(); }, timeout);
    return {!dialog.isVisible(), dialog.result()};
}

// The fixed part of the error label; the tests append the name of the network error. They compare
// the whole label, so wording and line break have to match the dialog's letter for letter.
QString errorText()
{
    return QStringLiteral("HTTP request failed, please check the network status and restart latter.\n error = ");
}

}  // namespace

TEST(AnalysisRequest, RequestOnTheWireAndTheResultLists)
{
    ClientFolder folder;
    AiServer server(ownLoopbackAddress(1));
    ASSERT_TRUE(server.started());
    ServerSetting setting(server.address());
    FlashingDialog dialog(nullptr, writeFilm(folder.path(), 320, 240));
    const DialogRun run = waitForDialog(dialog, 10s);
    ASSERT_TRUE(run.closed);
    EXPECT_EQ(run.result, QDialog::Accepted);

    const QStringList requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject request = QJsonDocument::fromJson(requests.first().toUtf8()).object();
    EXPECT_EQ(request["method"].toString(), "POST");
    EXPECT_EQ(request["path"].toString(), "/img_object_detection_to_json");
    EXPECT_EQ(request["version"].toString(), "HTTP/1.1");
    const QJsonObject headers = request["headers"].toObject();
    EXPECT_EQ(headers["Content-Type"].toString(), "multipart/form-data; boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW");
    EXPECT_EQ(headers["Host"].toString(), server.address());
    // One part only, with its two headers in exactly this order.
    EXPECT_EQ(request["parts"].toArray(),
              QJsonArray({QJsonArray({"Content-Type: image/jpeg",
                                      "Content-Disposition: form-data; name=\"file\"; filename=\"img.jpg\""})}));
    // The size of the picture that arrived: a film of this size is sent unscaled.
    EXPECT_EQ(request["image"].toString(), "320x240");

    // The built-in scenario: seven findings, one of them without a tooth.
    EXPECT_EQ(dialog.names.size(), 7);
    EXPECT_EQ(dialog.names.first(), "Dental Caries");
    // The finding at index 5 has neither a tooth nor a known class and holds its place as 0 in
    // both lists. Findings that share a tooth, like the two on 36, stay separate entries.
    EXPECT_EQ(dialog.positions, QList<int>({36, 36, 46, 75, 84, 0, 11}));
    EXPECT_EQ(dialog.classes, QList<int>({9, 4, 8, 10, 6, 0, 3}));
    EXPECT_EQ(dialog.outlines.size(), 7);
    // Outline points are scaled to the film: the caries starts at (0.20, 0.30) of 320 x 240.
    EXPECT_EQ(dialog.outlines.first().simplified().first(), QPointF(64, 72));
}

// Only a JSON object with a "shapes" array is a result; a reply cut off, not JSON or not in that
// form is a failed analysis and takes the error road, never "nothing found".
TEST(AnalysisRequest, OnlyAShapesArrayIsAResult)
{
    ClientFolder folder;
    ReplyServer &server = ReplyServer::instance();
    ServerSetting setting(server.address());
    const QString film = writeFilm(folder.path(), 64, 48);
    const QByteArray whole = R"({"shapes": [{"name": "Dental Caries", "position": "36", "points": [[1, 2], [3, 4]]}]})";
    struct Case {
        const char *what;
        QByteArray body;
        // The length the reply claims to have, where a case needs a claim that differs from the
        // body; -1 asks for none.
        qint64 announced;
        // Without a length the end of the connection is the only end of the body, so a reply cut
        // at 40 bytes looks complete to the network layer and only parsing catches it:
        // ProtocolFailure. With the full length announced the network layer itself misses the rest
        // and reports RemoteHostClosedError.
        bool withLength;
        const char *errorKey;  // nullptr: accepted with the findings of the body
        int findings;
    } cases[] = {
        {"whole", whole, -1, true, nullptr, 1},
        {"no findings", R"({"shapes": []})", -1, true, nullptr, 0},
        {"cut without a length", whole.left(40), -1, false, "ProtocolFailure", 0},
        {"length shorter than the body", whole, whole.size() / 2, true, "ProtocolFailure", 0},
        {"cut before its length", whole.left(40), whole.size(), true, "RemoteHostClosedError", 0},
        {"not JSON", "<html><body>busy</body></html>", -1, true, "ProtocolFailure", 0},
        {"no shapes", R"({"message": "no shapes"})", -1, true, "ProtocolFailure", 0},
        {"shapes not a list", R"({"shapes": {}})", -1, true, "ProtocolFailure", 0},
        {"a list, not an object", "[1, 2]", -1, true, "ProtocolFailure", 0},
        {"empty", "", -1, true, "ProtocolFailure", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the dialog is made, since its request goes out from the constructor.
        server.setBody(c.body, c.announced, c.withLength);
        FlashingDialog dialog(nullptr, film);
        const DialogRun run = waitForDialog(dialog, 10s);
        if (!c.errorKey) {
            ASSERT_TRUE(run.closed);
            EXPECT_EQ(run.result, QDialog::Accepted);
            EXPECT_EQ(dialog.names.size(), c.findings);
            EXPECT_EQ(dialog.outlines.size(), c.findings);
            // An accepted dialog has already closed; the error checks below apply only to one that
            // is still open.
            continue;
        }
        ASSERT_FALSE(run.closed);
        EXPECT_EQ(dialog.textLabel()->text(), errorText() + c.errorKey);
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        // A failed analysis leaves the lists empty, so a caller cannot take part of a broken reply
        // for findings.
        EXPECT_TRUE(dialog.names.isEmpty() && dialog.outlines.isEmpty());
    }
}

// A film longer than the JPEG encoder takes goes out scaled down, and the findings come back in
// film pixels; a film that cannot be encoded at all is refused before anything is sent.
TEST(AnalysisRequest, FilmsTheEncoderCannotTakeAreScaledOrRefused)
{
    ClientFolder folder;
    {
        AiServer server(ownLoopbackAddress(11));
        ASSERT_TRUE(server.started());
        ServerSetting setting(server.address());
        // 70000 pixels shrink to 65500, and 100 * 65500 / 70000 = 93.6 gives the height of 94 seen
        // below.
        FlashingDialog dialog(nullptr, writeFilm(folder.path(), 70000, 100));
        const DialogRun run = waitForDialog(dialog, 20s);
        ASSERT_TRUE(run.closed) << dialog.textLabel()->text().toStdString();
        const QStringList requests = server.requests();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(QJsonDocument::fromJson(requests.first().toUtf8()).object()["image"].toString(), "65500x94");
        ASSERT_EQ(dialog.outlines.size(), 7);
        // The caries starts at (0.20, 0.30) of the picture the server got, here (14000, 30) of the film.
        const QPointF start = dialog.outlines.first().simplified().first();
        // One pixel of the sent picture covers about 1.07 film pixels, so a point rounded in the
        // picture does not land exactly on the film position. The tolerances allow for that.
        EXPECT_NEAR(start.x(), 14000, 2);
        EXPECT_NEAR(start.y(), 30, 1);
    }
    ReplyServer &server = ReplyServer::instance();
    ServerSetting setting(server.address());
    // The server is shared by the tests and its count runs on, so the check is against the count
    // before this dialog, not against 0.
    const int before = server.requests();
    FlashingDialog dialog(nullptr, folder.path() + "/no-such-film.png");
    const DialogRun run = waitForDialog(dialog, 10s);
    ASSERT_FALSE(run.closed);
    // A text of its own, without the HTTP prefix: the failure lies in the film, and no request was
    // made.
    EXPECT_EQ(dialog.textLabel()->text(), "The film cannot be sent for analysis.");
    EXPECT_TRUE(dialog.okButton()->isVisible());
    EXPECT_EQ(server.requests(), before);
}

TEST(AnalysisRequest, FailuresShowTheErrorAndOkRejects)
{
    ClientFolder folder;
    const QString film = writeFilm(folder.path(), 64, 48);
    struct Case {
        QStringList serverArguments;  // empty: no server at all
        const char *errorKey;
    } cases[] = {{{"--status", "500"}, "InternalServerError"}, {{}, "ConnectionRefusedError"}};
    int index = 4;
    for (const Case &c : cases) {
        // Each case takes the next address. The second case therefore does not meet the server of
        // the first, and its connection is refused because nothing listens there.
        const QString address = ownLoopbackAddress(index++);
        // Declared outside the if so that the server lives until the end of the case; it stays
        // null where the case wants no server.
        std::unique_ptr<AiServer> server;
        if (!c.serverArguments.isEmpty()) {
            server = std::make_unique<AiServer>(address, c.serverArguments);
            ASSERT_TRUE(server->started());
        }
        ServerSetting setting(address);
        FlashingDialog dialog(nullptr, film);
        const DialogRun run = waitForDialog(dialog, 10s);
        ASSERT_FALSE(run.closed) << c.errorKey;
        EXPECT_TRUE(dialog.okButton()->isVisible());
        // The waiting animation has to go once the error is shown, or the dialog would still look
        // busy.
        EXPECT_FALSE(dialog.animationLabel()->isVisible());
        EXPECT_EQ(dialog.textLabel()->text(), errorText() + c.errorKey);
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_TRUE(dialog.names.isEmpty());
    }
}

TEST(AnalysisRequest, AddressOutsideLoopbackIsRefusedBeforeSending)
{
    ClientFolder folder;
    // A precondition on the environment the tests are run in: without this scope the request below
    // would not be held to loopback and could leave the machine.
    ASSERT_EQ(qgetenv("QUILLON_NET_SCOPE"), "loopback");
    // An address from the range reserved for documentation, so no real host is meant.
    ServerSetting setting("192.0.2.10");
    FlashingDialog dialog(nullptr, writeFilm(folder.path(), 64, 48));
    QElapsedTimer clock;
    clock.start();
    const DialogRun run = waitForDialog(dialog, 5s);
    ASSERT_FALSE(run.closed);
    // The refusal has to come at once. A real attempt to connect to an unreachable address would
    // usually take far longer than a second to fail.
    EXPECT_LT(clock.elapsed(), quillon::testing::scaledMs(1000));
    EXPECT_EQ(dialog.textLabel()->text(), errorText() + "ConnectionRefusedError");
}

TEST(AnalysisRequest, SlowServerEndsInTheRequestTimeout)
{
    // The shipped 10 s wait, shortened to 1 s; the server would answer only after a minute.
    const quillon::testing::ScopedVariable wait("QUILLON_BREVANT_TIMEOUT_MS", "1000");
    ClientFolder folder;
    // The delay is far longer than both the shortened wait and the 20 s allowed below, so a reply
    // cannot end this run.
    AiServer server(ownLoopbackAddress(7), {"--delay", "60000"});
    ASSERT_TRUE(server.started());
    ServerSetting setting(server.address());
    const QString film = writeFilm(folder.path(), 64, 48);
    // The dialog sends its request and starts its wait as it is made: time from before that.
    QElapsedTimer clock;
    clock.start();
    FlashingDialog dialog(nullptr, film);
    const DialogRun run = waitForDialog(dialog, 20s);
    const qint64 elapsed = clock.elapsed();
    ASSERT_FALSE(run.closed);
    EXPECT_GE(elapsed, quillon::testing::coarseTimerEarliestMs(1000));  // the wait is a coarse Qt timer
    // Below the usual 10 s, which shows that the shortened wait was the one in force.
    EXPECT_LT(elapsed, 9000);
    EXPECT_TRUE(dialog.textLabel()->text().endsWith("TimeoutError"));
    EXPECT_TRUE(dialog.okButton()->isVisible());
}

TEST(AnalysisRequest, EscapeWhileWaitingRejectsAndALateReplyChangesNothing)
{
    ClientFolder folder;
    AiServer server(ownLoopbackAddress(8), {"--delay", "1000"});
    ASSERT_TRUE(server.started());
    ServerSetting setting(server.address());
    FlashingDialog dialog(nullptr, writeFilm(folder.path(), 64, 48));
    dialog.show();
    // Escape is pressed only after the server has logged the request, so it falls into the second
    // before the reply and not before the sending.
    ASSERT_TRUE(waitUntil([&server] { return !server.requests().isEmpty(); }, 5s));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Outlasts the server's delay of 1 s with the event loop running, so the late reply has the
    // chance to arrive before the checks are made.
    QTest::qWait(2000);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.names.isEmpty());
}

// A reply of many points is worked out off the GUI thread; a dialog closed by Escape, or gone,
// while that runs gets nothing from it, and the next analysis comes through.
TEST(AnalysisRequest, AReplyStillWorkedOutWhenTheDialogClosesChangesNothing)
{
    ClientFolder folder;
    const QString scenario = folder.path() + "/many.json";
    QFile file(scenario);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"shapes": [{"name": "BoneLevel", "position": "36", "outline": {"centre": [0.5, 0.5],
        "radius": [0.3, 0.3], "count": 100000, "wave": [0.1, 12], "jitter": 0.06}}]})");
    file.close();
    AiServer server(ownLoopbackAddress(12), {"--scenario", scenario});
    ASSERT_TRUE(server.started());
    ServerSetting setting(server.address());
    const QString film = writeFilm(folder.path(), 1600, 1200);
    // The test watches and waits on the global thread pool, so it depends on the dialog working
    // out its replies there.
    QThreadPool *workers = QThreadPool::globalInstance();
    {
        FlashingDialog dialog(nullptr, film);
        dialog.show();
        // An active worker means that the reply has arrived and is being worked out. The 100,000
        // points keep it busy long enough for the key press to fall into that time.
        ASSERT_TRUE(waitUntil([workers] { return workers->activeThreadCount() > 0; }, 10s));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        // First the worker ends, then the event loop delivers what it may have posted to the GUI
        // thread. Without both steps the checks below would run before a late result could do any
        // harm.
        workers->waitForDone();
        QCoreApplication::processEvents();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_TRUE(dialog.names.isEmpty() && dialog.outlines.isEmpty());
    }
    {
        auto dialog = std::make_unique<FlashingDialog>(nullptr, film);
        dialog->show();
        ASSERT_TRUE(waitUntil([workers] { return workers->activeThreadCount() > 0; }, 10s));
        // Destroys the dialog while its worker still runs. There is nothing left to inspect
        // afterwards; the check is that the worker's end and the events after it do not touch the
        // dead dialog.
        dialog.reset();
        workers->waitForDone();
        QCoreApplication::processEvents();
    }
    FlashingDialog dialog(nullptr, film);
    const DialogRun run = waitForDialog(dialog, 20s);
    ASSERT_TRUE(run.closed);
    EXPECT_EQ(run.result, QDialog::Accepted);
    ASSERT_EQ(dialog.outlines.size(), 1);
    EXPECT_TRUE(dialog.outlines.first().hasMasks());
    // One request from each of the three dialogs: the closed and the destroyed one had sent theirs
    // too.
    EXPECT_EQ(server.requests().size(), 3);
}

TEST(AnalysisRequest, ServerSettingDefaultsToLoopback)
{
    ClientFolder folder;
    // Removes the variable that names the configuration, so that the built-in default is what gets
    // read.
    qunsetenv("QUILLON_BREVANT_CONFIG");
    EXPECT_EQ(analysisServerAddress(), "127.0.0.1");
    // The spaces around the address are trimmed when the setting is read.
    ServerSetting setting(" 127.0.0.9 ");
    EXPECT_EQ(analysisServerAddress(), "127.0.0.9");
}

TEST(AnalysisRequest, OverlongReplyIsAbortedAndReported)
{
    ClientFolder folder;
    AiServer server(ownLoopbackAddress(9), {"--oversize"});
    ASSERT_TRUE(server.started());
    ServerSetting setting(server.address());
    FlashingDialog dialog(nullptr, writeFilm(folder.path(), 64, 48));
    // The limit stays below the 10 s request timeout, so the error has to come from the length of
    // the reply and not from waiting too long.
    const DialogRun run = waitForDialog(dialog, 9s);
    ASSERT_FALSE(run.closed);
    EXPECT_EQ(dialog.textLabel()->text(), errorText() + "UnknownContentError");
}

TEST(AnalysisServerStandin, RefusesRequestsThatDifferFromTheClients)
{
    AiServer server(ownLoopbackAddress(10));
    ASSERT_TRUE(server.started());
    QNetworkAccessManager manager;
    const QUrl url("http://" + server.address() + ":8001/img_object_detection_to_json");
    struct Case {
        const char *what;
        QByteArray contentType;
        // Empty leaves the header to Qt, which writes the address with its port because 8001 is
        // not the default port of HTTP.
        QByteArray host;
        QByteArray body;
    } cases[] = {
        {"host with port", "multipart/form-data; boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW", QByteArray(),
         "------WebKitFormBoundary7MA4YWxkTrZu0gW\r\nContent-Type: image/jpeg\r\nContent-Disposition: form-data; "
         "name=\"file\"; filename=\"img.jpg\"\r\n\r\n\r\n------WebKitFormBoundary7MA4YWxkTrZu0gW--\r\n"},
        {"quoted boundary", "multipart/form-data; boundary=\"----WebKitFormBoundary7MA4YWxkTrZu0gW\"",
         server.address().toLatin1(), "------WebKitFormBoundary7MA4YWxkTrZu0gW--\r\n"},
        {"no part", "multipart/form-data; boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW", server.address().toLatin1(),
         "------WebKitFormBoundary7MA4YWxkTrZu0gW--\r\n"},
        {"no picture", "multipart/form-data; boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW", server.address().toLatin1(),
         "------WebKitFormBoundary7MA4YWxkTrZu0gW\r\nContent-Type: image/jpeg\r\nContent-Disposition: form-data; "
         "name=\"file\"; filename=\"img.jpg\"\r\n\r\nnot a picture\r\n------WebKitFormBoundary7MA4YWxkTrZu0gW--\r\n"},
    };
    for (const Case &c : cases) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, c.contentType);
        if (!c.host.isEmpty())
            request.setRawHeader("Host", c.host);
        QNetworkReply *reply = manager.post(request, c.body);
        // waitUntil keeps the event loop running, which the reply needs in order to finish.
        ASSERT_TRUE(waitUntil([reply] { return reply->isFinished(); }, 5s)) << c.what;
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400) << c.what;
        reply->deleteLater();
    }
}
