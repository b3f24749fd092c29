// The acquisition page's Ostra road: the simulated scanners on both transports end to end with
// the data-server stand-in and the settings file the program ships, and the page's answers to
// the manager's results.
#include "SimHarness.h"

#include "AcquisitionFixture.h"
#include "StoredPictures.h"

#include <QComboBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <quillon/testing/TestSupport.h>

#include <OstraDecoder.h>
#include <brixImage.h>
#include <ostra/Rows.h>
#include <ostra/ScanGenerator.h>

#include "Mask/DeviceState.h"
#include "Setting/SettingStore.h"
#include "Tools/tests/OnDisk.h"

using ostratest::sim;

namespace {

constexpr int kOstraRow = 3;
constexpr int kRows = 300;

// What the page stores of a scan of the simulator: the plate the decoder clips out of the
// scanner's stream at the grey threshold, mirrored left to right by the arrival processing and
// stretched by the Ostra normaliser's brix_InitKovoImg, which works in the picture's own pixels.
cv::Mat expectedOstraPicture(const ostra::PlateScene &scene, int threshold, const cv::Rect &band = {},
                             int bandLevel = 65535)
{
    cv::Mat scan = ostra::drawScan(scene);
    if (!band.empty())
        scan(band).setTo(bandLevel);
    QByteArray stream = ostra::encodeScanStream(scan);
    QByteArray clipped = ostra::collectRows(stream);
    int level = 0;
    const cv::Mat plate = brix_flip(OstraDecoder().ImageClipping(clipped, threshold, ostra::kRowBytes), 1);
    const cv::Mat stretched = brix_InitKovoImg(plate, level);
    // A plate too flat for the normaliser (its all-white picture) is stored as clipped.
    return level == 0 && cv::countNonZero(stretched != 65535) == 0 ? plate : stretched;
}

// The stored picture is the plate whole: as wide as the plate's box and as high stretched by 1.32
// (with the crop's margins), nearly all of it at the plate's level, with the plate's noise.
// A picture the normaliser does not stretch from the drum to the plate (a plate filling the field, a
// grainless one, one crossed or touched by a saturated region) is checked for its size alone.
void expectWholePlate(const cv::Mat &picture, int plateWidth, int plateHeight, bool drumToPlate = true)
{
    ASSERT_EQ(picture.type(), CV_16UC1);
    EXPECT_NEAR(picture.cols, plateWidth + 4, 6);
    EXPECT_NEAR(picture.rows, (plateHeight + 4) * 1.32, 10);
    if (!drumToPlate)
        return;
    cv::Mat onPlate;
    cv::inRange(picture, 55000, 65535, onPlate);
    EXPECT_GT(cv::countNonZero(onPlate), int(picture.total() * 0.9));
    cv::Scalar mean, deviation;
    cv::meanStdDev(picture, mean, deviation, onPlate);
    EXPECT_GT(deviation[0], 200.0) << "the plate's noise, not a flat picture";
}

bool folderIsEmpty(const QString &path)
{
    return QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The process runs from an empty folder of its own while it lives.
struct StartedFrom {
    StartedFrom() : before(QDir::currentPath()) { QDir::setCurrent(folder.path()); }
    ~StartedFrom() { QDir::setCurrent(before); }
    QTemporaryDir folder;
    QString before;
};

class AcquisitionOstra : public AcquisitionFixture
{
protected:
    void SetUp() override
    {
        AcquisitionFixture::SetUp();
        ostratest::useSimulator();
        startServer();
        // The settings file as the program writes it on its first start, with a quicker check.
        SettingStore store;
        store.GetOstraTimeSetting();
        ASSERT_TRUE(store.UpdateOstraTimeSetting({"20", "3"}));
        ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());  // on disk, as a peer reads it
        ASSERT_EQ(QSettings(root.path() + "/Config/HVKOstraSetting.ini", QSettings::IniFormat)
                      .value("ImageProcessing/thresholdGray")
                      .toString(),
                  "200");
    }
    void TearDown() override
    {
        AcquisitionFixture::TearDown();
        sim("reset");
    }

    void make(const QString &edition = "0", bool answer = true)
    {
        writeEdition(edition);
        showPage(service.get(), patientGuid);
        if (edition != "3")
            page->setDeviceList(kOstraRow);
        if (answer)
            answerer.start();
    }

    QComboBox *combo(const char *name) const { return page->findChild<QComboBox *>(name); }
    static QStringList commands(const QVariantList &spied)
    {
        QStringList out;
        for (const QVariant &v : spied)
            out << v.toString();
        return out;
    }

    // A result of one scanner, as the manager reports it.
    static USBDeviceData result(const QString &name, int status, const cv::Mat &image = cv::Mat(), bool withImage = false)
    {
        USBDeviceData d;
        d.attributes.SerialNumber = name;
        d.attributes.Version = "V1.2.3";
        d.state.status = status;
        if (withImage) {
            USBImageData scan;
            scan.image = image;
            scan.imageTime = "2026-12-17 08:00:00";
            d.images << scan;
        }
        return d;
    }
    void feed(const QStringList &names, std::initializer_list<USBDeviceData> results)
    {
        page->ReceiveGetUSBStatus(names, QVector<USBDeviceData>(results));
    }
    static cv::Mat picture16()
    {
        cv::Mat m(120, 160, CV_16UC1);
        for (int r = 0; r < m.rows; ++r)
            for (int c = 0; c < m.cols; ++c)
                m.at<quint16>(r, c) = quint16(200 + 30 * r + 11 * c);
        return m;
    }
    QStringList rawScans() const { return QDir(root.path() + "/OstraSrcImage").entryList(QDir::Files); }
    // Starts the road and waits until the scanner is listed and ready.
    void startReady(const QString &name)
    {
        make();
        page->ReceiveOstra();
        ASSERT_TRUE(waitFor([&] { return page->ostraScanners().contains(name); }));
        EXPECT_EQ(combo("comboBox_ostra")->currentText(), name);
        ASSERT_TRUE(waitFor([&] { return sim("state " + name.toStdString()) == "16"; }));
    }
    void setThreshold(const QString &threshold)
    {
        ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());  // never under a write still pending
        QSettings(root.path() + "/Config/HVKOstraSetting.ini", QSettings::IniFormat)
            .setValue("ImageProcessing/thresholdGray", threshold);
    }
    static int scaled(int ms) { return quillon::testing::scaledMs(ms); }
    // The big view: a collecting animation narrows it to the animation's width; an image, or no
    // image, fills its box (with a margin of 5 at the sides).
    bool bigViewFillsItsBox() const
    {
        const QWidget *view = page->findChild<QWidget *>("labelAcqImage");
        const QWidget *box = page->findChild<QWidget *>("widget_collect_image");
        return view && box && view->isVisible() && view->width() >= box->width() - 10 &&
               view->height() == box->height();
    }
};

class AcquisitionOstraTransports : public AcquisitionOstra, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        AcquisitionOstra::SetUp();
        name = GetParam() ? QStringLiteral("Ostra_CY") : QStringLiteral("Ostra0001");
        ASSERT_EQ(sim((GetParam() ? "add-controller " : "add-bridge ") + dev()), "ok");
        ASSERT_EQ(sim("rows " + dev() + " " + std::to_string(kRows)), "ok");
    }
    std::string dev() const { return name.toStdString(); }
    void startReady() { AcquisitionOstra::startReady(name); }
    QString name;
};

}  // namespace

TEST_P(AcquisitionOstraTransports, ScanBecomesACollectingThumbnailThenASavedOstraImage)
{
    const StartedFrom started;
    startReady();
    QSignalSpy jumps(page.get(), &PatientInterfaceAcquisition::SendJumpIntoDiagnosis);
    int version = 0;
    QString versionText;
    ASSERT_TRUE(waitFor([&] {
        page->receiveAboutOstra(version, versionText);
        return !versionText.isEmpty();
    }));
    EXPECT_EQ(version, 1);
    EXPECT_EQ(versionText, "V1.2.3");

    page->on_pushButton_collection_clicked();
    ASSERT_TRUE(waitFor([&] { return server->receivedCount("/image/addImage") > 0; }, 30000));
    ASSERT_TRUE(waitFor([&] { return page->currentOstraState() == "Ready" && button() == "Open"; }));

    const QList<QJsonObject> posts = server->received("/image/addImage");
    ASSERT_EQ(posts.size(), 1);
    const QJsonObject body = posts.first().value("body").toObject();
    EXPECT_EQ(body.value("source").toString(), "Ostra");
    EXPECT_EQ(body.value("patientId").toString(), patientGuid);
    EXPECT_NEAR(body.value("measurementFactor").toString().toDouble(), 0.035, 1e-6);
    ASSERT_EQ(page->strip().size(), 1);
    PatientCollectionPreview *saved = page->strip().first();
    EXPECT_EQ(saved->source, "Ostra");
    EXPECT_FALSE(saved->collectingAnimation());
    EXPECT_TRUE(saved->isSaved);
    EXPECT_TRUE(page->ostraPreList.isEmpty());

    QStringList sent;
    for (const QList<QVariant> &j : jumps)
        sent << j.at(0).toString();
    EXPECT_EQ(sent.count("ostra_start"), 1);
    EXPECT_EQ(sent.count("ostra_end"), 1);
    EXPECT_LT(sent.indexOf("ostra_start"), sent.indexOf("ostra_end"));
    // The scanner was opened once and told that its scan arrived.
    ASSERT_TRUE(waitFor([&] { return QString::fromStdString(sim("frames " + dev())).contains("4:"); }));
    EXPECT_EQ(QString::fromStdString(sim("frames " + dev())).count(QRegExp("\\b2:")), 1);

    const QStringList raw = rawScans();
    ASSERT_EQ(raw.size(), 1);
    QFile f(root.path() + "/OstraSrcImage/" + raw.first());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(8).toHex(), "a0b0c0d00000007b");
    EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();

    // The server holds the scanner's plate: the decoder's clip at the shipped threshold, mirrored
    // and stretched, 16 bits deep; a plate 200 wide and 0.4 x rows high, stretched by 1.32, whose
    // pixels are nearly all the drawn plate's level (brightened at the sides), with its noise.
    const std::vector<cv::Mat> stored = storedOriginals(*service, patientGuid, data.path());
    ASSERT_EQ(stored.size(), 1u);
    const cv::Mat &picture = stored.front();
    ASSERT_EQ(picture.type(), CV_16UC1);
    const ostra::PlateScene scene = ostra::scannerScene(kRows);
    EXPECT_TRUE(samePixels(picture, expectedOstraPicture(scene, 200)));
    expectWholePlate(picture, scene.plate.width, scene.plate.height);
    // Nothing of the scan is left in the folder the program was started from.
    EXPECT_TRUE(folderIsEmpty(started.folder.path()));
}

// Scans in which the clipping finds no plate at the shipped threshold (an under-exposed plate,
// an empty drum): the user is told, the raw scan is kept, the scanner hears that the scan
// arrived, and nothing is stored for the patient.
TEST_P(AcquisitionOstraTransports, ScanWithoutAPlateStoresNothingAndSaysSo)
{
    for (const char *picture : {"faint", "empty"}) {
        SCOPED_TRACE(picture);
        page.reset();
        seen.clear();
        QDir(root.path() + "/OstraSrcImage").removeRecursively();
        ASSERT_EQ(sim("picture " + dev() + " " + picture), "ok");
        startReady();
        const size_t acknowledged = QString::fromStdString(sim("frames " + dev())).count("4:");
        page->on_pushButton_collection_clicked();
        ASSERT_TRUE(waitFor([&] { return !page->ostraPreList.isEmpty(); }));
        EXPECT_FALSE(bigViewFillsItsBox()) << "the collecting animation is shown";
        ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, 30000));
        EXPECT_EQ(seen, QStringList{"Tips|No image plate was found in the scan; scan the plate again"});
        ASSERT_TRUE(waitFor([&] { return page->currentOstraState() == "Ready" && button() == "Open"; }));
        EXPECT_EQ(size_t(QString::fromStdString(sim("frames " + dev())).count("4:")), acknowledged + 1);
        EXPECT_TRUE(page->ostraPreList.isEmpty());
        EXPECT_TRUE(page->strip().isEmpty());
        // No box of the animation is left in the big view.
        EXPECT_TRUE(bigViewFillsItsBox());
        EXPECT_EQ(rawScans().size(), 1);
        QTest::qWait(200);
        EXPECT_TRUE(server->received("/image/addImage").isEmpty());
        EXPECT_TRUE(storedOriginals(*service, patientGuid, data.path()).empty());
    }
}

// Scans that do not arrive: the collecting thumbnail goes and nothing is kept. A stream that
// breaks off (a plate read and lost on the way) is told; a scan the scanner marks bad itself is not.
TEST_P(AcquisitionOstraTransports, ScanThatDoesNotArriveStoresNothing)
{
    const struct {
        const char *what;
        std::string fault;
        QStringList boxes;
    } cases[] = {
        {"bad trailer", "fault " + dev() + " bad-trailer on", {}},
        {"broken off", "cut " + dev() + " 300000",
         {"Tips|The scan did not arrive from the scanner; scan the plate again"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        page.reset();
        seen.clear();
        startReady();
        ASSERT_EQ(sim(c.fault), "ok");
        page->on_pushButton_collection_clicked();
        ASSERT_TRUE(waitFor([&] { return !page->ostraPreList.isEmpty(); }));
        EXPECT_FALSE(bigViewFillsItsBox()) << "the collecting animation is shown";
        ASSERT_TRUE(waitFor([&] { return page->ostraPreList.isEmpty(); }, 30000));
        ASSERT_TRUE(waitFor([&] { return page->currentOstraState() == "Ready"; }, 30000));
        QTest::qWait(200);
        EXPECT_EQ(seen, c.boxes);
        EXPECT_TRUE(page->strip().isEmpty());
        EXPECT_TRUE(bigViewFillsItsBox());
        EXPECT_TRUE(server->received("/image/addImage").isEmpty());
        EXPECT_TRUE(rawScans().isEmpty());
        sim("fault " + dev() + " bad-trailer off");
    }
}

TEST_P(AcquisitionOstraTransports, OpenScannerGoneSilentIsDroppedThenListedAgain)
{
    sim("fault " + dev() + " no-plate on");
    startReady();
    page->on_pushButton_collection_clicked();
    ASSERT_TRUE(waitFor([&] { return page->currentOstraState() == "Stop"; }));
    EXPECT_EQ(button(), "Close");
    EXPECT_FALSE(combo("comboBox_ostra")->isEnabled());

    // Silence: the page polls quickly until the manager drops the scanner.
    sim("fault " + dev() + " silent on");
    QTimer fast;
    QObject::connect(&fast, &QTimer::timeout, page.get(), &PatientInterfaceAcquisition::ostra_TimerTimeOut);
    fast.start(5);
    ASSERT_TRUE(waitFor([&] { return !page->ostraScanners().contains(name); }, 30000));
    EXPECT_EQ(page->currentOstraState(), "Ready");
    EXPECT_EQ(button(), "Open");
    EXPECT_TRUE(combo("comboBox_ostra")->isEnabled());
    EXPECT_EQ(combo("comboBox_ostra")->count(), 0);
    DeviceState *state = page->deviceStateWindow("Ostra");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->detail(), name);

    // Once it answers again it is linked, listed and its window goes.
    sim("fault " + dev() + " silent off");
    ASSERT_TRUE(waitFor([&] { return page->ostraScanners().contains(name); }, 30000));
    EXPECT_EQ(page->deviceStateWindow("Ostra"), nullptr);
    EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Transports, AcquisitionOstraTransports, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Controller" : "Bridge"; });

// With the shipped threshold every plate a scanner takes is stored whole, from a twelfth of the
// field to most of it, at each edge of the field and turned: the stand-in's plate through the
// decoder's clip, and a picture of the plate alone.
TEST_F(AcquisitionOstra, EveryPlateIsStoredWholeWhateverItsSizePlaceAndTurn)
{
    constexpr int kField = 600;
    const struct {
        const char *name;
        cv::Rect plate;
        double angle;
        int marginTop = 0, marginBottom = 0;  // the scanner's bright margin rows
        int grain = -1;                       // the plate's grain; -1: the scanner's
        cv::Rect band{};                      // a band, saturated unless bandLevel says otherwise
        bool drumToPlate = true;              // the stored picture spans the drum to the plate
        int bandLevel = 65535;
    } cases[] = {
        {"a twelfth of the field", {375, 180, 250, 200}, 0},
        {"the scanner's plate", ostra::scannerPlate(kField), 0},
        {"most of the field", {50, 40, 900, 520}, 0},
        {"at the left edge", {0, 150, 400, 300}, 0},
        {"at the right edge", {600, 150, 400, 300}, 0},
        {"at the top edge", {300, 0, 400, 300}, 0},
        {"at the bottom edge", {300, 300, 400, 300}, 0},
        {"turned 90 degrees", {350, 50, 300, 500}, 90},
        {"at both side edges, between margin rows", {0, 150, 1000, 300}, 0, 20, 20},
        {"at both side edges and the top", {0, 0, 1000, 300}, 0},
        {"980 x 580 of the field", {10, 10, 980, 580}, 0},
        {"near all four edges, between margin rows", {5, 25, 990, 550}, 0, 20, 20},
        {"filling the field", {0, 0, 1000, 600}, 0, 0, 0, -1, {}, false},
        {"filling the field between margin rows", {0, 20, 1000, 560}, 0, 20, 20, -1, {}, false},
        {"leaving under 1 % of the field as drum", {1, 1, 998, 598}, 0, 0, 0, -1, {}, false},
        {"turned 90 degrees at the left edge", {50, 100, 300, 400}, 90},
        {"grainless, across the field under the top margin rows", {0, 20, 1000, 300}, 0, 20, 0, 50, {}, false},
        {"grainless, across the field at the top, margin rows at the bottom", {0, 0, 1000, 300}, 0, 0, 20, 50, {},
         false},
        {"a bright band across the field crossing it", {300, 100, 400, 400}, 0, 0, 0, -1, {0, 250, 1000, 10}, false},
        {"a band darker than the plate across the field crossing it", {300, 100, 400, 400}, 0, 0, 0, -1,
         {0, 250, 1000, 40}, false, 6000},
        {"a band just above the drum across the field crossing it", {300, 100, 400, 400}, 0, 0, 0, -1,
         {0, 250, 1000, 40}, false, 2500},
        {"a band 100 above the drum across the field crossing it", {300, 100, 400, 400}, 0, 0, 0, -1,
         {0, 250, 1000, 40}, false, 1600},
        {"a band 100 above the drum down the field crossing it", {300, 100, 400, 400}, 0, 0, 0, -1, {480, 0, 40, 600},
         false, 1600},
        {"beside a larger saturated region", {40, 150, 250, 300}, 0, 0, 0, -1, {450, 50, 500, 500}},
        {"touching a larger saturated region", {100, 100, 300, 400}, 0, 0, 0, -1, {400, 50, 500, 500}, false},
        {"touching a smaller saturated patch", {300, 100, 400, 400}, 0, 0, 0, -1, {700, 200, 150, 150}, false},
        {"at the right edge, a smaller saturated region apart", {700, 100, 300, 400}, 0, 0, 0, -1,
         {100, 200, 200, 200}},
    };
    ASSERT_EQ(sim("add-bridge Ostra0001"), "ok");
    ASSERT_EQ(sim("rows Ostra0001 " + std::to_string(kField)), "ok");
    const StartedFrom started;
    int stored = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        page.reset();
        seen.clear();
        const cv::Rect &r = c.plate;
        ASSERT_EQ(sim("plate Ostra0001 " + std::to_string(r.width) + " " + std::to_string(r.height) + " " +
                      std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(c.angle)),
                  "ok");
        ASSERT_EQ(sim("margins Ostra0001 " + std::to_string(c.marginTop) + " " + std::to_string(c.marginBottom)), "ok");
        ASSERT_EQ(sim("grain Ostra0001 " + std::to_string(c.grain)), "ok");
        const cv::Rect &b = c.band;
        ASSERT_EQ(sim(b.empty() ? std::string("band Ostra0001 none")
                                : "band Ostra0001 " + std::to_string(b.x) + " " + std::to_string(b.y) + " " +
                                      std::to_string(b.width) + " " + std::to_string(b.height) + " " +
                                      std::to_string(c.bandLevel)),
                  "ok");
        startReady("Ostra0001");
        page->on_pushButton_collection_clicked();
        ASSERT_TRUE(waitFor([&] { return server->receivedCount("/image/addImage") == stored + 1; }, scaled(30000)))
            << seen.join("; ").toStdString();
        ++stored;
        ASSERT_TRUE(waitFor([&] { return page->strip().size() == 1 && page->strip().first()->isSaved; }, scaled(10000)));
        EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();

        const QStringList pictures = storedOriginalFiles(*service, patientGuid, data.path());
        ASSERT_EQ(int(pictures.size()), stored);
        const cv::Mat picture = readPicture(pictures.back());
        ostra::PlateScene scene = ostra::scannerScene(kField, ostra::ScannerPicture::Plate, c.plate, c.angle);
        scene.brightRowsTop = c.marginTop;
        scene.brightRowsBottom = c.marginBottom;
        if (c.grain >= 0)
            scene.noise = c.grain;
        EXPECT_TRUE(samePixels(picture, expectedOstraPicture(scene, 200, c.band, c.bandLevel)));
        const bool turned = c.angle != 0;
        expectWholePlate(picture, turned ? r.height : r.width, turned ? r.width : r.height, c.drumToPlate);
        ASSERT_TRUE(waitFor([&] { return page->currentOstraState() == "Ready"; }, scaled(10000)));
    }
    EXPECT_TRUE(folderIsEmpty(started.folder.path()));
}

// A scan holding two plates stores the larger and tells that the other was not stored.
TEST_F(AcquisitionOstra, ASecondPlateInTheScanIsToldAsNotStored)
{
    ASSERT_EQ(sim("add-bridge Ostra0001"), "ok");
    ASSERT_EQ(sim("rows Ostra0001 600"), "ok");
    ASSERT_EQ(sim("plate Ostra0001 400 400 80 100"), "ok");
    const struct {
        const char *second;
        QStringList told;
        const char *band = "none";  // a saturated patch apart from both: no plate
    } cases[] = {
        {"none", {}},
        {"250 300 620 150",
         {"Tips|A second image plate was found in the scan and was not stored; scan it again on its own"}},
        {"none", {}, "620 300 300 250"},
        {"250 300 620 150",
         {"Tips|A second image plate was found in the scan and was not stored; scan it again on its own"},
         "500 20 450 80"},
    };
    int stored = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.second);
        page.reset();
        seen.clear();
        ASSERT_EQ(sim(std::string("second-plate Ostra0001 ") + c.second), "ok");
        ASSERT_EQ(sim(std::string("band Ostra0001 ") + c.band), "ok");
        startReady("Ostra0001");
        page->on_pushButton_collection_clicked();
        ASSERT_TRUE(waitFor([&] { return server->receivedCount("/image/addImage") == stored + 1; }, scaled(30000)))
            << seen.join("; ").toStdString();
        ++stored;
        ASSERT_TRUE(waitFor([&] { return page->strip().size() == 1 && page->strip().first()->isSaved; }, scaled(10000)));
        if (!c.told.isEmpty()) {
            ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, scaled(10000)));
        }
        EXPECT_EQ(seen, c.told);
        const QStringList pictures = storedOriginalFiles(*service, patientGuid, data.path());
        ASSERT_EQ(int(pictures.size()), stored);
        expectWholePlate(readPicture(pictures.back()), 400, 400);
        ASSERT_TRUE(waitFor([&] { return page->currentOstraState() == "Ready"; }, scaled(10000)));
    }
}

// A scan without a plate stores nothing and is told at every threshold the settings may hold, the
// lowest ones included (where the drum itself passes the threshold); nothing of it is left in the
// folder the program was started from.
TEST_F(AcquisitionOstra, AtEveryThresholdAScanWithoutAPlateStoresNothingAndIsTold)
{
    ASSERT_EQ(sim("add-bridge Ostra0001"), "ok");
    ASSERT_EQ(sim("rows Ostra0001 600"), "ok");
    const StartedFrom started;
    const struct {
        const char *name;
        std::vector<std::string> lines;
    } scans[] = {
        {"empty", {"picture Ostra0001 empty"}},
        {"faint", {"picture Ostra0001 faint"}},
        {"empty, between margin rows", {"picture Ostra0001 empty", "margins Ostra0001 20 20"}},
        {"faint, filling the field", {"picture Ostra0001 faint", "plate Ostra0001 1000 600 0 0"}},
        {"empty, a saturated band across the field",
         {"picture Ostra0001 empty", "plate Ostra0001 scanner", "margins Ostra0001 0 0", "band Ostra0001 0 200 1000 40"}},
    };
    for (const auto &scan : scans) {
        for (const char *threshold : {"1", "2", "50", "200"}) {
            SCOPED_TRACE(::testing::Message() << scan.name << " at " << threshold);
            page.reset();
            seen.clear();
            setThreshold(threshold);
            for (const std::string &line : scan.lines)
                ASSERT_EQ(sim(line), "ok");
            startReady("Ostra0001");
            page->on_pushButton_collection_clicked();
            ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, scaled(30000)));
            EXPECT_EQ(seen, QStringList{"Tips|No image plate was found in the scan; scan the plate again"});
            ASSERT_TRUE(waitFor([&] { return page->currentOstraState() == "Ready" && page->ostraPreList.isEmpty(); },
                                scaled(10000)));
            EXPECT_TRUE(page->strip().isEmpty());
            EXPECT_TRUE(server->received("/image/addImage").isEmpty());
        }
    }
    EXPECT_TRUE(storedOriginals(*service, patientGuid, data.path()).empty());
    EXPECT_TRUE(folderIsEmpty(started.folder.path()));
}

// A threshold the clipping cannot use, written into the settings by hand, is not used: the road
// decodes at 50 and the plate is stored, not every scan told that it has none.
TEST_F(AcquisitionOstra, AThresholdTheClippingCannotUseIsNotUsed)
{
    ASSERT_EQ(sim("add-bridge Ostra0001"), "ok");
    ASSERT_EQ(sim("rows Ostra0001 " + std::to_string(kRows)), "ok");
    int stored = 0;
    for (const char *threshold : {"211", "65535"}) {
        SCOPED_TRACE(threshold);
        page.reset();
        seen.clear();
        setThreshold(threshold);
        startReady("Ostra0001");
        page->on_pushButton_collection_clicked();
        ASSERT_TRUE(waitFor([&] { return server->receivedCount("/image/addImage") == stored + 1; }, scaled(30000)))
            << seen.join("; ").toStdString();
        ++stored;
        EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
        ASSERT_TRUE(
            waitFor([&] { return storedOriginalFiles(*service, patientGuid, data.path()).size() == stored; }, scaled(10000)));
        EXPECT_TRUE(samePixels(readPicture(storedOriginalFiles(*service, patientGuid, data.path()).back()),
                               expectedOstraPicture(ostra::scannerScene(kRows), 50)));
        ASSERT_TRUE(waitFor([&] { return page->currentOstraState() == "Ready"; }, scaled(10000)));
    }
}

TEST_F(AcquisitionOstra, EditionTwoStartsNoScannerRoad)
{
    sim("add-bridge Ostra0001");
    make("2");
    page->ReceiveOstra();
    QTest::qWait(300);
    EXPECT_EQ(page->findChild<QTimer *>("ostraTimer"), nullptr);
    EXPECT_EQ(combo("comboBox_ostra")->count(), 0);
}

TEST_F(AcquisitionOstra, EditionThreeListsTheScannerUnderItsProductName)
{
    make("3");
    feed({"Ostra0001"}, {});
    EXPECT_EQ(combo("comboBox_OEM")->itemText(0), "tevo PS0001");
    EXPECT_FALSE(combo("comboBox_ostra")->isVisibleTo(page.get()));
    EXPECT_EQ(combo("comboBox_ostra")->currentText(), "Ostra0001");

    // Losing it says that no device is there and empties the product list.
    feed({}, {});
    DeviceState *state = page->deviceStateWindow("Ostra");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(combo("comboBox_OEM")->count(), 0);
    EXPECT_FALSE(combo("comboBox_OEM")->isVisibleTo(page.get()));
}

TEST_F(AcquisitionOstra, OnlyTheSelectedScannersResultsCount)
{
    make();
    QSignalSpy control(page.get(), &PatientInterfaceAcquisition::SendControl);
    feed({"Ostra0001", "Ostra0002"}, {result("Ostra0002", 18)});
    EXPECT_EQ(page->currentOstraState(), "Ready");
    EXPECT_TRUE(combo("comboBox_ostra")->isEnabled());
    feed({"Ostra0001", "Ostra0002"}, {result("Ostra0002", 18), result("Ostra0001", 17)});
    EXPECT_EQ(page->currentOstraState(), "Collecting");
    EXPECT_EQ(page->ostraPreList.size(), 1);
    EXPECT_TRUE(control.isEmpty());
}

TEST_F(AcquisitionOstra, PlateThenCollectingMakesOneThumbnail)
{
    make();
    QSignalSpy jumps(page.get(), &PatientInterfaceAcquisition::SendJumpIntoDiagnosis);
    feed({"Ostra0001"}, {result("Ostra0001", 18)});
    EXPECT_TRUE(page->ostraPreList.isEmpty()) << "opened without a start: no thumbnail";
    feed({"Ostra0001"}, {result("Ostra0001", 19)});
    feed({"Ostra0001"}, {result("Ostra0001", 17)});
    feed({"Ostra0001"}, {result("Ostra0001", 17)});
    EXPECT_EQ(page->ostraPreList.size(), 1);
    EXPECT_EQ(page->strip().size(), 1);
    ASSERT_EQ(jumps.size(), 1);
    EXPECT_EQ(jumps.first().at(0).toString(), "ostra_start");

    // Ready again: the waiting thumbnail goes.
    feed({"Ostra0001"}, {result("Ostra0001", 16)});
    EXPECT_TRUE(page->ostraPreList.isEmpty());
    EXPECT_TRUE(page->strip().isEmpty());
}

// Scans that bring no picture keep nothing; the scanner that sent one is told it arrived, for it
// waits to hear that before it is ready for the next plate. Those lost on the way and those
// without a plate are told; a scan the scanner marked bad, or one without an image, is not.
TEST_F(AcquisitionOstra, ReceivedScanWithoutPictureOnlyAcknowledges)
{
    make();
    const QString lost = "Tips|The scan did not arrive from the scanner; scan the plate again";
    const struct {
        int status;
        int scanLoss;
        QString box;
    } cases[] = {
        {USBDEVICE_ImageReceived, USBSCAN_None, {}},
        {USBDEVICE_DataError, USBSCAN_BadTrailer, {}},
        {USBDEVICE_DataError, USBSCAN_BrokenOff, lost},
        {USBDEVICE_DataError, USBSCAN_TooLong, lost},
        {USBDEVICE_NoPlate, USBSCAN_None, "Tips|No image plate was found in the scan; scan the plate again"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.status << " " << c.scanLoss);
        delete page->ostraBox();
        seen.clear();
        QSignalSpy control(page.get(), &PatientInterfaceAcquisition::SendControl);
        feed({"Ostra0001"}, {result("Ostra0001", 19)});
        ASSERT_EQ(page->ostraPreList.size(), 1);
        USBDeviceData outcome = result("Ostra0001", c.status);
        outcome.state.scanLoss = c.scanLoss;
        feed({"Ostra0001"}, {outcome});
        ASSERT_EQ(control.size(), 1);
        EXPECT_EQ(control.first().at(0).toString(), "Ostra0001");
        EXPECT_EQ(control.first().at(1).value<USBCliSendCommand>(), USBCLI_RECEIVED);
        EXPECT_TRUE(page->ostraPreList.isEmpty());
        EXPECT_TRUE(server->received("/image/addImage").isEmpty());
        if (c.box.isEmpty()) {
            QTest::qWait(50);
            EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
        } else {
            ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }));
            EXPECT_EQ(seen, QStringList{c.box});
        }
        EXPECT_TRUE(page->strip().isEmpty());
    }
    seen.clear();

    // An empty decoded image says so.
    feed({"Ostra0001"}, {result("Ostra0001", USBDEVICE_ImageReceived, cv::Mat(), true)});
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QStringList{"Tips|Abnormal image data,failed to synthesize image"});
    EXPECT_TRUE(server->received("/image/addImage").isEmpty());
}

TEST_F(AcquisitionOstra, ScanWithoutWaitingThumbnailIsSavedAsANewOne)
{
    make();
    QSignalSpy jumps(page.get(), &PatientInterfaceAcquisition::SendJumpIntoDiagnosis);
    feed({"Ostra0001"}, {result("Ostra0001", USBDEVICE_ImageReceived, picture16(), true)});
    ASSERT_EQ(page->strip().size(), 1);
    EXPECT_TRUE(waitFor([&] { return page->strip().first()->isSaved; }));
    const QList<QJsonObject> posts = server->received("/image/addImage");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first().value("body").toObject().value("imageTime").toString(), "2026-12-17 08:00:00");
    ASSERT_EQ(jumps.size(), 1);
    EXPECT_EQ(jumps.first().at(0).toString(), "ostra_end");
}

TEST_F(AcquisitionOstra, ThirdUnknownMessageInARowShowsOneErrorBox)
{
    make("0", false);
    const struct
    {
        QList<int> statuses;
        bool box;
    } cases[] = {
        {{1004, 1004}, false},
        {{1004, 1004, 16, 1004, 1004}, false},
        {{1004, 1004, 1004}, true},
        {{1004, 1004, 1004, 1004, 1004}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<int>(c.statuses.begin(), c.statuses.end())));
        delete page->ostraBox();
        feed({"Ostra0001"}, {result("Ostra0001", 16)});
        CustomizeQMessageBox *first = nullptr;
        for (int s : c.statuses) {
            feed({"Ostra0001"}, {result("Ostra0001", s)});
            if (!first)
                first = page->ostraBox();
        }
        CustomizeQMessageBox *box = page->ostraBox();
        ASSERT_EQ(box != nullptr, c.box);
        if (box) {
            EXPECT_EQ(box, first) << "never a second Error box while one is open";
            EXPECT_EQ(box->property("ostraTitle").toString(), "Error");
            EXPECT_EQ(box->findChild<QLabel *>("label_text")->text(), "An unknown error occurred, please restart");
        }
    }
}

TEST_F(AcquisitionOstra, SilentScannerGivesOneNotRespondingBox)
{
    make("0", false);
    feed({"Ostra0001"}, {result("Ostra0001", 19)});
    ASSERT_EQ(page->ostraPreList.size(), 1);
    feed({"Ostra0001"}, {result("Ostra0001", USBDEVICE_NoResponse)});
    CustomizeQMessageBox *box = page->ostraBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->property("ostraTitle").toString(), "Error");
    EXPECT_EQ(box->findChild<QLabel *>("label_text")->text(), "The device is not responding, please restart Ostra");
    EXPECT_TRUE(page->ostraPreList.isEmpty());
    feed({"Ostra0001"}, {result("Ostra0001", USBDEVICE_NoResponse)});
    EXPECT_EQ(page->ostraBox(), box);
}

TEST_F(AcquisitionOstra, CollectButtonFollowsTheScannerState)
{
    make();
    QSignalSpy control(page.get(), &PatientInterfaceAcquisition::SendControl);
    page->on_pushButton_collection_clicked();
    EXPECT_EQ(seen, QStringList{"tips|No devices are currently available"});
    EXPECT_TRUE(control.isEmpty());

    feed({"Ostra0001"}, {result("Ostra0001", 16)});
    EXPECT_EQ(button(), "Open");
    QTest::qWait(800); // the button's lock-out between two presses
    page->on_pushButton_collection_clicked();
    ASSERT_EQ(control.size(), 1);
    EXPECT_EQ(control.last().at(0).toString(), "Ostra0001");
    EXPECT_EQ(control.last().at(1).value<USBCliSendCommand>(), USBCLI_OPEN);

    feed({"Ostra0001"}, {result("Ostra0001", 18)});
    EXPECT_EQ(button(), "Close");
    ASSERT_EQ(page->ostraPreList.size(), 1) << "the start asked for makes the collecting thumbnail";
    QTest::qWait(800);
    page->on_pushButton_collection_clicked();
    ASSERT_EQ(control.size(), 2);
    EXPECT_EQ(control.last().at(1).value<USBCliSendCommand>(), USBCLI_CLOSE);
    EXPECT_TRUE(page->ostraPreList.isEmpty());

    feed({"Ostra0001"}, {result("Ostra0001", 17)});
    QTest::qWait(800);
    seen.clear();
    page->on_pushButton_collection_clicked();
    EXPECT_EQ(control.size(), 2);
    EXPECT_EQ(seen, QStringList{"warning|Scanning, please wait!"});
}
