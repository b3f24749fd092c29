// Two workstations on one data-server stand-in: what the other workstation changes (an image
// deleted, an image's picture changed, the patient deleted, a stored full-mouth series deleted) as
// the windows here that hold such records meet it: the viewer's views and their saves, the
// diagnosis page's sends (PACS to storescp, export) and the full-mouth series window.
#include <DicomTestSupport.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <memory>

#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseInterface.h"
#include "Diagnose/DiagnoseInterfacePreview.h"
#include "Diagnose/DiagnoseInterfaceView.h"
#include "Diagnose/DiagnoseTool.h"
#include "Diagnose/DiagnoseTransfers.h"
#include "FullMouth/FullMouthType.h"
#include "FullMouthFixture.h"
#include "HVKWidget/DiagnoseView.h"
#include "HVKWidget/ImageExport.h"
#include "HVKWidget/PacsUpload.h"
#include "Landing/ShellMessage.h"
#include "SQLService/WebsocketClient.h"

using quillon::testing::freeLoopbackPort;
using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

enum class Change { ImageDeleted, PictureChanged, PatientDeleted, SeriesDeleted };
enum class Window { Viewer, PageSends, Series };

const QString kImageGone = "This image was deleted on another workstation";
const QString kPatientGone = "The patient no longer exists on the data server";
const QString kSeriesGone = "The full mouth series was deleted on another workstation";
const QString kSaveChanges = "Do you want to save the changes?";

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

QWidget *seriesWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "FM1")
            return w;
    return nullptr;
}

class ChangedElsewhere : public FullMouthFixture {
protected:
    void SetUp() override
    {
        FullMouthFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(SettingStore().UpdateConnectTimeSetting(15));
        ASSERT_TRUE(out_.isValid() && received_.isValid());
        const quint16 port = freeLoopbackPort();
        ASSERT_TRUE(storescp_.start("storescp", {"-od", received_.path(), QString::number(port)}, port));
        pacs_ = PacsTarget::fromSettings({"127.0.0.1", QString::number(port), "STORE"}, {"", "", "QUILLON"}, {"3"});
        other_ = std::make_unique<Service>(&cacheA_);
        other_->doctor.name = "dr.other";
    }
    void TearDown() override
    {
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
            std::vector<SImageStatus> states(2);
            EXPECT_EQ(service_->addImage(p.guid, &image, cv::Mat(60, 40, CV_16UC1, cv::Scalar(1000 + 500 * i)),
                                         cv::Mat(30, 20, CV_8UC1, cv::Scalar(60 + 40 * i)), &states),
                      1000);
            for (const SImageStatus &s : states)
                image.AddStatus(s);
            p.AppendImage(image);
        }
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
        auto at = [&](int i) { return std::next(p.images.begin(), i)->id; };
        series.pos1 = at(0);
        series.pos4 = at(1);
        series.pos7 = at(2);
        QImage preview(60, 40, QImage::Format_RGB32);
        preview.fill(Qt::gray);
        EXPECT_EQ(service_->addFullMouth(preview, &series), 1000);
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
        switch (c) {
        case Change::ImageDeleted: return other_->deleteImage(target);
        case Change::PictureChanged:
            return other_->updateZoomImage(p.guid, target, cv::Mat(30, 20, CV_8UC3, cv::Scalar(0, 200, 0)));
        case Change::PatientDeleted: return other_->deletePatient(p.guid);
        case Change::SeriesDeleted: return other_->deleteFullMouth(composite);
        }
        return 0;
    }
    static QString barText(DiagnoseView *v)
    {
        QLabel *bar = v->findChild<QLabel *>("label_deleted");
        return bar && !bar->isHidden() ? bar->text() : QString();
    }

    Patients cacheA_;
    std::unique_ptr<Service> other_;  // workstation A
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
        const Patient p = seed(QString("Lind%1").arg(++n));
        const QStringList ids = [&] {
            QStringList out;
            for (const Image &image : p.images)
                out << image.id;
            return out;
        }();
        const QString target = ids.at(1);
        BoxAnswerer answerer(BoxAnswerer::Yes);
        std::unique_ptr<DiagnoseInterface> page;
        std::unique_ptr<FullMouthType> host;
        QString composite;
        if (row.window == Window::Series) {
            composite = storeSeries(p);
            host = std::make_unique<FullMouthType>(service_.get(), &patients_, p.guid, "update");
            host->show();
            host->ReceiveInit(composite);
            ASSERT_TRUE(waitUntil([&] { return !host->loading(); }, 20s)) << "the series came";
            ASSERT_TRUE(seriesWindow() && seriesWindow()->isVisible());
        } else {
            page = std::make_unique<DiagnoseInterface>(service_.get(), &patients_);
            page->resize(1200, 800);
            page->setCurrentPatient(p.guid);
            page->show();
            for (const QString &id : ids)
                page->thumbnails()->fromPreviewCommand(PREVIEW_OPEN, id);
            ASSERT_TRUE(waitUntil([&] { return !page->busy(); }, 20s));
            DiagnoseView *v = page->imageArea()->view(target);
            ASSERT_TRUE(v);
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
            host->addImage(ids.at(0));
            QStringList asked;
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
        clearFaults();

        if (page) {
            const bool patientGone = row.change == Change::PatientDeleted;
            const QStringList affected = patientGone ? ids : QStringList{target};
            QPushButton *addState = page->toolBar()->findChild<QPushButton *>("pushButton_add_state");
            if (!row.heard) {
                // The server's refusal is the first word; the page then asks after the patient.
                addState->click();
                ASSERT_TRUE(waitUntil([&] { return !page->busy() && !answerer.texts.isEmpty(); }, 10s));
                EXPECT_EQ(answerer.texts, QStringList{kImageGone + "; the change is not saved"});
                ASSERT_EQ(received("/processing/addTempState").size(), 1);
                EXPECT_EQ(received("/processing/addTempState")[0]["code"].toInt(), Service::kImageDeleted);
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
                EXPECT_EQ(page->transfers()->uploadToPacs(), PacsUpload::Failed);
                const QString file = out_.path() + "/picture.png";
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
        if (!row.heard && row.change != Change::SeriesDeleted) {
            // Nothing heard: the window shows the series as it was until its Finish asks the server
            // after the series' images, once, before storing a change of the user's.
            host->slot_clickOn("pos2");
            host->addImage(ids.at(0));
            EXPECT_EQ(pixelsNear(host->fullMouthData().images.value("pos4"), QColor(0, 200, 0)), 0);
            EXPECT_TRUE(host->slotNote("pos4").isEmpty());
            const int updates = received("/fullMouth/update").size();
            seriesWindow()->close();
            ASSERT_TRUE(waitUntil([&] { return closed.count() == 1 && FullMouthType::savesPending() == 0; }, 20s));
            EXPECT_EQ(answerer.texts, QStringList{kSaveChanges});
            const QList<QJsonObject> posted = received("/fullMouth/update");
            ASSERT_EQ(posted.size(), updates + 1) << "stored once, as the server holds the images";
            const QJsonObject sent = posted.last();
            EXPECT_EQ(sent["code"].toInt(), 1000);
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
            EXPECT_TRUE(host->fullMouthData().pos4.isEmpty());
            break;
        case Change::PictureChanged:
            ASSERT_TRUE(waitUntil([&] { return pixelsNear(host->fullMouthData().images.value("pos4"), QColor(0, 200, 0)) > 100; },
                                  10s))
                << "the slot shows the picture as the server holds it now";
            EXPECT_EQ(pixelsNear(host->fullMouthData().images.value("pos1"), QColor(0, 200, 0)), 0);
            EXPECT_TRUE(host->changed()) << "the stored composite shows the old picture";
            break;
        case Change::SeriesDeleted:
            if (row.heard) {
                ASSERT_TRUE(waitUntil([&] { return !answerer.texts.isEmpty(); }, 10s));
                EXPECT_EQ(answerer.texts, QStringList{kSeriesGone + "\nIts images stay here; saving stores them as a "
                                                                     "new full mouth series."});
            } else {
                // A change of the user's, which the server refuses to store into the gone series.
                host->slot_clickOn("pos2");
                host->addImage(ids.at(0));
                seriesWindow()->close();
                ASSERT_TRUE(waitUntil([&] { return answerer.texts.size() == 2; }, 20s));
                EXPECT_EQ(answerer.texts.at(1), kSeriesGone + ",failed to save the full mouth series\nKeep the full "
                                                              "mouth series open?");
                EXPECT_EQ(received("/fullMouth/update").size(), 1);
                EXPECT_EQ(closed.count(), 0);
                ASSERT_TRUE(waitUntil([&] { return seriesWindow()->isVisible(); }, 5s)) << "kept open, as it was";
                EXPECT_EQ(host->fullMouthData().pos2, ids.at(0));
            }
            EXPECT_TRUE(host->fullMouthData().id.isEmpty()) << "a new series now";
            break;
        case Change::PatientDeleted: break;
        }
        if (socket)
            socket->closeClient();
        answerer.texts.clear();
        const int updates = received("/fullMouth/update").size(), adds = received("/fullMouth/add").size();
        seriesWindow()->close();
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
            EXPECT_FALSE(host->fullMouthData().id.isEmpty()) << "stored as a new series";
        }
    };
    for (const auto &row : rows)
        run(row);
}
