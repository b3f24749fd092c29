/*
 * Drives a FramelessHelper with synthetic mouse events and checks what they do to a real, shown
 * window. The fixture gives it a 300 by 200 window with a 5-pixel edge band and a 40-pixel drag
 * bar, movable but not resizable; tests that need resizing switch it on themselves. A drag is a
 * press, a move and a release sent to the native window handle, and its outcome is read back from
 * the widget's geometry or state and from the SendMove signal. EdgeHit, which classifies a point
 * against a frame, is tested on plain numbers without a window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "Tools/FramelessHelper.h"

namespace {
// A shown frameless window with its helper set up the way the program's dialogs do it.
class FramelessTest : public ::testing::Test
{
protected:
    // The edge width and the drag bar height are static, so they outlast a test. Setting them here
    // again gives every test 5 and 40, whatever ran before it.
    void SetUp() override
    {
        FramelessHelper::setEdgeWidth(5);
        window.setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
        window.setMinimumSize(100, 80);
        window.setGeometry(200, 200, 300, 200);
        helper = new FramelessHelper(&window);
        helper->attachWidget(&window);
        FramelessHelper::setDragBarHeight(40);
        helper->setMovable(true);
        helper->setResizable(false);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // windowHandle() returns null until the native window exists, so the handle is fetched
        // after show().
        handle = window.windowHandle();
    }

    // Positions count from the window's corner at the moment of sending. Once a drag has moved the
    // window, the same pair names another point on the screen.
    void press(QPoint local, Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(handle, b, {}, local); }
    void move(QPoint local) { QTest::mouseMove(handle, local); }
    void release(QPoint local, Qt::MouseButton b = Qt::LeftButton) { QTest::mouseRelease(handle, b, {}, local); }

    QWidget window;
    FramelessHelper *helper = nullptr;
    QWindow *handle = nullptr;
};
}  // namespace

TEST(EdgeHitTest, BandsAreInclusive)
{
    // With x = 100, width 300 and a band of 5, the left band covers 100 to 105 and the right one
    // 395 to 400. The right edge is x + width, one more than QRect::right() gives.
    const QRect frame(100, 100, 300, 200);
    const struct { QPoint p; bool left, right, top, bottom; } cases[] = {
        {{100, 150}, true, false, false, false},
        {{105, 150}, true, false, false, false},   // x + E is on the left edge
        {{106, 150}, false, false, false, false},  // 6 pixels inside: no edge
        {{400, 150}, false, true, false, false},   // x + w is on the right edge
        {{395, 150}, false, true, false, false},
        {{394, 150}, false, false, false, false},
        {{102, 102}, true, false, true, false},
        {{398, 299}, false, true, false, true},
        {{99, 150}, false, false, false, false},
    };
    for (const auto &c : cases) {
        EdgeHit hit;
        hit.recalculate(c.p, frame, 5);
        EXPECT_EQ(hit.left, c.left) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(hit.right, c.right) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(hit.top, c.top) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(hit.bottom, c.bottom) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(hit.onEdge, c.left || c.right || c.top || c.bottom);
        EXPECT_EQ(hit.topLeft, c.left && c.top);
        EXPECT_EQ(hit.bottomRight, c.right && c.bottom);
    }
    EdgeHit hit;
    // This corner sets the left, top and corner flags first, so the reset has something to clear.
    hit.recalculate({100, 100}, frame, 5);
    hit.reset();
    EXPECT_FALSE(hit.onEdge || hit.left || hit.topLeft);
}

TEST_F(FramelessTest, SharedValuesIgnoreZeroAndAttachOnce)
{
    FramelessHelper::setDragBarHeight(0);
    EXPECT_EQ(FramelessHelper::dragBarHeight(), 40);
    FramelessHelper::setEdgeWidth(0);
    EXPECT_EQ(FramelessHelper::edgeWidth(), 5);
    helper->attachWidget(&window);
    EXPECT_TRUE(helper->isAttached(&window));
    EXPECT_TRUE(window.testAttribute(Qt::WA_MouseTracking));
    EXPECT_TRUE(window.testAttribute(Qt::WA_Hover));
    // A second attach makes no second connection: one restore gives one SendMove.
    QSignalSpy spy(helper, &FramelessHelper::SendMove);
    window.showMaximized();
    QTest::qWait(20);
    press({50, 10});
    move({80, 12});
    EXPECT_EQ(spy.count(), 1);
    release({80, 12});
}

TEST_F(FramelessTest, DragBarMovesTheWindow)
{
    const QPoint start = window.pos();
    // The bar is 40 pixels high and covers rows 0 to 39, so 39 is the last row that drags.
    press({50, 39});
    move({90, 39});
    EXPECT_EQ(window.pos(), start + QPoint(40, 0));
    release({90, 39});

    const QPoint before = window.pos();
    press({50, 40});  // just below the drag bar
    move({90, 40});
    EXPECT_EQ(window.pos(), before);
    release({90, 40});
}

TEST_F(FramelessTest, NonResizableDragsFromEdgesInsideTheBar)
{
    const QPoint start = window.pos();
    press({2, 10});  // on the left edge, inside the drag bar
    move({22, 10});
    EXPECT_EQ(window.pos(), start + QPoint(20, 0));
    EXPECT_EQ(window.size(), QSize(300, 200));
    release({22, 10});
}

TEST_F(FramelessTest, ResizableEdgesResize)
{
    helper->setResizable(true);
    const QRect g = window.geometry();
    press({299, 100});  // right edge
    move({349, 100});
    EXPECT_EQ(window.geometry(), QRect(g.x(), g.y(), 350, 200));
    release({349, 100});

    // An edge inside the drag bar resizes instead of moving.
    const QRect g2 = window.geometry();
    // The pointer travels 20 pixels, from 2 to -18, but the left edge moves 18: it is placed at
    // the pointer, not shifted by the distance. The right side stays, so the width grows from 350
    // to 368.
    press({2, 10});
    move({-18, 10});
    EXPECT_EQ(window.geometry().left(), g2.left() - 18);  // the edge follows the pointer
    EXPECT_EQ(window.geometry().right(), g2.right());
    release({-18, 10});
}

TEST_F(FramelessTest, ResizeLimits)
{
    helper->setResizable(true);
    const QRect g = window.geometry();
    press({299, 100});
    move({-60, 100});  // past the opposite edge: unchanged
    EXPECT_EQ(window.geometry(), g);
    // The same press is still held after the refused step. A right edge at 50 would leave the
    // window narrower than its minimum of 100.
    move({50, 100});   // below the minimum width: the edge stops at the old extent
    EXPECT_EQ(window.geometry(), g);
    release({50, 100});
}

TEST_F(FramelessTest, RightButtonIsConsumedAndChangesNothing)
{
    const QPoint start = window.pos();
    press({50, 10}, Qt::RightButton);
    move({90, 10});
    release({90, 10}, Qt::RightButton);
    EXPECT_EQ(window.pos(), start);
}

TEST_F(FramelessTest, MaximisedRestoresOnDragAndNeedsNewPress)
{
    helper->setResizable(true);
    QSignalSpy spy(helper, &FramelessHelper::SendMove);
    window.showMaximized();
    QTest::qWait(20);
    ASSERT_TRUE(window.isMaximized());
    press({100, 10});
    move({140, 10});
    EXPECT_FALSE(window.isMaximized());
    EXPECT_EQ(spy.count(), 1);
    QTest::qWait(20);
    const QPoint restored = window.pos();
    // The press that restored the window is used up, so going on with the button held neither
    // moves it nor sends a second signal.
    move({180, 10});
    EXPECT_EQ(window.pos(), restored);
    EXPECT_EQ(spy.count(), 1);
    release({180, 10});
}

TEST_F(FramelessTest, MoveRubberBandAppliesOnRelease)
{
    helper->setMoveRubberBand(true);
    const QPoint start = window.pos();
    press({50, 10});
    move({100, 30});
    EXPECT_EQ(window.pos(), start);
    release({100, 30});
    // The whole distance is applied at once: (100, 30) minus (50, 10) is (50, 20).
    EXPECT_EQ(window.pos(), start + QPoint(50, 20));
}

TEST_F(FramelessTest, CursorFollowsEdges)
{
    helper->setResizable(true);
    // No button is held here: the cursor shape comes from hovering alone. (299, 199) lies in the
    // right and bottom bands together, hence the diagonal shape.
    move({299, 100});
    EXPECT_EQ(window.cursor().shape(), Qt::SizeHorCursor);
    move({299, 199});
    EXPECT_EQ(window.cursor().shape(), Qt::SizeFDiagCursor);
    move({150, 100});
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(FramelessTest, RemoveFromDetaches)
{
    helper->removeFrom(&window);
    EXPECT_FALSE(helper->isAttached(&window));
    EXPECT_FALSE(window.testAttribute(Qt::WA_MouseTracking));
}
