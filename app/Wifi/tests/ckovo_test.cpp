// The link against the simulated device on a loopback segment of this test program.
#include "Global/Global.h"
#include "Wifi/CKovo.h"
#include "Wifi/KovoFrames.h"
#include "KovoSimProcess.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <quillon/testing/TestSupport.h>

#include <functional>
#include <memory>

namespace {

// "127.a.b": a /24 segment of this process (a in 200..249, apart from the hotspot tests'
// 100..199), so parallel test programs never share a device address on the fixed port.
QString ownSegment()
{
    const qint64 pid = QCoreApplication::applicationPid();
    return QStringLiteral("127.%1.%2").arg(200 + pid % 50).arg((pid / 50) % 250 + 1);
}

const QString kHeartbeatPrefix = QStringLiteral("recv 01000000040000");
const QString kInquiry = QStringLiteral("recv 0d00000000000000");

// A link with short watchdog ticks; it takes the link's records every 100 ms as the manager
// does (every second there), which keeps the send rhythm going.
class LinkTest : public ::testing::Test
{
protected:
    void start(int host, const QString &script, const QVector<QByteArray> &images = {}, bool select = true)
    {
        address = ownSegment() + QStringLiteral(".%1").arg(host);
        sim = std::make_unique<Sim>(address, script, images);
        ASSERT_TRUE(sim->ok());
        link = std::make_unique<CKovo>();
        link->setIntervals({100, 50, 5000});
        speeds = std::make_unique<QSignalSpy>(link.get(), &CKovo::SendSyncInternetSpeed);
        ASSERT_TRUE(link->connectToDevice(address, CKovo::kPort));
        connect();
        if (select)
            link->setRecv(true);
    }
    void connect()
    {
        poll = std::make_unique<QTimer>();
        QObject::connect(poll.get(), &QTimer::timeout, [this] {
            KovoInfo info;
            while (link->popInfo(info))
                infos.append(info);
        });
        poll->start(100);
    }
    int indexOf(int type, int from = 0) const
    {
        for (int i = from; i < infos.size(); ++i)
            if (infos[i].msgType == type)
                return i;
        return -1;
    }
    bool waitInfo(int type, int from = 0) { return waitFor([&] { return indexOf(type, from) >= 0; }); }
    bool waitLog(const std::function<bool(const QStringList &)> &done)
    {
        return waitFor([&] { return done(sim->log()); });
    }
    bool speedSeen(const QString &type, int value) const
    {
        for (const QList<QVariant> &args : *speeds)
            if (args[0].toString() == type && args[1].toString() == address && args[2].toInt() == value)
                return true;
        return false;
    }

    QString address;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<CKovo> link;
    std::unique_ptr<QSignalSpy> speeds;
    std::unique_ptr<QTimer> poll;
    QVector<KovoInfo> infos;
};

int heartbeats(const QStringList &log)
{
    int n = 0;
    for (const QString &l : log)
        n += l.startsWith(kHeartbeatPrefix);
    return n;
}

}  // namespace

TEST_F(LinkTest, VersionInquiryIsSentAtMostThreeTimes)
{
    start(2, "noversion\n");
    ASSERT_TRUE(waitLog([](const QStringList &log) { return heartbeats(log) >= 3; }));
    const QStringList log = sim->log();
    EXPECT_EQ(log.count(kInquiry), 3);
    // All three come before the first heartbeat.
    EXPECT_LT(log.lastIndexOf(kInquiry), log.indexOf(QRegExp("^" + kHeartbeatPrefix + ".*")));
}

TEST_F(LinkTest, VersionAnswerEndsTheInquiry)
{
    start(3, "version 2 1 0 9\n");
    ASSERT_TRUE(waitInfo(DEVICE_VersionAnswer));
    const KovoInfo &info = infos[indexOf(DEVICE_VersionAnswer)];
    EXPECT_EQ(info.upgradePackage.currVersion, "V1.0.9");
    EXPECT_EQ(info.upgradePackage.language, 2);
    EXPECT_EQ(info.ip, address);
    EXPECT_EQ(info.port, 12357);
    ASSERT_TRUE(waitLog([](const QStringList &log) { return heartbeats(log) >= 3; }));
    EXPECT_EQ(sim->count(kInquiry), 1);
}

TEST_F(LinkTest, UnselectedLinkSendsNothing)
{
    start(4, "", {}, false);
    QTest::qWait(500);
    EXPECT_EQ(sim->log(), QStringList{"connect"});
    link->setRecv(true);
    EXPECT_TRUE(waitLog([](const QStringList &log) { return log.contains(kInquiry); }));
}

TEST_F(LinkTest, OpenDeliversTheImage)
{
    const QByteArray image = QByteArray("\x89PNG-like image bytes") + QByteArray(5000, '\x11');
    struct Case {
        int host;
        const char *script;
        int type;
        float factor;
    } cases[] = {{5, "open 20\nfactor 0.0694\n", 20, 0.0694f}, {6, "open 19\n", 19, 0.02f}};
    for (const Case &c : cases) {
        infos.clear();
        start(c.host, c.script, {image});
        ASSERT_TRUE(waitInfo(DEVICE_VersionAnswer));
        link->sendCommand(TCPCLI_OPEN, 0);
        ASSERT_TRUE(waitInfo(c.type)) << c.type;
        const int opened = indexOf(DEVICE_OPENED), collecting = indexOf(DEVICE_COLLECTING), done = indexOf(c.type);
        EXPECT_TRUE(opened >= 0 && opened < collecting && collecting < done) << c.type;
        ASSERT_EQ(infos[done].images.size(), 1);
        EXPECT_EQ(infos[done].images[0].data, image);
        EXPECT_FLOAT_EQ(infos[done].images[0].measurementFactor, c.factor);
        EXPECT_TRUE(sim->log().contains("recv 020000000400000000000000"));
    }
}

TEST_F(LinkTest, StoredImagesArriveWithTheirTimes)
{
    start(7, "time 2026 5 6 7 8 9\nfactor 0.03\n", {"first", QByteArray(3000, 'b'), "third"});
    ASSERT_TRUE(waitInfo(DEVICE_READY));
    link->sendCommand(TCPCLI_SYNC, 0);
    ASSERT_TRUE(waitInfo(DEVICE_RECV_STORED_DATA_SUCCESSED));
    const KovoInfo &info = infos[indexOf(DEVICE_RECV_STORED_DATA_SUCCESSED)];
    ASSERT_EQ(info.images.size(), 3);
    EXPECT_FALSE(info.incomplete);
    EXPECT_EQ(info.images[0].data, "first");
    EXPECT_EQ(info.images[1].data, QByteArray(3000, 'b'));
    EXPECT_EQ(info.images[2].imageTime, "2026-05-06 07:08:11");
    EXPECT_FLOAT_EQ(info.images[1].measurementFactor, 0.03f);
    EXPECT_TRUE(sim->log().contains("recv 070000000400000000000000"));
}

// A stored-image message whose records cannot all be read is reported incomplete with the
// images before the bad record; the stream goes on in step with the device.
TEST_F(LinkTest, StoredImagesWithABadRecordAreReportedIncomplete)
{
    struct Case {
        int host;
        const char *fault;
        QVector<QByteArray> images;
    } cases[] = {{23, "lastrecordlies", {"first", QByteArray(3000, 'b')}}, {24, "spoiledrecord", {"first"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        infos.clear();
        start(c.host, QStringLiteral("fault %1\n").arg(c.fault), {"first", QByteArray(3000, 'b'), "third"});
        ASSERT_TRUE(waitInfo(DEVICE_READY));
        link->sendCommand(TCPCLI_SYNC, 0);
        ASSERT_TRUE(waitInfo(DEVICE_RECV_STORED_DATA_SUCCESSED));
        const KovoInfo info = infos[indexOf(DEVICE_RECV_STORED_DATA_SUCCESSED)];
        EXPECT_TRUE(info.incomplete);
        ASSERT_EQ(info.images.size(), c.images.size());
        for (int i = 0; i < info.images.size(); ++i)
            EXPECT_EQ(info.images[i].data, c.images[i]) << i;
        const int at = indexOf(DEVICE_RECV_STORED_DATA_SUCCESSED);
        EXPECT_TRUE(waitInfo(DEVICE_READY, at + 1));
        EXPECT_EQ(sim->count("connect"), 1);
    }
}

TEST_F(LinkTest, MessagesSplitOrJoinedInTheStreamAreAllTaken)
{
    // Two messages in one write: both reported (27 with full progress).
    start(8, "fault twoinone\n");
    ASSERT_TRUE(waitInfo(DEVICE_UpgradeFinished));
    const int finished = indexOf(DEVICE_UpgradeFinished);
    EXPECT_EQ(infos[finished].progress, 10000);
    EXPECT_EQ(infos[finished - 1].msgType, DEVICE_READY);

    // A header split over two writes: one whole version message.
    infos.clear();
    start(9, "fault split\nversion 0 1 0 21\n");
    ASSERT_TRUE(waitInfo(DEVICE_SearchVersion));
    EXPECT_EQ(infos[indexOf(DEVICE_SearchVersion)].upgradePackage.currVersion, "V1.0.21");
    EXPECT_EQ(sim->count("connect"), 1);

    // A version answer too short for its numbers, with a message behind it in the same write:
    // the short one is skipped whole and the next read from its start.
    infos.clear();
    start(21, "fault short\n");
    ASSERT_TRUE(waitInfo(DEVICE_UpgradeFinished));
    EXPECT_EQ(infos[indexOf(DEVICE_UpgradeFinished)].progress, 10000);
    EXPECT_EQ(sim->count("connect"), 1);
}

TEST_F(LinkTest, BrokenHeadersReconnectWithoutReport)
{
    struct Case {
        int host;
        const char *fault;
    } cases[] = {{10, "unknown"}, {11, "negative"}, {12, "huge"}};
    for (const Case &c : cases) {
        infos.clear();
        start(c.host, QStringLiteral("fault %1\n").arg(c.fault));
        ASSERT_TRUE(waitLog([](const QStringList &log) { return log.count("connect") == 2 && heartbeats(log) >= 2; }))
            << c.fault;
        for (const KovoInfo &info : infos)
            EXPECT_TRUE(info.msgType == DEVICE_READY || info.msgType == DEVICE_VersionAnswer) << c.fault << info.msgType;
        // The new connection carries no resend: no image was cut.
        EXPECT_EQ(sim->count("recv 050000000400000000000000"), 0) << c.fault;
    }
}

// An image that is cut, slow, stalled, sent without its bytes or never sent whole: it arrives whole,
// or after three requests the link says once that it is lost. The watchdog's time-out is ten
// ticks without a byte of the image.
TEST_F(LinkTest, EveryImageArrivesWholeOrIsReportedLostOnce)
{
    const QByteArray image = QByteArray("image-") + QByteArray(12000, '\xee');
    struct Case {
        const char *name;
        int host;
        const char *script;
        int tickMs;
        bool arrives;
        int connects;  // -1: not fixed (a late device may be asked again)
        int resends;
    } cases[] = {
        // Half, a pause longer than the answers to the messages before it take and well below the
        // time-out, a quarter, and the rest once a frame comes.
        {"cut and resumed", 13, "fault drop\ndroppause 400\n", 100, true, -1, -1},
        // 1000 bytes every 40 ms: longer in all than the time-out, never silent for it.
        {"slow", 22, "slowimage 1000 40\n", 20, true, -1, -1},
        {"stalled once", 25, "fault stall\n", 20, true, 2, 1},
        {"head without image", 26, "fault headonly\n", 20, true, 1, 1},
        // Three requests, then the stream starts afresh without one.
        {"never whole", 27, "fault stall\nfault stall\nfault stall\nfault stall\n", 20, false, 5, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        infos.clear();
        start(c.host, c.script, {image});
        link->setIntervals({quillon::testing::scaledMs(c.tickMs), 50, 5000});
        ASSERT_TRUE(waitInfo(DEVICE_VersionAnswer));
        link->sendCommand(TCPCLI_OPEN, 0);
        const int done = c.arrives ? DEVICE_RECV_HEADED_DATA_SUCCESSED : DEVICE_IMAGE_LOST;
        ASSERT_TRUE(waitInfo(done));
        if (c.arrives) {
            EXPECT_EQ(infos[indexOf(done)].images.value(0).data, image);
            EXPECT_EQ(indexOf(DEVICE_IMAGE_LOST), -1);
        } else {
            EXPECT_EQ(indexOf(DEVICE_RECV_HEADED_DATA_SUCCESSED), -1);
            EXPECT_GE(indexOf(DEVICE_Resend_IMAGE_TimeOut), 0);
            // Told once; the link stays with the device.
            ASSERT_TRUE(waitInfo(DEVICE_READY, indexOf(done) + 1));
            EXPECT_EQ(indexOf(DEVICE_IMAGE_LOST, indexOf(done) + 1), -1);
            EXPECT_EQ(indexOf(DEVICE_CONNECT_ERROR), -1);
        }
        const QStringList log = sim->log();
        if (c.connects >= 0) {
            EXPECT_EQ(log.count("connect"), c.connects);
        }
        if (c.resends >= 0) {
            EXPECT_EQ(log.count("recv 050000000400000000000000"), c.resends);
        }
        // The last request follows the last connection that the cut image ended, or the message
        // without the image.
        if (c.arrives && c.resends > 0) {
            EXPECT_GT(log.lastIndexOf("recv 050000000400000000000000"), log.lastIndexOf("connect"));
        }
        EXPECT_EQ(link->bufferedBytes(), 0);
    }
}

TEST_F(LinkTest, NoImageLongAfterCollectingStartedTimesOutAndReconnects)
{
    // 120 ticks of 10 ms pass after 18 while only heartbeat answers arrive.
    start(20, "open 20\nopendelay 6000\n", {"img"});
    link->setIntervals({10, 50, 5000});
    ASSERT_TRUE(waitInfo(DEVICE_VersionAnswer));
    link->sendCommand(TCPCLI_OPEN, 0);
    // 18 comes 6 s after OPEN; under load the ticks after it may come late.
    ASSERT_TRUE(waitFor([&] { return indexOf(DEVICE_OpenTimeOut) >= 0; }, 30000));
    EXPECT_GT(indexOf(DEVICE_OpenTimeOut), indexOf(DEVICE_COLLECTING));
    EXPECT_TRUE(waitLog([](const QStringList &log) { return log.count("connect") == 2; }));
}

TEST_F(LinkTest, SlowStoredTransferTimesOut)
{
    start(14, "slowsync\n", {QByteArray(30000, 'a'), QByteArray(30000, 'b')});
    ASSERT_TRUE(waitInfo(DEVICE_READY));
    link->sendCommand(TCPCLI_SYNC, 0);
    ASSERT_TRUE(waitInfo(DEVICE_SyncTimeOut));
    EXPECT_EQ(indexOf(DEVICE_RECV_STORED_DATA_SUCCESSED), -1);
    // Progress went to the device at once with each watchdog step.
    bool progressSent = false;
    for (const QString &l : sim->log())
        progressSent = progressSent || l.startsWith("recv 0600000004000000");
    EXPECT_TRUE(progressSent);
    bool shown = false;
    for (const QList<QVariant> &args : *speeds)
        shown = shown || args[0].toString() == "synchronize";
    EXPECT_TRUE(shown);
}

TEST_F(LinkTest, PackageTransfer)
{
    QTemporaryDir root;
    Global::setDataRoot(root.path());
    QDir().mkpath(root.filePath("UpgradeFetch/package"));
    QFile f(root.filePath("UpgradeFetch/package/kovo-1.0.17.bin"));
    f.open(QIODevice::WriteOnly);
    const QByteArray package(20000, 'p');
    f.write(package);
    f.close();
    const QString md5 = QCryptographicHash::hash(package, QCryptographicHash::Md5).toHex();

    struct Case {
        int host;
        const char *script;
        bool stalls;
    } cases[] = {{15, "stallpackage\n", true}, {16, "", false}};
    for (const Case &c : cases) {
        infos.clear();
        start(c.host, QStringLiteral("%1package kovo-1.0.17.bin %2\n").arg(c.script, md5));
        ASSERT_TRUE(waitInfo(DEVICE_READY));
        // Hold the rhythm so that no heartbeat answer crosses the package.
        link->setRecv(false);
        QTest::qWait(300);
        link->Control(TCPCLI_PACKAGE, "kovo-1.0.17.bin");
        link->setRecv(true);
        ASSERT_TRUE(waitLog([](const QStringList &log) { return log.contains("package ok kovo-1.0.17.bin"); }));
        if (c.stalls) {
            EXPECT_TRUE(waitFor([&] { return speedSeen("endUpdate", 0); }));
        } else {
            ASSERT_TRUE(waitInfo(DEVICE_UpgradeFinished));
            EXPECT_EQ(infos[indexOf(DEVICE_UpgradeFinished)].progress, 10000);
            EXPECT_TRUE(speedSeen("update", 5000));
            EXPECT_FALSE(speedSeen("endUpdate", 0));
        }
    }
    Global::setDataRoot(QString());
}

TEST_F(LinkTest, PackageNameOutsideThePackageFolderIsNotRead)
{
    QTemporaryDir root;
    Global::setDataRoot(root.path());
    QDir().mkpath(root.filePath("UpgradeFetch/package"));
    QFile f(root.filePath("UpgradeFetch/secret.bin"));
    f.open(QIODevice::WriteOnly);
    f.write("KEEP-OUT-DATA");
    f.close();
    start(17, "stallpackage\n");
    ASSERT_TRUE(waitInfo(DEVICE_READY));
    link->setRecv(false);
    QTest::qWait(300);
    link->Control(TCPCLI_PACKAGE, "../secret.bin");
    link->setRecv(true);
    ASSERT_TRUE(waitLog([](const QStringList &log) {
        for (const QString &l : log)
            if (l.startsWith("package "))
                return true;
        return false;
    }));
    // An empty file part goes out.
    EXPECT_TRUE(sim->log().contains("recv 090000001d0000000a0000000d0000002e2e2f7365637265742e62696e0b00000000000000"));
    for (const QString &l : sim->log())
        EXPECT_FALSE(l.contains(QByteArray("KEEP-OUT-DATA").toHex())) << qPrintable(l);
    Global::setDataRoot(QString());
}

// Losses are reported whenever they come: also the loss of a connection just made again; a peer
// that answers with no message of the device is left after a few connections and reported lost.
TEST_F(LinkTest, LossesAreReportedAndAGarbagePeerIsLeft)
{
    struct Case {
        const char *name;
        int host;
        const char *script;
        int connects;
    } cases[] = {
        {"lost right after a reconnection", 28, "fault unknown\nfault lose\n", 2},
        {"garbage peer", 29, "garbage\n", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        infos.clear();
        start(c.host, c.script);
        link->setIntervals({quillon::testing::scaledMs(20), 50, 5000});
        ASSERT_TRUE(waitInfo(DEVICE_CONNECT_ERROR));
        EXPECT_EQ(infos[indexOf(DEVICE_CONNECT_ERROR)].ip, address);
        EXPECT_FALSE(link->recvEnabled());
        // Nothing more: no new connection, no second report.
        const int connects = sim->count("connect");
        EXPECT_EQ(connects, c.connects);
        QTest::qWait(300);
        EXPECT_EQ(sim->count("connect"), connects);
        EXPECT_EQ(indexOf(DEVICE_CONNECT_ERROR, indexOf(DEVICE_CONNECT_ERROR) + 1), -1);
    }
}

// An image message whose header claims 500,000,000 bytes, far more than the device's sensor can
// give: nothing of it is collected, the image is told lost with a log line, and the stream starts
// afresh on a new connection, without a request for that image; the next image comes whole.
TEST_F(LinkTest, ImageClaimingMoreThanTheSensorGivesIsRefused)
{
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
        if (m.contains("message longer than its kind can carry"))
            logged << m;
    });
    const QByteArray image = QByteArray("image-") + QByteArray(20000, '\x5a');
    start(30, "fault oversize\n", {image});
    link->setIntervals({quillon::testing::scaledMs(20), 50, 5000});
    ASSERT_TRUE(waitInfo(DEVICE_VersionAnswer));
    link->sendCommand(TCPCLI_OPEN, 0);
    ASSERT_TRUE(waitInfo(DEVICE_IMAGE_REFUSED));
    EXPECT_EQ(indexOf(DEVICE_RECV_HEADED_DATA_SUCCESSED), -1);
    ASSERT_TRUE(waitLog([](const QStringList &log) { return log.count("connect") == 2; }));
    EXPECT_LT(link->bufferedBytes(), 64 * 1024);
    EXPECT_EQ(sim->count("recv 050000000400000000000000"), 0);
    qInstallMessageHandler(previous);
    EXPECT_EQ(logged.size(), 1) << logged.join("; ").toStdString();

    const int refused = indexOf(DEVICE_IMAGE_REFUSED);
    link->sendCommand(TCPCLI_OPEN, 0);
    ASSERT_TRUE(waitInfo(DEVICE_RECV_HEADED_DATA_SUCCESSED, refused + 1));
    EXPECT_EQ(infos[indexOf(DEVICE_RECV_HEADED_DATA_SUCCESSED)].images.value(0).data, image);
    EXPECT_EQ(indexOf(DEVICE_IMAGE_REFUSED, refused + 1), -1);
    EXPECT_EQ(indexOf(DEVICE_CONNECT_ERROR), -1);
}

TEST_F(LinkTest, LostConnectionIsReported)
{
    start(18, "fault lose\n");
    ASSERT_TRUE(waitInfo(DEVICE_CONNECT_ERROR));
    EXPECT_EQ(infos[indexOf(DEVICE_CONNECT_ERROR)].ip, address);
    // The link is no longer selected: nothing more goes out.
    const int sent = sim->log().size();
    QTest::qWait(300);
    EXPECT_EQ(sim->log().size(), sent);
}

TEST(KovoLink, RefusedOrOutOfScopeAddressFailsToConnect)
{
    Sim sim(ownSegment() + ".19", "refuse\n", {});
    ASSERT_TRUE(sim.ok());
    CKovo link;
    link.setIntervals({100, 50, 5000});
    EXPECT_FALSE(link.connectToDevice(ownSegment() + ".19", CKovo::kPort));
    // Outside the loopback scope nothing is attempted.
    CKovo outside;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(outside.connectToDevice("10.20.30.40", CKovo::kPort));
    EXPECT_LT(t.elapsed(), 3000);
}


// A message of any kind that claims more than that kind can carry is refused at its header,
// whatever follows it: the link collects none of it (the peak memory of the test stays where it
// was), images are reported refused with the reason, any other kind is a broken stream; either
// way the link starts afresh on a new connection and goes on.
TEST_F(LinkTest, EveryKindIsBoundByWhatItCanCarry)
{
    const struct {
        int type;
        qint64 length;
        bool images;
    } cases[] = {
        {16, KovoFrames::maxPayload(16) + 1, false}, {17, KovoFrames::maxPayload(17) + 1, false},
        {18, KovoFrames::maxPayload(18) + 1, false}, {19, KovoFrames::maxPayload(19) + 1, true},
        {19, 500000000, true},                       {20, KovoFrames::maxPayload(20) + 1, true},
        {21, KovoFrames::maxPayload(21) + 1, true},  {21, 500000000, true},
        {23, KovoFrames::maxPayload(23) + 1, false}, {24, KovoFrames::maxPayload(24) + 1, false},
        {25, KovoFrames::maxPayload(25) + 1, false}, {26, KovoFrames::maxPayload(26) + 1, false},
        {27, KovoFrames::maxPayload(27) + 1, false}, {28, KovoFrames::maxPayload(28) + 1, false},
    };
    // What a kind can carry: a few numbers, one sensor's image, the stored images of a device.
    EXPECT_EQ(KovoFrames::maxPayload(16), 1024);
    EXPECT_EQ(KovoFrames::maxPayload(19), 100 + 4 * 1300 * 1800 * 2);
    EXPECT_EQ(KovoFrames::maxPayload(21), 20 * (8 + KovoFrames::maxPayload(19)));
    EXPECT_EQ(KovoFrames::maxPayload(22), -1);
    ASSERT_TRUE(resetPeak());
    const qint64 before = statusKb("VmRSS");
    int host = 40;
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << " claiming " << c.length);
        infos.clear();
        start(host++, QString("claim %1 %2\n").arg(c.type).arg(c.length));
        qint64 most = 0;
        // The link is on a new connection, where the heartbeat is answered again.
        ASSERT_TRUE(waitFor(
            [&] {
                most = qMax(most, link->bufferedBytes());
                return sim->count("connect") >= 2 && indexOf(DEVICE_READY) >= 0;
            },
            quillon::testing::scaledMs(20000)))
            << sim->log().join("\n").left(2000).toStdString();
        EXPECT_LT(most, 1 << 20);
        const int refused = indexOf(DEVICE_IMAGE_REFUSED);
        EXPECT_EQ(refused >= 0, c.images);
        if (refused >= 0) {
            EXPECT_TRUE(infos[refused].images.isEmpty());
            EXPECT_TRUE(infos[refused].refusal.contains(QString::number(c.length)))
                << infos[refused].refusal.toStdString();
        }
        EXPECT_EQ(indexOf(DEVICE_CONNECT_ERROR), -1);
        link.reset();
        poll.reset();
        sim.reset();
    }
    const qint64 peak = statusKb("VmHWM");
    EXPECT_LT(peak - before, 64 * 1024) << "KiB above the size before, at the peak";
}
