/*
 * Checks the dialog that offers a patient's stored images to one slot of a full mouth series. Each
 * test stores images through the fixture, opens a series on a FullMouthType host and calls
 * slot_loadImg, which starts the loading. It then pumps events until the dialog is no longer
 * loading and reads the results back from the grid, the host's slots or the shared patient cache.
 * Cache entries and served files that a test prepares must be in place before slot_loadImg.
 */
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "FullMouth/FullMouthImages.h"
#include "FullMouth/FullMouthType.h"
#include "FullMouthFixture.h"
#include "SQLService/ServiceEndpointHelpers.h"

using FullMouthPicker = FullMouthFixture;

TEST_F(FullMouthPicker, ListsImagesFourPerRowWithoutCompositesAndHandsChoiceToSlot)
{
    Patient p = storePatient("Sand", 9);
    // A composite of a series is downloaded like the others but never offered.
    FullMouthData series;
    series.patientId = p.guid;
    series.type = "0";
    series.pos1 = p.images.front().id;
    // The size and colour of this composite do not matter here; it only has to exist as a tenth
    // listed image beside the nine stored ones.
    QImage preview(40, 30, QImage::Format_RGB32);
    preview.fill(Qt::gray);
    ASSERT_EQ(service_->addFullMouth(preview, &series), 1000);
    Patient stored = listed(p.guid);
    stored.guid = p.guid;
    ASSERT_EQ(stored.images.size(), 10u);
    // One image already holds its zoom picture: it is counted, not downloaded again.
    Image held = stored.images.back();
    held.SetZoomMat(cv::Mat(30, 20, CV_8UC1, cv::Scalar(222)));
    held.zoomImageLoaded = true;
    // held is a copy, so the picture must go back into stored and then into patients_; without
    // both steps the host would find no image that is already loaded.
    stored.UpdateImage(&held);
    ASSERT_TRUE(patients_.UpdatePatient(stored));

    FullMouthType host(service_.get(), &patients_, p.guid, "insert");
    host.ReceiveOpen("FMS0");
    host.slot_loadImg("pos2");
    FullMouthImages *picker = host.imagesDialog();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isModal());
    EXPECT_EQ(picker->windowTitle(), "Downloading images");
    // Nothing about the grid is read before this wait ends. Events are processed inside it so that
    // queued work of the GUI thread can run.
    ASSERT_TRUE(quillon::testing::waitUntil([&] {
        QCoreApplication::processEvents();
        return !picker->isLoading();
    }, std::chrono::milliseconds(20000)));
    EXPECT_EQ(picker->windowTitle(), "Load images");
    EXPECT_FALSE(picker->findChild<QLabel *>("loadingLabel")->isVisible());

    auto *grid = picker->findChild<QGridLayout *>("gridLayout_scro");
    ASSERT_NE(grid, nullptr);
    // Ten images are listed and the composite is left out, so nine buttons remain.
    ASSERT_EQ(grid->count(), 9);
    std::vector<int> perRow(3, 0);
    for (int i = 0; i < grid->count(); ++i) {
        int row = 0, column = 0, rs = 0, cs = 0;
        grid->getItemPosition(i, &row, &column, &rs, &cs);
        // Stops the test before a fourth row could index past the end of perRow.
        ASSERT_LT(row, 3);
        // perRow[row] counts the buttons seen so far in that row, so the items must come from left
        // to right without gaps: the sixth one (i = 5) sits in row 1, column 1.
        EXPECT_EQ(column, perRow[row]);
        ++perRow[row];
        auto *button = qobject_cast<QPushButton *>(grid->itemAt(i)->widget());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->size(), QSize(200, 200));
        EXPECT_NE(button->objectName(), series.imageId);
        EXPECT_FALSE(button->icon().isNull());
    }
    EXPECT_EQ(perRow, (std::vector<int>{4, 4, 1}));

    // The downloads reached the cache.
    Patient cached;
    ASSERT_TRUE(patients_.GetPatient(p.guid, &cached));
    for (const Image &image : cached.images)
        EXPECT_TRUE(image.zoomImageLoaded) << image.id.toStdString();

    // The chosen image goes into the slot that asked for it.
    const QString chosen = p.images.back().id;
    QSignalSpy clicked(picker, &FullMouthImages::clickImageID);
    // Buttons carry the image id as their object name, which is how the chosen one is found.
    picker->findChild<QPushButton *>(chosen)->click();
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(host.fullMouthData().pos2, chosen);
    EXPECT_FALSE(host.fullMouthData().images.value("pos2").isNull());

    // A picker closed without a choice leaves the slot as it is.
    host.slot_loadImg("pos3");
    ASSERT_TRUE(quillon::testing::waitUntil([&] {
        QCoreApplication::processEvents();
        return !host.imagesDialog()->isLoading();
    }, std::chrono::milliseconds(20000)));
    host.imagesDialog()->close();
    EXPECT_TRUE(host.fullMouthData().pos3.isEmpty());
}

TEST_F(FullMouthPicker, ImageAcquiredWhileLoadingKeepsItsPictureAndLoadsTheRest)
{
    const Patient p = storePatient("Vik", 3);
    // Copied into a vector because the check at the end works out an image's index by pointer
    // subtraction, which needs contiguous elements.
    const std::vector<Image> images(p.images.begin(), p.images.end());
    FullMouthType host(service_.get(), &patients_, p.guid, "insert");
    host.ReceiveOpen("FMS0");
    host.slot_loadImg("pos2");
    // The page delivers an image while the loader still works on its copy.
    host.ReceiveImage(images[0].id, cv::Mat(30, 20, CV_8UC1, cv::Scalar(77)));
    // The delivered image lands in pos2, the slot the open dialog was asked for, without a click
    // in the dialog.
    EXPECT_EQ(host.fullMouthData().pos2, images[0].id);
    ASSERT_TRUE(quillon::testing::waitUntil([&] {
        QCoreApplication::processEvents();
        return !host.imagesDialog()->isLoading();
    }, std::chrono::milliseconds(20000)));

    Patient cached;
    ASSERT_TRUE(patients_.GetPatient(p.guid, &cached));
    for (const Image &stored : images) {
        Image image;
        ASSERT_TRUE(cached.GetImage(stored.id, &image));
        EXPECT_TRUE(image.zoomImageLoaded);
        ASSERT_FALSE(image.GetZoomMat().empty());
        // The acquired picture stays; the others are the server's zoom pictures.
        EXPECT_EQ(image.GetZoomMat().at<uchar>(0, 0), stored.id == images[0].id ? 77 : 10 + 20 * (&stored - &images[0]));
    }
}

TEST_F(FullMouthPicker, StoredPicturesOfEveryFormatArriveInTheirColours)
{
    // Red and blue differ widely, so swapped channels would show as (10, 40, 200).
    const QRgb colour = qRgb(200, 40, 10);
    auto palette = [&] {
        QImage img(20, 30, QImage::Format_Indexed8);
        // Every pixel holds index 1. Index 0 is blue, so a wrong lookup gives another colour.
        img.setColorTable({qRgb(0, 0, 255), colour});
        img.fill(1);
        return img;
    };
    auto filled = [&](QImage::Format format) {
        QImage img(20, 30, format);
        img.fill(colour);
        return img;
    };
    const std::vector<std::pair<const char *, QImage>> cases = {
        {"palette", palette()},
        {"16-bit RGBA", filled(QImage::Format_RGBA64)},
        {"RGB", filled(QImage::Format_RGB888)},
        {"ARGB", filled(QImage::Format_ARGB32)},
    };
    // One image per case, so that images[i] and cases[i] belong together in both loops below.
    const Patient p = storePatient("Pal", int(cases.size()));
    const std::vector<Image> images(p.images.begin(), p.images.end());
    // The server's zoom pictures become the case pictures, as PNG files.
    for (size_t i = 0; i < cases.size(); ++i) {
        // Without the base URL the rest is a path such as /files/name, which is also the file's
        // place under data_. The files must be overwritten before slot_loadImg downloads them.
        const QString served = images[i].zoomImageUrl.mid(service_->baseUrl.size());
        ASSERT_TRUE(served.startsWith("/files/"));
        ASSERT_TRUE(cases[i].second.save(data_.path() + served, "PNG")) << cases[i].first;
    }

    FullMouthType host(service_.get(), &patients_, p.guid, "insert");
    host.ReceiveOpen("FMS0");
    host.slot_loadImg("pos1");
    ASSERT_TRUE(quillon::testing::waitUntil([&] {
        QCoreApplication::processEvents();
        return !host.imagesDialog()->isLoading();
    }, std::chrono::milliseconds(20000)));

    Patient cached;
    ASSERT_TRUE(patients_.GetPatient(p.guid, &cached));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        Image image;
        ASSERT_TRUE(cached.GetImage(images[i].id, &image));
        EXPECT_TRUE(image.zoomImageLoaded);
        ASSERT_FALSE(image.GetZoomMat().empty());
        // QColor built from a QRgb ignores alpha, so the cases with and without an alpha channel
        // compare alike.
        EXPECT_EQ(QColor(serviceendpoints::matToImage(image.GetZoomMat()).pixel(0, 0)), QColor(colour));
    }
}
