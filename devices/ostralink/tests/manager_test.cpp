// The manager against the simulated scanners: device checks, silence counts, drops, removal
// and arrival.
#include "SimHarness.h"

#include <ostralink/USBListener.h>
#include <ostralink/kovo2Communication.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <quillon/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace ostratest;

namespace {

// Counts the frames the simulator lists for the scanner, split at white space: "1:1017 2:0" gives
// 2. Tests take the difference of two counts to see how many commands went out in between.
int frameCount(const std::string &name)
{
    std::istringstream in(sim("frames " + name));
    int n = 0;
    std::string token;
    while (in >> token)
        ++n;
    return n;
}

// Safety net ms widened by the test time scale.
bool waitFor(const std::function<bool()> &done, int ms = 3000)
{
    ms = quillon::testing::scaledMs(ms);
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    // The condition is evaluated once more after the loop, so one that turns true right at the
    // deadline still counts. It must therefore stay true once met, and it may run more often than
    // the loop turns.
    return done();
}

// Links the scanner, names it with "recv" and takes its first status, 16, within three polls. A
// failed ASSERT returns from this helper only, which is why it has to be void.
void wake(Manager &m, const QString &name)
{
    m.check();
    ASSERT_NE(m.link(name), nullptr);
    m.usb->ReceiveDelete_USBDevice(name, QStringLiteral("recv"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(m.pollUntil(16, 3));
}

int countOf(const QVector<USBDeviceData> &results, int status)
{
    int n = 0;
    for (const USBDeviceData &d : results)
        n += d.state.status == status ? 1 : 0;
    return n;
}

// Runs each test on both transports: false adds a bridge scanner, true a controller. The same name
// serves the simulator's commands and the lookup of the link, and the reset in SetUp clears what
// the test before had attached.
class OstraManagerTransports : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        useSimulator();
        name = GetParam() ? QStringLiteral("Ostra_CY") : QStringLiteral("Ostra0001");
        ASSERT_EQ(sim((GetParam() ? "add-controller " : "add-bridge ") + dev()), "ok");
    }
    std::string dev() const { return name.toStdString(); }
    QString name;
};

}  // namespace

TEST_P(OstraManagerTransports, OpenScannerIsAskedAgainThenDropped)
{
    sim("fault " + dev() + " no-plate on");
    Manager m(testOptions());
    wake(m, name);
    m.usb->ReceiveControl(name, USBCLI_OPEN);
    QCoreApplication::processEvents();
    ASSERT_TRUE(m.pollUntil(18, 3));
    m.quiet(name);  // the first silent poll
    // Taken after quiet(), so the commands sent while opening the scanner are not counted.
    const int before = frameCount(dev());
    // The last silent poll at which the name is still listed: the bridge scanner is gone at the
    // 60th, the controller at the 62nd.
    const int lastListed = GetParam() ? 61 : 59;
    // Starts at 2 because quiet() has already used up the first silent poll.
    for (int silent = 2; silent <= 64; ++silent) {
        m.poll();
        ASSERT_EQ(m.names.contains(name), silent <= lastListed) << "silent polls " << silent;
        if (silent == 59) {
            EXPECT_EQ(frameCount(dev()) - before, 5) << "queries at 10, 20, 30, 40 and 50";
        }
    }
    // The controller is asked again at 60 and 61 while it still enumerates.
    EXPECT_EQ(frameCount(dev()) - before, GetParam() ? 7 : 5);

    // The page then deletes it; a check links it again while it is attached.
    m.usb->ReceiveDelete_USBDevice(name, QStringLiteral("delete"));
    m.poll();
    EXPECT_EQ(m.link(name), nullptr);
    EXPECT_FALSE(m.names.contains(name));
    m.check();
    EXPECT_NE(m.link(name), nullptr);
}

// Unlike a scanner silent after 18, one silent after 17 is never dropped from the list within the
// 140 polls; it is reported as not responding, and only once.
TEST_P(OstraManagerTransports, ScannerSilentWhileCollectingReportsNoResponseOnce)
{
    sim("fault " + dev() + " no-plate on");
    Manager m(testOptions());
    wake(m, name);
    m.usb->ReceiveControl(name, USBCLI_OPEN);
    QCoreApplication::processEvents();
    ASSERT_TRUE(m.pollUntil(18, 4));
    m.quiet(name);
    // A status sent by command gets through although the scanner is silenced. The next poll takes
    // it, so poll 1 of the loop below is the first silent poll after 17.
    sim("send " + dev() + " 17");  // its last word: collecting
    m.poll();
    ASSERT_EQ(countOf(m.results, 17), 1);
    m.seen.clear();
    int reportedAt = 0;
    for (int poll = 1; poll <= 140; ++poll) {
        m.poll();
        ASSERT_TRUE(m.names.contains(name)) << "poll " << poll;
        if (reportedAt == 0 && countOf(m.results, USBDEVICE_NoResponse) == 1)
            reportedAt = poll;
    }
    // The report comes with the 121st silent poll. The 19 polls left in the loop would show a
    // second one, which the count over all results rules out.
    EXPECT_EQ(reportedAt, 121);
    EXPECT_EQ(countOf(m.seen, USBDEVICE_NoResponse), 1);
}

TEST_P(OstraManagerTransports, RemovalAndArrivalRelinkTheScanner)
{
    Manager m(testOptions());
    m.usb->run();
    wake(m, name);

    sim("remove " + dev());
    // The simulator is changed first, so the manager finds the new state when the signal tells it
    // to look. Here 0 goes with a removal and 1, below, with an arrival. The link must be gone as
    // soon as the emit returns, with no event processing between.
    emit m.usb->listener()->DeviceChange(0, QString());
    EXPECT_EQ(m.link(name), nullptr);
    m.poll();
    EXPECT_TRUE(m.names.isEmpty());

    sim("arrive " + dev());
    emit m.usb->listener()->DeviceChange(1, QString());
    // Relinking may need the event loop, so it is waited for, whereas the removal is checked at
    // once.
    ASSERT_TRUE(waitFor([&] { return m.link(name) != nullptr; }));
    m.usb->ReceiveDelete_USBDevice(name, QStringLiteral("recv"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(m.pollUntil(16, 3));
    EXPECT_TRUE(m.names.contains(name));
}

INSTANTIATE_TEST_SUITE_P(Transports, OstraManagerTransports, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Controller" : "Bridge"; });

// Naming another scanner with "recv" takes the first one out of use, even though Ostra0002 is not
// attached. The 70 polls go past every count at which an opened scanner is asked again or dropped
// (10 to 50, then 60 or 62), yet nothing is sent and the name stays.
TEST(OstraManager, ScannerNotBusyStaysListedAndUnasked)
{
    useSimulator();
    sim("add-bridge Ostra0001");
    Manager m(testOptions());
    wake(m, QStringLiteral("Ostra0001"));
    m.usb->ReceiveDelete_USBDevice(QStringLiteral("Ostra0002"), QStringLiteral("recv"));  // another is chosen
    m.quiet(QStringLiteral("Ostra0001"));
    const int before = frameCount("Ostra0001");
    for (int i = 0; i < 70; ++i) {
        m.poll();
        ASSERT_TRUE(m.names.contains(QStringLiteral("Ostra0001"))) << i;
    }
    EXPECT_EQ(frameCount("Ostra0001"), before);
}

TEST(OstraManager, CheckTimerRunsUntilAScannerIsLinked)
{
    useSimulator();
    Manager m(testOptions(), 1017, 5, 3);
    m.usb->run();
    QElapsedTimer clock;
    clock.start();
    // With checks 5 ms apart and a check count of 3, 60 ms leaves room for about 12 checks, so the
    // timer has to outlast its count while nothing is attached.
    while (clock.elapsed() < 60) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    EXPECT_TRUE(m.usb->checkTimerActive());
    sim("add-bridge Ostra0001");
    EXPECT_TRUE(waitFor([&] { return !m.usb->checkTimerActive(); }));
    EXPECT_NE(m.link(QStringLiteral("Ostra0001")), nullptr);
}

// The links keep the order of attachment, 0002 before 0001, while the names come back as 0001,
// 0002. FT000042 gets no link.
TEST(OstraManager, TwoBridgeScannersGetLinksInOrderAndOthersNone)
{
    useSimulator();
    sim("add-bridge Ostra0002");
    sim("add-bridge FT000042");
    sim("add-bridge Ostra0001");
    Manager m(testOptions());
    m.check();
    ASSERT_EQ(m.usb->links().size(), 2);
    EXPECT_EQ(m.usb->links()[0]->deviceData.attributes.SerialNumber, QStringLiteral("Ostra0002"));
    EXPECT_EQ(m.usb->links()[1]->deviceData.attributes.SerialNumber, QStringLiteral("Ostra0001"));
    EXPECT_EQ(m.usb->links()[0]->deviceData.attributes.Description, QStringLiteral("Ostra Scanner"));
    m.poll();
    EXPECT_EQ(m.names, (QStringList{QStringLiteral("Ostra0001"), QStringLiteral("Ostra0002")}));
    // A command for a name without a link goes nowhere.
    m.usb->ReceiveControl(QStringLiteral("Ostra0003"), USBCLI_OPEN);
    QCoreApplication::processEvents();
    // Empty text means no frame at all: linking and polling have sent nothing either, so a
    // misdirected command would show up here.
    EXPECT_EQ(sim("frames Ostra0001"), "");
    EXPECT_EQ(sim("frames Ostra0002"), "");
}

// As the page runs it: the manager on its own thread, every call and the answer queued.
TEST(OstraManager, ScanThroughQueuedSignalsOnTheManagersThread)
{
    useSimulator();
    sim("add-bridge Ostra0001");
    const QString name = QStringLiteral("Ostra0001");
    auto *usb = new OstraUSB(1017, 10, 3, testOptions());
    QThread thread;
    // The manager is created without a parent, since an object with one cannot be moved to another
    // thread.
    usb->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, usb, &OstraUSB::run);
    QObject::connect(&thread, &QThread::finished, usb, &QObject::deleteLater);
    QObject page;
    QStringList names;
    QVector<USBDeviceData> results;
    // The page object lives on the test thread, so the answers are queued to it and the two lists
    // are touched by that thread alone, without a lock. Results are appended because several
    // answers may arrive between two looks at them.
    QObject::connect(usb, &OstraUSB::SendGetUSBStatusFromOstra, &page,
                     [&](const QStringList &n, const QVector<USBDeviceData> &r) {
                         names = n;
                         results += r;
                     });
    thread.start();
    // Each turn queues one poll and pauses to let the other thread work; the answer is delivered
    // by the event processing in waitFor and seen on a later turn.
    auto pollUntil = [&](const std::function<bool()> &done) {
        return waitFor([&] {
            QMetaObject::invokeMethod(usb, "ReceiveGetUSBStatus", Qt::QueuedConnection);
            QThread::msleep(5);
            return done();
        }, 5000);
    };
    EXPECT_TRUE(pollUntil([&] { return names.contains(name); }));
    QMetaObject::invokeMethod(usb, "ReceiveDelete_USBDevice", Qt::QueuedConnection, Q_ARG(QString, name),
                              Q_ARG(QString, QStringLiteral("recv")));
    EXPECT_TRUE(pollUntil([&] { return countOf(results, 16) > 0; }));
    QMetaObject::invokeMethod(usb, "ReceiveControl", Qt::QueuedConnection, Q_ARG(QString, name),
                              Q_ARG(USBCliSendCommand, USBCLI_OPEN));
    EXPECT_TRUE(pollUntil([&] { return countOf(results, USBDEVICE_ImageReceived) > 0; }));
    for (const USBDeviceData &d : results)
        if (d.state.status == USBDEVICE_ImageReceived) {
            ASSERT_EQ(d.images.size(), 1);
            EXPECT_FALSE(d.images[0].image.empty());
        }
    thread.quit();
    // The thread must have ended before its QThread object is destroyed. The last event pass then
    // takes answers still queued while the lists they write to exist.
    thread.wait();
    QCoreApplication::processEvents();
}
