/*
 * Arranges items in rows that wrap at the available width, so the height follows from the width.
 * layoutItems() is the single pass behind both the height query and the real placement, which
 * keeps the two in agreement. The layout owns its items from addItem() until takeAt() hands them
 * back.
 */
#include "FlowLayout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), m_hSpace(hSpacing), m_vSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // takeAt(0) returns null once the list is empty, which ends the loop; QLayout does not delete
    // the items of a subclass itself.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::count() const { return m_items.size(); }

QSize FlowLayout::sizeHint() const { return minimumSize(); }

// The width of the widest item and the height of the tallest, plus margins: items of 50x20 and
// 30x40 need 50x40. This is enough for one item per row, not for the full height of all rows.
QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    layoutItems(rect, false);
}

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return layoutItems(QRect(0, 0, width, 0), true); }

int FlowLayout::horizontalSpacing() const
{
    return m_hSpace >= 0 ? m_hSpace : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return m_vSpace >= 0 ? m_vSpace : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

// The spacing comes from the style if the parent is a widget, or from the enclosing layout if this
// one is nested; -1 means nobody has set one.
int FlowLayout::smartSpacing(QStyle::PixelMetric metric) const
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

// Returns the total height including margins. In a width of 100 without margins and with spacings
// of 10, two 50x20 items wrap: the second would start at 60 and end at 110, past right() = 99, so
// it moves to y = 30 and the result is 50.
int FlowLayout::layoutItems(const QRect &rect, bool testOnly) const
{
    const QMargins margins = contentsMargins();
    const QRect effective = rect.adjusted(margins.left(), margins.top(), -margins.right(), -margins.bottom());
    int x = effective.x();
    int y = effective.y();
    int rowHeight = 0;
    for (QLayoutItem *item : m_items) {
        QWidget *widget = item->widget();
        int sx = horizontalSpacing();
        if (sx == -1 && widget)
            sx = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
        int sy = verticalSpacing();
        if (sy == -1 && widget)
            sy = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Vertical);
        const QSize hint = item->sizeHint();
        int nextX = x + hint.width() + sx;
        // The test on rowHeight keeps the first item of a row in place even if it is wider than
        // the row; otherwise it would leave an empty row above it.
        if (x + hint.width() >= effective.right() && rowHeight > 0) {
            x = effective.x();
            y = y + rowHeight + sy;
            nextX = x + hint.width() + sx;
            rowHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        rowHeight = qMax(rowHeight, hint.height());
    }
    return y + rowHeight - rect.y() + margins.bottom();
}
