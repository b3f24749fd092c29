/*
 * Shows one selectable picture tile and reports presses and double clicks under its object name.
 * The tile never toggles itself on a click: its owner calls switchPixmap(), which flips the state
 * and loads the picture currentPicture() names.
 */
#include "FullMouth/FullMouthSingleType.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>

FullMouthSingleType::FullMouthSingleType(QString picture, QString name, QWidget *parent)
    : QWidget(parent), m_qstrPicture(std::move(picture))
{
    setObjectName(name);
    setWindowTitle(QStringLiteral("Form"));
    setFixedSize(240, 160);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    label_pixmap = new QLabel(QStringLiteral("TextLabel"), this);
    label_pixmap->setObjectName(QStringLiteral("label_pixmap"));
    // Setting the minimum enlarges the label at once, so the constructor's switchPixmap() already
    // scales to 240x160, before the layout has run.
    label_pixmap->setMinimumSize(240, 160);
    label_pixmap->setAlignment(Qt::AlignCenter);
    layout->addWidget(label_pixmap);
    // Starts highlighted so that this first toggle leaves a plain tile.
    m_bChecked = true;
    switchPixmap();
}

QString FullMouthSingleType::currentPicture() const
{
    if (!m_bChecked)
        return m_qstrPicture;
    QString path = m_qstrPicture;
    // Needs a dot and a three-letter extension: "FMS1.png" becomes "FMS1_click.png".
    return path.insert(path.size() - 4, QStringLiteral("_click"));
}

void FullMouthSingleType::switchPixmap()
{
    // The state flips even if the file is missing; the label then keeps what it showed.
    m_bChecked = !m_bChecked;
    const QString path = currentPicture();
    if (!QFile::exists(path))
        return;
    QPixmap pixmap(path);
    label_pixmap->setPixmap(pixmap.scaled(label_pixmap->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    label_pixmap->setAlignment(Qt::AlignCenter);
}

void FullMouthSingleType::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    emit SendClicked(objectName());
}

void FullMouthSingleType::mouseDoubleClickEvent(QMouseEvent *event)
{
    QWidget::mouseDoubleClickEvent(event);
    // Qt delivers a press before the double click, so SendClicked has already gone out for this
    // tile.
    emit SendOpen(objectName());
}
