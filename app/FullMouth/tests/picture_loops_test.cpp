// The picture downloads that are no batch (the strips' thumbnails, the report list's covers, a
// series' slots) against a server that holds them, answers them too late, or answers the first
// and then errors: the loop waits about one download wait in all, not one per picture, on
// workers only; each picture is shown as the server holds it or said missing, and the next loop
// shows them all. A thumbnail keeps a picture that came by another road or was made here; a
// batch's check does not wait for another picture's download.
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <chrono>
#include <processing/matqimage.h>

#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseInterfacePreview.h"
#include "Diagnose/DiagnosePreview.h"
#include "Diagnose/DiagnoseTransfers.h"
#include "FullMouth/FullMouthType.h"
#include "FullMouthFixture.h"
#include "HVKWidget/patientpreview.h"
#include "LoopGap.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Patient/PatientInterfacePreview.h"
#include "Report/OpenReport.h"
#include "SQLService/PictureCheck.h"
#include "StalledServer.h"

namespace {

using quillon::testing::scaledMs;
using quillon::testing::waitUntil;
using namespace std::chrono_literals;

// The tests compare this text exactly with what the labels show. A picture said to be missing is
// recognised by nothing else, so a changed wording turns those cases into "placeholder, unsaid"
// failures.
const QString kMissing = "The picture could not be loaded";

// The colour at a picture's centre (none for a null picture).
QColor centreColour(const QImage &picture)
{
    // A null picture gives an invalid QColor, which equals no real colour. An EXPECT_EQ on it
    // therefore fails as it should, but an ASSERT_NE on it would pass, so a caller testing for a
    // difference checks for null first.
    return picture.isNull() ? QColor() : picture.pixelColor(picture.rect().center());
}

// Both sides are brought to one format, so a grey picture and its colour copy count as the same
// while size and every pixel must still agree. Two null pictures are not the same: a picture that
// never came cannot match a server picture that could not be read.
bool samePicture(const QImage &a, const QImage &b)
{
    return !a.isNull() && a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// Adds to the full-mouth fixture what the picture tests need around each case: reports with
// covers, a record put back to its listed state, and the server's own copy of a picture to compare
// with.
class PictureLoops : public FullMouthFixture
{
protected:
    // Each cover gets its own colour, so a cover shown for the wrong report is noticed: report 0
    // is (0, 90, 200), report 2 is (80, 90, 120). The formula holds for at most six reports, since
    // a seventh would ask for a blue of -40. A failed ASSERT leaves only this helper, and the
    // calling test runs on.
    void storeReports(const QString &guid, int count)
    {
        const quillon::testing::UsualWait usualWait;  // the test's own set-up
        for (int i = 0; i < count; ++i) {
            Report report;
            report.name = QString("Report %1").arg(i);
            report.time = "2026/12/30";
            QImage cover(24, 32, QImage::Format_RGB32);
            cover.fill(QColor(40 * i, 90, 200 - 40 * i));
            report.cover = QPixmap::fromImage(cover);
            ASSERT_EQ(service_->addReport(guid, report), 1000);
        }
    }
    // The patient's record here as listed, its pictures not yet downloaded.
    void forgetPictures(const QString &guid)
    {
        // The cached record is replaced by a fresh listing, so pictures a former case loaded
        // cannot make the next one pass. The guid is set by hand before the record goes back, and
        // the patient is made the current one again.
        Patient cached = listed(guid);
        cached.guid = guid;
        patients_.UpdatePatient(cached);
        patients_.SetCurrentPatientGuid(guid);
    }
    // This goes to the server itself, so call it only while the server answers: the tests release
    // held requests and clear the faults before they compare anything.
    QImage stored(const QString &url)
    {
        const quillon::testing::UsualWait usualWait;  // the test's own look
        return service_->loadImageFromUrl(url);
    }
};

// Runs every loop against every server behaviour, 4 x 6 = 24 cases. Each case resets the record,
// sets the fault, starts the loop and times it, lets the server answer again, looks at what was
// shown, then starts the loop a second time and expects every picture.
TEST_F(PictureLoops, EachLoopWaitsAboutOneWaitAndShowsEachPictureOrSaysItIsMissing)
{
    enum class Loop { Thumbnails, DiagnosisThumbnails, Covers, Slots };
    // Held: the thumbnails' server stopped (SIGSTOP: neither road answers); for the covers and
    // the slots, whose list comes first, the downloads held unanswered, their fall-back answered.
    // GetHeldThenFallBack...: the first download held unanswered, then the fall-back says it lacks
    // each picture (a word about each) or errs (no word).
    enum class Server { Held, SlowPastTheWait, ErrorAfterTheFirst, AnswersAll, GetHeldThenFallBackLacks,
                        GetHeldThenFallBackErrs };
    // Both name lists are indexed by the enum's value, so their order must follow the order of
    // Loop and Server.
    const char *const loopNames[] = {"thumbnails", "diagnosis page thumbnails", "covers", "slots"};
    const char *const serverNames[] = {"held", "slow past the wait", "error page after the first", "answers all",
                                       "first download held, then the fall-back lacks the pictures",
                                       "first download held, then the fall-back errs"};
    // The slot check below has three positions to go with this count. A higher count needs more
    // positions there, or the loop reads past the end of that array.
    constexpr int kPictures = 3;
    // These are the limits the assertions use; the objects below set the waits the code under test
    // works with. The 1500 must be the same in both places, or the time limit no longer fits the
    // real wait.
    const int downloadWait = scaledMs(1500), requestWait = scaledMs(1500);
    quillon::testing::ShortenedWait shortDownload{"QUILLON_HTTP_DOWNLOAD_WAIT_MS", 1500};
    quillon::testing::ShortenedWait shortRequest{"QUILLON_HTTP_REQUEST_WAIT_MS", 1500};
    {
        QImage demo(8, 8, QImage::Format_Grayscale8);
        demo.fill(200);
        // The folder is made first because QImage::save creates none and would fail.
        ASSERT_TRUE(QDir(root_.path()).mkpath("images/Logo"));
        ASSERT_TRUE(demo.save(root_.path() + "/images/Logo/toothDemo.png"));
    }
    const Patient p = storePatient("Loops", kPictures);
    const QString composite = storeSeries(p, kPictures);
    storeReports(p.guid, kPictures);
    // The patient page with the patient's images listed.
    PatientInterfacePreview page(service_.get(), &patients_);
    {
        const quillon::testing::UsualWait usualWait;  // the test's own set-up
        Patient here = p;
        patients_.SetCurrentPatientGuid(p.guid);
        page.ReceiveLoadImages(here, 1, 0, true);
        // The listing arrives while the event loop runs, so the strip may be counted only after
        // the page has stopped loading.
        ASSERT_TRUE(waitUntil([&] { return !page.imagesLoading(); }, 30s));
    }
    // The images and the series' composite.
    const int thumbnails = page.shownImageIds().size();
    // The counts of missing pictures expected further down rest on this: three images and the
    // composite make four thumbnails on the patient page.
    ASSERT_EQ(thumbnails, kPictures + 1);
    // A download the server holds unanswered.
    const auto downloadHeld = [&] {
        // Reads the server's own list of requests. A code of -1 marks one not answered yet; an
        // entry without a code reads as 0 and does not count.
        for (const QJsonValue &v : hook("/test/received", {{"bodies", false}}).toArray())
            if (v.toObject().value("path").toString().startsWith("/files/") && v.toObject().value("code").toInt() == -1)
                return true;
        return false;
    };

    for (const Loop loop : {Loop::Thumbnails, Loop::DiagnosisThumbnails, Loop::Covers, Loop::Slots}) {
        for (const Server server : {Server::Held, Server::SlowPastTheWait, Server::ErrorAfterTheFirst,
                                    Server::AnswersAll, Server::GetHeldThenFallBackLacks,
                                    Server::GetHeldThenFallBackErrs}) {
            SCOPED_TRACE(std::string(loopNames[int(loop)]) + ", " + serverNames[int(server)]);
            // In these two cases the fault is set in two steps: the first download is held now,
            // and the fall-back is made to fail only once that download has reached the server.
            const bool fallBackFails = server == Server::GetHeldThenFallBackLacks || server == Server::GetHeldThenFallBackErrs;
            forgetPictures(p.guid);
            // The covers are kept in the service, not in the patient's record, so they have to be
            // emptied separately or the last case's covers would be found here.
            service_->coverImages.clear();
            service_->coverUrls.clear();
            // Collects the texts of message boxes raised during the case; the slot check expects
            // none.
            BoxAnswerer answerer;
            std::unique_ptr<StalledServer> stopped;
            switch (server) {
            case Server::Held:
                if (loop == Loop::Thumbnails || loop == Loop::DiagnosisThumbnails)
                    stopped = std::make_unique<StalledServer>(server_->pid(), server_->port());
                else
                    hook("/test/fault", {{"kind", "silent"}, {"path", "/files/"}});
                break;
            case Server::SlowPastTheWait:
                // An answer after twice the wait is sure to be late: at scale one it comes after
                // 3000 ms, when the download has given up at 1500 ms.
                hook("/test/fault", {{"kind", "delay"}, {"path", "/files/"}, {"delayMs", 2 * downloadWait}});
                break;
            case Server::ErrorAfterTheFirst:
                hook("/test/fault", {{"kind", "status"}, {"path", "/files/"}, {"code", 500}, {"after", 1}});
                break;
            case Server::AnswersAll:
                break;
            case Server::GetHeldThenFallBackLacks:
            case Server::GetHeldThenFallBackErrs:
                // Only one download is held. What happens to the others depends on the loop: those
                // already running side by side still get their answers.
                hook("/test/fault", {{"kind", "silent"}, {"path", "/files/"}, {"times", 1}});
                break;
            }
            // What each picture shows: null for one said missing.
            QMap<QString, QImage> shown;
            QStringList missing;
            // The watch on the GUI thread begins before the loop is started, so time spent
            // building the widgets counts as well.
            LoopGap gap;
            QElapsedTimer took;
            took.start();
            // These live outside the start function because the second start uses or replaces them
            // and the end condition refers to them. The model is declared before the diagnosis
            // page that is given its address, so it outlives that page.
            std::unique_ptr<OpenReport> open;
            DiagnoseInfo model;
            model.setService(service_.get());
            std::unique_ptr<DiagnoseInterfacePreview> diagnosis;
            Patient diagnosed;  // the diagnosis page's patient
            // Null until the first start of a slot case. That is how the start function tells the
            // first run, which opens the window, from the second, which only reloads it.
            QPointer<FullMouthType> host;
            // Starts the loop (again); true once it has ended.
            std::function<bool()> ended;
            // Called twice in each case. It also sets the end condition anew, since each loop has
            // its own. The conditions capture by reference, but they refer to locals of the case,
            // not of this function, so they stay valid after it returns.
            const auto start = [&] {
                if (loop == Loop::Thumbnails) {
                    // The strip as the patient page builds it, a placeholder until each thumbnail came.
                    page.RefreshImageList();
                    // Asks for the shown images on each call instead of keeping previews, because
                    // a refresh builds the strip again.
                    ended = [&] {
                        for (const QString &id : page.shownImageIds())
                            if (page.preview(id)->isLoading())
                                return false;
                        return true;
                    };
                } else if (loop == Loop::DiagnosisThumbnails) {
                    // The old page is destroyed before the new one is built. The assignment alone
                    // would do it the other way round, with two pages on the same patient record
                    // for a moment.
                    diagnosis.reset();
                    diagnosis = std::make_unique<DiagnoseInterfacePreview>(&model, service_.get());
                    diagnosis->initInterfacePreview(&diagnosed);
                    // An image without a preview, as the composite is here, must not be asked
                    // whether it loads.
                    ended = [&] {
                        for (const Image &image : diagnosed.images)
                            if (diagnosis->preview(image.id) && diagnosis->preview(image.id)->isLoading())
                                return false;
                        return true;
                    };
                } else if (loop == Loop::Covers) {
                    open = std::make_unique<OpenReport>(service_.get(), &patients_, p.guid);
                    open->show();
                    // The number of covers is part of the condition: before the report list has
                    // come there may be nothing loading and no cover either, which would look like
                    // the end.
                    ended = [&] { return !open->loading() && open->covers().size() == kPictures; };
                } else if (host.isNull()) {
                    host = new FullMouthType(service_.get(), &patients_, p.guid, "update");
                    host->show();
                    host->ReceiveInit(composite);
                    // Both halves are needed: the worker is asked through the class and not this
                    // window, and the window itself must have finished its loading too.
                    ended = [&] { return FullMouthType::workerIdle() && !host->loading(); };
                } else {
                    // The same series window loads its slots' pictures again, as a changed picture's notice has it.
                    host->ReceiveDataUpdate("updateImage", p.guid);
                    ended = [&] { return FullMouthType::workerIdle() && !host->loading(); };
                }
            };
            // The record was just reset, so it gets the demo picture before the strip is built. A
            // thumbnail whose download brings nothing then has a placeholder behind it, which the
            // look below tells apart from a loaded picture.
            if (loop == Loop::Thumbnails) {
                Patient here;
                ASSERT_TRUE(patients_.GetPatient(p.guid, &here));
                ASSERT_TRUE(Service(nullptr).loadDemoImage(&here));
                patients_.UpdatePatient(here);
            } else if (loop == Loop::DiagnosisThumbnails) {
                // The diagnosis page works on this copy through its address, so the placeholder is
                // not written to the cache here, and the look reads this copy as well.
                ASSERT_TRUE(patients_.GetPatient(p.guid, &diagnosed));
                ASSERT_TRUE(Service(nullptr).loadDemoImage(&diagnosed));
            }
            start();
            if (loop == Loop::Thumbnails) {
                // Checked right after the start: an empty strip would satisfy the end condition at
                // once, and the case would prove nothing.
                ASSERT_EQ(page.shownImageIds().size(), thumbnails);
            }
            if (fallBackFails) {
                // Waiting first makes certain that the one held answer fell to a picture download.
                // From here on the fall-back answers 700 for the lacking case and 800 for the
                // erring one.
                ASSERT_TRUE(waitUntil(downloadHeld, 30s));
                hook("/test/fault", {{"kind", "code"},
                                     {"path", "/images/base64"},
                                     {"code", server == Server::GetHeldThenFallBackLacks ? 700 : 800}});
            }
            ASSERT_TRUE(waitUntil(ended, 60s));
            // Time and GUI gap are read at once, before the look below, whose own requests to the
            // server would be counted otherwise.
            const qint64 elapsed = took.elapsed();
            const qint64 longestWait = gap.longestWaitMs();
            const auto blockedIn = gap.longestWaitIn();
            if (stopped)
                stopped.reset();
            // A stopped server has to run again before this call, since the call is itself a
            // request to it. Held requests and faults go before the look, which fetches the same
            // pictures for comparison.
            hook("/test/release");
            clearFaults();
            // What the loop showed, beside the server's pictures; once more after it ran again.
            const auto look = [&](bool again) {
                // Filled afresh by each look. Every thumbnail must fall into one of two states:
                // said missing and listed here, or loaded and equal to the server's picture.
                // Anything else is a failure. An ASSERT in here leaves only this function, not the
                // test.
                missing.clear();
                if (loop == Loop::Thumbnails) {
                    Patient here;
                    ASSERT_TRUE(patients_.GetPatient(p.guid, &here));
                    for (const QString &id : page.shownImageIds()) {
                        Image image;
                        ASSERT_TRUE(here.GetImage(id, &image));
                        const QLabel *label = page.preview(id)->findChild<QLabel *>("label_preview");
                        if (label->text() == kMissing)
                            missing << id;
                        else if (image.smallImageLoaded)
                            EXPECT_TRUE(samePicture(MatQImage::Mat2QImage(image.GetSmallMat()), stored(image.thumbnailUrl)))
                                << "thumbnail " << id.toStdString();
                        else
                            ADD_FAILURE() << "thumbnail " << id.toStdString() << " shows the placeholder, unsaid";
                    }
                } else if (loop == Loop::DiagnosisThumbnails) {
                    // Loaded flags and pictures come from the page's own copy of the patient, not
                    // from the cache the patient page uses.
                    for (const Image &image : diagnosed.images) {
                        const DiagnosePreview *preview = diagnosis->preview(image.id);
                        if (!preview)
                            continue;  // the composite has none
                        if (preview->findChild<QLabel *>("label_preview")->text() == kMissing)
                            missing << image.id;
                        else if (image.smallImageLoaded)
                            EXPECT_TRUE(samePicture(MatQImage::Mat2QImage(image.GetSmallMat()), stored(image.thumbnailUrl)))
                                << "thumbnail " << image.id.toStdString();
                        else
                            ADD_FAILURE() << "thumbnail " << image.id.toStdString() << " shows the placeholder, unsaid";
                    }
                } else if (loop == Loop::Covers) {
                    for (OpenReportCover *cover : open->covers()) {
                        const QLabel *label = cover->findChild<QLabel *>("label_cover");
                        const QString id = cover->reportId();
                        Report report;
                        {
                            const quillon::testing::UsualWait usualWait;
                            // The cover's path is asked of the server for each report, because the
                            // widget gives only the report's id. The wait object is held just for
                            // this request.
                            ASSERT_EQ(service_->queryReport(id, report), 1000);
                        }
                        // A cover not said missing has to be in the service's store under its
                        // path. An absent entry gives a null picture, which samePicture never
                        // accepts, so a silent blank is caught; the label's pixmap only words the
                        // failure.
                        if (label->text() == kMissing)
                            missing << id;
                        else
                            EXPECT_TRUE(samePicture(service_->coverImages.value(report.coverPath), stored(report.coverPath)))
                                << "cover of " << id.toStdString()
                                << (label->pixmap(Qt::ReturnByValue).isNull() ? ", nothing shown and nothing said" : "");
                    }
                } else {
                    ASSERT_FALSE(host.isNull());
                    EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join(" | ").toStdString();
                    Patient here;
                    ASSERT_TRUE(patients_.GetPatient(p.guid, &here));
                    // Slot i holds image i of the patient: the first image in pos1, the second in
                    // pos4, the third in pos7.
                    const char *const positions[] = {"pos1", "pos4", "pos7"};
                    for (int i = 0; i < kPictures; ++i) {
                        const char *slot = positions[i];
                        const QImage picture = host->fullMouthData().images.value(slot);
                        Image image;
                        ASSERT_TRUE(here.GetImage(imageAt(p, i), &image)) << slot;
                        // All three slots go without, although just one download was held: these
                        // downloads do not run side by side, so after the first one the rest
                        // depend on the failing fall-back too. This holds for the first run only.
                        if (fallBackFails && !again) {
                            // No road brought it: the slot shows no picture of the server.
                            EXPECT_FALSE(image.zoomImageLoaded) << slot;
                            // An empty slot passes as well, since a null picture is never the same
                            // as another.
                            EXPECT_FALSE(samePicture(picture, stored(image.zoomImageUrl))) << slot;
                            continue;
                        }
                        // Without this, a slot filled from the small picture could go unnoticed in
                        // the record. After the second run only the picture itself is compared.
                        if (!again) {
                            EXPECT_TRUE(image.zoomImageLoaded) << slot << " shows its small picture";
                        }
                        EXPECT_TRUE(samePicture(picture, stored(image.zoomImageUrl))) << slot;
                    }
                }
            };
            look(false);
            // Only a stopped server or a fall-back that fails after a held download leaves pictures
            // without theirs; the rest come by a road that answers. The thumbnails' downloads run
            // side by side: only the one held goes to the failing fall-back.
            const bool side = loop == Loop::Thumbnails || loop == Loop::DiagnosisThumbnails;
            // The slot check never adds to the missing list, so its number is 0. The diagnosis
            // page counts three and not four, as the composite has no preview there.
            const int all = loop == Loop::Thumbnails ? thumbnails : loop == Loop::Slots ? 0 : kPictures;
            // With a stopped server the patient page misses 4 and the diagnosis page 3, while
            // covers miss none because their fall-back answers. With a failing fall-back each
            // thumbnail page misses 1 and the covers all 3. Every other case misses none.
            EXPECT_EQ(missing.size(), server == Server::Held ? (side ? all : 0) : fallBackFails ? (side ? 1 : all) : 0)
                << missing.join(", ").toStdString();
            // At scale one the limit is 1500 + 1500 + 700 = 3700 ms. Three downloads waited for
            // one after another would already take 4500 ms, so a wait per picture cannot slip
            // through.
            EXPECT_LT(elapsed, downloadWait + requestWait + scaledMs(700)) << "the loop waited per picture";
            // The downloads may take their full waits, but not on the GUI thread: a single block
            // of 200 ms there is enough to fail, far below the 1500 ms a wait takes.
            EXPECT_LT(longestWait, 200) << "the GUI thread waited for the server; blocked in: "
                                        << blockedIn;
            // The next loop, the server answering all, shows every picture: what this one learnt
            // of the server (a road without its word, a picture said missing) holds no picture back.
            start();
            // The record is not reset before this second run, so whatever the first run left
            // behind is still there to get in the way.
            ASSERT_TRUE(waitUntil(ended, 60s));
            look(true);
            EXPECT_TRUE(missing.isEmpty()) << "still said missing: " << missing.join(", ").toStdString();
            if (loop == Loop::Slots) {
                // The series is a top-level window of its own, found by its name. It is closed
                // while the host still exists; the host was made without an owner, and a QPointer
                // deletes nothing, so the case does it by hand.
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->objectName() == "FM1")
                        w->close();
                delete host.data();
            }
        }
    }
}

// The thumbnail starts its own download, which can bring nothing; meanwhile the record gets a
// picture from elsewhere. When the loader reports, the thumbnail has to take what the record now
// holds and neither say missing nor put the placeholder back.
TEST_F(PictureLoops, AThumbnailShowsThePictureItsRecordGotWhileItsOwnDownloadBroughtNone)
{
    enum class Thumbnail { PatientPage, DiagnosisPage };
    const Patient p = storePatient("Late", 1);
    const QString id = imageAt(p, 0);
    // The shade 77 is far from the placeholder's 200, so the centre alone tells which of the two
    // is shown.
    QImage came(30, 20, QImage::Format_Grayscale8);
    came.fill(77);
    for (const Thumbnail kind : {Thumbnail::PatientPage, Thumbnail::DiagnosisPage}) {
        SCOPED_TRACE(kind == Thumbnail::PatientPage ? "patient page" : "diagnosis page");
        // The record as listed, its placeholder shown, its thumbnail's address one the server lacks.
        Patient record = listed(p.guid);
        record.guid = p.guid;
        Image image;
        ASSERT_TRUE(record.GetImage(id, &image));
        // Keeps all that stands before "/files/" and changes the name: base/files/a.png becomes
        // base/files/none.png. The request still reaches the server and is refused there.
        image.thumbnailUrl = image.thumbnailUrl.left(image.thumbnailUrl.indexOf("/files/")) + "/files/none.png";
        image.SetSmallMat(cv::Mat(8, 8, CV_8UC1, cv::Scalar(200)));
        // The flag tells a placeholder from a real picture. If it were set here, the record would
        // claim to have its thumbnail already, and there would be nothing to wait for.
        image.smallImageLoaded = false;
        ASSERT_TRUE(record.UpdateImage(&image));
        patients_.UpdatePatient(record);
        patients_.SetCurrentPatientGuid(p.guid);
        // The thumbnail's loader is on its way when the picture reaches the record by another road
        // (the page or another thumbnail of the image); the loader reports afterwards.
        const auto gotIt = [&](Patient *holder) {
            // Stands for the other road: picture and flag are set together, then the image is
            // written back into the holder, as the one fetched is a separate object.
            Image got;
            ASSERT_TRUE(holder->GetImage(id, &got));
            got.SetSmallMat(MatQImage::QImage2Mat(came));
            got.smallImageLoaded = true;
            ASSERT_TRUE(holder->UpdateImage(&got));
        };
        const QLabel *label = nullptr;
        std::unique_ptr<QWidget> thumb;
        // The diagnosis thumbnail is given this copy's address, while the patient page's thumbnail
        // goes through the cache. Hence the picture is put into the cache in one case and straight
        // into this copy in the other.
        Patient diagnosed = record;
        std::unique_ptr<QSignalSpy> reported;
        if (kind == Thumbnail::PatientPage) {
            auto *preview = new PatientPreview(service_.get(), &patients_, id, "2026/01/01 10:00:00",
                                               image.GetSmallMat(), "Sensor", "Adult", "u1", "1", Doctor());
            thumb.reset(preview);
            // Proves that the loader is still on its way; the picture arriving after its report
            // would test nothing. The spy is in place before the record changes, so that report is
            // the one counted.
            ASSERT_TRUE(preview->isLoading());
            reported = std::make_unique<QSignalSpy>(preview, &PatientPreview::SendUpdateImage);
            Patient cached;
            ASSERT_TRUE(patients_.GetPatient(p.guid, &cached));
            gotIt(&cached);
            patients_.UpdatePatient(cached);
        } else {
            auto *preview = new DiagnosePreview(nullptr, id, &diagnosed, service_.get(), Doctor());
            thumb.reset(preview);
            ASSERT_TRUE(preview->isLoading());
            reported = std::make_unique<QSignalSpy>(preview, &DiagnosePreview::SendUpdatePatient);
            gotIt(&diagnosed);
        }
        label = thumb->findChild<QLabel *>("label_preview");
        // The label may be judged only after this report, because until then it has not yet dealt
        // with its empty download.
        ASSERT_TRUE(waitUntil([&] { return reported->count() == 1; }, 30s));
        EXPECT_NE(label->text().toStdString(), kMissing.toStdString());
        // Comparing the centre leaves the size out of it, so the label may show the picture larger
        // or smaller than the 30 x 20 it came in.
        EXPECT_EQ(centreColour(label->pixmap(Qt::ReturnByValue).toImage()), QColor(77, 77, 77))
            << "the picture that came is not shown";
        Patient after;
        ASSERT_TRUE(patients_.GetPatient(p.guid, &after));
        Image kept;
        // The record checked is the one that thumbnail works on. It is compared in full, unlike
        // the label.
        ASSERT_TRUE((kind == Thumbnail::PatientPage ? after : diagnosed).GetImage(id, &kept));
        EXPECT_TRUE(kept.smallImageLoaded) << "the record lost the picture that came";
        EXPECT_TRUE(samePicture(MatQImage::Mat2QImage(kept.GetSmallMat()), came));
    }
}

// Crosses three roads, two moments and three server behaviours: 18 combinations, less the 3 for an
// acquisition while loading, so 15 cases. In each, the picture made here must be both what the
// label shows and what the record keeps.
TEST_F(PictureLoops, APictureMadeHereStaysTheThumbnailWhateverTheServerGivesItsDownload)
{
    // Where the picture is made: the diagnosis page after a change of state (its thumbnail), the
    // thumbnail the diagnosis page stored (the patient page's thumbnail, from the cache), and a
    // saved acquisition's record (the patient page's thumbnail).
    enum class Road { StateChange, StoredThumbnail, AcquisitionSave };
    // Before the thumbnail is made, or while its download is held on its way.
    enum class When { Before, WhileLoading };
    // Held: neither road answers; Errs: the download and its fall-back bring nothing; Older: the
    // server answers with its own, older thumbnail.
    enum class Server { Held, Errs, Older };
    // Indexed by the enum values, so the order must follow Road and Server.
    const char *const roadNames[] = {"state change", "stored thumbnail", "acquisition save"};
    const char *const serverNames[] = {"held", "errs", "answers an older picture"};
    quillon::testing::ShortenedWait shortDownload{"QUILLON_HTTP_DOWNLOAD_WAIT_MS", 800};
    quillon::testing::ShortenedWait shortRequest{"QUILLON_HTTP_REQUEST_WAIT_MS", 1000};
    const Patient p = storePatient("Made", 1);
    const QString id = imageAt(p, 0);
    // All roads make a flat picture of this shade, in different sizes. However it is scaled on the
    // way, its centre stays 77, so one colour check serves all of them.
    constexpr int kShade = 77;
    const QColor madeColour(kShade, kShade, kShade);
    const auto downloadHeld = [&] {
        for (const QJsonValue &v : hook("/test/received", {{"bodies", false}}).toArray())
            if (v.toObject().value("path").toString().startsWith("/files/") && v.toObject().value("code").toInt() == -1)
                return true;
        return false;
    };
    for (const Road road : {Road::StateChange, Road::StoredThumbnail, Road::AcquisitionSave}) {
        for (const When when : {When::Before, When::WhileLoading}) {
            if (road == Road::AcquisitionSave && when == When::WhileLoading)
                continue;  // a new image has no thumbnail before it is saved
            for (const Server server : {Server::Held, Server::Errs, Server::Older}) {
                SCOPED_TRACE(std::string(roadNames[int(road)]) + (when == When::Before ? ", before" : ", while loading") +
                             ", " + serverNames[int(server)]);
                // The listing and the comparison picture below are fetched from the server, so
                // nothing may be held or failing at this point.
                clearFaults();
                forgetPictures(p.guid);
                Patient diagnosed = listed(p.guid);
                diagnosed.guid = p.guid;
                Image image;
                ASSERT_TRUE(diagnosed.GetImage(id, &image));
                const QImage older = stored(image.thumbnailUrl);
                // Must come before the colour check: a null picture has an invalid colour, which
                // would count as different from the made one.
                ASSERT_FALSE(older.isNull());
                ASSERT_NE(older.pixelColor(older.rect().center()), madeColour) << "the server's thumbnail is no older one";
                // With no download held in this case, the address itself has to be one that brings
                // nothing. It is changed in both records, since the road decides which of them the
                // thumbnail reads. While loading, the held download does this job.
                if (server == Server::Errs && when == When::Before) {
                    image.thumbnailUrl = image.thumbnailUrl.left(image.thumbnailUrl.indexOf("/files/")) + "/files/none.png";
                    ASSERT_TRUE(diagnosed.UpdateImage(&image));
                    Patient cached;
                    ASSERT_TRUE(patients_.GetPatient(p.guid, &cached));
                    ASSERT_TRUE(cached.UpdateImage(&image));
                    patients_.UpdatePatient(cached);
                }
                DiagnoseInfo model;
                model.setService(service_.get());
                QWidget page;
                // Declared after the page and the model it is given, so it is destroyed before
                // both.
                DiagnoseTransfers transfers(&page, &model, service_.get(), &patients_);
                // The picture made here, on its road, into the record the thumbnail shows.
                const auto make = [&] {
                    // This road ends in the page's own copy: the model gets a processed picture of
                    // 300 x 200 and makes the thumbnail from it. The two other roads end in the
                    // cache, which is why the checks at the end choose between two records.
                    if (road == Road::StateChange) {
                        ImageData d;
                        d.processed = cv::Mat(200, 300, CV_8UC1, cv::Scalar(kShade));
                        ASSERT_TRUE(model.setImageData(id, d));
                        ASSERT_TRUE(model.refreshThumbnail(&diagnosed, id));
                    } else if (road == Road::StoredThumbnail) {
                        transfers.thumbnailTaken(p.guid, id, cv::Mat(20, 30, CV_8UC1, cv::Scalar(kShade)));
                    } else {
                        // The acquisition road fills an image taken from the cache and writes it
                        // back in two steps, image into record and record into cache. Without
                        // both, the thumbnail would be built from the old record.
                        Patient cached;
                        Image saved;
                        ASSERT_TRUE(patients_.GetPatient(p.guid, &cached));
                        ASSERT_TRUE(cached.GetImage(id, &saved));
                        ASSERT_FALSE(PatientInterfaceAcquisition::giveThumbnail(
                                         saved, cv::Mat(80, 120, CV_8UC1, cv::Scalar(kShade)))
                                         .empty());
                        ASSERT_TRUE(cached.UpdateImage(&saved));
                        patients_.UpdatePatient(cached);
                    }
                };
                std::unique_ptr<StalledServer> stopped;
                // Sets the server's behaviour for what follows. For the older picture there is
                // nothing to do: the server simply answers with the thumbnail it has.
                const auto serve = [&] {
                    if (server == Server::Held)
                        stopped = std::make_unique<StalledServer>(server_->pid(), server_->port());
                    else if (server == Server::Errs)
                        hook("/test/fault", {{"kind", "code"}, {"path", "/images/base64"}, {"code", 800}});
                };
                if (when == When::Before) {
                    // The picture is made while the server still answers, and the fault comes
                    // afterwards, so the case tests the thumbnail's download and not the making.
                    make();
                    serve();
                } else {
                    // The first download is held so that the thumbnail is certainly still loading
                    // when the picture is made; a quick answer would otherwise end the loading
                    // first.
                    hook("/test/fault", {{"kind", "silent"}, {"path", "/files/"}, {"times", 1}});
                }
                // The thumbnail as its page makes it from the record.
                std::unique_ptr<QWidget> thumb;
                // The owner is kept as a plain QWidget, which knows no loading state, so the
                // question is stored while the exact type is at hand.
                std::function<bool()> loading;
                if (road == Road::StateChange) {
                    auto *preview = new DiagnosePreview(nullptr, id, &diagnosed, service_.get(), Doctor());
                    thumb.reset(preview);
                    loading = [preview] { return preview->isLoading(); };
                } else {
                    // Read from the cache only now: when the picture was made before, the
                    // thumbnail is built with it; otherwise with whatever the fresh listing holds.
                    Patient cached;
                    Image shown;
                    ASSERT_TRUE(patients_.GetPatient(p.guid, &cached));
                    ASSERT_TRUE(cached.GetImage(id, &shown));
                    auto *preview = new PatientPreview(service_.get(), &patients_, id, "2026/01/01 10:00:00",
                                                       shown.GetSmallMat(), "Sensor", "Adult", "u1", "1", Doctor());
                    thumb.reset(preview);
                    loading = [preview] { return preview->isLoading(); };
                }
                if (when == When::WhileLoading) {
                    ASSERT_TRUE(loading());
                    // The order matters: the download must have reached the server before the
                    // picture is made, and the server's fault comes last. With the older picture,
                    // the fall-back can still bring the server's thumbnail after the held download
                    // has run out, and it must not win.
                    ASSERT_TRUE(waitUntil(downloadHeld, 30s));
                    make();
                    serve();
                }
                ASSERT_TRUE(waitUntil([&] { return !loading(); }, 60s));
                // Does nothing where no server was stopped. Where one was, it has to answer again
                // before the two calls below.
                stopped.reset();
                hook("/test/release");
                clearFaults();
                const QLabel *label = thumb->findChild<QLabel *>("label_preview");
                EXPECT_NE(label->text().toStdString(), kMissing.toStdString());
                EXPECT_EQ(centreColour(label->pixmap(Qt::ReturnByValue).toImage()), madeColour)
                    << "the picture made here is not shown";
                Patient after;
                ASSERT_TRUE(patients_.GetPatient(p.guid, &after));
                Image kept;
                ASSERT_TRUE((road == Road::StateChange ? diagnosed : after).GetImage(id, &kept));
                // The flag matters as much as the picture: with the right picture but no flag, a
                // later download would be free to replace it.
                EXPECT_TRUE(kept.smallImageLoaded) << "the record's picture is open to a download";
                EXPECT_EQ(centreColour(MatQImage::Mat2QImage(kept.GetSmallMat())), madeColour)
                    << "the record lost the picture made here";
            }
        }
    }
}

// Two workers share one PictureCheck, as in a batch: one is stuck in a download, and the other
// must get its answer without waiting for it. A lock held across a download would fail here.
TEST_F(PictureLoops, ABatchChecksAnotherPictureWhileOneOfItsDownloadsIsHeld)
{
    const int downloadWait = scaledMs(1500);
    quillon::testing::ShortenedWait shortDownload{"QUILLON_HTTP_DOWNLOAD_WAIT_MS", 1500};
    const Patient p = storePatient("Batch", 2);
    const Patient here = listed(p.guid);
    Image first;
    ASSERT_TRUE(here.GetImage(imageAt(here, 0), &first));
    PictureCheck check;
    hook("/test/fault", {{"kind", "silent"}, {"path", "/files/"}, {"times", 1}});
    cv::Mat picture;
    // Each thread gets its own worker service, made here when the lambda is built, while the check
    // and the results are shared by reference. The picture is therefore read only after the thread
    // has finished.
    std::unique_ptr<QThread> downloader(QThread::create([&, worker = service_->forWorker()]() mutable {
        picture = check.download(worker, first.originalImageUrl);
    }));
    downloader->start();
    ASSERT_TRUE(waitUntil([&] {
        for (const QJsonValue &v : hook("/test/received", {{"bodies", false}}).toArray())
            if (v.toObject().value("path").toString().startsWith("/files/") && v.toObject().value("code").toInt() == -1)
                return true;
        return false;
    }, 30s));
    // The other picture's check, on another worker, while the download is held.
    QElapsedTimer took;
    // The clock starts once the download is known to be held, so only the check's own time is
    // measured.
    took.start();
    // Both results begin with values the test does not accept, so a check that never ran, or left
    // them untouched, fails instead of passing by default.
    Service::Held held = Service::Held::NotSaid;
    QString reason = "unasked";
    std::unique_ptr<QThread> checker(QThread::create([&, worker = service_->forWorker()]() mutable {
        reason = check.check(worker, p.guid, imageAt(here, 1), &held);
    }));
    checker->start();
    ASSERT_TRUE(waitUntil([&] { return checker->isFinished(); }, 30s));
    const qint64 checked = took.elapsed();
    EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
    EXPECT_EQ(held, Service::Held::Both);
    // At scale one this allows 750 ms of the 1500 ms wait, enough for a check that runs freely and
    // too little for one that sits out the held download.
    EXPECT_LT(checked, downloadWait / 2) << "the check waited for the held download";
    // Nothing releases the held request. The download has to run out of its wait and get the
    // picture by the fall-back, so the fault is cleared only afterwards.
    ASSERT_TRUE(waitUntil([&] { return downloader->isFinished(); }, 30s));
    EXPECT_FALSE(picture.empty()) << "the fall-back brings the held picture";
    clearFaults();
}
