/*
 * Turns a horizontal QSlider into one with two handles that mark a span. lower_ and upper_ hold
 * the values, apart from the base slider's own. Mouse, keys and range changes all end in
 * setLowerValue and setUpperValue, which keep the handles in range and at least one step apart,
 * repaint and emit. Painting and hit testing both take their geometry from the style through
 * initOption, so a handle is grabbed where it is drawn.
 */
#include "Diagnose/SpanSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStylePainter>

#include <algorithm>

SpanSlider::SpanSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    // Changing the range does not touch the two values by itself; this connection pulls them back
    // inside.
    connect(this, &QAbstractSlider::rangeChanged, this, [this] { keepInRange(); });
    lower_ = minimum();
    upper_ = maximum();
}

void SpanSlider::keepInRange()
{
    // The range may be too narrow to keep the handles apart; then they sit on its ends.
    const int lower = std::clamp(lower_, minimum(), std::max(minimum(), maximum() - 1));
    // The upper value is bounded by the new lower one: 20 and 80 in a range that becomes 90 to 100
    // end as 90 and 91.
    const int upper = std::clamp(upper_, std::min(maximum(), lower + 1), maximum());
    setSpan(lower, upper);
}

void SpanSlider::setLowerValue(int value)
{
    // std::clamp needs its low bound not above its high one; the inner max ensures that when
    // upper_ - 1 falls below the minimum.
    const int bounded = std::clamp(value, minimum(), std::max(minimum(), upper_ - 1));
    // An unchanged value emits nothing, which also ends the loop when a slot sets the value again.
    if (bounded == lower_)
        return;
    lower_ = bounded;
    update();
    emit lowerValueChanged(lower_);
    emit spanChanged(lower_, upper_);
}

void SpanSlider::setUpperValue(int value)
{
    const int bounded = std::clamp(value, std::min(maximum(), lower_ + 1), maximum());
    if (bounded == upper_)
        return;
    upper_ = bounded;
    update();
    emit upperValueChanged(upper_);
    emit spanChanged(lower_, upper_);
}

// Each setter stops at the other handle, so the order counts. From 10–20 to 30–40, moving the
// lower one first would stop it at 19. When both values change, spanChanged is emitted twice,
// first with a half-moved span.
void SpanSlider::setSpan(int lower, int upper)
{
    // Move the handle that makes room first.
    if (lower >= upper_) {
        setUpperValue(upper);
        setLowerValue(lower);
    } else {
        setLowerValue(lower);
        setUpperValue(upper);
    }
}

void SpanSlider::initOption(QStyleOptionSlider *option, int value) const
{
    // The base class fills in its own single value; the two lines below replace it so that the
    // style places the wanted handle.
    initStyleOption(option);
    option->sliderPosition = value;
    option->sliderValue = value;
}

QRect SpanSlider::handleRect(Handle handle) const
{
    if (handle == NoHandle)
        return QRect();
    QStyleOptionSlider option;
    initOption(&option, handle == LowerHandle ? lower_ : upper_);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

// x is the left edge of a handle, not its centre, so the usable travel is the groove less one
// handle width: a groove of 110 with a handle of 10 leaves 100 pixels for the range. Either handle
// would do for the width.
int SpanSlider::valueAt(int x) const
{
    QStyleOptionSlider option;
    initOption(&option, lower_);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int span = groove.width() - handle.width();
    return QStyle::sliderValueFromPosition(minimum(), maximum(), x - groove.x(), std::max(1, span),
                                           option.upsideDown);
}

void SpanSlider::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionSlider option;
    initOption(&option, lower_);
    option.subControls = QStyle::SC_SliderGroove;
    painter.drawComplexControl(QStyle::CC_Slider, option);
    for (const Handle h : {LowerHandle, UpperHandle}) {
        // Filling the option afresh for each handle also drops the sunken state set for the one
        // before. The upper handle is painted last and lies on top where they overlap.
        initOption(&option, h == LowerHandle ? lower_ : upper_);
        option.subControls = QStyle::SC_SliderHandle;
        option.activeSubControls = pressed_ == h ? QStyle::SC_SliderHandle : QStyle::SC_None;
        if (pressed_ == h)
            option.state |= QStyle::State_Sunken;
        painter.drawComplexControl(QStyle::CC_Slider, option);
    }
}

void SpanSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || minimum() == maximum()) {
        event->ignore();
        return;
    }
    const QRect lower = handleRect(LowerHandle);
    const QRect upper = handleRect(UpperHandle);
    // Where both handles overlap, take the one on the side of the press.
    if (upper.contains(event->pos()) && (!lower.contains(event->pos()) || event->pos().x() > lower.center().x()))
        pressed_ = UpperHandle;
    else if (lower.contains(event->pos()))
        pressed_ = LowerHandle;
    else {
        // A press on the bare groove moves nothing and is passed on to the parent.
        event->ignore();
        return;
    }
    // last_ outlives the release, so the arrow and page keys go on moving the handle that was
    // pressed last.
    last_ = pressed_;
    // Remembering where inside the handle the press fell keeps it from jumping: with its left edge
    // at 40 and a press at 46 the offset is 6, and a move to 56 asks for the value at 50.
    grabOffset_ = event->pos().x() - handleRect(pressed_).x();
    setSliderDown(true);
    update();
    event->accept();
}

void SpanSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (pressed_ == NoHandle) {
        event->ignore();
        return;
    }
    const int value = valueAt(event->pos().x() - grabOffset_);
    // A handle dragged past the other one stops one step before it; the drag does not switch
    // handles.
    if (pressed_ == LowerHandle)
        setLowerValue(value);
    else
        setUpperValue(value);
    event->accept();
}

void SpanSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (pressed_ == NoHandle || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = NoHandle;
    setSliderDown(false);
    update();
    event->accept();
}

void SpanSlider::keyPressEvent(QKeyEvent *event)
{
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left: case Qt::Key_Down: step = -singleStep(); break;
    case Qt::Key_Right: case Qt::Key_Up: step = singleStep(); break;
    case Qt::Key_PageDown: step = -pageStep(); break;
    case Qt::Key_PageUp: step = pageStep(); break;
    default: QSlider::keyPressEvent(event); return;
    }
    // No range check is needed here, as the setters cut a step that goes too far.
    if (last_ == LowerHandle)
        setLowerValue(lower_ + step);
    else
        setUpperValue(upper_ + step);
    event->accept();
}
