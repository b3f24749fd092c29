/*
 * Moves and resizes attached windows from the mouse events an event filter takes from them.
 * FramelessHelper keeps one WidgetData per window and hands it press, move, release, leave and
 * hover events; the WidgetData remembers where the press fell and applies later moves from that.
 * The switches for moving, resizing and rubber bands sit in FramelessHelperPrivate, which the
 * helper and its WidgetData objects share, so a change acts on windows already attached. A press
 * fixes the kind of drag, and the release ends it and applies a visible band's geometry.
 */
#include "Tools/FramelessHelper.h"

#include "Mask/CustomizeQMessageBox.h"

#include <QEvent>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWidget>

namespace {
// Read afresh at each press or cursor update, so a new value also takes effect for windows
// attached earlier.
int g_edgeWidth = 5;
int g_dragBarHeight = 30;
}  // namespace

// Point and frame must both be in global coordinates.
void EdgeHit::recalculate(const QPoint &p, const QRect &frame, int e)
{
    const int x = frame.x();
    const int y = frame.y();
    const int w = frame.width();
    const int h = frame.height();
    // With x = 100, w = 400 and e = 5, the left band is 100 to 105 and the right band 495 to 500.
    left = p.x() >= x && p.x() <= x + e;
    right = p.x() >= x + w - e && p.x() <= x + w;
    top = p.y() >= y && p.y() <= y + e;
    bottom = p.y() >= y + h - e && p.y() <= y + h;
    // A corner also leaves its two side flags set, so callers test the corners before the sides.
    topLeft = left && top;
    bottomLeft = left && bottom;
    topRight = right && top;
    bottomRight = right && bottom;
    onEdge = left || right || top || bottom;
}

// The flags are recorded at attach time, so what removeFrom later restores is whatever the window
// had at this moment.
WidgetData::WidgetData(FramelessHelperPrivate *helper, QWidget *w)
    : d(helper), window(w), savedFlags(w->windowFlags())
{
    // Without tracking, moves arrive only while a button is held, and the resize cursors could not
    // follow a free pointer.
    w->setAttribute(Qt::WA_MouseTracking, true);
    w->setAttribute(Qt::WA_Hover, true);
    updateRubberBand();
}

WidgetData::~WidgetData()
{
    // The guarded pointer turns null when the window is destroyed first, so this also works after
    // the window has gone.
    if (window) {
        window->setAttribute(Qt::WA_MouseTracking, false);
        window->setAttribute(Qt::WA_Hover, false);
    }
    // The band has no parent widget, so nothing else would delete it.
    delete rubberBand;
}

void WidgetData::restoreWindowFlags()
{
    // Changing the flags of a visible window makes Qt hide it; the caller has to show it again.
    if (window)
        window->setWindowFlags(savedFlags);
}

// One band serves both moving and resizing: it exists while either switch is on and is deleted
// once both are off.
void WidgetData::updateRubberBand()
{
    if (!d->moveRubberBand && !d->resizeRubberBand) {
        delete rubberBand;
        rubberBand = nullptr;
    } else if (!rubberBand) {
        rubberBand = new QRubberBand(QRubberBand::Rectangle);
    }
}

void WidgetData::handleEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        handlePress(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseButtonRelease:
        handleRelease(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseMove:
        handleMove(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::Leave:
        // During a drag the pointer can outrun the window; the cursor shape is kept until the
        // button is up.
        if (!leftHeld && window)
            window->unsetCursor();
        break;
    case QEvent::HoverMove:
        if (d->resizable && window)
            updateCursorShape(window->mapToGlobal(static_cast<QHoverEvent *>(event)->pos()));
        break;
    default:
        break;
    }
}

void WidgetData::handlePress(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    leftHeld = true;
    // This test uses window coordinates, while the edge test below uses global ones.
    pressInDragBar = event->pos().y() < FramelessHelper::dragBarHeight();
    const QRect frame = window->frameGeometry();
    pressHit.recalculate(event->globalPos(), frame, FramelessHelper::edgeWidth());
    // Keeps the grabbed point under the pointer: a window at (200,100) pressed at (260,110) gives
    // (60,10), so a pointer at (300,150) puts it at (240,140).
    dragOffset = event->globalPos() - frame.topLeft();
    // The band starts out exactly over the window, because resizeTo works from the band's own
    // geometry.
    if (rubberBand && ((pressHit.onEdge && d->resizeRubberBand) || (!pressHit.onEdge && d->moveRubberBand))) {
        rubberBand->setGeometry(frame);
        rubberBand->show();
    }
}

void WidgetData::handleMove(QMouseEvent *event)
{
    if (!leftHeld) {
        if (d->resizable)
            updateCursorShape(event->globalPos());
        return;
    }
    // Resizing comes before moving where the bands overlap: with the initial 5 and 30, rows 0 to 5
    // of the window resize it and rows 6 to 29 drag it.
    if (d->resizable && pressHit.onEdge && !window->isMaximized()) {
        resizeTo(event->globalPos());
        return;
    }
    if (!d->movable || !pressInDragBar)
        return;
    if (d->moveRubberBand && rubberBand) {
        // Only the preview moves here; the window follows in handleRelease.
        rubberBand->move(event->globalPos() - dragOffset);
    } else if (window->isMaximized()) {
        // Dragging a maximized window restores it and ends the drag, since dragOffset was measured
        // on the maximized frame. The user must press again to move it.
        window->showNormal();
        leftHeld = false;
        pressInDragBar = false;
        pressHit.reset();
        if (rubberBand && rubberBand->isVisible()) {
            rubberBand->hide();
            window->setGeometry(rubberBand->geometry());
        }
        // Reaches the outside through FramelessHelper::ReceiveMove, which emits the helper's own
        // signal; an ordinary move does not emit it.
        emit SendMove();
    } else {
        window->move(event->globalPos() - dragOffset);
    }
}

void WidgetData::handleRelease(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    leftHeld = false;
    pressInDragBar = false;
    pressHit.reset();
    if (rubberBand && rubberBand->isVisible()) {
        rubberBand->hide();
        window->setGeometry(rubberBand->geometry());
    }
}

// Puts the grabbed edges at the pointer and leaves the others where they were. The distance
// between press point and edge is not kept, so an edge grabbed 3 pixels inside jumps to the
// pointer on the first move.
void WidgetData::resizeTo(const QPoint &p)
{
    // With a band, the window keeps its old geometry during the drag, so the band holds the
    // current state.
    const QRect old = d->resizeRubberBand && rubberBand ? rubberBand->frameGeometry()
                                                        : window->frameGeometry();
    int left = old.left();
    int top = old.top();
    int right = old.right();
    int bottom = old.bottom();
    if (pressHit.topLeft) {
        left = p.x();
        top = p.y();
    } else if (pressHit.bottomLeft) {
        left = p.x();
        bottom = p.y();
    } else if (pressHit.topRight) {
        right = p.x();
        top = p.y();
    } else if (pressHit.bottomRight) {
        right = p.x();
        bottom = p.y();
    } else if (pressHit.left) {
        left = p.x();
    } else if (pressHit.right) {
        right = p.x();
    } else if (pressHit.top) {
        top = p.y();
    } else if (pressHit.bottom) {
        bottom = p.y();
    }
    // Both corners are inclusive: left 100 and right 499 make a width of 400.
    QRect rect(QPoint(left, top), QPoint(right, bottom));
    // Pulling an edge past the opposite one gives an invalid rectangle, and that move is ignored.
    if (!rect.isValid())
        return;
    // Below the minimum, the edge that moved goes back to its last place. With left 100, right 499
    // and a minimum of 300, a pointer at 350 would give 251, so right stays 499. An unchanged left
    // shows that the right edge is the one being dragged.
    if (rect.width() < window->minimumWidth()) {
        if (rect.left() == old.left())
            rect.setRight(old.right());
        else
            rect.setLeft(old.left());
    }
    if (rect.height() < window->minimumHeight()) {
        if (rect.top() == old.top())
            rect.setBottom(old.bottom());
        else
            rect.setTop(old.top());
    }
    if (d->resizeRubberBand && rubberBand)
        rubberBand->setGeometry(rect);
    else
        window->setGeometry(rect);
}

void WidgetData::updateCursorShape(const QPoint &p)
{
    // Edges cannot be dragged in these states, so no resize cursor is offered.
    if (window->isFullScreen() || window->isMaximized()) {
        if (cursorChanged)
            window->unsetCursor();
        return;
    }
    hoverHit.recalculate(p, window->frameGeometry(), FramelessHelper::edgeWidth());
    if (hoverHit.topLeft || hoverHit.bottomRight) {
        window->setCursor(Qt::SizeFDiagCursor);
    } else if (hoverHit.topRight || hoverHit.bottomLeft) {
        window->setCursor(Qt::SizeBDiagCursor);
    } else if (hoverHit.left || hoverHit.right) {
        window->setCursor(Qt::SizeHorCursor);
    } else if (hoverHit.top || hoverHit.bottom) {
        window->setCursor(Qt::SizeVerCursor);
    } else {
        // The flag limits this to a cursor set below, so moving inside the window does not clear
        // one that other code gave it.
        if (cursorChanged) {
            window->unsetCursor();
            cursorChanged = false;
        }
        return;
    }
    cursorChanged = true;
}

FramelessHelper::FramelessHelper(QObject *parent) : QObject(parent), d(new FramelessHelperPrivate) {}

// Ready-made setup for a dialog that can be moved but not resized. The helper does not own the
// dialog.
FramelessHelper *FramelessHelper::attachDialog(QWidget *dialog, int dragBarHeight, QObject *owner)
{
    auto *helper = new FramelessHelper(owner);
    helper->attachWidget(dialog);
    setDragBarHeight(dragBarHeight);
    helper->setMovable(true);
    helper->setResizable(false);
    helper->setMoveRubberBand(false);
    helper->setResizeRubberBand(false);
    // No window manager places a frameless dialog: the program does, so that it and every box over it
    // know where it stands.
    CustomizeQMessageBox::centreWhenShown(dialog);
    return helper;
}

FramelessHelper::~FramelessHelper()
{
    // Works on a copy of the keys because take() changes the hash. The keys serve for lookup alone
    // and are not dereferenced, as a window may already be gone.
    const QList<QWidget *> keys = d->widgets.keys();
    for (QWidget *w : keys)
        delete d->widgets.take(w);
    delete d;
}

void FramelessHelper::attachWidget(QWidget *window)
{
    // A second attach would replace the entry and leave the first WidgetData without an owner.
    if (!window || d->widgets.contains(window))
        return;
    auto *data = new WidgetData(d, window);
    connect(data, &WidgetData::SendMove, this, &FramelessHelper::ReceiveMove);
    d->widgets.insert(window, data);
    window->installEventFilter(this);
}

// For a window that is not attached, or null, take() yields null and nothing happens.
void FramelessHelper::removeFrom(QWidget *window)
{
    WidgetData *data = d->widgets.take(window);
    if (!data)
        return;
    window->removeEventFilter(this);
    // Must come before the delete, since the saved flags live in data.
    data->restoreWindowFlags();
    delete data;
}

bool FramelessHelper::isAttached(QWidget *window) const
{
    return d->widgets.contains(window);
}

void FramelessHelper::setMovable(bool movable) { d->movable = movable; }
bool FramelessHelper::isMovable() const { return d->movable; }
void FramelessHelper::setResizable(bool resizable) { d->resizable = resizable; }
bool FramelessHelper::isResizable() const { return d->resizable; }

// The loop creates or removes the bands of windows already attached; later ones get theirs in the
// WidgetData constructor.
void FramelessHelper::setMoveRubberBand(bool on)
{
    d->moveRubberBand = on;
    for (WidgetData *data : qAsConst(d->widgets))
        data->updateRubberBand();
}

bool FramelessHelper::isMoveRubberBand() const { return d->moveRubberBand; }

void FramelessHelper::setResizeRubberBand(bool on)
{
    d->resizeRubberBand = on;
    for (WidgetData *data : qAsConst(d->widgets))
        data->updateRubberBand();
}

bool FramelessHelper::isResizeRubberBand() const { return d->resizeRubberBand; }

void FramelessHelper::setDragBarHeight(int height)
{
    if (height != 0)
        g_dragBarHeight = height;
}

int FramelessHelper::dragBarHeight() { return g_dragBarHeight; }

void FramelessHelper::setEdgeWidth(int width)
{
    if (width != 0)
        g_edgeWidth = width;
}

int FramelessHelper::edgeWidth() { return g_edgeWidth; }

void FramelessHelper::ReceiveMove()
{
    emit SendMove();
}

bool FramelessHelper::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Leave:
    case QEvent::HoverMove:
        if (auto *w = qobject_cast<QWidget *>(watched)) {
            if (WidgetData *data = d->widgets.value(w)) {
                data->handleEvent(event);
                // The event stops here: an attached window's own handlers do not see these five
                // event types, whatever the button or the switches.
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
