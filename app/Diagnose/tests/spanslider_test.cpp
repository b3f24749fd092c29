// The two-handle span slider: the handles neither cross nor meet, by code, mouse or keys.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "Diagnose/SpanSlider.h"

namespace {

// Starts each test with a visible slider whose handles sit at the two ends of 1 to 255.
struct Slider {
    Slider()
    {
        // The range comes first because the setters keep the handles inside it.
        s.setRange(1, 255);
        s.setSpan(1, 255);
        s.resize(300, 24);
        s.show();
        // EXPECT is used because the fatal ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&s));
    }
    SpanSlider s;
};

}  // namespace

TEST(SpanSlider, SettersStopOneShortOfTheOtherHandle)
{
    Slider f;
    QSignalSpy lower(&f.s, &SpanSlider::lowerValueChanged);
    QSignalSpy upper(&f.s, &SpanSlider::upperValueChanged);
    // Trace of the counts: upper goes 255 to 100, lower goes 1 to 99, and asking upper for 10
    // leaves it at 100 without a signal. Then lower returns to 1 and upper to 255, which makes two
    // signals for each handle.
    f.s.setUpperValue(100);
    f.s.setLowerValue(150);
    EXPECT_EQ(f.s.lowerValue(), 99);
    f.s.setUpperValue(10);
    EXPECT_EQ(f.s.upperValue(), 100);
    f.s.setLowerValue(-5);
    EXPECT_EQ(f.s.lowerValue(), 1);
    f.s.setUpperValue(999);
    EXPECT_EQ(f.s.upperValue(), 255);
    EXPECT_EQ(lower.count(), 2);
    EXPECT_EQ(upper.count(), 2);
    // No signal when nothing changes.
    f.s.setLowerValue(1);
    EXPECT_EQ(lower.count(), 2);
    // A span past the current upper handle moves the upper one first.
    f.s.setSpan(200, 220);
    EXPECT_EQ(f.s.lowerValue(), 200);
    EXPECT_EQ(f.s.upperValue(), 220);
}

TEST(SpanSlider, NarrowedRangeKeepsTheHandlesApart)
{
    Slider f;
    f.s.setRange(10, 20);
    EXPECT_EQ(f.s.lowerValue(), 10);
    EXPECT_EQ(f.s.upperValue(), 20);
    f.s.setSpan(15, 16);
    // Both handles, at 15 and 16, lie above the new maximum of 5. Clamping each on its own would
    // put both on 5, so one has to give way.
    f.s.setRange(1, 5);
    EXPECT_LT(f.s.lowerValue(), f.s.upperValue());
    EXPECT_LE(f.s.upperValue(), 5);
}

TEST(SpanSlider, DraggingAHandlePressesMovesAndReleases)
{
    Slider f;
    QSignalSpy pressed(&f.s, &QAbstractSlider::sliderPressed);
    QSignalSpy released(&f.s, &QAbstractSlider::sliderReleased);
    QSignalSpy lower(&f.s, &SpanSlider::lowerValueChanged);
    QSignalSpy upper(&f.s, &SpanSlider::upperValueChanged);
    // The press point comes from the handle's own rectangle, so the test does not depend on the
    // style's handle size.
    const QPoint start = f.s.handleRect(SpanSlider::LowerHandle).center();
    QTest::mousePress(&f.s, Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(f.s.pressedHandle(), SpanSlider::LowerHandle);
    // The move event is built by hand so that it carries the left button as held down.
    QMouseEvent move(QEvent::MouseMove, start + QPoint(100, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.s, &move);
    // 100 of 300 pixels is about a third of the travel, roughly 85 steps, so the bound of 50
    // leaves room for the style's margins.
    EXPECT_GT(f.s.lowerValue(), 50);
    EXPECT_GE(lower.count(), 1);
    // Dragged past the upper handle it stops one short of it.
    QMouseEvent far(QEvent::MouseMove, start + QPoint(1000, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.s, &far);
    EXPECT_EQ(f.s.lowerValue(), 254);
    EXPECT_EQ(f.s.upperValue(), 255);
    EXPECT_EQ(upper.count(), 0);
    QTest::mouseRelease(&f.s, Qt::LeftButton, Qt::NoModifier, start + QPoint(1000, 0));
    EXPECT_EQ(released.count(), 1);
    EXPECT_EQ(f.s.pressedHandle(), SpanSlider::NoHandle);

    // With both handles at the right end, a press there takes the upper handle, which can move left.
    const QPoint right = f.s.handleRect(SpanSlider::UpperHandle).center() + QPoint(2, 0);
    QTest::mousePress(&f.s, Qt::LeftButton, Qt::NoModifier, right);
    EXPECT_EQ(f.s.pressedHandle(), SpanSlider::UpperHandle);
    QMouseEvent back(QEvent::MouseMove, right - QPoint(1000, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.s, &back);
    // The lower handle is still at 254, so 255 is the lowest value the upper one may take, however
    // far left the mouse goes.
    EXPECT_EQ(f.s.upperValue(), 255);
    QTest::mouseRelease(&f.s, Qt::LeftButton, Qt::NoModifier, right);
}

TEST(SpanSlider, ArrowKeysMoveTheLastHandleWithinBounds)
{
    Slider f;
    // With no free value between the handles, Right can't move the lower one, while Left still
    // can. No handle has been pressed yet, and the keys act on the lower one.
    f.s.setSpan(10, 11);
    f.s.setFocus();
    QTest::keyClick(&f.s, Qt::Key_Right);
    EXPECT_EQ(f.s.lowerValue(), 10);
    QTest::keyClick(&f.s, Qt::Key_Left);
    EXPECT_EQ(f.s.lowerValue(), 9);
    EXPECT_EQ(f.s.upperValue(), 11);
}
