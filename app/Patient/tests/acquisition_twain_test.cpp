// The acquisition page's TWAIN road against the simulated TWAIN manager: the sources' row and
// list, the collect button's start and stop, and the pictures a source delivers.
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "AcquisitionFixture.h"
#include "Global/Global.h"
#include "StoredPictures.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Setting/SettingStore.h"
#include "Tools/tests/OnDisk.h"
#include "Twain/QTwain.h"
#include "quillon/testing/TestSupport.h"
#include "TwainStandin.h"
#include "twain_test_support.h"

using namespace std::chrono_literals;
using quillon::testing::waitUntil;

namespace {

class AcquisitionTwain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Global::setDataRoot(dir.path());
        QDir().mkpath(dir.path() + "/Config");
        // Every message box is answered and noted.
        answerer.setInterval(10);
        QObject::connect(&answerer, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<CustomizeQMessageBox *>(w);
                if (!box || !box->isVisible())
                    continue;
                boxes << box->windowTitle() + "|" + box->findChild<QLabel *>("label_text")->text();
                box->on_pushButton_yes_clicked();
            }
        });
        answerer.start();
    }
    void TearDown() override
    {
        delete page;
        Global::setDataRoot(QString());
    }
    void ini(const QString &file, const QByteArray &text)
    {
        ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());  // never under a write still pending
        QFile f(dir.path() + "/Config/" + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // The page of an edition, shown (which lists the TWAIN sources).
    void make(const QString &edition = "0")
    {
        ini("HVKOEM.ini", "[Logo]\nlogo=" + edition.toUtf8() + "\n");
        ini("HVKWifiDevice.ini", "[DefaultDevice]\ndefaultDevice=0\n");
        page = new PatientInterfaceAcquisition(nullptr, nullptr);
        page->resize(1100, 700);
        page->show();
    }
    QStringList rows() const
    {
        QStringList out;
        const QAbstractItemModel *m = page->findChild<QTableView *>("tableView")->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString();
        return out;
    }
    QStringList sourceNames() const
    {
        QStringList out;
        const auto *combo = page->findChild<QComboBox *>("comboBox_twainSource");
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }
    QPushButton *button() const { return page->findChild<QPushButton *>("pushButton_collection"); }
    bool shown(const char *name) const { return page->findChild<QWidget *>(name)->isVisibleTo(page); }
    // A press of the collect button after the lock-out of the previous one has passed.
    void press()
    {
        quillon::testing::settle(750);
        page->on_pushButton_collection_clicked();
    }
    // Selects the "TWAIN" row (the last one) and a patient.
    void selectTwain()
    {
        page->setDeviceList(rows().size() - 1);
        ASSERT_EQ(page->currentSource(), "TWAIN");
        page->ReceivePatientChanged("p1");
    }

    QTemporaryDir dir;
    QTimer answerer;
    QStringList boxes;
    PatientInterfaceAcquisition *page = nullptr;
};

}  // namespace

TEST_F(AcquisitionTwain, SourcesFillTheListAndAddTheTwainRow)
{
    struct Case {
        const char *edition;
        QStringList rows;
    };
    const Case cases[] = {{"0", {"Kovo", "Sensor", "File Import", "Ostra", "TWAIN"}},
                          {"1", {"Kovo", "BREVIN-ECO", "File Import", "TWAIN"}},
                          {"3", {"tevo DS", "File Import", "tevo PS", "TWAIN"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.edition);
        TwainStandinFolder folder;
        make(c.edition);
        EXPECT_EQ(rows(), c.rows);
        // Every row, the last one too, is in sight without scrolling.
        QTableView *list = page->findChild<QTableView *>("tableView");
        quillon::testing::settle(50);
        for (int r = 0; r < c.rows.size(); ++r)
            EXPECT_LE(list->visualRect(list->model()->index(r, 0)).bottom(), list->viewport()->height() - 1) << r;
        EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(sourceNames(), QStringList({"Simulated Scanner A", "Simulated Scanner B"}));
        EXPECT_FALSE(shown("comboBox_twainSource"));

        page->setDeviceList(c.rows.size() - 1);
        EXPECT_EQ(page->currentSource(), "TWAIN");
        EXPECT_TRUE(shown("comboBox_twainSource"));
        for (const char *other : {"comboBox_wifi", "comboBox_sensor", "comboBox_ostra", "comboBox_OEM"})
            EXPECT_FALSE(shown(other)) << other;
        EXPECT_EQ(button()->text(), "Open");

        // A second show lists nothing again.
        page->hide();
        page->show();
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(sourceNames().size(), 2);
        delete page;
        page = nullptr;
    }
}

TEST_F(AcquisitionTwain, WithoutSourcesThereIsNoTwainRow)
{
    for (bool withManager : {true, false}) {
        SCOPED_TRACE(withManager);
        TwainStandinFolder folder(withManager);
        if (withManager)
            folder.control("sources", "");
        make("0");
        EXPECT_EQ(rows(), QStringList({"Kovo", "Sensor", "File Import", "Ostra"}));
        EXPECT_TRUE(sourceNames().isEmpty());
        page->setDeviceList(4);
        EXPECT_EQ(page->currentSource(), "Ostra") << "a row past the list stays the Ostra road";
        delete page;
        page = nullptr;
    }
}

TEST_F(AcquisitionTwain, CollectButtonStartsAndClosesTheRoad)
{
    TwainStandinFolder folder;
    folder.control("notices", "0");  // the source sends no picture
    make("0");
    selectTwain();
    auto *combo = page->findChild<QComboBox *>("comboBox_twainSource");
    combo->setCurrentIndex(1);

    press();
    EXPECT_TRUE(page->isTwainOpen());
    EXPECT_EQ(button()->text(), "Close");
    EXPECT_TRUE(page->twainInterface()->sourceEnabled());
    EXPECT_TRUE(folder.log().contains("CONTROL IDENTITY OPENDS Simulated Scanner B -> 0")) << folder.log().toStdString();

    // Closing the road only changes the button: the source closes when it asks to.
    press();
    EXPECT_FALSE(page->isTwainOpen());
    EXPECT_EQ(button()->text(), "Open");
    EXPECT_FALSE(folder.log().contains("DISABLEDS"));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(", ").toStdString();
}

TEST_F(AcquisitionTwain, ASourceThatCannotStartLeavesTheRoadClosed)
{
    TwainStandinFolder folder;
    folder.control("enable", "refuse");
    make("0");
    selectTwain();
    press();
    EXPECT_FALSE(page->isTwainOpen());
    EXPECT_EQ(button()->text(), "Open");
    EXPECT_TRUE(waitUntil([&] { return !boxes.isEmpty(); }, 10s));
    EXPECT_EQ(boxes, QStringList({"tips|No devices are currently available"}));
}

// A 16-bit grey picture is not taken, and the box says its depth is why (not broken data).
TEST_F(AcquisitionTwain, APictureOfADepthNotTakenIsToldByItsDepthAndNotKept)
{
    TwainStandinFolder folder;
    folder.control("depth", "16");
    make("0");
    selectTwain();
    press();
    ASSERT_TRUE(page->isTwainOpen());
    ASSERT_TRUE(waitUntil([&] { return !boxes.isEmpty(); }, 10s));
    EXPECT_EQ(boxes, QStringList({"Tips|The TWAIN source sent a picture of 16 bits per pixel, which is not taken; set "
                                  "the source to 8-bit grey or 24-bit colour"}));
    EXPECT_TRUE(page->strip().isEmpty());
}

// A source whose window the user closes ends the road: the button reads "Open" again, and the
// next press opens the source anew.
TEST_F(AcquisitionTwain, ASourceClosedByTheUserEndsTheRoad)
{
    TwainStandinFolder folder;
    folder.control("closerequest", "1");
    SettingStore store;
    store.UpdateDICOMStorageSetting({"1"});  // no saving: the first call writes the defaults
    ASSERT_TRUE(store.UpdateDICOMStorageSetting({"1"}));
    make("0");
    selectTwain();
    press();
    ASSERT_TRUE(waitUntil([&] { return !page->twainInterface()->sourceOpen(); }, 10s));
    EXPECT_FALSE(page->isTwainOpen());
    EXPECT_EQ(button()->text(), "Open");
    ASSERT_TRUE(waitUntil([&] { return page->strip().size() == 1; }, 10s));
    press();
    EXPECT_EQ(folder.log().count("CONTROL IDENTITY OPENDS"), 2) << folder.log().toStdString();
    EXPECT_TRUE(page->isTwainOpen());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(", ").toStdString();
}

// Two transfer-ready notices announcing two images each give four thumbnails of the road "TWAIN"
// with the configured measurement factor; saving is left out (storage "1").
TEST_F(AcquisitionTwain, EveryPendingImageGivesAThumbnail)
{
    TwainStandinFolder folder;
    folder.control("images", "2");
    folder.control("notices", "2");
    ini("HVKMeasurementFactor.ini", "[MeasurementFactor]\nmeasurementFactor=0.035\n");
    SettingStore store;
    store.UpdateDICOMStorageSetting({"1"});  // the first call writes the defaults
    ASSERT_TRUE(store.UpdateDICOMStorageSetting({"1"}));
    make("0");
    selectTwain();
    press();
    ASSERT_TRUE(page->isTwainOpen());
    ASSERT_TRUE(waitUntil([&] { return page->strip().size() >= 4; }, 10s));
    quillon::testing::settle(300);
    ASSERT_EQ(page->strip().size(), 4);
    for (const PatientCollectionPreview *thumb : page->strip()) {
        EXPECT_EQ(thumb->source, "TWAIN");
        EXPECT_FLOAT_EQ(thumb->measurementFactor, 0.035f);
        EXPECT_EQ(thumb->patientId, "p1");
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(", ").toStdString();
    EXPECT_EQ(folder.log().count("IMAGE IMAGENATIVEXFER GET ok -> 6"), 4);
    EXPECT_TRUE(page->isTwainOpen());
}

// A transfer that brings no picture ends the road instead of leaving it waiting; a failed one
// says so, one the user cancelled at the source does not.
TEST_F(AcquisitionTwain, ATransferWithoutPictureEndsTheRoad)
{
    struct Case {
        const char *mode;
        QStringList boxes;
    };
    const Case cases[] = {{"fail", {"Tips|The image transfer from the TWAIN source failed"}}, {"cancel", {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        TwainStandinFolder folder;
        folder.control("transfer", c.mode);
        boxes.clear();
        make("0");
        selectTwain();
        press();
        ASSERT_TRUE(waitUntil([&] { return folder.log().contains("IMAGE IMAGENATIVEXFER GET " + QString(c.mode)); }, 10s));
        ASSERT_TRUE(waitUntil([&] { return !page->isTwainOpen(); }, 10s));
        EXPECT_EQ(button()->text(), "Open");
        quillon::testing::settle(200);
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_TRUE(page->strip().isEmpty());
        delete page;
        page = nullptr;
    }
}

namespace {

// The TWAIN road with the data-server stand-in and the settings the program writes itself.
class AcquisitionTwainSaved : public AcquisitionFixture
{
protected:
    void SetUp() override
    {
        AcquisitionFixture::SetUp();
        startServer();
    }
    void make()
    {
        writeEdition("0");
        showPage(service.get(), patientGuid);
        const auto *list = page->findChild<QTableView *>("tableView");
        page->setDeviceList(list->model()->rowCount() - 1);
        ASSERT_EQ(page->currentSource(), "TWAIN");
        answerer.start();
    }
    void press()
    {
        quillon::testing::settle(750);
        page->on_pushButton_collection_clicked();
    }
    // The stand-in's colour picture as the page must store it: grey by its own red, green and blue.
    static cv::Mat expectedGrey(int width, int height)
    {
        cv::Mat colour(height, width, CV_8UC3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t c = twainstandin::pixel(24, x, y);
                colour.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(c & 0xff), uchar((c >> 8) & 0xff), uchar((c >> 16) & 0xff));
            }
        cv::Mat grey;
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
        return grey;
    }
};

}  // namespace

// Four acquisitions in one run on one page: a picture, a failed transfer, a cancelled one and
// a picture again. Each starts as the first did, and the server holds the two pictures the
// source delivered, each grey by its own colours.
TEST_F(AcquisitionTwainSaved, EveryAcquisitionInOneRunStartsAndItsPictureIsStored)
{
    TwainStandinFolder folder;
    make();
    struct Step {
        const char *transfer;
        int width;
        QStringList boxes;
    };
    const Step steps[] = {{"ok", 37, {}},
                          {"fail", 37, {"Tips|The image transfer from the TWAIN source failed"}},
                          {"cancel", 37, {}},
                          {"ok", 53, {}}};
    std::vector<cv::Mat> expected;
    int pictures = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(::testing::Message() << step.transfer << " " << step.width);
        folder.control("transfer", step.transfer);
        folder.control("width", QByteArray::number(step.width).constData());
        seen.clear();
        if (page->isTwainOpen())
            press();  // the road still open after a picture is closed first
        ASSERT_FALSE(page->isTwainOpen());
        const int logged = folder.log().size();
        press();
        ASSERT_TRUE(waitFor([&] { return folder.log().mid(logged).contains("IMAGE IMAGENATIVEXFER GET " + QString(step.transfer)); }))
            << folder.log().mid(logged).toStdString() << seen.join("; ").toStdString();
        EXPECT_TRUE(folder.log().mid(logged).contains("CONTROL CAPABILITY SET XFERCOUNT INT16 -1 -> 0\n"
                                                      "CONTROL USERINTERFACE ENABLEDS -> 0\n"));
        if (QByteArray(step.transfer) == "ok") {
            ++pictures;
            expected.push_back(expectedGrey(step.width, 5));
            ASSERT_TRUE(waitFor([&] { return int(savedImages().size()) == pictures; }, 20000));
            EXPECT_TRUE(page->isTwainOpen());
        } else {
            ASSERT_TRUE(waitFor([&] { return !page->isTwainOpen(); }));
        }
        quillon::testing::settle(200);
        EXPECT_EQ(seen, step.boxes);
        EXPECT_EQ(int(savedImages().size()), pictures);
    }
    const std::vector<cv::Mat> stored = storedOriginals(*service, patientGuid, data.path());
    ASSERT_EQ(stored.size(), expected.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(samePixels(stored[i], expected[i]))
            << stored[i].cols << "x" << stored[i].rows << " type " << stored[i].type();
    }
    for (const QJsonObject &body : savedImages())
        EXPECT_EQ(body.value("source").toString(), "TWAIN");
}
