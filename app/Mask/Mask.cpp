/*
 * Requests a repaint from each timer tick and draws the ring at the current angle, centred on
 * (100, 100) whatever the widget's size.
 */
#include "Mask/Mask.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "ui_Mask.h"

Mask::Mask(QWidget *parent) : QWidget(parent), ui(new Ui::Mask), timer(new QTimer(this))
{
    ui->setupUi(this);
    connect(timer, &QTimer::timeout, this, &Mask::updaterRotation);
    timer->start(1);
}

Mask::~Mask()
{
    delete ui;
}

void Mask::updaterRotation()
{
    currentAngle = (currentAngle + 1) % 360;
    update();
}

void Mask::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.translate(100, 100);
    // Halves the 80-unit ring to 40 pixels across.
    painter.scale(0.5, 0.5);
    QConicalGradient gradient(0, 0, 0);
    gradient.setColorAt(0, QColor(QStringLiteral("#3BB6FE")));
    gradient.setColorAt(1, QColor(QStringLiteral("#FFFFFF")));
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    const QRectF outer(-40, -40, 80, 80);
    QPainterPath arc;
    arc.moveTo(0, 0);
    arc.arcTo(outer, 0, 270);
    QPainterPath hole;
    // Cuts a 70-unit disc out of the three-quarter pie, leaving a band 5 units wide.
    hole.addEllipse(outer.adjusted(5, 5, -5, -5));
    // Turns gradient and shape together, since both use painter coordinates.
    painter.rotate(currentAngle);
    painter.drawPath(arc.subtracted(hole));
}
