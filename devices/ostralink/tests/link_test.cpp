// The link's framing and the scan cycle against the simulated scanners on both transports.
#include "SimHarness.h"

#include <OstraDecoder.h>
#include <ostra/RawScanFile.h>
#include <ostra/Rows.h>
#include <ostra/ScanGenerator.h>
#include <ostralink/Communication.h>
#include <ostralink/Transports.h>
#include <ostralink/kovo2Communication.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <quillon/testing/TestSupport.h>

using namespace ostratest;
using namespace std::chrono_literals;

namespace {

const QString kBridge = QStringLiteral("Ostra0001");
const QString kController = QStringLiteral("Ostra_CY");

// Links the scanner and takes its first status (16).
void linkAndWake(Manager &m, const QString &name)
{
    m.check();
    ASSERT_NE(m.link(name), nullptr);
    m.usb->ReceiveDelete_USBDevice(name, QStringLiteral("recv"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(m.pollUntil(16, 3));
}

QVector<int> statuses(const QVector<USBDeviceData> &results)
{
    QVector<int> out;
    for (const USBDeviceData &d : results)
        out << d.state.status;
    return out;
}


class OstraLinkFraming : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useSimulator();
        ASSERT_EQ(sim("add-bridge Ostra0001"), "ok");
    }
};

}  // namespace

TEST_F(OstraLinkFraming, ThreeStatusesInOneReadReportTheLast)
{
    Manager m(testOptions());
    linkAndWake(m, kBridge);
    m.quiet(kBridge);
    sim("fault Ostra0001 triple on");
    sim("send Ostra0001 18");  // 16, 16, 18 in one chunk
    m.poll();
    EXPECT_EQ(statuses(m.results), QVector<int>{18});
    m.poll();
    EXPECT_TRUE(m.results.isEmpty());
}

TEST_F(OstraLinkFraming, VersionTextFromTheFirstStatusOnly)
{
    struct Case {
        const char *bytes;
        const char *text;
    };
    for (const Case &c : {Case{"1 2 3 255", "V1.2.3"}, Case{"1 2 3 4", "V1.2.3.4"}, Case{"2 5 6 7", "V1.0.0"}}) {
        SCOPED_TRACE(c.bytes);
        useSimulator();
        sim("add-bridge Ostra0001");
        sim(std::string("version Ostra0001 ") + c.bytes);
        Manager m(testOptions());
        linkAndWake(m, kBridge);
        EXPECT_EQ(m.results.value(0).attributes.Version, QString::fromLatin1(c.text));
        m.quiet(kBridge);
        sim("version Ostra0001 1 9 9 9");
        sim("send Ostra0001 18");
        m.poll();
        ASSERT_EQ(statuses(m.results), QVector<int>{18});
        EXPECT_EQ(m.results[0].attributes.Version, QString::fromLatin1(c.text));
    }
}

TEST_F(OstraLinkFraming, QueryCarriesTheVersionNumberWhateverTheValue)
{
    Manager m(testOptions(), 1017);
    linkAndWake(m, kBridge);
    m.quiet(kBridge);
    sim("fault Ostra0001 silent off");
    m.usb->ReceiveControl(kBridge, USBCLI_QUERY);
    QCoreApplication::processEvents();
    const std::string frames = sim("frames Ostra0001");
    EXPECT_EQ(frames.substr(frames.rfind(' ') + 1), "1:1017");
    EXPECT_EQ(frames.find("1:0"), std::string::npos);
    EXPECT_EQ(kovo2Communication::frame(USBCLI_QUERY, 1017).toHex(), QByteArray("0100000004000000f9030000"));
    EXPECT_EQ(kovo2Communication::frame(USBCLI_OPEN, 0).toHex(), QByteArray("020000000400000000000000"));
}

TEST_F(OstraLinkFraming, BusyMessageReportsNothingButUnknownTypeGives1004)
{
    Manager m(testOptions());
    linkAndWake(m, kBridge);
    m.quiet(kBridge);
    sim("send Ostra0001 20");
    m.poll();
    EXPECT_TRUE(m.results.isEmpty());
    EXPECT_EQ(m.link(kBridge)->lastStatus(), 20);
    sim("send Ostra0001 51");
    m.poll();
    EXPECT_EQ(statuses(m.results), QVector<int>{USBDEVICE_UnknownMessage});
}

TEST_F(OstraLinkFraming, ElevenBytesWaitForTheTwelfth)
{
    Manager m(testOptions());
    linkAndWake(m, kBridge);
    m.quiet(kBridge);
    sim("fault Ostra0001 split on");
    sim("send Ostra0001 18");  // 11 bytes, then 1
    m.poll();
    EXPECT_TRUE(m.results.isEmpty());
    m.poll();
    EXPECT_EQ(statuses(m.results), QVector<int>{18});
    // The framing holds for the next message.
    sim("send Ostra0001 19");
    m.poll();
    EXPECT_EQ(statuses(m.results), QVector<int>{19});
}

// ---- the scan cycle on both transports ----

class OstraScanCycle : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        useSimulator();
        name = GetParam() ? kController : kBridge;
        ASSERT_EQ(sim((GetParam() ? "add-controller " : "add-bridge ") + name.toStdString()), "ok");
    }
    std::string dev() const { return name.toStdString(); }
    // Opens the scanner and polls until the scan's outcome (past answers to earlier queries that
    // may still be queued); returns the statuses seen.
    QVector<int> scan(Manager &m)
    {
        linkAndWake(m, name);
        m.seen.clear();
        m.usb->ReceiveControl(name, USBCLI_OPEN);
        QCoreApplication::processEvents();
        for (int i = 0; i < 40; ++i) {
            m.poll();
            const QVector<int> s = statuses(m.seen);
            if (s.contains(USBDEVICE_ImageReceived) || s.contains(USBDEVICE_DataError) || s.contains(USBDEVICE_NoPlate))
                break;
        }
        return statuses(m.seen);
    }
    QString name;
};

// The scanner's plate at the library's threshold and at the one the program ships: the image
// is the decoder's clip of the scan, the drawn plate's size.
TEST_P(OstraScanCycle, WholeScanIsStoredDecodedAndAcknowledged)
{
    for (const int threshold : {50, 200}) {
        SCOPED_TRACE(threshold);
        OstraLinkOptions options = testOptions();
        options.thresholdGray = threshold;
        Manager m(options);
        // (A status the scanner still had for the last link may come first.)
        const QVector<int> seen = scan(m);
        EXPECT_EQ(seen.mid(seen.size() - 4), (QVector<int>{18, 19, 17, USBDEVICE_ImageReceived}));
        const USBDeviceData &got = m.seen.last();
        ASSERT_EQ(got.images.size(), 1);
        const USBImageData &img = got.images[0];
        EXPECT_FLOAT_EQ(img.measurementFactor, 0.035f);
        EXPECT_EQ(img.imageType, QStringLiteral("2"));
        EXPECT_EQ(img.index, -1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(img.imageTime).hasMatch());
        // The drawn plate, clipped and stretched by 1.32; not the blank plate.
        ASSERT_EQ(img.image.type(), CV_16UC1);
        const ostra::PlateScene scene = ostra::scannerScene(900);
        EXPECT_NEAR(img.image.cols, scene.plate.width + 4, 6);
        EXPECT_NEAR(img.image.rows, (scene.plate.height + 4) * 1.32, 10);
        QByteArray rows = ostra::collectRows(ostra::encodeScanStream(ostra::drawScan(scene)));
        const cv::Mat clip = OstraDecoder().ImageClipping(rows, threshold, ostra::kRowBytes);
        ASSERT_EQ(clip.size(), img.image.size());
        EXPECT_EQ(cv::countNonZero(clip != img.image), 0);

        const QStringList files = rawScans();
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}$")).match(files[0]).hasMatch());
        QFile f(rawScanFolder() + files[0]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        EXPECT_EQ(file.left(8).toHex(), QByteArray("a0b0c0d00000007b"));
        const QByteArray stream = ostra::parseRawScan(file).bytes;
        EXPECT_EQ(stream.left(8), QByteArray(8, char(0xA5)));
        EXPECT_EQ(stream.mid(stream.size() - 8, 4), QByteArray(4, char(0xCC)));

        // The scanner waits silently for the acknowledgement, then is idle.
        m.poll();
        EXPECT_TRUE(m.results.isEmpty());
        m.usb->ReceiveControl(name, USBCLI_RECEIVED);
        QCoreApplication::processEvents();
        m.poll();
        EXPECT_EQ(statuses(m.results), QVector<int>{16});
        EXPECT_NE(sim("frames " + dev()).find("4:0"), std::string::npos);
    }
}

// A whole scan in which the clipping finds no plate, at the shipped threshold or the library's
// (an under-exposed plate, an empty drum): no image, the raw scan kept, and the scanner waits
// for the acknowledgement as after any scan.
TEST_P(OstraScanCycle, ScanWithoutAPlateGivesNoImageButKeepsTheRawScan)
{
    for (const char *picture : {"faint", "empty"}) {
        for (const int threshold : {50, 200}) {
            SCOPED_TRACE(::testing::Message() << picture << " " << threshold);
            ASSERT_EQ(sim("picture " + dev() + " " + picture), "ok");
            OstraLinkOptions options = testOptions();
            options.thresholdGray = threshold;
            Manager m(options);
            const QVector<int> seen = scan(m);
            EXPECT_EQ(seen.mid(seen.size() - 4), (QVector<int>{18, 19, 17, USBDEVICE_NoPlate}));
            EXPECT_TRUE(m.seen.last().images.isEmpty());
            EXPECT_EQ(m.seen.last().state.scanLoss, USBSCAN_None);
            EXPECT_EQ(rawScans().size(), 1);
            m.usb->ReceiveControl(name, USBCLI_RECEIVED);
            QCoreApplication::processEvents();
            ASSERT_TRUE(m.pollUntil(16));
        }
    }
}

TEST_P(OstraScanCycle, BadTrailerIsADataErrorWithNoFile)
{
    sim("fault " + dev() + " bad-trailer on");
    Manager m(testOptions());
    EXPECT_EQ(scan(m), (QVector<int>{16, 18, 19, 17, USBDEVICE_DataError}));
    EXPECT_TRUE(m.seen.last().images.isEmpty());
    EXPECT_EQ(m.seen.last().state.scanLoss, USBSCAN_BadTrailer);
    EXPECT_TRUE(rawScans().isEmpty());
}

TEST_P(OstraScanCycle, EndlessStreamIsCutAsADataErrorWithNoFile)
{
    sim("fault " + dev() + " endless on");
    OstraLinkOptions options = testOptions();
    options.maxScanBytes = 1 << 20;
    Manager m(options);
    EXPECT_EQ(scan(m), (QVector<int>{16, 18, 19, 17, USBDEVICE_DataError}));
    EXPECT_EQ(m.seen.last().state.scanLoss, USBSCAN_TooLong);
    EXPECT_TRUE(rawScans().isEmpty());
    sim("fault " + dev() + " endless off");
}

// A scan stream that breaks off after 900,000 bytes for good or for a while. A pause within the
// bound is waited through and the scan comes whole; a cut, or a pause beyond the bound, is a data
// error with no picture and no raw file, what comes late of it is no message, and once the
// scanner has been told, the next scan comes whole.
TEST_P(OstraScanCycle, StreamThatBreaksOffIsNeverAnImage)
{
    const struct {
        const char *what;
        const char *fault;  // the simulator's line, the device name added
        int boundMs;        // 0: the shipped bound
        int outcome;
    } cases[] = {
        {"cut at half", "cut %1 900000", 300, USBDEVICE_DataError},
        {"pause 1.5 s", "pause %1 900000 1500", 0, USBDEVICE_ImageReceived},
        {"pause beyond the bound", "pause %1 900000 600", 300, USBDEVICE_DataError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OstraLinkOptions options = testOptions();
        if (c.boundMs > 0)
            options.scanPauseMs = c.boundMs;
        Manager m(options);
        ASSERT_EQ(sim(QString::fromLatin1(c.fault).arg(name).toStdString()), "ok");
        const QVector<int> first = scan(m);
        ASSERT_FALSE(first.isEmpty());
        EXPECT_EQ(first.last(), c.outcome);
        const USBDeviceData spoiled = m.seen.last();
        EXPECT_EQ(spoiled.images.size(), c.outcome == USBDEVICE_ImageReceived ? 1 : 0);
        EXPECT_EQ(spoiled.state.scanLoss, c.outcome == USBDEVICE_ImageReceived ? USBSCAN_None : USBSCAN_BrokenOff);
        EXPECT_EQ(rawScans().size(), c.outcome == USBDEVICE_ImageReceived ? 1 : 0);

        // Told that the scan arrived, the scanner sends the rest it still has, then its state.
        m.usb->ReceiveControl(name, USBCLI_RECEIVED);
        QCoreApplication::processEvents();
        ASSERT_TRUE(quillon::testing::waitUntil([&] {
            m.poll();
            return statuses(m.results).contains(16);
        }, 20s));
        EXPECT_FALSE(statuses(m.seen).contains(USBDEVICE_UnknownMessage));

        const QVector<int> next = scan(m);
        EXPECT_EQ(next.mid(next.size() - 4), (QVector<int>{18, 19, 17, USBDEVICE_ImageReceived}));
        ASSERT_EQ(m.seen.last().images.size(), 1);
        const cv::Mat whole = m.seen.last().images[0].image;
        EXPECT_FALSE(statuses(m.seen).contains(USBDEVICE_UnknownMessage));
        // Raw scans are named by the second: one scanned in the same second replaces the other.
        const QStringList files = rawScans();
        if (c.outcome == USBDEVICE_ImageReceived)
            EXPECT_FALSE(files.isEmpty());
        else
            EXPECT_EQ(files.size(), 1);
        if (c.outcome == USBDEVICE_ImageReceived) {
            // The scan that paused is the same picture as the one that did not.
            const cv::Mat paused = spoiled.images[0].image;
            ASSERT_EQ(paused.size, whole.size);
            EXPECT_EQ(cv::countNonZero(paused != whole), 0);
        }
        m.usb->ReceiveControl(name, USBCLI_RECEIVED);
        QCoreApplication::processEvents();
        ASSERT_TRUE(m.pollUntil(16));
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, OstraScanCycle, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Controller" : "Bridge"; });

// A whole controller scan ends at its trailer without waiting for silence: a status queued
// right behind the scan stays a message of its own.
TEST(OstraControllerScan, FullSizeScanEndsAtItsTrailer)
{
    useSimulator();
    sim("add-controller Ostra_CY");
    sim("rows Ostra_CY 1300");  // above 2,516,582 bytes
    Manager m(testOptions());
    linkAndWake(m, kController);
    m.usb->ReceiveControl(kController, USBCLI_OPEN);
    QCoreApplication::processEvents();
    ASSERT_TRUE(m.pollUntil(17, 5));  // its query has asked for the scan
    sim("send Ostra_CY 16");
    m.poll();
    ASSERT_EQ(statuses(m.results), QVector<int>{USBDEVICE_ImageReceived});
    m.poll();
    EXPECT_EQ(statuses(m.results), QVector<int>{16});
}

// The production transports: our controller library loads and, with no scanner attached, finds
// none; the bridge's driver library is the vendor's and absent here, so that path finds none.
// The link's code is linked into this program, so the program folder is named as the folder the
// library would find beside itself.
TEST(OstraTransports, ProductionLibrariesFindNoScannerHere)
{
    setenv("QUILLON_MODULE_PATH", QUILLON_SIM_BIN_DIR, 1);
    EXPECT_EQ(loadOstraBridgeApi(QStringLiteral("ftd2xx")), nullptr);
    const OstraControllerApi *api = loadOstraControllerApi(QStringLiteral("OstraCyUsb"));
    ASSERT_NE(api, nullptr);
    Communication comm(api);
    QList<USBDeviceData> found;
    comm.enumerate(found);
    EXPECT_TRUE(found.isEmpty());
    EXPECT_FALSE(comm.isPresent());
    bool ok = true;
    int length = 0;
    QByteArray bytes;
    comm.read(ok, length, bytes);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(bytes.isEmpty());
}
