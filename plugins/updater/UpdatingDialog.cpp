/*
 * Draws the updater's frameless box and switches it between two states. It starts busy, with the
 * animation running and the button hidden; setButtonText shows the button as a way to cancel, and
 * showResult ends the busy state for good. The state decides whether a click rejects or accepts
 * the dialog, which is how listeners to rejected() tell a cancel from an acknowledgement.
 */
#include "UpdatingDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

UpdatingDialog::UpdatingDialog(const QString &text, QWidget *parent)
    : QDialog(parent),
      m_animationLabel(new QLabel(this)),
      m_textLabel(new QLabel(this)),
      m_button(new QPushButton(this))
{
    setFixedSize(320, 150);
    // Leaves the corners outside the rounded rectangle of paintEvent see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

    auto *layout = new QVBoxLayout(this);
    layout->addStretch();

    auto *movie = new QMovie(":/loading/images/loading.gif", QByteArray(), m_animationLabel);
    // currentImage() has a size only once a frame is decoded, so the first frame is loaded before
    // its size is taken.
    movie->jumpToFrame(0);
    movie->setScaledSize(movie->currentImage().size());
    m_animationLabel->setMovie(movie);
    m_animationLabel->setAlignment(Qt::AlignCenter);
    movie->start();
    layout->addWidget(m_animationLabel, 0, Qt::AlignCenter);

    m_textLabel->setText(text);
    m_textLabel->setWordWrap(true);
    QFont font = m_textLabel->font();
    font.setPixelSize(16);
    font.setWeight(75);
    m_textLabel->setFont(font);
    QPalette palette = m_textLabel->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 206, 180));
    m_textLabel->setPalette(palette);
    m_textLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_textLabel);
    layout->addStretch();

    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_button);
    row->addStretch();
    layout->addLayout(row);
    layout->addItem(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Maximum));

    m_button->setText(tr("ok"));
    m_button->setMinimumWidth(100);
    m_button->hide();
    m_button->setStyleSheet(
        "QPushButton {   background-color: transparent;   border: 2px solid white;   border-radius: 10px;   "
        "padding: 6px 12px;   color: white;}QPushButton:hover {   background-color: rgb(0, 206, 180);}"
        "QPushButton:pressed {   background-color: rgb(0, 181, 158);}");
    connect(m_button, &QPushButton::clicked, this, &UpdatingDialog::onBtnClicked);
}

void UpdatingDialog::setButtonText(const QString &text)
{
    m_button->setText(text);
    m_button->show();
}

void UpdatingDialog::showResult(const QString &text, bool centred)
{
    // Must be cleared before the button can be clicked, or acknowledging a result would count as a
    // cancel.
    m_busy = false;
    m_animationLabel->hide();
    m_textLabel->setAlignment(centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
    m_textLabel->setIndent(10);
    m_textLabel->setText(text);
    m_button->show();
    // A long text (a failure naming the archive and the folder to unpack it to by hand) makes the
    // box taller instead of being cut off; the width stays.
    layout()->activate();
    // The height is measured after activate(), with the animation hidden and the new text set. A
    // needed height of 110 stays at 150, one of 230 gives 230.
    setFixedSize(width(), qMax(150, layout()->totalHeightForWidth(width())));
}

void UpdatingDialog::setText(const QString &text)
{
    m_textLabel->setText(text);
}

QString UpdatingDialog::text() const
{
    return m_textLabel->text();
}

void UpdatingDialog::onBtnClicked()
{
    if (m_busy)
        reject();
    else
        accept();
    // accept() or reject() has hidden the box by now, so close() does not reject a second time.
    close();
}

void UpdatingDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(38, 41, 48));
    // The inset of one pixel keeps the smoothed edge inside the widget.
    painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 25, 25);
}
