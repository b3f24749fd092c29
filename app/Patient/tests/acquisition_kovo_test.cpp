// The acquisition page's Kovo road end to end: the real device manager finds simulated devices on
// a loopback segment of this test program, the page drives them and saves what they deliver to the
// data-server stand-in; and the firmware road with the stand-in's package list.
#include "../../Wifi/tests/KovoSimProcess.h"

#include "AcquisitionFixture.h"
#include "DicomTestSupport.h"
#include "LargePng.h"
#include "ObjectStoreServer.h"
#include "StoredPictures.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTranslator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <quillon/testing/AdoptedProcesses.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <chrono>
#include <memory>
#include <utility>

#include "Global/Global.h"
#include "HVKWidget/ImageExport.h"
#include "HVKWidget/Synchronize.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Landing/ShellMessage.h"
#include "Mask/AcqImageState.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Mask/DeviceState.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Patient/PatientTool.h"
#include "Patient/kovoSynchronization.h"
#include "Records/Patients.h"
#include <BRIXDCMDLL.h>
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/tests/OnDisk.h"

namespace {

// The row make() hands to setDeviceList, so a page shown through make() starts on the device whose
// messages, hotspot lines and firmware the tests below check.
constexpr int kKovoRow = 0;

// Returns whether the condition came true within ms, 10 s unless the caller gives more, and
// reports nothing itself. Callers wrap it in ASSERT_TRUE where later lines depend on the result,
// and in EXPECT_TRUE where the test can go on without it.
bool until(const std::function<bool()> &done, int ms = 10000)
{
    return quillon::testing::waitUntil(done, std::chrono::milliseconds(ms));
}

// "127.a.b" with a in 30..49: apart from the manager, hotspot and link tests.
QString ownSegment(int salt)
{
    // The process id keeps test programs running side by side apart, and the salt keeps tests
    // within one program apart.
    const qint64 pid = QCoreApplication::applicationPid();
    // For pid 4321, salt 0 gives 30 + 4321 % 20 = 31 and 216 % 250 + 1 = 217, so "127.31.217";
    // salt 1 gives "127.32.218". The third part stays within 1..250, and the caller appends the
    // last one.
    return QStringLiteral("127.%1.%2").arg(30 + (pid + salt) % 20).arg((pid / 20 + salt) % 250 + 1);
}

// The same arguments give the same pixels, so a test can rebuild what a device sent and compare it
// with what was stored. Parameters are width then height, while cv::Mat takes rows (the height)
// first.
cv::Mat picture(int depth, int shade, int width = 1000, int height = 1500)
{
    cv::Mat m(height, width, depth == 16 ? CV_16UC1 : CV_8UC1);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c) {
            // The 16-bit ramp stays below 65000 and the shade adds 100 per step: shade 5 gives at
            // most 65499, which fits, while shade 6 could reach 65599 and wrap round. The tests
            // here stay at 4 or less.
            if (depth == 16)
                m.at<quint16>(r, c) = quint16(shade * 100 + (30 * r + 20 * c) % 65000);
            else
                m.at<uchar>(r, c) = uchar((shade + r + c) % 256);
        }
    return m;
}

// PNG is lossless and keeps 16-bit grey, which is what lets the tests ask for equal pixels after
// the way through the page and the server.
QByteArray encoded(const cv::Mat &m)
{
    std::vector<uchar> out;
    cv::imencode(".png", m, out);
    return QByteArray(reinterpret_cast<const char *>(out.data()), int(out.size()));
}

// Lossless as well, so a picture sent as TIFF can be compared pixel by pixel like the PNG ones.
// Unlike tiffHeader(), the result is a complete picture.
QByteArray tiff(const cv::Mat &m)
{
    std::vector<uchar> out;
    cv::imencode(".tiff", m, out);
    return QByteArray(reinterpret_cast<const char *>(out.data()), int(out.size()));
}

// The first directory of a TIFF of width x length, with the width given again after the length
// when twice, and a few pixel bytes.
QByteArray tiffHeader(quint32 width, quint32 length, bool twice = false)
{
    // Little-endian byte order mark, the number 42 and the offset 8 of the first directory, which
    // follows directly. The length is passed because the literal holds zero bytes, at the first of
    // which QByteArray would otherwise stop.
    QByteArray t("II*\0\x08\0\0\0", 8);
    // With twice, the width tag 256 comes again after the length, carrying 60000. For
    // tiffHeader(20, 10, true) a reader that keeps the first value sees 20 x 10 and one that keeps
    // the last sees 60000 x 10, so the two would disagree about the size.
    const QVector<QPair<quint16, quint32>> entries = twice
        ? QVector<QPair<quint16, quint32>>{{256, width}, {257, length}, {256, 60000}, {258, 16}}
        : QVector<QPair<quint16, quint32>>{{256, width}, {257, length}, {258, 16}};
    // Appends the low byte first, matching the "II" mark at the start: 60000 is 0xEA60 and becomes
    // 60 EA 00 00. The caller chooses the field width, 2 or 4 bytes.
    const auto put = [&t](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            t.append(char((v >> (8 * i)) & 0xFF));
    };
    put(quint32(entries.size()), 2);
    // An entry takes 12 bytes: tag, type, count, value. With three entries the whole array is 8 +
    // 2 + 36 + 4 + 16 = 66 bytes, however large the size it claims.
    for (const auto &e : entries) {
        put(e.first, 2);
        put(4, 2);  // one LONG
        put(1, 4);
        put(e.second, 4);
    }
    // A zero offset ends the chain of directories.
    put(0, 4);
    return t + QByteArray(16, '\x11');
}

// A picture of a Kovo sensor's size (1000 x 1500 unless said).
QByteArray png(int depth, int shade, int width = 1000, int height = 1500)
{
    return encoded(picture(depth, shade, width, height));
}

// Records every shown progress window's text.
class ProgressWatch : public QObject
{
public:
    // Kept for the whole test, because a progress window may have closed again by the time the
    // test looks for it.
    QStringList shown;
    // Installed on the application, so it sees the events of the program's widgets wherever they
    // are created. The text is read at the moment of the Show event; a text set later is not
    // recorded.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            if (auto *w = qobject_cast<AcqImageState *>(o))
                shown << w->text();
        // False lets the event go on to its receiver; true would swallow it and the windows would
        // not behave as in the program.
        return false;
    }
};

// Fixture for the page with simulated or hand-fed devices. Tests with simulators start them first
// and then call startWith(); tests that hand messages straight to the page's slots call make()
// alone. Boxes are recorded in seen and answered with shellAnswer, so a test can read afterwards
// what the user was told.
class AcquisitionKovo : public AcquisitionFixture
{
protected:
    void SetUp() override
    {
        // Counts the tests run in this process, so each one gets the next segment and does not
        // meet addresses that the test before it has just used.
        static int salt = 0;
        seg = ownSegment(salt++);
        AcquisitionFixture::SetUp();
        const QString wifiDir = root.path() + "/Wifi/wifi/win10";
        QDir().mkpath(wifiDir);
        // The device manager's settings go under the test's own root folder. sync() writes them
        // out here; s lives until the end of SetUp, and without the call the values could reach
        // the disk only after the server below has started.
        QSettings s(wifiDir + "/setting.ini", QSettings::IniFormat);
        s.setValue("WIFI/enable", 1);
        s.setValue("WIFI/wirednetwork", 2);
        s.sync();
        QSettings ips(wifiDir + "/IPsetting.ini", QSettings::IniFormat);
        // The same address as in the adapter list below: the manager is told to use seg + ".1" and
        // finds an adapter that carries it. The simulators take other last numbers on that
        // segment.
        ips.setValue("NetworkIPs/IP0", seg + ".1");
        ips.sync();
        QFile f(root.path() + "/adapters.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"error", false},
                                          {"adapters", QJsonArray{QJsonObject{{"name", "eth0"},
                                                                              {"kind", "ethernet"},
                                                                              {"mac", "00-11-22-33-44-55"},
                                                                              {"addresses", QJsonArray{seg + ".1"}}}}}})
                    .toJson());
        f.close();
        // Set before a test makes its page. TearDown takes it out again, so the adapter list does
        // not reach tests of other fixtures in this program.
        qputenv("QUILLON_FAKE_ADAPTERS", f.fileName().toLocal8Bit());

        // publish() opens packages.json in this folder, and QFile does not create missing folders.
        QDir().mkpath(data.path() + "/kovo");
        startServer();

        // Boxes are kept as "title|text", the form the tests compare with. shellAnswer is read
        // when the box comes, so a test can change the answer between two boxes.
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &title, const QString &text) {
            seen << title + "|" + text;
            return shellAnswer;
        });
        qApp->installEventFilter(&progress);
    }
    void TearDown() override
    {
        // The filter goes first, since progress is a member that dies with the fixture. The
        // watcher stays until the base has torn down, so a box raised meanwhile is still answered;
        // it captures this and therefore must be gone before the fixture is.
        qApp->removeEventFilter(&progress);
        AcquisitionFixture::TearDown();
        ShellMessage::setWatcher(nullptr);
        qunsetenv("QUILLON_FAKE_ADAPTERS");
    }

    // Shows the page for the test's patient with the Kovo row chosen and hooks up the recorders.
    // The service and the server are already there from SetUp, and no device is looked for yet.
    void make()
    {
        showPage(service.get(), patientGuid);
        page->setDeviceList(kKovoRow);
        // The recorders are connected to the page just made and end with it. A test that resets
        // the page and calls make() again gets fresh connections, so nothing is recorded twice.
        QObject::connect(page.get(), &PatientInterfaceAcquisition::SendAcqState,
                         [this](QString text, QString) { states << text; });
        QObject::connect(page.get(), &PatientInterfaceAcquisition::SendJumpIntoDiagnosis,
                         [this](QString command, Patients *) { jumps << command; });
        answerer.start();
    }
    // Starts the road and waits until the devices are listed and the first one is ready.
    void startWith(const QStringList &addresses)
    {
        make();
        // Starts the search for devices. They appear in the page's list one by one, hence the wait
        // of up to 30 s until every address asked for is in it.
        page->ReceiveOpenWifi();
        ASSERT_TRUE(until([&] {
            for (const QString &a : addresses)
                if (!page->kovoDeviceList().contains(a))
                    return false;
            return true;
        }, 30000));
        // The state and the button's text are both waited for: a press on the collection button is
        // meant to open the device, which needs "Ready" and "Open" together.
        ASSERT_TRUE(until([&] { return page->currentKovoState() == "Ready" && button() == "Open"; }));
    }

    // Looked up anew at each call, because a test may have replaced the page in between.
    QComboBox *wifi() const { return page->findChild<QComboBox *>("comboBox_wifi"); }
    // Writes the stand-in's package list; each entry is {version, filename, file bytes}.
    struct Package {
        // The id ties a package to its download: it comes back from startedKovoDownload() and in
        // the body posted to /kovo/addCount.
        int id;
        QString version;
        QString filename;
        QByteArray bytes;
    };
    // The listed checksum is taken from the same bytes that place() writes, so a published and
    // placed package matches. The default endpoint is for tests that put the file in place
    // themselves; a test that downloads passes its own storage address. A second call replaces the
    // list.
    void publish(const QList<Package> &packages, const QString &endpoint = "http://127.0.0.1:9")
    {
        QJsonArray list;
        for (const Package &p : packages)
            list.append(QJsonObject{
                {"id", p.id},
                {"version", p.version},
                {"filename", p.filename},
                {"bucket", "kovo-firmware"},
                {"endpoint", endpoint},
                {"md5", QString::fromLatin1(QCryptographicHash::hash(p.bytes, QCryptographicHash::Md5).toHex())},
                {"upgradeInfoList", QJsonArray{QJsonObject{{"lang", "0"}, {"info", "notes " + p.version}}}}});
        QFile f(data.path() + "/kovo/packages.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(list).toJson());
    }
    // Puts a file where the page looks for packages, as if it had been downloaded. The folder and
    // the file name are joined without a separator, so packageFolder() has to end with one. Only
    // the name and the bytes of p matter here.
    void place(const Package &p)
    {
        QDir().mkpath(PatientInterfaceAcquisition::packageFolder());
        QFile f(PatientInterfaceAcquisition::packageFolder() + p.filename);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(p.bytes);
    }
    // Fetches the list through the service, so the page is given what the server answered to
    // publish() and not a list built by hand. 1000 is the result this file expects of service
    // calls that succeed.
    std::vector<KovoVersion> listed()
    {
        std::vector<KovoVersion> out;
        EXPECT_EQ(service->checkKovoVersion(out), 1000);
        return out;
    }
    // Looks for a line of the simulator's log that begins with the given bytes, for frames whose
    // remaining bytes the test does not spell out. Where the whole frame is known the tests use
    // sim.count() instead.
    static bool sentFrame(const Sim &sim, const QString &hexPrefix)
    {
        for (const QString &l : sim.log())
            if (l.startsWith("recv " + hexPrefix))
                return true;
        return false;
    }

    // The first three parts of the addresses, such as "127.31.217"; tests append ".5" and the
    // like.
    QString seg;
    // The texts of SendAcqState and the commands of SendJumpIntoDiagnosis in the order they came.
    // They grow over the whole test, so a check on one step either clears them first or looks at
    // the last entry.
    QStringList states, jumps;
    // With Yes as the default, questions such as the one to synchronize again are agreed to
    // without any code in the test.
    QMessageBox::StandardButton shellAnswer = QMessageBox::Yes;
    ProgressWatch progress;
};

} // namespace

TEST_F(AcquisitionKovo, OpenCollectsOneThumbnailThenSavesTheKovoImage)
{
    // The factor in the script is one that no other test here uses, so finding it in the saved
    // record shows that it came from this device.
    Sim sim(seg + ".5", "factor 0.0375\nopendelay 300\n", {png(16, 1)});
    ASSERT_TRUE(sim.ok());
    startWith({seg + ".5"});
    EXPECT_EQ(wifi()->currentText(), seg + ".5");

    page->on_pushButton_collection_clicked();
    // The list fills as soon as the device is collecting, before the picture is there: the
    // thumbnail stands as a placeholder with its animation running.
    ASSERT_TRUE(until([&] { return !page->kovoPreList.isEmpty(); }));
    // These checks hold only while the image is on its way. Once it has arrived the button goes
    // back to "Open", the device list is enabled again and the animation ends, as checked after
    // the save.
    EXPECT_EQ(button(), "Close");
    EXPECT_EQ(page->currentKovoState(), "Collecting");
    EXPECT_FALSE(wifi()->isEnabled());
    ASSERT_EQ(page->strip().size(), 1);
    EXPECT_TRUE(page->strip().first()->collectingAnimation());

    ASSERT_TRUE(until([&] { return !savedImages().isEmpty(); }, 20000));
    // Waited for separately, since the record reaching the server and the page becoming ready are
    // two events and their order is not relied on.
    ASSERT_TRUE(until([&] { return page->currentKovoState() == "Ready" && button() == "Open"; }));
    const QList<QJsonObject> saved = savedImages();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().value("source").toString(), "Kovo");
    EXPECT_EQ(saved.first().value("patientId").toString(), patientGuid);
    EXPECT_NEAR(saved.first().value("measurementFactor").toVariant().toDouble(), 0.0375, 1e-6);
    // Still one thumbnail: the placeholder became the picture, and no second one was added for it.
    ASSERT_EQ(page->strip().size(), 1);
    EXPECT_FALSE(page->strip().first()->collectingAnimation());
    EXPECT_TRUE(page->kovoPreList.isEmpty());
    EXPECT_TRUE(wifi()->isEnabled());
    EXPECT_EQ(jumps.count("kovo_start"), 1);
    EXPECT_EQ(jumps.count("kovo_end"), 1);
    // OPEN once, and the image acknowledged.
    EXPECT_EQ(sim.count("recv 020000000400000000000000"), 1);
    // The acknowledgement may reach the simulator after the page is ready, so it is waited for,
    // unlike the OPEN frame, which has to be there before any image can come.
    EXPECT_TRUE(until([&] { return sim.count("recv 040000000400000000000000") == 1; }));
    EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
    // The server holds the device's picture as it was sent, 16 bits deep.
    const QByteArray sent = png(16, 1);
    // IMREAD_UNCHANGED keeps the 16-bit grey pixels. The default flag would turn them into 8-bit
    // colour, and the comparison would no longer be about what the device sent.
    const cv::Mat picture = cv::imdecode(std::vector<uchar>(sent.begin(), sent.end()), cv::IMREAD_UNCHANGED);
    const std::vector<cv::Mat> stored = storedOriginals(*service, patientGuid, data.path());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(samePixels(stored.front(), picture));
}

// An image message that claims far more than the device's sensor can give is refused: the user
// is told why, nothing is stored, and the next image arrives and is stored.
TEST_F(AcquisitionKovo, ImageClaimingMoreThanTheSensorGivesIsToldNotKeptAndTheNextOneIsStored)
{
    Sim sim(seg + ".5", "fault oversize\n", {png(16, 2)});
    ASSERT_TRUE(sim.ok());
    startWith({seg + ".5"});
    page->on_pushButton_collection_clicked();
    // The refusal comes from the size the message claims, so the test waits for the box and not
    // for a picture.
    ASSERT_TRUE(until([&] { return !seen.isEmpty(); }, 20000));
    EXPECT_EQ(seen, QStringList{"Tips|The image from the device could not be kept: it claims 500000000 bytes, more "
                                "than the device's sensor gives (at most 18720100)"});
    ASSERT_TRUE(until([&] { return page->currentKovoState() == "Ready" && button() == "Open"; }));
    EXPECT_TRUE(page->kovoPreList.isEmpty());
    EXPECT_TRUE(savedImages().isEmpty());
    // No acknowledgement has gone out: the device is not told that an image was received which the
    // page did not keep.
    EXPECT_EQ(sim.count("recv 040000000400000000000000"), 0);

    seen.clear();
    QTest::qWait(800);  // the button's lock-out between two presses
    page->on_pushButton_collection_clicked();
    // The second press brings the same picture without the false claim. One record in total shows
    // that the refused message left nothing behind that is saved later.
    ASSERT_TRUE(until([&] { return savedImages().size() == 1; }, 20000));
    const QByteArray sent = png(16, 2);
    const std::vector<cv::Mat> stored = storedOriginals(*service, patientGuid, data.path());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(samePixels(stored.front(),
                           cv::imdecode(std::vector<uchar>(sent.begin(), sent.end()), cv::IMREAD_UNCHANGED)));
    EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
}

// Pictures within the device's largest sensor are stored as sent, in PNG and in TIFF; a larger
// one, one whose pixels its bytes cannot hold, one whose header gives no size or a false one, and
// one of a format whose size is not read from its header, are refused by the header before they
// are decoded (the test's peak memory stays near where it was), told, and counted in the question
// at the program's end.
TEST_F(AcquisitionKovo, OnlyPicturesOfTheDevicesSensorsAreDecodedAndStored)
{
    const QByteArray huge = [] {
        const cv::Mat flat(8000, 8000, CV_16UC1, cv::Scalar(0));
        return encoded(flat);
    }();
    // Makes sure the case means what its name says. Decoded, the picture takes 8000 * 8000 * 2
    // bytes = 125000 KiB, far above the 48 MiB allowed below, so decoding it would show in the
    // peak.
    ASSERT_LT(huge.size(), 400 * 1024);
    const QByteArray hugeTiff = tiffHeader(60000, 60000);
    const QByteArray twiceTiff = tiffHeader(20, 10, true);
    // At 40 x 30 this picture is well within the sensor, so its format is the only ground on which
    // it can be refused.
    const QByteArray webp = [] {
        std::vector<uchar> out;
        cv::imencode(".webp", picture(8, 1, 40, 30), out);
        return QByteArray(reinterpret_cast<const char *>(out.data()), int(out.size()));
    }();
    const QByteArray pgm = [] {
        std::vector<uchar> out;
        cv::imencode(".pgm", picture(16, 4), out);
        return QByteArray(reinterpret_cast<const char *>(out.data()), int(out.size()));
    }();
    // The comment is put straight after the two characters of the magic number, before the line
    // break that follows them. The untouched pgm serves as the picture to compare with.
    const QByteArray commentedPgm = pgm.left(2) + "# from the device" + pgm.mid(2);
    // The sizes sit on both sides of the limits: 1800 x 1300 is taken, turned or not, and 1301 x
    // 1800 is one pixel too wide. 3 x 5000 has only 15000 pixels, so it is the length of a side
    // and not the area that refuses it. The refusal is the text that follows "could not be kept: "
    // in the box.
    const struct {
        const char *name;
        QByteArray sent;
        QString refusal;  // empty: stored as sent
        QByteArray same = {};  // the picture stored, when the decoder cannot take the bytes sent as they are
    } cases[] = {
        {"a sensor of the device", png(16, 1), {}},
        {"a sensor of the device, in PGM with a comment right after its magic number", commentedPgm, {}, pgm},
        {"the largest sensor, turned", png(16, 2, 1800, 1300), {}},
        {"3 x 5000", png(16, 1, 3, 5000), "its size 3 x 5000 is larger than the device's largest sensor"},
        {"8000 x 8000 in few bytes", huge, "its size 8000 x 8000 is larger than the device's largest sensor"},
        {"a pixel past the largest sensor", png(16, 1, 1301, 1800), "its size 1301 x 1800 is larger than the device's largest sensor"},
        {"a sensor of the device, in TIFF", tiff(picture(16, 3)), {}},
        {"3 x 5000 in TIFF", tiff(picture(16, 1, 3, 5000)), "its size 3 x 5000 is larger than the device's largest sensor"},
        {"a TIFF header of 60000 x 60000 in a few bytes", hugeTiff,
         "its size 60000 x 60000 is larger than the device's largest sensor"},
        {"a TIFF header that gives its size twice", twiceTiff, "its TIFF header gives its size twice"},
        {"a format whose size is not read before decoding", webp,
         "its format WebP is not one whose size is read before it is decoded"},
    };
    // A new last number per case, seg + ".20" to ".30", so that a device of the case before cannot
    // be taken for the new one. stored runs on over the cases because the server keeps its
    // records.
    int stored = 0, refused = 0, host = 20;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        // A new page per case starts with an empty strip and with no unsaved images, which the
        // counts at the end of the loop rely on.
        page.reset();
        const QString address = seg + "." + QString::number(host++);
        Sim sim(address, "", {c.sent});
        ASSERT_TRUE(sim.ok());
        startWith({address});
        // Reset and measured only after the page is up and the device is ready, so the growth
        // counted is that of receiving and judging the picture.
        ASSERT_TRUE(resetPeak());
        const qint64 before = statusKb("VmRSS");
        page->on_pushButton_collection_clicked();
        if (c.refusal.isEmpty()) {
            ASSERT_TRUE(until([&] { return server->receivedCount("/image/addImage") == stored + 1; }, 30000))
                << seen.join("; ").toStdString();
            ++stored;
            // The list holds the pictures of the earlier cases too; the last entry is taken as the
            // one just stored.
            const QStringList pictures = storedOriginalFiles(*service, patientGuid, data.path());
            ASSERT_EQ(int(pictures.size()), stored);
            const QByteArray &same = c.same.isEmpty() ? c.sent : c.same;
            EXPECT_TRUE(samePixels(readPicture(pictures.back()),
                                   cv::imdecode(std::vector<uchar>(same.begin(), same.end()), cv::IMREAD_UNCHANGED)));
            EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
        } else {
            ASSERT_TRUE(until([&] { return !seen.isEmpty(); }, 30000));
            ++refused;
            EXPECT_EQ(seen, QStringList{"Tips|The image from the device could not be kept: " + c.refusal});
            // 48 * 1024 KiB is 48 MiB. The flat 8000 x 8000 picture would need about 122 MiB
            // decoded, and the 60000 x 60000 one several gigabytes.
            EXPECT_LT(statusKb("VmHWM") - before, 48 * 1024) << "KiB above the size before, at the peak";
            ASSERT_TRUE(until([&] { return page->currentKovoState() == "Ready" && page->kovoPreList.isEmpty(); }));
            EXPECT_TRUE(page->strip().isEmpty());
            EXPECT_EQ(savedImages().size(), stored);
        }
        // The save has to be over before the count is asked for; a picture still being saved could
        // otherwise be counted as unsaved. A refused picture leaves no thumbnail.
        ASSERT_TRUE(until([&] { return page->strip().size() == (c.refusal.isEmpty() ? 1 : 0) && page->isSaveIdle(); }));
        bool idle = true;
        int unsaved = 0;
        // The page writes its answer into unsaved. A refused picture counts as one although
        // nothing of it is in the strip.
        page->ReceiveExitApp(idle, unsaved);
        EXPECT_EQ(unsaved, c.refusal.isEmpty() ? 0 : 1);
    }
    // Seven of the eleven cases carry a refusal; the check fails when the table changes without
    // this number.
    EXPECT_EQ(refused, 7);
}

// The bytes arrive whole but are no picture. Unlike the image that claims too many bytes, this one
// is acknowledged to the device, and the placeholder is taken out of the strip again.
TEST_F(AcquisitionKovo, UndecodableImageIsReportedAndNothingIsSaved)
{
    Sim sim(seg + ".5", "open 19\n", {QByteArray("not a picture at all")});
    ASSERT_TRUE(sim.ok());
    startWith({seg + ".5"});
    page->on_pushButton_collection_clicked();
    ASSERT_TRUE(until([&] { return seen.contains("Tips|Abnormal image data,failed to synthesize image"); }, 20000));
    EXPECT_TRUE(until([&] { return sim.count("recv 040000000400000000000000") == 1; }));
    EXPECT_TRUE(until([&] { return page->kovoPreList.isEmpty() && page->strip().isEmpty(); }));
    EXPECT_TRUE(savedImages().isEmpty());
}

TEST_F(AcquisitionKovo, VanishedSelectedDeviceFallsBackToReady)
{
    // Held by a pointer so that the test can end the device in the middle, while the page still
    // has it selected.
    auto sim = std::make_unique<Sim>(seg + ".5", "", QVector<QByteArray>{png(8, 1)});
    ASSERT_TRUE(sim->ok());
    startWith({seg + ".5"});
    sim.reset();
    // The manager has to notice by itself that the device no longer answers, which is why the wait
    // is as long as the one for finding devices.
    ASSERT_TRUE(until([&] { return page->kovoDeviceList().isEmpty(); }, 30000));
    EXPECT_EQ(wifi()->count(), 0);
    EXPECT_TRUE(states.contains("Please check device connection"));
    // The window names the address that went away, although the list is already empty by then.
    DeviceState *window = page->deviceStateWindow("Kovo");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->detail(), seg + ".5");
    EXPECT_EQ(page->currentKovoState(), "Ready");
    EXPECT_EQ(button(), "Open");
    // The hotspot line says that no device is left.
    EXPECT_TRUE(until([&] { return states.last().endsWith("No device connected"); }));
}

TEST_F(AcquisitionKovo, StoredImagesOpenTheSyncDialogAndSaveForTheChosenPatient)
{
    // The unreadable bytes stand between two good pictures, so the test also shows that one bad
    // image does not stop the images after it.
    Sim sim(seg + ".5", "", {png(16, 1), QByteArray("broken"), png(8, 3)});
    ASSERT_TRUE(sim.ok());
    startWith({seg + ".5"});
    page->ReceiveResult("Yes", "kovo", TCPCLI_SYNC);
    ASSERT_TRUE(until([&] { return page->kovoSyncWindow() != nullptr; }, 20000));
    auto *dialog = qobject_cast<kovoSynchronization *>(page->kovoSyncWindow());
    ASSERT_NE(dialog, nullptr);
    // The patients to choose from are loaded in the background. Before they are in, a row has no
    // patient preselected and opening would not save for the page's patient.
    ASSERT_TRUE(until([&] { return !dialog->candidatesLoading(); }));
    EXPECT_EQ(dialog->title(), "Sync image");
    // Two rows and one failure told make up the three images sent; the whole answer arrived, so it
    // is acknowledged despite the unreadable one.
    ASSERT_EQ(dialog->rows().size(), 2);
    EXPECT_TRUE(until([&] { return seen.contains("Tips|1image(s) failed to sync"); }));
    EXPECT_TRUE(until([&] { return sim.count("recv 040000000400000000000000") == 1; }));
    // The rows carry the devices' capture times and preselect the page's patient.
    EXPECT_EQ(dialog->rows().at(0)->getShootDateTime(), "2026-01-02 03:04:05");
    // The second row has second 07 and not 06: the time stays with its image, and the unreadable
    // one in the middle takes its own time with it.
    EXPECT_EQ(dialog->rows().at(1)->getShootDateTime(), "2026-01-02 03:04:07");

    dialog->on_pushButton_open_clicked();
    ASSERT_TRUE(until([&] { return savedImages().size() == 2; }, 20000));
    for (const QJsonObject &body : savedImages()) {
        EXPECT_EQ(body.value("source").toString(), "Kovo");
        EXPECT_EQ(body.value("patientId").toString(), patientGuid);
        EXPECT_NEAR(body.value("measurementFactor").toVariant().toDouble(), 0.05, 1e-6);
    }
    // The progress window is looked for in the record because it is closed by now, as the next
    // line checks.
    EXPECT_TRUE(progress.shown.contains("Save image..."));
    EXPECT_EQ(page->progressWindow("save"), nullptr);
}

// What did not arrive is never acknowledged: an image message without the image is asked for
// again by the link and acknowledged once it came; stored images with a record that lies about
// its length or is of another type are offered as far as they came, the device keeps them all and
// is asked again, and only the whole answer is acknowledged.
TEST_F(AcquisitionKovo, ImagesThatDidNotArriveAreNeverAcknowledged)
{
    // Each fault spoils one exchange: the first the image taken by the press, the other two the
    // first and the second answer to the request for stored images.
    Sim sim(seg + ".5", "fault headonly\nfault lastrecordlies\nfault spoiledrecord\n",
            {png(16, 1), png(8, 2), png(8, 3)});
    ASSERT_TRUE(sim.ok());
    startWith({seg + ".5"});
    const QString received = "recv 040000000400000000000000", sync = "recv 070000000400000000000000";

    page->on_pushButton_collection_clicked();
    ASSERT_TRUE(until([&] { return !savedImages().isEmpty(); }, 20000));
    ASSERT_TRUE(until([&] { return sim.count(received) == 1; }));
    EXPECT_GT(sim.log().indexOf(received), sim.log().indexOf("recv 050000000400000000000000"));

    const QString question = "Tips|Some stored images did not arrive and stay on the device, synchronize again?";
    QList<int> offered;
    // Notes how many rows the dialog offers at the moment a box comes up. That gives 2 for the
    // answer with the lying last record and 1 for the one with the spoiled record.
    onBox = [&] {
        if (auto *dialog = qobject_cast<kovoSynchronization *>(page->kovoSyncWindow()))
            offered << int(dialog->rows().size());
    };
    // From here the test only waits: shellAnswer is Yes, so each question leads to the next
    // request without further code.
    page->ReceiveResult("Yes", "kovo", TCPCLI_SYNC);
    // Yes to each question asks again: the third answer is whole and opens the dialog with all.
    ASSERT_TRUE(until([&] { return sim.count(sync) == 3; }, 30000));
    ASSERT_TRUE(until([&] {
        auto *dialog = qobject_cast<kovoSynchronization *>(page->kovoSyncWindow());
        return dialog && dialog->rows().size() == 3;
    }, 20000));
    EXPECT_EQ(seen.count(question), 2);
    EXPECT_EQ(offered, QList<int>({2, 1}));
    // Two acknowledgements in total: one for the image taken at the start and one for the third,
    // whole answer. The first two answers got none, and the next line checks that the second
    // acknowledgement follows the last request.
    ASSERT_TRUE(until([&] { return sim.count(received) == 2; }));
    EXPECT_GT(sim.log().lastIndexOf(received), sim.log().lastIndexOf(sync));
    EXPECT_EQ(seen.count(question), 2);
}

// An image the link reports lost is told once and leaves the road ready for the next one.
TEST_F(AcquisitionKovo, LostImageIsToldOnceAndTheRoadIsReadyAgain)
{
    make();
    // No simulator here. The first item added to an empty combo box becomes the current one, so
    // the page takes this address for the selected device and acts on the messages handed to it.
    wifi()->addItem("127.0.0.9");
    KovoInfo info;
    info.ip = "127.0.0.9";
    // The second message says that the image is being asked for again. It belongs to the same
    // image, so one placeholder is expected after both, not two.
    for (int type : {int(DEVICE_COLLECTING), int(DEVICE_Resend_IMAGE_TimeOut)}) {
        info.msgType = type;
        page->reveiveClientCom(info);
    }
    EXPECT_EQ(page->currentKovoState(), "Collecting");
    EXPECT_FALSE(wifi()->isEnabled());
    ASSERT_EQ(page->kovoPreList.size(), 1);
    info.msgType = DEVICE_IMAGE_LOST;
    page->reveiveClientCom(info);
    ASSERT_TRUE(until([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QStringList{"Tips|The image did not arrive from the device, please take it again"});
    EXPECT_EQ(page->currentKovoState(), "Ready");
    EXPECT_EQ(button(), "Open");
    EXPECT_TRUE(wifi()->isEnabled());
    EXPECT_TRUE(page->kovoPreList.isEmpty());
    EXPECT_TRUE(page->strip().isEmpty());
    // The lost image is one the program's end asks about.
    bool idle = true;
    int unsaved = 0;
    page->ReceiveExitApp(idle, unsaved);
    // The strip is empty, yet the count is 1: a lost image leaves no thumbnail but is still
    // remembered for the question at the end.
    EXPECT_EQ(unsaved, 1);
}

// Stored images of a size no sensor of the device takes are refused before they are decoded and
// told with their time; the others are offered. The refused ones count at the program's end.
TEST_F(AcquisitionKovo, StoredImagesOfAnotherSizeAreToldAndTheOthersOffered)
{
    make();
    // The address becomes the selected one, as the first item of an empty combo box, and the
    // message below is taken as coming from it.
    wifi()->addItem("127.0.0.9");
    KovoInfo info;
    info.ip = "127.0.0.9";
    // One message carries the three images, as an answer with stored images does, so the refusals
    // can be told together in one box.
    info.msgType = DEVICE_RECV_STORED_DATA_SUCCESSED;
    for (const auto &[bytes, time] : {std::pair{png(8, 1), "2026-01-02 03:04:05"},
                                      std::pair{png(16, 1, 3, 5000), "2026-01-02 03:04:06"},
                                      std::pair{tiffHeader(60000, 60000), "2026-01-02 03:04:07"}}) {
        KovoImageData image;
        image.data = bytes;
        image.imageTime = time;
        info.images.append(image);
    }
    page->reveiveClientCom(info);
    ASSERT_TRUE(until([&] { return !seen.isEmpty(); }));
    // Each refused image has its own line, headed by its capture time, since the user has no
    // thumbnail to tell them apart by.
    EXPECT_EQ(seen, QStringList{"Tips|The image from the device could not be kept: 2026-01-02 03:04:06: its size 3 x "
                                "5000 is larger than the device's largest sensor\n2026-01-02 03:04:07: its size 60000 "
                                "x 60000 is larger than the device's largest sensor"});
    auto *dialog = qobject_cast<kovoSynchronization *>(page->kovoSyncWindow());
    ASSERT_TRUE(dialog);
    // Only the first image, of the default 1000 x 1500, is offered; the two others are the ones
    // counted as unsaved below.
    EXPECT_EQ(dialog->rows().size(), 1);
    bool idle = true;
    int unsaved = 0;
    page->ReceiveExitApp(idle, unsaved);
    EXPECT_EQ(unsaved, 2);
}

// The hotspot line of a report speaks of the devices in that same report, also of the first
// one listed (the list is filled after the line is shown).
TEST_F(AcquisitionKovo, HotspotLineCountsTheDevicesOfTheSameReport)
{
    make();
    WIFIDataInfo detected;
    // The state is the same in the three reports, so differences in the line come from the devices
    // reported and not from the state.
    detected.state = 20;
    // The page's own list is still empty here. A line made from it instead of from the report
    // would say that no device is connected.
    page->ReceiveGetStatus({seg + ".5"}, {}, detected);
    // last() must not be called on an empty list, so the test stops here when no line came.
    ASSERT_FALSE(states.isEmpty());
    EXPECT_TRUE(states.last().endsWith("device is connected")) << states.last().toStdString();
    EXPECT_EQ(page->kovoDeviceList(), QStringList{seg + ".5"});
    // The report without the device empties the list and asks the user to check the connection.
    // The third report, with no device to lose any more, is then checked for the plain line.
    page->ReceiveGetStatus({}, {}, detected);
    EXPECT_TRUE(states.contains("Please check device connection"));
    EXPECT_TRUE(page->kovoDeviceList().isEmpty());
    page->ReceiveGetStatus({}, {}, detected);
    EXPECT_TRUE(states.last().endsWith("No device connected")) << states.last().toStdString();
}

TEST_F(AcquisitionKovo, HotspotLinesReadAsWordsInBothCatalogues)
{
    make();
    struct Case {
        int state;
        QString english, chinese;
    };
    // The network's name is given with each state, but only the line for state 16 shows it; the
    // other lines must come out without it.
    const QList<Case> cases{
        {16, "Wi-Fi hotspot open: Clinic-AP", QString::fromUtf8("WiFi热点已开启：Clinic-AP")},
        {17, "The Wi-Fi hotspot could not be opened", QString::fromUtf8("WiFi热点开启失败")},
        {18, "No wireless network adapter found", QString::fromUtf8("未找到无线网卡")},
        {19, "Opening the Wi-Fi hotspot", QString::fromUtf8("正在开启WiFi热点")},
        {20, "Network detected, no device is connected", QString::fromUtf8("已检测到网络,无设备连接")},
        {22, "Detecting the network", QString::fromUtf8("正在检测网络")},
    };
    for (const char *language : {"EN", "CH"}) {
        QTranslator catalogue;
        ASSERT_TRUE(catalogue.load(QString(QUILLON_QM_DIR) + "/Translate_" + language + ".qm"));
        QCoreApplication::installTranslator(&catalogue);
        for (const Case &c : cases) {
            WIFIDataInfo wifi;
            wifi.state = c.state;
            wifi.text = "Clinic-AP";
            // Cleared per state, so that first() is the line this report produced.
            states.clear();
            page->ReceiveGetStatus({}, {}, wifi);
            ASSERT_FALSE(states.isEmpty()) << c.state;
            // The whole line is compared in both languages, so an entry missing from a catalogue
            // fails as well, since the untranslated source text would appear.
            EXPECT_EQ(states.first(), QString(language) == "EN" ? c.english : c.chinese) << c.state;
        }
        // Taken off before the next language is installed, so each pass is answered from one
        // catalogue alone.
        QCoreApplication::removeTranslator(&catalogue);
    }
}

TEST_F(AcquisitionKovo, StoredImagesOfAnUnselectedDeviceAreOfferedOnceItIsSelected)
{
    Sim a(seg + ".5", "", {png(8, 1)});
    Sim b(seg + ".6", "", {png(8, 2)});
    ASSERT_TRUE(a.ok() && b.ok());
    startWith({seg + ".5", seg + ".6"});
    // Chosen explicitly, because the order in which the two devices were found is not fixed.
    wifi()->setCurrentText(seg + ".5");
    KovoInfo stored;
    stored.ip = seg + ".6";
    stored.msgType = DEVICE_RECV_STORED_DATA_SUCCESSED;
    // The report repeats the devices already listed, so none appears to vanish; its only news is
    // the stored images of the device that is not selected. Nothing may be shown yet.
    page->ReceiveGetStatus(page->kovoDeviceList(), {stored}, WIFIDataInfo());
    EXPECT_EQ(page->kovoSyncWindow(), nullptr);
    EXPECT_TRUE(seen.isEmpty());

    // The page remembered the message, and the choice of its device now brings the question.
    wifi()->setCurrentText(seg + ".6");
    const QString question = "Tips|The device has unsynchronized images, is it synchronized";
    ASSERT_TRUE(until([&] { return seen.contains(question); }, 20000));
    // Yes asks the device for its stored images, which open the dialog.
    ASSERT_TRUE(until([&] { return b.count("recv 070000000400000000000000") == 1; }));
    ASSERT_TRUE(until([&] { return page->kovoSyncWindow() != nullptr; }, 20000));
    EXPECT_EQ(seen.count(question), 1);
    // The request goes to the selected device alone, although the other one holds a stored image
    // too.
    EXPECT_EQ(a.count("recv 070000000400000000000000"), 0);
}

TEST_F(AcquisitionKovo, ProgressOfTheSelectedDeviceOnlyAndThreeUnexpectedMessages)
{
    make();
    wifi()->addItem("127.0.0.9");
    // The address is not the selected one, so its progress opens no window.
    page->ReceiveSyncInternetSpeed("synchronize", "127.0.0.8", 4000);
    EXPECT_EQ(page->progressWindow("synchronize"), nullptr);
    // The same call for the selected device, with blanks round the address, which must not keep it
    // from being recognised. The 4000 handed over shows as 40 on the bar.
    page->ReceiveSyncInternetSpeed("synchronize", " 127.0.0.9 ", 4000);
    ASSERT_NE(page->progressWindow("synchronize"), nullptr);
    EXPECT_EQ(page->progressWindow("synchronize")->value(), 40);
    EXPECT_EQ(page->progressWindow("synchronize")->text(), "Synchronize image...");
    // A finished update with nothing transferred is told as a failed download.
    page->ReceiveSyncInternetSpeed("endUpdate", "127.0.0.9", 0);
    EXPECT_TRUE(until([&] { return seen.contains("Tips|The update package download failed"); }));

    KovoInfo odd;
    odd.ip = "127.0.0.9";
    odd.msgType = 99;
    // Three messages of a type the page does not expect bring the line about failed receiving
    // once, not three times.
    for (int i = 0; i < 3; ++i)
        page->reveiveClientCom(odd);
    // Any message but 21 ends the synchronize window.
    EXPECT_EQ(page->progressWindow("synchronize"), nullptr);
    EXPECT_EQ(states.count("Failed to receive data"), 1);
}

// ---- firmware ----------------------------------------------------------------------------------

// A package not yet here: its place is written for the download program, which is started,
// fetches it from the storage (at a crawl, so that it is seen under its temporary name first) and
// ends cleanly; the package is counted once, when it lies whole under its own name.
TEST_F(AcquisitionKovo, MissingPackageIsDownloadedAndCountedOnceWhenWhole)
{
    // This one is put in place beforehand and must cause no download; the other is listed but lies
    // only in the storage.
    const Package old{1, "V1.0.9", "kovo-1.0.9.bin", QByteArray(3000, 'a')};
    const Package missing{2, "V1.0.17", "kovo-1.0.17.bin", QByteArray(4000, 'b')};
    ObjectStoreServer storage;
    // The storage serves the folders below its root, so the package lies under its bucket name and
    // file name, the same two that the page writes for the download program.
    QDir().mkpath(storage.root() + "/kovo-firmware");
    QFile object(storage.root() + "/kovo-firmware/" + missing.filename);
    ASSERT_TRUE(object.open(QIODevice::WriteOnly));
    object.write(missing.bytes);
    object.close();
    ASSERT_TRUE(storage.start({"trickle=2000"}));
    QTemporaryDir config;
    QFile credentials(config.path() + "/ObjectStorage.ini");
    ASSERT_TRUE(credentials.open(QIODevice::WriteOnly));
    credentials.write(QString("[Credentials]\nAccessKeyId=%1\nAccessKeySecret=%2\n[Download]\nRetryPauseMs=1\n")
                          .arg(ObjectStoreServer::KeyId, ObjectStoreServer::Secret)
                          .toUtf8());
    credentials.close();
    qputenv("QUILLON_OBJECTSTORE_CONFIG", credentials.fileName().toLocal8Bit());
    // A failing ASSERT leaves the test at once, and lines at its end would not run. The destructor
    // does, so neither the variable nor the downloader folder reaches the next test.
    struct Restore {
        ~Restore()
        {
            qunsetenv("QUILLON_OBJECTSTORE_CONFIG");
            PatientInterfaceAcquisition::setDownloaderFolder(QString());
        }
    } restore;
    PatientInterfaceAcquisition::setDownloaderFolder(QFileInfo(UPGRADE_FETCH).absolutePath());
    // Has to exist before the page starts the program below: a detached process has no QProcess to
    // wait on, and finish() is how the test learns that it ended.
    quillon::testing::AdoptedProcesses downloader;  // started detached

    publish({old, missing}, storage.address());
    place(old);
    make();
    page->ReceiveKovoVersions(listed());
    // The downloader reads where to fetch from its file once that holds it.
    ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());
    // The place is checked through the file, since that is how the download program gets it.
    QSettings upgrade(root.path() + "/Config/HVKUpgrade.ini", QSettings::IniFormat);
    EXPECT_EQ(upgrade.value("Upgrade/Endpoint").toString(), storage.address());
    EXPECT_EQ(upgrade.value("Upgrade/BucketName").toString(), "kovo-firmware");
    EXPECT_EQ(upgrade.value("Upgrade/ObjectName").toString(), "kovo-1.0.17.bin");
    EXPECT_EQ(page->startedKovoDownload().id, 2);
    auto *pushTimer = page->findChild<QTimer *>("pushTimer");
    ASSERT_NE(pushTimer, nullptr);
    EXPECT_TRUE(pushTimer->isActive());

    // On its way under another name: not yet counted.
    const QString whole = PatientInterfaceAcquisition::packageFolder() + missing.filename;
    ASSERT_TRUE(until([&] { return QFileInfo::exists(whole + ".qsstmp"); }));
    EXPECT_FALSE(QFileInfo::exists(whole));
    // The timer's slot is called by hand, so the test does not depend on its interval. While the
    // file has only its temporary name, the slot must count nothing and leave the timer running.
    page->push_TimerTimeOut();
    EXPECT_TRUE(pushTimer->isActive());
    EXPECT_TRUE(server->received("/kovo/addCount").isEmpty());

    EXPECT_TRUE(downloader.finish()) << "the download program did not end cleanly";
    QFile fetched(whole);
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_TRUE(fetched.readAll() == missing.bytes);
    // The same call again with the package whole under its own name: now the timer stops and the
    // one count goes out.
    page->push_TimerTimeOut();
    EXPECT_FALSE(pushTimer->isActive());
    ASSERT_TRUE(until([&] { return server->received("/kovo/addCount").size() == 1; }));
    EXPECT_EQ(server->received("/kovo/addCount").first().value("body").toObject().value("id").toInt(), 2);
}

TEST_F(AcquisitionKovo, PackageWithAnotherChecksumIsRemovedAndNamesMustBePlain)
{
    const Package good{1, "V1.0.9", "kovo-1.0.9.bin", QByteArray(3000, 'a')};
    // The file has the right name and length but other bytes, so it is the checksum that gives it
    // away.
    place({0, "", good.filename, QByteArray(3000, 'x')});
    make();
    KovoVersion v;
    v.filename = good.filename;
    v.md5 = QString::fromLatin1(QCryptographicHash::hash(good.bytes, QCryptographicHash::Md5).toHex());
    // The check does more than answer: it also removes the file that does not match, which makes
    // room for a new download. The same name with the right bytes is then accepted.
    EXPECT_FALSE(page->isPackageReady(v));
    EXPECT_FALSE(QFile::exists(PatientInterfaceAcquisition::packageFolder() + good.filename));
    place(good);
    EXPECT_TRUE(page->isPackageReady(v));

    // A listed name that leaves the package folder is neither read nor handed to the downloader.
    QFile outside(root.path() + "/UpgradeFetch/secret.bin");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(good.bytes);
    outside.close();
    // The listed checksum is that of the file outside, so its content would pass; the path in the
    // name is the one reason to turn it down.
    publish({{3, "V1.0.20", "../secret.bin", good.bytes}});
    QString name;
    EXPECT_FALSE(page->findPackage(listed(), "V1.0.20", name));
    page->ReceiveKovoVersions(listed());
    // No timer means that no download was started for this entry either. The next line checks that
    // the file outside was not removed by the checksum test.
    EXPECT_EQ(page->findChild<QTimer *>("pushTimer"), nullptr);
    EXPECT_TRUE(outside.exists());
}

// The parameters are the device's version, the package's version and whether the page should offer
// the package.
class KovoOffer : public AcquisitionKovo, public ::testing::WithParamInterface<std::tuple<const char *, const char *, bool>>
{
};

TEST_P(KovoOffer, IdleDeviceIsOfferedOnlyANewerVersion)
{
    const auto [device, package, offered] = GetParam();
    // The simulator takes the version as separate numbers: "1.0.17" becomes "version 0 1 0 17".
    const QStringList parts = QString(device).split('.');
    Sim sim(seg + ".5", QString("version 0 %1 %2 %3\n").arg(parts[0], parts[1], parts[2]), {png(8, 1)});
    ASSERT_TRUE(sim.ok());
    const Package p{7, QString("V") + package, "kovo-pkg.bin", QByteArray(2048, 'k')};
    publish({p});
    // The package is both listed and in place, so the offer depends on the versions alone and no
    // download is started.
    place(p);
    startWith({seg + ".5"});
    // The device's version answer has arrived once its next idle message is in.
    const QString ip = seg + ".5";
    // The versions are compared when the list comes in, so the device's answer has to be known
    // first. Without this wait the older case could pass merely because nothing was there to
    // compare.
    ASSERT_TRUE(until([&] { return page->kovoFirmwareVersion(ip) == QString("V") + device; }));
    ASSERT_TRUE(until([&] { return page->kovoLastMessage(ip) == DEVICE_READY; }));
    page->ReceiveKovoVersions(listed());
    if (offered) {
        ASSERT_TRUE(until([&] { return sentFrame(sim, "0c000000"); }));
        EXPECT_TRUE(page->findChild<QTimer *>("pushTimer") == nullptr);
    } else {
        // That a frame does not come cannot be waited for, so the test gives the page a fixed time
        // in which the offer would have gone out.
        QTest::qWait(2500);
        EXPECT_FALSE(sentFrame(sim, "0c000000"));
    }
}

// In both pairs the order as text is the opposite of the order as numbers: "9" sorts after "17",
// yet 1.0.17 is the newer version. A comparison of strings would fail both cases.
INSTANTIATE_TEST_SUITE_P(Versions, KovoOffer,
                         ::testing::Values(std::make_tuple("1.0.9", "1.0.17", true),
                                           std::make_tuple("1.0.17", "1.0.9", false)),
                         [](const auto &info) { return std::get<2>(info.param) ? "Newer" : "Older"; });

TEST_F(AcquisitionKovo, DeviceReportGetsTheListThenThePackageAndTheUpdateWindow)
{
    const Package p{7, "V1.0.17", "kovo-1.0.17.bin", QByteArray(5000, 'u')};
    publish({p});
    place(p);
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(p.bytes, QCryptographicHash::Md5).toHex());
    // The script is given the checksum of the published package, so the line "package ok" in the
    // log speaks of the bytes that reached the device.
    Sim sim(seg + ".5", "announce 0 1 0 9\nwant 0 1 0 17\npackage kovo-1.0.17.bin " + md5 + "\n", {png(8, 1)});
    ASSERT_TRUE(sim.ok());
    startWith({seg + ".5"});
    ASSERT_TRUE(until([&] { return sim.count("package ok kovo-1.0.17.bin") == 1; }, 20000));
    EXPECT_TRUE(sentFrame(sim, "08000000"));
    // The update window may already be closed, so its text is looked for in the record; after that
    // the test waits until the window is gone.
    ASSERT_TRUE(until([&] { return progress.shown.contains("Kovo update package download..."); }));
    ASSERT_TRUE(until([&] { return page->progressWindow("update") == nullptr; }));
    EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
}

// ---- file import and the import dialog --------------------------------------------------------

namespace {

// Writes a picture 64 wide and 48 high in the format its suffix names. The channels differ, so a
// colour file really has to be turned grey; a one-channel picture takes only the first value, 30.
QString writePicture(const QString &path, int type)
{
    cv::Mat m(48, 64, type);
    m.setTo(cv::Scalar(30, 120, 210, 255));
    cv::imwrite(QFile::encodeName(path).toStdString(), m);
    return path;
}

// Makes a DICOM file from a plain picture and removes that picture again, so the folder holds just
// the file returned. Patient id and birth date are fixed; the rows of the dialog show them as
// "P-77" and "1980-01-02".
QString writeDicom(const QString &folder, const QString &name, const QString &patient, const QString &date,
                   const QString &time)
{
    const QString bmp = writePicture(folder + "/" + name + ".bmp", CV_8UC1);
    DICOMData data;
    data.modality = "IO";
    data.patientName = patient.toStdString();
    data.patientID = "P-77";
    data.patientBirthDate = "19800102";
    data.acquisitionDate = date.toStdString();
    data.acquisitionTime = time.toStdString();
    const QString dcm = folder + "/" + name + ".dcm";
    // EXPECT and not ASSERT, because the ASSERT macros can only be used in functions that return
    // nothing.
    EXPECT_TRUE(generateDICOM(bmp.toStdString(), dcm.toStdString(), data));
    QFile::remove(bmp);
    return dcm;
}

// Lists files and folders under the names an import uses for its temporary data. The tests' own
// pictures are named differently, so an empty list means that the import cleaned up.
QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList(QStringList{"import.*", "readdcm.bmp", "import-*"}, QDir::Files | QDir::Dirs);
}

} // namespace

// Adds the file import to the Kovo fixture. A test gives import() the files and what to do with
// the dialog, and then checks what was saved, what was told and that no temporary files stay.
class AcquisitionImport : public AcquisitionKovo
{
protected:
    // Runs the import; act sees the open dialog.
    void import(const QStringList &files, const std::function<void(kovoSynchronization *)> &act)
    {
        // importFiles() returns only when its dialog is closed, so the dialog is handled from a
        // timer that fires in the dialog's own event loop. act therefore has to close it, by
        // opening or cancelling, or the import does not return.
        QTimer poll;
        poll.setInterval(20);
        bool acted = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *d = qobject_cast<kovoSynchronization *>(w);
                // Once its patients to choose from are in.
                if (d && d->isVisible() && !d->candidatesLoading() && !acted) {
                    // Set before act runs: act may wait with until(), which lets the timer fire
                    // again, and the same dialog would then be handled twice.
                    acted = true;
                    dialogs++;
                    act(d);
                }
            }
        });
        poll.start();
        page->importFiles(files);
        poll.stop();
    }
    void expectNothingLeft()
    {
        // Both places are looked at, the working directory and the DICOM folder under the test's
        // root.
        EXPECT_TRUE(leftovers(QDir::currentPath()).isEmpty()) << leftovers(QDir::currentPath()).join(",").toStdString();
        EXPECT_TRUE(leftovers(root.path() + "/DICOM/temp").isEmpty());
    }
    QTemporaryDir files;
    // Counts dialogs over the whole test; a test that imports in a loop sets it back to 0 itself.
    // It stays 0 when no dialog opens.
    int dialogs = 0;
};

TEST_F(AcquisitionImport, ColourFilesArriveGreyAndAreSavedForTheNewPatient)
{
    make();
    // The suffix says picture and the content does not, so the file can only be turned down by its
    // content.
    QFile text(files.path() + "/notes.png");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    const QStringList chosen{writePicture(files.path() + "/colour.png", CV_8UC3),
                             writePicture(files.path() + "/colour.jpg", CV_8UC3), text.fileName()};
    QString created;
    // The slot hands the new patient's id back through the reference, so the page has it as soon
    // as the signal returns. This needs a direct connection.
    QObject::connect(page.get(), &PatientInterfaceAcquisition::sendCreatPatient, [&](QString &id, int mode) {
        ASSERT_EQ(mode, 1);
        Patient p;
        p.surname = "New";
        p.name = "Nina";
        p.sex = "0";
        ASSERT_EQ(service->addPatient(p), 1000);
        id = created = p.guid;
    });
    import(chosen, [&](kovoSynchronization *d) {
        EXPECT_EQ(d->title(), "Import image");
        EXPECT_EQ(d->windowTitle(), "Import image");
        ASSERT_EQ(d->rows().size(), 2);
        for (const cv::Mat &m : d->pictures())
            EXPECT_EQ(m.type(), CV_8UC1);
        d->on_pushButton_addPatient_clicked();
        // The new patient is read back on the dialog's worker; the choices wait for it.
        EXPECT_TRUE(d->candidatesLoading());
        ASSERT_TRUE(until([&] { return !d->candidatesLoading(); }));
        // The new patient stands first among the choices and each row is switched to it, although
        // the rows began with the patient open on the page.
        EXPECT_EQ(d->candidates().value(0), created);
        for (Synchronize *row : d->rows())
            EXPECT_EQ(row->getPatientIndex(), 0);
        d->on_pushButton_open_clicked();
    });
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(page->importFolder(), files.path());
    ASSERT_TRUE(until([&] { return savedImages().size() == 2; }, 20000));
    for (const QJsonObject &body : savedImages()) {
        EXPECT_EQ(body.value("source").toString(), "File Import");
        EXPECT_EQ(body.value("patientId").toString(), created);
        // A row without a time hands back the editor's date and time.
        EXPECT_TRUE(QRegExp("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d").exactMatch(body.value("imageTime").toString()))
            << body.value("imageTime").toString().toStdString();
    }
    EXPECT_EQ(seen, QStringList{"Tips|These files could not be read as pictures and were not imported:\nnotes.png"});
    expectNothingLeft();
}

// The rows preselect the patient open on the page, or none with the reason; never another one.
TEST_F(AcquisitionImport, RowsTakeTheOpenPatientOrNoneNeverAnother)
{
    make();
    const QString file = writePicture(files.path() + "/one.png", CV_8UC1);
    const QString gone = "Tips|The open patient no longer exists on the data server.\nChoose a patient for each image.";
    // The cases share one server and one page, so their order matters: the patient is deleted in
    // the last one, after which nothing could be saved for it.
    const struct {
        const char *name;
        std::function<void()> before;
        bool offered;  // the rows start with the open patient
        QString told;  // the box the dialog shows, if any
    } cases[] = {
        {"listed", [] {}, true, {}},
        {"older than the fifty listed",
         [&] {
             // With a date far in the future these fifty come before the open patient in the list,
             // which pushes that patient out of the fifty that are fetched. The row must offer it
             // all the same.
             for (int i = 0; i < 50; ++i) {
                 Patient later;
                 later.surname = "Later";
                 later.name = QString::number(i);
                 later.sex = "0";
                 later.logDate = "2099-01-01 00:00:00";
                 ASSERT_EQ(service->addPatient(later), 1000);
             }
         },
         true, {}},
        {"list not read",
         [&] { server->hook("/test/fault", QJsonObject{{"kind", "code"}, {"path", "/patient/page"}, {"code", 700}, {"times", 1}}); },
         true, "Tips|Failed to query patient, please check the server connection"},
        {"deleted on the server", [&] { ASSERT_EQ(service->deletePatient(patientGuid), 1000); }, false, gone},
    };
    int saved = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        seen.clear();
        bool refused = false;
        import({file}, [&](kovoSynchronization *d) {
            ASSERT_EQ(d->rows().size(), 1);
            if (!c.offered) {
                ASSERT_TRUE(until([&] { return seen.contains(gone); }));
            }
            const int index = d->rows().first()->getPatientIndex();
            // An index of -1 stands for no choice and is compared as an empty id, so a row that
            // names some other patient fails in both kinds of case.
            EXPECT_EQ(index >= 0 ? d->candidates().value(index) : QString(), c.offered ? patientGuid : QString());
            d->on_pushButton_open_clicked();
            // OK without a chosen patient leaves the dialog open. The test then has to cancel it,
            // or the import would not return.
            refused = d->isVisible();
            if (refused)
                d->on_pushButton_cancel_clicked();
        });
        EXPECT_EQ(refused, !c.offered);
        if (c.offered) {
            ++saved;
            ASSERT_TRUE(until([&] { return savedImages().size() == saved; }, 20000));
            EXPECT_EQ(savedImages().last().value("patientId").toString(), patientGuid);
            // value(0) gives an empty string when no box came, which equals the empty text of the
            // cases that expect none.
            EXPECT_EQ(seen.value(0), c.told);
        } else {
            // Only the first two are compared, because cancelling with an image in the dialog asks
            // a further question.
            EXPECT_EQ(seen.mid(0, 2), QStringList({gone, gone})) << "told when it opens and at OK";
            EXPECT_EQ(savedImages().size(), saved);
        }
    }
    expectNothingLeft();
}

TEST_F(AcquisitionImport, DicomRowsCarryTheirHeaderAndMismatchAsksOnce)
{
    make();
    // The second file has a date but no time, so only the date of its row can be foretold; the
    // first has both and is compared in full.
    const QStringList chosen{writeDicom(files.path(), "a", "Someone Else", "20250304", "101112"),
                             writeDicom(files.path(), "b", "Another One", "20250305", "")};
    import(chosen, [&](kovoSynchronization *d) {
        ASSERT_EQ(d->rows().size(), 2);
        EXPECT_EQ(d->rows().at(0)->getShootDateTime(), "2025-03-04 10:11:12");
        EXPECT_TRUE(d->rows().at(1)->getShootDateTime().startsWith("2025-03-05 "));
        // No to the mismatch question keeps the dialog open. Both rows name other people, yet the
        // question comes once for the import and not once per row.
        shellAnswer = QMessageBox::No;
        d->on_pushButton_open_clicked();
        EXPECT_EQ(seen.count("Tips|The patient data of the image is different from the selected patient data, is it "
                             "still imported for the selected patient?"),
                  1);
        EXPECT_TRUE(d->isVisible());
        // The answer is still No, so the images are not thrown away and both rows stay; with Yes,
        // the same button closes the dialog.
        d->on_pushButton_cancel_clicked();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->rows().size(), 2);
        shellAnswer = QMessageBox::Yes;
        d->on_pushButton_cancel_clicked();
    });
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(seen.count("Tips|There are unsaved images, still closed"), 2);
    EXPECT_TRUE(savedImages().isEmpty());
    expectNothingLeft();
}

// The header's person name against the open patient (Lind, Ann): the row shows it as the
// patients are shown, and only another person is asked about.
TEST_F(AcquisitionImport, DicomNameOfTheChosenPatientIsNotAMismatch)
{
    struct Row {
        const char *header;
        const char *shown;
        bool asked;
    };
    // The DICOM form with ^, the same with empty parts after it, and a name already written in
    // display order all count as the open patient. A name that merely begins the same, or a
    // surname alone, does not.
    const Row rows[] = {
        {"Lind^Ann", "P-77 - Ann Lind,1980-01-02", false},
        {"Lind^Ann^^^", "P-77 - Ann Lind,1980-01-02", false},
        {"Ann Lind", "P-77 - Ann Lind,1980-01-02", false},
        {"Lind^Anna", "P-77 - Anna Lind,1980-01-02", true},
        {"Lind", "P-77 - Lind,1980-01-02", true},
    };
    make();
    const QString question = "Tips|The patient data of the image is different from the selected patient data, is it "
                             "still imported for the selected patient?";
    int saved = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.header);
        seen.clear();
        dialogs = 0;
        // With Yes the mismatching rows are imported as well, so each row of the table ends in one
        // more record for the open patient.
        shellAnswer = QMessageBox::Yes;
        // The number in the name keeps the files apart: n0.dcm for the first row, n1.dcm for the
        // second, and so on.
        const QString file = writeDicom(files.path(), QString("n%1").arg(saved), row.header, "20250304", "101112");
        import({file}, [&](kovoSynchronization *d) {
            ASSERT_EQ(d->rows().size(), 1);
            EXPECT_EQ(d->rows().first()->findChild<QLabel *>("label_patientInfo")->text().toStdString(), row.shown);
            d->on_pushButton_open_clicked();
        });
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(seen.count(question), row.asked ? 1 : 0) << seen.join("; ").toStdString();
        ASSERT_TRUE(until([&] { return savedImages().size() == saved + 1; }, 20000));
        ++saved;
        EXPECT_EQ(savedImages().last().value("patientId").toString(), patientGuid);
    }
    expectNothingLeft();
}

// Return in the import dialog imports; in the question asked when it is closed with images in
// it, Return and Escape keep the dialog, and only Yes discards. The boxes are the program's own,
// answered by keys (no watcher).
TEST_F(AcquisitionImport, ReturnImportsAndTheCloseQuestionKeepsTheDialogUnlessYes)
{
    make();
    // The boxes are read from the screen here, so the expected English texts need the catalogue
    // installed.
    QTranslator english;
    ASSERT_TRUE(english.load(QString(QUILLON_QM_DIR) + "/Translate_EN.qm"));
    QCoreApplication::installTranslator(&english);
    const QString file = writePicture(files.path() + "/one.png", CV_8UC1);
    // Without the watcher the program shows its real boxes, and with the fixture's own answering
    // stopped only the timer below responds to them.
    ShellMessage::setWatcher(nullptr);
    answerer.stop();
    // Answers the next box of the program with a key, or its Yes button, and keeps its text.
    QStringList asked;
    std::function<void(CustomizeQMessageBox *)> press;
    QTimer boxes;
    boxes.setInterval(10);
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<CustomizeQMessageBox *>(w); box && box->isVisible()) {
                // The text is kept before the answer, also for a box nobody expected, so such a
                // box shows up in the comparison of the texts.
                asked << box->findChild<QLabel *>("label_text")->text();
                // A box not expected is answered No.
                if (press)
                    std::exchange(press, nullptr)(box);
                else
                    box->on_pushButton_no_clicked();
                // Answering may close widgets, and the list being walked was taken before that, so
                // the walk ends here; another box is found on the next tick.
                return;
            }
    });
    boxes.start();
    // Has to be called before the action that raises the box, because that action does not return
    // until the box is answered. exchange() empties press, so an answer serves one box only.
    auto answerBox = [&](std::function<void(CustomizeQMessageBox *)> how) { press = std::move(how); };
    auto key = [](Qt::Key k) { return [k](CustomizeQMessageBox *box) { QTest::keyClick(box, k); }; };

    // Closing with the images in it: Return and Escape keep the dialog, Yes closes it.
    import({file}, [&](kovoSynchronization *d) {
        // Three keys that keep the dialog and one Yes that closes it make four questions, which is
        // the number compared below.
        for (Qt::Key k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            answerBox(key(k));
            d->findChild<QPushButton *>("pushButton_close")->click();
            EXPECT_TRUE(d->isVisible()) << k;
        }
        answerBox([](CustomizeQMessageBox *box) { box->findChild<QPushButton *>("pushButton_yes")->click(); });
        d->findChild<QPushButton *>("pushButton_cancel")->click();
        EXPECT_FALSE(d->isVisible());
    });
    EXPECT_EQ(asked.join("; ").toStdString(),
              QStringList(QVector<QString>(4, "There are unsaved images, still close?").toList()).join("; ").toStdString());
    EXPECT_TRUE(savedImages().isEmpty());

    // Escape in the dialog and a close asked by the window system ask the same question.
    asked.clear();
    import({file}, [&](kovoSynchronization *d) {
        answerBox(key(Qt::Key_Escape));
        QTest::keyClick(d, Qt::Key_Escape);
        EXPECT_TRUE(d->isVisible());
        answerBox(key(Qt::Key_Return));
        // close() stands for the request of the window system; the dialog has to hold it back like
        // its own buttons do.
        d->close();
        EXPECT_TRUE(d->isVisible());
        answerBox([](CustomizeQMessageBox *box) { box->findChild<QPushButton *>("pushButton_yes")->click(); });
        QTest::keyClick(d, Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
    });
    EXPECT_EQ(asked.join("; ").toStdString(),
              QStringList(QVector<QString>(3, "There are unsaved images, still close?").toList()).join("; ").toStdString());
    EXPECT_TRUE(savedImages().isEmpty());

    // Return imports, wherever the focus is among the dialog's buttons.
    for (const char *focused : {"pushButton_close", "pushButton_cancel", "pushButton_addPatient", "pushButton_open"}) {
        SCOPED_TRACE(focused);
        const int before = savedImages().size();
        asked.clear();
        import({file}, [&](kovoSynchronization *d) {
            d->activateWindow();
            d->findChild<QPushButton *>(focused)->setFocus();
            // The key goes to the focused button itself, where Return could otherwise press that
            // button, for instance Cancel. The picture must be imported instead, and without a
            // question.
            QTest::keyClick(d->findChild<QPushButton *>(focused), Qt::Key_Return);
            EXPECT_FALSE(d->isVisible());
        });
        EXPECT_TRUE(asked.isEmpty()) << asked.join("; ").toStdString();
        ASSERT_TRUE(until([&] { return savedImages().size() == before + 1; }, 20000));
        EXPECT_EQ(savedImages().last().value("source").toString(), "File Import");
    }
    QCoreApplication::removeTranslator(&english);
    expectNothingLeft();
}

// A DICOM file's pixel length is the imported image's: its Pixel Spacing, else its Imager Pixel
// Spacing (also when the Pixel Spacing gives no length), the setting's only when neither gives
// one; the image's DICOM export says the same. Rows and columns spaced differently are measured
// with the row spacing, and the import says so. An
// imported file carries none of the page's exposure values.
TEST_F(AcquisitionImport, DicomPixelSpacingIsTheImagesFactorAndNoExposureIsAdded)
{
    make();
    // A value that no case below writes into a file, so finding 0.03 in a record shows that the
    // setting was used.
    SettingStore().UpdateMeasurementFactorSetting(0.03f);
    // A zero or negative Pixel Spacing counts as none, so the imager's value is used if there is
    // one and the setting's if not. "0.05\0.050" is one length written in two ways and brings no
    // note, while "0.05\0.1" does.
    const struct {
        const char *name;
        const char *pixel;   // Pixel Spacing (0028,0030), or none
        const char *imager;  // Imager Pixel Spacing (0018,1164), or none
        float factor;
        const char *uneven = nullptr;  // the import's note on rows and columns spaced differently
    } cases[] = {
        {"pixel", "0.05\\0.05", nullptr, 0.05f},
        {"imager", nullptr, "0.04\\0.04", 0.04f},
        {"both", "0.07\\0.07", "0.1\\0.1", 0.07f},
        {"neither", nullptr, nullptr, 0.03f},
        {"one value", "0.06", nullptr, 0.06f},
        {"zero, with the imager's", "0\\0", "0.04\\0.04", 0.04f},
        {"negative, with the imager's", "-0.05\\-0.05", "0.08\\0.08", 0.08f},
        {"zero alone", "0\\0", nullptr, 0.03f},
        {"negative alone", "-0.05\\-0.05", nullptr, 0.03f},
        {"rows and columns differ", "0.05\\0.1", nullptr, 0.05f, "(row spacing 0.05 mm, column spacing 0.1 mm)"},
        {"imager's differ", nullptr, "0.04\\0.08", 0.04f, "(row spacing 0.04 mm, column spacing 0.08 mm)"},
        {"same length written apart", "0.05\\0.050", nullptr, 0.05f},
    };
    int saved = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = writeDicom(files.path(), c.name, "Lind^Ann", "20250304", "101112");
        QStringList edits;
        // An absent tag is erased and not merely left alone, so a value the generated file might
        // already carry cannot stand in for it.
        for (const auto &[tag, value] : {std::pair{"(0028,0030)", c.pixel}, std::pair{"(0018,1164)", c.imager}})
            edits << (value ? QStringList{"-i", QString("%1=%2").arg(tag, value)} : QStringList{"-ea", tag});
        QString out;
        // -nb keeps dcmodify from leaving a backup copy beside the file.
        ASSERT_EQ(dicomtest::run("dcmodify", QStringList{"-nb"} + edits + QStringList{file}, &out), 0)
            << out.toStdString();
        seen.clear();
        import({file}, [&](kovoSynchronization *d) { d->on_pushButton_open_clicked(); });
        ASSERT_TRUE(until([&] { return savedImages().size() == saved + 1; }, 20000));
        ++saved;
        const QStringList notes =
            c.uneven ? QStringList{QString("Tips|The rows and columns of these DICOM files are spaced differently; their "
                                           "lengths are measured with the row spacing:\n%1.dcm %2")
                                       .arg(c.name, c.uneven)}
                     : QStringList();
        EXPECT_EQ(seen, notes) << seen.join("; ").toStdString();
        const QJsonObject body = savedImages().last();
        EXPECT_NEAR(body.value("measurementFactor").toVariant().toDouble(), c.factor, 1e-6);
        // The page has fields of its own for these values; for an imported file they are sent
        // empty.
        for (const char *key : {"voltage", "current", "exposureTime", "dose"})
            EXPECT_EQ(body.value(key).toString(), "") << key;

        // Exported as DICOM from the stored record.
        Patient p;
        p.guid = patientGuid;
        int total = 0;
        ASSERT_EQ(service->queryImageByPage(&p, 1, 50, &total, "", "", "", "", "", "", ""), 1000);
        ASSERT_FALSE(p.images.empty());
        // The list holds the records of the earlier cases too; the first entry is taken as the
        // newest, and the factor check on the next line would notice another one.
        Image stored = p.images.front();
        EXPECT_NEAR(stored.measurementFactor, c.factor, 1e-6);
        const QString exported = files.path() + "/" + c.name + "-export.dcm";
        ASSERT_TRUE(ImageExport::writeImage(cv::Mat(64, 48, CV_16UC1, cv::Scalar(900)), exported, p, stored));
        // Six digits hide the rounding of the float: 0.05f is 0.0500000007 as a double and becomes
        // "0.05" again, the text expected in the file.
        const std::string spacing = QString::number(double(c.factor), 'g', 6).toStdString();
        EXPECT_EQ(dicomtest::attribute(exported.toStdString(), 0x0028, 0x0030), spacing + "\\" + spacing);
        // The file is read a second time with dcmdump, a separate program, so the check does not
        // rest on the test's own reader alone.
        ASSERT_EQ(dicomtest::run("dcmdump", {"+P", "0028,0030", exported}, &out), 0);
        EXPECT_TRUE(out.contains(QString::fromStdString(spacing + "\\" + spacing))) << out.toStdString();
    }
    expectNothingLeft();
}

// A DICOM file of several frames is imported as its first frame, and the import names the file
// with the number of frames left out.
TEST_F(AcquisitionImport, DicomFramesPastTheFirstAreNamedAsNotImported)
{
    make();
    // The file of writeDicom with its pixel data repeated frames times and Number of Frames set.
    auto framed = [&](const QString &name, int frames) {
        const QString single = writeDicom(files.path(), name, "Lind^Ann", "20250304", "101112");
        const QString raw = files.path() + "/" + name + "-raw";
        EXPECT_TRUE(QDir().mkpath(raw));
        QString dump;
        // +W writes the pixel data to a file of its own, and the dump then holds "=" and its path
        // in place of the pixels. The text can be edited and turned back into a DICOM file.
        EXPECT_EQ(dicomtest::run("dcmdump", {"-q", "+W", raw, single}, &dump), 0) << dump.toStdString();
        const QRegularExpression pixels("=(\\S+\\.raw)");
        const QRegularExpressionMatch m = pixels.match(dump);
        EXPECT_TRUE(m.hasMatch()) << dump.toStdString();
        QFile in(m.captured(1));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray frame = in.readAll();
        QFile all(raw + "/frames.raw");
        EXPECT_TRUE(all.open(QIODevice::WriteOnly));
        for (int i = 0; i < frames; ++i)
            all.write(frame);
        all.close();
        // The reference now leads to the file with the repeated frame. Number of Frames has to be
        // changed along with it, or the pixel data would not fit the header.
        dump.replace(m.captured(0), "=" + all.fileName());
        dump.replace(QRegularExpression("\\(0028,0008\\) IS \\[[^\\]]*\\]"), QString("(0028,0008) IS [%1]").arg(frames));
        QFile text(raw + "/dump.txt");
        EXPECT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(dump.toUtf8());
        text.close();
        QString out;
        EXPECT_EQ(dicomtest::run("dump2dcm", {text.fileName(), single}, &out), 0) << out.toStdString();
        // Confirms that the number in the dump was really replaced; the replacement does nothing
        // if the tag is not written as expected.
        EXPECT_EQ(dicomtest::attribute(single.toStdString(), 0x0028, 0x0008), std::to_string(frames));
        return single;
    };
    // The file with one frame goes through the same conversion, so the note in the other case
    // comes from the number of frames and not from the way the file was made. Of three frames, two
    // are left out.
    const struct {
        const char *name;
        int frames;
        QStringList notes;
    } cases[] = {
        {"one", 1, {}},
        {"three", 3, {"Tips|Only the first frame of these DICOM files was imported:\nthree.dcm (2 frames not imported)"}},
    };
    int saved = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = framed(c.name, c.frames);
        seen.clear();
        import({file}, [&](kovoSynchronization *d) { d->on_pushButton_open_clicked(); });
        ASSERT_TRUE(until([&] { return savedImages().size() == saved + 1; }, 20000));
        ++saved;
        EXPECT_EQ(seen, c.notes) << seen.join("; ").toStdString();
    }
    expectNothingLeft();
}

TEST_F(AcquisitionImport, PicturesTooNarrowToShowAreLeftOutWithAMessage)
{
    make();
    // Takes rows first: "strip.png" is 6000 wide and 4 high, 1500 times as wide as high, while
    // 1500 x 1000 is only 1.5 times. The line has just 100000 pixels, so its shape and not its
    // size keeps it out.
    auto writeShape = [&](const QString &name, int rows, int cols) {
        cv::Mat m(rows, cols, CV_8UC1, cv::Scalar(120));
        const QString path = files.path() + "/" + name;
        EXPECT_TRUE(cv::imwrite(QFile::encodeName(path).toStdString(), m));
        return path;
    };
    const QStringList chosen{writeShape("normal.png", 1000, 1500), writeShape("strip.png", 4, 6000),
                             writeShape("line.png", 1, 100000)};
    // Starts at -1 so that a dialog that did not open differs from one without rows.
    int rows = -1;
    import(chosen, [&](kovoSynchronization *d) {
        rows = d->rows().size();
        d->on_pushButton_cancel_clicked();
    });
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(rows, 1);
    // contains() and not equality, since cancelling with the good picture in the dialog adds its
    // own question to seen.
    EXPECT_TRUE(seen.contains("Tips|These pictures are too narrow to be shown (one side more than 20 times the other) and were not "
                            "imported:\nstrip.png\nline.png"))
        << seen.join("; ").toStdString();
    EXPECT_TRUE(savedImages().isEmpty());
}

// The server answers HTTP 500 to the automatic patient of an import without a chosen patient:
// the creation says so once, the save stops there for the whole import (no retry makes another
// patient or another box), and the pictures stay in the strip, counted as not saved.
TEST_F(AcquisitionImport, FailedAutomaticPatientStopsTheImportsSaveAndKeepsItsPictures)
{
    make();
    // Answers the page's request for an automatic patient; without this connection no request
    // would reach the server at all.
    PatientTool tool(service.get(), &patients);
    QObject::connect(page.get(), &PatientInterfaceAcquisition::sendCreateAutomaticPatient, &tool,
                     &PatientTool::ReceiveCreateAutomaticPatient);
    server->hook("/test/clear", QJsonObject{});
    // No number of times is given, so the error stays until the hook is cleared further down.
    server->hook("/test/fault", QJsonObject{{"kind", "status"}, {"path", "/patient/add"}, {"code", 500}});
    const QStringList chosen{writePicture(files.path() + "/first.png", CV_8UC1),
                             writePicture(files.path() + "/second.png", CV_8UC1)};
    import(chosen, [&](kovoSynchronization *d) {
        // Index -1 takes the preselected patient away. A row left as it was would be saved for the
        // open patient, and no automatic one would be asked for.
        for (Synchronize *row : d->rows())
            row->findChild<QComboBox *>("comboBox_patientName")->setCurrentIndex(-1);
        d->on_pushButton_open_clicked();
    });
    ASSERT_TRUE(waitFor([&] { return page->isSaveIdle() && page->failedSaves.size() == 2; }));
    QTest::qWait(500);  // the save timer would have tried again by now
    EXPECT_EQ(server->received("/patient/add").size(), 1) << "one automatic patient asked for the import";
    EXPECT_TRUE(savedImages().isEmpty());
    EXPECT_EQ(seen.filter("Failed to add patient").size(), 1) << seen.join("; ").toStdString();
    EXPECT_EQ(seen.filter("Save image failed").size(), 0) << "the creation's box says why: " << seen.join("; ").toStdString();
    EXPECT_TRUE(page->pendingSaves.isEmpty());
    EXPECT_EQ(page->unsavedImages(), 2);
    // The pixels are still held, so a later save needs no file, and no patient id was set by the
    // failed attempt.
    for (const PatientCollectionPreview *p : page->failedSaves) {
        EXPECT_FALSE(p->img.empty());
        EXPECT_TRUE(p->patientId.isEmpty());
    }

    // With the server taking patients again, a save from the thumbnail makes the patient and saves.
    server->hook("/test/clear", QJsonObject{});
    page->SaveImageToServerEntrance(page->failedSaves.first(), true, false);
    // Only the first of the two was saved again, so one record is expected, and it carries the
    // patient made for it.
    ASSERT_TRUE(waitFor([&] { return savedImages().size() == 1; }));
    EXPECT_FALSE(savedImages().first().value("patientId").toString().isEmpty());
}

TEST_F(AcquisitionImport, NothingReadableOpensNoDialog)
{
    make();
    QFile text(files.path() + "/empty.jpg");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    import({text.fileName(), files.path() + "/missing.dcm"}, [](kovoSynchronization *) {});
    // Neither the empty file nor the missing one gives a row, and a dialog without rows is not
    // opened; both files are named in one box.
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(seen, QStringList{"Tips|These files could not be read as pictures and were not imported:\nempty.jpg\n"
                                "missing.dcm"});
    expectNothingLeft();
}

namespace {

// The peak resident memory of this process so far, in bytes.
qint64 peakResident()
{
    // The system gives the value in kB: the line "VmHWM:   123456 kB" becomes 123456 * 1024 =
    // 126418944. Should the file or the line not be there, -1 is returned, which the caller's
    // check for a positive value catches.
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

}  // namespace

// Odd pictures through the import: each is imported or refused with its reason, the size and the
// bound; the huge one is judged by its header and never decoded.
TEST_F(AcquisitionImport, OddPicturesAreRefusedWithTheirReasonAndAHugeOneIsNeverDecoded)
{
    make();
    const QString normal = writePicture(files.path() + "/normal.png", CV_8UC1);
    // A valid picture of one pixel, so it is the lower bound on the size that refuses it and not
    // the reading.
    const QString one = files.path() + "/one.png";
    ASSERT_TRUE(cv::imwrite(QFile::encodeName(one).toStdString(), cv::Mat(1, 1, CV_8UC1, cv::Scalar(9))));
    cv::Mat noise(300, 400, CV_8UC1);
    cv::randu(noise, 0, 255);
    const QString truncated = files.path() + "/truncated.png";
    ASSERT_TRUE(cv::imwrite(QFile::encodeName(truncated).toStdString(), noise));
    QFile cut(truncated);
    // The header survives in the first half and gives a size within the bounds, so the missing
    // half only shows when the pixels are decoded.
    ASSERT_TRUE(cut.resize(cut.size() / 2));
    const QString huge = files.path() + "/huge.png";
    ASSERT_TRUE(writeLargePng(huge, 20000, 20000));
    // Shows that the file's own size would give no hint of the 400 megapixels it claims.
    EXPECT_LT(QFileInfo(huge).size(), 1 << 20);
    const struct {
        QString file;
        bool imported;
    } table[] = {{normal, true}, {one, false}, {truncated, false}, {huge, false}};
    QStringList chosen;
    for (const auto &row : table)
        chosen << row.file;
    QList<QSize> rows;
    import(chosen, [&](kovoSynchronization *d) {
        for (const cv::Mat &m : d->pictures())
            rows << QSize(m.cols, m.rows);
        d->on_pushButton_open_clicked();
    });
    EXPECT_EQ(rows, QList<QSize>{QSize(64, 48)});
    // Three boxes in this order, one for each kind of refusal. Later boxes are not compared.
    EXPECT_EQ(seen.mid(0, 3),
              (QStringList{"Tips|These files could not be read as pictures and were not imported:\ntruncated.png",
                           "Tips|These pictures are larger than 64 megapixels and were not imported:\n"
                           "huge.png (20000 x 20000)",
                           "Tips|These pictures are smaller than 16 x 16 pixels and were not imported:\none.png (1 x 1)"}))
        << seen.join("; ").toStdString();
    ASSERT_TRUE(until([&] { return savedImages().size() == 1; }, 30000));
    // 20000 x 20000 grey pixels alone would take 400 MB.
    const qint64 peak = peakResident();
    RecordProperty("peakResidentMB", int(peak / (1024 * 1024)));
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 400LL * 1000 * 1000) << "the process stays far below 1 GB";
    for (const auto &row : table)
        EXPECT_EQ(rows.size() == 1 && row.file == normal, row.imported) << row.file.toStdString();
}


// Every file is sized by the header reader of the decoder that decodes it, and decoded whole or not
// at all: a PGM whose comment follows its magic number, a JPEG cut short (which the decoder would
// fill with grey), a DICOM file whose suffix is in capitals.
TEST_F(AcquisitionImport, AFileIsSizedAndDecodedByOneReaderAndTakenWholeOrNotAtAll)
{
    make();
    // The file object closes when the lambda returns, so the bytes are on disk before the import
    // reads them.
    auto writeBytes = [&](const QString &name, const QByteArray &bytes) {
        const QString path = files.path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    };
    cv::Mat noise(300, 400, CV_8UC1);
    cv::randu(noise, 0, 255);
    std::vector<uchar> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", noise, jpeg));
    const QByteArray wholeJpeg(reinterpret_cast<const char *>(jpeg.data()), int(jpeg.size()));
    // Takes the format as a suffix and hides the function of the same name above, which makes PNG
    // only.
    auto encoded = [](const char *ext, const cv::Mat &m) {
        std::vector<uchar> out;
        EXPECT_TRUE(cv::imencode(ext, m, out));
        return QByteArray(reinterpret_cast<const char *>(out.data()), int(out.size()));
    };
    cv::Mat deep;
    // 250 spreads the 8-bit noise over 16 bits without overflow: the largest value, 254, becomes
    // 63500.
    noise.convertTo(deep, CV_16UC1, 250);
    QByteArray ascii("P2\n40 30\n255\n");
    // 40 * 30 = 1200 numbers with a line break after each 40th, so cutting the text in half leaves
    // a valid header and too few numbers.
    for (int i = 0; i < 1200; ++i)
        ascii += QByteArray::number(i % 256) + (i % 40 == 39 ? "\n" : " ");
    // Renamed afterwards because writeDicom() itself adds the suffix in small letters.
    const QString upper = files.path() + "/UPPER.DCM";
    ASSERT_TRUE(QFile::rename(writeDicom(files.path(), "upper", "Lind^Ann", "20250304", "101112"), upper));
    // The raw bytes are counted to fit or to fall short: 40 x 30 needs 1200 at 8 bits, 2400 at 16
    // and 3600 in colour, so the files with 600 and 1800 hold half. In "lying.png" the 8 bytes
    // from offset 16 are the width and height of the header; they are set to 0x012C = 300 each
    // while the data is that of 20 x 20.
    const struct {
        QString file;
        QSize imported;  // invalid: not imported, named as unreadable
    } table[] = {
        {writeBytes("after-magic.pgm", QByteArray("P5# made here\n40 30\n255\n") + QByteArray(1200, '\x50')),
         QSize(40, 30)},
        {writeBytes("comment-line.pgm", QByteArray("P5\n# made here\n40 30\n255\n") + QByteArray(1200, '\x50')),
         QSize(40, 30)},
        {writeBytes("whole.jpg", wholeJpeg), QSize(400, 300)},
        {writeBytes("cut.jpg", wholeJpeg.left(wholeJpeg.size() * 6 / 10)), QSize()},
        {upper, QSize(64, 48)},
        {writeBytes("ascii.PGM", ascii), QSize(40, 30)},
        {writeBytes("ascii-cut.pgm", ascii.left(ascii.size() / 2)), QSize()},
        {writeBytes("deep.pgm", QByteArray("P5\n40 30\n65535\n") + QByteArray(2400, '\x50')), QSize(40, 30)},
        {writeBytes("comments.pgm", QByteArray("P5 #a\n40#b\n#c\n30 #d\n255#e\n") + QByteArray(1200, '\x50')),
         QSize(40, 30)},
        {writeBytes("raw-cut.pgm", QByteArray("P5\n40 30\n255\n") + QByteArray(600, '\x50')), QSize()},
        {writeBytes("rgb-cut.ppm", QByteArray("P6\n40 30\n255\n") + QByteArray(1800, '\x50')), QSize()},
        {writeBytes("cut.BMP", encoded(".bmp", noise).left(encoded(".bmp", noise).size() / 2)), QSize()},
        {writeBytes("whole.BMP", encoded(".bmp", noise)), QSize(400, 300)},
        {writeBytes("cut.TIF", encoded(".tif", deep).left(encoded(".tif", deep).size() / 2)), QSize()},
        {writeBytes("deep.TIFF", encoded(".tif", deep)), QSize(400, 300)},
        {writeBytes("cut.PNG", encoded(".png", deep).left(encoded(".png", deep).size() / 2)), QSize()},
        {writeBytes("lying.png", encoded(".png", cv::Mat(20, 20, CV_8UC1, cv::Scalar(3))).replace(16, 8, QByteArray("\0\0\x01\x2c\0\0\x01\x2c", 8))), QSize()},
        {writeBytes("WHOLE.JPEG", wholeJpeg), QSize(400, 300)},
    };
    // Both expectations come from the one table: a row with a valid size is expected in the
    // dialog, the others by name in the message.
    QStringList chosen, unreadable;
    QList<QSize> expected;
    for (const auto &row : table) {
        chosen << row.file;
        if (row.imported.isValid())
            expected << row.imported;
        else
            unreadable << QFileInfo(row.file).fileName();
    }
    QList<QSize> rows;
    import(chosen, [&](kovoSynchronization *d) {
        for (const cv::Mat &m : d->pictures())
            rows << QSize(m.cols, m.rows);
        d->on_pushButton_cancel_clicked();
    });
    // Sizes and order have to match, so the rows follow the order in which the files were chosen.
    EXPECT_EQ(rows, expected);
    // filter() picks out the one message of interest, as cancelling with pictures in the dialog
    // brings a question as well.
    EXPECT_EQ(seen.filter("could not be read"),
              QStringList{"Tips|These files could not be read as pictures and were not imported:\n" +
                          unreadable.join('\n')})
        << seen.join("; ").toStdString();
    expectNothingLeft();
}
