// The acquisition page's save road against the data-server stand-in on a free loopback port.
#include "AcquisitionFixture.h"
#include "HeldPictureWrites.h"
#include "LoopGap.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <quillon/testing/TestSupport.h>
#include <signal.h>
#include <algorithm>

#include "FullMouth/FullMouthType.h"
#include "HVKWidget/PatientView.h"
#include "HVKWidget/SaveImageToLocal.h"
#include "HVKWidget/QWidgetResize.h"
#include "StalledServer.h"

namespace {

const char *const kKeptText = "The image is kept on this computer for a later upload.";

class AcquisitionSave : public AcquisitionFixture
{
protected:
    void SetUp() override
    {
        AcquisitionFixture::SetUp();
        startServer();
        SettingStore store;
        store.GetEnhanceSetting();
        ASSERT_TRUE(store.UpdateEnhanceSetting(4));
        showPage(service.get(), patientGuid);
        answerer.start();
    }

    static cv::Mat picture16(int rows = 120, int cols = 160)
    {
        cv::Mat m(rows, cols, CV_16UC1);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                m.at<quint16>(r, c) = quint16(200 + 30 * r + 11 * c);
        return m;
    }
    // An image arrives; its save runs on the page's worker, so the test waits for its answer.
    void image(const QString &source, bool moreFollow = false)
    {
        page->GetImage(patientGuid, picture16(), source, 0.025f, "2026-12-17 08:00:00", moreFollow);
        settle();
    }
    // The save answered, and what it handed the picture writer (the offline store) answered too.
    void settle()
    {
        ASSERT_TRUE(waitFor([&] { return page->isSaveIdle() && PictureWrite::pending() == 0; }));
    }
    PatientCollectionPreview *newest() const { return page->strip().isEmpty() ? nullptr : page->strip().last(); }

    QList<QJsonObject> received(const QString &path) const { return server->received(path); }
    static QJsonObject body(const QJsonObject &request) { return request.value("body").toObject(); }
    void fault(const QString &path, int times = -1)
    {
        server->hook("/test/fault", QJsonObject{{"kind", "code"}, {"path", path}, {"code", 700}, {"times", times}});
    }
    void diskFree(double bytes) { server->hook("/test/disk", QJsonObject{{"freeBytes", bytes}}); }
    void setSpin(const char *name, double v) { page->findChild<QDoubleSpinBox *>(name)->setValue(v); }
};

TEST_F(AcquisitionSave, SavedImageCarriesItsRecordAndStatesPerSource)
{
    setSpin("doubleSpinBox_Voltage", 65);
    setSpin("doubleSpinBox_Electric", 2);
    setSpin("doubleSpinBox_exposureTime", 0.08);
    setSpin("doubleSpinBox_dose", 0);
    QSignalSpy announced(page.get(), &PatientInterfaceAcquisition::SendSaveImagesToServer);

    const struct
    {
        const char *source;
        int states;
        int hd;
        int prehandle;
        bool kpCounts;
    } cases[] = {{"Sensor", 3, 4, 1, false},     {"Kovo", 3, 4, 1, false},   {"Ostra", 3, 4, 1, false},
                 {"File Import", 2, 0, 0, false}, {"KPSensor", 3, 0, 0, true}, {"TWAIN", 3, 0, 0, false}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        image(c.source);
        ++n;
        PatientCollectionPreview *p = newest();
        ASSERT_TRUE(p);
        EXPECT_EQ(page->shownImageId(), p->itemId);
        ASSERT_TRUE(p->isSaved);
        EXPECT_FALSE(p->getServerImageId().isEmpty());
        EXPECT_EQ(p->getSaveFailures(), 1);

        const QList<QJsonObject> posts = received("/image/addImage");
        ASSERT_EQ(posts.size(), n);
        const QJsonObject b = body(posts.last());
        EXPECT_EQ(b.value("patientId").toString(), patientGuid);
        EXPECT_EQ(b.value("imageType").toString(), "Intraoral");
        EXPECT_EQ(b.value("imageAnalysis").toString(), "No Analysis");
        EXPECT_EQ(b.value("annotation").toString(), "");
        EXPECT_EQ(b.value("instructions").toString(), "");
        EXPECT_EQ(b.value("source").toString(), c.source);
        // An imported file was not exposed on this page.
        const bool exposed = QString(c.source) != "File Import";
        EXPECT_EQ(b.value("voltage").toString(), exposed ? "65" : "");
        EXPECT_EQ(b.value("current").toString(), exposed ? "2" : "");
        EXPECT_EQ(b.value("exposureTime").toString(), exposed ? "0.08" : "");
        EXPECT_EQ(b.value("dose").toString(), exposed ? "0" : "");
        EXPECT_EQ(b.value("imageTime").toString(), "2026-12-17 08:00:00");
        QImage zoom;
        ASSERT_TRUE(zoom.loadFromData(QByteArray::fromBase64(b.value("zoomImage").toString().toLatin1()), "PNG"));
        EXPECT_EQ(zoom.width(), p->initImg.cols / 4);
        EXPECT_EQ(zoom.height(), p->initImg.rows / 4);

        const QJsonArray states = b.value("processingList").toArray();
        ASSERT_EQ(states.size(), c.states);
        for (int k = 0; k < states.size(); ++k) {
            SCOPED_TRACE(k);
            const QJsonObject s = states.at(k).toObject();
            EXPECT_EQ(s.value("flip").toString(), "2");
            EXPECT_EQ(s.value("nbegin").toString(), "1");
            EXPECT_EQ(s.value("nend").toString(), "254");
            EXPECT_EQ(s.value("reverse").toString(), "False");
            EXPECT_EQ(s.value("applyColormap").toString(), "False");
            EXPECT_EQ(s.value("hd").toString(), QString::number(k < 2 ? c.hd : 0));
            EXPECT_EQ(s.value("prehandle").toString(), QString::number(c.prehandle));
            const bool counts = c.kpCounts && k == 0;
            EXPECT_EQ(s.value("autoContrast").toString(), counts ? "2" : "0");
            EXPECT_EQ(s.value("autoSharpen").toString(), counts ? "1" : "0");
            if (k > 0) {
                EXPECT_EQ(s.value("contrast").toString(), "50");
                EXPECT_EQ(s.value("luminance").toString(), "50");
            }
        }
        // The record went to the front of the cached patient's images.
        Patient cached;
        ASSERT_TRUE(patients.GetPatient(patientGuid, cached));
        ASSERT_FALSE(cached.images.empty());
        EXPECT_EQ(cached.images.front().id, p->getServerImageId());
        EXPECT_EQ(int(cached.images.front().statusIds.size()), c.states);
        ASSERT_EQ(announced.size(), n);
        EXPECT_EQ(announced.last().at(0).toString(), p->getServerImageId());
    }
    EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
}

TEST_F(AcquisitionSave, BatchAnnouncesOnceAfterItsLastImage)
{
    QSignalSpy announced(page.get(), &PatientInterfaceAcquisition::SendSaveImagesToServer);
    image("Kovo", true);
    image("Kovo", true);
    EXPECT_TRUE(announced.isEmpty());
    image("Kovo", false);
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.at(0).at(0).toString(), newest()->getServerImageId());
    EXPECT_EQ(received("/image/addImage").size(), 3);
}

TEST_F(AcquisitionSave, ThreeFailuresTellOnceThenWaitForAManualSave)
{
    diskFree(500.0 * 1048576);
    fault("/image/addImage");
    bool acceptedWhileBusy = true;
    QString busyId;
    onBox = [&] { page->ReceiveitemSave(busyId, acceptedWhileBusy); };
    image("Sensor");
    PatientCollectionPreview *p = newest();
    ASSERT_TRUE(p);
    busyId = p->itemId;
    ASSERT_TRUE(waitFor([&] { return page->failedSaves.contains(p); }));
    EXPECT_TRUE(page->pendingSaves.isEmpty());
    EXPECT_EQ(received("/image/addImage").size(), 3);
    EXPECT_EQ(seen, QStringList({QString("Tips|save image failed,unknown exception\n") + kKeptText}));
    EXPECT_TRUE(page->isKeptOffline(p->itemId));
    EXPECT_EQ(p->getSaveFailures(), 3);
    EXPECT_FALSE(p->isSaved);
    // A save asked for while one runs is refused.
    EXPECT_FALSE(acceptedWhileBusy);
    ASSERT_TRUE(waitFor([&] { return !page->findChild<QTimer *>("saveTimer")->isActive(); }));

    onBox = nullptr;
    server->hook("/test/clear");
    bool accepted = true;
    page->ReceiveitemSave(p->itemId, accepted);
    EXPECT_TRUE(accepted);
    settle();
    EXPECT_TRUE(p->isSaved);
    EXPECT_TRUE(page->failedSaves.isEmpty());
    EXPECT_EQ(received("/image/addImage").size(), 1);
    EXPECT_FALSE(page->isKeptOffline(p->itemId)) << "saved: no longer kept on this computer";
    EXPECT_FALSE(QFile::exists(SaveImageToLocal::folder() + p->itemId + ".png"));
}

TEST_F(AcquisitionSave, FailureNamesTheServersState)
{
    page->setStorage("1");
    image("Sensor");
    PatientCollectionPreview *p = newest();
    ASSERT_TRUE(p);
    EXPECT_TRUE(received("/image/addImage").isEmpty());
    page->setStorage("0");
    const struct
    {
        const char *faultPath;
        double free;
        const char *reason;
    } cases[] = {{"", -1, "server exception"},
                 {"/image/addImage", 99.0 * 1048576, "not enough storage space"},
                 {"/image/addImage", 100.0 * 1048576, "unknown exception"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        seen.clear();
        server->hook("/test/clear");
        diskFree(c.free);
        fault(c.faultPath);
        const int before = p->getSaveFailures();
        page->SaveImageToServerEntrance(p, true, false);
        settle();
        EXPECT_EQ(seen, QStringList({QString("Tips|save image failed,") + c.reason + "\n" + kKeptText}));
        EXPECT_FALSE(p->isSaved);
        EXPECT_EQ(p->getSaveFailures(), before + 1);
        EXPECT_TRUE(page->pendingSaves.isEmpty());
        EXPECT_TRUE(page->isSaveIdle());
    }
    // Without tips the server's state is not asked.
    server->hook("/test/clear");
    fault("/image/addImage");
    page->SaveImageToServerEntrance(p, false, false);
    settle();
    EXPECT_TRUE(received("/disk/check").isEmpty());
}

TEST_F(AcquisitionSave, QueueWaitsWhileTheServerIsLost)
{
    page->ReceiveServiceDisConnect(false);
    fault("/image/addImage", 1);
    image("Sensor");
    PatientCollectionPreview *p = newest();
    ASSERT_TRUE(p);
    EXPECT_EQ(page->pendingSaves, QList<PatientCollectionPreview *>({p}));
    QTest::qWait(300);
    EXPECT_EQ(received("/image/addImage").size(), 1);
    EXPECT_EQ(page->pendingSaves.size(), 1);
    EXPECT_FALSE(p->isSaved);

    page->ReceiveServiceDisConnect(true);
    ASSERT_TRUE(waitFor([&] { return p->isSaved; }));
    EXPECT_TRUE(page->pendingSaves.isEmpty());
    EXPECT_TRUE(seen.isEmpty());
}

TEST_F(AcquisitionSave, PacsOnlyStorageSavesNothing)
{
    page->setStorage("1");
    image("Sensor");
    PatientCollectionPreview *p = newest();
    ASSERT_TRUE(p);
    EXPECT_EQ(page->shownImageId(), p->itemId);
    page->SaveImageToServerEntrance(p, true, true);
    EXPECT_EQ(p->getSaveFailures(), 0);
    EXPECT_TRUE(page->pendingSaves.isEmpty());
    QTest::qWait(150);
    EXPECT_TRUE(received("/image/addImage").isEmpty());
}

// With both stores the chosen worklist entry's patient owns the image: made on the data server with
// family and given name apart, and kept for the image when another entry is chosen before a retry.
TEST_F(AcquisitionSave, WorklistEntryChoosesThePatient)
{
    page->setStorage("2");
    auto entry = [](const char *name, const char *id, const char *sex) {
        DICOMData e;
        e.specificCharacterSet = "ISO_IR 192";
        e.patientName = name;
        e.patientID = id;
        e.patientSex = sex;
        e.patientBirthDate = "2001/1/2";
        e.accessionNumber = "ACC9";
        return e;
    };
    page->worklist = {entry("M\u00FCller-Wei\u00DF^Zo\u00E9", "W-7", "F"),
                      entry("\u738B^\u5C0F\u660E\u6D4B\u8BD5", "W-8", "M")};
    auto *combo = page->findChild<QComboBox *>("comboBox_worklist");
    combo->addItems({"first", "second"});
    QSignalSpy announced(page.get(), &PatientInterfaceAcquisition::SendSaveImagesToServer);

    // The first image's save fails while the server is away; the second entry is chosen meanwhile.
    combo->setCurrentIndex(0);
    page->ReceiveServiceDisConnect(false);
    fault("/image/addImage", 1);
    image("Sensor");
    combo->setCurrentIndex(1);
    image("Kovo");
    page->ReceiveServiceDisConnect(true);
    ASSERT_TRUE(waitFor([&] { return page->strip().size() == 2 && page->strip().at(0)->isSaved &&
                                     page->strip().at(1)->isSaved; }));

    const struct {
        const char *source, *family, *given, *id, *sex;
    } expected[] = {{"Sensor", "M\u00FCller-Wei\u00DF", "Zo\u00E9", "W-7", "1"},
                    {"Kovo", "\u738B", "\u5C0F\u660E\u6D4B\u8BD5", "W-8", "0"}};
    for (const auto &e : expected) {
        SCOPED_TRACE(e.source);
        QString owner;
        for (const QJsonObject &post : received("/image/addImage"))
            if (body(post).value("source").toString() == e.source && post.value("code").toInt() == 1000)
                owner = body(post).value("patientId").toString();
        ASSERT_FALSE(owner.isEmpty());
        EXPECT_NE(owner, patientGuid);
        Patient made;
        made.guid = owner;
        ASSERT_EQ(service->queryPatientById(made), 1000);
        EXPECT_EQ(made.surname, QString::fromUtf8(e.family));
        EXPECT_EQ(made.name, QString::fromUtf8(e.given));
        EXPECT_EQ(made.patientId, e.id);
        EXPECT_EQ(made.sex, e.sex);
        EXPECT_EQ(made.birthday, "2001-1-2");
        EXPECT_EQ(made.accessionNumber, "ACC9");
    }
    // Not the current patient's images: nothing is announced or cached for them.
    EXPECT_TRUE(announced.isEmpty());
    Patient cached;
    ASSERT_TRUE(patients.GetPatient(patientGuid, cached));
    EXPECT_TRUE(cached.images.empty());
}

TEST_F(AcquisitionSave, RotationKeepsTheStoredTurnInQuarterSteps)
{
    image("File Import");
    PatientCollectionPreview *p = newest();
    ASSERT_TRUE(p && p->isSaved);
    const int rows = p->initImg.rows, cols = p->initImg.cols;
    QSignalSpy refreshed(page.get(), &PatientInterfaceAcquisition::SendResresh);
    auto cachedTurn = [&] {
        Patient cached;
        Image stored;
        EXPECT_TRUE(patients.GetPatient(patientGuid, cached));
        EXPECT_TRUE(cached.GetImage(p->getServerImageId(), stored));
        return stored.StatusAt(0).rotate;
    };
    QStringList sent;
    for (int i = 0; i < 4; ++i) {
        page->on_pushButton_left_clicked();
        sent << QString::number(cachedTurn());
    }
    EXPECT_EQ(sent, QStringList({"90", "180", "270", "0"}));
    EXPECT_EQ(p->initImg.rows, rows);
    page->on_pushButton_right_clicked();
    EXPECT_EQ(cachedTurn(), 270);
    EXPECT_EQ(p->initImg.rows, cols);
    EXPECT_EQ(refreshed.size(), 5);

    // The rotations are sent on the page's worker, in the order they were made.
    ASSERT_TRUE(waitFor([&] { return received("/image/updateZoomImage").size() == 5; }));
    QStringList posted;
    for (const QJsonObject &r : received("/processing/update"))
        posted << body(r).value("rotate").toString();
    EXPECT_EQ(posted, QStringList({"90", "180", "270", "0", "270"}));
    const QList<QJsonObject> zooms = received("/image/updateZoomImage");
    ASSERT_EQ(zooms.size(), 5);
    EXPECT_EQ(body(zooms.last()).value("id").toString(), p->getServerImageId());
}

TEST_F(AcquisitionSave, RotatingAnUnsavedImageSendsTheDefaultState)
{
    page->setStorage("1");
    image("Sensor");
    PatientCollectionPreview *p = newest();
    ASSERT_TRUE(p);
    const int rows = p->initImg.rows, cols = p->initImg.cols;
    page->on_pushButton_right_clicked();
    EXPECT_EQ(p->initImg.rows, cols);
    EXPECT_EQ(p->initImg.cols, rows);
    ASSERT_TRUE(waitFor([&] { return received("/image/updateZoomImage").size() == 1; }));
    const QList<QJsonObject> updates = received("/processing/update");
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(body(updates.at(0)).value("id").toString(), "NULL");
    EXPECT_EQ(body(updates.at(0)).value("rotate").toString(), "270");
}

TEST_F(AcquisitionSave, CollectingThumbnailFillsLaterAndIsSaved)
{
    auto *box = page->findChild<QWidgetResize *>("widget_collect_image");
    auto *view = page->findChild<PatientView *>("labelAcqImage");
    ASSERT_TRUE(box && view);
    PatientCollectionPreview *pre = page->GetImagePre(patientGuid, "Kovo");
    ASSERT_TRUE(pre && pre->collectingAnimation());
    page->kovoPreList << pre;
    EXPECT_EQ(page->shownImageId(), pre->itemId);
    EXPECT_EQ(view->mode(), "movie");
    EXPECT_EQ(view->getShownImageId(), "movie");
    const int w = box->width(), h = box->height();
    EXPECT_EQ(view->geometry(), QRect(w / 2 - h / 2, 0, h, h));
    EXPECT_TRUE(received("/image/addImage").isEmpty());

    // No image, or another road's image, leaves it waiting.
    page->GetImageLater(cv::Mat(), "Kovo", 0.03f);
    page->GetImageLater(picture16(), "Ostra", 0.03f);
    EXPECT_EQ(page->kovoPreList.size(), 1);

    page->GetImageLater(picture16(), "Kovo", 0.03f);
    settle();
    EXPECT_TRUE(page->kovoPreList.isEmpty());
    EXPECT_FALSE(pre->collectingAnimation());
    EXPECT_TRUE(pre->isSaved);
    EXPECT_EQ(view->mode(), "image");
    EXPECT_EQ(view->geometry(), QRect(5, 0, w - 10, h));
    EXPECT_EQ(view->getShownImageId(), pre->getServerImageId());
    const QJsonObject b = body(received("/image/addImage").at(0));
    EXPECT_EQ(b.value("measurementFactor").toString().toDouble(), 0.03);

    // A resize of the container fits the view again.
    page->resize(1300, 700);
    ASSERT_TRUE(waitFor([&] { return view->width() == box->width() - 10 && view->height() == box->height(); }));
}

// Images that arrive together, before any thumbnail is painted, with the window shown, hidden or
// minimised: each is saved once and none is lost; until their saves are answered each counts as
// unsaved and the program as busy.
TEST_F(AcquisitionSave, ImagesArrivingTogetherAreEachSavedOnceWhateverTheWindowShows)
{
    const char *const states[] = {"shown", "hidden", "minimised"};
    int hour = 0;
    for (const char *state : states) {
        SCOPED_TRACE(state);
        if (QString(state) == "hidden")
            page->hide();
        else if (QString(state) == "minimised")
            page->showMinimized();
        const int posted = received("/image/addImage").size();
        QStringList times;
        QList<PatientCollectionPreview *> arrived;
        for (int k = 0; k < 3; ++k) {
            times << QString("2026-12-17 %1:00:0%2").arg(10 + hour, 2, 10, QChar('0')).arg(k);
            page->GetImage(patientGuid, picture16(), "Sensor", 0.025f, times.last(), false);
            arrived << newest();
        }
        ++hour;
        bool idle = true;
        // Another page counted its own first: the end question's count adds up whichever asks first.
        int unsaved = 4;
        page->ReceiveExitApp(idle, unsaved);
        EXPECT_FALSE(idle);
        EXPECT_EQ(unsaved, 4 + 3);
        // The first is saved at once, the others from the save queue.
        EXPECT_TRUE(waitFor([&] {
            return std::all_of(arrived.begin(), arrived.end(), [](PatientCollectionPreview *p) { return p->isSaved; }) &&
                   page->pendingSaves.isEmpty();
        }));
        settle();
        const QList<QJsonObject> posts = received("/image/addImage");
        QStringList saved;
        for (int i = posted; i < posts.size(); ++i)
            saved << body(posts.at(i)).value("imageTime").toString();
        saved.sort();
        EXPECT_EQ(saved, times);
        idle = true;
        unsaved = 0;
        page->ReceiveExitApp(idle, unsaved);
        EXPECT_TRUE(idle);
        EXPECT_EQ(unsaved, 0);
        page->showNormal();
    }
}

// The current patient chosen again (the patient list refreshed) while new images wait for their
// save: they stay in the strip and are saved, none lost.
TEST_F(AcquisitionSave, ImagesWaitingForTheirSaveOutliveTheCurrentPatientChosenAgain)
{
    const int posted = received("/image/addImage").size();
    QList<QPointer<PatientCollectionPreview>> arrived;
    for (int k = 0; k < 2; ++k) {
        page->GetImage(patientGuid, picture16(), "Sensor", 0.025f, QString("2026-12-17 09:00:0%1").arg(k), false);
        arrived << newest();
    }
    page->ReceivePatientChanged(patientGuid);
    EXPECT_TRUE(waitFor([&] {
        return std::all_of(arrived.begin(), arrived.end(), [](const QPointer<PatientCollectionPreview> &p) {
                   return p && p->isSaved;
               }) && page->pendingSaves.isEmpty();
    }));
    settle();
    EXPECT_EQ(received("/image/addImage").size(), posted + 2);
}

// A new image's save starts once its thumbnail is painted, on both roads (a new thumbnail and a
// collecting one filled); until then the save counts as under way: the program is not idle.
TEST_F(AcquisitionSave, ANewImagesSaveStartsAfterItsThumbnailIsPainted)
{
    struct PaintWatch : QObject {
        PatientCollectionPreview *preview = nullptr;
        int paints = 0;
        bool savingAtFirstPaint = true;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && preview && paints++ == 0)
                savingAtFirstPaint = preview->isSaving || preview->isSaved;
            return false;
        }
    };
    for (const bool collecting : {false, true}) {
        SCOPED_TRACE(collecting ? "collecting thumbnail filled" : "new thumbnail");
        PaintWatch watch;
        PatientCollectionPreview *pre = nullptr;
        if (collecting) {
            pre = page->GetImagePre(patientGuid, "Kovo");
            page->kovoPreList << pre;
            pre->findChild<QLabel *>("label_preview")->installEventFilter(&watch);
            page->GetImageLater(picture16(), "Kovo", 0.03f);
        } else {
            const int before = page->strip().size();
            page->GetImage(patientGuid, picture16(), "Sensor", 0.025f, "2026-12-17 08:00:00", false);
            ASSERT_EQ(page->strip().size(), before + 1);
            pre = newest();
            pre->findChild<QLabel *>("label_preview")->installEventFilter(&watch);
        }
        watch.preview = pre;
        EXPECT_FALSE(pre->isSaving);
        EXPECT_FALSE(page->isSaveIdle());
        bool idle = true;
        int unsaved = 0;
        page->ReceiveExitApp(idle, unsaved);
        EXPECT_FALSE(idle);
        EXPECT_EQ(unsaved, 1);
        settle();
        EXPECT_TRUE(pre->isSaved);
        EXPECT_GT(watch.paints, 0);
        EXPECT_FALSE(watch.savingAtFirstPaint);
    }
    // An image closed before its thumbnail was painted is not saved.
    page->GetImage(patientGuid, picture16(), "Sensor", 0.025f, "2026-12-17 08:01:00", false);
    page->CloseItem(newest()->itemId);
    EXPECT_FALSE(page->isSaveIdle());
    settle();
    EXPECT_EQ(page->strip().size(), 2);
    EXPECT_EQ(received("/image/addImage").size(), 2);
}

TEST_F(AcquisitionSave, DoubleClickOpensAStoredThumbnailInTheViewer)
{
    QSignalSpy jumps(page.get(), &PatientInterfaceAcquisition::SendJumpIntoDiagnosis);
    PatientCollectionPreview *pre = page->GetImagePre(patientGuid, "Kovo");
    ASSERT_TRUE(pre);
    page->kovoPreList << pre;
    jumps.clear();
    QTest::mouseDClick(pre, Qt::LeftButton);
    EXPECT_EQ(seen, QStringList{"Tips|Collecting image, please try again later"});

    page->GetImageLater(picture16(), "Kovo", 0.03f);
    settle();
    ASSERT_TRUE(pre->isSaved);
    jumps.clear();
    QTest::mouseDClick(pre, Qt::LeftButton);
    ASSERT_EQ(jumps.count(), 1);
    EXPECT_EQ(jumps.at(0).at(0).toString(), "Double");
    Patient cached;
    ASSERT_TRUE(patients.GetPatient(patientGuid, cached));
    EXPECT_EQ(cached.GetCurrentImageId(), pre->getServerImageId());

    // An image the server did not take stays on the page until it is saved.
    fault("/image/addImage");
    image("Sensor");
    PatientCollectionPreview *unsaved = newest();
    ASSERT_TRUE(unsaved && !unsaved->isSaved);
    seen.clear();
    jumps.clear();
    QTest::mouseDClick(unsaved, Qt::LeftButton);
    EXPECT_TRUE(seen.contains("Tips|Please save this picture first")) << seen.join("; ").toStdString();
    EXPECT_EQ(jumps.count(), 0);
}

TEST_F(AcquisitionSave, FullMouthSeriesOpensBesideTheDeviceListAndAsksBeforeItEnds)
{
    page->findChild<QPushButton *>("pushButton_fullMouth")->click();
    auto *host = page->findChild<FullMouthType *>();
    ASSERT_NE(host, nullptr);
    host->ReceiveOpen("FMS0");
    QWidget *layout = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "FM0")
            layout = w;
    ASSERT_NE(layout, nullptr);
    // The page hands over the screen right of its device list.
    const QWidget *devices = page->findChild<QWidget *>("widget_5");
    const QRect screen = page->screen()->availableGeometry();
    EXPECT_EQ(host->layoutArea(),
              QRect(QPoint(devices->mapToGlobal(QPoint(devices->width(), 0)).x() + 8, screen.top()),
                    screen.bottomRight()));
    EXPECT_FALSE(layout->isMaximized());

    // An image acquired now lands in the series; closing the window asks first.
    image("Sensor");
    ASSERT_TRUE(waitFor([&] { return FullMouthType::hasImage(host->fullMouthData()); }));
    answerYes = false;
    seen.clear();
    layout->close();
    ASSERT_TRUE(waitFor([&] { return layout->isVisible(); }));
    EXPECT_EQ(seen, QStringList{"Tips|Finish the full mouth series? It is saved now, and new images no longer go into "
                                "it."});
    EXPECT_EQ(page->findChild<QPushButton *>("pushButton_fullMouth")->text(), "Close full mouth mode");
    answerYes = true;
    layout->close();
    ASSERT_TRUE(waitFor([&] { return page->findChild<QPushButton *>("pushButton_fullMouth")->text() ==
                                     "Open full mouth mode"; }));
    EXPECT_EQ(received("/fullMouth/add").size(), 1);
}

// The page's own end of the series ("Close full mouth mode") stores it on the series' worker:
// with the server stopped the button takes no press until the answer, which then ends the mode.
// Another patient ends an open series for good: stored as it is, without a question.
TEST_F(AcquisitionSave, FullMouthSeriesEndedByThePageIsStoredOnItsWorker)
{
    auto *button = page->findChild<QPushButton *>("pushButton_fullMouth");
    button->click();
    QPointer<FullMouthType> host = page->findChild<FullMouthType *>();
    ASSERT_TRUE(host);
    host->ReceiveOpen("FMS3");
    image("Sensor");
    ASSERT_TRUE(waitFor([&] { return FullMouthType::hasImage(host->fullMouthData()); }));
    seen.clear();
    {
        StalledServer stalled(server->pid(), server->port());
        button->click();
        EXPECT_FALSE(button->isEnabled()) << "no press while the series is on its way";
        ASSERT_TRUE(waitFor([&] { return stalled.requestsWaiting() >= 1; }))
            << "the series waits at the stopped server:\n" << stalled.describe().toStdString();
        EXPECT_EQ(button->text(), "Close full mouth mode");
        EXPECT_TRUE(host->savePending());
        bool idle = true;
        int unsaved = 0;
        page->ReceiveExitApp(idle, unsaved);
        EXPECT_FALSE(idle) << "the program's end hears of the series on its way";
    }
    ASSERT_TRUE(waitFor([&] { return button->text() == "Open full mouth mode"; }));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
    ASSERT_EQ(received("/fullMouth/add").size(), 1);
    EXPECT_EQ(received("/fullMouth/add")[0]["code"].toInt(), 1000);

    button->click();
    host = page->findChild<FullMouthType *>();
    ASSERT_TRUE(host);
    host->ReceiveOpen("FMS2");
    image("Sensor");
    ASSERT_TRUE(waitFor([&] { return FullMouthType::hasImage(host->fullMouthData()); }));
    Patient other;
    other.surname = "Moss";
    other.name = "Bo";
    ASSERT_EQ(service->addPatient(other), 1000);
    patients.AddPatient(other);
    page->ReceivePatientChanged(other.guid);
    EXPECT_EQ(button->text(), "Open full mouth mode");
    ASSERT_TRUE(waitFor([&] { return host.isNull(); })) << "the ended series' host goes once it is stored";
    ASSERT_EQ(received("/fullMouth/add").size(), 2);
    EXPECT_EQ(received("/fullMouth/add")[1]["code"].toInt(), 1000);
    EXPECT_EQ(body(received("/fullMouth/add")[1])["patientId"].toString(), patientGuid);
    EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
}

TEST_F(AcquisitionSave, FirmwareCheckRunsOnItsOwnThreadAndEnds)
{
    auto *check = page->findChild<QTimer *>("checkTimer");
    auto *first = page->findChild<QTimer *>("startCheckTimer");
    ASSERT_TRUE(check && first);
    EXPECT_TRUE(check->isActive());
    EXPECT_EQ(check->interval(), 3600000);
    EXPECT_FALSE(check->isSingleShot());
    EXPECT_TRUE(first->isActive());
    EXPECT_EQ(first->interval(), 60000);
    EXPECT_TRUE(first->isSingleShot());

    QDir().mkpath(data.path() + "/kovo");
    QFile list(data.path() + "/kovo/packages.json");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(R"([{"id":1,"version":"V1.0.9","filename":"a.bin","md5":"x"},
                  {"id":2,"version":"V1.0.17","filename":"b.bin","md5":"y"}])");
    list.close();
    page->startCheck_TimerTimeOut();
    EXPECT_FALSE(first->isActive());
    EXPECT_TRUE(page->versionCheckRunning() || page->lastKovoVersions().size() == 2);
    ASSERT_TRUE(waitFor([&] { return page->lastKovoVersions().size() == 2; }));
    EXPECT_EQ(page->lastKovoVersions(), QStringList({"V1.0.9", "V1.0.17"}));
    // The thread and its worker are gone once the list arrived.
    EXPECT_TRUE(waitFor([&] { return !page->versionCheckRunning(); }));
}

} // namespace

namespace {

// The offline store's index on disk, once what was handed to the picture writer is written and
// answered (unless the writer is held: then as it is now).
QJsonArray storedIndex(bool afterTheWriter = true)
{
    if (afterTheWriter) {
        EXPECT_TRUE(QTest::qWaitFor([] { return PictureWrite::pending() == 0; }, quillon::testing::scaledMs(20000)));
    }
    QFile f(SaveImageToLocal::folder() + "images.json");
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).array() : QJsonArray();
}

}  // namespace

// The server refuses every save: the images are kept on this computer. The next start offers
// them (No keeps them), the next successful connection offers them again, and what the server
// then refuses stays kept for the connection after.
TEST_F(AcquisitionSave, ImagesTheServerDidNotTakeAreKeptAndOfferedAtTheNextConnection)
{
    setSpin("doubleSpinBox_Voltage", 65);
    fault("/image/addImage");
    image("Sensor");
    PatientCollectionPreview *first = newest();
    ASSERT_TRUE(waitFor([&] { return page->failedSaves.contains(first); }));
    image("Kovo");
    PatientCollectionPreview *second = newest();
    ASSERT_TRUE(waitFor([&] { return page->failedSaves.contains(second); }));
    const QStringList keptIds{first->itemId, second->itemId};
    const cv::Size keptDisplay(first->initImg.cols, first->initImg.rows);
    QJsonArray index = storedIndex();
    ASSERT_EQ(index.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject kept = index.at(i).toObject();
        EXPECT_EQ(kept.value("itemId").toString(), keptIds.at(i));
        EXPECT_EQ(kept.value("patientId").toString(), patientGuid);
        EXPECT_EQ(kept.value("voltage").toString(), "65");
        EXPECT_FLOAT_EQ(float(kept.value("measurementFactor").toDouble()), 0.025f);
        EXPECT_TRUE(QFile::exists(kept.value("img").toString()));
        EXPECT_TRUE(QFile::exists(kept.value("initImg").toString()));
    }

    // Kept, they are not lost when the program ends: closing asks nothing about them.
    bool idle = true;
    int unsaved = 0;
    page->ReceiveExitApp(idle, unsaved);
    EXPECT_EQ(unsaved, 0);

    // The program ends while the server is away; the next start asks, and No keeps the images.
    page.reset();
    server->hook("/test/clear");
    seen.clear();
    answerYes = false;
    showPage(service.get(), patientGuid);
    const QString offer =
        "Tips|Images kept on this computer while the data server could not be reached: 2.\nUpload them now?";
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QStringList{offer});
    EXPECT_TRUE(received("/image/addImage").isEmpty());
    EXPECT_EQ(storedIndex().size(), 2);

    // The next successful connection asks again; Yes uploads, and the one the server refuses stays.
    answerYes = true;
    seen.clear();
    fault("/image/addImage", 1);
    page->ReceiveServiceDisConnect(true);
    QCoreApplication::processEvents();  // where a queued offer would run
    EXPECT_EQ(seen.size(), 0) << "a connection that never went away asks nothing";
    page->ReceiveServiceDisConnect(false);
    page->ReceiveServiceDisConnect(true);
    const QString partly = "Tips|Kept images not uploaded: 1. They stay on this computer.";
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, QStringList({offer, partly}));
    ASSERT_EQ(received("/image/addImage").size(), 2);
    index = storedIndex();
    ASSERT_EQ(index.size(), 1);
    EXPECT_EQ(index.at(0).toObject().value("itemId").toString(), keptIds.at(0));
    EXPECT_FALSE(QFile::exists(SaveImageToLocal::folder() + keptIds.at(1) + ".png"));

    seen.clear();
    page->ReceiveServiceDisConnect(false);
    page->ReceiveServiceDisConnect(true);
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.last(), "Tips|The kept images were uploaded.");
    EXPECT_TRUE(storedIndex().isEmpty());
    EXPECT_TRUE(QDir(SaveImageToLocal::folder()).entryList({"*.png"}, QDir::Files).isEmpty());
    // The server has both, as acquired.
    const QList<QJsonObject> posts = received("/image/addImage");
    const QJsonObject uploaded = body(posts.last());
    EXPECT_EQ(uploaded.value("patientId").toString(), patientGuid);
    EXPECT_EQ(uploaded.value("source").toString(), "Sensor");
    EXPECT_EQ(uploaded.value("voltage").toString(), "65");
    EXPECT_EQ(uploaded.value("measurementFactor").toString().toFloat(), 0.025f);
    EXPECT_EQ(uploaded.value("processingList").toArray().size(), 3);
    // With its thumbnail, a quarter of the kept display picture.
    QImage zoom;
    ASSERT_TRUE(zoom.loadFromData(QByteArray::fromBase64(uploaded.value("zoomImage").toString().toLatin1()), "PNG"));
    EXPECT_EQ(zoom.width(), keptDisplay.width / 4);
    EXPECT_EQ(zoom.height(), keptDisplay.height / 4);
    Patient listed;
    listed.guid = patientGuid;
    int total = 0;
    ASSERT_EQ(service->queryImageByPage(&listed, 1, 10, &total, "", "", "", "", "", "", ""), 1000);
    EXPECT_EQ(total, 2);
}

class AcquisitionSlowServer : public AcquisitionSave
{
protected:
    void SetUp() override
    {
        // The request wait is shortened so that a time-out comes in seconds, not 20 s.
        qputenv("QUILLON_HTTP_REQUEST_WAIT_MS", QByteArray::number(scaled(2000)));
        AcquisitionSave::SetUp();
    }
    void TearDown() override
    {
        AcquisitionSave::TearDown();
        qunsetenv("QUILLON_HTTP_REQUEST_WAIT_MS");
    }
    int imagesOnServer()
    {
        // The test's own look waits as long as the program usually does: a loaded machine must
        // not make it read as no answer.
        const quillon::testing::ScopedVariable usualWait{"QUILLON_HTTP_REQUEST_WAIT_MS", QByteArray::number(scaled(20000))};
        Patient listed;
        listed.guid = patientGuid;
        int total = -1;
        EXPECT_EQ(service->queryImageByPage(&listed, 1, 50, &total, "", "", "", "", "", "", ""), 1000);
        return total;
    }
    static int scaled(int ms) { return int(ms * quillon::testing::timeScale()); }
};

// The server stops while an image is saved and goes on after the request timed out: the server
// then takes that request all the same. The page asks before it posts again and finds the image:
// one image on the server, and the page never stops turning meanwhile.
TEST_F(AcquisitionSlowServer, StoppedServerGetsTheImageOnceWhileThePageKeepsTurning)
{
    LoopGap gap;
    auto stopped = std::make_unique<StalledServer>(server->pid(), server->port());
    page->GetImage(patientGuid, picture16(), "Sensor", 0.025f, "2026-12-17 08:00:00", false);
    PatientCollectionPreview *p = newest();
    ASSERT_TRUE(p);
    // No answer within the wait: the image is kept on this computer, and the page goes on.
    ASSERT_TRUE(waitFor([&] { return page->isKeptOffline(p->itemId); }, scaled(15000)));
    EXPECT_FALSE(p->isSaved);
    stopped->resume();
    ASSERT_TRUE(waitFor([&] { return p->isSaved; }, scaled(30000)));
    RecordProperty("longestLoopGapMs", int(gap.longestMs()));
    EXPECT_LT(gap.longestWaitMs(), 200) << "the GUI thread waited for the server"
        << "; blocked in: " << gap.longestWaitIn();
    EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
    EXPECT_EQ(received("/image/addImage").size(), 1) << "posted once";
    EXPECT_EQ(imagesOnServer(), 1);
    EXPECT_FALSE(page->isKeptOffline(p->itemId));
    // The thumbnail carries the stored record's id, as after an answered save.
    Patient cached;
    ASSERT_TRUE(patients.GetPatient(patientGuid, cached));
    ASSERT_FALSE(cached.images.empty());
    EXPECT_EQ(cached.images.front().id, p->getServerImageId());
    EXPECT_EQ(int(cached.images.front().statusIds.size()), 3);
    EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
}

// The program ends while the server is stopped with a timed-out save in it; the next start offers
// the kept image, and the upload finds it stored and posts nothing.
TEST_F(AcquisitionSlowServer, KeptImageTheServerTookIsNotUploadedAgain)
{
    {
        StalledServer stopped(server->pid(), server->port());
        page->GetImage(patientGuid, picture16(), "Kovo", 0.025f, "2026-12-17 09:00:00", false);
        PatientCollectionPreview *p = newest();
        ASSERT_TRUE(p);
        ASSERT_TRUE(waitFor([&] { return page->isKeptOffline(p->itemId); }, scaled(15000)));
        stopped.resume();
        page.reset();
    }
    ASSERT_TRUE(waitFor([&] { return imagesOnServer() == 1; }, scaled(15000)));
    const int posts = received("/image/addImage").size();
    EXPECT_EQ(posts, 1);
    seen.clear();
    answerYes = true;
    showPage(service.get(), patientGuid);
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }, scaled(20000))) << seen.join("; ").toStdString();
    EXPECT_EQ(seen, QStringList({"Tips|Images kept on this computer while the data server could not be reached: "
                                 "1.\nUpload them now?",
                                 "Tips|The kept images were uploaded."}));
    EXPECT_EQ(received("/image/addImage").size(), posts) << "the server had it: nothing posted again";
    EXPECT_EQ(imagesOnServer(), 1);
    EXPECT_TRUE(storedIndex().isEmpty());
}

// Two imports of one file for one patient on one day (same picture, time and source): the second
// one's request is lost and the image kept; the next start uploads it, and the check whether the
// server took that request does not take the first import for it. Both are stored, each once.
TEST_F(AcquisitionSlowServer, SecondImportOfTheSameFileIsNotTakenForTheFirst)
{
    const QString day = "2026-12-17 00:00:00";
    page->GetImage(patientGuid, picture16(), "File Import", 0.025f, day, false);
    PatientCollectionPreview *first = newest();
    ASSERT_TRUE(waitFor([&] { return first->isSaved; }));
    page->ReceiveServiceDisConnect(false);  // no retry by the strip: the kept copy is uploaded later
    server->hook("/test/fault", QJsonObject{{"kind", "silent"}, {"path", "/image/addImage"}, {"times", 1}});
    page->GetImage(patientGuid, picture16(), "File Import", 0.025f, day, false);
    PatientCollectionPreview *second = newest();
    // The request is lost: the server holds it unanswered, then drops the connection.
    ASSERT_TRUE(waitFor([&] {
        for (const QJsonObject &post : received("/image/addImage"))
            if (post.value("code").toInt() == -1)
                return true;
        return false;
    }));
    server->hook("/test/hangup");
    ASSERT_TRUE(waitFor([&] { return page->isKeptOffline(second->itemId); }, scaled(15000)));
    page.reset();
    EXPECT_EQ(imagesOnServer(), 1);

    seen.clear();
    answerYes = true;
    showPage(service.get(), patientGuid);
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }, scaled(20000))) << seen.join("; ").toStdString();
    EXPECT_EQ(seen.last(), "Tips|The kept images were uploaded.");
    EXPECT_EQ(imagesOnServer(), 2);
    int stored = 0;
    for (const QJsonObject &post : received("/image/addImage"))
        stored += post.value("code").toInt() == 1000;
    EXPECT_EQ(stored, 2);
    EXPECT_TRUE(storedIndex().isEmpty());
}

// A patient deleted on another workstation: the server refuses the image for good. The user is
// told so at once, nothing is retried, and the kept image is offered with that reason to be
// saved as a file, once per run, never as an upload.
TEST_F(AcquisitionSave, ImageOfAPatientDeletedElsewhereIsKeptAndOfferedAsAFile)
{
    Patient gone;
    gone.surname = "Gone";
    gone.name = "Gil";
    gone.sex = "0";
    ASSERT_EQ(service->addPatient(gone), 1000);
    ASSERT_EQ(service->deletePatient(gone.guid), 1000);
    page->GetImage(gone.guid, picture16(), "Sensor", 0.025f, "2026-12-17 10:00:00", false);
    settle();
    PatientCollectionPreview *p = newest();
    ASSERT_TRUE(p);
    EXPECT_EQ(seen, QStringList{"Tips|save image failed,the patient no longer exists on the data server\n"
                                "The image is kept on this computer."});
    EXPECT_TRUE(page->failedSaves.contains(p));
    EXPECT_TRUE(page->pendingSaves.isEmpty());
    EXPECT_TRUE(page->isKeptOffline(p->itemId));
    QTest::qWait(300);
    EXPECT_EQ(received("/image/addImage").size(), 1) << "no retry can succeed";

    // The next start names the reason; Yes saves the image to the chosen folder.
    page.reset();
    seen.clear();
    QTemporaryDir folder;
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible() && d->objectName() == "keptImagesFolder") {
                // The folder typed as a whole path, once: the dialog's own model loads its folders
                // later, so choosing by selection would depend on when that happens.
                auto *name = d->findChild<QLineEdit *>("fileNameEdit");
                ASSERT_TRUE(name);
                name->setText(folder.path());
                chooser.stop();
                QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
            }
    });
    chooser.start(20);
    showPage(service.get(), patientGuid);
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }, 15000)) << seen.join("; ").toStdString();
    EXPECT_EQ(seen.at(0), "Tips|Kept images whose patient no longer exists on the data server: 1.\n"
                          "Save them to a folder?");
    EXPECT_TRUE(seen.at(1).startsWith("Tips|Kept images saved to ")) << seen.at(1).toStdString();
    const QStringList written = QDir(folder.path()).entryList({"*.png"}, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(written.first().startsWith("patient" + gone.guid + "_20261217100000_"));
    const cv::Mat back = cv::imread(QFile::encodeName(folder.filePath(written.first())).toStdString(),
                                    cv::IMREAD_UNCHANGED);
    EXPECT_EQ(back.rows, 120);
    EXPECT_EQ(back.cols, 160);
    EXPECT_TRUE(storedIndex().isEmpty());
    EXPECT_EQ(received("/image/addImage").size(), 1);
}

// The same onto a folder whose disk does not take the picture (a full stick): nothing is left
// there, the image stays kept, and the box names the file and the system's reason.
TEST_F(AcquisitionSave, KeptImageThatTheChosenDiskDoesNotTakeStaysKept)
{
    using namespace quillon::testing;
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    Patient gone;
    gone.surname = "Gone";
    gone.sex = "0";
    ASSERT_EQ(service->addPatient(gone), 1000);
    ASSERT_EQ(service->deletePatient(gone.guid), 1000);
    page->GetImage(gone.guid, picture16(), "Sensor", 0.025f, "2026-12-17 10:00:00", false);
    settle();
    page.reset();
    seen.clear();
    const QString folder = QDir::currentPath() + "/stick";
    ASSERT_TRUE(mountSmallDisk(folder, 1 << 20));
    ASSERT_TRUE(leaveFreePages(folder + "/filler", 1)) << "less than the picture needs";
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible() && d->objectName() == "keptImagesFolder") {
                auto *name = d->findChild<QLineEdit *>("fileNameEdit");
                ASSERT_TRUE(name);
                name->setText(folder);
                chooser.stop();
                QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
            }
    });
    chooser.start(20);
    showPage(service.get(), patientGuid);
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }, 15000)) << seen.join("; ").toStdString();
    EXPECT_TRUE(QRegularExpression("^Tips\\|Kept images saved to " + QRegularExpression::escape(folder) +
                                   ": 0\\.\nNot written \\(they stay on this computer\\):\n"
                                   "patient" + gone.guid + "_20261217100000_\\w+\\.png: No space left on device$")
                    .match(seen.at(1))
                    .hasMatch())
        << seen.at(1).toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
    EXPECT_EQ(storedIndex().size(), 1) << "the image is still kept";
}

// The same with No: the image stays kept, and a return of the server asks nothing more this run.
TEST_F(AcquisitionSave, KeptImageOfADeletedPatientIsAskedAboutOnceARun)
{
    Patient gone;
    gone.surname = "Gone";
    gone.sex = "0";
    ASSERT_EQ(service->addPatient(gone), 1000);
    ASSERT_EQ(service->deletePatient(gone.guid), 1000);
    page->GetImage(gone.guid, picture16(), "Sensor", 0.025f, "2026-12-17 10:00:00", false);
    settle();
    page.reset();
    seen.clear();
    answerYes = false;
    showPage(service.get(), patientGuid);
    ASSERT_TRUE(waitFor([&] { return seen.size() == 1; }));
    EXPECT_TRUE(seen.at(0).startsWith("Tips|Kept images whose patient no longer exists"));
    page->ReceiveServiceDisConnect(false);
    page->ReceiveServiceDisConnect(true);
    QTest::qWait(500);
    EXPECT_EQ(seen.size(), 1) << seen.join("; ").toStdString();
    EXPECT_EQ(storedIndex().size(), 1);
    EXPECT_EQ(received("/image/addImage").size(), 1);
}

// A sensor closed while it takes an image: the image will not come, so its collecting thumbnail
// goes, from the strip and from the viewer.
TEST_F(AcquisitionSave, ClosingTheSensorRemovesTheThumbnailThatWaitsForIt)
{
    image("Kovo");
    PatientCollectionPreview *pre = page->GetImagePre(patientGuid, "Sensor");
    ASSERT_TRUE(pre);
    page->tarnPreList << pre;
    ASSERT_EQ(page->strip().size(), 2);
    QSignalSpy jumps(page.get(), &PatientInterfaceAcquisition::SendJumpIntoDiagnosis);
    page->CloseSensor();
    EXPECT_TRUE(page->tarnPreList.isEmpty());
    ASSERT_EQ(page->strip().size(), 1);
    EXPECT_FALSE(page->strip().first()->collectingAnimation());
    QStringList commands;
    for (const QList<QVariant> &j : jumps)
        commands << j.at(0).toString();
    EXPECT_TRUE(commands.contains("sensor_clear")) << commands.join(",").toStdString();
}

// The offline store on a disk that is full: the image that does not fit is told as not kept (the
// system's reason and the folder), stays on screen and counts as unsaved when quitting; the image
// kept before stays readable and is offered at the next start.
TEST_F(AcquisitionSave, AnImageTheFullDiskCannotKeepIsToldAndCountsWhenQuitting)
{
    using namespace quillon::testing;
    page.reset();
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    ASSERT_TRUE(mountSmallDisk(SaveImageToLocal::folder(), 512 * 1024));
    showPage(service.get(), patientGuid);
    fault("/image/addImage");
    image("Sensor");
    PatientCollectionPreview *kept = newest();
    ASSERT_TRUE(waitFor([&] { return page->failedSaves.contains(kept); }));
    ASSERT_TRUE(page->isKeptOffline(kept->itemId));
    ASSERT_TRUE(fillDisk(SaveImageToLocal::folder() + "filler"));

    seen.clear();
    image("Sensor");
    PatientCollectionPreview *lost = newest();
    ASSERT_TRUE(waitFor([&] { return page->failedSaves.contains(lost); }));
    EXPECT_FALSE(page->isKeptOffline(lost->itemId));
    const QString told = "Tips|The image could not be kept on this computer (No space left on device):\n" +
                         SaveImageToLocal::folder() + "\nIt stays here, not saved, until the data server takes it.";
    EXPECT_EQ(seen.count(told), 1) << seen.join("; ").toStdString();
    EXPECT_TRUE(page->strip().contains(lost));
    bool idle = true;
    int unsaved = 0;
    page->ReceiveExitApp(idle, unsaved);
    EXPECT_EQ(unsaved, 1) << "quitting asks about the image that is not kept";
    // A retry that fails again does not tell it again.
    page->SaveImageToServerEntrance(lost, false, false);
    settle();
    EXPECT_EQ(seen.count(told), 1);
    ASSERT_EQ(storedIndex().size(), 1);
    EXPECT_EQ(storedIndex().at(0).toObject().value("itemId").toString(), kept->itemId);

    // The next start offers the kept image.
    const QString keptId = kept->itemId;
    page.reset();
    server->hook("/test/clear");
    seen.clear();
    answerYes = false;
    showPage(service.get(), patientGuid);
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen.first(),
              "Tips|Images kept on this computer while the data server could not be reached: 1.\nUpload them now?");
    ASSERT_EQ(page->offlineImagesToOffer().size(), 1);
    EXPECT_EQ(page->offlineImagesToOffer().first()->itemId, keptId);
}

// An image the server refused is kept in the offline store by the picture writer, not on the GUI
// thread: while that disk does not answer the page goes on, the image counts as not kept and
// nothing is told yet; then the answer is told with what the disk did (kept, or not with the
// system's reason), and a page closed meanwhile still has the image kept.
TEST_F(AcquisitionSave, AnImageIsKeptOnThisComputerByTheWriterAndToldAfterItsWrite)
{
    using namespace quillon::testing;
    page.reset();
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    ASSERT_TRUE(mountSmallDisk(SaveImageToLocal::folder(), 512 * 1024));
    const QString failed = QStringLiteral("Tips|save image failed,unknown exception");
    const QString filler = SaveImageToLocal::folder() + "filler";
    const struct {
        const char *name;
        bool fullDisk;     // the disk fills while the write waits
        bool closeDuring;  // the page goes while the write waits
    } rows[] = {{"written", false, false}, {"a full disk", true, false}, {"page closed during the hold", false, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString &f : QDir(SaveImageToLocal::folder()).entryList(QDir::Files))
            QFile::remove(SaveImageToLocal::folder() + f);
        showPage(service.get(), patientGuid);
        fault("/image/addImage");
        seen.clear();
        QString itemId;
        {
            HeldPictureWrites held;
            page->GetImage(patientGuid, picture16(), "Sensor", 0.025f, "2026-12-17 08:00:00", false);
            ASSERT_TRUE(waitFor([&] { return page->isSaveIdle(); }));
            PatientCollectionPreview *p = newest();
            ASSERT_TRUE(p);
            itemId = p->itemId;
            ASSERT_TRUE(waitFor([&] { return held.reached(); })) << "the store was written on the GUI thread";
            LoopGap gap;
            bool turned = false;
            QTimer::singleShot(0, [&] { turned = true; });
            ASSERT_TRUE(waitFor([&] { return turned; }));
            quillon::testing::settle(50);
            EXPECT_LT(gap.longestWaitMs(), 200) << gap.longestWaitIn();
            EXPECT_TRUE(seen.isEmpty()) << "told before the write: " << seen.join("; ").toStdString();
            EXPECT_FALSE(page->isKeptOffline(itemId));
            EXPECT_EQ(page->unsavedImages(), 1) << "not kept until written";
            if (row.fullDisk) {
                ASSERT_TRUE(fillDisk(filler));
            }
            if (row.closeDuring)
                page.reset();
            held.release();
        }
        ASSERT_TRUE(waitFor([&] { return PictureWrite::pending() == 0; }));
        QStringList listed;
        for (const QJsonValue &v : storedIndex())
            listed << v.toObject().value("itemId").toString();
        if (row.fullDisk) {
            const QString told = "Tips|The image could not be kept on this computer (No space left on device):\n" +
                                 SaveImageToLocal::folder() + "\nIt stays here, not saved, until the data server takes it.";
            ASSERT_TRUE(waitFor([&] { return seen.size() == 2; })) << seen.join("; ").toStdString();
            EXPECT_EQ(seen, QStringList({told, failed})) << "never told as kept";
            EXPECT_FALSE(page->isKeptOffline(itemId));
            EXPECT_EQ(page->unsavedImages(), 1);
            EXPECT_TRUE(listed.isEmpty());
            ASSERT_TRUE(QFile::remove(filler));
        } else if (row.closeDuring) {
            quillon::testing::settle(50);
            EXPECT_TRUE(seen.isEmpty()) << seen.join("; ").toStdString();
            EXPECT_EQ(listed, QStringList({itemId})) << "the write went on after the page";
        } else {
            ASSERT_TRUE(waitFor([&] { return seen.size() == 1; })) << seen.join("; ").toStdString();
            EXPECT_EQ(seen.first(), failed + "\n" + kKeptText);
            EXPECT_TRUE(page->isKeptOffline(itemId));
            EXPECT_EQ(page->unsavedImages(), 0);
            EXPECT_EQ(listed, QStringList({itemId}));
        }
        server->hook("/test/clear");
        page.reset();
    }
}

// Two workstations keep an image each of one patient, of one picture made in the same millisecond,
// and upload it; then the first uploads its kept copy again (its answer was lost). Indexes as this
// version writes them and as the version before did (whose save mark was that moment, with no mark
// of its own). The server holds one image per workstation: neither is taken for the other's, and
// the retry is the first one's.
TEST_F(AcquisitionSave, KeptImagesOfTwoWorkstationsInOneMillisecondAreTwoImagesAndARetryIsOne)
{
    const auto imagesOnServer = [&] {
        Patient listed;
        listed.guid = patientGuid;
        int total = -1;
        EXPECT_EQ(service->queryImageByPage(&listed, 1, 50, &total, "", "", "", "", "", "", ""), 1000);
        return total;
    };
    Service other(&patients);  // the second workstation's client
    other.doctor.name = "dr.other";
    const QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    for (const bool earlierIndex : {false, true}) {
        SCOPED_TRACE(earlierIndex ? "index of the version before" : "index of this version");
        // Both images are kept by the program itself while the server refuses them.
        answerYes = false;
        page.reset();
        showPage(service.get(), patientGuid);
        fault("/image/addImage");
        for (int i = 0; i < 2; ++i) {
            page->GetImage(patientGuid, picture16(), "File Import", 0.025f, "2026-12-17 09:00:00", false);
            ASSERT_TRUE(waitFor([&] { return page->isKeptOffline(newest()->itemId); }));
        }
        page.reset();
        server->hook("/test/clear");
        const QJsonArray kept = storedIndex();
        ASSERT_EQ(kept.size(), 2);
        QJsonObject first = kept.at(0).toObject(), second = kept.at(1).toObject();
        EXPECT_NE(first.value("saveKey").toString(), second.value("saveKey").toString());
        EXPECT_FALSE(QUuid(first.value("saveKey").toString()).isNull()) << "a UUID";
        second["saveMark"] = first.value("saveMark");  // the other workstation's same millisecond
        if (earlierIndex) {
            first.remove("saveKey");
            second.remove("saveKey");
        }
        for (const QJsonObject &entry : {first, second})
            for (const char *key : {"img", "initImg"})
                ASSERT_TRUE(QFile::copy(entry.value(key).toString(),
                                        pictures.path() + "/" + QFileInfo(entry.value(key).toString()).fileName()));

        const int before = imagesOnServer();
        const auto upload = [&](const QJsonObject &entry, Service *client) {
            for (const char *key : {"img", "initImg"}) {
                const QString name = entry.value(key).toString();
                QFile::remove(name);
                ASSERT_TRUE(QFile::copy(pictures.path() + "/" + QFileInfo(name).fileName(), name));
            }
            QFile index(SaveImageToLocal::folder() + "images.json");
            ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
            index.write(QJsonDocument(QJsonArray{entry}).toJson());
            index.close();
            seen.clear();
            answerYes = true;
            showPage(client, patientGuid);
            ASSERT_TRUE(waitFor([&] { return seen.size() == 2; })) << seen.join("; ").toStdString();
            EXPECT_EQ(seen.last(), "Tips|The kept images were uploaded.");
            page.reset();
        };
        upload(first, service.get());
        upload(second, &other);
        EXPECT_EQ(imagesOnServer(), before + 2) << "one image per workstation";
        upload(first, service.get());
        EXPECT_EQ(imagesOnServer(), before + 2) << "the retry stores nothing";
        for (const QString &name : QDir(pictures.path()).entryList(QDir::Files))
            QFile::remove(pictures.path() + "/" + name);
    }
}

// Kept images saved to a folder while the writer is held (a slow stick): the page keeps turning,
// nothing is told or forgotten early; let go, the file is whole and told. The page closed during
// the hold: the file still lands, no box, and the image stays kept for the next start.
TEST_F(AcquisitionSave, KeptImagesOnTheirWayToAFolderHoldNothingAndStayKeptWhenThePageCloses)
{
    Patient gone;
    gone.surname = "Gone";
    gone.sex = "0";
    ASSERT_EQ(service->addPatient(gone), 1000);
    ASSERT_EQ(service->deletePatient(gone.guid), 1000);
    for (const bool closeDuringHold : {false, true}) {
        SCOPED_TRACE(closeDuringHold ? "page closed" : "page kept");
        if (!page)
            showPage(service.get(), patientGuid);
        page->GetImage(gone.guid, picture16(), "Sensor", 0.025f, "2026-12-17 10:00:00", false);
        settle();
        ASSERT_EQ(storedIndex().size(), 1);
        page.reset();
        seen.clear();
        QTemporaryDir folder;
        QTimer chooser;
        QObject::connect(&chooser, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible() && d->objectName() == "keptImagesFolder") {
                    auto *name = d->findChild<QLineEdit *>("fileNameEdit");
                    ASSERT_TRUE(name);
                    name->setText(folder.path());
                    chooser.stop();
                    QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
                }
        });
        const auto pngs = [&] { return QDir(folder.path()).entryList({"*.png"}, QDir::Files); };
        {
            HeldPictureWrites held(PictureWrite::Lane::Files);
            chooser.start(20);
            showPage(service.get(), patientGuid);
            ASSERT_TRUE(waitFor([&] { return held.reached(); }, 15000)) << "the write ran on the GUI thread";
            LoopGap gap;
            bool posted = false;
            QTimer::singleShot(0, [&] { posted = true; });
            ASSERT_TRUE(waitFor([&] { return posted; }, 5000));
            quillon::testing::settle(50);
            EXPECT_EQ(seen.size(), 1) << seen.join("; ").toStdString();
            EXPECT_TRUE(pngs().isEmpty());
            EXPECT_EQ(storedIndex(false).size(), 1);
            EXPECT_LT(gap.longestWaitMs(), 200) << gap.longestWaitIn();
            if (closeDuringHold)
                page.reset();
            held.release();
        }
        ASSERT_TRUE(waitFor([&] { return PictureWrite::pending() == 0; }, 20000));
        ASSERT_EQ(pngs().size(), 1);
        const cv::Mat back =
            cv::imread(QFile::encodeName(folder.filePath(pngs().first())).toStdString(), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(back.rows, 120);
        EXPECT_EQ(back.cols, 160);
        if (closeDuringHold) {
            EXPECT_EQ(seen.size(), 1) << seen.join("; ").toStdString();
            EXPECT_EQ(storedIndex().size(), 1) << "the image stays kept";
        } else {
            ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }, 10000)) << seen.join("; ").toStdString();
            EXPECT_EQ(seen.at(1), "Tips|Kept images saved to " + QDir::toNativeSeparators(folder.path()) + ": 1.");
            EXPECT_TRUE(storedIndex().isEmpty());
        }
    }
}
