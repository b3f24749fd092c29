// A series as two workstations meet it: what is stored and when (nothing for a series opened and
// closed unchanged, a change only after the question), an image deleted on the other workstation
// while the series is open (the notice heard, or missed and the server's refusal the word), and
// the save on its worker while the server is stopped.
#include <QLabel>
#include <quillon/testing/ProgramWait.h>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "FullMouth/FullMouthType.h"
#include "FullMouthFixture.h"
#include "HVKWidget/patientpreview.h"
#include "Mask/CustomizeQMessageBox.h"
#include "LoopGap.h"
#include "SQLService/ChangeNotices.h"
#include "SQLService/WebsocketClient.h"
#include "StalledServer.h"

namespace {

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

const QString kDeletedElsewhere = "This image was deleted on another workstation";
const QString kSaveChanges = "Do you want to save the changes?";

QWidget *seriesWindow(const QString &type)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "FM" + type)
            return w;
    return nullptr;
}

// A picture of one colour (BGR) as the acquisition page hands it over.
cv::Mat colour(int b, int g, int r) { return cv::Mat(30, 20, CV_8UC3, cv::Scalar(b, g, r)); }

bool allAnswered() { return waitUntil([] { return FullMouthType::savesPending() == 0; }, 30s); }

// Pixels of the picture within a small distance of the colour (a JPEG blurs a little).
int pixelsNear(const QImage &picture, QColor c)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor p = rgb.pixelColor(x, y);
            n += std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < 30;
        }
    return n;
}

QImage compositeOf(const QJsonObject &request)
{
    return QImage::fromData(QByteArray::fromBase64(request["body"].toObject()["base64"].toString().toLatin1()), "JPG");
}

}  // namespace

class FullMouthSeries : public FullMouthFixture
{
protected:
    // A stored series of three images in FMS1 (pos1, pos4, pos7), opened for update.
    QString storeSeries(const Patient &p) { return FullMouthFixture::storeSeries(p, 3); }
    int posts() { return received("/fullMouth/update").size() + received("/fullMouth/add").size(); }
    QLabel *note(const QString &type, const QString &slot)
    {
        QWidget *w = seriesWindow(type);
        QWidget *s = w ? w->findChild<QWidget *>(slot) : nullptr;
        return s ? s->findChild<QLabel *>("label_note") : nullptr;
    }
};

// A stored series opened and closed without a change stores nothing; a change is stored only
// when the user says so to the question, once, with a picture that shows no selection colour.
TEST_F(FullMouthSeries, AStoredSeriesIsWrittenOnlyForAChangeTheUserSaves)
{
    const Patient p = storePatient("Berg", 4);
    const QString composite = storeSeries(p);
    const struct {
        const char *name;
        bool change;
        bool pageEnds;  // the series ended by its page instead of the window's close
        BoxAnswerer::Answer answer;
        int updates;
    } cases[] = {
        {"unchanged, window closed", false, false, BoxAnswerer::Yes, 0},
        {"unchanged, ended by the page", false, true, BoxAnswerer::Yes, 0},
        {"changed, not saved", true, false, BoxAnswerer::No, 0},
        {"changed, saved", true, false, BoxAnswerer::Yes, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BoxAnswerer answerer(c.answer);
        const int before = posts();
        FullMouthType host(service_.get(), &patients_, p.guid, "update");
        QSignalSpy closed(&host, &FullMouthType::fullmouthClose);
        host.show();
        host.ReceiveInit(composite);
        ASSERT_TRUE(waitUntil([&] { return !host.loading(); }, 20s)) << "the series came";
        QWidget *window = seriesWindow("1");
        ASSERT_TRUE(window && window->isVisible());
        EXPECT_FALSE(host.changed());
        if (c.change) {
            host.slot_clickOn("pos2");
            host.addImage(imageAt(p, 3));
            host.slot_clickOn("pos1");  // the selected slot is drawn in its colour in the window
            window->findChild<QWidget *>("pos1")->findChild<QPushButton *>("pushButton_showimage")->click();
            EXPECT_TRUE(host.changed());
        }
        if (c.pageEnds)
            host.saveFullImage();
        else
            window->close();
        ASSERT_TRUE(allAnswered());
        ASSERT_EQ(closed.count(), 1);
        EXPECT_EQ(closed.at(0).at(0).toBool(), c.updates > 0);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(answerer.texts, c.change ? QStringList{kSaveChanges} : QStringList());
        EXPECT_EQ(posts() - before, c.updates) << "requests that write the series";
        if (c.updates) {
            const QJsonObject update = received("/fullMouth/update").last();
            EXPECT_EQ(update["code"].toInt(), 1000);
            EXPECT_EQ(update["body"].toObject()["pos2"].toString(), imageAt(p, 3));
            const QImage picture = compositeOf(update);
            ASSERT_FALSE(picture.isNull());
            EXPECT_EQ(pixelsNear(picture, QColor("#cce4f7")), 0) << "no selection colour in the stored picture";
        }
    }
    FullMouthData stored;
    stored.imageId = composite;
    ASSERT_EQ(service_->queryFullMouth(&stored), 1000);
    EXPECT_EQ(stored.pos2, imageAt(p, 3));
    EXPECT_EQ(stored.pos1, imageAt(p, 0));
}

// Workstation A deletes an image of the series workstation B has open. With B's notice socket up
// the slot says so at the notice and is emptied; with the notice missed, B's Finish is refused by
// the server, the slot says so and the series stays open, unsaved. Either way the stored series
// and its picture never hold the image, and the next Finish stores the series without it.
TEST_F(FullMouthSeries, AnImageDeletedElsewhereIsSaidInItsSlotAndNeverStored)
{
    // Deleted after the Finish's check reached the server, before its answer came (the server
    // holds the answer): with the notice heard meanwhile the check is asked again and the series
    // stored once without the image; with it missed the store's refusal is the word.
    enum class Road { Heard, MissedBeforeFinish, MissedDuringTheStore, HeardDuringTheCheck, MissedDuringTheCheck };
    const struct {
        Road road;
        const char *name;
    } rows[] = {
        {Road::Heard, "notice heard"},
        {Road::MissedBeforeFinish, "notice missed, deleted before the Finish"},
        {Road::MissedDuringTheStore, "notice missed, deleted while the store is on its way"},
        {Road::HeardDuringTheCheck, "notice heard, deleted while the check's answer is on its way"},
        {Road::MissedDuringTheCheck, "notice missed, deleted while the check's answer is on its way"},
    };
    int n = 0;
    for (const auto &row : rows) {
        const Road road = row.road;
        const bool heard = road == Road::Heard || road == Road::HeardDuringTheCheck;
        const bool duringCheck = road == Road::HeardDuringTheCheck || road == Road::MissedDuringTheCheck;
        SCOPED_TRACE(row.name);
        const Patient p = storePatient(QString("Gone%1").arg(++n), 2);
        const QString kept = imageAt(p, 0), gone = imageAt(p, 1);
        BoxAnswerer answerer(BoxAnswerer::Yes);
        FullMouthType host(service_.get(), &patients_, p.guid, "insert");
        QSignalSpy closed(&host, &FullMouthType::fullmouthClose);
        host.ReceiveOpen("FMS1");
        host.ReceiveImage(kept, colour(200, 0, 200));  // pos1, magenta
        host.ReceiveImage(gone, colour(0, 200, 0));    // pos4, green
        ASSERT_EQ(host.fullMouthData().pos4, gone);
        std::unique_ptr<WebsocketClient> socket;
        if (heard) {
            socket = std::make_unique<WebsocketClient>(12, service_.get());
            ASSERT_TRUE(waitUntil([&] { return socket->connected; }, 10s));
        }
        Patients cacheA;
        Service workstationA(&cacheA);
        workstationA.doctor.name = "dr.other";
        if (road == Road::Heard || road == Road::MissedBeforeFinish) {
            ASSERT_EQ(workstationA.deleteImage(gone), 1000);
        }
        QWidget *window = seriesWindow("1");
        ASSERT_NE(window, nullptr);
        const int addsBefore = received("/fullMouth/add").size();
        if (road == Road::MissedBeforeFinish) {
            // The Finish asks the server after the series' images first: stored once, without it.
            window->close();
            ASSERT_TRUE(allAnswered());
            ASSERT_EQ(received("/fullMouth/add").size(), addsBefore + 1);
            EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join(" | ").toStdString();
        } else if (road == Road::Heard) {
            ASSERT_TRUE(waitUntil([&] { return !host.slotNote("pos4").isEmpty(); }, 10s));
            socket->closeClient();
            EXPECT_TRUE(host.fullMouthData().pos4.isEmpty()) << "emptied before the series is stored";
            window->close();
        } else if (road == Road::HeardDuringTheCheck) {
            hook("/test/fault", {{"kind", "hold"}, {"path", "/image/queryByPage2"}, {"delayMs", 600000}, {"times", 1}});
            window->close();
            ASSERT_TRUE(waitUntil([&] { return !hook("/test/delayed").toArray().isEmpty(); }, 20s));
            ASSERT_EQ(workstationA.deleteImage(gone), 1000);
            ASSERT_TRUE(waitUntil([&] { return service_->changeNotices()->deletions(p.guid) > 0; }, 10s));
            hook("/test/release");
            ASSERT_TRUE(allAnswered());
            socket->closeClient();
            EXPECT_EQ(received("/fullMouth/add").size(), addsBefore + 1) << "stored once, without the image";
            EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join(" | ").toStdString();
        } else {
            // Deleted after the check, while the store (or the check's answer) is held at the
            // server: the store's refusal is the word.
            if (duringCheck)
                hook("/test/fault",
                     {{"kind", "hold"}, {"path", "/image/queryByPage2"}, {"delayMs", 600000}, {"times", 1}});
            else
                hook("/test/fault", {{"kind", "delay"}, {"path", "/fullMouth/add"}, {"delayMs", 600000}, {"times", 1}});
            window->close();
            ASSERT_TRUE(waitUntil([&] { return !hook("/test/delayed").toArray().isEmpty(); }, 20s));
            ASSERT_EQ(workstationA.deleteImage(gone), 1000);
            hook("/test/release");
            ASSERT_TRUE(waitUntil([&] { return !answerer.texts.isEmpty(); }, 20s));
            ASSERT_EQ(received("/fullMouth/add").size(), addsBefore + 1);
            EXPECT_EQ(received("/fullMouth/add").last()["code"].toInt(), Service::kImageDeleted);
            EXPECT_EQ(answerer.texts, QStringList{"An image of the series was deleted; its slot says so and is empty "
                                                  "now. The series is not saved yet"});
            EXPECT_EQ(closed.count(), 0);
            ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }, 5s)) << "the series stays open";
            EXPECT_TRUE(host.fullMouthData().pos4.isEmpty());
            window->close();
        }
        EXPECT_EQ(host.slotNote("pos4"), kDeletedElsewhere);
        QLabel *word = note("1", "pos4");
        ASSERT_TRUE(word);
        EXPECT_EQ(word->text(), kDeletedElsewhere);
        ASSERT_TRUE(allAnswered());
        ASSERT_EQ(closed.count(), 1);
        EXPECT_TRUE(closed.at(0).at(0).toBool());
        const QList<QJsonObject> adds = received("/fullMouth/add");
        ASSERT_EQ(adds.last()["code"].toInt(), 1000);
        EXPECT_EQ(adds.last()["body"].toObject()["pos1"].toString(), kept);
        EXPECT_EQ(adds.last()["body"].toObject()["pos4"].toString(), "");
        const QImage picture = compositeOf(adds.last());
        EXPECT_GT(pixelsNear(picture, QColor(200, 0, 200)), 100) << "the kept image is in the picture";
        EXPECT_EQ(pixelsNear(picture, QColor(0, 200, 0)), 0) << "the deleted one is not";
        EXPECT_EQ(pixelsNear(picture, QColor("#c82828")), 0) << "nor the slot's word";

        FullMouthData stored;
        stored.imageId = host.fullMouthData().imageId;
        ASSERT_EQ(service_->queryFullMouth(&stored), 1000);
        EXPECT_EQ(stored.pos1, kept);
        EXPECT_EQ(stored.pos4, "");
        EXPECT_EQ(listed(p.guid).images.size(), 2u) << "the kept image and one composite";
        clearFaults();
    }
}

// The image is deleted on another workstation while the question at the window's close is open
// (the notice heard meanwhile, its slot emptied): what is stored is the series as it is after the
// question, its picture drawn again, and a change that the deletion took back is not written.
TEST_F(FullMouthSeries, AnImageDeletedDuringTheCloseQuestionIsNotInTheStoredPicture)
{
    const struct {
        const char *name;
        const char *mode;
        QString question;
        int posts;  // requests that write the series
    } cases[] = {
        {"new series, kept image and deleted one", "insert",
         "Finish the full mouth series? It is saved now, and new images no longer go into it.", 1},
        {"stored series, its one change deleted", "update", kSaveChanges, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Patient p = storePatient(c.name, 4);
        const bool update = QLatin1String(c.mode) == QLatin1String("update");
        const QString composite = update ? storeSeries(p) : QString();
        const QString gone = imageAt(p, 3);
        FullMouthType host(service_.get(), &patients_, p.guid, c.mode);
        QSignalSpy closed(&host, &FullMouthType::fullmouthClose);
        if (update) {
            host.show();
            host.ReceiveInit(composite);
            ASSERT_TRUE(waitUntil([&] { return !host.loading(); }, 20s)) << "the series came";
            host.slot_clickOn("pos2");
        } else {
            host.setAskBeforeClose(true);
            host.ReceiveOpen("FMS1");
            host.ReceiveImage(imageAt(p, 0), colour(200, 0, 200));  // pos1, magenta
        }
        host.ReceiveImage(gone, colour(0, 200, 0));  // green
        ASSERT_TRUE(host.changed());
        QWidget *window = seriesWindow("1");
        ASSERT_TRUE(window && window->isVisible());
        WebsocketClient socket(12, service_.get());
        ASSERT_TRUE(waitUntil([&] { return socket.connected; }, 10s));

        // At the question the other workstation deletes the image; Yes once its slot says so.
        Patients cacheA;
        Service workstationA(&cacheA);
        workstationA.doctor.name = "dr.other";
        QStringList asked;
        int deleted = 0;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<CustomizeQMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (asked.isEmpty()) {
                asked << box->findChild<QLabel *>("label_text")->text();
                deleted = workstationA.deleteImage(gone);
                return;
            }
            if (!host.slotNote(update ? "pos2" : "pos4").isEmpty())
                box->findChild<QPushButton *>("pushButton_yes")->click();
        });
        answer.start();
        const int before = posts();
        window->close();
        answer.stop();
        socket.closeClient();
        EXPECT_EQ(asked, QStringList{c.question});
        EXPECT_EQ(deleted, 1000);
        ASSERT_TRUE(allAnswered());
        ASSERT_EQ(closed.count(), 1);
        EXPECT_EQ(closed.at(0).at(0).toBool(), c.posts > 0);
        EXPECT_EQ(posts() - before, c.posts);
        if (c.posts) {
            const QJsonObject add = received("/fullMouth/add").last();
            ASSERT_EQ(add["code"].toInt(), 1000);
            EXPECT_EQ(add["body"].toObject()["pos4"].toString(), "");
            const QImage picture = compositeOf(add);
            EXPECT_GT(pixelsNear(picture, QColor(200, 0, 200)), 100) << "the kept image is in the picture";
            EXPECT_EQ(pixelsNear(picture, QColor(0, 200, 0)), 0) << "the deleted one is not";
        }
        if (update) {
            FullMouthData stored;
            stored.imageId = composite;
            ASSERT_EQ(service_->queryFullMouth(&stored), 1000);
            EXPECT_EQ(stored.pos2, "");
            EXPECT_EQ(stored.pos1, imageAt(p, 0));
        }
    }
}

// A stored series whose image was deleted while no workstation had it open: reopened, its slot
// says so; closed without a change nothing is written.
TEST_F(FullMouthSeries, AReopenedSeriesSaysWhichOfItsImagesWereDeleted)
{
    const Patient p = storePatient("Ekman", 3);
    const QString composite = storeSeries(p);
    ASSERT_EQ(service_->forWorker().deleteImage(imageAt(p, 1)), 1000);
    Patient cached = listed(p.guid);
    cached.guid = p.guid;
    patients_.UpdatePatient(cached);  // as the patient page lists it now

    BoxAnswerer answerer;
    FullMouthType host(service_.get(), &patients_, p.guid, "update");
    QSignalSpy closed(&host, &FullMouthType::fullmouthClose);
    host.show();
    host.ReceiveInit(composite);
    ASSERT_TRUE(waitUntil([&] { return !host.loading(); }, 20s)) << "the series came";
    ASSERT_TRUE(waitUntil([&] { return !host.slotNote("pos4").isEmpty(); }, 10s));
    EXPECT_EQ(host.slotNote("pos4"), "This image was deleted");
    EXPECT_TRUE(host.slotNote("pos1").isEmpty());
    EXPECT_TRUE(host.slotNote("pos7").isEmpty());
    ASSERT_TRUE(note("1", "pos4") && note("1", "pos4")->isVisible());
    EXPECT_FALSE(host.changed());
    const int before = posts();
    seriesWindow("1")->close();
    ASSERT_TRUE(allAnswered());
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(posts(), before);
    EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join(" | ").toStdString();
}

// A stored series reopened while the patient's record here holds another page of the list (none
// of the series' images): the slots show the server's pictures, say nothing, and a change stored
// keeps them in the composite.
TEST_F(FullMouthSeries, AReopenedSeriesShowsImagesTheRecordHereDoesNotHold)
{
    Patient p = storePatient("Page", 0);
    p.AppendImage(storeImage(p.guid, "Sensor", 12));  // a light picture (250)
    p.AppendImage(storeImage(p.guid, "Sensor", 12));
    p.AppendImage(storeImage(p.guid, "Sensor", 12));
    p.AppendImage(storeImage(p.guid, "Sensor", 0));
    patients_.UpdatePatient(p);
    const QString composite = storeSeries(p);
    Patient other = listed(p.guid);
    other.guid = p.guid;
    other.images.remove_if([&](const Image &image) { return image.id != composite && image.id != imageAt(p, 3); });
    patients_.UpdatePatient(other);  // as a page of the list that shows none of them

    BoxAnswerer answerer(BoxAnswerer::Yes);
    FullMouthType host(service_.get(), &patients_, p.guid, "update");
    host.show();
    host.ReceiveInit(composite);
    ASSERT_TRUE(waitUntil([&] { return !host.loading(); }, 20s)) << "the series came";
    ASSERT_TRUE(waitUntil([&] { return host.fullMouthData().images.size() == 3; }, 10s));
    for (const char *slot : {"pos1", "pos4", "pos7"}) {
        EXPECT_FALSE(host.fullMouthData().images.value(slot).isNull()) << slot;
        EXPECT_TRUE(host.slotNote(slot).isEmpty()) << slot;
    }
    EXPECT_FALSE(host.changed());
    host.slot_clickOn("pos2");
    host.addImage(imageAt(p, 3));
    seriesWindow("1")->close();
    ASSERT_TRUE(allAnswered());
    ASSERT_EQ(received("/fullMouth/update").size(), 1);
    const QImage picture = compositeOf(received("/fullMouth/update").last());
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(pixelsNear(picture, QColor(250, 250, 250)), 1000) << "the three pictures are in the composite";
}

// The thumbnails are rebuilt at another workstation's deletion (the patient page hears it too)
// while a series opened from its thumbnail is being changed: the series stays open with the
// change, its slot of the deleted image says so, and the change is stored once asked.
TEST_F(FullMouthSeries, ASeriesOpenedFromItsThumbnailOutlivesTheThumbnail)
{
    const Patient p = storePatient("Thumb", 4);
    const QString composite = storeSeries(p);
    patients_.SetCurrentPatientGuid(p.guid);
    QWidget page;
    page.show();
    Doctor admin;
    admin.name = "dr.test";
    admin.userType = 1;
    auto *thumbnail = new PatientPreview(service_.get(), &patients_, composite, "2026/01/01 10:00:00",
                                         cv::Mat(20, 30, CV_8UC1, cv::Scalar(200)), "Full Mouth", "Adult", "", "1",
                                         admin, &page);
    QTest::mouseDClick(thumbnail, Qt::LeftButton);
    QPointer<FullMouthType> host = thumbnail->findChild<FullMouthType *>();
    ASSERT_TRUE(host);
    ASSERT_TRUE(waitUntil([&] { return !host->loading(); }, 20s)) << "the series came";
    QWidget *window = seriesWindow("1");
    ASSERT_TRUE(window && window->isVisible());
    host->slot_clickOn("pos2");
    host->addImage(imageAt(p, 3));
    WebsocketClient socket(12, service_.get());
    ASSERT_TRUE(waitUntil([&] { return socket.connected; }, 10s));
    Patients cacheA;
    Service workstationA(&cacheA);
    workstationA.doctor.name = "dr.other";
    ASSERT_EQ(workstationA.deleteImage(imageAt(p, 1)), 1000);
    // As the page's rebuild does: out of the page first, then deleted.
    thumbnail->setParent(nullptr);
    delete thumbnail;
    ASSERT_TRUE(host) << "the open series stays";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(host->parentWidget(), &page);
    ASSERT_TRUE(waitUntil([&] { return host && !host->slotNote("pos4").isEmpty(); }, 10s));
    socket.closeClient();
    EXPECT_EQ(host->slotNote("pos4"), kDeletedElsewhere);

    BoxAnswerer answerer(BoxAnswerer::Yes);
    window->close();
    EXPECT_EQ(answerer.texts, QStringList{kSaveChanges});
    ASSERT_TRUE(waitUntil([&] { return host.isNull(); }, 20s)) << "gone once the series ended";
    FullMouthData stored;
    stored.imageId = composite;
    ASSERT_EQ(service_->queryFullMouth(&stored), 1000);
    EXPECT_EQ(stored.pos2, imageAt(p, 3));
    EXPECT_EQ(stored.pos4, "");
    EXPECT_EQ(stored.pos1, imageAt(p, 0));

    // A thumbnail whose series is not open takes its host along.
    auto *idle = new PatientPreview(service_.get(), &patients_, composite, "2026/01/01 10:00:00",
                                    cv::Mat(20, 30, CV_8UC1, cv::Scalar(200)), "Full Mouth", "Adult", "", "1", admin,
                                    &page);
    QTest::mouseDClick(idle, Qt::LeftButton);
    QPointer<FullMouthType> second = idle->findChild<FullMouthType *>();
    ASSERT_TRUE(second);
    ASSERT_TRUE(waitUntil([&] { return !second->loading(); }, 20s)) << "the series came";
    ASSERT_TRUE(seriesWindow("1"));
    seriesWindow("1")->close();
    delete idle;
    EXPECT_TRUE(second.isNull());
}

// The save waits on the series' worker: with the server stopped past the request wait the event
// loop goes on, the window takes no input and is marked until the answer, and the outcome is
// told also when the window was closed, the host deleted or the series ended meanwhile.
TEST_F(FullMouthSeries, TheSaveWaitsOnItsWorkerWhileTheServerIsStopped)
{
    quillon::testing::ShortenedWait wait{"QUILLON_HTTP_REQUEST_WAIT_MS", 1500};
    const QString unknown = "The data server did not answer; the full mouth series may have been saved. Saving "
                            "again will not make a second one";
    enum class During { Nothing, WindowClosed, HostDeleted, SeriesEnded };
    const struct {
        const char *name;
        During during;
        QString told;
    } cases[] = {
        {"the window waits", During::Nothing, unknown + "\nKeep the full mouth series open?"},
        {"the window closed meanwhile", During::WindowClosed, unknown + "\nKeep the full mouth series open?"},
        {"the host deleted meanwhile", During::HostDeleted, unknown},
        {"the series ended meanwhile", During::SeriesEnded, unknown},
    };
    const Patient p = storePatient("Stall", 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BoxAnswerer answerer(BoxAnswerer::No);
        QWidget page;
        page.show();
        QPointer<FullMouthType> host = new FullMouthType(service_.get(), &patients_, p.guid, "insert", &page);
        QSignalSpy pending(host.data(), &FullMouthType::savePendingChanged);
        host->ReceiveOpen("FMS3");
        host->ReceiveImage(imageAt(p, 0), colour(10, 20, 30));
        QWidget *window = seriesWindow("3");
        ASSERT_TRUE(window && window->isVisible());
        quillon::testing::settle(50);
        LoopGap gap;
        {
            StalledServer stalled(server_->pid(), server_->port());
            window->close();
            ASSERT_EQ(pending.count(), 1);
            EXPECT_TRUE(host->savePending());
            ASSERT_TRUE(waitUntil([&] { return stalled.requestsWaiting() >= 1; }, 10s))
                << "the save waits at the stopped server:\n" << stalled.describe().toStdString();
            // Shown again, marked, taking no input.
            ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }, 5s));
            QLabel *mark = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                mark = window->findChild<QLabel *>("label_fullMouthPending");
                return mark && mark->isVisible();
            }, 5s));
            EXPECT_EQ(mark->text(), "Saving the full mouth series, please wait");
            EXPECT_FALSE(window->isEnabled());
            switch (c.during) {
            case During::Nothing:
                break;
            case During::WindowClosed:
                window->close();
                ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }, 5s)) << "it comes back, still waiting";
                break;
            case During::HostDeleted:
                delete host.data();
                break;
            case During::SeriesEnded:
                host->endSeries();
                break;
            }
            ASSERT_TRUE(waitUntil([&] { return !answerer.texts.isEmpty(); }, 30s));
            RecordProperty(std::string(c.name) + " longestLoopGapMs", int(gap.longestMs()));
            EXPECT_LT(gap.longestWaitMs(), 200) << "the GUI thread waited for the server"
                << "; blocked in: " << gap.longestWaitIn();
            EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
        }
        ASSERT_TRUE(allAnswered());
        EXPECT_EQ(answerer.texts, QStringList{c.told});
        if (c.during == During::HostDeleted || c.during == During::SeriesEnded) {
            ASSERT_TRUE(waitUntil([&] { return host.isNull(); }, 5s)) << "the host is gone";
        } else {
            ASSERT_FALSE(host.isNull());
            EXPECT_FALSE(host->savePending());
            EXPECT_EQ(pending.count(), 2);
            EXPECT_FALSE(window->isVisible()) << "not kept open: ended unsaved";
            delete host.data();
        }
        // The server took the request it held: one series.
        ASSERT_TRUE(waitUntil([&] { return received("/fullMouth/add").size() >= 1; }, 10s));
        clearFaults();
    }
}

// Opening a stored series asks the server for it and for its slots' pictures on the worker: with
// the server stopped, slow (every answer 3 s late) or answering with an error page, the event loop
// goes on and the chooser takes no input meanwhile; the answer opens the series or tells the
// failure, and a chooser closed or a host deleted meanwhile takes no answer and shows nothing.
TEST_F(FullMouthSeries, OpeningAStoredSeriesWaitsOnItsWorkerWhateverTheServerDoes)
{
    const QString failed = "Initialization failed, please check the server";
    enum class Server { Stopped, Slow, ErrorPage };
    enum class During { Nothing, ChooserClosed, HostDeleted };
    const struct {
        const char *name;
        QString path;  // what the fault holds: the series' query or the pictures' downloads
        Server server;
        QStringList told;
        bool pictures;  // the slots show the stored pictures
    } rows[] = {
        {"query, server stopped", "/fullMouth/query", Server::Stopped, {failed}, false},
        {"query, server slow", "/fullMouth/query", Server::Slow, {}, true},
        {"query, error page", "/fullMouth/query", Server::ErrorPage, {failed}, false},
        // A download held past its wait or answered with an error page takes the picture's other road.
        {"pictures, download held", "/files/", Server::Stopped, {}, true},
        {"pictures, server slow", "/files/", Server::Slow, {}, true},
        {"pictures, error page", "/files/", Server::ErrorPage, {}, true},
    };
    quillon::testing::ShortenedWait requestWait{"QUILLON_HTTP_REQUEST_WAIT_MS", 1500};
    quillon::testing::ShortenedWait downloadWait{"QUILLON_HTTP_DOWNLOAD_WAIT_MS", 1500};
    const Patient p = storePatient("Opening", 3);
    const QString composite = storeSeries(p);
    for (const auto &row : rows) {
        for (const During during : {During::Nothing, During::ChooserClosed, During::HostDeleted}) {
            SCOPED_TRACE(std::string(row.name) + (during == During::ChooserClosed ? ", chooser closed"
                                                  : during == During::HostDeleted ? ", host deleted"
                                                                                  : ""));
            // The pictures come anew for every row.
            Patient cached = listed(p.guid);
            cached.guid = p.guid;
            patients_.UpdatePatient(cached);
            // A slow server answers within the request wait.
            std::unique_ptr<quillon::testing::ScopedVariable> slowWait;
            if (row.server == Server::Slow)
                slowWait = std::make_unique<quillon::testing::ScopedVariable>(
                    row.path == "/files/" ? "QUILLON_HTTP_DOWNLOAD_WAIT_MS" : "QUILLON_HTTP_REQUEST_WAIT_MS",
                    QByteArray::number(int(20000 * quillon::testing::timeScale())));
            if (row.server == Server::Slow)
                hook("/test/fault", {{"kind", "delay"}, {"path", row.path}, {"delayMs", 3000}});
            else if (row.server == Server::ErrorPage)
                hook("/test/fault", {{"kind", "status"}, {"path", row.path}, {"code", 502}});
            else if (row.path == "/files/")
                hook("/test/fault", {{"kind", "silent"}, {"path", row.path}});
            std::unique_ptr<StalledServer> stopped;
            if (row.server == Server::Stopped && row.path != "/files/")
                stopped = std::make_unique<StalledServer>(server_->pid(), server_->port());
            BoxAnswerer answerer;
            QPointer<FullMouthType> host = new FullMouthType(service_.get(), &patients_, p.guid, "update");
            QSignalSpy closed(host.data(), &FullMouthType::fullmouthClose);
            host->show();
            quillon::testing::settle(50);
            LoopGap gap;
            host->ReceiveInit(composite);
            // The answer comes through this thread's event loop: still on its way here.
            EXPECT_TRUE(host->loading());
            EXPECT_FALSE(host->findChild<QWidget *>("scrollArea")->isEnabled()) << "no layout is chosen meanwhile";
            EXPECT_FALSE(host->findChild<QPushButton *>("pushButton_ok")->isEnabled());
            if (during == During::ChooserClosed)
                QTest::mouseClick(host->findChild<QToolButton *>("toolButton_close"), Qt::LeftButton);
            else if (during == During::HostDeleted)
                delete host.data();
            ASSERT_TRUE(waitUntil([] { return FullMouthType::workerIdle(); }, 30s)) << "the worker answered";
            RecordProperty(std::string(row.name) + std::to_string(int(during)) + " longestLoopGapMs",
                           int(gap.longestMs()));
            EXPECT_LT(gap.longestWaitMs(), 200) << "the GUI thread waited for the server"
                << "; blocked in: " << gap.longestWaitIn();
            EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
            stopped.reset();
            clearFaults();
            quillon::testing::settle(50);
            QWidget *window = seriesWindow("1");
            if (during != During::Nothing) {
                EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join(" | ").toStdString();
                EXPECT_FALSE(window && window->isVisible()) << "nothing opens for a closed chooser";
                delete host.data();
                continue;
            }
            ASSERT_FALSE(host.isNull());
            EXPECT_FALSE(host->loading());
            EXPECT_EQ(answerer.texts, row.told);
            if (!row.told.isEmpty()) {
                EXPECT_TRUE(host->isVisible() && host->findChild<QWidget *>("scrollArea")->isEnabled())
                    << "the chooser stays and takes input again";
                EXPECT_FALSE(window && window->isVisible());
            } else {
                ASSERT_TRUE(window && window->isVisible()) << "the series opened";
                EXPECT_TRUE(window->isEnabled());
                EXPECT_EQ(host->fullMouthData().pos4, imageAt(p, 1));
                EXPECT_FALSE(host->changed());
                for (const char *slot : {"pos1", "pos4", "pos7"})
                    EXPECT_EQ(!host->fullMouthData().images.value(slot).isNull(), row.pictures) << slot;
            }
            // Closed unchanged: nothing written.
            const int before = posts();
            if (window)
                window->close();
            ASSERT_TRUE(allAnswered());
            EXPECT_EQ(posts(), before);
            delete host.data();
        }
    }
}

// The patient is deleted on another workstation while a new series of theirs is open: the save
// is refused, and the word says why, once, without offering to keep a series no retry can store;
// the series ends unsaved, closed by its window and ended by its page alike.
TEST_F(FullMouthSeries, ASeriesOfAPatientDeletedElsewhereEndsWithTheReason)
{
    const QString told = "The patient no longer exists on the data server,failed to save the full mouth series";
    for (const bool pageEnds : {false, true}) {
        SCOPED_TRACE(pageEnds ? "ended by the page" : "window closed");
        const Patient p = storePatient(pageEnds ? "GonePage" : "GoneWindow", 1);
        BoxAnswerer answerer(BoxAnswerer::Yes);
        QWidget page;
        page.show();
        QPointer<FullMouthType> host = new FullMouthType(service_.get(), &patients_, p.guid, "insert", &page);
        QSignalSpy closed(host.data(), &FullMouthType::fullmouthClose);
        host->ReceiveOpen("FMS1");
        host->ReceiveImage(imageAt(p, 0), colour(0, 200, 0));
        Patients cacheA;
        Service workstationA(&cacheA);
        workstationA.doctor.name = "dr.other";
        ASSERT_EQ(workstationA.deletePatient(p.guid), 1000);
        QWidget *window = seriesWindow("1");
        ASSERT_TRUE(window && window->isVisible());
        const int before = received("/fullMouth/add").size();
        if (pageEnds)
            host->endSeries();
        else
            window->close();
        ASSERT_TRUE(allAnswered());
        ASSERT_TRUE(waitUntil([&] { return !answerer.texts.isEmpty(); }, 10s));
        EXPECT_EQ(answerer.texts, QStringList{told});
        const QList<QJsonObject> adds = received("/fullMouth/add");
        ASSERT_EQ(adds.size(), before + 1) << "asked once";
        EXPECT_NE(adds.last()["code"].toInt(), 1000);
        if (pageEnds) {
            EXPECT_TRUE(waitUntil([&] { return host.isNull(); }, 5s)) << "the host is gone";
        } else {
            ASSERT_EQ(closed.count(), 1);
            EXPECT_FALSE(closed.at(0).at(0).toBool());
            EXPECT_FALSE(window->isVisible()) << "not kept open";
            delete host.data();
        }
        clearFaults();
    }
}
