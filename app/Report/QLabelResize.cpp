/*
 * Scales from the kept full-size matrix on each resize, not from the pixmap shown before, so
 * repeated resizing does not blur the picture; without picture data a resize draws nothing new.
 */
#include "Report/QLabelResize.h"

#include <QPixmap>
#include <QResizeEvent>

#include "processing/matqimage.h"

QLabelResize::QLabelResize(QWidget *parent) : QLabel(parent) {}

void QLabelResize::setMat(cv::Mat mat)
{
    mat_ = mat;
}

void QLabelResize::showMat()
{
    clear();
    image_ = MatQImage::Mat2QImage(mat_);
    if (image_.isNull())
        return;
    setAlignment(Qt::AlignCenter);
    setPixmap(QPixmap::fromImage(image_).scaled(width(), height(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void QLabelResize::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (mat_.data)
        showMat();
}
