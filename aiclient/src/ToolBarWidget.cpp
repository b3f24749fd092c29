/*
 * Builds a row of picture buttons from a table and turns clicks into signals that tell the
 * receiver what to do with the image. The bar does not touch the image itself: it keeps just the
 * rotation angle, which the turn slots and reset change and the two mirror slots read. The angle
 * is updated before the signal goes out, so a connected slot that asks rotationAngle() gets the
 * new value. Each button tracks hover and press on its own and paints itself from those flags.
 */
#include "ToolBarWidget.h"

#include "Look.h"

#include <QHBoxLayout>
#include <QPainter>

ToolBarButton::ToolBarButton(QWidget *parent, const QString &normalImage, const QString &secondImage,
                             const QString &toolTip)
    : QPushButton(parent), m_normal(normalImage), m_second(secondImage)
{
    setFixedSize(54, 54);
    setToolTip(toolTip);
}

const QPixmap &ToolBarButton::currentImage() const
{
    // Hover alone does not switch the picture, although the second file's name ends in _hover:
    // with m_hovered true and m_pressed false the normal picture stays, and hover shows just in
    // the background.
    return m_hovered && m_pressed ? m_second : m_normal;
}

void ToolBarButton::enterEvent(QEvent *event)
{
    m_hovered = true;
    m_background = QColor(52, 58, 69);
    setCursor(Qt::PointingHandCursor);
    QPushButton::enterEvent(event);
}

void ToolBarButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    // Alpha 0 makes the fill invisible, so the bar's own colour shows through again.
    m_background = QColor(239, 244, 249, 0);
    setCursor(Qt::ArrowCursor);
    QPushButton::leaveEvent(event);
}

void ToolBarButton::mousePressEvent(QMouseEvent *event)
{
    // Set before the base handler, which repaints the button, so that paint already picks the
    // second picture.
    m_pressed = true;
    QPushButton::mousePressEvent(event);
}

void ToolBarButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The base handler emits clicked(). Clearing the flag first means that slots run by the click
    // already see isPressedDown() as false.
    m_pressed = false;
    QPushButton::mouseReleaseEvent(event);
}

// The base paintEvent is not called, so the style draws no frame or text. The picture is stretched
// to 44 by 44, which is 54 less 5 on each side.
void ToolBarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawRoundedRect(rect(), m_radius, m_radius);
    const QPixmap &image = currentImage();
    if (!image.isNull())
        painter.drawPixmap(rect().adjusted(5, 5, -5, -5), image);
}

ToolBarWidget::ToolBarWidget(QWidget *parent) : QWidget(parent)
{
    // Eight buttons of 54 take 432 of the 520, and the layout shares out the remaining 88.
    setFixedSize(520, 70);
    // Shows tool tips even while the window is not the active one.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    struct Button {
        const char *toolTip;
        const char *image;
        void (ToolBarWidget::*slot)();
    };
    // The order of the entries is the order on screen from left to right.
    const Button buttons[] = {
        {"Rotate the image 90 degree to the left", "LeftTurn", &ToolBarWidget::onClickLeftTurn},
        {"Rotate the image 90 degree to the right", "RightTurn", &ToolBarWidget::onClickRightTurn},
        {"The image is vertically mirrored", "VerticalMirror", &ToolBarWidget::onClickVerticalMirror},
        {"The image is horizontally mirrored", "HorizontalMirror", &ToolBarWidget::onClickHorizontalMirror},
        {"Enlarge the image", "Enlarge", &ToolBarWidget::onClickEnlarge},
        {"Shrink the image", "Shrink", &ToolBarWidget::onClickShrink},
        {"Reset all the setting", "reset", &ToolBarWidget::onClickReset},
        {"Download the image to local", "Download", &ToolBarWidget::onClickDownload},
    };
    for (const Button &b : buttons) {
        const QString image = QStringLiteral(":/Toolbar/image/%1").arg(QLatin1String(b.image));
        auto *button = new ToolBarButton(this, image + ".png", image + "_hover.png",
                                         translate(QStringLiteral("ToolBarWidget"), QString::fromUtf8(b.toolTip)));
        button->setObjectName(QLatin1String(b.image));
        connect(button, &QPushButton::clicked, this, b.slot);
        layout->addWidget(button);
    }
}

void ToolBarWidget::onClickLeftTurn()
{
    // Adds 270 instead of subtracting 90, because % keeps the sign in C++: from 0 this gives 270,
    // where -90 % 360 would stay -90 and miss the comparisons in the mirror slots.
    m_angle = (m_angle + 270) % 360;
    emit leftTurn();
}

void ToolBarWidget::onClickRightTurn()
{
    m_angle = (m_angle + 90) % 360;
    emit rightTurn();
}

// At a quarter turn the film's axes are swapped on screen: each button mirrors the axis it
// names as the user sees it.
void ToolBarWidget::onClickVerticalMirror()
{
    // For example, one left turn from 0 gives 270, so this button then emits horizontalMirror().
    // Mirroring leaves m_angle as it is.
    if (m_angle == 90 || m_angle == 270)
        emit horizontalMirror();
    else
        emit verticalMirror();
}

void ToolBarWidget::onClickHorizontalMirror()
{
    if (m_angle == 90 || m_angle == 270)
        emit verticalMirror();
    else
        emit horizontalMirror();
}

void ToolBarWidget::onClickEnlarge() { emit enlarge(); }
void ToolBarWidget::onClickShrink() { emit shrink(); }
void ToolBarWidget::onClickDownload() { emit download(); }

void ToolBarWidget::onClickReset()
{
    m_angle = 0;
    emit reset();
}

void ToolBarWidget::mousePressEvent(QMouseEvent *)
{
    // Without a call to the base handler the press counts as accepted and does not travel on to
    // the parent widget.
    emit hideHover();
}

void ToolBarWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), m_radius, m_radius);
}
