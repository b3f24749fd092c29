/*
 * Places items row by row, with arrange() doing the work for two callers: setGeometry() lets it
 * move the items, heightForWidth() lets it only measure, so both agree on where rows break. Gaps
 * are looked up anew on every pass: the fixed value first, then the parent, then the item's own
 * style.
 */
#include "quillon/widgets/FlowLayout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), hSpace(hSpacing), vSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing) : hSpace(hSpacing), vSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items until takeAt() hands them out. Past the end takeAt() gives null,
    // which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    items.append(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items.size() ? items.takeAt(index) : nullptr;
}

int FlowLayout::count() const
{
    return items.size();
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    // Takes the largest width and height separately: items of 80x20 and 30x40 give 80x40.
    for (const QLayoutItem *item : items)
        size = size.expandedTo(item->minimumSize());
    int l, t, r, b;
    getContentsMargins(&l, &t, &r, &b);
    const int margin = (l == t && t == r && r == b) ? l : -1;
    size += QSize(2 * margin, 2 * margin);
    return size;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, false);
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), true);
}

int FlowLayout::horizontalGap() const
{
    return hSpace >= 0 ? hSpace : styleGap(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalGap() const
{
    return vSpace >= 0 ? vSpace : styleGap(QStyle::PM_LayoutVerticalSpacing);
}

// Without a parent the gap is -1, which makes arrange() ask the item's widget. A layout's parent
// is either a widget or another layout, so the cast at the end holds; a nested layout takes its
// parent's spacing.
int FlowLayout::styleGap(QStyle::PixelMetric metric) const
{
    QObject *owner = parent();
    if (!owner)
        return -1;
    if (owner->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(owner);
        return widget->style()->pixelMetric(metric, nullptr, widget);
    }
    return static_cast<QLayout *>(owner)->spacing();
}

// Returns the height used, margins included. With width 100, no margins and gaps of 5, three 40x20
// items go to x 0 and 45, then to a second row at y 25, giving 45.
int FlowLayout::arrange(const QRect &rect, bool testOnly) const
{
    int left, top, right, bottom;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect effective = rect.adjusted(left, top, -right, -bottom);
    int x = effective.x();
    int y = effective.y();
    int lineHeight = 0;
    for (QLayoutItem *item : items) {
        const QWidget *widget = item->widget();
        int spaceX = horizontalGap();
        if (spaceX == -1 && widget)
            spaceX = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                    Qt::Horizontal);
        int spaceY = verticalGap();
        if (spaceY == -1 && widget)
            spaceY = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                    Qt::Vertical);
        const QSize hint = item->sizeHint();
        int nextX = x + hint.width() + spaceX;
        const int end = x + hint.width();
        // QRect::right() is x + width - 1, so 99 for a row of 100 from 0. An item ending at 99
        // stays by default and wraps with AtLastColumn. The gap behind the item is not counted.
        const bool pastRow = wrap_ == Wrap::AtLastColumn ? end >= effective.right() : end > effective.right();
        // A row height of 0 means nothing has been placed in the row yet, so an item wider than
        // the row stays there instead of leaving an empty row above it.
        if (pastRow && lineHeight > 0) {
            x = effective.x();
            y = y + lineHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        lineHeight = qMax(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y() + bottom;
}
