/*
 * Checks how a picture is scaled, panned and shown, first through ZoomPanCrop alone and then
 * through PatientView with synthetic mouse and wheel events. The ZoomPanCrop tests need no window:
 * sizes go in, fit() or setScale() sets the scale, and frame() returns what to crop and where to
 * draw it. The fixture tests share a shown view, a temporary data root and a list that collects
 * message box texts. Events are delivered synchronously, so an expectation can directly follow the
 * event that causes it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <cmath>

#include "Diagnose/SImageStatus.h"
#include "Global/Global.h"
#include "HVKWidget/PatientView.h"
#include "HVKWidget/QWidgetResize.h"
#include "HVKWidget/ZoomPanCrop.h"
#include "Landing/ShellMessage.h"
#include "Setting/SettingStore.h"
#include "brixImage.h"

namespace {

// Values run from 20 to 219 and then wrap, so neighbouring pixels differ: (0, 199) gives 219 and
// (1, 199) gives 20 again.
cv::Mat gradient(int rows, int cols)
{
    cv::Mat m(rows, cols, CV_8UC1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m.at<uchar>(r, c) = uchar((r + c) % 200 + 20);
    return m;
}

void send(QWidget &w, QEvent::Type type, Qt::MouseButton button, QPoint at)
{
    QMouseEvent e(type, at, w.mapToGlobal(at), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

void wheel(QWidget &w, int delta, QPoint at = QPoint(100, 100))
{
    QWheelEvent e(QPointF(at), QPointF(w.mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &e);
}

}  // namespace

TEST(ZoomPanCrop, WheelStepsAndLimits)
{
    ZoomPanCrop z(2, 4);
    z.setImageSize(100, 100);
    z.fit(404, 404);
    z.setScale(1.0f);
    for (int i = 0; i < 10; ++i) {
        z.zoomIn();
        z.frame();
    }
    EXPECT_NEAR(z.scale(), std::pow(1.1, 10), 1e-4);
    // 3.9 times 1.1 is 4.29, which is cut to the upper limit of 4; the second step must stay
    // there.
    z.setScale(3.9f);
    for (int i = 0; i < 2; ++i) {
        z.zoomIn();
        z.frame();
    }
    EXPECT_FLOAT_EQ(z.scale(), 4.0f);
    // Each step out multiplies by 0.9, so 4 reaches the lower limit of 0.1 after about 36 steps
    // and the rest change nothing.
    for (int i = 0; i < 60; ++i) {
        z.zoomOut();
        z.frame();
    }
    EXPECT_FLOAT_EQ(z.scale(), 0.1f);
}

TEST(ZoomPanCrop, PanStaysWithinTheArea)
{
    // A picture smaller than the area moves only until it touches the area's edge.
    ZoomPanCrop small(2, 4);
    small.setImageSize(100, 50);
    small.fit(404, 304);  // area 400 x 300
    small.setScale(1.0f);
    // The picture starts centred, so half the free space bounds the offset: (400 - 100) / 2 = 150
    // across and (300 - 50) / 2 = 125 down. The offset is read after frame().
    small.pan(1000, -1000);
    ZoomPanCrop::Frame f = small.frame();
    EXPECT_EQ(small.panOffset(), QPoint(150, -125));
    EXPECT_EQ(f.target.topLeft(), QPoint(2 + 300 + 4, 2 + 0 + 4));
    EXPECT_EQ(f.crop, QRect(0, 0, 100, 50));

    // A larger picture never leaves an empty margin inside the area.
    ZoomPanCrop large(2, 4);
    large.setImageSize(1000, 800);
    large.fit(404, 304);
    large.setScale(1.0f);
    // Here half the overhang is the bound: (1000 - 400) / 2 = 300 and (800 - 300) / 2 = 250. An
    // offset of -300 moves the crop from its centred x of 300 to 600, and 250 moves y from 250 to
    // 0.
    large.pan(-5000, 5000);
    f = large.frame();
    EXPECT_EQ(large.panOffset(), QPoint(-300, 250));
    EXPECT_EQ(f.crop, QRect(600, 0, 400, 300));
    EXPECT_EQ(f.drawn, QSize(400, 300));
    EXPECT_EQ(f.target, QRect(6, 6, 396, 296));
    large.pan(5000, -5000);
    f = large.frame();
    EXPECT_EQ(f.crop, QRect(0, 500, 400, 300));

    // Other margins for another view.
    ZoomPanCrop wide(10, 0);
    wide.setImageSize(100, 100);
    wide.fit(220, 220);
    EXPECT_EQ(wide.area(), QRect(10, 10, 200, 200));
    EXPECT_FLOAT_EQ(wide.scale(), 2.0f);
    EXPECT_EQ(wide.frame().target, QRect(10, 10, 200, 200));
}

// Members are destroyed in reverse order after TearDown, so the view goes before the temporary
// folder, and the watcher, which captures this, has been removed by then.
class PatientViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        Global::setDataRoot(root_.path());
        QDir(root_.path()).mkpath("Config");
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &, const QString &text) {
            boxes << text;
            return QMessageBox::Ok;
        });
        view.resize(404, 304);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    void TearDown() override
    {
        ShellMessage::setWatcher(nullptr);
        Global::setDataRoot(QString());
    }
    QLabel *label(const char *name) { return view.findChild<QLabel *>(name); }
    void doubleClick(const QString &ownerId)
    {
        owner = ownerId;
        send(view, QEvent::MouseButtonPress, Qt::LeftButton, {50, 50});
        send(view, QEvent::MouseButtonRelease, Qt::LeftButton, {50, 50});
        send(view, QEvent::MouseButtonPress, Qt::LeftButton, {50, 50});
        send(view, QEvent::MouseButtonRelease, Qt::LeftButton, {50, 50});
        EXPECT_EQ(view.clickCount(), 2);
        // Calling the timer's slot directly evaluates the clicks now instead of waiting for the
        // interval; the count must return to zero whatever the outcome.
        view.TimerTimeOut();
        EXPECT_EQ(view.clickCount(), 0);
    }

    QTemporaryDir root_;
    PatientView view;
    QStringList boxes;
    QString owner;
};

TEST_F(PatientViewTest, FitsAndZoomsWithTheWheel)
{
    view.showImage(gradient(100, 200));
    EXPECT_FLOAT_EQ(view.zoom().scale(), 2.0f);  // min(400 / 200, 300 / 100)
    wheel(view, 120);
    view.repaint();
    EXPECT_NEAR(view.zoom().scale(), 2.2f, 1e-5);
    // 2.2 times 0.9 is 1.98; if the second step counted too, the scale would be 1.782.
    wheel(view, -120);
    wheel(view, -120, QPoint(1, 1));  // outside the image area: no zoom
    view.repaint();
    EXPECT_NEAR(view.zoom().scale(), 1.98f, 1e-5);
    // A resize fits the picture anew and drops the wheel zoom: min(200 / 200, 300 / 100) = 1.
    view.resize(204, 304);
    EXPECT_FLOAT_EQ(view.zoom().scale(), 1.0f);
    EXPECT_FALSE(view.grab().isNull());

    // A colour image is shown as grey.
    cv::Mat colour(10, 10, CV_8UC3, cv::Scalar(10, 20, 30));
    view.showImage(colour);
    EXPECT_EQ(view.getImage().channels(), 1);
    view.showImage(cv::Mat());
    EXPECT_TRUE(view.getImage().empty());
}

TEST_F(PatientViewTest, RightDragAdjustsTheCallersState)
{
    // The view works on the caller's object through the pointer: drags write into it, and values
    // set here between events are the ones the next event starts from. Moving right raises
    // luminance and moving down lowers contrast, while a shift of one pixel is too small to count.
    SImageStatus state;
    view.showImageWithState(gradient(100, 200), &state, "Adult", "");
    send(view, QEvent::MouseButtonPress, Qt::RightButton, {100, 100});
    send(view, QEvent::MouseMove, Qt::RightButton, {101, 101});
    EXPECT_EQ(state.luminance, 50);
    EXPECT_EQ(state.contrast, 50);
    send(view, QEvent::MouseMove, Qt::RightButton, {103, 101});
    EXPECT_EQ(state.luminance, 51);
    send(view, QEvent::MouseMove, Qt::RightButton, {103, 104});
    EXPECT_EQ(state.contrast, 49);
    state.luminance = 100;
    state.contrast = 0;
    send(view, QEvent::MouseMove, Qt::RightButton, {110, 110});
    EXPECT_EQ(state.luminance, 100);
    EXPECT_EQ(state.contrast, 0);
    send(view, QEvent::MouseButtonRelease, Qt::RightButton, {110, 110});
    send(view, QEvent::MouseMove, Qt::NoButton, {130, 90});
    EXPECT_EQ(state.luminance, 100);

    // getImage applies the state, also after clearImage and a new image.
    state.luminance = 70;
    state.contrast = 50;
    view.clearImage();
    const cv::Mat picture = gradient(20, 20);
    view.showImage(picture);
    const cv::Mat expected = brix_luminance(picture.clone(), 70);
    EXPECT_EQ(cv::norm(view.getImage(), expected, cv::NORM_INF), 0);
}

TEST_F(PatientViewTest, WithoutStateRightDragChangesNothing)
{
    view.showImage(gradient(100, 200));
    send(view, QEvent::MouseButtonPress, Qt::RightButton, {100, 100});
    send(view, QEvent::MouseMove, Qt::RightButton, {110, 110});
    send(view, QEvent::MouseButtonRelease, Qt::RightButton, {110, 110});
    const cv::Mat picture = gradient(100, 200);
    EXPECT_EQ(cv::norm(view.getImage(), picture, cv::NORM_INF), 0);
}

TEST_F(PatientViewTest, DoubleClickRules)
{
    QSignalSpy opened(&view, &PatientView::Senddoubleclicked);
    QObject::connect(&view, &PatientView::SendGetShowImageId, [this](QString &id) { id = owner; });
    view.showImage(gradient(100, 200));

    // An empty owner ends silently. With "local" the shown id decides: none asks to save, "movie"
    // asks to wait, and "srv-1" is sent out. takeLast() empties the list, so the later isEmpty()
    // proves that no new box came.
    doubleClick("");
    EXPECT_TRUE(boxes.isEmpty());
    doubleClick("local");
    EXPECT_EQ(boxes.takeLast(), "Please save this picture first");
    view.setShownImageId("movie");
    doubleClick("local");
    EXPECT_EQ(boxes.takeLast(), "Collecting image, please try again later");
    view.setShownImageId("srv-1");
    doubleClick("local");
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), "srv-1");
    EXPECT_TRUE(boxes.isEmpty());

    // A double click while the first one is still being handled.
    QObject::connect(&view, &PatientView::Senddoubleclicked, [this] {
        // These run inside the emission for the first double click. The nested one must end in the
        // message, since another emission would enter this slot again. Releases alone are enough
        // to count as clicks.
        send(view, QEvent::MouseButtonRelease, Qt::LeftButton, {50, 50});
        send(view, QEvent::MouseButtonRelease, Qt::LeftButton, {50, 50});
        view.TimerTimeOut();
    });
    doubleClick("local");
    EXPECT_EQ(boxes, QStringList{"Please wait a moment"});

    // One click alone does nothing.
    send(view, QEvent::MouseButtonRelease, Qt::LeftButton, {50, 50});
    view.TimerTimeOut();
    EXPECT_EQ(view.clickCount(), 0);
}

TEST_F(PatientViewTest, ToothCrossAndMovie)
{
    ASSERT_TRUE(SettingStore().UpdateBaseSetting({"", "", "FDI"}));
    ASSERT_TRUE(SettingStore().UpdateToothShowOnImageSetting("1"));
    SImageStatus state;
    view.showImageWithState(gradient(100, 200), &state, "Adult", "u10_u9_d3_x5");
    QWidget *cross = view.findChild<QWidget *>("widget_tooth");
    EXPECT_FALSE(cross->isHidden());
    // u9 and u10 become 21 22 in chart order although the string names u10 first; d3 becomes 46,
    // and x5 names no tooth and is dropped.
    EXPECT_EQ(label("label_r1")->text(), "21 22");
    EXPECT_EQ(label("label_l2")->text(), "46");
    EXPECT_TRUE(label("label_l1")->text().isEmpty());
    EXPECT_TRUE(label("label_r2")->text().isEmpty());
    view.placeToothCross();
    EXPECT_EQ(cross->pos(), QPoint(404 - cross->width() - 8, 8));

    view.ReceiveToothLocationShowHide("0");
    EXPECT_TRUE(cross->isHidden());
    view.ReceiveToothLocationShowHide("1");
    EXPECT_FALSE(cross->isHidden());

    QMovie movie(":/images/MovingGraph/kovo_lower.gif");
    view.showMovie(&movie);
    EXPECT_EQ(view.mode(), "movie");
    EXPECT_TRUE(cross->isHidden());
    view.showImage(gradient(10, 10));
    EXPECT_EQ(view.mode(), "image");
    EXPECT_EQ(view.findChildren<QLabel *>().size(), 4);
}

TEST(QWidgetResizeTest, ReportsEachResize)
{
    QWidgetResize frame;
    QSignalSpy resized(&frame, &QWidgetResize::SendQWidgetResize);
    // Qt holds back the resize event of a hidden widget until it is shown, so show() delivers the
    // first report. The platform may add resizes of its own, hence a lower bound.
    frame.resize(300, 200);
    frame.show();
    frame.resize(310, 220);
    EXPECT_GE(resized.count(), 2);
    EXPECT_EQ(frame.objectName(), "QWidgetResize");
}
