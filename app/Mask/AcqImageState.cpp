/*
 * Builds two frameless, window-modal windows in code: one with a caption above a percent bar, one
 * with no content. Jobs drive the first through its two Receive slots, and what they set stays
 * until the next call. resetProgress() returns the bar to 0 but leaves the caption as it was.
 */
#include "Mask/AcqImageState.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStyleOption>

#include "Tools/FramelessHelper.h"

AcqImageState::AcqImageState(QWidget *parent) : QWidget(parent)
{
    setObjectName("AcqImageState");
    resize(480, 72);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName("progressBar");
    progressBar->setGeometry(10, 40, 471, 23);
    label_text = new QLabel("Processing", this);
    label_text->setObjectName("label_text");
    label_text->setGeometry(8, 8, 471, 21);
    label_text->setAlignment(Qt::AlignCenter);

    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    helper = FramelessHelper::attachDialog(this, 30, this);
    resetProgress();
}

void AcqImageState::resetProgress()
{
    progressBar->setTextVisible(true);
    progressBar->setOrientation(Qt::Horizontal);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
}

QString AcqImageState::text() const
{
    return label_text->text();
}

int AcqImageState::value() const
{
    return progressBar->value();
}

void AcqImageState::ReceiveSetText(QString text)
{
    label_text->setText(text);
}

// QProgressBar ignores a value outside its range, so 120 leaves the bar where it was.
void AcqImageState::ReceiveSetprogressBarValue(int value)
{
    progressBar->setValue(value);
}

void AcqImageState::paintEvent(QPaintEvent *)
{
    // A QWidget subclass does not draw its style sheet background by itself, so the style paints
    // it here. The border comes second, or the background could cover it.
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    painter.setPen(QPen(Qt::darkGray, 2));
    painter.drawRect(rect());
}

AcqImage::AcqImage(QWidget *parent) : QWidget(parent)
{
    setObjectName("AcqImage");
    resize(484, 96);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    helper = FramelessHelper::attachDialog(this, 30, this);
}
