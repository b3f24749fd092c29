// The object-storage stand-in's answers to byte ranges, read off the wire.
#include "ObjectStoreServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QUrl>

namespace {

// Status 0 stands for no answer: no connection, or no complete head.
struct Answer {
    int status = 0;
    QByteArray contentRange;
    QByteArray body;
};

// A null range sends no Range header at all. waitMs limits each wait for more bytes, not the whole
// exchange, so a slow answer may take longer than that.
Answer get(const QString &address, const QByteArray &range, int waitMs = 5000)
{
    const QUrl url(address);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    Answer answer;
    if (!socket.waitForConnected(5000))
        return answer;
    socket.write("GET /bucket/digits HTTP/1.1\r\nHost: " + url.host().toUtf8() + "\r\n"
                 + (range.isNull() ? QByteArray() : "Range: " + range + "\r\n") + "Connection: close\r\n\r\n");
    QByteArray all;
    // The request asks for "Connection: close", so the server's close is what normally ends this
    // loop.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(waitMs))
        all += socket.readAll();
    // Bytes that came together with the close may still lie in the socket's buffer.
    all += socket.readAll();
    const int split = all.indexOf("\r\n\r\n");
    if (split < 0)
        return answer;
    const QList<QByteArray> head = all.left(split).split('\n');
    // "HTTP/1.1 206 Partial Content" gives 206. value() yields an empty text where an index is
    // missing, which toInt() turns into 0.
    answer.status = head.value(0).split(' ').value(1).toInt();
    for (const QByteArray &line : head)
        if (line.toLower().startsWith("content-range:"))
            answer.contentRange = line.mid(14).trimmed();
    answer.body = all.mid(split + 4);
    return answer;
}

TEST(ObjectStoreStandin, RangesAreServedAsHttpServesThem)
{
    ObjectStoreServer server;
    const QByteArray object = server.putObject("bucket", "digits", 10);
    ASSERT_TRUE(server.start({}, false));
    const struct {
        QByteArray range;
        int status;
        int first, last;  // of the object, for 206; -1 for no body of the object
        QByteArray contentRange;
    } cases[] = {
        {"bytes=2-4", 206, 2, 4, "bytes 2-4/10"},
        {"bytes=7-", 206, 7, 9, "bytes 7-9/10"},
        {"bytes=-3", 206, 7, 9, "bytes 7-9/10"},
        {"bytes=-20", 206, 0, 9, "bytes 0-9/10"},
        {"bytes=5-100", 206, 5, 9, "bytes 5-9/10"},
        {"bytes=9-9", 206, 9, 9, "bytes 9-9/10"},
        {"bytes=10-", 416, -1, -1, "bytes */10"},
        {"bytes=10-20", 416, -1, -1, "bytes */10"},
        {"bytes=-0", 416, -1, -1, "bytes */10"},
        {"bytes=4-2", 200, 0, 9, ""},    // not a valid range: ignored
        {"items=0-1", 200, 0, 9, ""},    // another unit: ignored
        {"bytes=0-1,4-5", 200, 0, 9, ""}, // several ranges: the whole object
        {QByteArray(), 200, 0, 9, ""},
    };
    // Each range goes over a connection of its own, and the trace names the range when a check
    // fails.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.range.toStdString());
        const Answer answer = get(server.address(), c.range);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.contentRange, c.contentRange);
        if (c.first >= 0) {
            // Both ends count: 2 to 4 is mid(2, 3).
            EXPECT_EQ(answer.body, object.mid(c.first, c.last - c.first + 1));
        }
    }
}

// A link at a crawl: the body of every GET comes whole, at the rate asked for.
TEST(ObjectStoreStandin, TrickleSendsTheBodyAtItsRate)
{
    ObjectStoreServer server;
    const QByteArray object = server.putObject("bucket", "digits", 10);
    ASSERT_TRUE(server.start({"trickle=20"}, false));
    for (const QByteArray &range : {QByteArray(), QByteArray("bytes=2-9")}) {
        SCOPED_TRACE(range.toStdString());
        QElapsedTimer clock;
        clock.start();
        const Answer answer = get(server.address(), range);
        // Bytes 2 to 9 of the ten are the last eight, which is why right() gives the expected body
        // in both rounds.
        const int bytes = range.isEmpty() ? 10 : 8;
        EXPECT_EQ(answer.body, object.right(bytes));
        // The first byte may go out at once, so only the gaps between bytes are counted: nine gaps
        // of 50 ms make 450 ms for the whole object, seven make 350 ms for the range. There is no
        // upper bound, as a busy machine may take longer.
        EXPECT_GE(clock.elapsed(), (bytes - 1) * 1000 / 20) << "bytes at 20 a second";
    }
}

}  // namespace
