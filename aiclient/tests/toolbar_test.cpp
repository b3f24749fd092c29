/*
 * Drives the tool bar through its buttons and checks the emitted signals, the rotation angle and
 * the button pictures. Recorder listens to the bar's signals and writes their names into one list,
 * so order, repeats and unexpected signals all show up in a single comparison. The bar remembers
 * its rotation, and that angle decides which mirror signal each mirror button sends, which is why
 * each case of the rotation test starts with a new bar.
 */
#include "TestFixtures.h"
#include "ToolBarWidget.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace {

struct Recorder {
    explicit Recorder(ToolBarWidget &bar)
    {
        const std::pair<const char *, void (ToolBarWidget::*)()> signalList[] = {
            {"leftTurn", &ToolBarWidget::leftTurn},       {"rightTurn", &ToolBarWidget::rightTurn},
            {"verticalMirror", &ToolBarWidget::verticalMirror}, {"horizontalMirror", &ToolBarWidget::horizontalMirror},
            {"enlarge", &ToolBarWidget::enlarge},         {"shrink", &ToolBarWidget::shrink},
            {"reset", &ToolBarWidget::reset},             {"download", &ToolBarWidget::download},
            {"hideHover", &ToolBarWidget::hideHover}};
        for (const auto &s : signalList) {
            const QString name = s.first;
            // The lambda holds a pointer to this Recorder and the connection lasts as long as the
            // bar, so the bar must not emit once the Recorder is gone. The name is captured by
            // value because s ends with its loop pass.
            QObject::connect(&bar, s.second, [this, name] { got << name; });
        }
    }
    QStringList got;
};

// Looks the button up by object name, which is case-sensitive: "reset" is lower case, the others
// start with a capital. The result is null when no button has that name.
ToolBarButton *button(ToolBarWidget &bar, const char *name)
{
    return bar.findChild<ToolBarButton *>(name);
}

}  // namespace

TEST(ToolBar, QuarterTurnsSwapTheMirrors)
{
    ClientFolder folder;
    struct Case {
        const char *name;
        QStringList clicks;
        int angle;
        QStringList mirrors;  // signals of the vertical, then the horizontal mirror button
    };
    // Angles count clockwise and stay below 360: one left turn from 0 gives 270, and four right
    // turns wrap back to 0. At 90 and 270 the image's axes lie crosswise on the screen, so the
    // vertical button sends horizontalMirror and the other way round; at 0 and 180 each button
    // sends its own signal.
    const Case cases[] = {
        {"fresh", {}, 0, {"verticalMirror", "horizontalMirror"}},
        {"one left", {"LeftTurn"}, 270, {"horizontalMirror", "verticalMirror"}},
        {"one right", {"RightTurn"}, 90, {"horizontalMirror", "verticalMirror"}},
        {"two turns", {"RightTurn", "RightTurn"}, 180, {"verticalMirror", "horizontalMirror"}},
        {"four left", {"LeftTurn", "LeftTurn", "LeftTurn", "LeftTurn"}, 0, {"verticalMirror", "horizontalMirror"}},
        {"four right", {"RightTurn", "RightTurn", "RightTurn", "RightTurn"}, 0, {"verticalMirror", "horizontalMirror"}},
        {"left then right", {"LeftTurn", "RightTurn"}, 0, {"verticalMirror", "horizontalMirror"}},
        {"reset after a turn", {"RightTurn", "reset"}, 0, {"verticalMirror", "horizontalMirror"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ToolBarWidget bar(nullptr);
        for (const QString &name : c.clicks)
            button(bar, qPrintable(name))->click();
        EXPECT_EQ(bar.rotationAngle(), c.angle);
        // Connected after the turns, so that the list holds only the two mirror signals.
        Recorder r(bar);
        button(bar, "VerticalMirror")->click();
        button(bar, "HorizontalMirror")->click();
        EXPECT_EQ(r.got, c.mirrors);
    }
}

TEST(ToolBar, EachButtonEmitsItsSignalOnceAndAPressOnTheBarHidesTheCards)
{
    ClientFolder folder;
    ToolBarWidget bar(nullptr);
    bar.show();
    Recorder r(bar);
    for (const char *name : {"LeftTurn", "RightTurn", "Enlarge", "Shrink", "reset", "Download"})
        QTest::mouseClick(button(bar, name), Qt::LeftButton);
    // The exact match also shows that a click on a button does not count as a press on the bar,
    // which would add "hideHover".
    EXPECT_EQ(r.got, QStringList({"leftTurn", "rightTurn", "enlarge", "shrink", "reset", "download"}));
    r.got.clear();
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(515, 65));  // the rounded corner, outside the buttons
    EXPECT_EQ(r.got, QStringList({"hideHover"}));
    EXPECT_EQ(bar.size(), QSize(520, 70));
}

TEST(ToolBar, TheSecondImageShowsOnlyWhileHoveredAndPressed)
{
    ClientFolder folder;
    ToolBarWidget bar(nullptr);
    bar.show();
    ToolBarButton *b = button(bar, "Enlarge");
    ASSERT_NE(b, nullptr);
    const QPixmap normal(":/Toolbar/image/Enlarge.png");
    const QPixmap second(":/Toolbar/image/Enlarge_hover.png");
    ASSERT_FALSE(normal.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(b->toolTip(), "Enlarge the image");

    QEvent enter(QEvent::Enter);
    // Sent straight to the button, so the result does not depend on where the real mouse pointer
    // is.
    QApplication::sendEvent(b, &enter);
    // Hovering alone changes only the background; the second image also needs a press. Pixmaps
    // have no comparison by content, so both sides are converted to images.
    EXPECT_EQ(b->currentImage().toImage(), normal.toImage());
    EXPECT_EQ(b->background(), QColor(52, 58, 69));
    QTest::mousePress(b, Qt::LeftButton);
    EXPECT_EQ(b->currentImage().toImage(), second.toImage());
    QEvent leave(QEvent::Leave);
    // The mouse button is still down here, yet leaving alone brings back the normal image and a
    // transparent background.
    QApplication::sendEvent(b, &leave);
    EXPECT_EQ(b->currentImage().toImage(), normal.toImage());
    EXPECT_EQ(b->background().alpha(), 0);
    // A release after the pointer has left must still end the pressed state.
    QTest::mouseRelease(b, Qt::LeftButton);
    EXPECT_FALSE(b->isPressedDown());
}
