#pragma once
// A one-line label that never widens its window: a text longer than the room it is given is drawn
// cut with an ellipsis, and then the whole text is its tool tip. text() stays the whole text.
#include <QLabel>

class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // The text as drawn in the room the label has now.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    static constexpr int kLeast = 160;  // a longer text may be cut down to this width
};
