#pragma once
// Gives a frameless top-level window back what the frame gave: dragging by a band along its
// top, resizing by its edges and corners with resize cursors, and optional rubber bands that
// preview the new geometry until the button is released. One helper per window.
#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QMouseEvent;
class QRubberBand;
class QWidget;
class FramelessHelperPrivate;

// Which edges of a window frame a global point lies on.
struct EdgeHit {
    bool onEdge = false;
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
    bool topLeft = false;
    bool bottomLeft = false;
    bool topRight = false;
    bool bottomRight = false;

    void reset() { *this = EdgeHit(); }
    // Bands are edgeWidth + 1 pixels wide, bounds inclusive (x + w counts as the right edge).
    void recalculate(const QPoint &globalPos, const QRect &frame, int edgeWidth);
};

// The state of one attached window.
class WidgetData : public QObject
{
    Q_OBJECT

public:
    WidgetData(FramelessHelperPrivate *helper, QWidget *window);
    ~WidgetData() override;

    QWidget *widget() const { return window; }
    void handleEvent(QEvent *event);
    void updateRubberBand();
    // Gives the window back its saved flags (used when detached explicitly).
    void restoreWindowFlags();

signals:
    void SendMove();

private:
    void handlePress(QMouseEvent *event);
    void handleMove(QMouseEvent *event);
    void handleRelease(QMouseEvent *event);
    void resizeTo(const QPoint &globalPos);
    void updateCursorShape(const QPoint &globalPos);

    FramelessHelperPrivate *d;
    QRubberBand *rubberBand = nullptr;
    QPointer<QWidget> window;
    QPoint dragOffset;
    EdgeHit pressHit;
    EdgeHit hoverHit;
    bool leftHeld = false;
    bool cursorChanged = false;
    bool pressInDragBar = false;
    Qt::WindowFlags savedFlags;
};

class FramelessHelperPrivate
{
public:
    QHash<QWidget *, WidgetData *> widgets;
    bool movable = true;
    bool resizable = true;
    bool resizeRubberBand = false;
    bool moveRubberBand = false;
};

class FramelessHelper : public QObject
{
    Q_OBJECT

public:
    explicit FramelessHelper(QObject *parent = nullptr);
    ~FramelessHelper() override;

    // The helper of a frameless dialog: moved by a top band of dragBarHeight pixels, not
    // resizable, no rubber bands, opened centred on its parent's window each time it is shown. The
    // helper's parent is owner (nullptr: the caller deletes it).
    static FramelessHelper *attachDialog(QWidget *dialog, int dragBarHeight, QObject *owner);

    void attachWidget(QWidget *window);
    void removeFrom(QWidget *window);
    bool isAttached(QWidget *window) const;

    void setMovable(bool movable);
    bool isMovable() const;
    void setResizable(bool resizable);
    bool isResizable() const;
    void setMoveRubberBand(bool on);
    bool isMoveRubberBand() const;
    void setResizeRubberBand(bool on);
    bool isResizeRubberBand() const;

    // Shared by every helper of the process; 0 is ignored.
    static void setDragBarHeight(int height);
    static int dragBarHeight();
    static void setEdgeWidth(int width);
    static int edgeWidth();

signals:
    void SendMove();

public slots:
    void ReceiveMove();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FramelessHelperPrivate *d;
};
