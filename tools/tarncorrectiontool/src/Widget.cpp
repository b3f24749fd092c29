/*
 * Passes the three buttons on to the control and shows what comes back: one debug line per known
 * state, and the picture for an image. Results arrive through slot_TarnStateThread, which copies
 * the control's reading for the states that changed it. State 9 starts an import from inside that
 * slot, so the 12 or 13 it causes enters the slot again before the import call returns.
 */
#include "Widget.h"

#include <QDebug>

#include "processing/matqimage.h"
#include "ui_Widget.h"

Widget::Widget(const QString &rootFolder, QWidget *parent)
    : QWidget(parent), ui_(new Ui::Widget), rootFolder_(rootFolder)
{
    // Also connects the on_pushButton_..._clicked slots by name, so renaming a button or its slot
    // silently cuts the link.
    ui_->setupUi(this);
    ui_->lineEdit->setText(rootFolder_);
    control_ = new TarnControlMode("1", rootFolder_, 5000);
    connect(control_, &TarnControlMode::sig_TarnState, this, &Widget::slot_TarnStateThread);
}

Widget::~Widget()
{
    delete control_;
}

void Widget::on_pushButton_con_clicked()
{
    control_->start();
}

void Widget::on_pushButton_discon_clicked()
{
    // Stops the search and makes later settings and imports be refused; the sensor itself is not
    // disconnected.
    control_->stop(true);
    qDebug() << "close successfully";
}

void Widget::on_pushButton_set_clicked()
{
    if (!control_->setTriggerModel(6, 4))
        qDebug() << "The sensor is not connected";
}

void Widget::showImage()
{
    // The picture window "ss": each image replaces the last one.
    if (!imageWindow_) {
        imageWindow_ = std::make_unique<QLabel>();
        imageWindow_->setWindowTitle("ss");
    }
    // The caller has checked that the image is not empty.
    const QImage image = MatQImage::Mat2QImage(reading_.image);
    imageWindow_->setPixmap(QPixmap::fromImage(image));
    // The window takes the image's size in pixels, so 1300 x 1800 gives a window that large.
    imageWindow_->resize(image.size());
    imageWindow_->show();
}

void Widget::slot_TarnStateThread(int state)
{
    switch (state) {
    case 1: qDebug() << "SENSOR_DISCONNECT"; break;
    case 2:
        qDebug() << "SENSOR_CONNECT";
        reading_ = control_->reading();
        break;
    case 3:
        qDebug() << "SENSOR_Image";
        reading_ = control_->reading();
        if (!reading_.image.empty())
            showImage();
        break;
    case 4: qDebug() << "SENSOR_Imageing"; break;
    case 7: qDebug() << "SENSOR_SetCorrectOption_Fail"; break;
    case 8:
        qDebug() << "SENSOR_SetCorrectOption_Success";
        reading_ = control_->reading();
        break;
    case 9:
        // Copied first, so that the line below names the sensor just found and not the one before
        // it.
        reading_ = control_->reading();
        qDebug() << "SENSOR_NO_CorrectFile : " << reading_.serial;
        if (!control_->importCorrectionFile(rootFolder_ + "/CorrectionFile"))
            qDebug() << "The sensor is not connected";
        break;
    case 10: qDebug() << "SENSOR_CorrectFile_Load_Fail"; break;
    case 11: qDebug() << "SENSOR_CorrectFile_Load_Success"; break;
    case 12: qDebug() << "SENSOR_CorrectFile_Import_Fail"; break;
    case 13: qDebug() << "SENSOR_CorrectFile_Import_Success"; break;
    case 14: qDebug() << "SENSOR_Mistake_SN"; break;
    default: break;
    }
}
