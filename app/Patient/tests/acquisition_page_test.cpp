// The acquisition page on its own, with its settings in a temporary data root.
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "Global/Global.h"
#include "HVKWidget/adulttooth.h"
#include "HVKWidget/childtooth.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Mask/tests/BoxAnswerer.h"
#include "Mask/DeviceState.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Setting/SettingStore.h"
#include "Tools/tests/OnDisk.h"
#include <quillon/testing/TestSupport.h>

namespace {

// Gives each test an empty data root of its own. The page is not made in SetUp but by make(),
// because its settings files have to be written first. The fixture owns the page: a test that
// deletes it must set the pointer to null or make another one.
class AcquisitionPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here keeps the test body from running, so no test works without its
        // folder.
        ASSERT_TRUE(dir.isValid());
        Global::setDataRoot(dir.path());
        QDir().mkpath(dir.path() + "/Config");
    }
    void TearDown() override
    {
        // The page goes before the data root is reset, because its destructor still writes
        // settings, as the teardown test checks. In the other order they would land outside the
        // temporary folder. Deleting a null page is harmless.
        delete page;
        Global::setDataRoot(QString());
    }
    // The file as a hand edit leaves it, once the program's own writes are on disk.
    void ini(const QString &file, const QByteArray &text)
    {
        // A failed ASSERT leaves just this helper; the failure is recorded, but the calling test
        // goes on.
        ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());
        QFile f(dir.path() + "/Config/" + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // The page takes both values from the files when it is constructed, so they are written first.
    // defaultDevice is a row index counted from 0: in edition "0" the value "3" selects the fourth
    // row, Ostra. The page gets neither a service nor a patient list.
    void make(const QString &edition = "0", const QString &defaultDevice = "0")
    {
        ini("HVKOEM.ini", "[Logo]\nlogo=" + edition.toUtf8() + "\n");
        ini("HVKWifiDevice.ini", "[DefaultDevice]\ndefaultDevice=" + defaultDevice.toUtf8() + "\n");
        page = new PatientInterfaceAcquisition(nullptr, nullptr);
    }
    // Reads the names from the model, so the page need not be shown.
    QStringList rows() const
    {
        QStringList out;
        const QAbstractItemModel *m = page->findChild<QTableView *>("tableView")->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString();
        return out;
    }
    QString buttonText() const { return page->findChild<QPushButton *>("pushButton_collection")->text(); }

    // Runs action and answers every message box it opens with answerYes; returns the boxes' texts.
    QStringList boxes(const std::function<void()> &action, bool answerYes = true)
    {
        QStringList seen;
        QTimer poll;
        poll.setInterval(10);
        // A message box runs its own event loop inside action(), and this timer fires in that
        // loop. Without it the first box would block the test for good. The timer ends with this
        // function, so a box that opens after action() has returned is neither recorded nor
        // answered.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<CustomizeQMessageBox *>(w);
                // A box that has been answered may still exist as a hidden widget; skipping it
                // keeps it from being listed twice.
                if (!box || !box->isVisible())
                    continue;
                // Recorded before the click, as the box may not outlast its answer.
                seen << box->windowTitle() + "|" + box->findChild<QLabel *>("label_text")->text();
                if (answerYes)
                    box->on_pushButton_yes_clicked();
                else
                    box->on_pushButton_no_clicked();
            }
        });
        poll.start();
        action();
        return seen;
    }
    // Adds a thumbnail with a small grey picture under an id chosen by the test. It is filed under
    // the current patient, so ReceivePatientChanged has to come first. It is not selected by this
    // helper, and the page looks after it from here on.
    PatientCollectionPreview *thumb(const QString &id)
    {
        auto *p = new PatientCollectionPreview(page->currentPatientId(), nullptr, id, cv::Mat(40, 60, CV_8UC1, cv::Scalar(90)),
                                               "2026-12-17 08:00:00", "File Import", {});
        page->addPreview(p);
        return p;
    }
    // Lists the first argument of each recorded signal in the order sent, so a test can compare
    // the whole sequence of commands.
    QStringList commands(const QSignalSpy &spy) const
    {
        QStringList out;
        for (const QList<QVariant> &a : spy)
            out << a.at(0).toString();
        return out;
    }

    QTemporaryDir dir;
    PatientInterfaceAcquisition *page = nullptr;
};

TEST_F(AcquisitionPage, RowsAndDefaultRowPerEdition)
{
    make("0", "3");
    EXPECT_EQ(rows(), QStringList({"Kovo", "Sensor", "File Import", "Ostra"}));
    EXPECT_EQ(page->currentSource(), "Ostra");
    EXPECT_EQ(buttonText(), "Open");
    // isVisibleTo asks whether the widget would show if the page did. The page is never shown
    // here, so isVisible() would be false for each of its widgets and prove nothing.
    EXPECT_FALSE(page->findChild<QComboBox *>("comboBox_OEM")->isVisibleTo(page));
    delete page;
    page = nullptr;

    make("3", "1");
    EXPECT_EQ(rows(), QStringList({"tevo DS", "File Import", "tevo PS"}));
    EXPECT_EQ(page->currentSource(), "File Import");
    EXPECT_EQ(buttonText(), "Import");
    EXPECT_FALSE(page->findChild<QDoubleSpinBox *>("doubleSpinBox_Voltage")->isVisibleTo(page));
    EXPECT_FALSE(page->findChild<QComboBox *>("comboBox_ostra")->isVisibleTo(page));
    // The row listed as "tevo PS" still has "Ostra" as its source: the edition changes the listed
    // name, not the name used inside the program.
    page->setDeviceList(2);
    EXPECT_EQ(page->currentSource(), "Ostra");
    EXPECT_TRUE(page->findChild<QComboBox *>("comboBox_OEM")->isVisibleTo(page));
}

TEST_F(AcquisitionPage, CollectGuardsAndLockOut)
{
    // The Tarn road is switched off, so the sensor row has no control to start.
    SettingStore store;
    store.GetSensorOpenTimeSetting();
    ASSERT_TRUE(store.UpdateSensorOpenTimeSetting({"0", "10"}));
    make("0", "0");
    // Title and text as boxes() joins them. The comparison is exact, so the lower-case title here
    // and the "Tips" of the disabled module are two different expectations.
    const QString noDevice = "tips|No devices are currently available";
    // Without a patient every press asks for one and starts no lock-out.
    EXPECT_EQ(boxes([&] { page->on_pushButton_collection_clicked(); }), QStringList({"Warning|Please select a patient!"}));
    EXPECT_EQ(boxes([&] { page->on_pushButton_collection_clicked(); }), QStringList({"Warning|Please select a patient!"}));

    page->ReceivePatientChanged("p1");
    EXPECT_EQ(boxes([&] { page->on_pushButton_collection_clicked(); }), QStringList({noDevice}));
    // A second press within the lock-out shows nothing.
    EXPECT_EQ(boxes([&] { page->on_pushButton_collection_clicked(); }), QStringList());
    // Long enough for the lock-out to end. Without the wait the next press would be swallowed and
    // its list of boxes would be empty.
    QTest::qWait(750);
    page->setDeviceList(1);
    EXPECT_EQ(boxes([&] { page->on_pushButton_collection_clicked(); }), QStringList({"Tips|The module is disabled"}));
    QTest::qWait(750);
    page->setDeviceList(3);
    EXPECT_EQ(boxes([&] { page->on_pushButton_collection_clicked(); }), QStringList({noDevice}));
}

TEST_F(AcquisitionPage, ClosingThumbnails)
{
    make();
    page->ReceivePatientChanged("p1");
    QSignalSpy jump(page, &PatientInterfaceAcquisition::SendJumpIntoDiagnosis);
    thumb("a");
    PatientCollectionPreview *b = thumb("b");
    PatientCollectionPreview *c = thumb("c");

    // The shown last one gives way to the one before it, a shown middle one to the next.
    c->setSelected();
    page->CloseItem("c");
    EXPECT_EQ(page->shownImageId(), "b");
    EXPECT_EQ(page->localIds(), QStringList({"a", "b"}));
    thumb("d");
    // Puts b among the Kovo thumbnails, which is why closing it sends "kovo_clear" while closing c
    // sent nothing. The strip is a, b, d at this point, so d is next in line to be shown.
    page->kovoPreList << b;
    b->setSelected();
    page->CloseItem("b");
    EXPECT_EQ(page->shownImageId(), "d");
    EXPECT_EQ(commands(jump), QStringList({"kovo_clear"}));
    // Neither shown nor in the Kovo list, so its closing changes nothing but the strip: d stays
    // and no further command is sent.
    page->CloseItem("a");
    EXPECT_EQ(commands(jump), QStringList({"kovo_clear"}));
    EXPECT_EQ(page->localIds(), QStringList({"d"}));

    // The last one resets the collection.
    page->ReceivePressed("Adult", "u3");
    page->CloseItem("d");
    EXPECT_TRUE(page->strip().isEmpty());
    EXPECT_TRUE(page->localIds().isEmpty());
    EXPECT_EQ(page->shownImageId(), "");
    EXPECT_EQ(page->currentToothLocation(), "");
    // The second command comes from closing d, which was never put in the Kovo list: emptying the
    // strip sends it as well.
    EXPECT_EQ(commands(jump), QStringList({"kovo_clear", "kovo_clear"}));
}

TEST_F(AcquisitionPage, CloseItemsOnlyForThumbnailsInTheStrip)
{
    make();
    page->ReceivePatientChanged("p1");
    thumb("a");
    PatientCollectionPreview *b = thumb("b");
    QSignalSpy jump(page, &PatientInterfaceAcquisition::SendJumpIntoDiagnosis);
    // Never added to the strip. It also lives on the stack, so the page must leave it alone and
    // may not delete it.
    PatientCollectionPreview gone("p1");
    page->CloseItems({&gone}, "Ostra");
    EXPECT_TRUE(jump.isEmpty());
    // The command follows from the source name, "Ostra" giving "ostra_clear", and is sent once a
    // thumbnail of the strip was really closed.
    page->CloseItems({b}, "Ostra");
    EXPECT_EQ(commands(jump), QStringList({"ostra_clear"}));
    EXPECT_EQ(page->localIds(), QStringList({"a"}));
}

TEST_F(AcquisitionPage, StripKeepsTenThumbnails)
{
    make();
    page->setStorage("1");
    page->ReceivePatientChanged("p1");
    QStringList made;
    // Eleven arrivals are one more than the strip holds. The first image has to give way, so the
    // ids left are those from index 1 on, and the newest is the one shown.
    for (int i = 0; i < 11; ++i) {
        page->GetImage("p1", cv::Mat(30, 40, CV_16UC1, cv::Scalar(1000 + i)), "File Import", 0.02f,
                       "2026-12-17 08:00:00", false);
        // Read after each arrival, because the page makes up the id itself and the first one is
        // gone from the strip at the end.
        made << page->localIds().last();
    }
    EXPECT_EQ(page->strip().size(), 10);
    EXPECT_EQ(page->localIds(), made.mid(1));
    EXPECT_EQ(page->shownImageId(), made.last());
    for (const QString &id : made)
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch()) << id.toStdString();
}

TEST_F(AcquisitionPage, EmptyImagesAndBrokenThumbnails)
{
    make();
    page->ReceivePatientChanged("p1");
    // An empty picture is reported in one box and leaves no thumbnail behind.
    EXPECT_EQ(boxes([&] { page->GetImage("p1", cv::Mat(), "Sensor", 0.02f, "2026-12-17 08:00:00", false); }),
              QStringList({"Tips|Failed to load image"}));
    EXPECT_TRUE(page->strip().isEmpty());
    thumb("a");
    // A thumbnail with neither picture nor animation is removed when it is clicked.
    auto *broken = new PatientCollectionPreview("p1");
    // This constructor gets only the patient, so the id is set by hand; localIds() needs it to
    // show that "b" is gone.
    broken->itemId = "b";
    page->addPreview(broken);
    // Selecting it makes the page remove the very thumbnail the call was made on, so the pointer
    // is not used afterwards.
    EXPECT_EQ(boxes([&] { broken->setSelected(); }), QStringList({"Tips|Current image error, will be deleted"}));
    EXPECT_EQ(page->localIds(), QStringList({"a"}));
}

TEST_F(AcquisitionPage, ExitCheckAndSwitchQuestions)
{
    make();
    page->ReceivePatientChanged("p1");
    QSignalSpy answer(page, &PatientInterfaceAcquisition::SendChangePatient);
    // With an empty strip there is nothing to ask: the signal comes at once and says yes.
    page->ReceiveChangePatient(4, "p2", "Click");
    ASSERT_EQ(answer.size(), 1);
    EXPECT_TRUE(answer.at(0).at(0).toBool());

    PatientCollectionPreview *a = thumb("a");
    thumb("b");
    // Thumbnails without a failed save bring the plain question. The answer No is sent on as
    // false, not kept silent.
    EXPECT_EQ(boxes([&] { page->ReceiveChangePatient(4, "p2", "Click"); }, false),
              QStringList({"Tips|Do you want to switch patient?"}));
    ASSERT_EQ(answer.size(), 2);
    EXPECT_FALSE(answer.at(1).at(0).toBool());

    // One failed save changes the question to the one that counts the images. After Yes the signal
    // carries the wanted patient as its third argument.
    page->failedSaves << a;
    EXPECT_EQ(boxes([&] { page->ReceiveChangePatient(4, "p2", "Click"); }),
              QStringList({"Tips|1 images are not saved. Do you want to discard it and switch patient?"}));
    ASSERT_EQ(answer.size(), 3);
    EXPECT_TRUE(answer.at(2).at(0).toBool());
    EXPECT_EQ(answer.at(2).at(2).toString(), "p2");
    // Escape or the box's close button stays with this patient, as No does: the list is told.
    for (const auto key : {BoxAnswerer::Escape, BoxAnswerer::Close}) {
        BoxAnswerer answerer(key);
        // Each round has to add exactly one signal. The failed save is still listed after the Yes
        // above, so the same question comes up again in both rounds.
        const int before = answer.size();
        page->ReceiveChangePatient(4, "p2", "Click");
        EXPECT_EQ(answerer.texts, QStringList{"1 images are not saved. Do you want to discard it and switch patient?"});
        ASSERT_EQ(answer.size(), before + 1) << (key == BoxAnswerer::Escape ? "Escape" : "close button");
        EXPECT_FALSE(answer.last().at(0).toBool());
    }

    // Both are passed by reference and filled by the page. idle starts as true, so it is the
    // second call that shows the page turning it off.
    bool idle = true;
    int unsaved = 0;
    page->ReceiveExitApp(idle, unsaved);
    EXPECT_TRUE(idle);
    EXPECT_EQ(unsaved, 1);
    // The same thumbnail now stands in three lists. The count rises from 1 to 2, so one thumbnail
    // can count more than once, yet not once for each list.
    page->pendingSaves << a;
    page->kpPreList << a;
    unsaved = 0;
    page->ReceiveExitApp(idle, unsaved);
    EXPECT_FALSE(idle);
    EXPECT_EQ(unsaved, 2);
    // A collecting device refuses the switch outright.
    QSignalSpy refused(page, &PatientInterfaceAcquisition::SendChangePatient);
    // Called without boxes(), since no question may appear here; one would wait for an answer that
    // nobody gives.
    page->ReceiveChangePatient(1, "p3", "Click");
    ASSERT_EQ(refused.size(), 1);
    EXPECT_FALSE(refused.at(0).at(0).toBool());
}

TEST_F(AcquisitionPage, ToothChartsAndRegions)
{
    make();
    QSignalSpy adult(page, &PatientInterfaceAcquisition::SendToothLocationAdult);
    page->ReceivePressed("Adult", "u3");
    page->ReceivePressed("Adult", "u5");
    // A press on the other chart clears the first one and starts over.
    page->ReceivePressed("Child", "u6");
    EXPECT_EQ(page->currentPatientType(), "Child");
    EXPECT_EQ(page->currentToothLocation(), "u6");
    EXPECT_EQ(page->currentToothRegions(), QStringList({"2"}));
    // The two adult presses sent nothing to this signal. Its single entry is the empty location
    // sent when the press on the child chart cleared the adult one.
    ASSERT_EQ(adult.size(), 1);
    EXPECT_EQ(adult.at(0).at(0).toString(), "");

    auto *child = page->findChild<ChildTooth *>();
    auto *adultChart = page->findChild<AdultTooth *>();
    ASSERT_TRUE(child && adultChart);
    // Pressing a child tooth changes the patient type but does not bring up the child chart; that
    // takes ReceivePatientTypeClicked.
    EXPECT_FALSE(child->isVisibleTo(page));
    page->ReceivePatientTypeClicked("Child"); // only the charts' lower-case names switch
    EXPECT_FALSE(child->isVisibleTo(page));
    page->ReceivePatientTypeClicked("child");
    EXPECT_TRUE(child->isVisibleTo(page));
    EXPECT_FALSE(adultChart->isVisibleTo(page));
    page->ReceivePatientTypeClicked("adult");
    EXPECT_FALSE(child->isVisibleTo(page));
}

TEST_F(AcquisitionPage, ToothNumberingFromTheSettings)
{
    // Written before make(), as the page reads its numbering when it is constructed. With "fdi" in
    // the file the page starts on "Palmer"; a code received later applies at once.
    ini("HVKSetting.ini", "[BaseSetting]\nImagePath=\nDataPath=\nToothCode=fdi\n");
    make();
    EXPECT_EQ(page->currentToothCode(), "Palmer");
    page->ReceiveToothCode("UNS");
    EXPECT_EQ(page->currentToothCode(), "UNS");
}

TEST_F(AcquisitionPage, TriggerCodesAndTeardownValues)
{
    // Row 2 is also the value the teardown check at the end expects to find saved as the default
    // device.
    make("0", "2");
    SettingStore store;
    // The four values are voltage, current, exposure time and dose, the order in which the
    // teardown below writes its spin boxes. The current 1.0 gives threshold 3, and AC gives mode
    // 7.
    store.UpdateParameterSetting({"70", "1.0", "0.5", "1"});
    store.UpdateDCACSetting("AC");
    int threshold = 0, mode = 0;
    EXPECT_TRUE(PatientInterfaceAcquisition::GetTriggerModel(threshold, mode));
    EXPECT_EQ(threshold, 3);
    EXPECT_EQ(mode, 7);
    const struct
    {
        const char *current;
        int threshold;
    } currents[] = {{"0.1", 1}, {"0.2", 1}, {"0.5", 2}, {"2.0", 4}, {"3", 6}, {"4.5", 6}, {"1.5", -1}};
    for (const auto &c : currents) {
        store.UpdateParameterSetting({"70", c.current, "0.5", "1"});
        // Reset in each round, so that a code left from the round before cannot pass for a new
        // one. For 1.5, which has no code, the result is -1.
        threshold = -1;
        PatientInterfaceAcquisition::GetTriggerModel(threshold, mode);
        EXPECT_EQ(threshold, c.threshold) << c.current;
    }
    // The arguments are mode, then threshold, the reverse of GetTriggerModel. Mode 6 is saved as
    // DC and 7 as AC; threshold 5 becomes the current 3.0 and 2 becomes 0.5. The other three
    // parameters keep their values.
    PatientInterfaceAcquisition::SaveTriggerSettings(6, 5);
    EXPECT_EQ(store.GetParameterSetting(), QStringList({"70", "3.0", "0.5", "1"}));
    EXPECT_EQ(store.GetDCACSetting(), "DC");
    PatientInterfaceAcquisition::SaveTriggerSettings(7, 2);
    EXPECT_EQ(store.GetParameterSetting().at(1), "0.5");
    EXPECT_EQ(store.GetDCACSetting(), "AC");

    page->findChild<QDoubleSpinBox *>("doubleSpinBox_Voltage")->setValue(65);
    page->findChild<QDoubleSpinBox *>("doubleSpinBox_Electric")->setValue(2);
    page->findChild<QDoubleSpinBox *>("doubleSpinBox_exposureTime")->setValue(0.08);
    page->findChild<QDoubleSpinBox *>("doubleSpinBox_dose")->setValue(0);
    // The destructor writes the spin boxes and the selected row back to the settings. The pointer
    // is cleared so that TearDown does not delete the page again.
    delete page;
    page = nullptr;
    EXPECT_EQ(store.GetParameterSetting(), QStringList({"65", "2", "0.08", "0"}));
    EXPECT_EQ(store.GetDefaultDeviceSetting(), "2");
}

} // namespace

namespace {

TEST_F(AcquisitionPage, DeviceStateWindowsPerDevice)
{
    make("0", "1");
    page->ShowDeviceState("Tips", "first", "sensor", "");
    // A QPointer turns null when its object is destroyed, so the test can see that the old window
    // is gone without touching freed memory.
    QPointer<DeviceState> first = page->deviceStateWindow("sensor");
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isModal());
    page->ShowDeviceState("Tips", "second", "sensor", "detail");
    EXPECT_TRUE(first.isNull()); // the old window is gone
    ASSERT_TRUE(page->deviceStateWindow("sensor"));
    EXPECT_EQ(page->deviceStateWindow("sensor")->detail(), "detail");
    // The device name is matched by case: "Sensor" is not "sensor", and no window is opened for
    // it.
    page->ShowDeviceState("Tips", "x", "Sensor", "");
    EXPECT_EQ(page->deviceStateWindow("Sensor"), nullptr);
    page->ShowDeviceState("Tips", "kp", "KPSensor", "");
    // A press on the sensor road closes both sensors' windows.
    page->ReceivePatientChanged("p1");
    // The default row 1 is the sensor row, and a patient is needed because a press without one
    // only asks for it. The box texts are ignored; boxes() is used here so that a message cannot
    // block the test.
    boxes([&] { page->on_pushButton_collection_clicked(); });
    EXPECT_EQ(page->deviceStateWindow("sensor"), nullptr);
    EXPECT_EQ(page->deviceStateWindow("KPSensor"), nullptr);
}

} // namespace
