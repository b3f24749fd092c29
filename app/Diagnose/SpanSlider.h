#pragma once
// A horizontal slider with two handles choosing a span: lower and upper value. The handles never
// cross and never meet (lower < upper). Pressing, dragging and releasing a handle emit the usual
// sliderPressed / sliderReleased around the value signals of that handle.
#include <QSlider>

class QStyleOptionSlider;

class SpanSlider : public QSlider
{
    Q_OBJECT

public:
    explicit SpanSlider(QWidget *parent = nullptr);

    int lowerValue() const { return lower_; }
    int upperValue() const { return upper_; }
    // Each setter keeps the other handle out of the way: the value is bounded by the range and
    // by the other handle.
    void setLowerValue(int value);
    void setUpperValue(int value);
    void setSpan(int lower, int upper);

    enum Handle { NoHandle, LowerHandle, UpperHandle };
    Handle pressedHandle() const { return pressed_; }
    QRect handleRect(Handle handle) const;

signals:
    void lowerValueChanged(int value);
    void upperValueChanged(int value);
    void spanChanged(int lower, int upper);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void initOption(QStyleOptionSlider *option, int value) const;
    int valueAt(int x) const;
    void keepInRange();

    int lower_ = 0;
    int upper_ = 0;
    Handle pressed_ = NoHandle;
    Handle last_ = LowerHandle;
    int grabOffset_ = 0;
};
