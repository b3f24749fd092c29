/*
 * Paints a synthetic image in an off-the-shelf preview window and checks the fit, the 8-bit
 * bitmap, the position text and the mouse gestures. SetUp stores the image first, then creates the
 * view and grabs it once, because the first paint computes the fit that the tests start from.
 * Mouse events are sent straight to the view, and each result is read from the view's geometry,
 * its window table or the texts gathered by the host. Changing the window only marks the table
 * dirty; a later paint rebuilds the bitmap.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <vector>

#include "ExposureStyle.h"
#include "PreviewDlg.h"
#include "exposuretool/ServiceToolApp.h"

using namespace exposuretool;

namespace {

// Keeps every text it receives, so a test can tell that no position was reported from one that
// was.
struct Host : IPreviewParent {
    QStringList texts;
    void ShowPosition(const QString &text) override { texts << text; }
};

// A 1000 x 500 image (pixel = column + row) in a 400 x 300 view: fitted at scale 2.5 to (0, 50, 400, 200).
class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        qApp->setStyleSheet(ExposureStyleSheet());
        ASSERT_TRUE(app.preview.Allocate(1000, 500));
        std::vector<uint16_t> pixels(1000 * 500);
        for (int r = 0; r < 500; ++r)
            for (int c = 0; c < 1000; ++c) pixels[size_t(r) * 1000 + size_t(c)] = uint16_t(c + r);
        ASSERT_EQ(app.preview.Store(pixels.data()), 1);
        // The padding has to match the stored width of 1000 before the view is built and painted.
        app.rowPadding = RowPadding(1000);
        preview = std::make_unique<CPreviewDlg>(app);
        preview->SetHost(&host);
        preview->resize(400, 300);
        preview->show();
        preview->grab();  // paints once: fits and builds the bitmap
    }
    void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // Passes the changed button and the held buttons separately, as Qt does: a move has no
        // changed button, and a release no longer lists the one let go.
        QMouseEvent event(type, at, preview->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(preview.get(), &event);
    }
    void Move(QPoint at, Qt::MouseButtons buttons) { Send(QEvent::MouseMove, at, Qt::NoButton, buttons); }
    void DoubleClick(QPoint at) { Send(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton); }

    // Members are destroyed in reverse order, so the view goes before the host and app it refers
    // to.
    CServiceToolApp app;
    Host host;
    std::unique_ptr<CPreviewDlg> preview;
};

TEST_F(PreviewTest, FitsBuildsTheBitmapAndClearsTheFlags) {
    EXPECT_FLOAT_EQ(preview->Scale(), 2.5f);
    EXPECT_EQ(preview->Destination(), QRect(0, 50, 400, 200));
    EXPECT_EQ(preview->Source(), QRect(0, 0, 1000, 500));
    EXPECT_EQ(app.preview.newImage, 0);
    EXPECT_EQ(app.preview.owner, preview.get());
    const Bitmap8 &bitmap = preview->Bitmap();
    ASSERT_TRUE(bitmap.HasBitmap());
    EXPECT_EQ(bitmap.Stride(), 1000);
    // The new view's window: width 65535 around 5461, so pixel 999 + 499 maps to (1498 + 27306) * 255 / 65535.
    EXPECT_EQ(bitmap.Bits()[size_t(499) * 1000 + 999], uint8_t((1498.0 + 32767.5 - 5461.25) * 255 / 65535));
    // Width 200 around level 1000 spans 900 to 1100. Pixel 1000 gives 100 * 255 / 200 = 127.5, cut
    // to 127, and pixel 0 lies below the window and gives 0.
    preview->Table().Update(65535, 200.f, 1000.f);
    preview->grab();
    EXPECT_FALSE(preview->Table().dirty);
    EXPECT_EQ(preview->Bitmap().Bits()[1000 + 999], 127);  // row 1, column 999: pixel 1000
    EXPECT_EQ(preview->Bitmap().Bits()[0], 0);
}

TEST_F(PreviewTest, PositionTextOnlyInsideTheImage) {
    // The image starts at y = 50, so y = 10 is above it and reports nothing. At (200, 150) the
    // pixel is 200 * 2.5 = 500 across and (150 - 50) * 2.5 = 250 down, with value 750.
    Move(QPoint(200, 10), Qt::NoButton);
    EXPECT_TRUE(host.texts.isEmpty());
    Move(QPoint(200, 150), Qt::NoButton);
    ASSERT_EQ(host.texts.size(), 1);
    EXPECT_EQ(host.texts[0], QStringLiteral("X:   500\r\nY:   250\r\nLSB:   750"));
}

TEST_F(PreviewTest, RightDragFarLeftStopsTheWidthAtFour) {
    preview->Table().Update(65535, 200.f, 1000.f);
    // The first move only sets the starting point. The next goes 380 px left, which would take the
    // width below its minimum of 4, and 10 px down, which raises the level by 6 per pixel to 1060.
    Move(QPoint(390, 150), Qt::RightButton);
    Move(QPoint(10, 160), Qt::RightButton);
    EXPECT_EQ(preview->Table().Width(), 4.f);
    EXPECT_EQ(preview->Table().Level(), 1060.f);
    EXPECT_TRUE(preview->Table().dirty);
    Move(QPoint(10, 60), Qt::RightButton);  // level 1060 - 600
    EXPECT_EQ(preview->Table().Level(), 460.f);
}

TEST_F(PreviewTest, LeftDragPansWithoutRebuilding) {
    preview->Table().Update(65535, 200.f, 1000.f);
    Send(QEvent::MouseButtonPress, QPoint(200, 150), Qt::LeftButton, Qt::LeftButton);
    Move(QPoint(220, 160), Qt::LeftButton);
    EXPECT_EQ(preview->Destination(), QRect(20, 60, 400, 200));
    preview->grab();  // the pan paints the old bitmap; the new window waits for the next paint
    EXPECT_TRUE(preview->Table().dirty);
    preview->grab();
    EXPECT_FALSE(preview->Table().dirty);
    Send(QEvent::MouseButtonRelease, QPoint(220, 160), Qt::LeftButton, Qt::NoButton);
    // Once the button is up, moving no longer pans, so the destination stays where the drag left
    // it.
    Move(QPoint(240, 170), Qt::NoButton);
    EXPECT_EQ(preview->Destination(), QRect(20, 60, 400, 200));
}

TEST_F(PreviewTest, DoubleClickZoomsAroundThePointerThenFitsAgain) {
    DoubleClick(QPoint(200, 150));  // image pixel (500, 250)
    // At 0.2 image pixels per view pixel, 1000 x 500 becomes 5000 x 2500. Pixel (500, 250) lies
    // 2500 and 1250 into that, and subtracting these from the pointer keeps it under the cursor.
    EXPECT_FLOAT_EQ(preview->Scale(), 0.2f);
    EXPECT_EQ(preview->Destination(), QRect(200 - 2500, 150 - 1250, 5000, 2500));
    Move(QPoint(200, 150), Qt::NoButton);
    ASSERT_FALSE(host.texts.isEmpty());
    EXPECT_TRUE(host.texts.last().startsWith(QStringLiteral("X:   500\r\nY:   250\r\n")));
    DoubleClick(QPoint(200, 150));
    EXPECT_FLOAT_EQ(preview->Scale(), 2.5f);
    EXPECT_EQ(preview->Destination(), QRect(0, 50, 400, 200));
}

}  // namespace
