/*
 * Lays out a fixed 505 by 141 window with a warning picture scaled into a square beside a
 * translatable two-line text; both labels are children and are deleted with it.
 */
#include "Mask/ConnectionTip.h"

#include <QLabel>
#include <QPixmap>

ConnectionTip::ConnectionTip(QWidget *parent) : QWidget(parent)
{
    setObjectName("ConnectionTip");
    setFixedSize(505, 141);
    auto *label = new QLabel(this);
    label->setObjectName("label");
    label->setGeometry(20, 20, 101, 101);
    label->setPixmap(QPixmap(":/patient_icon/images/patient/warning.bmp"));
    label->setScaledContents(true);
    auto *label_2 = new QLabel(tr("Failed to connect to the server.\nPlease check the server!"), this);
    label_2->setObjectName("label_2");
    label_2->setGeometry(150, 60, 351, 31);
    label_2->setFont(QFont("Consolas", 10));
}
