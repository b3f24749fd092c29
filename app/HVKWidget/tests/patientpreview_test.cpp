#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include "FullMouth/FullMouthType.h"
#include "FullMouthFixture.h"
#include "HVKWidget/LoadImageThread.h"
#include "HVKWidget/patientpreview.h"
#include "Landing/ShellMessage.h"

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// A string as a Qt data stream writes it: a big-endian byte count, then UTF-16 big-endian units.
QByteArray streamed(const QString &text)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(text.size() * 2), out.data());
    for (QChar c : text) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xff));
    }
    return out;
}

Doctor administrator(bool admin)
{
    Doctor d;
    d.name = "dr.test";
    d.userType = admin ? 1 : 0;
    return d;
}

}  // namespace

class Thumbnail : public FullMouthFixture {
protected:
    void SetUp() override
    {
        FullMouthFixture::SetUp();
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &title, const QString &text) {
            boxes << title + "|" + text;
            return QMessageBox::Ok;
        });
        stored_ = storePatient("Lind", 1);
        // The cache holds the record as the thumbnails page has it: addresses, no picture yet.
        Patient listedNow = listed(stored_.guid);
        stored_.images = listedNow.images;
        patients_.UpdatePatient(stored_);
        patients_.SetCurrentPatientGuid(stored_.guid);
        imageId_ = stored_.images.front().id;
    }
    void TearDown() override
    {
        ShellMessage::setWatcher(nullptr);
        FullMouthFixture::TearDown();
    }
    void delayFiles(int ms) { hook("/test/fault", {{"kind", "delay"}, {"path", "/files/"}, {"delayMs", ms}}); }

    std::unique_ptr<PatientPreview> make(const QString &source = "Sensor", const QString &show = "1",
                                         bool admin = true, const QString &location = "u3_u1_d14_u12")
    {
        const cv::Mat placeholder(20, 30, CV_8UC1, cv::Scalar(200));
        auto p = std::make_unique<PatientPreview>(service_.get(), &patients_, imageId_, "2026/01/01 10:00:00",
                                                  placeholder, source, "Adult", location, show,
                                                  administrator(admin));
        p->setHostKind("preview");
        return p;
    }
    Image cached()
    {
        Patient p;
        patients_.GetPatient(stored_.guid, &p);
        Image image;
        p.GetImage(imageId_, &image);
        return image;
    }

    Patient stored_;
    QString imageId_;
    QStringList boxes;
};

TEST_F(Thumbnail, LoaderWritesThePreviewOrStaysSilentWhenItsCallerLeft)
{
    struct Case {
        const char *name;
        bool withUrl;
        int clearAt;  // -1 never, 0 before start, 1 during the download
        bool expectSignal;
        bool expectPicture;
    };
    const Case cases[] = {
        {"downloaded", true, -1, true, true},
        {"no address", false, -1, true, false},
        {"caller gone first", true, 0, false, false},
        {"caller gone while downloading", true, 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto record = std::make_shared<Patient>(stored_);
        if (!c.withUrl) {
            Image image;
            record->GetImage(imageId_, &image);
            image.thumbnailUrl.clear();
            record->UpdateImage(&image);
        }
        if (c.clearAt == 1)
            delayFiles(600);
        auto *loader = new LoadImageThread(service_.get(), record, imageId_);
        QSignalSpy over(loader, &LoadImageThread::threadOver);
        QSignalSpy finished(loader, &QThread::finished);
        if (c.clearAt == 0)
            loader->patientOver();
        loader->start();
        if (c.clearAt == 1) {
            QTest::qWait(200);
            loader->patientOver();
        }
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 10s));
        QCoreApplication::processEvents();
        EXPECT_EQ(over.count(), c.expectSignal ? 1 : 0);
        Image image;
        record->GetImage(imageId_, &image);
        EXPECT_EQ(image.smallImageLoaded, c.expectPicture);
        EXPECT_EQ(!image.GetSmallMat().empty(), c.expectPicture);
        delete loader;
        clearFaults();
    }
}

TEST_F(Thumbnail, ShowsThePlaceholderFirstAndThenTheDownloadedPictureIntoTheCache)
{
    delayFiles(500);
    auto thumb = make();
    QSignalSpy updated(thumb.get(), &PatientPreview::SendUpdateImage);
    QLabel *picture = thumb->findChild<QLabel *>("label_preview");
    const QImage before = picture->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_TRUE(thumb->isLoading());
    EXPECT_FALSE(cached().smallImageLoaded);
    ASSERT_TRUE(waitUntil([&] { return updated.count() == 1; }, 10s));
    EXPECT_FALSE(thumb->isLoading());
    EXPECT_TRUE(cached().smallImageLoaded);
    EXPECT_NE(picture->pixmap(Qt::ReturnByValue).toImage(), before);
}

TEST_F(Thumbnail, DeletedWhileItsPictureDownloadsEndsCleanly)
{
    delayFiles(500);
    auto thumb = make();
    ASSERT_TRUE(thumb->isLoading());
    thumb.reset();
    QTest::qWait(900);
    QCoreApplication::processEvents();
    EXPECT_FALSE(cached().smallImageLoaded);
}

TEST_F(Thumbnail, ToothCrossFollowsTheSettingAndFillsOnlyTheQuadrantsInTheLocation)
{
    auto shown = make("Sensor", "1");
    EXPECT_FALSE(shown->findChild<QWidget *>("widget_tooth")->isHidden());
    EXPECT_FALSE(shown->findChild<QLabel *>("label_l1")->text().isEmpty());
    EXPECT_FALSE(shown->findChild<QLabel *>("label_r1")->text().isEmpty());
    EXPECT_TRUE(shown->findChild<QLabel *>("label_l2")->text().isEmpty());
    EXPECT_FALSE(shown->findChild<QLabel *>("label_r2")->text().isEmpty());
    auto hidden = make("Sensor", "0");
    EXPECT_TRUE(hidden->findChild<QWidget *>("widget_tooth")->isHidden());
}

TEST(ThumbnailMenu, EntriesFollowSourceAndStorageLocation)
{
    const QStringList four{"Print", "Export", "Delete", "Information"};
    struct Case {
        QString source;
        QStringList storage;
        QStringList expected;
    } const cases[] = {
        {"Sensor", {"0", "x"}, four},
        {"Sensor", {}, four},
        {"Sensor", {"1"}, four + QStringList{"Upload to PACS"}},
        {"Full Mouth", {"1"}, {"Delete"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PatientPreview::menuEntries(c.source, c.storage), c.expected) << c.source.toStdString();
}

TEST(ThumbnailDrag, PayloadsAreQtStreamsOfTheGuidAndId)
{
    EXPECT_EQ(PatientPreview::dragFormat("preview"), "moveImage");
    EXPECT_EQ(PatientPreview::dragFormat(""), "MyImageId");
    EXPECT_EQ(PatientPreview::dragPayload("preview", "g1", "img-7"), streamed("g1") + streamed("img-7"));
    EXPECT_EQ(PatientPreview::dragPayload("", "g1", "img-7"), streamed("img-7"));
    EXPECT_EQ(PatientPreview::dragPayload("", "g1", QString()), QByteArray(4, '\xff'));
}

TEST_F(Thumbnail, HostSelectionModeNeverReportsButAUserClickDoes)
{
    auto thumb = make();
    QSignalSpy choice(thumb.get(), &PatientPreview::SendChoiceId);
    QCheckBox *box = thumb->findChild<QCheckBox *>("checkBox_select");
    EXPECT_TRUE(box->isHidden());
    thumb->ReceiveMultiple_choice(2);
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(box->isHidden());
    EXPECT_EQ(choice.count(), 0);
    box->click();
    ASSERT_EQ(choice.count(), 1);
    EXPECT_EQ(choice[0][0].toString(), imageId_);
    EXPECT_FALSE(choice[0][1].toBool());
    thumb->ReceiveMultiple_choice(0);
    EXPECT_TRUE(box->isHidden());
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(choice.count(), 1);
}

TEST_F(Thumbnail, PressSelectsAndDoubleClickAsksForTheDiagnosisPage)
{
    auto thumb = make();
    QSignalSpy clicked(thumb.get(), &PatientPreview::SendClicked);
    QSignalSpy doubled(thumb.get(), &PatientPreview::SendDoubleClicked);
    QTest::mousePress(thumb.get(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(thumb->isSelected());
    EXPECT_EQ(clicked.count(), 1);
    QTest::mouseDClick(thumb.get(), Qt::LeftButton, {}, QPoint(50, 50));
    ASSERT_EQ(doubled.count(), 1);
    EXPECT_EQ(doubled[0][0].toString(), imageId_);
    thumb->setUnselected();
    EXPECT_FALSE(thumb->isSelected());
}

// Also for a record another workstation deleted first, which the server refuses to delete again:
// it is gone, as the user asked, and the thumbnail goes without a word.
TEST_F(Thumbnail, DeletionPostsTheRightEndpointAndAnnouncesCloseBeforeRefresh)
{
    const struct {
        QString source;
        bool deletedElsewhere;
    } cases[] = {{"Sensor", false}, {"Full Mouth", false}, {"Sensor", true}, {"Full Mouth", true}};
    for (const auto &c : cases) {
        const QString &source = c.source;
        SCOPED_TRACE(source.toStdString() + (c.deletedElsewhere ? ", deleted elsewhere first" : ""));
        clearFaults();
        boxes.clear();
        stored_ = storePatient(source == "Sensor" ? "Berg" : "Holm", 1);
        if (source == "Full Mouth") {
            FullMouthData series;
            series.patientId = stored_.guid;
            series.type = "0";
            series.pos1 = stored_.images.front().id;
            QImage preview(40, 30, QImage::Format_RGB32);
            preview.fill(Qt::gray);
            ASSERT_EQ(service_->addFullMouth(preview, &series), 1000);
        }
        Patient listedNow = listed(stored_.guid);
        stored_.images = listedNow.images;
        patients_.UpdatePatient(stored_);
        patients_.SetCurrentPatientGuid(stored_.guid);
        for (const Image &image : stored_.images) {
            if ((image.source == "Full Mouth") == (source == "Full Mouth"))
                imageId_ = image.id;
        }
        auto thumb = make(source);
        const QString used = source == "Sensor" ? "/image/delete" : "/fullMouth/delete";
        const QString other = source == "Sensor" ? "/fullMouth/delete" : "/image/delete";
        if (c.deletedElsewhere) {
            Patients cacheA;
            Service workstationA(&cacheA);
            workstationA.doctor.name = "dr.other";
            ASSERT_EQ(source == "Sensor" ? workstationA.deleteImage(imageId_) : workstationA.deleteFullMouth(imageId_),
                      1000);
        }
        const int usedBefore = received(used).size(), otherBefore = received(other).size();
        QStringList order;
        QObject::connect(thumb.get(), &PatientPreview::SendClose, [&](QString id) { order << "close:" + id; });
        QObject::connect(thumb.get(), &PatientPreview::SendRefreshImageList, [&] { order << "refresh"; });
        BoxAnswerer answerer(BoxAnswerer::Yes);
        thumb->deleteClicked();
        EXPECT_TRUE(thumb->isAsking()) << "the delete waits on a worker";
        ASSERT_TRUE(waitUntil([&] { return !thumb->isAsking(); }, 20s));
        EXPECT_EQ(order, (QStringList{"close:" + imageId_, "refresh"}));
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
        ASSERT_EQ(received(used).size(), usedBefore + 1);
        EXPECT_EQ(received(used).last()["code"].toInt(), c.deletedElsewhere ? (source == "Sensor" ? 1003 : 1002) : 1000);
        EXPECT_EQ(received(other).size(), otherBefore);
        Patient after;
        patients_.GetPatient(stored_.guid, &after);
        Image gone;
        EXPECT_FALSE(after.GetImage(imageId_, &gone));
    }
}

TEST_F(Thumbnail, DeletionRefusalsAndMissingPermissionSendNothingOrShowTheServerText)
{
    {
        auto thumb = make("Sensor", "1", false);
        thumb->deleteClicked();
        EXPECT_EQ(boxes, QStringList{
                             "Tips|You do not have permission to delete, please contact the administrator to add permission"});
        EXPECT_TRUE(received("/image/delete").isEmpty());
    }
    {
        auto thumb = make();
        BoxAnswerer answerer(BoxAnswerer::No);
        thumb->deleteClicked();
        EXPECT_TRUE(received("/image/delete").isEmpty());
    }
    boxes.clear();
    failPath("/image/delete", 700);
    auto thumb = make();
    QSignalSpy refresh(thumb.get(), &PatientPreview::SendRefreshImageList);
    BoxAnswerer answerer(BoxAnswerer::Yes);
    thumb->deleteClicked();
    ASSERT_TRUE(waitUntil([&] { return !thumb->isAsking(); }, 20s));
    EXPECT_EQ(boxes, QStringList{"Tips|Server error,failed to delete image"});
    EXPECT_EQ(refresh.count(), 0);
    EXPECT_FALSE(cached().id.isEmpty());
}
