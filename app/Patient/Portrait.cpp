/*
 * Fits a portrait into a label's current size; the picture is scaled once, so a resized label
 * needs another show().
 */
#include "Patient/Portrait.h"

#include <QLabel>
#include <QPixmap>

#include "Global/Global.h"

namespace Portrait {

QString defaultPath() { return Global::dataPath("/images/icon/headPortrait.jpg"); }

void show(QLabel *label, const QImage &image)
{
    label->setPixmap(QPixmap::fromImage(image.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    label->setAlignment(Qt::AlignCenter);
}

}  // namespace Portrait
