// OstraDll against the simulated scanners: signals before and after run, and a whole scan.
#include "OstraDll.h"
#include "OstraDecoder.h"

#include <SimHarness.h>
#include <quillon/testing/TestSupport.h>
#include <ostra/RawScanFile.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace ostratest;

namespace {

const QString kName = QStringLiteral("Ostra0001");

struct Status {
    QStringList names;
    QVector<USBDeviceData> results;
    int emitted = 0;
};

void watch(OstraDll &dll, Status &s)
{
    QObject::connect(&dll, &OstraDll::SendGetUSBStatusFromOstra, &dll,
                     [&s](const QStringList &n, const QVector<USBDeviceData> &r) {
                         s.names = n;
                         s.results += r;
                         ++s.emitted;
                     });
}

void spin(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
}

// Polls as the page does until a result with the status arrives.
bool pollUntil(OstraDll &dll, Status &s, int status)
{
    return quillon::testing::waitUntil(
        [&] {
            emit dll.SendGetUSBStatus();
            spin(5);
            for (const USBDeviceData &d : s.results)
                if (d.state.status == status)
                    return true;
            return false;
        },
        std::chrono::seconds(10));
}

// Polls as the page does until the device check has linked the scanner.
bool linked(OstraDll &dll, Status &s)
{
    return quillon::testing::waitUntil(
        [&] {
            emit dll.SendGetUSBStatus();
            spin(5);
            return s.names.contains(kName);
        },
        std::chrono::seconds(10));
}

}  // namespace

TEST(OstraDllTest, BeforeRunItsSignalsReachNothing)
{
    useSimulator();
    sim("add-bridge Ostra0001");
    OstraDll dll(1017, 10, 3);
    Status s;
    watch(dll, s);
    emit dll.SendGetUSBStatus();
    emit dll.SendControl(kName, USBCLI_OPEN);
    emit dll.SendDelete_USBDevice(kName, QStringLiteral("recv"));
    spin(50);
    EXPECT_EQ(s.emitted, 0);
    EXPECT_EQ(sim("frames Ostra0001"), "");
    EXPECT_EQ(QString::fromLatin1(dll.metaObject()->className()), QStringLiteral("OstraDll"));
}

TEST(OstraDllTest, WithoutScannerStatusIsEmptyAndASecondRunChangesNothing)
{
    useSimulator();
    OstraDll dll(1017, 10, 3);
    Status s;
    watch(dll, s);
    dll.run();
    dll.run();
    emit dll.SendGetUSBStatus();
    spin(20);
    EXPECT_EQ(s.emitted, 1);
    EXPECT_TRUE(s.names.isEmpty());
    EXPECT_TRUE(s.results.isEmpty());
}

TEST(OstraDllTest, UnknownSerialDoesNothing)
{
    useSimulator();
    sim("add-bridge Ostra0001");
    OstraDll dll(1017, 10, 3);
    Status s;
    watch(dll, s);
    dll.run();
    ASSERT_TRUE(linked(dll, s));
    s = Status();
    emit dll.SendControl(QStringLiteral("Ostra9999"), USBCLI_OPEN);
    emit dll.SendGetUSBStatus();
    // The status asked after the control answers once the control was handled.
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return s.emitted > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(s.names, QStringList{kName});
    EXPECT_TRUE(s.results.isEmpty());
    EXPECT_EQ(sim("frames Ostra0001"), "");
}

// The raw scan is kept in the host program's folder, nothing of it in the folder the host was
// started from; it is decoded at the fixed threshold 50.
TEST(OstraDllTest, ScanIsStoredInTheProgramsFolderAndDecodedWithThreshold50)
{
    QTemporaryDir started;
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(started.path()));
    QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/OstraSrcImage"));
    folder.removeRecursively();
    useSimulator();
    sim("add-bridge Ostra0001");
    QStringList files;
    cv::Mat got;
    {
        OstraDll dll(1017, 10, 3);
        Status s;
        watch(dll, s);
        dll.run();
        ASSERT_TRUE(linked(dll, s));
        emit dll.SendDelete_USBDevice(kName, QStringLiteral("recv"));
        ASSERT_TRUE(pollUntil(dll, s, 16));
        emit dll.SendControl(kName, USBCLI_OPEN);
        ASSERT_TRUE(pollUntil(dll, s, USBDEVICE_ImageReceived));
        got = s.results.last().images.value(0).image;
    }
    EXPECT_TRUE(QDir(started.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QDir::setCurrent(old);

    files = folder.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile f(folder.filePath(files[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray file = f.readAll();
    f.close();
    folder.removeRecursively();
    EXPECT_EQ(file.left(8).toHex(), QByteArray("a0b0c0d00000007b"));
    QByteArray stream = ostra::parseRawScan(file).bytes;
    ASSERT_FALSE(stream.isEmpty());

    const cv::Mat expected = OstraDecoder().DecodeOstra(stream, 50);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0);
}
