// The acquisition page's Ostra road: the simulated scanners on both transports end to end with
// the data-server stand-in, and the page's answers to the manager's results.
#include "SimHarness.h"

#include "AcquisitionFixture.h"

#include <QComboBox>
#include <QSignalSpy>

#include "Mask/DeviceState.h"
#include "Setting/SettingStore.h"

using ostratest::sim;

namespace {

constexpr int kOstraRow = 3;

class AcquisitionOstra : public AcquisitionFixture
{
protected:
    void SetUp() override
    {
        AcquisitionFixture::SetUp();
        ostratest::useSimulator();
        startServer();
        SettingStore store;
        store.GetOstraTimeSetting();
        ASSERT_TRUE(store.UpdateOstraTimeSetting({"20", "3"}));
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
};

class AcquisitionOstraTransports : public AcquisitionOstra, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        AcquisitionOstra::SetUp();
        name = GetParam() ? QStringLiteral("Ostra_CY") : QStringLiteral("Ostra0001");
        ASSERT_EQ(sim((GetParam() ? "add-controller " : "add-bridge ") + dev()), "ok");
        ASSERT_EQ(sim("rows " + dev() + " 300"), "ok");
    }
    std::string dev() const { return name.toStdString(); }
    // Starts the road and waits until the scanner is listed and ready.
    void startReady()
    {
        make();
        page->ReceiveOstra();
        ASSERT_TRUE(waitFor([&] { return page->ostraScanners().contains(name); }));
        EXPECT_EQ(combo("comboBox_ostra")->currentText(), name);
        ASSERT_TRUE(waitFor([&] { return sim("state " + dev()) == "16"; }));
    }
    QString name;
};

}  // namespace

TEST_P(AcquisitionOstraTransports, ScanBecomesACollectingThumbnailThenASavedOstraImage)
{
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
    ASSERT_TRUE(waitFor([&] { return !server->received("/image/addImage").isEmpty(); }, 30000));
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
}

TEST_P(AcquisitionOstraTransports, BadTrailerDropsTheCollectingThumbnailAndSavesNothing)
{
    startReady();
    sim("fault " + dev() + " bad-trailer on");
    QSignalSpy jumps(page.get(), &PatientInterfaceAcquisition::SendJumpIntoDiagnosis);
    page->on_pushButton_collection_clicked();
    ASSERT_TRUE(waitFor([&] { return !page->ostraPreList.isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return page->ostraPreList.isEmpty(); }, 30000));
    EXPECT_TRUE(page->strip().isEmpty());
    EXPECT_TRUE(server->received("/image/addImage").isEmpty());
    EXPECT_TRUE(rawScans().isEmpty());
    EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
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

// A scan without an image, and a bad scan, keep nothing; the scanner that sent either is told it
// arrived, for it waits to hear that before it is ready for the next plate.
TEST_F(AcquisitionOstra, ReceivedScanWithoutImageOrBadScanOnlyAcknowledges)
{
    make();
    for (int status : {int(USBDEVICE_ImageReceived), int(USBDEVICE_DataError)}) {
        SCOPED_TRACE(status);
        QSignalSpy control(page.get(), &PatientInterfaceAcquisition::SendControl);
        feed({"Ostra0001"}, {result("Ostra0001", 19)});
        ASSERT_EQ(page->ostraPreList.size(), 1);
        feed({"Ostra0001"}, {result("Ostra0001", status)});
        ASSERT_EQ(control.size(), 1);
        EXPECT_EQ(control.first().at(0).toString(), "Ostra0001");
        EXPECT_EQ(control.first().at(1).value<USBCliSendCommand>(), USBCLI_RECEIVED);
        EXPECT_TRUE(page->ostraPreList.isEmpty());
        EXPECT_TRUE(server->received("/image/addImage").isEmpty());
    }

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
