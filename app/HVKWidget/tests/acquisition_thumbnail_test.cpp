/*
 * Tests the thumbnail of one acquisition, from the waiting animation through the arrival of its
 * picture to saving, deleting and turning it. The fixture moves the data root to a fresh temporary
 * folder for each test, and tests that depend on settings write them there before they build the
 * thumbnail. They then call the slots directly and read the result from public fields, signals and
 * child labels found by object name. Message boxes are answered by a BoxAnswerer, which has to
 * exist before the call that opens the box and keeps the texts for comparison.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <opencv2/imgproc.hpp>

#include "../../Mask/tests/BoxAnswerer.h"
#include "Diagnose/SImageStatus.h"
#include "Global/Global.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Setting/SettingStore.h"
#include "Tools/tests/OnDisk.h"
#include "brixImage.h"
#include "processing/ArrivalProcessing.h"
#include "processing/matqimage.h"
#include <opencv2/imgcodecs.hpp>

namespace {

// GoogleTest builds a new fixture object for each test, so root_ is a new folder each time and no
// settings pass from one test to the next.
class AcquisitionThumbnail : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test works with a
        // missing folder.
        ASSERT_TRUE(root_.isValid());
        Global::setDataRoot(root_.path());
        QDir(root_.path()).mkpath("Config");
    }
    // Runs before root_ is destroyed, so the global root does not go on naming a deleted folder.
    void TearDown() override { Global::setDataRoot(QString()); }

    void writeIni(const QString &file, const QString &key, const QString &value)
    {
        ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());  // never under a write still pending
        // The value is written out at the latest when ini is destroyed at the end of this
        // function, so a thumbnail built after the call finds it.
        QSettings ini(root_.filePath("Config/" + file), QSettings::IniFormat);
        ini.setValue(key, value);
    }
    // findChild() returns null when no QLabel has this object name, so the names used in the tests
    // must follow those in the widget.
    QLabel *label(PatientCollectionPreview &p, const char *name) { return p.findChild<QLabel *>(name); }

    // Right-clicks the thumbnail and reports whether a menu opened (closing it again).
    QStringList menuOf(PatientCollectionPreview &p)
    {
        QStringList actions;
        // Set before the slot is called, because an open menu may hold that call in its own event
        // loop. The timer fires inside that loop, reads the entries and closes the menu, which
        // lets the call return.
        QTimer::singleShot(50, [&actions] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (QAction *a : menu->actions())
                    actions << a->text();
                menu->close();
            }
        });
        p.on_PatientCollectionPreview_customContextMenuRequested(QPoint(5, 5));
        // Longer than the 50 ms of the timer, so it has fired even when no menu opened. Otherwise
        // it could run later and write to a list that no longer exists.
        QTest::qWait(80);
        return actions;
    }

    static cv::Mat image16()
    {
        // cv::Mat takes rows first, so this picture is 80 wide and 60 high, and its aspect ratio
        // is 80 / 60.
        cv::Mat m(60, 80, CV_16UC1);
        cv::randu(m, 2000, 60000);
        return m;
    }

    QTemporaryDir root_;
};

}  // namespace

TEST_F(AcquisitionThumbnail, CollectingAnimationBySource)
{
    const struct {
        const char *source, *movie;
    } cases[] = {{"Sensor", ":/images/MovingGraph/sensor_lower.gif"},
                 {"Kovo", ":/images/MovingGraph/kovo_lower.gif"},
                 {"Ostra", ":/images/MovingGraph/ostra_lower.gif"}};
    for (const auto &c : cases) {
        PatientCollectionPreview p("P1", nullptr, "id1", "2026-12-17 10:00:00", c.source);
        QMovie *movie = label(p, "label_preview")->movie();
        // The lines below use the pointer, so a missing movie has to end the test here.
        ASSERT_NE(movie, nullptr) << c.source;
        EXPECT_EQ(movie->fileName(), c.movie);
        EXPECT_TRUE(movie->isValid()) << c.source;
        EXPECT_EQ(movie->state(), QMovie::Running);
        EXPECT_EQ(p.objectName(), "id1");
        EXPECT_EQ(label(p, "label_imagetime")->text(), "2026-12-17 10:00:00");
        EXPECT_TRUE(p.toolTip().isEmpty());
        // isHidden() is true only for a label that was hidden explicitly. The thumbnail is never
        // shown here, so isVisible() would be false for all labels and prove nothing.
        EXPECT_TRUE(label(p, "label_dose")->isHidden());
        EXPECT_TRUE(label(p, "label_failIcon")->isHidden());
    }
    PatientCollectionPreview kp("P1", nullptr, "id2", "t", "KPSensor");
    ASSERT_NE(label(kp, "label_preview")->movie(), nullptr);
    // This source has a movie object without a file. Its tooltip differs from the source name too,
    // and is set even without an edition entry.
    EXPECT_TRUE(label(kp, "label_preview")->movie()->fileName().isEmpty());
    EXPECT_EQ(kp.toolTip(), "Sensor");
}

TEST_F(AcquisitionThumbnail, EditionThreeToolTips)
{
    // Written first, since the tooltip is read straight after construction. With this value two
    // sources get names of their own, "File Import" keeps its name and the last one gets an empty
    // tooltip.
    writeIni("HVKOEM.ini", "Logo/logo", "3");
    EXPECT_EQ(PatientCollectionPreview("P", nullptr, "a", "t", "Ostra").toolTip(), "tevo PS");
    EXPECT_EQ(PatientCollectionPreview("P", nullptr, "b", "t", "Sensor").toolTip(), "tevo DS");
    EXPECT_EQ(PatientCollectionPreview("P", nullptr, "c", "t", "File Import").toolTip(), "File Import");
    EXPECT_EQ(PatientCollectionPreview("P", nullptr, "d", "t", "Kovo").toolTip(), "");
}

TEST_F(AcquisitionThumbnail, KpCountdownRunsDownAndStops)
{
    PatientCollectionPreview p("P", nullptr, "kp", "t", "KPSensor");
    QLabel *preview = label(p, "label_preview");
    // The state carries the id of the thumbnail it is meant for, and one for another id must
    // change nothing.
    p.receiveSig_RQDCState(4, "other");
    EXPECT_TRUE(preview->text().isEmpty());
    p.receiveSig_RQDCState(4, "kp");
    EXPECT_EQ(preview->text(), "expose\n25");
    EXPECT_EQ(preview->property("look").toString(), "expose");
    auto *timer = p.findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
    // The slot is called by hand, so the test needs no real seconds. The event loop does not run
    // in between, so the timer adds no ticks of its own. These 24 calls go from 24 down to 1.
    for (int shown = 24; shown >= 1; --shown) {
        p.expose_TimerTimeOut();
        EXPECT_EQ(preview->text(), "expose\n" + QString::number(shown));
    }
    EXPECT_TRUE(timer->isActive());
    // The 25th tick stops the timer and leaves the text at 1, so a 0 is never displayed.
    p.expose_TimerTimeOut();
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(preview->text(), "expose\n1");

    p.receiveSig_RQDCState(5, "kp");
    EXPECT_EQ(preview->text(), "Collecting");
    EXPECT_EQ(preview->property("look").toString(), "collecting");

    // A thumbnail of another source has no countdown.
    PatientCollectionPreview sensor("P", nullptr, "s", "t", "Sensor");
    sensor.receiveSig_RQDCState(4, "s");
    EXPECT_TRUE(label(sensor, "label_preview")->text().isEmpty());
}

TEST_F(AcquisitionThumbnail, ArrivedImageIsProcessedAndShownWithItsBar)
{
    // Stored before the thumbnail is built, which takes the value over into imageStatus->hd. The
    // imported file at the end of this test keeps 0 under the same setting.
    SettingStore().UpdateEnhanceSetting(7);
    const cv::Mat in = image16();
    PatientCollectionPreview p("P", nullptr, "a1", in, "t", "Sensor", {"5"});
    EXPECT_TRUE(p.gotImage);
    EXPECT_EQ(p.rotation, 180);
    EXPECT_EQ(p.imageStatus->hd, 7);
    EXPECT_EQ(p.imageStatus->prehandle, 1);
    EXPECT_EQ(p.imageStatus->contrast, 50);
    EXPECT_DOUBLE_EQ(p.aspectRatio, 80.0 / 60.0);
    EXPECT_GE(p.nLuminance, 2);
    EXPECT_LE(p.nLuminance, 99);
    EXPECT_FALSE(label(p, "label_dose")->isHidden());
    EXPECT_FALSE(label(p, "label_preview")->pixmap(Qt::ReturnByValue).isNull());
    // A QLabel holds either a movie or a pixmap, so the arriving picture ends the waiting
    // animation.
    EXPECT_EQ(label(p, "label_preview")->movie(), nullptr);

    // The bar at level 50 on the 81-pixel label: 40 green rows under 41 grey ones.
    p.nLuminance = 50;
    p.updateImage(p.initImg);
    const QImage bar = label(p, "label_dose")->pixmap(Qt::ReturnByValue).toImage();
    ASSERT_EQ(bar.height(), 81);
    // Rows count from the top, so grey fills rows 0 to 40 and row 41 is the first green one.
    // Checking both sides of the edge catches a shift by a single row.
    EXPECT_EQ(QColor(bar.pixel(1, 40)), QColor(40, 40, 40));
    EXPECT_EQ(QColor(bar.pixel(1, 41)), QColor(39, 201, 64));

    // Levels out of range are stored back as 2 and 99.
    p.nLuminance = 100;
    // The limiting happens in updateImage(), which also writes the field back. Until this call the
    // field still holds 100.
    p.updateImage(p.initImg);
    EXPECT_EQ(p.nLuminance, 99);
    p.nLuminance = 0;
    p.updateImage(p.initImg);
    EXPECT_EQ(p.nLuminance, 2);

    // A source without a bar hides it.
    PatientCollectionPreview file("P", nullptr, "f1", in, "t", "File Import", {});
    EXPECT_TRUE(label(file, "label_dose")->isHidden());
    EXPECT_EQ(file.imageStatus->hd, 0);
}

// The thumbnail shows the picture as a pixmap of it scaled smoothly into the label would, pixel
// for pixel: pictures smaller and larger than the label and of its very size, grey in 8 and 16
// bits and in colour. It stays so when the picture's pixels change or go afterwards.
TEST_F(AcquisitionThumbnail, TheThumbnailIsThePictureScaledSmoothlyIntoItsLabel)
{
    PatientCollectionPreview p("P", nullptr, "s", "t", "File Import");
    QLabel *shown = label(p, "label_preview");
    // Read from the label itself, so the cases of its very size still hold if the layout changes.
    const int labelCols = shown->width(), labelRows = shown->height();
    const struct {
        int type, cols, rows;
    } cases[] = {{CV_8UC1, 1300, 1800}, {CV_8UC1, 1800, 1300}, {CV_16UC1, 1000, 1500},
                 {CV_8UC3, 640, 480},   {CV_8UC1, 37, 23},     {CV_16UC1, 41, 97},
                 {CV_8UC1, labelCols, labelRows}, {CV_16UC1, labelCols, labelRows},
                 {CV_8UC4, labelCols, labelRows}, {CV_8UC4, 400, 300}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.cols << "x" << c.rows);
        // The cases list columns before rows, while cv::Mat takes rows first.
        cv::Mat picture(c.rows, c.cols, c.type);
        cv::randu(picture, 0, c.type == CV_16UC1 ? 65535 : 255);
        cv::GaussianBlur(picture, picture, cv::Size(5, 5), 1.5);
        // randu() filled the alpha channel as well. The reshape gives one row per pixel and one
        // column per channel, for example 120000 x 4 for the 400 x 300 case, so column 3 is alpha.
        // It shares the pixels, so setTo() writes into picture itself.
        if (c.type == CV_8UC4)
            picture.reshape(1, c.rows * c.cols).col(3).setTo(255);  // opaque
        // Worked out before the thumbnail gets the picture, and above all before the pixels are
        // cleared below.
        const QImage wanted = QPixmap::fromImage(MatQImage::Mat2QImage(picture))
                                  .scaled(shown->width(), shown->height(), Qt::KeepAspectRatio,
                                          Qt::SmoothTransformation)
                                  .toImage();
        p.updateImage(picture);
        // Copies of a cv::Mat share their pixels, so a thumbnail that merely referred to them
        // would turn black here. release() then drops this reference as well.
        picture.setTo(0);
        picture.release();
        const QImage got = shown->pixmap(Qt::ReturnByValue).toImage();
        ASSERT_EQ(got.size(), wanted.size());
        // Both are brought to one format because QImage also compares formats, and equal pixels in
        // different formats would count as unequal.
        EXPECT_EQ(got.convertToFormat(QImage::Format_ARGB32), wanted.convertToFormat(QImage::Format_ARGB32));
    }
}

TEST_F(AcquisitionThumbnail, EmptyOstraScanWithoutPlaceholderShowsLevelTwo)
{
    PatientCollectionPreview p("P", nullptr, "o", "t", "Ostra");
    // A scan of only 8 rows is taken as empty. No placeholder file exists in this data root, so
    // the scan itself stays in img and the level falls to 2.
    p.resetPreview(cv::Mat(8, 40, CV_16UC1, cv::Scalar(30000)), {"1"}, 0.05f, "Ostra");
    EXPECT_EQ(p.nLuminance, 2);
    EXPECT_FLOAT_EQ(p.measurementFactor, 0.05f);
    EXPECT_EQ(p.img.rows, 8);
    EXPECT_EQ(p.imageStatus->prehandle, 1);
    EXPECT_EQ(p.rotation, 0);
}

TEST_F(AcquisitionThumbnail, EmptyOstraScanShowsThePlaceholder)
{
    // The placeholder is looked up below the data root, so the test can supply its own.
    QDir(root_.path()).mkpath("images/Ostra");
    cv::Mat placeholder(120, 90, CV_8UC3, cv::Scalar(90, 120, 150));
    cv::rectangle(placeholder, cv::Rect(20, 30, 40, 50), cv::Scalar(200, 210, 220), -1);
    ASSERT_TRUE(cv::imwrite(root_.filePath("images/Ostra/empty.png").toStdString(), placeholder));
    // Enhancement and correction are fixed so that the result can be compared with a plain
    // brix_InitKovoImg() run over the same file.
    ASSERT_TRUE(SettingStore().UpdateEnhanceSetting(0));
    ASSERT_TRUE(SettingStore().UpdateImageCorrectionSetting({"50", "50", "1"}));
    PatientCollectionPreview p("P", nullptr, "o", "t", "Ostra");
    p.resetPreview(cv::Mat(8, 40, CV_16UC1, cv::Scalar(30000)), {}, 0.05f, "Ostra");
    int level = -1;
    const cv::Mat expected = brix_InitKovoImg(cv::imread(root_.filePath("images/Ostra/empty.png").toStdString()), level);
    // NORM_INF is the largest difference of any value, so 0 means that the two pictures agree in
    // every pixel.
    EXPECT_EQ(cv::norm(p.initImg, expected, cv::NORM_INF), 0);
    // The scan had 8 rows, so another count shows that img was replaced too, not just the
    // processed picture.
    EXPECT_NE(p.img.rows, 8);
    EXPECT_GE(p.nLuminance, 2);
}

TEST_F(AcquisitionThumbnail, KovoResetTurnsByTwoSeventy)
{
    PatientCollectionPreview p("P", nullptr, "k", "t", "Kovo");
    // The thumbnail was built without a picture and gets it here, so resetPreview() has to do the
    // whole change from waiting to arrived.
    p.resetPreview(image16(), {"5"}, 0.02f, "Kovo");
    EXPECT_EQ(p.rotation, 270);
    EXPECT_TRUE(p.gotImage);
    EXPECT_EQ(label(p, "label_preview")->movie(), nullptr);
}

TEST_F(AcquisitionThumbnail, MenuOnlyForAnUnsavedArrivedImage)
{
    PatientCollectionPreview collecting("P", nullptr, "c", "t", "Sensor");
    // Without a picture there is nothing to save or export, so the right click opens no menu.
    EXPECT_TRUE(menuOf(collecting).isEmpty());

    PatientCollectionPreview arrived("P", nullptr, "a", image16(), "t", "File Import", {});
    arrived.show();
    EXPECT_EQ(menuOf(arrived), QStringList({"Save", "Export"}));

    arrived.setSaved(false);
    EXPECT_FALSE(label(arrived, "label_failIcon")->isHidden());
    EXPECT_FALSE(label(arrived, "label_failIcon")->pixmap(Qt::ReturnByValue).isNull());
    // Saving hides the icon again and takes the menu away, although the picture is still there.
    arrived.setSaved(true);
    EXPECT_TRUE(label(arrived, "label_failIcon")->isHidden());
    EXPECT_TRUE(menuOf(arrived).isEmpty());
}

TEST_F(AcquisitionThumbnail, SaveAsksThePageAndTellsWhenRefused)
{
    PatientCollectionPreview p("P", nullptr, "a", image16(), "t", "File Import", {});
    bool refuse = false;
    QStringList asked;
    // The slot answers through the bool reference, so it has to run within the emit, as a direct
    // connection does. It leaves the flag alone to agree and sets it to false to refuse.
    QObject::connect(&p, &PatientCollectionPreview::SenditemSave, [&](QString id, bool &accepted) {
        asked << id;
        if (refuse)
            accepted = false;
    });
    // Stands ready before the first click, because a box without an answer would block the test.
    BoxAnswerer answerer;
    p.saveClicked();
    EXPECT_EQ(asked, QStringList{"a"});
    EXPECT_TRUE(answerer.texts.isEmpty());
    refuse = true;
    p.saveClicked();
    EXPECT_EQ(answerer.texts, QStringList{"Sorry,An image is being saved. Please try again later"});
    // While a save is running the page is not asked again, so the count stays at 2, from one
    // accepted and one refused request.
    p.isSaving = true;
    p.saveClicked();
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(AcquisitionThumbnail, DeleteQuestionsAndRefusal)
{
    PatientCollectionPreview p("P", nullptr, "a", image16(), "t", "File Import", {});
    QSignalSpy closed(&p, &PatientCollectionPreview::SenditemClose);
    {
        // The inner block ends this answerer before the next one, with another answer, takes over.
        BoxAnswerer no(BoxAnswerer::No);
        p.on_pushButton_delete_clicked();
        EXPECT_EQ(no.texts,
                  QStringList{"The image is not saved. The image will be lost after deletion. Continue to delete"});
        EXPECT_EQ(no.titles, QStringList{"Tips"});
    }
    EXPECT_EQ(closed.count(), 0);
    {
        BoxAnswerer yes;
        p.on_pushButton_delete_clicked();
    }
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).toString(), "a");

    // A running save comes before the question. The user is told that deletion is impossible, and
    // even a confirmed box sends no close signal.
    p.isSaving = true;
    {
        BoxAnswerer yes;
        p.on_pushButton_delete_clicked();
        EXPECT_EQ(yes.texts, QStringList{"The image is being saved and cannot be deleted"});
    }
    EXPECT_EQ(closed.count(), 1);

    // Collecting and saved thumbnails close without a question.
    PatientCollectionPreview collecting("P", nullptr, "c", "t", "Kovo");
    QSignalSpy collectingClosed(&collecting, &PatientCollectionPreview::SenditemClose);
    BoxAnswerer none;
    collecting.on_pushButton_delete_clicked();
    // Reset first, since a thumbnail still marked as saving would refuse the deletion whether
    // saved or not.
    p.isSaving = false;
    p.setSaved(true);
    p.on_pushButton_delete_clicked();
    EXPECT_EQ(collectingClosed.count(), 1);
    EXPECT_EQ(closed.count(), 2);
    // This answerer covers both deletions above, so an empty list proves that neither opened a
    // box.
    EXPECT_TRUE(none.texts.isEmpty());
}

TEST_F(AcquisitionThumbnail, SelectionAndSaveFailures)
{
    PatientCollectionPreview p("P", nullptr, "s1", "t", "Sensor");
    QSignalSpy clicked(&p, &PatientCollectionPreview::Sendclicked);
    p.show();
    // A left click both selects the thumbnail and sends its id, so the page can tell which one was
    // meant.
    QTest::mouseClick(&p, Qt::LeftButton, {}, QPoint(60, 95));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toString(), "s1");
    QWidget *frame = p.findChild<QWidget *>("widget");
    EXPECT_TRUE(frame->property("selected").toBool());
    // A new picture clears the selection, so a caller that wants to keep it must call
    // setSelected() again afterwards.
    p.updateImage(image16());
    EXPECT_FALSE(frame->property("selected").toBool());

    // Only "+" and "-" count: 0, 1, 2, then back to 1. The unknown and the empty text leave the
    // number as it is.
    for (const char *op : {"+", "+", "-", "x", ""})
        p.changeSaveFailures(op);
    EXPECT_EQ(p.getSaveFailures(), 1);
    p.setServerImageId("srv-9");
    EXPECT_EQ(p.getServerImageId(), "srv-9");
}

TEST_F(AcquisitionThumbnail, DicomHostsAreAddressPortAndTitle)
{
    // The settings store always answers three entries (a missing key reads as empty).
    QSettings ini(root_.filePath("Config/RERAZORU.ini"), QSettings::IniFormat);
    // StorageHost/AETitle is left out on purpose, so the test also covers a missing key between
    // those that are set.
    ini.setValue("StorageHost/ip", "127.0.0.1");
    ini.setValue("StorageHost/port", "11112");
    ini.setValue("LocalHost/ip", "127.0.0.2");
    ini.setValue("LocalHost/port", "104");
    ini.setValue("LocalHost/AETitle", "OWNAE");
    // ini stays in scope until the end of the test, so the values are written to the file here,
    // before the thumbnail reads them.
    ini.sync();
    PatientCollectionPreview p("P", nullptr, "d", "t", "Sensor");
    EXPECT_EQ(p.storageHost, "127.0.0.1");
    EXPECT_EQ(p.storagePort, "11112");
    EXPECT_TRUE(p.storageAETitle.isEmpty());
    EXPECT_EQ(p.localHost, "127.0.0.2");
    EXPECT_EQ(p.localPort, "104");
    EXPECT_EQ(p.localAETitle, "OWNAE");
    EXPECT_EQ(p.dataPath, root_.path());
}

TEST_F(AcquisitionThumbnail, RotateImageTurnsTheProcessedImage)
{
    PatientCollectionPreview p("P", nullptr, "r", image16(), "t", "File Import", {});
    const cv::Mat turned = p.rotateImage(90);
    EXPECT_EQ(turned.rows, 80);
    // Equal data pointers show that the returned picture shares its pixels with initImg, so
    // writing into one changes the other. The unprocessed img keeps its 60 rows and is not turned
    // along.
    EXPECT_EQ(p.initImg.data, turned.data);
    EXPECT_EQ(p.img.rows, 60);
}
