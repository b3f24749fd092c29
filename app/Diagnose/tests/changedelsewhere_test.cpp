// Two workstations on one data-server stand-in: what the other workstation changes (an image
// deleted, an image's picture changed, the patient deleted, a stored full-mouth series deleted) as
// the windows here that hold such records meet it: the viewer's views and their saves, the
// diagnosis page's sends (PACS to storescp, export), the full-mouth series window, and the patient
// page's thumbnail and batch sends and the report editor.
#include <DicomTestSupport.h>

#include <QDir>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QMouseEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QSignalSpy>
#include <memory>

#include "Diagnose/AiHandOver.h"
#include "Diagnose/DiagnoseAnnotation.h"
#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseInterface.h"
#include "Diagnose/DiagnoseInterfacePreview.h"
#include "Diagnose/DiagnoseInterfaceProcessing.h"
#include "Diagnose/DiagnoseInterfaceView.h"
#include "Diagnose/DiagnoseTool.h"
#include "Diagnose/DiagnoseTransfers.h"
#include "FullMouth/FullMouthType.h"
#include "FullMouthFixture.h"
#include "HVKWidget/DiagnoseView.h"
#include "HVKWidget/DiagnoseViewMath.h"
#include "HVKWidget/ImageExport.h"
#include "HVKWidget/PacsUpload.h"
#include "HVKWidget/patientpreview.h"
#include "Landing/ShellMessage.h"
#include "Patient/PatientInterfacePreview.h"
#include "Report/ReportInterface.h"
#include "Report/SaveReport.h"
#include "SQLService/ChangeNotices.h"
#include "SQLService/WebsocketClient.h"

using quillon::testing::freeLoopbackPort;
using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// What workstation A does in a row, carried out by change(). ImageDeleted and PictureChanged need
// the id of one image, SeriesDeleted the id of the series' composite, PatientDeleted just the
// patient.
enum class Change { ImageDeleted, PictureChanged, PatientDeleted, SeriesDeleted };
// Where this workstation meets the change. Series builds a FullMouthType on a stored series;
// Viewer and PageSends both build a DiagnoseInterface with the three images open and differ in
// what is tried afterwards, a new state or a PACS send and an export.
enum class Window { Viewer, PageSends, Series };

// These texts are compared whole, with the window's own words put before or after them, such as
// "Save Fail\n" or "; the change is not saved". A change of wording in the windows has to be
// followed here.
const QString kImageGone = "This image was deleted on another workstation";
const QString kPatientGone = "The patient no longer exists on the data server";
const QString kSeriesGone = "The full mouth series was deleted on another workstation";
// Besides being compared, this text is the trigger in the close-question row: its watcher makes
// workstation A's change when it meets exactly this question.
const QString kSaveChanges = "Do you want to save the changes?";

// Pixels of the picture within a small distance of the colour (a JPEG blurs a little).
int pixelsNear(const QImage &picture, QColor c)
{
    // One pixel format for stored JPEGs and for the pictures held in the slots. A null picture
    // stays null here and has height 0, so the loops do not run and the count is 0; a slot without
    // a picture therefore counts as showing none of the colour.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor p = rgb.pixelColor(x, y);
            // The comparison adds 1 or 0 by the sum of the three channel differences. Against (0,
            // 200, 0) the pixel (9, 191, 9) differs by 27 and counts, (10, 190, 10) differs by 30
            // and does not, and a grey of 100 differs by 300.
            n += std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < 30;
        }
    return n;
}

// Takes a request as the data server recorded it, body and answer code together, and decodes the
// composite the window sent. Undecodable data gives a null image, which callers test for or meet
// as a pixel count of 0.
QImage compositeOf(const QJsonObject &request)
{
    return QImage::fromData(QByteArray::fromBase64(request["body"].toObject()["base64"].toString().toLatin1()), "JPG");
}

// The series' window is a top-level widget of its own and not the FullMouthType object the tests
// hold, so it is found by object name. It is looked up afresh at each use instead of being kept,
// and is null when no such window exists.
QWidget *seriesWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "FM1")
            return w;
    return nullptr;
}

// The fixture for two workstations on one data server. The base's service_ and patients_ are
// workstation B, whose windows are tested; other_ with cacheA_ is workstation A. What A does can
// reach B's windows by way of the server, as a notice, as an answer to a question or as a refusal.
class ChangedElsewhere : public FullMouthFixture {
protected:
    void SetUp() override
    {
        FullMouthFixture::SetUp();
        // A fatal assertion in the base's SetUp returns from that function alone, so without this
        // check the set-up would go on with a server or service that never came up.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(SettingStore().UpdateConnectTimeSetting(15));
        ASSERT_TRUE(out_.isValid() && received_.isValid());
        const quint16 port = freeLoopbackPort();
        // The receiver writes each picture it is sent into received_, so the tests prove that
        // something was or was not sent by listing that directory.
        ASSERT_TRUE(storescp_.start("storescp", {"-od", received_.path(), QString::number(port)}, port));
        pacs_ = PacsTarget::fromSettings({"127.0.0.1", QString::number(port), "STORE"}, {"", "", "QUILLON"}, {"3"});
        // A gets a cache of its own. On patients_ a change by A could show in B's windows without
        // any notice or question, and the rows would prove nothing.
        other_ = std::make_unique<Service>(&cacheA_);
        // Picture uploads carry this name as updateby, and bothTurn() tells A's uploads from B's
        // by it, so it has to differ from the name of service_'s doctor.
        other_->doctor.name = "dr.other";
    }
    void TearDown() override
    {
        // The file asker is static and so outlives a test, while some of the askers set here hold
        // references to locals of a row. Resetting it keeps a later export from calling into a row
        // that is over.
        ImageExport::setSaveFileAsker(nullptr);
        FullMouthFixture::TearDown();
    }

    // A stored patient of three images, each with two states and a grey picture, in the cache.
    Patient seed(const QString &surname)
    {
        Patient p = storePatient(surname, 0);
        for (int i = 0; i < 3; ++i) {
            Image image;
            image.source = "Sensor";
            image.patientType = "Adult";
            image.toothLocation = "u1";
            image.imageTime = QString("2026-01-0%1 10:00:00").arg(1 + i);
            // Two states for each image. The first one, statuses.front() or StatusAt(0), is the
            // state the tests read and change through the server.
            std::vector<SImageStatus> states(2);
            // The pictures are grey, 60, 100 and 140 for the three images, and portrait, 30 rows
            // by 20 columns. Both matter later: grey is far from the green of a changed picture
            // (60 against (0, 200, 0) differs by 260), and a picture that lies landscape must have
            // been turned.
            EXPECT_EQ(service_->addImage(p.guid, &image, cv::Mat(60, 40, CV_16UC1, cv::Scalar(1000 + 500 * i)),
                                         cv::Mat(30, 20, CV_8UC1, cv::Scalar(60 + 40 * i)), &states),
                      1000);
            // The states are copied into the image after addImage() had them by pointer, because
            // the tests later address them on the server by the ids these copies carry.
            for (const SImageStatus &s : states)
                image.AddStatus(s);
            p.AppendImage(image);
        }
        // The newest patient becomes the current one. A test that seeds a second patient has to
        // set the first one current again before it opens a page.
        patients_.UpdatePatient(p);
        patients_.SetCurrentPatientGuid(p.guid);
        return p;
    }
    // A stored series of the three images in FMS1 (pos1, pos4, pos7); its composite's id.
    QString storeSeries(const Patient &p)
    {
        FullMouthData series;
        series.patientId = p.guid;
        series.type = "1";
        // Positions in p.images stand for the images in the same order as in the tests, where the
        // image changed elsewhere is the one at position 1. It therefore lies in pos4, the slot
        // the series rows look at.
        auto at = [&](int i) { return std::next(p.images.begin(), i)->id; };
        series.pos1 = at(0);
        series.pos4 = at(1);
        series.pos7 = at(2);
        // A plain grey composite, so any green found in a composite stored later was drawn after
        // workstation A's change.
        QImage preview(60, 40, QImage::Format_RGB32);
        preview.fill(Qt::gray);
        EXPECT_EQ(service_->addFullMouth(preview, &series), 1000);
        // The patient is read back from the server into a fresh record with just its guid and then
        // replaces the cached one, so the series window opens on the images as the server lists
        // them once the series is stored.
        Patient cached;
        cached.guid = p.guid;
        int total = 0;
        EXPECT_EQ(service_->queryImageByPage(&cached, 1, 100, &total, "", "", "", "", "", "", ""), 1000);
        patients_.UpdatePatient(cached);
        return series.imageId;
    }
    // What workstation A does; the server's code.
    int change(Change c, const Patient &p, const QString &target, const QString &composite)
    {
        // The result is handed back instead of being checked here, because the callers differ in
        // how they must fail: 1000 is asserted in a row's body but only expected inside a callback
        // that has to return a value.
        switch (c) {
        case Change::ImageDeleted: return other_->deleteImage(target);
        case Change::PictureChanged:
            // The new picture is plain green with equal red and blue, so it reads the same
            // whichever way round the channels are taken, and pixelsNear() finds it as QColor(0,
            // 200, 0).
            return other_->updateZoomImage(p.guid, target, cv::Mat(30, 20, CV_8UC3, cv::Scalar(0, 200, 0)));
        case Change::PatientDeleted: return other_->deletePatient(p.guid);
        case Change::SeriesDeleted: return other_->deleteFullMouth(composite);
        }
        // Reached for a value outside the enum alone. The callers want 1000, so 0 makes them fail.
        return 0;
    }
    // The text of a view's bar as the user would read it. A missing bar and a hidden one both give
    // an empty string, which is what the first test expects of an image that was not touched.
    static QString barText(DiagnoseView *v)
    {
        // isHidden() tells whether the label itself was hidden, whereas isVisible() would also be
        // false whenever the page around it is not on screen.
        QLabel *bar = v->findChild<QLabel *>("label_deleted");
        return bar && !bar->isHidden() ? bar->text() : QString();
    }

    // A diagnose page of the patient on the server and cache given, with the image open and chosen.
    static std::unique_ptr<DiagnoseInterface> openOn(Service *s, Patients *c, const Patient &p, const QString &image)
    {
        // The page is returned even when the image did not come. A function with a return value
        // cannot use ASSERT, so a failure is recorded with EXPECT and the callers have to check
        // the view or HasFailure() before they go on.
        auto page = std::make_unique<DiagnoseInterface>(s, c);
        page->resize(1200, 800);
        page->setCurrentPatient(p.guid);
        page->show();
        // The image is opened as the thumbnail strip would do it. Loading goes on afterwards,
        // which is why both the end of the work and the view itself are waited for.
        page->thumbnails()->fromPreviewCommand(PREVIEW_OPEN, image);
        EXPECT_TRUE(waitUntil([&] { return !page->busy() && page->imageArea()->view(image); }, 20s));
        // The click makes this the chosen image, the one the panel's buttons and the page's sends
        // act on. The test for null covers a wait that ran out.
        if (DiagnoseView *v = page->imageArea()->view(image))
            v->firstClick();
        return page;
    }

    // Both workstations show the image; A turns it right, then B (this one) turns it left, the notice
    // heard or missed (answered Yes 1, No 0). B's turn never goes over A's without the question; after
    // both close, each workstation reopens the image as the server holds it, turned.
    void bothTurn(const Patient &p, const Image &target, bool heard, int answer, BoxAnswerer &answerer)
    {
        const QString kAsk = "This image was changed on another workstation. Save your change over it?";
        // Workstation A's cache has not seen the patient yet, as seed() filled B's alone, and A's
        // page takes its patient from there.
        cacheA_.AddPatient(p);
        cacheA_.SetCurrentPatientGuid(p.guid);
        auto open = [&](Service *s, Patients *c) { return openOn(s, c, p, target.id); };
        // The state a page is working on at this moment, saved or not. It is the counterpart of
        // stored(), which asks the server; the two differ while a notice is missed or a question
        // is open.
        auto shown = [&](DiagnoseInterface *page) {
            ImageData d;
            page->diagnoseModel()->getImageData(target.id, d);
            return d.workingState;
        };
        const QString stateId = target.statuses.front().id;
        // Asked by id alone, so all that comes back is the server's. It goes through A's service
        // and leaves B's cache and page untouched.
        auto stored = [&] {
            SImageStatus s;
            s.id = stateId;
            EXPECT_EQ(other_->queryProcessing(&s), 1000);
            return s.rotate;
        };
        auto turn = [&](DiagnoseInterface *page, const char *button) {
            page->processingPanel()->findChild<QPushButton *>(button)->click();
        };
        auto pageA = open(other_.get(), &cacheA_);
        auto pageB = open(service_.get(), &patients_);
        // openOn() reports a failure without stopping its caller, so the stop has to be made here,
        // before the pages' views are used.
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(shown(pageB.get()).id, stateId);
        // Connected after both pages are open and before A's turn, so that turn is the change B
        // hears of. Without a socket B learns of it when it saves and the server is asked.
        auto socket = heard ? std::make_unique<WebsocketClient>(12, service_.get()) : nullptr;
        if (socket) {
            ASSERT_TRUE(waitUntil([&] { return socket->connected; }, 10s));
        }
        // A turn right takes the stored angle from 0 to 270 and a turn left adds 90. So B's turn
        // gives 270 + 90 = 360, stored as 0, when B has A's state, and 0 + 90 = 90 when it still
        // starts from the old one. The angle alone tells whose state was the base.
        turn(pageA.get(), "pushButton_turn_right");
        ASSERT_TRUE(waitUntil([&] { return stored() == 270; }, 10s)) << "A's turn stored in the state";
        if (heard) {
            ASSERT_TRUE(waitUntil([&] { return shown(pageB.get()).rotate == 270; }, 10s)) << "B shows A's turn";
        } else {
            // Holds at once, without waiting: nothing has told B of the change.
            ASSERT_EQ(shown(pageB.get()).rotate, 0);
        }
        // Counts the uploads of one workstation by the name in the request. The server's record
        // covers both workstations, so a plain count of the requests would mix them.
        auto picturesBy = [&](const Service *s) {
            int k = 0;
            for (const QJsonObject &r : received("/image/updateZoomImage"))
                k += r["body"].toObject()["updateby"].toString() == s->doctor.name;
            return k;
        };
        auto picturesOfB = [&] { return picturesBy(service_.get()); };
        // The server's picture is the one last sent, by that workstation.
        auto lastPictureBy = [&](const Service *s) {
            // The last upload decides, as it replaces the ones before it. With no upload at all
            // the answer is no, whoever is asked about.
            const QList<QJsonObject> sent = received("/image/updateZoomImage");
            return !sent.isEmpty() && sent.last()["body"].toObject()["updateby"].toString() == s->doctor.name;
        };
        // A state is stored first and its picture follows. B must not act before A's picture is
        // through, or a late one of A's would land after B's and the check of who sent last would
        // say nothing about B.
        ASSERT_TRUE(waitUntil([&] { return !pageA->busy() && pageA->transfers()->thumbnailsPending() == 0; }, 10s));
        ASSERT_TRUE(lastPictureBy(other_.get())) << "A's picture went after its state";
        // Counts taken after A is done and before B acts, so whatever comes on top of them is B's.
        const int updates = received("/processing/update").size();
        const int pictures = picturesOfB();
        turn(pageB.get(), "pushButton_turn_left");
        int expected = 0;
        // A page counts as settled when its own work is over and no thumbnail upload is left; the
        // upload can still be pending after busy() has turned false.
        auto settledB = [&] { return !pageB->busy() && pageB->transfers()->thumbnailsPending() == 0; };
        if (heard) {
            ASSERT_TRUE(waitUntil([&] { return stored() == 0; }, 10s)) << "B's turn went onto A's";
            EXPECT_TRUE(answerer.texts.isEmpty());
            EXPECT_TRUE(waitUntil([&] { return settledB() && lastPictureBy(service_.get()); }, 10s))
                << "B's picture after its state";
        } else {
            // The question comes after the server was asked for its state, so the wait covers the
            // box as well as the end of the work. The answerer has replied by the time its text is
            // in the list.
            ASSERT_TRUE(waitUntil([&] { return !pageB->busy() && !answerer.texts.isEmpty(); }, 10s));
            EXPECT_EQ(answerer.texts, QStringList{kAsk});
            if (answer == 1) {
                expected = 90;
                ASSERT_TRUE(waitUntil([&] { return stored() == 90; }, 10s)) << "B's turn, as the user said";
                EXPECT_TRUE(waitUntil([&] { return settledB() && lastPictureBy(service_.get()); }, 10s))
                    << "the server's picture is B's turn";
                // Exactly one picture more: a picture sent before the answer and again after it
                // would show as two.
                EXPECT_EQ(picturesOfB(), pictures + 1);
            } else {
                expected = 270;
                EXPECT_EQ(received("/processing/update").size(), updates) << "nothing sent over A's turn";
                EXPECT_EQ(shown(pageB.get()).rotate, 270) << "B shows A's state";
                // The page has to settle before the pictures are counted, or an upload of the
                // dropped turn still on its way would be missed.
                ASSERT_TRUE(waitUntil(settledB, 10s));
                EXPECT_EQ(picturesOfB(), pictures) << "no picture of B's turn, before the answer or after";
                EXPECT_TRUE(lastPictureBy(other_.get()));
            }
        }
        // Each page's state is the server's by now, so closing has nothing to store. A page that
        // still took its state for unsaved would send one here, perhaps over the other
        // workstation's.
        const int beforeClose = received("/processing/update").size();
        pageA->fromUiViewCommand(VIEW_UI_CLOSE);
        pageB->fromUiViewCommand(VIEW_UI_CLOSE);
        ASSERT_TRUE(waitUntil([&] { return !pageA->busy() && !pageB->busy(); }, 10s));
        EXPECT_EQ(received("/processing/update").size(), beforeClose) << "closing stores nothing";
        EXPECT_EQ(stored(), expected);
        // Where the notice was missed, the one question put at the save is all; closing must not
        // put it again.
        EXPECT_EQ(answerer.texts.size(), heard ? 0 : 1);
        // Both pages are destroyed before the image is opened again, so no window is left that
        // could answer from its own memory.
        pageA.reset();
        pageB.reset();
        socket.reset();
        // Reopened on each workstation from what the server holds.
        for (Service *s : {service_.get(), other_.get()}) {
            // A new cache filled from the server's list alone. With patients_ or cacheA_ a turn
            // that was kept in the cache and never stored would pass for a stored one.
            Patients fresh;
            Patient cached;
            cached.guid = p.guid;
            int total = 0;
            ASSERT_EQ(s->queryImageByPage(&cached, 1, 100, &total, "", "", "", "", "", "", ""), 1000);
            fresh.AddPatient(cached);
            fresh.SetCurrentPatientGuid(p.guid);
            auto page = open(s, &fresh);
            ASSERT_FALSE(HasFailure());
            EXPECT_EQ(shown(page.get()).rotate, expected) << "the turn kept on reopen, " << s->doctor.name.toStdString();
        }
    }

    // The server's picture of the image as a viewer stores it: how it lies and whether it is coloured.
    struct Picture {
        // Needed because the other two fields are false for an unturned grey picture as well:
        // without it a picture that could not be fetched would look like a good one.
        bool valid = false;
        bool landscape = false;
        bool coloured = false;
    };
    // Goes the way a newly opened window would, from the patient's image list to the picture's
    // address and then to the picture, so the result is what the server hands out now.
    Picture zoomOnServer(const Patient &p, const QString &imageId)
    {
        Patient listed;
        listed.guid = p.guid;
        int total = 0;
        Image image;
        Picture out;
        // A failed list and an image missing from it both leave the result as built, with valid
        // false.
        if (other_->queryImageByPage(&listed, 1, 100, &total, "", "", "", "", "", "", "") != 1000 ||
            !listed.GetImage(imageId, image))
            return out;
        const QImage zoom = other_->loadImageFromUrl(image.zoomImageUrl).convertToFormat(QImage::Format_RGB32);
        out.valid = !zoom.isNull();
        // Width against height is enough to see a quarter turn, since the seeded pictures are 20
        // wide and 30 high; a square one would count as not turned.
        out.landscape = zoom.width() > zoom.height();
        for (int y = 0; y < zoom.height() && !out.coloured; ++y)
            for (int x = 0; x < zoom.width() && !out.coloured; ++x) {
                const QColor c = zoom.pixelColor(x, y);
                // One pixel is enough, and the loops stop at it. A grey such as (90, 90, 90) gives
                // 0, while (0, 0, 128) gives 128; the margin of 30 leaves room for the small
                // colour shifts JPEG puts into grey.
                out.coloured = std::abs(c.red() - c.green()) + std::abs(c.green() - c.blue()) > 30;
            }
        return out;
    }

    // Declared before other_, which is built with its address. Members are destroyed in reverse
    // order, so the service goes before its cache.
    Patients cacheA_;
    std::unique_ptr<Service> other_;  // workstation A
    // out_ takes the exported files, received_ what arrives at the PACS. Both are declared before
    // storescp_, so the receiver is destroyed before the directory it writes to is removed.
    QTemporaryDir out_, received_;
    dicomtest::Peer storescp_;
    PacsTarget pacs_;
};

}  // namespace

// Each row: workstation B (this one) holds the record in a window, its notice socket up (or down:
// the notice missed); workstation A changes the record. The window says so, refuses work the
// change makes wrong with the reason, and stores nothing stale.
TEST_F(ChangedElsewhere, EachWindowSaysWhatChangedAndStoresNothingStale)
{
    // The two flags at the end have defaults, so ordinary rows leave them out. A row that sets one
    // takes a branch of its own in run and returns there, without reaching the common part.
    const struct {
        const char *name;
        Change change;
        Window window;
        bool heard;
        bool duringExportDialog = false;  // the change comes while the user picks the export's file
        bool duringCloseQuestion = false;  // the change comes while the series' close question is open
    } rows[] = {
        {"image deleted, viewer", Change::ImageDeleted, Window::Viewer, true},
        {"patient deleted, viewer", Change::PatientDeleted, Window::Viewer, true},
        {"patient deleted, viewer, notice missed", Change::PatientDeleted, Window::Viewer, false},
        {"image deleted, page sends", Change::ImageDeleted, Window::PageSends, true},
        {"patient deleted, page sends", Change::PatientDeleted, Window::PageSends, true},
        {"patient deleted during the export's file dialog", Change::PatientDeleted, Window::PageSends, true, true},
        {"image deleted, series", Change::ImageDeleted, Window::Series, true},
        {"picture changed, series", Change::PictureChanged, Window::Series, true},
        {"picture changed during the close question, series", Change::PictureChanged, Window::Series, true, false,
         true},
        {"image deleted, series, notice missed", Change::ImageDeleted, Window::Series, false},
        {"picture changed, series, notice missed", Change::PictureChanged, Window::Series, false},
        {"series deleted, series", Change::SeriesDeleted, Window::Series, true},
        {"series deleted, series, notice missed", Change::SeriesDeleted, Window::Series, false},
    };
    int n = 0;
    // A row's failed assertion ends that row only.
    auto run = [&](const auto &row) {
        SCOPED_TRACE(row.name);
        // A patient of its own for each row, so a deletion in one row takes nothing from the next.
        const Patient p = seed(QString("Lind%1").arg(++n));
        const QStringList ids = [&] {
            QStringList out;
            for (const Image &image : p.images)
                out << image.id;
            return out;
        }();
        // The second image, which storeSeries() puts into pos4. The first and third stay untouched
        // and serve to show that a change to one image leaves the others alone.
        const QString target = ids.at(1);
        BoxAnswerer answerer(BoxAnswerer::Yes);
        // One of page and host is filled according to the row's window; the code after the change
        // tells the two kinds of row apart by whether page is set.
        std::unique_ptr<DiagnoseInterface> page;
        std::unique_ptr<FullMouthType> host;
        QString composite;
        if (row.window == Window::Series) {
            composite = storeSeries(p);
            host = std::make_unique<FullMouthType>(service_.get(), &patients_, p.guid, "update");
            host->show();
            // The series is named by its composite's id and comes from the server afterwards. The
            // row must not go on before loading() ends, as the change is to meet a window that
            // already holds the series.
            host->ReceiveInit(composite);
            ASSERT_TRUE(waitUntil([&] { return !host->loading(); }, 20s)) << "the series came";
            ASSERT_TRUE(seriesWindow() && seriesWindow()->isVisible());
        } else {
            page = std::make_unique<DiagnoseInterface>(service_.get(), &patients_);
            page->resize(1200, 800);
            page->setCurrentPatient(p.guid);
            page->show();
            // All three images are opened, because a deleted patient has to show in each view and
            // a deleted image in its own view alone.
            for (const QString &id : ids)
                page->thumbnails()->fromPreviewCommand(PREVIEW_OPEN, id);
            ASSERT_TRUE(waitUntil([&] { return !page->busy(); }, 20s));
            DiagnoseView *v = page->imageArea()->view(target);
            ASSERT_TRUE(v);
            // The new state, the PACS send and the export all act on the chosen image, so the one
            // that A changes has to be chosen.
            v->firstClick();
            ASSERT_EQ(page->getCurrentPatientId(), target);
        }
        std::unique_ptr<WebsocketClient> socket;
        if (row.heard) {
            socket = std::make_unique<WebsocketClient>(12, service_.get());
            ASSERT_TRUE(waitUntil([&] { return socket->connected; }, 10s));
        }
        if (row.duringExportDialog) {
            const QString file = out_.path() + "/during.png";
            // Called in place of the file dialog, in the middle of exportCurrentImage(). It
            // deletes the record, waits until the view shows it and only then gives a file name,
            // so the export goes on with a name in hand and a record that is gone. A check made
            // just before the dialog would let it through.
            ImageExport::setSaveFileAsker([&](QWidget *, const QString &, const QString &, const QString &,
                                              const QString &) {
                EXPECT_EQ(change(row.change, p, target, composite), 1000);
                EXPECT_TRUE(waitUntil([&] { return page->imageArea()->view(target)->deletedElsewhereShown(); }, 10s));
                return file;
            });
            EXPECT_FALSE(page->transfers()->exportCurrentImage());
            EXPECT_EQ(answerer.texts, QStringList{"Save Fail\n" + kPatientGone});
            EXPECT_FALSE(QFile::exists(file));
            socket->closeClient();
            return;
        }
        if (row.duringCloseQuestion) {
            // The user drew nothing; the question comes from a change of theirs in another slot.
            host->slot_clickOn("pos2");
            // The first image is placed in the slot clicked before, which makes the series differ
            // from the stored one. Without that difference closing would ask nothing.
            host->addImage(ids.at(0));
            QStringList asked;
            // Sees each box instead of merely answering it. At the save question it has A change
            // the picture and waits until slot pos4 shows it, and then answers Yes, so the change
            // falls between the question and the saving.
            ShellMessage::setWatcher([&](QMessageBox::Icon, const QString &, const QString &text) {
                asked << text;
                if (text == kSaveChanges) {
                    EXPECT_EQ(change(row.change, p, target, composite), 1000);
                    EXPECT_TRUE(waitUntil(
                        [&] { return pixelsNear(host->fullMouthData().images.value("pos4"), QColor(0, 200, 0)) > 100; },
                        10s));
                }
                return QMessageBox::Yes;
            });
            QSignalSpy closed(host.get(), &FullMouthType::fullmouthClose);
            seriesWindow()->close();
            // The result is kept and asserted further down, as the watcher refers to locals of
            // this branch and has to be removed before a failed assertion can leave it. Closing is
            // not the end either: the save may go on after the signal, hence savesPending().
            const bool answered = waitUntil([&] { return closed.count() == 1 && FullMouthType::savesPending() == 0; }, 20s);
            ShellMessage::setWatcher(nullptr);
            socket->closeClient();
            ASSERT_TRUE(answered);
            EXPECT_EQ(asked, QStringList{kSaveChanges});
            ASSERT_FALSE(received("/fullMouth/update").isEmpty());
            EXPECT_GT(pixelsNear(compositeOf(received("/fullMouth/update").last()), QColor(0, 200, 0)), 100)
                << "the stored composite is drawn after the question, with the new picture";
            return;
        }
        ASSERT_EQ(change(row.change, p, target, composite), 1000);
        // This also empties the server's record of requests, so the counts below start with what
        // the window sends after the change.
        clearFaults();

        if (page) {
            const bool patientGone = row.change == Change::PatientDeleted;
            // A deleted patient takes all its images along, so three views are marked; a deleted
            // image marks one.
            const QStringList affected = patientGone ? ids : QStringList{target};
            QPushButton *addState = page->toolBar()->findChild<QPushButton *>("pushButton_add_state");
            if (!row.heard) {
                // The server's refusal is the first word; the page then asks after the patient.
                addState->click();
                ASSERT_TRUE(waitUntil([&] { return !page->busy() && !answerer.texts.isEmpty(); }, 10s));
                // The text names the image although the patient was deleted, because it is built
                // from the server's refusal of this one request. Later refusals name the patient,
                // once the page has asked after it.
                EXPECT_EQ(answerer.texts, QStringList{kImageGone + "; the change is not saved"});
                ASSERT_EQ(received("/processing/addTempState").size(), 1);
                EXPECT_EQ(received("/processing/addTempState")[0]["code"].toInt(), Service::kImageDeleted);
                // Texts and requests are emptied so that the second click is judged alone. It has
                // to be refused by what the page now knows, without a request.
                answerer.texts.clear();
                clearFaults();
            }
            ASSERT_TRUE(waitUntil(
                [&] {
                    for (const QString &id : affected)
                        if (!page->imageArea()->view(id)->deletedElsewhereShown())
                            return false;
                    return true;
                },
                10s));
            if (socket)
                socket->closeClient();
            // The images that were not affected are checked too: for a deleted image the first and
            // third views must show no bar.
            for (const QString &id : ids)
                EXPECT_EQ(barText(page->imageArea()->view(id)),
                          !affected.contains(id) ? QString()
                          : patientGone          ? "Patient no longer on the server"
                                                 : "Deleted on another workstation")
                    << id.toStdString();
            const QString reason = patientGone ? kPatientGone : kImageGone;
            if (row.window == Window::Viewer) {
                addState->click();
                ASSERT_TRUE(waitUntil([&] { return !page->busy() && !answerer.texts.isEmpty(); }, 10s));
                EXPECT_EQ(answerer.texts, QStringList{reason + "; the change is not saved"});
                EXPECT_TRUE(received("/processing/addTempState").isEmpty()) << "refused before sending";
            } else {
                page->transfers()->pacs()->setTarget(pacs_);
                // Failed comes back at once, since the page knows of the deletion. A page that
                // missed the notice starts the send and is refused later, as the next test shows
                // with PacsUpload::Started.
                EXPECT_EQ(page->transfers()->uploadToPacs(), PacsUpload::Failed);
                const QString file = out_.path() + "/picture.png";
                // A file name is supplied so that a refused export cannot be taken for a cancelled
                // dialog. It is captured by value, as the asker stays set after this row.
                ImageExport::setSaveFileAsker(
                    [file](QWidget *, const QString &, const QString &, const QString &, const QString &) { return file; });
                EXPECT_FALSE(page->transfers()->exportCurrentImage());
                EXPECT_EQ(answerer.texts, (QStringList{"The copy could not be made: " + reason, "Save Fail\n" + reason}));
                EXPECT_FALSE(QFile::exists(file));
                EXPECT_TRUE(QDir(received_.path()).entryList(QDir::Files).isEmpty()) << "nothing at the PACS";
            }
            return;
        }

        // The series window.
        QSignalSpy closed(host.get(), &FullMouthType::fullmouthClose);
        // A missed deletion of the whole series is left to the switch below: there the server
        // refuses the save itself, while here the save goes through with corrected slots.
        if (!row.heard && row.change != Change::SeriesDeleted) {
            // Nothing heard: the window shows the series as it was until its Finish asks the server
            // after the series' images, once, before storing a change of the user's.
            host->slot_clickOn("pos2");
            host->addImage(ids.at(0));
            // Shows the starting point: the old picture and no note. Otherwise the checks after
            // closing could pass on something the window had learnt earlier.
            EXPECT_EQ(pixelsNear(host->fullMouthData().images.value("pos4"), QColor(0, 200, 0)), 0);
            EXPECT_TRUE(host->slotNote("pos4").isEmpty());
            const int updates = received("/fullMouth/update").size();
            seriesWindow()->close();
            ASSERT_TRUE(waitUntil([&] { return closed.count() == 1 && FullMouthType::savesPending() == 0; }, 20s));
            EXPECT_EQ(answerer.texts, QStringList{kSaveChanges});
            const QList<QJsonObject> posted = received("/fullMouth/update");
            // Exactly one request, so the slots were corrected before the sending and not by a
            // second save after a wrong first one.
            ASSERT_EQ(posted.size(), updates + 1) << "stored once, as the server holds the images";
            const QJsonObject sent = posted.last();
            EXPECT_EQ(sent["code"].toInt(), 1000);
            // The user's own change has to survive the correction of the other slot.
            EXPECT_EQ(sent["body"].toObject()["pos2"].toString(), ids.at(0));
            const QImage picture = compositeOf(sent);
            ASSERT_FALSE(picture.isNull());
            if (row.change == Change::ImageDeleted) {
                EXPECT_EQ(host->slotNote("pos4"), kImageGone);
                EXPECT_EQ(sent["body"].toObject()["pos4"].toString(), "") << "never stored in its slot";
            } else {
                EXPECT_EQ(sent["body"].toObject()["pos4"].toString(), target);
                EXPECT_GT(pixelsNear(picture, QColor(0, 200, 0)), 100) << "the stored composite shows the new picture";
            }
            return;
        }
        switch (row.change) {
        case Change::ImageDeleted:
            ASSERT_TRUE(waitUntil([&] { return !host->slotNote("pos4").isEmpty(); }, 10s));
            EXPECT_EQ(host->slotNote("pos4"), kImageGone);
            // The slot is emptied along with the note, so a later save cannot write the deleted
            // image's id back.
            EXPECT_TRUE(host->fullMouthData().pos4.isEmpty());
            break;
        case Change::PictureChanged:
            ASSERT_TRUE(waitUntil([&] { return pixelsNear(host->fullMouthData().images.value("pos4"), QColor(0, 200, 0)) > 100; },
                                  10s))
                << "the slot shows the picture as the server holds it now";
            // The first image keeps its grey picture, so just the changed slot was drawn anew.
            EXPECT_EQ(pixelsNear(host->fullMouthData().images.value("pos1"), QColor(0, 200, 0)), 0);
            // No slot has another image than before, yet the series counts as changed. That is
            // what makes the close further down ask and store a new composite.
            EXPECT_TRUE(host->changed()) << "the stored composite shows the old picture";
            break;
        case Change::SeriesDeleted:
            // With the notice heard the window tells of the deletion by itself. With it missed,
            // nothing is known until a save is tried, and the refusal of that save brings the
            // message.
            if (row.heard) {
                ASSERT_TRUE(waitUntil([&] { return !answerer.texts.isEmpty(); }, 10s));
                EXPECT_EQ(answerer.texts, QStringList{kSeriesGone + "\nIts images stay here; saving stores them as a "
                                                                     "new full mouth series."});
            } else {
                // A change of the user's, which the server refuses to store into the gone series.
                host->slot_clickOn("pos2");
                host->addImage(ids.at(0));
                seriesWindow()->close();
                // Two boxes: the question whether to save, and after the server's refusal the one
                // whether to keep the window open. Both are answered Yes, so the save is tried
                // once and the window stays.
                ASSERT_TRUE(waitUntil([&] { return answerer.texts.size() == 2; }, 20s));
                EXPECT_EQ(answerer.texts.at(1), kSeriesGone + ",failed to save the full mouth series\nKeep the full "
                                                              "mouth series open?");
                EXPECT_EQ(received("/fullMouth/update").size(), 1);
                EXPECT_EQ(closed.count(), 0);
                ASSERT_TRUE(waitUntil([&] { return seriesWindow()->isVisible(); }, 5s)) << "kept open, as it was";
                // The user's addition is still in its slot after the refused save, so nothing has
                // to be done again.
                EXPECT_EQ(host->fullMouthData().pos2, ids.at(0));
            }
            // The empty id decides where the next save goes, to /fullMouth/add and not to
            // /fullMouth/update, which is checked after the second close.
            EXPECT_TRUE(host->fullMouthData().id.isEmpty()) << "a new series now";
            break;
        case Change::PatientDeleted: break;
        }
        if (socket)
            socket->closeClient();
        // What was said while the change came in has been checked. From here on the texts are
        // those of the close below.
        answerer.texts.clear();
        const int updates = received("/fullMouth/update").size(), adds = received("/fullMouth/add").size();
        seriesWindow()->close();
        // For a series deleted unnoticed this is the second close, as the first one ended with the
        // window kept open. The spy has counted no signal so far, so one is expected in each kind
        // of row.
        ASSERT_TRUE(waitUntil([&] { return closed.count() == 1 && FullMouthType::savesPending() == 0; }, 20s));
        if (row.change == Change::ImageDeleted) {
            // What the server holds of the deleted image is no change of the user's: nothing asked or posted.
            EXPECT_TRUE(answerer.texts.isEmpty());
            EXPECT_EQ(received("/fullMouth/update").size(), updates);
            return;
        }
        EXPECT_TRUE(closed.at(0).at(0).toBool());
        EXPECT_EQ(answerer.texts, QStringList{kSaveChanges}) << "stored only when the user says so";
        const bool gone = row.change == Change::SeriesDeleted;
        const QList<QJsonObject> posted = received(gone ? "/fullMouth/add" : "/fullMouth/update");
        // The request is counted on the path that fits: a deleted series adds one to the adds, a
        // changed picture one to the updates.
        ASSERT_EQ(posted.size(), (gone ? adds : updates) + 1);
        const QJsonObject sent = posted.last();
        EXPECT_EQ(sent["code"].toInt(), 1000);
        EXPECT_EQ(sent["body"].toObject()["pos1"].toString(), ids.at(0));
        EXPECT_EQ(sent["body"].toObject()["pos4"].toString(), target);
        EXPECT_EQ(sent["body"].toObject()["pos7"].toString(), ids.at(2));
        const QImage picture = compositeOf(sent);
        ASSERT_FALSE(picture.isNull());
        if (row.change == Change::PictureChanged) {
            EXPECT_GT(pixelsNear(picture, QColor(0, 200, 0)), 100) << "the stored composite shows the new picture";
        }
        if (gone) {
            // The id emptied by the deletion is filled again by the new series, so a further save
            // would go to that one.
            EXPECT_FALSE(host->fullMouthData().id.isEmpty()) << "stored as a new series";
        }
    };
    for (const auto &row : rows)
        run(row);
}

// The patient page's sends of a picture and the report editor, workstation A deleting the patient
// or the image either before the road asks the server (its notice heard first) or while the road's
// request is held on its way (the notice comes before the answer): the road refuses with the reason
// and nothing is written, sent or stored. A third workstation, C, holds the same thumbnail: its
// export is refused as well, though it never asked before the delete. C's diagnosis page, its
// notice socket down (the notice missed), sends and exports the image it shows: refused the same.
TEST_F(ChangedElsewhere, APatientPageOrReportRoadRefusesWhatWasDeletedElsewhere)
{
    // The ways a picture or report leaves this program in the test. The thumbnail, page and report
    // roads run on service_, which hears notices; the three Viewer roads run on workstation C,
    // which does not.
    enum class Road { ThumbnailExport, ThumbnailUpload, PageExport, ReportSave, ViewerExport, ViewerSend, ViewerAi };
    const struct {
        const char *name;
        Road road;
        Change change;
        bool onItsWay;  // deleted while the road's request is held at the server
        // The request held is the last of the road's check, answered (the records still there)
        // and its answer withheld: the delete comes between the check and its answer.
        bool checked = false;
        // Nothing deleted: the check's request on this path gets this fault's answer (a buggy
        // server). That is no word that the record is gone: the road goes, as with no answer.
        const char *faultPath = nullptr;
        QJsonObject fault = {};
    } rows[] = {
        {"thumbnail export, patient deleted before", Road::ThumbnailExport, Change::PatientDeleted, false},
        {"thumbnail export, patient deleted on its way", Road::ThumbnailExport, Change::PatientDeleted, true},
        {"thumbnail export, image deleted on its way", Road::ThumbnailExport, Change::ImageDeleted, true},
        {"thumbnail upload, patient deleted before", Road::ThumbnailUpload, Change::PatientDeleted, false},
        {"thumbnail upload, patient deleted on its way", Road::ThumbnailUpload, Change::PatientDeleted, true},
        {"thumbnail upload, image deleted before", Road::ThumbnailUpload, Change::ImageDeleted, false},
        {"page export, patient deleted before", Road::PageExport, Change::PatientDeleted, false},
        {"page export, patient deleted on its way", Road::PageExport, Change::PatientDeleted, true},
        {"page export, image deleted before", Road::PageExport, Change::ImageDeleted, false},
        {"report save, patient deleted before", Road::ReportSave, Change::PatientDeleted, false},
        {"report save, patient deleted on its way", Road::ReportSave, Change::PatientDeleted, true},
        {"thumbnail export, patient deleted after its check", Road::ThumbnailExport, Change::PatientDeleted, true, true},
        {"thumbnail upload, image deleted after its check", Road::ThumbnailUpload, Change::ImageDeleted, true, true},
        {"page export, patient deleted after its check", Road::PageExport, Change::PatientDeleted, true, true},
        {"diagnosis page export, image deleted before, notice missed", Road::ViewerExport, Change::ImageDeleted, false},
        {"diagnosis page export, patient deleted on its way, notice missed", Road::ViewerExport,
         Change::PatientDeleted, true},
        {"diagnosis page send, image deleted before, notice missed", Road::ViewerSend, Change::ImageDeleted, false},
        {"diagnosis page send, patient deleted on its way, notice missed", Road::ViewerSend, Change::PatientDeleted,
         true},
        {"diagnosis page export, the patient asked about answered by an error page", Road::ViewerExport,
         Change::PatientDeleted, false, false, "/patient/query/id", {{"kind", "status"}, {"code", 500}}},
        {"diagnosis page export, the patient asked about answered with another patient", Road::ViewerExport,
         Change::PatientDeleted, false, false, "/patient/query/id",
         {{"kind", "reply"}, {"reply", QJsonObject{{"code", 1000}, {"data", QJsonObject{{"id", "987654"}}}}}}},
        {"diagnosis page send, the image list answered by no JSON", Road::ViewerSend, Change::ImageDeleted, false,
         false, "/image/queryByPage2", {{"kind", "nonjson"}}},
        {"diagnosis page send, the image list answered without a list", Road::ViewerSend, Change::ImageDeleted,
         false, false, "/image/queryByPage2",
         {{"kind", "reply"}, {"reply", QJsonObject{{"code", 1000}, {"data", QJsonObject{{"rows", QJsonArray()}}}}}}},
        {"diagnosis page AI hand-over, image deleted before, notice missed", Road::ViewerAi, Change::ImageDeleted,
         false},
        {"diagnosis page AI hand-over, patient deleted on its way, notice missed", Road::ViewerAi,
         Change::PatientDeleted, true},
        {"diagnosis page AI hand-over, the patient asked about answered by an error page", Road::ViewerAi,
         Change::PatientDeleted, false, false, "/patient/query/id", {{"kind", "status"}, {"code", 500}}},
        {"thumbnail upload, the patient asked about answered with no record", Road::ThumbnailUpload,
         Change::PatientDeleted, false, false, "/patient/query/id",
         {{"kind", "reply"}, {"reply", QJsonObject{{"code", 1000}, {"data", QJsonObject()}}}}},
    };
    // The placeholder the patient page's thumbnails show until their pictures came.
    QDir(root_.path()).mkpath("images/Logo");
    QImage placeholder(40, 30, QImage::Format_RGB32);
    placeholder.fill(Qt::darkGray);
    ASSERT_TRUE(placeholder.save(root_.path() + "/images/Logo/toothDemo.png"));
    int n = 0;
    auto run = [&](const auto &row) {
        SCOPED_TRACE(row.name);
        const Patient p = seed(QString("Berg%1").arg(++n));
        const QString target = std::next(p.images.begin(), 1)->id;
        const QString reason = row.change == Change::PatientDeleted ? kPatientGone : kImageGone;
        BoxAnswerer answerer(BoxAnswerer::Yes);
        // Declared before the widgets that are built with it and held in the pointers below, so
        // those are destroyed first. The other way round the window, as their Qt parent, would
        // delete widgets the pointers still own.
        QWidget window;
        window.resize(1000, 700);
        // A name of its own for each row, so a file written by an earlier row cannot be taken for
        // this one's.
        const QString file = out_.path() + QString("/row%1.png").arg(n);
        // The hand-over's path is the same in each row, so a picture left from the row before has
        // to go, or it would look as if this row had handed one over.
        QFile::remove(AiHandOver::picturePath());
        const QString folder = out_.path() + QString("/row%1").arg(n);
        ImageExport::setSaveFileAsker(
            [file](QWidget *, const QString &, const QString &, const QString &, const QString &) { return file; });

        // Workstation C: another client and cache, the same thumbnail.
        Patients cacheC;
        // C's cache holds the patient from before the deletion. C's widgets are declared after
        // this cache and its service, and so are destroyed before them.
        cacheC.AddPatient(p);
        cacheC.SetCurrentPatientGuid(p.guid);
        Service serviceC(&cacheC);
        serviceC.doctor.name = "dr.c";
        std::unique_ptr<PatientPreview> thumbC;

        std::unique_ptr<PatientPreview> thumb;
        std::unique_ptr<PatientInterfacePreview> page;
        std::unique_ptr<ReportInterface> editor;
        std::unique_ptr<DiagnoseInterface> viewerC;
        switch (row.road) {
        case Road::ThumbnailExport:
        case Road::ThumbnailUpload:
            thumb = std::make_unique<PatientPreview>(service_.get(), &patients_, target, "2026/01/02 10:00:00",
                                                     cv::Mat(30, 20, CV_8UC1, cv::Scalar(90)), "Sensor", "Adult", "",
                                                     "", Doctor(), &window);
            thumb->setHostKind("preview");
            thumb->setPacsSettings({"127.0.0.1", pacs_.storagePort, "STORE"}, {"", "", "QUILLON"}, {"3"});
            // The second thumbnail is needed for the export alone, where it is tried after the
            // first one was refused.
            if (row.road == Road::ThumbnailExport)
                thumbC = std::make_unique<PatientPreview>(&serviceC, &cacheC, target, "2026/01/02 10:00:00",
                                                          cv::Mat(30, 20, CV_8UC1, cv::Scalar(90)), "Sensor", "Adult",
                                                          "", "", Doctor(), &window);
            break;
        case Road::PageExport: {
            page = std::make_unique<PatientInterfacePreview>(service_.get(), &patients_, &window);
            Patient shown = p;
            // The page gets a copy, as p is const and the call takes the patient as a variable.
            // The images load afterwards and have to be there before they can be ticked.
            page->ReceiveLoadImages(shown, 1, 0, true);
            ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }, 15s));
            Doctor administrator;
            administrator.userType = 1;
            page->ReceiveUser(administrator);
            // Selection is switched on first and then each image is ticked by its own box. All
            // three are taken, so one deleted image can be seen to leave the other two exported.
            page->findChild<QPushButton *>("pushButton_select")->click();
            for (const QString &id : page->shownImageIds())
                page->preview(id)->findChild<QCheckBox *>("checkBox_select")->click();
            ASSERT_EQ(page->selectedIds().size(), 3);
            break;
        }
        case Road::ReportSave:
            editor = std::make_unique<ReportInterface>(service_.get(), &patients_, Doctor(), &window);
            editor->ReceiveInitReportInterface();
            break;
        case Road::ViewerExport:
        case Road::ViewerSend:
        case Road::ViewerAi: {
            // Built on C's service, while the notice socket below belongs to service_. So C's page
            // hears nothing and has to learn of the deletion by asking when it sends.
            viewerC = std::make_unique<DiagnoseInterface>(&serviceC, &cacheC);
            viewerC->resize(1200, 800);
            viewerC->setCurrentPatient(p.guid);
            viewerC->show();
            viewerC->thumbnails()->fromPreviewCommand(PREVIEW_OPEN, target);
            ASSERT_TRUE(waitUntil([&] { return !viewerC->busy(); }, 20s));
            DiagnoseView *v = viewerC->imageArea()->view(target);
            ASSERT_TRUE(v);
            v->firstClick();
            ASSERT_EQ(viewerC->getCurrentPatientId(), target);
            viewerC->transfers()->pacs()->setTarget(pacs_);
            break;
        }
        }
        window.show();

        // Connected when the windows stand, so the deletion finds them already holding the record.
        WebsocketClient socket(12, service_.get());
        ASSERT_TRUE(waitUntil([&] { return socket.connected; }, 10s));
        // Its count shows that the notice has arrived on this workstation, which is the point from
        // which a road counts as informed.
        QSignalSpy heard(service_->changeNotices(), &ChangeNotices::notice);
        const int reportsBefore = hook("/test/count").toObject().value("report").toInt();
        // What A does, and the notice heard here.
        auto deleteElsewhere = [&] {
            // Expected and not asserted, because the lambda returns a value. The result tells the
            // caller whether to end the row: without the notice, the checks after it would test
            // something else.
            EXPECT_EQ(change(row.change, p, target, QString()), 1000);
            const bool noticed = waitUntil([&] { return heard.count() > 0; }, 10s);
            EXPECT_TRUE(noticed) << "the notice is heard";
            return noticed;
        };
        // A row ended by a failed assertion leaves no fault for the next.
        const std::shared_ptr<void> clearAtEnd(nullptr, [&](void *) { clearFaults(); });
        // The road's request the server holds until released.
        const QString held = row.checked                  ? "/image/queryByPage2"
                             : row.road == Road::ReportSave ? "/report/add"
                                                            : "/patient/query/id";
        // Three ways from here: a fault answer and no deletion, a request kept waiting so that the
        // deletion falls into its time, or the deletion at once. A "delay" keeps the request
        // itself waiting, a "hold" lets it be handled and withholds the answer. The 120000 ms are
        // longer than any wait in this test, so the release ends it and not the clock, and
        // {"times", 1} leaves later requests alone.
        if (row.faultPath) {
            QJsonObject fault = row.fault;
            fault.insert("path", row.faultPath);
            hook("/test/fault", fault);
        } else if (row.onItsWay)
            hook("/test/fault",
                 {{"kind", row.checked ? "hold" : "delay"}, {"path", held}, {"delayMs", 120000}, {"times", 1}});
        else if (!deleteElsewhere())
            return;
        // The editor asks the server after the notice and says so; the save comes after that.
        if (!row.onItsWay && editor) {
            ASSERT_TRUE(waitUntil([&] { return !answerer.texts.isEmpty(); }, 10s));
        }

        // Set up after the deletion and before the road starts, so that it counts the results of
        // the saves made here.
        std::unique_ptr<QSignalSpy> reportResult;
        if (editor)
            reportResult = std::make_unique<QSignalSpy>(editor.get(), &ReportInterface::SendSaveResult);
        auto go = [&] {
            switch (row.road) {
            case Road::ThumbnailExport: thumb->exportClicked(); break;
            case Road::ThumbnailUpload: thumb->UploadToPACS(); break;
            case Road::PageExport: page->ReceiveExportChoice(folder, "pe", "PNG"); break;
            // True means the export has started and not that a file was written. C's page knows of
            // no deletion yet, so the refusal comes later, with the server's answer.
            case Road::ViewerExport: EXPECT_TRUE(viewerC->transfers()->exportCurrentImage()); break;
            case Road::ViewerSend: EXPECT_EQ(viewerC->transfers()->uploadToPacs(), PacsUpload::Started); break;
            case Road::ViewerAi: viewerC->fromToolCommand(TOOL_AI); break;
            case Road::ReportSave: {
                editor->ReceiveSaveReport();
                auto *save = editor->saveDialog()->findChild<QPushButton *>("pushButton_save");
                // The dialog enables its button when it is ready to save; a click before that
                // would do nothing. A failure here leaves go() and not the row, and then shows as
                // a result that never comes.
                ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }, 10s));
                save->click();
                break;
            }
            }
        };
        go();
        if (row.onItsWay) {
            // The request must have reached the server before A deletes. Otherwise the deletion
            // could come first and the row would repeat the "deleted before" case.
            const bool holding = waitUntil([&] { return !hook("/test/delayed").toArray().isEmpty(); }, 10s);
            EXPECT_TRUE(holding) << "the road's request is held";
            if (holding && !deleteElsewhere())
                return;
            hook("/test/release");
        }
        // The end of each road as its own object tells it. Some of these hold before the road has
        // done anything, such as no writes pending, so this is used together with the number of
        // boxes.
        auto settled = [&] {
            switch (row.road) {
            case Road::ThumbnailExport:
            case Road::ThumbnailUpload: return !thumb->isAsking() && thumb->pacsUpload()->isIdle();
            case Road::PageExport: return !page->runningBatch();
            case Road::ReportSave: return reportResult->count() == 1;
            case Road::ViewerExport: return ImageExport::writesPending() == 0;
            case Road::ViewerSend: return viewerC->transfers()->isPacsIdle();
            case Road::ViewerAi: return QFile::exists(AiHandOver::picturePath()) || !answerer.texts.isEmpty();
            }
            return false;
        };
        // The hand-over that goes tells nothing: its picture is written for the client.
        const int boxes = row.road == Road::ViewerAi && row.faultPath ? 0 : editor && !row.onItsWay ? 2 : 1;
        // One box is expected as a rule. A report whose patient was deleted before the save gives
        // two, one from the editor at the notice and one from the save dialog; an AI hand-over
        // with a faulty answer gives none, and there the written picture ends the wait.
        ASSERT_TRUE(waitUntil([&] { return settled() && answerer.texts.size() >= boxes; }, 20s));
        if (row.faultPath) {
            if (row.road == Road::ViewerAi) {
                EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join(" | ").toStdString();
                EXPECT_TRUE(QFile::exists(AiHandOver::picturePath())) << "the picture handed over";
            } else if (row.road == Road::ViewerExport) {
                EXPECT_EQ(answerer.texts, QStringList{"Save Succeed"});
                EXPECT_TRUE(QFile::exists(file));
            } else {
                EXPECT_EQ(answerer.texts, QStringList{"Saved successfully"});
                EXPECT_TRUE(waitUntil([&] { return !QDir(received_.path()).entryList(QDir::Files).isEmpty(); }, 20s))
                    << "the picture at the PACS";
            }
            socket.closeClient();
            return;
        }
        switch (row.road) {
        case Road::ThumbnailExport:
            EXPECT_EQ(answerer.texts, QStringList{"Failed to save image\n" + reason});
            EXPECT_FALSE(QFile::exists(file));
            // C never asked before the delete; its export is refused all the same.
            answerer.texts.clear();
            // C's thumbnail is used for the first time here, long after the deletion, and has
            // heard no notice. The refusal can come from nothing but its own question to the
            // server.
            thumbC->exportClicked();
            ASSERT_TRUE(waitUntil([&] { return !thumbC->isAsking() && !answerer.texts.isEmpty(); }, 20s));
            EXPECT_EQ(answerer.texts, QStringList{"Failed to save image\n" + reason});
            EXPECT_FALSE(QFile::exists(file));
            break;
        case Road::ThumbnailUpload:
        case Road::ViewerSend:
            EXPECT_EQ(answerer.texts, QStringList{"The copy could not be made: " + reason});
            // received_ is not emptied between rows, so the rows whose picture does arrive have to
            // stand after all those that expect the directory empty.
            EXPECT_TRUE(QDir(received_.path()).entryList(QDir::Files).isEmpty()) << "nothing at the PACS";
            break;
        case Road::ViewerExport:
            EXPECT_EQ(answerer.texts, QStringList{"Save Fail\n" + reason});
            EXPECT_FALSE(QFile::exists(file));
            break;
        case Road::ViewerAi:
            EXPECT_EQ(answerer.texts, QStringList{reason});
            EXPECT_FALSE(QFile::exists(AiHandOver::picturePath())) << "nothing handed to the AI client";
            break;
        case Road::PageExport: {
            ASSERT_EQ(answerer.texts.size(), 1);
            // All three images fail with their patient, while a deleted image fails alone. So for
            // a deleted image the message counts 1, gives the reason once and 3 - 1 = 2 files are
            // written; for a patient it is 3, three times and 0.
            const int refused = row.change == Change::PatientDeleted ? 3 : 1;
            EXPECT_TRUE(answerer.texts.at(0).startsWith(QString("Failed to export %1 images\n").arg(refused)))
                << answerer.texts.at(0).toStdString();
            EXPECT_EQ(answerer.texts.at(0).count(": " + reason), refused) << answerer.texts.at(0).toStdString();
            EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3 - refused);
            break;
        }
        case Road::ReportSave:
            // The editor reports the patient as gone in both cases, also where the server's own
            // answer to the save carried the code for a deleted image, as checked below.
            EXPECT_EQ(reportResult->at(0).at(0).toInt(), Service::kPatientDeleted);
            // The editor says it when it heard of it, the save dialog when its save is refused.
            EXPECT_EQ(answerer.texts, QVector<QString>(row.onItsWay ? 1 : 2, kPatientGone + "; the report cannot be saved").toList());
            if (!row.onItsWay) {
                EXPECT_TRUE(received("/report/add").isEmpty()) << "refused before sending";
            } else {
                ASSERT_EQ(received("/report/add").size(), 1);
                EXPECT_EQ(received("/report/add")[0]["code"].toInt(), Service::kImageDeleted);
            }
            // The server's own count of reports, so a report stored despite the refusal would
            // show.
            EXPECT_EQ(hook("/test/count").toObject().value("report").toInt(), reportsBefore) << "no report stored";
            // A second save is refused before anything is sent.
            clearFaults();
            // Goes past the dialog straight to the editor's save. The recorded requests were
            // emptied just before, so an empty list proves that the editor remembers the refusal
            // and asks nobody.
            editor->ReceiveSaveReportToService("Checkup", "");
            ASSERT_TRUE(waitUntil([&] { return reportResult->count() == 2; }, 10s));
            EXPECT_EQ(reportResult->at(1).at(0).toInt(), Service::kPatientDeleted);
            EXPECT_TRUE(received("/report/add").isEmpty());
            break;
        }
        socket.closeClient();
    };
    for (const auto &row : rows)
        run(row);
}

// The AI button pressed again while the question whether the server still holds the image is on
// its way (a slow server, the notice missed): one question, one answer told; pressed once that
// answer came, it asks again.
TEST_F(ChangedElsewhere, TheAiButtonPressedAgainWhileItsQuestionIsOnItsWayIsAnsweredOnce)
{
    const Patient p = seed("Twice");
    const QString target = std::next(p.images.begin(), 1)->id;
    Patients cacheC;
    cacheC.AddPatient(p);
    cacheC.SetCurrentPatientGuid(p.guid);
    Service serviceC(&cacheC);
    serviceC.doctor.name = "dr.c";
    // The page runs on C's service and no notice socket is made in this test, so the button has to
    // ask the server.
    auto viewer = openOn(&serviceC, &cacheC, p, target);
    ASSERT_EQ(viewer->getCurrentPatientId(), target);
    QFile::remove(AiHandOver::picturePath());
    BoxAnswerer answerer(BoxAnswerer::Yes);
    // A shared_ptr runs its deleter even when it holds a null pointer, which a unique_ptr does
    // not. So this clears the faults on each way out, a failed assertion included.
    const std::shared_ptr<void> clearAtEnd(nullptr, [&](void *) { clearFaults(); });
    // Just the first question is kept waiting. If the second press asked one of its own, that
    // would go through and show as a further box.
    hook("/test/fault", {{"kind", "delay"}, {"path", "/patient/query/id"}, {"delayMs", 120000}, {"times", 1}});
    viewer->fromToolCommand(TOOL_AI);
    ASSERT_TRUE(waitUntil([&] { return !hook("/test/delayed").toArray().isEmpty(); }, 10s));
    // Pressed while the first question is surely at the server, which the wait above has made
    // certain. The image is deleted after it and before the release, so the one answer that comes
    // says it is gone.
    viewer->fromToolCommand(TOOL_AI);
    ASSERT_EQ(other_->deleteImage(target), 1000);
    hook("/test/release");
    // Waits for the boxes and for the end of the asking. With the boxes alone, the next press
    // could fall into the time in which the page still ignores it.
    const auto answered = [&](int boxes) {
        return waitUntil(
            [&] { return answerer.texts.size() >= boxes && !viewer->transfers()->askingWhetherHeld(); }, 20s);
    };
    ASSERT_TRUE(answered(1));
    // The texts are joined so that a second box makes the comparison fail and the message prints
    // what was said.
    EXPECT_EQ(answerer.texts.join(" | ").toStdString(), kImageGone.toStdString());
    EXPECT_FALSE(QFile::exists(AiHandOver::picturePath())) << "nothing handed to the AI client";
    viewer->fromToolCommand(TOOL_AI);
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(answerer.texts.join(" | ").toStdString(), (kImageGone + " | " + kImageGone).toStdString());
    EXPECT_FALSE(QFile::exists(AiHandOver::picturePath()));
}

// Workstation A turns an image that the viewer here shows. With nothing unsaved here the view
// takes the server's state (the notice heard, or asked after when the notice socket is back) and
// the next change here goes onto it; over a change here the server has not taken, the next save
// asks first: Yes stores the change here, No drops it and shows A's state, storing nothing.
TEST_F(ChangedElsewhere, AStateChangedElsewhereIsShownOrAskedAboutBeforeItIsOverwritten)
{
    const QString kAsk = "This image was changed on another workstation. Save your change over it?";
    enum Outcome { Reloaded, AskedYes, AskedNo, AskedEscape, AskedClose };  // Close: the box's close button
    // Each row picks one course: whether a change here is still unsent, how the news comes, and
    // what the user answers. With bothTurn set, the row is handed to bothTurn() and the code after
    // that is not reached.
    const struct {
        const char *name;
        bool unsavedHere;  // a change here that the server refused is still to be sent
        bool heard;        // the notice socket is up while A changes the image (else it comes back after)
        Outcome outcome;
        bool bothTurn;  // A turns in its own viewer too, then both close and reopen
    } rows[] = {
        {"nothing unsaved, notice heard", false, true, Reloaded, false},
        {"nothing unsaved, socket back", false, false, Reloaded, false},
        {"unsaved here, notice heard, Yes", true, true, AskedYes, false},
        {"unsaved here, notice heard, No", true, true, AskedNo, false},
        {"unsaved here, socket back, No", true, false, AskedNo, false},
        {"unsaved here, notice heard, Escape", true, true, AskedEscape, false},
        {"unsaved here, notice heard, the box closed", true, true, AskedClose, false},
        {"both turn, notice heard, then close", false, true, Reloaded, true},
        {"both turn, notice missed, Yes, then close", false, false, AskedYes, true},
        {"both turn, notice missed, No, then close", false, false, AskedNo, true},
    };
    int n = 0;
    auto run = [&](const auto &row) {
        SCOPED_TRACE(row.name);
        const Patient p = seed(QString("Turn%1").arg(++n));
        const Image target = *std::next(p.images.begin(), 1);
        BoxAnswerer answerer(row.outcome == AskedNo       ? BoxAnswerer::No
                             : row.outcome == AskedEscape ? BoxAnswerer::Escape
                             : row.outcome == AskedClose  ? BoxAnswerer::Close
                                                          : BoxAnswerer::Yes);
        if (row.bothTurn) {
            // The answer is passed as 1 for Yes, 0 for No and -1 where no question is expected;
            // there bothTurn() does not look at it.
            bothTurn(p, target, row.heard, row.outcome == AskedYes ? 1 : row.outcome == AskedNo ? 0 : -1, answerer);
            return;
        }
        auto page = openOn(service_.get(), &patients_, p, target.id);
        ASSERT_TRUE(page->imageArea()->view(target.id));
        ASSERT_EQ(page->getCurrentPatientId(), target.id);
        DiagnoseInfo *model = page->diagnoseModel();
        const auto shown = [&] {
            ImageData d;
            model->getImageData(target.id, d);
            return d.workingState;
        };
        // Asks the server for the state the page works on, by that state's id, so the answers of
        // server and page are about the same state.
        const auto stored = [&] {
            SImageStatus s;
            s.id = shown().id;
            EXPECT_EQ(other_->queryProcessing(&s), 1000);
            return s;
        };
        auto *panel = page->processingPanel();
        auto button = [&](const char *name) { return panel->findChild<QPushButton *>(name); };
        auto socket = row.heard ? std::make_unique<WebsocketClient>(12, service_.get()) : nullptr;
        if (socket) {
            ASSERT_TRUE(waitUntil([&] { return socket->connected; }, 10s));
        }
        if (row.unsavedHere) {
            // The refused save leaves the page with a reversal that the server does not have. The
            // path is freed again at once, and the box about the failure is cleared from the list
            // so that it is not counted as a question.
            failPath("/processing/update");
            button("pushButton_reversal")->click();
            ASSERT_TRUE(waitUntil([&] { return !page->busy() && !answerer.texts.isEmpty(); }, 10s));
            clearFaults();
            ASSERT_TRUE(shown().reverse);
            answerer.texts.clear();
        }
        // Workstation A turns the image.
        SImageStatus turned = stored();
        // The base A starts from must be the server's state without the reversal made here, or the
        // row would not have two different changes to choose between.
        ASSERT_FALSE(turned.reverse);
        turned.rotate = 90;
        ASSERT_EQ(other_->updataProInformation(&turned, p.guid, target.id), 1000);
        // A's viewer would send a picture with the state, so the test does the same: 20 rows by 30
        // columns, landscape as after a turn by 90, and grey.
        ASSERT_EQ(other_->updateZoomImage(p.guid, target.id, cv::Mat(20, 30, CV_8UC3, cv::Scalar(90, 90, 90))), 1000);
        // The news on the other way: the socket is connected after the change, and the page then
        // asks after its images, since it cannot know what it missed.
        if (!socket) {
            socket = std::make_unique<WebsocketClient>(12, service_.get());
            ASSERT_TRUE(waitUntil([&] { return socket->connected; }, 10s));
        }
        if (!row.unsavedHere) {
            ASSERT_TRUE(waitUntil([&] { return shown().rotate == 90; }, 10s)) << "the view shows A's state";
            // The state was taken over and the mark is not left standing, so the next change here
            // is saved without a question.
            EXPECT_FALSE(model->changedElsewhere(target.id));
        } else {
            // With an unsent change here the server's state is not taken over. The image is only
            // marked, and the mark is what makes the next save ask.
            ASSERT_TRUE(waitUntil([&] { return model->changedElsewhere(target.id); }, 10s));
            EXPECT_EQ(shown().rotate, 0) << "the change here stays until the user answers";
        }
        // From here on no notice comes in, so what the page does next follows from what it already
        // knows.
        socket->closeClient();
        const int updates = received("/processing/update").size();
        // A further change sets off the save. Where the image is marked, that save puts the
        // question first.
        button("pushButton_applyColormap")->click();
        ASSERT_TRUE(waitUntil([&] { return !page->busy(); }, 10s));
        // Every picture the server holds of the image is of the state it holds: turned or not,
        // coloured or not (asked once this page sent all it was going to).
        auto pictureIsOfStored = [&] {
            // Pictures follow their states, so comparing while one is on its way would report a
            // mismatch that is about to go. The wait calls this again until the page is idle.
            if (page->busy() || page->transfers()->thumbnailsPending() > 0)
                return false;
            const SImageStatus state = stored();
            const Picture zoom = zoomOnServer(p, target.id);
            // A turn by 90 or 270 leaves 90 as remainder of 180 and must lie landscape; 0 and 180
            // leave 0 and lie portrait. After a No, for instance, the state is turned by 90
            // without a colour map, so a grey landscape picture is wanted.
            return zoom.valid && zoom.landscape == (state.rotate % 180 == 90) && zoom.coloured == state.applyColormap;
        };
        EXPECT_TRUE(waitUntil(pictureIsOfStored, 10s)) << "the server's picture is of its state";
        const SImageStatus held = stored();
        switch (row.outcome) {
        case Reloaded:
            EXPECT_TRUE(answerer.texts.isEmpty());
            EXPECT_EQ(held.rotate, 90) << "the change here went onto A's";
            EXPECT_TRUE(held.applyColormap);
            break;
        case AskedYes:
            EXPECT_EQ(answerer.texts, QStringList{kAsk});
            // The state is stored as a whole and the changes are not merged: with Yes, A's turn is
            // gone and the angle is back at 0, with both changes made here in place.
            EXPECT_EQ(held.rotate, 0);
            EXPECT_TRUE(held.reverse && held.applyColormap) << "the change here, as the user said";
            break;
        case AskedNo:
            EXPECT_EQ(answerer.texts, QStringList{kAsk});
            EXPECT_EQ(received("/processing/update").size(), updates) << "nothing sent";
            EXPECT_EQ(held.rotate, 90);
            EXPECT_FALSE(held.reverse || held.applyColormap);
            EXPECT_EQ(shown().rotate, 90) << "the view shows A's state";
            EXPECT_FALSE(shown().reverse || shown().applyColormap);
            break;
        case AskedEscape:
        case AskedClose:
            // Unanswered: nothing stored, nothing of the change here dropped, asked again.
            EXPECT_EQ(answerer.texts, QStringList{kAsk});
            EXPECT_EQ(received("/processing/update").size(), updates) << "nothing sent";
            EXPECT_EQ(held.rotate, 90);
            EXPECT_FALSE(held.reverse || held.applyColormap);
            EXPECT_TRUE(shown().reverse && shown().applyColormap) << "the change here stays";
            EXPECT_TRUE(model->changedElsewhere(target.id));
            // The next click sets off another save, which has to ask again as the mark still
            // stands. This time Yes lets it through, and the picture is compared with whatever
            // state is stored then.
            answerer.setAnswer(BoxAnswerer::Yes);
            button("pushButton_applyColormap")->click();
            ASSERT_TRUE(waitUntil([&] { return !page->busy() && answerer.texts.size() == 2; }, 10s));
            ASSERT_TRUE(waitUntil([&] { return stored().reverse; }, 10s)) << "stored after the Yes";
            EXPECT_TRUE(waitUntil(pictureIsOfStored, 10s)) << "the picture of the change stored after the Yes";
            // Portrait again: the state stored here has angle 0, so A's landscape picture was
            // replaced along with A's state.
            EXPECT_FALSE(zoomOnServer(p, target.id).landscape);
            break;
        }
        // In each outcome the matter is settled by now, and a mark left over would put the
        // question again at the next save.
        EXPECT_FALSE(model->changedElsewhere(target.id));
    };
    for (const auto &row : rows)
        run(row);
}

// The server answers the question a viewer state save asks first (the state it would overwrite)
// late. Held after it was handled while A turns the image (A's notice heard meanwhile): the
// answer is asked again and the question put, No keeping A's. Slow while the user changes more
// or leaves the page: the newest change is what the server ends with, stored over nothing newer.
TEST_F(ChangedElsewhere, AViewerStateSaveWhoseQuestionIsAnsweredLateNeverGoesOverANewerState)
{
    const QString kAsk = "This image was changed on another workstation. Save your change over it?";
    // What happens while the save's question is on its way: A changes the same thing (two cases,
    // one for the state and one for the calibration), or the user here goes on working or leaves.
    enum During { ATurns, ACalibrates, MoreHere, PageLeft };
    const struct {
        const char *name;
        During during;
    } rows[] = {
        {"held while A turns, notice heard, No", ATurns},
        {"calibration, held while A calibrates, notice heard, No", ACalibrates},
        {"slow while the user changes more", MoreHere},
        {"slow while the page shows another patient", PageLeft},
    };
    int n = 0;
    auto run = [&](const auto &row) {
        SCOPED_TRACE(row.name);
        const Patient p = seed(QString("Late%1").arg(++n));
        // Seeding the second patient makes it the current one, so the first is set back before the
        // page is opened.
        const Patient elsewhere = seed(QString("Other%1").arg(n));
        patients_.SetCurrentPatientGuid(p.guid);
        const Image target = *std::next(p.images.begin(), 1);
        BoxAnswerer answerer(BoxAnswerer::No);
        auto page = openOn(service_.get(), &patients_, p, target.id);
        ASSERT_TRUE(page->imageArea()->view(target.id));
        DiagnoseInfo *model = page->diagnoseModel();
        // Read once at the start, because in one row the page shows another patient by the time
        // the server's state is checked.
        const QString stateId = [&] {
            ImageData d;
            model->getImageData(target.id, d);
            return d.workingState.id;
        }();
        const auto stored = [&] {
            SImageStatus s;
            s.id = stateId;
            EXPECT_EQ(other_->queryProcessing(&s), 1000);
            return s;
        };
        auto button = [&](const char *name) { return page->processingPanel()->findChild<QPushButton *>(name); };
        const std::shared_ptr<void> clearAtEnd(nullptr, [&](void *) { clearFaults(); });
        DiagnoseView *v = page->imageArea()->view(target.id);
        const float theirs = 0.05f;
        // The calibration as the server holds it. An image the server gives no factor for reads as
        // 0 here, which none of the checks would accept.
        auto factorOnServer = [&] {
            QMap<QString, float> factors;
            EXPECT_EQ(other_->storedMeasureFactors(p.guid, &factors), 1000);
            return factors.value(target.id);
        };
        // Calibrating needs a length on the image. One is drawn with the mouse, two left clicks
        // for its points and a right click to end it, and its stored item is waited for before the
        // true length, 10, is entered.
        if (row.during == ACalibrates) {
            const QRect r = v->zoomedArea();
            auto click = [&](QPoint pos, Qt::MouseButton b = Qt::LeftButton) {
                // As Qt sends them: a press lists its own button among the buttons held down, a
                // release no longer does.
                QMouseEvent press(QEvent::MouseButtonPress, pos, v->mapToGlobal(pos), b, b, Qt::NoModifier);
                QApplication::sendEvent(v, &press);
                QMouseEvent release(QEvent::MouseButtonRelease, pos, v->mapToGlobal(pos), b, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(v, &release);
            };
            button("pushButton_mul_line")->click();
            click(r.center() - QPoint(r.width() / 4, 0));
            click(r.center() + QPoint(r.width() / 4, r.height() / 5));
            click(r.center() + QPoint(r.width() / 4, r.height() / 5), Qt::RightButton);
            ASSERT_TRUE(waitUntil([&] { return !page->busy() && v->lengthItems().size() == 1; }, 10s));
            page->processingPanel()->findChild<QDoubleSpinBox *>("doubleSpinBox_calibration")->setValue(10);
        }
        const bool withNotices = row.during == ATurns || row.during == ACalibrates;
        auto socket = withNotices ? std::make_unique<WebsocketClient>(12, service_.get()) : nullptr;
        if (socket) {
            ASSERT_TRUE(waitUntil([&] { return socket->connected; }, 10s));
            // The page asks after its images once the socket is up: answered before a fault is armed.
            ASSERT_TRUE(waitUntil([&] { return !page->busy(); }, 10s));
        }
        // Made when the page has finished its questions after the connection, so what it counts is
        // A's change.
        QSignalSpy heard(service_->changeNotices(), &ChangeNotices::notice);
        // For a change by A the question is handled first and its answer withheld, so the answer
        // describes a state that is already outdated when it arrives. For the user's own actions
        // the request is merely slow. A state save asks for the state, a calibration for the image
        // list. {"times", 1} lets the question through when it is asked again.
        hook("/test/fault", {{"kind", withNotices ? "hold" : "delay"},
                             {"path", row.during == ACalibrates ? "/image/queryByPage2" : "/processing/query"},
                             {"delayMs", 600000},
                             {"times", 1}});
        button(row.during == ACalibrates ? "pushButton_calibration" : "pushButton_applyColormap")->click();
        // A must not act before the question is at the server, or the answer would already contain
        // A's change and the case of an outdated answer would not occur.
        ASSERT_TRUE(waitUntil([&] { return !hook("/test/delayed").toArray().isEmpty(); }, 10s)) << "the question is held";
        switch (row.during) {
        case ATurns: {
            // Taken from the server, which does not have the colour map yet, as the save here is
            // still waiting for its answer. A's state therefore has the turn and no colour map.
            SImageStatus turned = stored();
            turned.rotate = 90;
            ASSERT_EQ(other_->updataProInformation(&turned, p.guid, target.id), 1000);
            ASSERT_TRUE(waitUntil([&] { return heard.count() > 0; }, 10s)) << "A's notice is heard";
            break;
        }
        case ACalibrates:
            ASSERT_EQ(other_->updateMeasureFactor(target.id, theirs), 1000);
            ASSERT_TRUE(waitUntil([&] { return heard.count() > 0; }, 10s)) << "A's notice is heard";
            break;
        case MoreHere:
            // A second change while the first one's save is waiting. Both have to be in the state
            // stored at the end, whether they go in one request or two.
            button("pushButton_reversal")->click();
            break;
        case PageLeft:
            // The save belongs to an image the page no longer shows by the time the answer comes;
            // it still has to reach the server.
            page->setCurrentPatient(elsewhere.guid);
            break;
        }
        hook("/test/release");
        // The released answer may lead to a second question, a box and a save. The page counts as
        // busy, or the view as calibrating, until all that is over.
        ASSERT_TRUE(waitUntil([&] { return !page->busy() && !v->calibrating(); }, 20s));
        const SImageStatus held = stored();
        switch (row.during) {
        case ACalibrates:
            EXPECT_EQ(answerer.texts, QStringList{kAsk});
            EXPECT_FLOAT_EQ(factorOnServer(), theirs) << "A's calibration is not overwritten unasked";
            break;
        case ATurns:
            EXPECT_EQ(answerer.texts, QStringList{kAsk});
            // The withheld answer still had angle 0, just what the page expected, and taken at its
            // word it would have let the save put 0 over A's 90. That 90 is still stored shows
            // that the notice made the page ask again.
            EXPECT_EQ(held.rotate, 90) << "A's turn is not overwritten unasked";
            EXPECT_FALSE(held.applyColormap);
            break;
        case MoreHere:
            EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join(" | ").toStdString();
            EXPECT_TRUE(held.applyColormap && held.reverse) << "the newest change is stored";
            break;
        case PageLeft:
            EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join(" | ").toStdString();
            EXPECT_TRUE(held.applyColormap) << "the change made before leaving is stored";
            break;
        }
        if (socket)
            socket->closeClient();
    };
    for (const auto &row : rows)
        run(row);
}

// Workstation A adds or deletes a measurement, or calibrates, on an image the viewer here shows:
// the view shows what the server holds (the notice heard, or asked after when the notice socket is
// back); a calibration here over A's newer one asks first (Yes stores it; No takes A's; Escape
// stores nothing and keeps the record as it was). The lengths shown are those a reopened view
// shows, also when they were drawn before the factor came.
TEST_F(ChangedElsewhere, MeasurementsAndCalibrationChangedElsewhereAreShownOrAskedAbout)
{
    const QString kAsk = "This image was changed on another workstation. Save your change over it?";
    // What A does and at which moment for this workstation. The ThenHere cases follow it with the
    // same kind of action here while the notice is still missing; in HereOnly A does nothing, for
    // comparison.
    enum What { LengthAdded, LengthDeleted, LengthDeletedWhileDragged, LengthDeletedThenHere, Calibrated, CalibratedOverLength, CalibratedThenHere, HereOnly };
    const struct {
        const char *name;
        What what;
        bool heard;
        // Matters where a question is expected. The other rows leave it at Yes and most of them
        // check that no question came.
        BoxAnswerer::Answer answer = BoxAnswerer::Yes;
        int ticked = 1;  // lengths ticked when calibrating here
    } rows[] = {
        {"length added, notice heard", LengthAdded, true},
        {"length added, socket back", LengthAdded, false},
        {"length deleted, notice heard", LengthDeleted, true},
        // Deleted there while a vertex of it is dragged here (the notice heard, or the socket back, mid-drag).
        {"length deleted while dragged here, notice heard", LengthDeletedWhileDragged, true},
        {"length deleted while dragged here, socket back", LengthDeletedWhileDragged, false},
        // Deleted there, the notice missed, then deleted here: what the user asked for is so.
        {"length deleted, notice missed, then deleted here", LengthDeletedThenHere, false},
        {"calibrated, notice heard", Calibrated, true},
        {"calibrated, socket back", Calibrated, false},
        {"calibrated over a length shown, notice heard", CalibratedOverLength, true},
        {"calibrated over a length shown, socket back", CalibratedOverLength, false},
        {"calibrated, notice missed, then here, Yes", CalibratedThenHere, false, BoxAnswerer::Yes},
        {"calibrated, notice missed, then here, No", CalibratedThenHere, false, BoxAnswerer::No},
        {"calibrated, notice missed, then here, Escape", CalibratedThenHere, false, BoxAnswerer::Escape},
        // One calibration is one question and stores its factors in order, the last one staying.
        {"calibrated, notice missed, then here with two lengths, Yes", CalibratedThenHere, false, BoxAnswerer::Yes, 2},
        {"calibrated here only with two lengths", HereOnly, false, BoxAnswerer::Yes, 2},
    };
    const float theirs = 0.05f;
    int n = 0;
    auto run = [&](const auto &row) {
        SCOPED_TRACE(row.name);
        const Patient p = seed(QString("Measure%1").arg(++n));
        const Image target = *std::next(p.images.begin(), 1);
        const QString stateId = target.statuses.front().id;
        BoxAnswerer answerer(row.answer);
        auto page = openOn(service_.get(), &patients_, p, target.id);
        DiagnoseView *v = page->imageArea()->view(target.id);
        ASSERT_TRUE(v);
        // The view's calibration has its own flag besides the page's, as it goes on through the
        // question and the storing of one factor for each ticked length.
        auto idle = [&] { return !page->busy() && !v->calibrating(); };
        auto lengthsOnServer = [&] {
            QVector<QStringList> list;
            EXPECT_EQ(other_->queryMeasureList(stateId, list), 1000);
            return list;
        };
        auto factorOnServer = [&] {
            QMap<QString, float> factors;
            EXPECT_EQ(other_->storedMeasureFactors(p.guid, &factors), 1000);
            return factors.value(target.id);
        };
        // The factor in the page's own record of the image, not the server's. Comparing it with
        // factorOnServer() shows whether the two agree.
        auto factorHere = [&] {
            Image image;
            page->shownPatient().GetImage(target.id, image);
            return image.measurementFactor;
        };
        auto panelButton = [&](const char *name) { return page->processingPanel()->findChild<QPushButton *>(name); };
        auto click = [&](QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
            QMouseEvent press(QEvent::MouseButtonPress, pos, v->mapToGlobal(pos), button, button, Qt::NoModifier);
            QApplication::sendEvent(v, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, pos, v->mapToGlobal(pos), button, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(v, &release);
        };
        // Draws the length with this number and succeeds when the view then holds that many. Each
        // is moved down by another eighth of the area's height and ends 10 pixels further left: in
        // an area of 800 by 400 the first runs 50 lower and ends 190 right of the centre, the
        // second 100 lower and 180 right. So they do not coincide and have different lengths,
        // which gives different factors.
        auto drawLength = [&](int count) {
            const QRect r = v->zoomedArea();
            panelButton("pushButton_mul_line")->click();
            const QPoint down(0, r.height() / 8 * count);
            click(r.center() - QPoint(r.width() / 4, 0) + down);
            click(r.center() + QPoint(r.width() / 4 - 10 * count, r.height() / 5) + down);
            click(r.center() + QPoint(r.width() / 4 - 10 * count, r.height() / 5) + down, Qt::RightButton);
            return waitUntil(idle, 10s) && v->lengthItems().size() == count;
        };
        const float before = factorHere();
        auto mouse = [&](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons, Qt::MouseButton button) {
            QMouseEvent e(type, pos, v->mapToGlobal(pos), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(v, &e);
            v->repaint();
        };
        // Has to match the first click of drawLength(1), a quarter of the width left of the centre
        // and an eighth of the height down. Otherwise the press below would miss the vertex and
        // nothing would be dragged.
        const QPoint vertex = v->zoomedArea().center() - QPoint(v->zoomedArea().width() / 4, 0) +
                              QPoint(0, v->zoomedArea().height() / 8);  // the first point of the first length
        // These cases need a length of this workstation's before A acts. LengthAdded and
        // Calibrated start with an empty view.
        if (row.what == LengthDeletedWhileDragged || row.what == LengthDeletedThenHere || row.what == LengthDeleted || row.what == CalibratedOverLength || row.what == CalibratedThenHere ||
            row.what == HereOnly) {
            for (int i = 1; i <= row.ticked; ++i)
                ASSERT_TRUE(drawLength(i)) << "a length stored here";
            // The list ticks one at a time; the others are ticked as a stored view may hold them.
            for (DiagnoseAnnotation *item : v->lengthItems()) {
                // Ticking through the signals would untick the others, as the list allows one at a
                // time; blocked, both stay ticked.
                const QSignalBlocker quiet(item);
                item->setChecked(true);
            }
            v->repaint();  // its value drawn with the factor of now
        }
        // Turns null when the item is destroyed, so the test can tell whether the view took the
        // length away during the drag without touching freed memory.
        QPointer<DiagnoseAnnotation> dragged;
        const int addsBefore = received("/measure/add").size();
        const int updatesBefore = received("/measure/update").size();
        if (row.what == LengthDeletedWhileDragged) {
            ASSERT_EQ(v->lengthItems().size(), 1);
            dragged = v->lengthItems().front();
            const QVector<QPoint> drawn = dragged->points;
            // Hover, press and a first move, with no release: the drag is left open, and the
            // socket and A's deletion come in the middle of it.
            mouse(QEvent::MouseMove, vertex, Qt::NoButton, Qt::NoButton);
            mouse(QEvent::MouseButtonPress, vertex, Qt::LeftButton, Qt::LeftButton);
            mouse(QEvent::MouseMove, vertex + QPoint(0, 25), Qt::LeftButton, Qt::NoButton);
            ASSERT_NE(dragged->points, drawn) << "the vertex follows the mouse";
        }
        auto socket = row.heard ? std::make_unique<WebsocketClient>(12, service_.get()) : nullptr;
        if (socket) {
            ASSERT_TRUE(waitUntil([&] { return socket->connected; }, 10s));
        }
        // The patient's count of changes heard so far. A higher number later shows that the notice
        // of the deletion has come in, though the view does not show it yet.
        const quint64 heardBefore = service_->changeNotices()->changeCounts()->of(p.guid);
        // Workstation A's change.
        switch (row.what) {
        case LengthAdded: {
            MeasureFields added;
            added.type = "L";
            added.color = Qt::red;
            added.points = {QPoint(2, 2), QPoint(30, 40)};
            added.value = 12.5;
            added.unit = "mm";
            // The state the view shows, so the new length belongs on the image as it is open here.
            added.processingId = stateId;
            bool unknown = false;
            ASSERT_EQ(other_->addMeasureUnlessStored(&added, Service::newSaveMark(), false, -1, &unknown), 1000);
            break;
        }
        case LengthDeleted:
        case LengthDeletedWhileDragged:
        case LengthDeletedThenHere:
            // The row's first entry is the measurement's id. The size is asserted first, since
            // front() needs an entry.
            ASSERT_EQ(lengthsOnServer().size(), 1);
            ASSERT_EQ(other_->deleteMeasure(lengthsOnServer().front().value(0)), 1000);
            break;
        case Calibrated:
        case CalibratedOverLength:
        case CalibratedThenHere:
            ASSERT_EQ(other_->updateMeasureFactor(target.id, theirs), 1000);
            break;
        case HereOnly:
            break;
        }
        // In the three cases left out the notice stays missed to the end, so the page meets A's
        // change, if there is one, through its own request.
        if (row.what != CalibratedThenHere && row.what != HereOnly && row.what != LengthDeletedThenHere && !socket) {
            socket = std::make_unique<WebsocketClient>(12, service_.get());
            ASSERT_TRUE(waitUntil([&] { return socket->connected; }, 10s));
        }
        switch (row.what) {
        case LengthDeletedWhileDragged: {
            // The check waits for the drag: the length stays under the mouse until it is let go.
            if (row.heard) {
                // Without waiting for the notice, the check that the length is still there could
                // pass just because the news had not come yet.
                ASSERT_TRUE(waitUntil([&] { return service_->changeNotices()->changeCounts()->of(p.guid) > heardBefore; }, 10s));
            }
            ASSERT_TRUE(waitUntil([&] { return !page->busy(); }, 10s));
            // Runs deletions that were put off with deleteLater(). A length the view had already
            // given up would otherwise still exist and the next check would pass wrongly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_TRUE(dragged) << "the length being dragged was taken from under the mouse";
            mouse(QEvent::MouseMove, vertex + QPoint(0, 40), Qt::LeftButton, Qt::NoButton);
            // Letting go ends the drag. Its new points are sent once, the server no longer knows
            // the measurement, and then the view drops the length and says why.
            mouse(QEvent::MouseButtonRelease, vertex + QPoint(0, 40), Qt::NoButton, Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return idle() && v->lengthItems().isEmpty() && !answerer.texts.isEmpty(); }, 10s))
                << "the view shows the server's measurements";
            EXPECT_EQ(answerer.texts.value(0).toStdString(), "This measurement was deleted on another workstation");
            EXPECT_TRUE(lengthsOnServer().isEmpty()) << "nothing stored back";
            EXPECT_EQ(received("/measure/add").size(), addsBefore) << "the length is not made again";
            Image record;
            ASSERT_TRUE(page->shownPatient().GetImage(target.id, record));
            EXPECT_TRUE(record.StatusAt(0).measures.isEmpty());
            EXPECT_EQ(received("/measure/update").size(), updatesBefore + 1) << "the drag's end is sent once";
            break;
        }
        case LengthDeletedThenHere: {
            ASSERT_EQ(v->lengthItems().size(), 1) << "the notice was missed";
            // Deletes a measurement the server no longer has. The outcome is what the user wanted,
            // so no box may appear.
            v->lengthItems().front()->findChild<QToolButton *>("toolButton_delete")->click();
            ASSERT_TRUE(waitUntil([&] { return idle() && v->lengthItems().isEmpty(); }, 10s))
                << "the view shows the server's measurements";
            EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join(" | ").toStdString();
            EXPECT_TRUE(lengthsOnServer().isEmpty());
            break;
        }
        case LengthAdded:
        case LengthDeleted: {
            const int expected = row.what == LengthAdded ? 1 : 0;
            ASSERT_TRUE(waitUntil([&] { return idle() && v->lengthItems().size() == expected; }, 10s))
                << "the view shows the server's measurements";
            Image record;
            ASSERT_TRUE(page->shownPatient().GetImage(target.id, record));
            // The view and the record are filled separately. A record left behind would bring the
            // old lengths back when the image is opened again from it.
            EXPECT_EQ(record.StatusAt(0).measures.size(), expected) << "the image record holds them too";
            EXPECT_EQ(lengthsOnServer().size(), expected) << "nothing stored back";
            break;
        }
        case Calibrated:
            // The factor here is the one A sent, carried through the server as a float, hence a
            // small margin and no exact comparison.
            ASSERT_TRUE(waitUntil([&] { return idle() && std::abs(factorHere() - theirs) < 1e-6f; }, 10s))
                << "the record takes the server's calibration";
            EXPECT_EQ(v->lengthItems().size(), 0);
            break;
        case CalibratedOverLength:
            ASSERT_TRUE(waitUntil([&] { return idle() && std::abs(factorHere() - theirs) < 1e-6f; }, 10s))
                << "the record takes the server's calibration";
            EXPECT_EQ(v->lengthItems().size(), 1);
            break;
        case HereOnly: {
            const int sent = received("/image/updateMeasureFactor").size();
            page->processingPanel()->findChild<QDoubleSpinBox *>("doubleSpinBox_calibration")->setValue(10);
            panelButton("pushButton_calibration")->click();
            // One request for each ticked length, two in this row. The factors differ, so the
            // order in which they are stored decides which stays.
            ASSERT_TRUE(waitUntil([&] { return idle() && received("/image/updateMeasureFactor").size() == sent + row.ticked; },
                                  10s));
            EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join(" | ").toStdString();
            EXPECT_GT(std::abs(factorOnServer() - before), 1e-4f);
            // Server and record have to end with the same one of the two factors; with the
            // requests out of order the server would keep the other.
            EXPECT_LT(std::abs(factorOnServer() - factorHere()), 1e-5f) << "the factor stored last is the record's";
            break;
        }
        case CalibratedThenHere: {
            const int sent = received("/image/updateMeasureFactor").size();
            page->processingPanel()->findChild<QDoubleSpinBox *>("doubleSpinBox_calibration")->setValue(10);
            panelButton("pushButton_calibration")->click();
            v->repaint();  // a drawing before the answer (the question's box over the view, a hover)
            ASSERT_TRUE(waitUntil([&] { return idle() && !answerer.texts.isEmpty(); }, 10s));
            EXPECT_EQ(answerer.texts.value(0), kAsk);
            // Yes stores a factor for each ticked length after the single question. Any other
            // answer must send nothing at all, which the unchanged count and A's factor on the
            // server show.
            if (row.answer == BoxAnswerer::Yes) {
                ASSERT_TRUE(waitUntil(
                    [&] { return idle() && received("/image/updateMeasureFactor").size() == sent + row.ticked; }, 10s));
                EXPECT_GT(std::abs(factorOnServer() - theirs), 1e-4f) << "the calibration here, as the user said";
                EXPECT_LT(std::abs(factorOnServer() - factorHere()), 1e-5f);
            } else {
                EXPECT_EQ(received("/image/updateMeasureFactor").size(), sent) << "nothing sent over A's";
                EXPECT_FLOAT_EQ(factorOnServer(), theirs);
                // No takes A's factor into the record. Escape leaves the matter undecided, so the
                // record keeps the factor from before the calibration and not the one just worked
                // out.
                EXPECT_FLOAT_EQ(factorHere(), row.answer == BoxAnswerer::No ? theirs : before);
            }
            // Also with two lengths ticked there is one question, since it is put for the
            // calibration as a whole.
            EXPECT_EQ(answerer.texts.size(), 1) << answerer.texts.join(" | ").toStdString();
            break;
        }
        }
        // Each length as a view opened now draws it: its points at the record's factor.
        v->repaint();
        // A length of 200 picture pixels at the factor 0.05 has to read 10. An item that kept the
        // value from before A's calibration would be off by more than the margin of 0.1.
        for (const DiagnoseAnnotation *a : v->lengthItems())
            EXPECT_NEAR(a->value, DiagnoseViewMath::polylineLength(a->points) * factorHere(), 0.1)
                << "the length shown, at the factor " << factorHere();
        if (socket)
            socket->closeClient();
        // Nothing may be on its way when the page is destroyed at the end of the row, or a late
        // answer could spill into the next one.
        ASSERT_TRUE(waitUntil(idle, 10s));
    };
    for (const auto &row : rows)
        run(row);
}
