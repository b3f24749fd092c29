/*
 * Shows round colour swatches in a grid below a title bar and reports the colour that is picked. A
 * released swatch sends its index and then its colour: the index goes to ColorWidget::setChecked,
 * which moves the mark, and the colour is passed on as the pop-up's own signal. Each swatch holds
 * its own mark and paints from it, so changing a mark needs a repaint as well. The pop-up hides
 * itself when it loses the focus.
 */
#include "ColorWidget.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QPainter>

#include "Look.h"

ColorItemWidget::ColorItemWidget(const QColor &color, int index, bool marked, QWidget *parent)
    : QWidget(parent), m_color(color), m_index(index), m_marked(marked)
{
}

void ColorItemWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(rect());
    // The mark is inset by 4 pixels on each side: a 16 by 16 swatch gets an 8 by 8 mark in its
    // middle.
    if (m_marked)
        painter.drawPixmap(rect().adjusted(4, 4, -4, -4), QPixmap(QStringLiteral(":/Icon/image/selected.png")));
}

void ColorItemWidget::enterEvent(QEvent *) { setCursor(Qt::PointingHandCursor); }
void ColorItemWidget::leaveEvent(QEvent *) { setCursor(Qt::ArrowCursor); }

// The index goes out first, so over direct connections the mark has moved before a listener hears
// of the colour. The button is not checked, and a swatch that is already marked reports again.
void ColorItemWidget::mouseReleaseEvent(QMouseEvent *)
{
    emit itemClicked(m_index);
    emit colorChanged(m_color);
}

ColorTitleWidget::ColorTitleWidget(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 4, 0, 4);
    m_label = new QLabel(text, this);
    setPanelTextColor(m_label);
    m_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label);
}

void ColorTitleWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor band(69, 75, 86);
    painter.setPen(band);
    painter.setBrush(band);
    painter.drawPath(roundedRectPath(rect(), 5, TopLeftCorner | TopRightCorner));
}

ColorWidget::ColorWidget(const QStringList &colors, const QString &current, int columns, QWidget *parent)
    : QWidget(parent)
{
    // Lets the pop-up take the focus, whose loss is what hides it in focusOutEvent.
    setFocusPolicy(Qt::StrongFocus);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ColorTitleWidget(translate(QStringLiteral("ColorWidget"), QStringLiteral("Colors")), this));
    m_grid = new QGridLayout;
    m_grid->setSpacing(10);
    m_grid->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(m_grid);
    int row = 0, column = 0;
    for (int i = 0; i < colors.size(); ++i) {
        // The texts are compared, not the colours: "#FF0000" does not match "#ff0000", and without
        // a match no swatch starts out marked.
        auto *item = new ColorItemWidget(QColor(colors.at(i)), i, colors.at(i) == current, this);
        item->setFixedSize(16, 16);
        connect(item, &ColorItemWidget::itemClicked, this, &ColorWidget::setChecked);
        connect(item, &ColorItemWidget::colorChanged, this, &ColorWidget::colorChanged);
        m_grid->addWidget(item, row, column);
        m_items.append(item);
        // With 4 columns, the swatch of index 5 lands in row 1, column 1. A column count of 0 or
        // less is never reached, which leaves all swatches in one row.
        if (++column == columns) {
            column = 0;
            ++row;
        }
    }
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
}

// All marks are cleared first, so at most one swatch stays marked; an index outside the list
// leaves none.
void ColorWidget::setChecked(int index)
{
    m_checked = index;
    for (ColorItemWidget *item : m_items) {
        item->setMarked(false);
        item->update();
    }
    if (index >= 0 && index < m_items.size()) {
        m_items.at(index)->setMarked(true);
        m_items.at(index)->update();
    }
}

void ColorWidget::clearChecked()
{
    for (ColorItemWidget *item : m_items) {
        item->setMarked(false);
        item->update();
    }
}

void ColorWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::white);
    painter.setBrush(Qt::white);
    painter.drawPath(roundedRectPath(rect(), 10, 15));
    // RelativeSize takes the radii as percentages of half the width and height: a pop-up of 200 by
    // 100 gets 10 and 12.5 pixels.
    painter.setPen(QPen(Qt::gray, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect(), 10, 25, Qt::RelativeSize);
}

void ColorWidget::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    hide();
}
