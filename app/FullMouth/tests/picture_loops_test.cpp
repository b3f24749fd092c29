// The picture downloads that are no batch (the strips' thumbnails, the report list's covers, a
// series' slots) against a server that holds them, answers them too late, or answers the first
// and then errors: the loop waits about one download wait in all, not one per picture, on
// workers only; each picture is shown as the server holds it or said missing.
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <chrono>
#include <processing/matqimage.h>

#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseInterfacePreview.h"
#include "Diagnose/DiagnosePreview.h"
#include "FullMouth/FullMouthType.h"
#include "FullMouthFixture.h"
#include "HVKWidget/patientpreview.h"
#include "LoopGap.h"
#include "Patient/PatientInterfacePreview.h"
#include "Report/OpenReport.h"
#include "StalledServer.h"

namespace {

using quillon::testing::scaledMs;
using quillon::testing::waitUntil;
using namespace std::chrono_literals;

const QString kMissing = "The picture could not be loaded";

bool samePicture(const QImage &a, const QImage &b)
{
    return !a.isNull() && a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class PictureLoops : public FullMouthFixture
{
protected:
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
        Patient cached = listed(guid);
        cached.guid = guid;
        patients_.UpdatePatient(cached);
        patients_.SetCurrentPatientGuid(guid);
    }
    QImage stored(const QString &url)
    {
        const quillon::testing::UsualWait usualWait;  // the test's own look
        return service_->loadImageFromUrl(url);
    }
};

TEST_F(PictureLoops, EachLoopWaitsAboutOneWaitAndShowsEachPictureOrSaysItIsMissing)
{
    enum class Loop { Thumbnails, DiagnosisThumbnails, Covers, Slots };
    // Held: the thumbnails' server stopped (SIGSTOP: neither road answers); for the covers and
    // the slots, whose list comes first, the downloads held unanswered, their fall-back answered.
    enum class Server { Held, SlowPastTheWait, ErrorAfterTheFirst, AnswersAll };
    const char *const loopNames[] = {"thumbnails", "diagnosis page thumbnails", "covers", "slots"};
    const char *const serverNames[] = {"held", "slow past the wait", "error page after the first", "answers all"};
    constexpr int kPictures = 3;
    const int downloadWait = scaledMs(1500), requestWait = scaledMs(1500);
    quillon::testing::ShortenedWait shortDownload{"QUILLON_HTTP_DOWNLOAD_WAIT_MS", 1500};
    quillon::testing::ShortenedWait shortRequest{"QUILLON_HTTP_REQUEST_WAIT_MS", 1500};
    {
        QImage demo(8, 8, QImage::Format_Grayscale8);
        demo.fill(200);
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
        ASSERT_TRUE(waitUntil([&] { return !page.imagesLoading(); }, 30s));
    }
    // The images and the series' composite.
    const int thumbnails = page.shownImageIds().size();
    ASSERT_EQ(thumbnails, kPictures + 1);

    for (const Loop loop : {Loop::Thumbnails, Loop::DiagnosisThumbnails, Loop::Covers, Loop::Slots}) {
        for (const Server server : {Server::Held, Server::SlowPastTheWait, Server::ErrorAfterTheFirst, Server::AnswersAll}) {
            SCOPED_TRACE(std::string(loopNames[int(loop)]) + ", " + serverNames[int(server)]);
            forgetPictures(p.guid);
            service_->coverImages.clear();
            service_->coverUrls.clear();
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
                hook("/test/fault", {{"kind", "delay"}, {"path", "/files/"}, {"delayMs", 2 * downloadWait}});
                break;
            case Server::ErrorAfterTheFirst:
                hook("/test/fault", {{"kind", "status"}, {"path", "/files/"}, {"code", 500}, {"after", 1}});
                break;
            case Server::AnswersAll:
                break;
            }
            // What each picture shows: null for one said missing.
            QMap<QString, QImage> shown;
            QStringList missing;
            LoopGap gap;
            QElapsedTimer took;
            took.start();
            std::unique_ptr<OpenReport> open;
            DiagnoseInfo model;
            model.setService(service_.get());
            std::unique_ptr<DiagnoseInterfacePreview> diagnosis;
            Patient diagnosed;  // the diagnosis page's patient
            QPointer<FullMouthType> host;
            if (loop == Loop::Thumbnails) {
                // The strip as the patient page builds it, a placeholder until each thumbnail came.
                Patient here;
                ASSERT_TRUE(patients_.GetPatient(p.guid, &here));
                ASSERT_TRUE(Service(nullptr).loadDemoImage(&here));
                patients_.UpdatePatient(here);
                page.RefreshImageList();
                ASSERT_EQ(page.shownImageIds().size(), thumbnails);
                ASSERT_TRUE(waitUntil([&] {
                    for (const QString &id : page.shownImageIds())
                        if (page.preview(id)->isLoading())
                            return false;
                    return true;
                }, 60s));
            } else if (loop == Loop::DiagnosisThumbnails) {
                ASSERT_TRUE(patients_.GetPatient(p.guid, &diagnosed));
                ASSERT_TRUE(Service(nullptr).loadDemoImage(&diagnosed));
                diagnosis = std::make_unique<DiagnoseInterfacePreview>(&model, service_.get());
                diagnosis->initInterfacePreview(&diagnosed);
                ASSERT_TRUE(waitUntil([&] {
                    for (const Image &image : diagnosed.images)
                        if (diagnosis->preview(image.id) && diagnosis->preview(image.id)->isLoading())
                            return false;
                    return true;
                }, 60s));
            } else if (loop == Loop::Covers) {
                open = std::make_unique<OpenReport>(service_.get(), &patients_, p.guid);
                open->show();
                ASSERT_TRUE(waitUntil([&] { return !open->loading() && open->covers().size() == kPictures; }, 60s));
            } else {
                host = new FullMouthType(service_.get(), &patients_, p.guid, "update");
                host->show();
                host->ReceiveInit(composite);
                ASSERT_TRUE(waitUntil([&] { return FullMouthType::workerIdle() && !host->loading(); }, 60s));
            }
            const qint64 elapsed = took.elapsed();
            const qint64 longestWait = gap.longestWaitMs();
            const auto blockedIn = gap.longestWaitIn();
            if (stopped)
                stopped.reset();
            hook("/test/release");
            clearFaults();
            // What the loop showed, beside the server's pictures.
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
                        ASSERT_EQ(service_->queryReport(id, report), 1000);
                    }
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
                const char *const positions[] = {"pos1", "pos4", "pos7"};
                for (int i = 0; i < kPictures; ++i) {
                    const char *slot = positions[i];
                    const QImage picture = host->fullMouthData().images.value(slot);
                    Image image;
                    ASSERT_TRUE(here.GetImage(imageAt(p, i), &image)) << slot;
                    EXPECT_TRUE(image.zoomImageLoaded) << slot << " shows its small picture";
                    EXPECT_TRUE(samePicture(picture, stored(image.zoomImageUrl))) << slot;
                }
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->objectName() == "FM1")
                        w->close();
                delete host.data();
            }
            // Only a stopped server leaves pictures unsaid; the rest come by a road that answers.
            const int unsaidAll = loop == Loop::Thumbnails ? thumbnails : loop == Loop::DiagnosisThumbnails ? kPictures : 0;
            EXPECT_EQ(missing.size(), server == Server::Held ? unsaidAll : 0)
                << missing.join(", ").toStdString();
            EXPECT_LT(elapsed, downloadWait + requestWait + scaledMs(700)) << "the loop waited per picture";
            EXPECT_LT(longestWait, 200) << "the GUI thread waited for the server; blocked in: "
                                        << blockedIn;
        }
    }
}
