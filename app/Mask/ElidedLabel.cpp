/*
 * Cuts the text afresh for each paint and tool tip request, from the current font and contents
 * width, so no shortened copy is stored that a resize could outdate.
 */
#include "Mask/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent) {}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // A hint of 400 becomes 160, while one of 90 stays 90.
    return QSize(std::min(sizeHint().width(), kLeast), QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}

bool ElidedLabel::event(QEvent *event)
{
    // The whole text as the tool tip, only while it is cut.
    if (event->type() == QEvent::ToolTip) {
        if (shownText() == text()) {
            // Returning here keeps QLabel from showing a tip stored while the text was cut.
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        setToolTip(text());
    }
    return QLabel::event(event);
}
