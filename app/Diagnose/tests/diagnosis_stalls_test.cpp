// The diagnosis page's saves with the data server stopped (SIGSTOP) past the program's request
// wait: the GUI thread never waits for it (the event loop's longest pause stays under 200 ms), and
// the view closed, the page left or the page ended during the wait crashes nothing; the outcome is
// told. And a save whose answer is lost on the way (a relay drops it): the view shows what the
// server holds.
#include <QApplication>
#include <quillon/testing/ProgramWait.h>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

#include "AnswerDroppingRelay.h"
#include "Diagnose/DiagnoseAnnotation.h"
#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseInterface.h"
#include "Diagnose/DiagnoseInterfacePreview.h"
#include "Diagnose/DiagnoseInterfaceView.h"
#include "Diagnose/DiagnoseTool.h"
#include "FullMouthFixture.h"
#include "HVKWidget/DiagnoseView.h"
#include "Landing/ShellMessage.h"
#include "LoopGap.h"
#include "Mask/tests/BoxAnswerer.h"
#include "StalledServer.h"
#include "SQLService/WebsocketClient.h"
#include "Tools/BackgroundWrite.h"
#include "Tools/JobQueue.h"
#include "Tools/PictureWrite.h"
#include "Tools/QTools.h"

namespace {

using namespace std::chrono_literals;
using quillon::testing::waitUntil;

const QString kMeasureUnknown =
    "The data server did not answer; the measurement may have been saved. Saving again will not make a second one";
const QString kStateUnknown =
    "The data server did not answer; the state may have been saved. Saving again will not make a second one";
const char kOneNotSaved[] = "Close Software: 1 images are not saved. Do you want to discard it and exit?";
const char kNothingLost[] = "Close Software: Are you sure you want to exit?";

void clickAt(QWidget *w, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

class DiagnosisSaves : public FullMouthFixture {
public:
    void SetUp() override
    {
        FullMouthFixture::SetUp();
        if (HasFatalFailure())
            return;
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &title, const QString &text) {
            boxes_ << title + ": " + text;
            return QMessageBox::Ok;
        });
        service_ = std::make_unique<Service>(&patients_);
        service_->doctor.name = "dr.test";
        patient_ = seed("Lind");
        other_ = seed("Wolf");
        patients_.SetCurrentPatientGuid(patient_.guid);
        page_ = std::make_unique<DiagnoseInterface>(service_.get(), &patients_);
        page_->resize(1200, 800);
        page_->setCurrentPatient(patient_.guid);
        page_->show();
        for (const Image &image : patient_.images)
            open(image.id);
    }
    void TearDown() override
    {
        page_.reset();
        ShellMessage::setWatcher(nullptr);
        FullMouthFixture::TearDown();
    }

    // A stored patient with two images as the server lists them (with their states).
    Patient seed(const QString &surname)
    {
        // Stored at the usual wait: only the stalled requests are meant to run out.
        quillon::testing::ScopedVariable usualWait{"QUILLON_HTTP_REQUEST_WAIT_MS", ""};
        Patient p = storePatient(surname, 0);
        for (int i = 0; i < 2; ++i) {
            Image image;
            image.source = "Sensor";
            image.patientType = "Adult";
            image.imageTime = QString("2026-01-0%1 10:00:00").arg(1 + i);
            std::vector<SImageStatus> states(2);
            const cv::Mat original(60, 40, CV_16UC1, cv::Scalar(1000 + 500 * i));
            EXPECT_EQ(service_->addImage(p.guid, &image, original, cv::Mat(30, 20, CV_8UC1, cv::Scalar(40)), &states),
                      1000);
            for (const SImageStatus &s : states)
                image.AddStatus(s);
            p.AppendImage(image);
        }
        patients_.UpdatePatient(p);
        return p;
    }
    void open(const QString &id)
    {
        page_->thumbnails()->fromPreviewCommand(PREVIEW_OPEN, id);
        settle();
    }
    bool settle() { return page_ && waitUntil([&] { return !page_->busy(); }, 30s); }
    QString firstImage() const { return patient_.images.front().id; }
    DiagnoseView *view(const QString &id) const { return page_->imageArea()->view(id); }
    QPushButton *toolButton(const char *name) const { return page_->toolBar()->findChild<QPushButton *>(name); }
    QPushButton *control(const char *name) const { return page_->findChild<QPushButton *>(name); }
    QPushButton *panelButton(const char *name) const
    {
        return page_->processingPanel()->findChild<QPushButton *>(name);
    }
    void makeCurrent(DiagnoseView *v)
    {
        v->firstClick();
        QApplication::processEvents();
        v->repaint();
    }
    // The first image's view, current and settled, after prepare (when given); null on a failure.
    DiagnoseView *firstViewPrepared(const std::function<void(DiagnosisSaves &, DiagnoseView *)> &prepare)
    {
        DiagnoseView *v = view(firstImage());
        if (!v) {
            ADD_FAILURE() << "no view of the first image";
            return nullptr;
        }
        makeCurrent(v);
        if (!settle()) {
            ADD_FAILURE() << "the page did not settle";
            return nullptr;
        }
        if (prepare)
            prepare(*this, v);
        return HasFatalFailure() ? nullptr : v;
    }
    // A length drawn in the view with the panel's tool: two points and the right button.
    void drawLength(DiagnoseView *v)
    {
        const QRect r = v->zoomedArea();
        panelButton("pushButton_mul_line")->click();
        clickAt(v, r.center() - QPoint(r.width() / 4, 0));
        clickAt(v, r.center() + QPoint(r.width() / 4, r.height() / 5));
        clickAt(v, r.center() + QPoint(r.width() / 4, r.height() / 5), Qt::RightButton);
    }
    // What the server holds, asked past the page's client (which may go through a relay).
    Image onServer(const QString &imageId)
    {
        Service direct(nullptr);
        direct.setServerAddress("127.0.0.1", server_->portText());
        Patient p;
        p.guid = patient_.guid;
        int total = 0;
        EXPECT_EQ(direct.queryImageByPage(&p, 1, 100, &total, "", "", "", "", "", "", ""), 1000);
        Image image;
        p.GetImage(imageId, image);
        return image;
    }
    int measuresOnServer(const QString &imageId)
    {
        Service direct(nullptr);
        direct.setServerAddress("127.0.0.1", server_->portText());
        QVector<QStringList> list;
        EXPECT_EQ(direct.queryMeasureList(onServer(imageId).StatusAt(0).id, list), 1000);
        return list.size();
    }
    // The values of the measurements of the image's first state, as the server lists them.
    QStringList measureValuesOnServer(const QString &imageId)
    {
        Service direct(nullptr);
        direct.setServerAddress("127.0.0.1", server_->portText());
        QVector<QStringList> list;
        EXPECT_EQ(direct.queryMeasureList(onServer(imageId).StatusAt(0).id, list), 1000);
        QStringList values;
        for (const QStringList &row : list)
            values << (row.size() > 3 ? row.at(3) : QString());
        return values;
    }
    // The number of points of each measurement of the image's first state, as the server lists them.
    std::vector<int> measurePointsOnServer(const QString &imageId)
    {
        Service direct(nullptr);
        direct.setServerAddress("127.0.0.1", server_->portText());
        QVector<QStringList> list;
        EXPECT_EQ(direct.queryMeasureList(onServer(imageId).StatusAt(0).id, list), 1000);
        std::vector<int> points;
        for (const QStringList &row : list)
            points.push_back(int(row.value(6).count('+')));
        return points;
    }
    // Whether the server's zoom picture of the image lies landscape (a quarter turn of the seeded one).
    bool zoomPictureLandscape(const QString &imageId)
    {
        Service direct(nullptr);
        direct.setServerAddress("127.0.0.1", server_->portText());
        const QImage zoom = direct.loadImageFromUrl(onServer(imageId).zoomImageUrl);
        return !zoom.isNull() && zoom.width() > zoom.height();
    }
    int statesOnServer(const QString &imageId) { return onServer(imageId).StatusCount(); }
    QList<QJsonObject> sentTo(const QString &path) { return received(path); }
    using FullMouthFixture::hook;
    int statesListed() const { return page_->toolBar()->findChild<QComboBox *>("comboBox_image_state")->count(); }
    // What the program's end asks (the main window's question, through the page's count).
    QString endQuestion()
    {
        QTools::setPendingWork([this](bool &idle, int &unsaved) {
            unsaved = 0;
            if (page_)
                page_->ReceiveExitApp(idle, unsaved);
        });
        const int before = boxes_.size();
        QTools::mayEnd(page_.get(), QTools::EndRoad::Close);
        QTools::setPendingWork(nullptr);
        return boxes_.size() > before ? boxes_.last() : QString();
    }

    // The request wait runs out in seconds, not 20 s.
    quillon::testing::ScopedVariable wait_{"QUILLON_HTTP_REQUEST_WAIT_MS",
                                           QByteArray::number(quillon::testing::scaledMs(1500))};
    std::unique_ptr<DiagnoseInterface> page_;
    Patient patient_, other_;
    QStringList boxes_;
};

// One save of the page that waited on the GUI thread.
struct StalledSave {
    const char *name;
    const char *path;                                    // its request
    std::function<void(DiagnosisSaves &, DiagnoseView *)> save;
    const char *control;                                 // the page's button that waits for the answer, if any
    QString told;                                        // what the user hears when the answer does not come
    std::function<void(DiagnosisSaves &, DiagnoseView *)> prepare = {};  // before the server stops
    // For a save that asks the server first: what the server holds once it goes on (nothing sent blind).
    std::function<void(DiagnosisSaves &)> heldAfter = {};
    // What the server holds once a slow answer came.
    std::function<void(DiagnosisSaves &)> storedAfter = {};
    // A stored save uses up what its control took (the control waits for a new entry then).
    bool usedUp = false;
};

// What happens while the save waits.
enum class During { Nothing, ViewClosed, PageLeft, PageEnded };

struct Case {
    StalledSave save;
    During during;
    // The server runs and holds the answer until after the change, within the request wait.
    bool slow = false;
};

std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    static const char *const endings[] = {"", "ViewClosed", "PageLeft", "PageEnded"};
    return std::string(info.param.save.name) + (info.param.slow ? "Slow" : "") + endings[int(info.param.during)];
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.save.name << "/" << int(c.during) << (c.slow ? "/slow" : ""); }

const StalledSave kSaves[] = {
    {"Length", "/measure/add", [](DiagnosisSaves &t, DiagnoseView *v) { t.drawLength(v); }, nullptr, kMeasureUnknown,
     {}, {}, [](DiagnosisSaves &t) { EXPECT_EQ(t.measuresOnServer(t.firstImage()), 1); }},
    {"NewState", "/processing/addTempState",
     [](DiagnosisSaves &t, DiagnoseView *) { t.toolButton("pushButton_add_state")->click(); }, "pushButton_add_state",
     kStateUnknown, {}, {}, [](DiagnosisSaves &t) { EXPECT_EQ(t.statesOnServer(t.firstImage()), 3); }},
    // The save asks for the state it would overwrite first; without an answer nothing is sent.
    {"Processing", "/processing/query",
     [](DiagnosisSaves &t, DiagnoseView *) { t.panelButton("pushButton_reversal")->click(); }, nullptr,
     "The data server did not answer; the state was not saved", {},
     [](DiagnosisSaves &t) {
         EXPECT_FALSE(t.onServer(t.firstImage()).StatusAt(0).reverse) << "the state was sent after a question unanswered";
         Image here;
         if (t.page_ && t.page_->shownPatient().guid == t.patient_.guid) {
             ASSERT_TRUE(t.page_->shownPatient().GetImage(t.firstImage(), here));
             EXPECT_TRUE(here.IsPendingSave()) << "the change is kept here to be sent with the next save";
         }
     },
     [](DiagnosisSaves &t) {
         EXPECT_TRUE(waitUntil([&] { return t.onServer(t.firstImage()).StatusAt(0).reverse; }, 10s))
             << "the state is sent once its question is answered";
     }},
    // The millimetre factor from a stored length (it asks for the stored factor first; without an
    // answer nothing is sent).
    {"Calibration", "/image/queryByPage2",
     [](DiagnosisSaves &t, DiagnoseView *) { t.panelButton("pushButton_calibration")->click(); },
     "pushButton_calibration", "The server did not store the calibration.",
     [](DiagnosisSaves &t, DiagnoseView *v) {
         t.drawLength(v);
         ASSERT_TRUE(t.settle());
         ASSERT_EQ(v->lengthItems().size(), 1);
         t.page_->processingPanel()->findChild<QDoubleSpinBox *>("doubleSpinBox_calibration")->setValue(10);
         ASSERT_TRUE(t.panelButton("pushButton_calibration")->isEnabled());
     },
     [](DiagnosisSaves &t) { EXPECT_TRUE(t.sentTo("/image/updateMeasureFactor").isEmpty()) << "sent blind"; },
     [](DiagnosisSaves &t) {
         EXPECT_TRUE(waitUntil([&] { return t.sentTo("/image/updateMeasureFactor").size() == 1; }, 10s))
             << "the factor is sent once its question is answered";
     },
     true},
};

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (const StalledSave &s : kSaves)
        for (During d : {During::Nothing, During::ViewClosed, During::PageLeft, During::PageEnded})
            for (bool slow : {false, true})
                out.push_back({s, d, slow});
    return out;
}

class StalledDiagnosisSave : public DiagnosisSaves, public ::testing::WithParamInterface<Case>
{
};

}  // namespace

TEST_P(StalledDiagnosisSave, TheWindowGoesOnAndNothingClosedMeanwhileCrashes)
{
    const Case &c = GetParam();
    DiagnoseView *v = firstViewPrepared(c.save.prepare);
    if (!v)
        return;
    const QPointer<DiagnoseView> watched(v);
    BoxAnswerer answerer;
    const int asked = int(received(c.save.path).size());
    qint64 longest = 0, waited = 0;
    std::string waitedIn;
    // A held answer is let go long before its wait runs out, however loaded the machine; only the
    // page's end is bounded by that wait.
    std::optional<quillon::testing::ScopedVariable> heldWait;
    if (c.slow && c.during != During::PageEnded)
        heldWait.emplace("QUILLON_HTTP_REQUEST_WAIT_MS", "");
    {
        std::optional<StalledServer> stopped;
        if (c.slow)
            hook("/test/fault", {{"kind", "delay"}, {"path", c.save.path}, {"delayMs", 600000}, {"times", 1}});
        else
            stopped.emplace(server_->pid(), server_->port());
        LoopGap gap;
        c.save.save(*this, v);
        if (c.slow) {
            ASSERT_TRUE(waitUntil([&] { return !hook("/test/delayed").toArray().isEmpty(); }, 10s))
                << "the save waits at the slow server";
        } else {
            ASSERT_TRUE(waitUntil([&] { return stopped->requestsWaiting() >= 1; }, 10s))
                << "the save waits at the stopped server:\n" << stopped->describe().toStdString();
        }
        EXPECT_TRUE(page_->busy()) << "the page knows its save is on its way";
        if (c.save.control) {
            EXPECT_FALSE(control(c.save.control)->isEnabled()) << "the control waits for the answer";
        }
        switch (c.during) {
        case During::Nothing:
            break;
        case During::ViewClosed:
            v->toolSolt("close");
            break;
        case During::PageLeft:
            page_->hide();
            page_->setCurrentPatient(other_.guid);
            break;
        case During::PageEnded:
            break;
        }
        if (c.during == During::PageEnded) {
            longest = gap.longestMs();
            waited = gap.longestWaitMs();
            waitedIn = gap.longestWaitIn();
            // The page's end waits for no request: the save on its way is waited for, and its
            // answer dropped, by the program's end.
            QElapsedTimer ending;
            ending.start();
            page_.reset();
            EXPECT_LT(ending.elapsed(), quillon::testing::scaledMs(1500)) << "the page's end waited";
            if (c.slow)
                hook("/test/release");
            // The program's end waits for it, the server as it is.
            EXPECT_TRUE(PictureWrite::waitAll(quillon::testing::scaledMs(30000)));
        } else if (c.slow) {
            // The answer comes after the change: the outcome is the server's, told as nothing lost.
            hook("/test/release");
            ASSERT_TRUE(waitUntil([&] { return !page_->busy(); }, 20s)) << "the answer comes";
            QApplication::processEvents();
            longest = gap.longestMs();
            waited = gap.longestWaitMs();
            waitedIn = gap.longestWaitIn();
        } else {
            // The outcome is told once the wait ran out, the server still stopped.
            ASSERT_TRUE(waitUntil([&] { return !answerer.texts.isEmpty() || (!watched && !page_->busy()); }, 20s));
            QApplication::processEvents();
            longest = gap.longestMs();
            waited = gap.longestWaitMs();
            waitedIn = gap.longestWaitIn();
        }
    }
    RecordProperty("longestLoopGapMs", int(longest));
    EXPECT_LT(waited, 200) << "the GUI thread waited for the server"
        << "; blocked in: " << waitedIn;
    EXPECT_LT(longest, LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
    // The server goes on and takes the request it held.
    ASSERT_TRUE(waitUntil([&] { return int(received(c.save.path).size()) > asked; }, 10s));
    if (c.during == During::PageEnded) {
        if (c.save.heldAfter && !c.slow)
            c.save.heldAfter(*this);
        return;
    }
    ASSERT_TRUE(settle());
    if (c.slow) {
        EXPECT_EQ(int(received(c.save.path).size()), asked + 1) << "the answered save is asked again";
        EXPECT_FALSE(answerer.texts.contains(c.save.told)) << "an answered save is told as lost";
        if (c.save.storedAfter)
            c.save.storedAfter(*this);
    } else if (c.save.heldAfter) {
        c.save.heldAfter(*this);
    }
    if (!c.slow) {
        if (watched)
            EXPECT_EQ(answerer.texts.value(0), c.save.told) << answerer.texts.join(" | ").toStdString();
        else
            EXPECT_TRUE(answerer.texts.isEmpty() || answerer.texts.first() == c.save.told)
                << answerer.texts.join(" | ").toStdString();
    }
    // Back on the page: its views take clicks again.
    if (c.during == During::PageLeft)
        page_->setCurrentPatient(patient_.guid);
    page_->show();
    for (DiagnoseView *shown : page_->imageArea()->allViews()) {
        clickAt(shown, shown->zoomedArea().center());
        shown->repaint();
    }
    EXPECT_TRUE(settle());
    if (c.save.control) {
        EXPECT_EQ(control(c.save.control)->isEnabled(), !(c.slow && c.save.usedUp)) << "the control takes clicks again";
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, StalledDiagnosisSave, ::testing::ValuesIn(cases()), caseName);

namespace {

// How the server meets a turn's save: stopped past the request wait, slow (its state request
// held and let go in time, or let go only after the program stopped waiting for it), an error page
// for the question before the save, or killed once it stored the state (back later).
enum class Serving { Stopped, Slow, SlowPastTheWait, ErrorPage, KilledAfterStoring };

struct HeldPictureCase {
    const char *name;
    Serving serving;
    During during;
    bool noticeMissed = false;  // the notice socket was down while the late state landed
    int turns = 1;              // a second turn waits for the first one's answer
};

const HeldPictureCase kHeldPictureCases[] = {
    {"StoppedViewClosed", Serving::Stopped, During::ViewClosed},
    {"StoppedPageLeft", Serving::Stopped, During::PageLeft},
    {"StoppedPageEnded", Serving::Stopped, During::PageEnded},
    {"SlowViewClosed", Serving::Slow, During::ViewClosed},
    {"SlowPageLeft", Serving::Slow, During::PageLeft},
    {"SlowPageEnded", Serving::Slow, During::PageEnded},
    {"SlowPastTheWaitViewClosed", Serving::SlowPastTheWait, During::ViewClosed},
    {"SlowPastTheWaitPageLeft", Serving::SlowPastTheWait, During::PageLeft},
    {"SlowPastTheWaitPageEnded", Serving::SlowPastTheWait, During::PageEnded},
    {"SlowPastTheWaitNoticeMissedViewClosed", Serving::SlowPastTheWait, During::ViewClosed, true},
    {"SlowPastTheWaitNoticeMissedPageLeft", Serving::SlowPastTheWait, During::PageLeft, true},
    {"ErrorPage", Serving::ErrorPage, During::Nothing},
    {"KilledAfterStoring", Serving::KilledAfterStoring, During::Nothing},
    {"KilledAfterStoringViewClosed", Serving::KilledAfterStoring, During::ViewClosed},
    {"SlowTwoTurnsPageLeft", Serving::Slow, During::PageLeft, false, 2},
    {"SlowTwoTurnsPageEnded", Serving::Slow, During::PageEnded, false, 2},
};

void PrintTo(const HeldPictureCase &c, std::ostream *os) { *os << c.name; }


class HeldPicture : public DiagnosisSaves, public ::testing::WithParamInterface<HeldPictureCase>
{
public:
    // The server's version of the image: its stored turn and whether its zoom picture lies so.
    struct Version {
        int rotate = -1;
        bool pictureLandscape = false;
        bool pictureRead = false;
        bool whole() const { return pictureRead && pictureLandscape == (rotate % 180 == 90); }
    };
    Version versionOnServer(const QString &imageId)
    {
        Image image = onServer(imageId);
        Service direct(nullptr);
        direct.setServerAddress("127.0.0.1", server_->portText());
        const QImage zoom = direct.loadImageFromUrl(image.zoomImageUrl);
        Version out;
        out.rotate = image.StatusAt(0).rotate;
        out.pictureRead = !zoom.isNull();
        out.pictureLandscape = zoom.width() > zoom.height();
        return out;
    }
    bool heldByServer(const QString &path)
    {
        for (const QJsonValue &held : hook("/test/delayed").toArray())
            if (held.toString().contains(path))
                return true;
        return false;
    }
};

}  // namespace

// A turn saved, its zoom picture held for its state, then the view closed, another patient shown
// or the page ended while the state request is on its way: the server ends with one version (its
// state and its picture of one turn), and what was not stored is told.
TEST_P(HeldPicture, TheServerEndsWithOneVersionAndWhatWasNotStoredIsTold)
{
    const HeldPictureCase &c = GetParam();
    const QString id = firstImage();
    DiagnoseView *v = view(id);
    ASSERT_TRUE(v);
    makeCurrent(v);
    ASSERT_TRUE(settle());
    ASSERT_EQ(versionOnServer(id).rotate, 0);
    AnswerDroppingRelay relay(server_->port());
    const bool killed = c.serving == Serving::KilledAfterStoring;
    if (killed) {
        service_->setServerAddress("127.0.0.1", relay.portText());
        relay.dropAnswers("/processing/update");
        relay.goDownWhenDropping();
    }
    auto socket = std::make_unique<WebsocketClient>(12, service_.get());
    ASSERT_TRUE(waitUntil([&] { return socket->connected; }, 10s));
    // The page asks after its images once the socket is up: answered before a fault is armed.
    ASSERT_TRUE(settle());
    BoxAnswerer answerer;
    const int updates = int(received("/processing/update").size());
    {
        std::unique_ptr<StalledServer> stopped;
        if (c.serving == Serving::Stopped)
            stopped = std::make_unique<StalledServer>(server_->pid(), server_->port());
        else if (c.serving == Serving::ErrorPage)
            hook("/test/fault", {{"kind", "status"}, {"path", "/processing/query"}, {"code", 502}, {"times", 1}});
        else if (!killed)
            hook("/test/fault", {{"kind", "delay"}, {"path", "/processing/update"}, {"delayMs", 600000}, {"times", 1}});
        panelButton("pushButton_turn_left")->click();
        if (stopped) {
            ASSERT_TRUE(waitUntil([&] { return stopped->requestsWaiting() >= 1; }, 10s));
        } else if (killed) {
            // Stored, the answer lost, the server gone; it comes back once the outcome was told.
            ASSERT_TRUE(waitUntil([&] { return relay.down() && !answerer.texts.isEmpty(); }, 20s));
            EXPECT_EQ(answerer.texts.value(0).toStdString(), kStateUnknown.toStdString());
            socket.reset();
            ASSERT_TRUE(relay.comeBack());
        } else if (c.serving != Serving::ErrorPage) {
            ASSERT_TRUE(waitUntil([&] { return heldByServer("/processing/update"); }, 10s));
        }
        for (int turn = 1; turn < c.turns; ++turn)
            panelButton("pushButton_turn_left")->click();
        if (c.serving == Serving::SlowPastTheWait) {
            // The program stops waiting and tells the outcome unknown; the server stores it after.
            ASSERT_TRUE(waitUntil([&] { return !answerer.texts.isEmpty(); }, 20s));
            EXPECT_EQ(answerer.texts.value(0), kStateUnknown);
            if (c.noticeMissed)
                socket.reset();
            hook("/test/release");
            ASSERT_TRUE(waitUntil([&] { return int(received("/processing/update").size()) > updates; }, 10s));
        }
        switch (c.during) {
        case During::ViewClosed:
            v->toolSolt("close");
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            break;
        case During::PageLeft:
            page_->hide();
            patients_.SetCurrentPatientGuid(other_.guid);
            page_->setCurrentPatient(other_.guid);
            ASSERT_EQ(page_->shownPatient().guid, other_.guid);
            page_->show();
            break;
        case During::Nothing:
        case During::PageEnded:
            break;
        }
        if (!socket) {
            socket = std::make_unique<WebsocketClient>(12, service_.get());
            ASSERT_TRUE(waitUntil([&] { return socket->connected; }, 10s));
        }
        if (c.during == During::PageEnded) {
            if (c.serving == Serving::Stopped) {
                EXPECT_EQ(endQuestion().toStdString(), kOneNotSaved);
            }
            if (c.serving == Serving::Slow)
                hook("/test/release");
            page_.reset();
            // The program's end waits for what the page left, the server as it is.
            EXPECT_TRUE(PictureWrite::waitAll(quillon::testing::scaledMs(30000)));
        } else {
            if (c.serving == Serving::Slow)
                hook("/test/release");
            if (c.serving == Serving::Stopped || c.serving == Serving::ErrorPage) {
                ASSERT_TRUE(waitUntil([&] { return !answerer.texts.isEmpty(); }, 20s));
            }
            ASSERT_TRUE(waitUntil([&] { return settle() && !page_->diagnoseModel()->saving(); }, 20s));
        }
    }
    if (page_) {
        ASSERT_TRUE(settle());
    }
    const bool stored = c.serving != Serving::Stopped && c.serving != Serving::ErrorPage;
    Version now;
    ASSERT_TRUE(waitUntil([&] { now = versionOnServer(id); return now.whole() && now.rotate == (stored ? 90 * c.turns : 0); }, 10s))
        << "the server holds the turn " << now.rotate << " and a " << (now.pictureLandscape ? "landscape" : "portrait")
        << " picture";
    if (!stored) {
        if (c.during != During::PageEnded) {
            EXPECT_EQ(answerer.texts.value(0).toStdString(), "The data server did not answer; the state was not saved");
        }
        EXPECT_EQ(int(received("/processing/update").size()), updates) << "nothing sent blind after the stall";
    } else if (c.serving == Serving::Slow) {
        EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join(" | ").toStdString();
    }
    if (page_) {
        EXPECT_EQ(endQuestion().toStdString(), stored ? kNothingLost : kOneNotSaved);
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, HeldPicture, ::testing::ValuesIn(kHeldPictureCases),
                         [](const ::testing::TestParamInfo<HeldPictureCase> &info) { return info.param.name; });

namespace {

// A save made while the first image's turn is held by the server, so it waits behind it.
struct QueuedSave {
    const char *name;
    std::function<void(DiagnosisSaves &, DiagnoseView *)> prepare;  // before the hold
    std::function<void(DiagnosisSaves &, DiagnoseView *)> save;
    std::function<bool(DiagnosisSaves &)> held;  // the server holds it
    std::function<std::string(DiagnosisSaves &)> holdings;
    bool state = false;  // of the other image, else a measurement of the first one
};

void PrintTo(const QueuedSave &s, std::ostream *os) { *os << s.name; }

class QueuedBehindAHeldSave : public DiagnosisSaves, public ::testing::WithParamInterface<QueuedSave>
{
};

QString otherImage(DiagnosisSaves &t) { return t.patient_.images.back().id; }

std::string lengthsHeld(DiagnosisSaves &t)
{
    return std::to_string(t.measuresOnServer(t.firstImage())) + " lengths";
}

// The turn of each state, in ascending order.
std::string turnsOnServer(Image image)
{
    std::vector<int> turns;
    for (int i = 0; i < image.StatusCount(); ++i)
        turns.push_back(image.StatusAt(i).rotate);
    std::sort(turns.begin(), turns.end());
    std::string text;
    for (const int turn : turns)
        text += (text.empty() ? "" : " ") + std::to_string(turn);
    return text;
}

// The other image shows its "Initial Status" (a named state); the first one is current again.
void otherShowsInitialStatus(DiagnosisSaves &t, DiagnoseView *v)
{
    t.makeCurrent(t.view(otherImage(t)));
    auto *states = t.page_->toolBar()->findChild<QComboBox *>("comboBox_image_state");
    ASSERT_EQ(states->itemText(1), "Initial Status");
    states->setCurrentIndex(1);
    ASSERT_TRUE(t.settle());
    t.makeCurrent(v);
}

std::function<void(DiagnosisSaves &, DiagnoseView *)> turnsOfTheOther(int turns)
{
    return [turns](DiagnosisSaves &t, DiagnoseView *) {
        t.makeCurrent(t.view(otherImage(t)));
        for (int i = 0; i < turns; ++i)
            t.panelButton("pushButton_turn_left")->click();
    };
}

void drawnAndStored(DiagnosisSaves &t, DiagnoseView *v)
{
    t.drawLength(v);
    ASSERT_TRUE(t.settle());
    ASSERT_EQ(t.measuresOnServer(t.firstImage()), 1);
}

const QueuedSave kQueuedSaves[] = {
    {"LengthDrawn", {}, [](DiagnosisSaves &t, DiagnoseView *v) { t.drawLength(v); },
     [](DiagnosisSaves &t) { return t.measuresOnServer(t.firstImage()) == 1; }, lengthsHeld},
    {"LengthDeleted", drawnAndStored,
     [](DiagnosisSaves &, DiagnoseView *v) {
         ASSERT_EQ(v->lengthItems().size(), 1);
         v->ReceiveOperation(v->lengthItems().first()->id, "delete");
     },
     [](DiagnosisSaves &t) { return t.measuresOnServer(t.firstImage()) == 0; }, lengthsHeld},
    {"Calibration",
     [](DiagnosisSaves &t, DiagnoseView *v) {
         drawnAndStored(t, v);
         if (::testing::Test::HasFatalFailure())
             return;
         t.page_->processingPanel()->findChild<QDoubleSpinBox *>("doubleSpinBox_calibration")->setValue(10);
     },
     [](DiagnosisSaves &t, DiagnoseView *) {
         ASSERT_TRUE(t.panelButton("pushButton_calibration")->isEnabled());
         t.panelButton("pushButton_calibration")->click();
     },
     [](DiagnosisSaves &t) {
         const QList<QJsonObject> sent = t.sentTo("/image/updateMeasureFactor");
         return !sent.isEmpty() && sent.last()["code"].toInt() == 1000;
     },
     [](DiagnosisSaves &t) {
         return std::to_string(t.sentTo("/image/updateMeasureFactor").size()) + " factors stored, factor " +
                std::to_string(t.onServer(t.firstImage()).measurementFactor);
     }},
    // A state save of the other image.
    {"TurnOfTheOtherImage", {},
     [](DiagnosisSaves &t, DiagnoseView *) {
         t.makeCurrent(t.view(otherImage(t)));
         t.panelButton("pushButton_turn_left")->click();
     },
     [](DiagnosisSaves &t) { return t.onServer(otherImage(t)).StatusAt(0).rotate == 90; },
     [](DiagnosisSaves &t) { return "turn " + std::to_string(t.onServer(otherImage(t)).StatusAt(0).rotate); },
     true},
    // The other image shows a named state: a turn makes a new state, and the newest turn goes to it.
    {"TwoTurnsOfTheOtherImagesInitialStatus",
     otherShowsInitialStatus,
     turnsOfTheOther(2),
     [](DiagnosisSaves &t) { return turnsOnServer(t.onServer(otherImage(t))) == "0 0 180"; },
     [](DiagnosisSaves &t) { return "states turned " + turnsOnServer(t.onServer(otherImage(t))); },
     true},
    // Two changes of a stored length: the second waits for the first.
    {"LengthChangedTwice", drawnAndStored,
     [](DiagnosisSaves &t, DiagnoseView *v) {
         ASSERT_EQ(v->lengthItems().size(), 1);
         MeasureFields f = v->lengthItems().first()->fields();
         DiagnoseInfo *model = t.page_->diagnoseModel();
         f.value = 11.5;
         model->updateMeasure(t.firstImage(), f, {});
         f.value = 22.5;
         model->updateMeasure(t.firstImage(), f, {});
     },
     [](DiagnosisSaves &t) { return t.measureValuesOnServer(t.firstImage()) == QStringList{"22.5"}; },
     [](DiagnosisSaves &t) {
         return "values " + t.measureValuesOnServer(t.firstImage()).join(", ").toStdString();
     }},
    // A length drawn on while its add waits: the point drawn after the add went out follows it.
    {"LengthDrawnOnWhileItsAddWaits", {},
     [](DiagnosisSaves &t, DiagnoseView *v) {
         const QRect r = v->zoomedArea();
         t.panelButton("pushButton_mul_line")->click();
         clickAt(v, r.center() - QPoint(r.width() / 4, 0));
         clickAt(v, r.center() + QPoint(r.width() / 4, r.height() / 5));
         clickAt(v, r.center() + QPoint(0, r.height() / 3));
     },
     [](DiagnosisSaves &t) { return t.measurePointsOnServer(t.firstImage()) == std::vector<int>{3}; },
     [](DiagnosisSaves &t) {
         std::string text;
         for (const int points : t.measurePointsOnServer(t.firstImage()))
             text += std::to_string(points) + " points ";
         return text.empty() ? std::string("no length") : "a length of " + text;
     }},
    // A second length drawn while the first one's add waits: it is added after it.
    {"SecondLengthDrawnWhileTheFirstsAddWaits", {},
     [](DiagnosisSaves &t, DiagnoseView *v) {
         t.drawLength(v);
         t.drawLength(v);
     },
     [](DiagnosisSaves &t) { return t.measurePointsOnServer(t.firstImage()) == std::vector<int>{2, 2}; },
     [](DiagnosisSaves &t) { return lengthsHeld(t); }},
    // A turn of the other image in a named state makes a new state; the server's picture is the turned one.
    {"TurnOfTheOtherImagesInitialStatusWithItsPicture",
     otherShowsInitialStatus,
     turnsOfTheOther(1),
     [](DiagnosisSaves &t) {
         return turnsOnServer(t.onServer(otherImage(t))) == "0 0 90" && t.zoomPictureLandscape(otherImage(t));
     },
     [](DiagnosisSaves &t) {
         return "states turned " + turnsOnServer(t.onServer(otherImage(t))) + " and a " +
                (t.zoomPictureLandscape(otherImage(t)) ? "landscape" : "portrait") + " picture";
     },
     true},
    {"NewStateOfTheOtherImage", {},
     [](DiagnosisSaves &t, DiagnoseView *) {
         t.makeCurrent(t.view(otherImage(t)));
         ASSERT_TRUE(t.toolButton("pushButton_add_state")->isEnabled());
         t.toolButton("pushButton_add_state")->click();
     },
     [](DiagnosisSaves &t) { return t.statesOnServer(otherImage(t)) == 3; },
     [](DiagnosisSaves &t) { return std::to_string(t.statesOnServer(otherImage(t))) + " states"; }, true},
};

}  // namespace

// The first image's turn held by the server, a save queued behind it, then the page ends and the
// server lets go: the server holds the queued save, or the user was told it was not stored.
TEST_P(QueuedBehindAHeldSave, AtThePagesEndTheServerHoldsItOrItIsTold)
{
    const QueuedSave &s = GetParam();
    DiagnoseView *v = firstViewPrepared(s.prepare);
    if (!v)
        return;
    // The held turn runs out long after the queued save is made, however loaded the machine.
    quillon::testing::ScopedVariable wait{"QUILLON_HTTP_REQUEST_WAIT_MS",
                                          QByteArray::number(quillon::testing::scaledMs(4000))};
    BoxAnswerer answerer;
    const int boxesBefore = boxes_.size();
    const int updates = int(received("/processing/update").size());
    hook("/test/fault", {{"kind", "delay"}, {"path", "/processing/update"}, {"delayMs", 600000}, {"times", 1}});
    panelButton("pushButton_turn_left")->click();
    ASSERT_TRUE(waitUntil([&] { return !hook("/test/delayed").toArray().isEmpty(); }, 10s));
    s.save(*this, v);
    if (HasFatalFailure())
        return;
    QApplication::processEvents();
    DiagnoseInfo *model = page_->diagnoseModel();
    ASSERT_TRUE(s.state ? model->stateSaving(otherImage(*this)) : model->measureSaving(firstImage()))
        << "the save waits behind the turn";
    ASSERT_EQ(hook("/test/delayed").toArray().size(), 1) << "the turn is still held when the page ends";
    page_.reset();
    hook("/test/release");
    ASSERT_TRUE(waitUntil([&] { return int(received("/processing/update").size()) > updates; }, 10s))
        << "the held turn lands";
    const bool held = waitUntil([&] { return s.held(*this); }, 5s);
    const QStringList told = boxes_.mid(boxesBefore) + answerer.texts;
    EXPECT_TRUE(held || !told.isEmpty()) << "the server holds " << s.holdings(*this) << "; told: \""
                                         << told.join(" | ").toStdString() << "\"";
}

INSTANTIATE_TEST_SUITE_P(Saves, QueuedBehindAHeldSave, ::testing::ValuesIn(kQueuedSaves),
                         [](const ::testing::TestParamInfo<QueuedSave> &info) { return info.param.name; });

namespace {

// The server meets the save of a change it did not store before (its first question answered by
// an error page): stopped, or slow and storing it once another patient is shown, or slow while
// another workstation deletes the image (the save refused then).
struct SavedAgainRow {
    const char *name;
    bool stopped;
    const char *atTheEnd;  // what the end asks once the save was answered
    bool deletedMeanwhile = false;
};

void PrintTo(const SavedAgainRow &row, std::ostream *os) { *os << row.name; }

class SavedAgainAndLeft : public DiagnosisSaves, public ::testing::WithParamInterface<SavedAgainRow>
{
};

const SavedAgainRow kSavedAgainRows[] = {
    {"Stopped", true, kOneNotSaved},
    {"SlowStoringItAfterTheSwitch", false, kNothingLost},
    {"SlowWhileTheImageIsDeletedElsewhere", false, kNothingLost, true},
};

}  // namespace

// A change the server did not store, saved again while the server is silent, then another patient
// shown: the program's end counts the image once while the save is on its way, and after its
// answer as the server holds it.
TEST_P(SavedAgainAndLeft, TheEndCountsTheImageOnceAndAsTheServerHoldsIt)
{
    const SavedAgainRow &row = GetParam();
    DiagnoseView *v = view(firstImage());
    ASSERT_TRUE(v);
    makeCurrent(v);
    ASSERT_TRUE(settle());
    BoxAnswerer answerer;
    hook("/test/fault", {{"kind", "status"}, {"path", "/processing/query"}, {"code", 502}, {"times", 1}});
    panelButton("pushButton_turn_left")->click();
    ASSERT_TRUE(waitUntil([&] { return settle() && !answerer.texts.isEmpty(); }, 20s));
    ASSERT_EQ(answerer.texts.value(0).toStdString(), "The data server did not answer; the state was not saved");
    {
        std::unique_ptr<StalledServer> stopped;
        if (row.stopped) {
            stopped = std::make_unique<StalledServer>(server_->pid(), server_->port());
            panelButton("pushButton_turn_left")->click();
            ASSERT_TRUE(waitUntil([&] { return stopped->requestsWaiting() > 0; }, 10s));
        } else {
            hook("/test/fault", {{"kind", "delay"}, {"path", "/processing/update"}, {"delayMs", 600000}, {"times", 1}});
            panelButton("pushButton_turn_left")->click();
            ASSERT_TRUE(waitUntil([&] { return !hook("/test/delayed").toArray().isEmpty(); }, 10s));
        }
        page_->hide();
        patients_.SetCurrentPatientGuid(other_.guid);
        page_->setCurrentPatient(other_.guid);
        page_->show();
        EXPECT_EQ(endQuestion().toStdString(), kOneNotSaved);
        if (row.deletedMeanwhile) {
            Service elsewhere(nullptr);
            elsewhere.setServerAddress("127.0.0.1", server_->portText());
            ASSERT_EQ(elsewhere.deleteImage(firstImage()), 1000);
        }
        if (!row.stopped)
            hook("/test/release");
        ASSERT_TRUE(waitUntil([&] { return settle() && !page_->diagnoseModel()->saving(); }, 20s));
    }
    EXPECT_EQ(endQuestion().toStdString(), row.atTheEnd);
    if (!row.deletedMeanwhile) {
        EXPECT_EQ(onServer(firstImage()).StatusAt(0).rotate, row.stopped ? 0 : 180);
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, SavedAgainAndLeft, ::testing::ValuesIn(kSavedAgainRows),
                         [](const ::testing::TestParamInfo<SavedAgainRow> &info) { return info.param.name; });

// A calibration sent without an answer may be stored: it is told so (a server slow past the wait,
// one killed once it stored the factor), and saving again stores it with no question about a
// change elsewhere and no second record. A server refusing the connection got nothing (also when
// it answered the question before): it is told as not stored, and nothing is sent.
TEST_F(DiagnosisSaves, ACalibrationWithoutAnAnswerIsToldMaybeSavedAndSavingAgainMakesNoSecondRecord)
{
    const QString kCalibrationUnknown = "The data server did not answer; the calibration may have been saved. "
                                        "Saving again will not make a second one";
    enum class Serving { SlowPastTheWait, KilledAfterStoring, RefusedAfterTheQuestion, Refused };
    const struct {
        const char *name;
        Serving serving;
        QString told;
        bool stored;  // the server holds the factor in the end, before the second save
    } rows[] = {
        {"slow past the wait", Serving::SlowPastTheWait, kCalibrationUnknown, true},
        {"killed after storing", Serving::KilledAfterStoring, kCalibrationUnknown, true},
        {"refused after an answered question", Serving::RefusedAfterTheQuestion,
         "The server did not store the calibration.", false},
        {"connection refused", Serving::Refused, "The server did not store the calibration.", false},
    };
    DiagnoseView *v = view(firstImage());
    makeCurrent(v);
    ASSERT_TRUE(settle());
    drawLength(v);
    ASSERT_TRUE(settle());
    ASSERT_EQ(v->lengthItems().size(), 1);
    const QString path = "/image/updateMeasureFactor";
    auto *length = page_->processingPanel()->findChild<QDoubleSpinBox *>("doubleSpinBox_calibration");
    auto factorOnServer = [&] { return double(onServer(firstImage()).measurementFactor); };
    auto factorHere = [&] {
        Image here;
        EXPECT_TRUE(page_->shownPatient().GetImage(firstImage(), here));
        return double(here.measurementFactor);
    };
    const int imagesBefore = hook("/test/count").toObject().value("image").toInt();
    double value = 10;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        AnswerDroppingRelay relay(server_->port());
        service_->setServerAddress("127.0.0.1", relay.portText());
        BoxAnswerer answerer;
        const double before = factorOnServer();
        length->setValue(value += 5);
        const int sent = int(received(path).size());
        switch (row.serving) {
        case Serving::SlowPastTheWait:
            hook("/test/fault", {{"kind", "delay"}, {"path", path}, {"delayMs", 600000}, {"times", 1}});
            break;
        case Serving::KilledAfterStoring:
            relay.dropAnswers(path);
            relay.goDownWhenDropping();
            break;
        case Serving::RefusedAfterTheQuestion:
            relay.goDownAfterAnswering("/image/queryByPage2");
            break;
        case Serving::Refused:
            relay.goDownNow();
            break;
        }
        const int asked = int(received("/image/queryByPage2").size());
        panelButton("pushButton_calibration")->click();
        ASSERT_TRUE(waitUntil([&] { return !answerer.texts.isEmpty(); }, 30s));
        ASSERT_TRUE(settle());
        EXPECT_EQ(answerer.texts.join(" | ").toStdString(), row.told.toStdString());
        switch (row.serving) {
        case Serving::SlowPastTheWait:
            ASSERT_TRUE(waitUntil([&] { return hook("/test/delayed").toArray().contains(path); }, 10s));
            hook("/test/release");
            ASSERT_TRUE(waitUntil([&] { return int(received(path).size()) > sent; }, 10s)) << "the late request lands";
            break;
        case Serving::KilledAfterStoring:
            EXPECT_TRUE(relay.down());
            ASSERT_TRUE(relay.comeBack());
            break;
        case Serving::RefusedAfterTheQuestion:
            EXPECT_GT(int(received("/image/queryByPage2").size()), asked) << "the question was answered";
            [[fallthrough]];
        case Serving::Refused:
            EXPECT_TRUE(relay.down());
            EXPECT_EQ(int(received(path).size()), sent) << "nothing sent";
            ASSERT_TRUE(relay.comeBack());
            break;
        }
        const double first = factorOnServer();
        if (row.stored)
            EXPECT_NE(first, before) << "the server stored it";
        else
            EXPECT_EQ(first, before);

        // The user saves the same calibration again.
        answerer.texts.clear();
        panelButton("pushButton_calibration")->click();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(waitUntil([&] { return !page_->diagnoseModel()->saving(); }, 20s));
        EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join(" | ").toStdString();
        if (row.stored)
            EXPECT_NEAR(factorOnServer(), first, 1e-6) << "the same factor";
        else
            EXPECT_NE(factorOnServer(), before) << "stored now";
        EXPECT_NEAR(factorHere(), factorOnServer(), 1e-5);
        EXPECT_EQ(hook("/test/count").toObject().value("image").toInt(), imagesBefore) << "no second record";
        service_->setServerAddress("127.0.0.1", server_->portText());
    }
}

// A length whose answer is lost: the server holds it, and the view shows what the server holds
// (asked once the outcome was told); the next length is a new one.
TEST_F(DiagnosisSaves, AfterALengthsLostAnswerTheViewShowsWhatTheServerHolds)
{
    AnswerDroppingRelay relay(server_->port());
    service_->setServerAddress("127.0.0.1", relay.portText());
    DiagnoseView *v = view(firstImage());
    makeCurrent(v);
    BoxAnswerer answerer;
    drawLength(v);
    ASSERT_TRUE(settle());
    ASSERT_EQ(v->lengthItems().size(), 1);

    relay.dropAnswers("/measure/add");
    drawLength(v);
    ASSERT_TRUE(settle());
    EXPECT_EQ(relay.dropped(), 1);
    EXPECT_EQ(answerer.texts, QStringList{kMeasureUnknown});
    EXPECT_EQ(measuresOnServer(firstImage()), 2);
    EXPECT_EQ(v->lengthItems().size(), 2) << "the view shows what the server holds";

    drawLength(v);
    ASSERT_TRUE(settle());
    EXPECT_EQ(measuresOnServer(firstImage()), 3);
    EXPECT_EQ(v->lengthItems().size(), 3);
    EXPECT_EQ(answerer.texts.size(), 1);
}

// A new state whose answer is lost: the server made it, and the state list shows it.
TEST_F(DiagnosisSaves, AfterANewStatesLostAnswerTheListShowsWhatTheServerHolds)
{
    AnswerDroppingRelay relay(server_->port());
    service_->setServerAddress("127.0.0.1", relay.portText());
    DiagnoseView *v = view(firstImage());
    makeCurrent(v);
    BoxAnswerer answerer;
    const int before = statesOnServer(firstImage());
    const int listedBefore = statesListed();
    relay.dropAnswers("/processing/addTempState");
    toolButton("pushButton_add_state")->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(relay.dropped(), 1);
    EXPECT_EQ(statesOnServer(firstImage()), before + 1);
    EXPECT_EQ(statesListed(), listedBefore + 1) << "the list shows the state the server made";
    EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join(" | ").toStdString();

    toolButton("pushButton_add_state")->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(statesOnServer(firstImage()), before + 2);
    EXPECT_EQ(statesListed(), listedBefore + 2);
}

// The page's notices (a refused save, an unknown outcome) open over the page's window.
TEST_F(DiagnosisSaves, ThePagesNoticesOpenOverItsWindow)
{
    BoxAnswerer answerer;
    QWidget *owner = nullptr;
    QTimer::singleShot(0, [&] {
        if (QWidget *box = QApplication::activeModalWidget())
            owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
    });
    page_->diagnoseModel()->tipsBox("Tips", "This image was deleted on another workstation; the change is not saved");
    EXPECT_EQ(answerer.texts.size(), 1);
    EXPECT_EQ(owner, page_->window());
}

// A length drawn, its view closed while the server is stopped past the wait (during the add, or
// once its unknown outcome was told, while the list of what the server holds is asked for); the
// server then takes what it held. Opened again, the image shows the length the server holds.
TEST_F(DiagnosisSaves, ALengthWhoseViewClosedDuringTheWaitIsShownWhenTheImageOpensAgain)
{
    const struct {
        QString imageId;
        bool closedWhenTold;
    } rows[] = {{patient_.images.front().id, false}, {patient_.images.back().id, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.closedWhenTold ? "closed once told" : "closed during the add");
        DiagnoseView *v = view(row.imageId);
        ASSERT_TRUE(v);
        makeCurrent(v);
        ASSERT_TRUE(settle());
        // The page keeps the patient as its views read it (the lists asked for included).
        page_->setCurrentPatient(patient_.guid);
        BoxAnswerer answerer;
        const QPointer<DiagnoseView> watched(v);
        const int asked = int(received("/measure/add").size());
        {
            StalledServer stopped(server_->pid(), server_->port());
            drawLength(v);
            ASSERT_TRUE(waitUntil([&] { return stopped.requestsWaiting() >= 1; }, 10s));
            if (row.closedWhenTold) {
                ASSERT_TRUE(waitUntil([&] { return !answerer.texts.isEmpty(); }, 20s));
            }
            v->toolSolt("close");
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_TRUE(waitUntil([&] { return !watched && !page_->busy(); }, 20s));
        }
        ASSERT_TRUE(waitUntil([&] { return int(received("/measure/add").size()) > asked; }, 10s));
        ASSERT_EQ(measuresOnServer(row.imageId), 1);
        // The Patient tab and back to the Viewer: the page takes the patient afresh.
        page_->hide();
        page_->setCurrentPatient(patient_.guid);
        page_->show();
        ASSERT_TRUE(settle());
        open(row.imageId);
        DiagnoseView *again = view(row.imageId);
        ASSERT_TRUE(again);
        ASSERT_TRUE(waitUntil([&] { return settle() && again->lengthItems().size() == 1; }, 10s))
            << "the view shows " << again->lengthItems().size() << " lengths, the server holds 1";

        // The next length is a second one, not a copy of the first.
        makeCurrent(again);
        drawLength(again);
        ASSERT_TRUE(settle());
        EXPECT_EQ(measuresOnServer(row.imageId), 2);
        EXPECT_EQ(again->lengthItems().size(), 2);
    }
}

namespace {

// A road of the page that needs an image's original picture, not here yet.
struct OriginalRoad {
    const char *name;
    std::function<void(DiagnosisSaves &, const QString &)> ask;
    bool told;   // an unanswered ask is told
    bool opens;  // the image opens in a view with the answer
};

const OriginalRoad kOriginalRoads[] = {
    {"Open", [](DiagnosisSaves &t, const QString &id) { t.page_->thumbnails()->fromPreviewCommand(PREVIEW_OPEN, id); },
     true, true},
    {"Load", [](DiagnosisSaves &t, const QString &id) { t.page_->thumbnails()->fromPreviewCommand(PREVIEW_LOAD, id); },
     false, false},
    // The image area redraws the current image.
    {"Redraw", [](DiagnosisSaves &t, const QString &) { t.page_->fromUiProcessingCommand(PROCESSING_REFRESH); }, true,
     false},
};

void PrintTo(const OriginalRoad &r, std::ostream *os) { *os << r.name; }

class StalledOriginalLoad : public DiagnosisSaves, public ::testing::WithParamInterface<OriginalRoad>
{
};

}  // namespace

// An image's original picture asked while the server is stopped past the wait: it is asked on a
// worker, the page goes on; the image takes the answer (and opens, for the open), and an
// unanswered ask is told. Another patient shown meanwhile, or the page ended, does nothing and
// crashes nothing.
TEST_P(StalledOriginalLoad, TheWindowGoesOnAndTheAnswerIsTakenOrTold)
{
    const OriginalRoad &road = GetParam();
    // A picture's download may take a minute; here as long as a request.
    quillon::testing::ShortenedWait download("QUILLON_HTTP_DOWNLOAD_WAIT_MS", 1500);
    enum class Then { Nothing, PatientChanged, PageEnded };
    for (Then then : {Then::Nothing, Then::PatientChanged, Then::PageEnded}) {
        SCOPED_TRACE(int(then));
        if (!page_) {
            page_ = std::make_unique<DiagnoseInterface>(service_.get(), &patients_);
            page_->resize(1200, 800);
            page_->show();
        }
        const QString id = other_.images.front().id;
        // The other patient's images with no original picture here yet, the first one current.
        Patient held;
        ASSERT_TRUE(patients_.GetPatient(other_.guid, held));
        for (Image image : held.images) {
            image.SetOriginalMat(cv::Mat());
            held.UpdateImage(&image);
        }
        held.SetCurrentImageId(id);
        patients_.UpdatePatient(held);
        patients_.SetCurrentPatientGuid(other_.guid);
        page_->setCurrentPatient(other_.guid);
        ASSERT_TRUE(settle());
        boxes_.clear();
        qint64 longest = 0, waited = 0;
        std::string waitedIn;
        {
            StalledServer stopped(server_->pid(), server_->port());
            LoopGap gap;
            road.ask(*this, id);
            ASSERT_TRUE(waitUntil([&] { return stopped.requestsWaiting() >= 1; }, 10s))
                << stopped.describe().toStdString();
            EXPECT_TRUE(page_->busy());
            EXPECT_FALSE(view(id)) << "the view waits for its picture";
            if (then == Then::PatientChanged) {
                patients_.SetCurrentPatientGuid(patient_.guid);
                page_->setCurrentPatient(patient_.guid);
            }
            if (then == Then::PageEnded) {
                longest = gap.longestMs();
                waited = gap.longestWaitMs();
                waitedIn = gap.longestWaitIn();
                page_.reset();
            } else {
                ASSERT_TRUE(waitUntil([&] { return !page_->busy(); }, 20s));
                QApplication::processEvents();
                longest = gap.longestMs();
                waited = gap.longestWaitMs();
                waitedIn = gap.longestWaitIn();
            }
        }
        RecordProperty("longestLoopGapMs", int(longest));
        EXPECT_LT(waited, 200) << "the GUI thread waited for the server"
            << "; blocked in: " << waitedIn;
        EXPECT_LT(longest, LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
        if (then == Then::Nothing) {
            if (road.told)
                EXPECT_EQ(boxes_, QStringList{"Tips: The original picture could not be loaded"});
            else
                EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join(" | ").toStdString();
            EXPECT_FALSE(view(id));
            // With the server going again the image takes its picture.
            road.ask(*this, id);
            ASSERT_TRUE(waitUntil([&] { return !page_->busy(); }, 20s));
            Image image;
            ASSERT_TRUE(page_->shownPatient().GetImage(id, image));
            EXPECT_FALSE(image.GetOriginalMat().empty());
            EXPECT_EQ(bool(view(id)), road.opens);
            if (view(id))
                view(id)->toolSolt("close");
            ASSERT_TRUE(settle());
        } else {
            EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join(" | ").toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Loads, StalledOriginalLoad, ::testing::ValuesIn(kOriginalRoads),
                         [](const ::testing::TestParamInfo<OriginalRoad> &info) { return info.param.name; });

// A state or calibration whose save was stored but whose answer was lost: the server holds this
// workstation's, which is taken as stored (nothing to tell, nothing left to send), and the next
// save does not take it for another workstation's change: no question, one record, both stored.
TEST_F(DiagnosisSaves, AfterALostAnswerTheServersStateOrCalibrationIsTakenAndTheNextSaveAsksNothing)
{
    const struct {
        const char *name;
        const char *path;
        bool calibration;
    } rows[] = {{"state", "/processing/update", false}, {"calibration", "/image/updateMeasureFactor", true}};
    AnswerDroppingRelay relay(server_->port());
    service_->setServerAddress("127.0.0.1", relay.portText());
    DiagnoseView *v = view(firstImage());
    makeCurrent(v);
    ASSERT_TRUE(settle());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        BoxAnswerer answerer;
        int length = 10;
        if (row.calibration) {
            drawLength(v);
            ASSERT_TRUE(settle());
        }
        auto save = [&] {
            if (row.calibration) {
                page_->processingPanel()->findChild<QDoubleSpinBox *>("doubleSpinBox_calibration")->setValue(length++);
                panelButton("pushButton_calibration")->click();
            } else {
                panelButton("pushButton_turn_right")->click();
            }
        };
        auto heldOnServer = [&] {
            Image stored = onServer(firstImage());
            return row.calibration ? double(stored.measurementFactor) : double(stored.StatusAt(0).rotate);
        };
        auto heldHere = [&] {
            Image here;
            EXPECT_TRUE(page_->shownPatient().GetImage(firstImage(), here));
            return row.calibration ? double(here.measurementFactor) : double(here.StatusAt(0).rotate);
        };
        const int statesBefore = statesOnServer(firstImage());
        const double before = heldOnServer();
        const int dropped = relay.dropped();
        relay.dropAnswers(row.path);
        save();
        ASSERT_TRUE(settle());
        EXPECT_EQ(relay.dropped(), dropped + 1);
        const double first = heldOnServer();
        EXPECT_NE(first, before) << "the server stored it";
        EXPECT_NEAR(heldHere(), first, 1e-5);
        EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join(" | ").toStdString();
        Image here;
        ASSERT_TRUE(page_->shownPatient().GetImage(firstImage(), here));
        EXPECT_FALSE(here.IsPendingSave()) << "stored, as the server holds it";

        save();
        ASSERT_TRUE(settle());
        EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join(" | ").toStdString();
        EXPECT_NE(heldOnServer(), first) << "the second stored over the first";
        EXPECT_NEAR(heldHere(), heldOnServer(), 1e-5);
        EXPECT_EQ(statesOnServer(firstImage()), statesBefore) << "one record";
    }
}

namespace {

// The program's lines on stderr that say a save of the image was not stored (the log's copies
// there start otherwise).
int linesNaming(const std::string &said, const QString &imageId)
{
    const QRegularExpression image("\\bimage " + QRegularExpression::escape(imageId) + "\\b");
    int lines = 0;
    for (const QString &line : QString::fromStdString(said).split('\n'))
        lines += line.startsWith("not stored") && line.contains(image);
    return lines;
}

}  // namespace

// The first image shows a named state and its turn makes a new state, which the server answers
// just as the page ends; a second turn waited for it: the server ends with the newest turn, or
// what was not stored is said.
TEST_F(DiagnosisSaves, TheNewestChangeWaitingForAStateBeingMadeGoesWhenThePageEnds)
{
    const QString id = firstImage();
    DiagnoseView *v = view(id);
    ASSERT_TRUE(v);
    makeCurrent(v);
    auto *states = page_->toolBar()->findChild<QComboBox *>("comboBox_image_state");
    ASSERT_EQ(states->itemText(1), "Initial Status");
    states->setCurrentIndex(1);
    ASSERT_TRUE(settle());
    quillon::testing::ScopedVariable wait{"QUILLON_HTTP_REQUEST_WAIT_MS", ""};
    hook("/test/fault", {{"kind", "delay"}, {"path", "/processing/addTempState"}, {"delayMs", 600000}, {"times", 1}});
    panelButton("pushButton_turn_left")->click();
    ASSERT_TRUE(waitUntil([&] { return !hook("/test/delayed").toArray().isEmpty(); }, 10s));
    panelButton("pushButton_turn_left")->click();
    ASSERT_TRUE(page_->diagnoseModel()->stateSaving(id));
    // Let go from another thread: no answer reaches the page before it ends.
    std::thread([this] { hook("/test/release"); }).join();
    ::testing::internal::CaptureStderr();
    page_.reset();
    const bool made = waitUntil([&] { return statesOnServer(id) == 3; }, 10s);
    PictureWrite::waitAll(quillon::testing::scaledMs(20000));
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(made) << "the new state was made";
    const std::string turns = turnsOnServer(onServer(id));
    EXPECT_TRUE(turns == "0 0 180" || linesNaming(said, id) > 0)
        << "the server holds states turned " << turns << "; said: \"" << said << "\"";
}

// The server stopped, a length queued behind a turn waiting there, then the page and the program
// end: the program's end, its bound run out, says which save it left, and says it once.
TEST_F(DiagnosisSaves, TheProgramsEndNamesTheSaveItLeftAtAStoppedServerOnce)
{
    const QString id = firstImage();
    DiagnoseView *v = view(id);
    ASSERT_TRUE(v);
    makeCurrent(v);
    ASSERT_TRUE(settle());
    std::string atTheBound, all;
    {
        StalledServer stopped(server_->pid(), server_->port());
        panelButton("pushButton_turn_left")->click();
        ASSERT_TRUE(waitUntil([&] { return stopped.requestsWaiting() >= 1; }, 10s)) << stopped.describe().toStdString();
        drawLength(v);
        ASSERT_TRUE(page_->diagnoseModel()->measureSaving(id)) << "the length waits behind the turn";
        page_.reset();
        // The length's request waits at the stopped server far longer than this bound.
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(BackgroundWrite::waitAtEnd(quillon::testing::scaledMs(100)));
        atTheBound = ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(PictureWrite::waitAll(quillon::testing::scaledMs(30000))) << "the left save runs out";
        all = atTheBound + ::testing::internal::GetCapturedStderr();
    }
    // The length and the turn on its way, each named once, at the bound.
    for (const QString &save : {"a new measurement of image " + id, "the change of image " + id}) {
        auto naming = [&](const std::string &text) {
            return int(QString::fromStdString(text).count("not stored at the end: " + save + ":"));
        };
        EXPECT_EQ(naming(atTheBound), 1) << save.toStdString() << "; said at the bound: \"" << atTheBound << "\"";
        EXPECT_EQ(naming(all), 1) << save.toStdString() << "; said in all: \"" << all << "\"";
    }
}

// The server stopped while both images' turns are on their way, each with a newer turn waiting
// behind it: the page's end waits for the request on its way only; what is left goes on within
// the program's end bound.
TEST_F(DiagnosisSaves, ThePagesEndAtAStoppedServerWaitsOnlyForTheRequestOnItsWay)
{
    DiagnoseView *v = view(firstImage());
    ASSERT_TRUE(v);
    makeCurrent(v);
    ASSERT_TRUE(settle());
    qint64 ended = 0;
    {
        StalledServer stopped(server_->pid(), server_->port());
        panelButton("pushButton_turn_left")->click();
        ASSERT_TRUE(waitUntil([&] { return stopped.requestsWaiting() >= 1; }, 10s)) << stopped.describe().toStdString();
        panelButton("pushButton_turn_left")->click();
        makeCurrent(view(patient_.images.back().id));
        panelButton("pushButton_turn_left")->click();
        panelButton("pushButton_turn_left")->click();
        QElapsedTimer clock;
        clock.start();
        page_.reset();
        ended = clock.elapsed();
        PictureWrite::waitAll(quillon::testing::scaledMs(30000));
    }
    // One request wait (the fixture's) and far less than a second one.
    EXPECT_LT(ended, quillon::testing::scaledMs(1500) * 2) << "the page's end took " << ended << " ms";
}

namespace {

// What is drawn while a measurement's add waits, the drawing then ended.
struct DrawnWhileAnAddWaits {
    const char *name;
    bool angle;    // the measurement held is an angle, else a length
    bool refused;  // the add waits behind a held turn and the server refuses it, else a slow server holds it
    std::function<void(DiagnosisSaves &, DiagnoseView *)> draw;
    std::vector<int> points;  // of each measurement the server and the view hold
};

// The points of the first measurement, and one more on it.
QPoint firstPoint(const QRect &r) { return r.center() - QPoint(r.width() / 4, 0); }
QPoint secondPoint(const QRect &r) { return r.center() + QPoint(r.width() / 4, r.height() / 5); }
QPoint thirdPoint(const QRect &r) { return r.center() + QPoint(0, r.height() / 3); }
QPoint fourthPoint(const QRect &r) { return r.center() - QPoint(r.width() / 5, r.height() / 3); }

void drawAngle(DiagnosisSaves &t, DiagnoseView *v)
{
    const QRect r = v->zoomedArea();
    t.panelButton("pushButton_mul_angle")->click();
    clickAt(v, firstPoint(r));
    clickAt(v, secondPoint(r));
    clickAt(v, thirdPoint(r));
    clickAt(v, thirdPoint(r), Qt::RightButton);
}

void drawOnAndEnd(DiagnoseView *v, QPoint (*point)(const QRect &))
{
    const QRect r = v->zoomedArea();
    clickAt(v, point(r));
    clickAt(v, point(r), Qt::RightButton);
}

const DrawnWhileAnAddWaits kDrawnWhileAnAddWaits[] = {
    {"AThirdPoint", false, false, [](DiagnosisSaves &, DiagnoseView *v) { drawOnAndEnd(v, thirdPoint); }, {3}},
    {"ASecondLength", false, false,
     [](DiagnosisSaves &t, DiagnoseView *v) {
         clickAt(v, v->zoomedArea().center(), Qt::RightButton);
         t.drawLength(v);
     },
     {2, 2}},
    {"AThirdPointThenASecondLength", false, false,
     [](DiagnosisSaves &t, DiagnoseView *v) {
         drawOnAndEnd(v, thirdPoint);
         t.drawLength(v);
     },
     {2, 3}},
    // What the server may not hold is not shown; the length drawn after it is a measurement of its own.
    {"ARefusedAddsThirdPointThenASecondLength", false, true,
     [](DiagnosisSaves &t, DiagnoseView *v) {
         drawOnAndEnd(v, thirdPoint);
         t.drawLength(v);
     },
     {2}},
    {"AFourthAngleVertex", true, false, [](DiagnosisSaves &, DiagnoseView *v) { drawOnAndEnd(v, fourthPoint); }, {4}},
    {"ASecondAngle", true, false,
     [](DiagnosisSaves &t, DiagnoseView *v) {
         clickAt(v, v->zoomedArea().center(), Qt::RightButton);
         drawAngle(t, v);
     },
     {3, 3}},
};

void PrintTo(const DrawnWhileAnAddWaits &d, std::ostream *os) { *os << d.name; }

class DrawnWhileAnAddWaitsRow : public DiagnosisSaves, public ::testing::WithParamInterface<DrawnWhileAnAddWaits>
{
public:
    // The first image's view, with the row's measurement begun there while its add is held by
    // the server (or refused behind a held turn) and the row's drawing made meanwhile; null on a
    // failure.
    DiagnoseView *drawnWhileTheAddWaits()
    {
        DiagnoseView *v = firstViewPrepared({});
        if (v)
            drawWhileTheAddWaits(v);
        return HasFatalFailure() ? nullptr : v;
    }
    void drawWhileTheAddWaits(DiagnoseView *v)
    {
        const DrawnWhileAnAddWaits &row = GetParam();
        if (row.refused) {
            // The server takes one fault at a time: the refusal is set once the turn is held.
            hook("/test/fault", {{"kind", "delay"}, {"path", "/processing/update"}, {"delayMs", 600000}, {"times", 1}});
            panelButton("pushButton_turn_left")->click();
            ASSERT_TRUE(waitUntil([&] { return !hook("/test/delayed").toArray().isEmpty(); }, 10s));
            hook("/test/fault", {{"kind", "code"}, {"path", "/measure/add"}, {"code", 700}, {"times", 1}});
        } else {
            hook("/test/fault", {{"kind", "delay"}, {"path", "/measure/add"}, {"delayMs", 600000}, {"times", 1}});
        }
        const QRect r = v->zoomedArea();
        panelButton(row.angle ? "pushButton_mul_angle" : "pushButton_mul_line")->click();
        clickAt(v, firstPoint(r));
        clickAt(v, secondPoint(r));
        if (row.angle)
            clickAt(v, thirdPoint(r));
        ASSERT_TRUE(waitUntil([&] { return !hook("/test/delayed").toArray().isEmpty(); }, 10s));
        row.draw(*this, v);
    }

    // The held add waits as long as the test; the boxes are answered and kept.
    quillon::testing::ScopedVariable heldWait_{"QUILLON_HTTP_REQUEST_WAIT_MS", ""};
    BoxAnswerer answerer;
};

}  // namespace

// A measurement's add held by the server while more is drawn, then released: the server and the
// view hold all that was drawn.
TEST_P(DrawnWhileAnAddWaitsRow, OnceTheAnswerComesTheServerAndTheViewHoldIt)
{
    const DrawnWhileAnAddWaits &row = GetParam();
    const QString id = firstImage();
    DiagnoseView *v = drawnWhileTheAddWaits();
    if (!v)
        return;
    hook("/test/release");
    ASSERT_TRUE(waitUntil([&] { return settle() && !page_->diagnoseModel()->saving(); }, 20s));
    std::vector<int> shown;
    for (DiagnoseAnnotation *item : v->measureItems())
        shown.push_back(item->points.size());
    std::vector<int> held = measurePointsOnServer(id);
    std::sort(held.begin(), held.end());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(held, row.points) << "the points of each measurement the server holds";
    EXPECT_EQ(shown, row.points) << "the points of each measurement the view shows";
    EXPECT_EQ(answerer.texts, row.refused ? QStringList{"The server did not store the measurement."} : QStringList())
        << answerer.texts.join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Saves, DrawnWhileAnAddWaitsRow, ::testing::ValuesIn(kDrawnWhileAnAddWaits),
                         [](const ::testing::TestParamInfo<DrawnWhileAnAddWaits> &info) { return info.param.name; });

namespace {

// A save that asks about a change made on another workstation, the question open as the page ends.
struct AskedAtTheEnd {
    const char *name;
    // Prepares the save here and makes the change elsewhere (no notice heard).
    std::function<void(DiagnosisSaves &, DiagnoseView *, Service &elsewhere)> prepare;
    std::function<void(DiagnosisSaves &)> save;
    std::function<bool(DiagnosisSaves &)> storedHere;  // the server holds the change made here
    const char *what;                                   // the save as the end names it
};

void PrintTo(const AskedAtTheEnd &row, std::ostream *os) { *os << row.name; }

const float kTheirFactor = 0.05f;

const AskedAtTheEnd kAskedAtTheEnd[] = {
    {"Calibration",
     [](DiagnosisSaves &t, DiagnoseView *v, Service &elsewhere) {
         drawnAndStored(t, v);
         if (::testing::Test::HasFatalFailure())
             return;
         t.page_->processingPanel()->findChild<QDoubleSpinBox *>("doubleSpinBox_calibration")->setValue(10);
         ASSERT_EQ(elsewhere.updateMeasureFactor(t.firstImage(), kTheirFactor), 1000);
     },
     [](DiagnosisSaves &t) {
         ASSERT_TRUE(t.panelButton("pushButton_calibration")->isEnabled());
         t.panelButton("pushButton_calibration")->click();
     },
     [](DiagnosisSaves &t) { return std::abs(t.onServer(t.firstImage()).measurementFactor - kTheirFactor) > 1e-6; },
     "the calibration of image "},
    {"Turn",
     [](DiagnosisSaves &t, DiagnoseView *, Service &elsewhere) {
         SImageStatus theirs = t.onServer(t.firstImage()).StatusAt(0);
         theirs.rotate = 180;
         ASSERT_EQ(elsewhere.updataProInformation(&theirs, t.patient_.guid, t.firstImage()), 1000);
     },
     [](DiagnosisSaves &t) { t.panelButton("pushButton_turn_left")->click(); },
     [](DiagnosisSaves &t) { return t.onServer(t.firstImage()).StatusAt(0).rotate != 180; },
     "the change of image "},
    // A turn left unsaved (its question answered by an error page), the other workstation's change
    // found by the check of stored states: the next turn asks before it is sent.
    {"TurnAfterTheChangeElsewhereWasFound",
     [](DiagnosisSaves &t, DiagnoseView *, Service &elsewhere) {
         {
             BoxAnswerer answerer;
             t.hook("/test/fault", {{"kind", "status"}, {"path", "/processing/query"}, {"code", 502}, {"times", 1}});
             t.panelButton("pushButton_turn_left")->click();
             ASSERT_TRUE(waitUntil([&] { return t.settle() && !answerer.texts.isEmpty(); }, 20s));
         }
         SImageStatus theirs = t.onServer(t.firstImage()).StatusAt(0);
         theirs.rotate = 180;
         ASSERT_EQ(elsewhere.updataProInformation(&theirs, t.patient_.guid, t.firstImage()), 1000);
         DiagnoseInfo *model = t.page_->diagnoseModel();
         model->checkStoredStates();
         ASSERT_TRUE(waitUntil([&] { return model->changedElsewhere(t.firstImage()); }, 20s));
     },
     [](DiagnosisSaves &t) { t.panelButton("pushButton_turn_left")->click(); },
     [](DiagnosisSaves &t) { return t.onServer(t.firstImage()).StatusAt(0).rotate != 180; },
     "the change of image "},
};

class AskedWhenThePageEnds : public DiagnosisSaves, public ::testing::WithParamInterface<AskedAtTheEnd>
{
};

}  // namespace

// A save finds the server holding another workstation's change and asks whether to save over it;
// the page ends while the question is open (it closes unanswered): the change made here is stored,
// or the end says it was not.
TEST_P(AskedWhenThePageEnds, TheChangeMadeHereIsStoredOrSaidNotStored)
{
    const AskedAtTheEnd &row = GetParam();
    Service elsewhere(nullptr);
    elsewhere.setServerAddress("127.0.0.1", server_->portText());
    DiagnoseView *v = firstViewPrepared([&](DiagnosisSaves &t, DiagnoseView *view) { row.prepare(t, view, elsewhere); });
    if (!v)
        return;
    bool asked = false;
    page_->diagnoseModel()->askBox = [this, &asked](const QString &, const QString &) {
        asked = true;
        page_.reset();
        return -1;
    };
    ::testing::internal::CaptureStderr();
    row.save(*this);
    const bool ended = waitUntil([&] { return !page_; }, 20s);
    PictureWrite::waitAll(quillon::testing::scaledMs(30000));
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended && asked) << "the save asked about the other workstation's change";
    const QString line = "not stored at the end: " + QString(row.what) + firstImage() + ":";
    EXPECT_TRUE(row.storedHere(*this) || QString::fromStdString(said).count(line) == 1)
        << "the server holds the other workstation's change; said: \"" << said << "\"";
}

INSTANTIATE_TEST_SUITE_P(Saves, AskedWhenThePageEnds, ::testing::ValuesIn(kAskedAtTheEnd),
                         [](const ::testing::TestParamInfo<AskedAtTheEnd> &info) { return info.param.name; });

// A length's add held by the server while more is drawn, then the page ends and the server lets
// go: the server holds all that was drawn, or the end says what of the image it did not store.
TEST_P(DrawnWhileAnAddWaitsRow, WhenThePageEndsTheServerHoldsItOrItIsSaidNotStored)
{
    const DrawnWhileAnAddWaits &row = GetParam();
    const QString id = firstImage();
    DiagnoseView *v = drawnWhileTheAddWaits();
    if (!v)
        return;
    QApplication::processEvents();
    const int adds = int(received("/measure/add").size());
    ::testing::internal::CaptureStderr();
    page_.reset();
    // Let go from another thread: no answer reaches the page before it ends.
    std::thread([this] { hook("/test/release"); }).join();
    const bool landed = waitUntil([&] { return int(received("/measure/add").size()) > adds; }, 10s);
    PictureWrite::waitAll(quillon::testing::scaledMs(30000));
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(landed) << "the held add lands";
    std::vector<int> held = measurePointsOnServer(id);
    std::sort(held.begin(), held.end());
    std::string points;
    for (const int n : held)
        points += std::to_string(n) + " ";
    EXPECT_TRUE(held == row.points || linesNaming(said, id) > 0)
        << "the server holds lengths of " << points << "points; said: \"" << said << "\"";
}
