/*
 * Leads the user through a detector calibration: two exposures, then generating the template file,
 * both from the same start button. remainingExposures decides which of the two a click does. The
 * countdown started by an exposure ends by itself or through a state passed to
 * receiveSig_RQDCState, and only a received image lowers the count. The detector pointer may be
 * null and is tested before use.
 */
#include "KPSensor/Correction.h"

#include <QPainter>
#include <QTimer>

#include "Landing/ShellMessage.h"
#include "RQDSensor.h"
#include "Tools/FramelessHelper.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "ui_Correction.h"

#include <opencv2/core.hpp>

namespace {
const char kSource[] = "Correction";

// 16-bit pixels are divided by 256 to fit 8 bits, so 51200 becomes 200.
QImage toImage(const cv::Mat &mat)
{
    cv::Mat gray;
    if (mat.type() == CV_8UC1)
        gray = mat;
    else
        mat.convertTo(gray, CV_8U, mat.depth() == CV_16U ? 1.0 / 256 : 1.0);
    // This QImage constructor only borrows the pixel buffer, which may be freed with gray on
    // return; copy() gives the result its own pixels.
    return QImage(gray.data, gray.cols, gray.rows, int(gray.step), QImage::Format_Grayscale8).copy();
}
}  // namespace

Correction::Correction(RQDSensor *detector_, int exposure, QWidget *parent)
    : QDialog(parent), ui(new Ui::Correction), detector(detector_), exposureSeconds(exposure)
{
    ui->setupUi(this);
    // The window list and the frame show the title the form shows.
    setWindowTitle(ui->label->text());
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    mover = new FramelessHelper(this);
    mover->attachWidget(this);
    mover->setDragBarHeight(ui->widget_title->height());
    mover->setMovable(true);
    mover->setResizable(false);
    mover->setMoveRubberBand(false);
    mover->setResizeRubberBand(false);
    if (detector)
        detector->RQDCMakeCorrectionFiles();
    remainingExposures = 2;
    ui->label_tips->setText(tr("Standby"));
    ui->label_2->setText(tr("Remaining Exposures") + " " + QString::number(remainingExposures));
    countdownTimer = new QTimer(this);
    connect(countdownTimer, &QTimer::timeout, this, &Correction::expose_TimerTimeOut);
    // The slots are filled from the highest number down: label_img2 first, then label_img1 through
    // updateRemaining.
    imageSlot = ui->label_img2;
}

Correction::~Correction()
{
    delete mover;
    if (detector)
        detector->RQDCExitCalibrationMode();
    delete ui;
}

void Correction::setCountdownTickMs(int ms)
{
    tickMs = ms;
}

void Correction::on_pushButton_start_clicked()
{
    if (remainingExposures > 0) {
        if (detector)
            detector->RQDCExpose(exposureSeconds);
        // The first tick shows 24, and the 25th reaches zero and ends the countdown.
        countdown = 25;
        if (!countdownTimer->isActive()) {
            countdownTimer->start(tickMs);
            ui->pushButton_start->setEnabled(false);
        }
        return;
    }
    bool ok = detector && detector->RQDCGenerateCalibrationTemplateFile();
    // One try has been made already, so generateRetries of 3 would allow four calls in all.
    // Without a detector there is no retry and the failure text is shown.
    for (int attempt = 0; !ok && detector && attempt < generateRetries; ++attempt) {
        QTools::waitMs(retryPauseMs);
        ok = detector->RQDCGenerateCalibrationTemplateFile();
    }
    const QString text =
        ok ? tr("Correction file generated successfully") : tr("Failed to generate calibration file, please try again");
    ui->label_tips->setText(text);
    ShellMessage::information(this, tr("Tips"), text);
    // After a failure the dialog stays open with the count still at zero, so the next click tries
    // to generate again.
    if (ok)
        close();
}

void Correction::expose_TimerTimeOut()
{
    --countdown;
    if (countdown > 0) {
        imageSlot->setText(QString::number(countdown));
        return;
    }
    // Running out of time leaves remainingExposures unchanged, so the same exposure can be started
    // again.
    countdownTimer->stop();
    ui->pushButton_start->setEnabled(true);
    ui->label_tips->setText(tr("Standby"));
    imageSlot->clear();
}

void Correction::on_pushButton_close_clicked()
{
    close();
}

void Correction::stopCountdown()
{
    // Without a running countdown nothing may be touched: clearing the slot's text would also
    // remove a picture already shown there.
    if (countdown <= 0)
        return;
    countdown = 0;
    countdownTimer->stop();
    ui->pushButton_start->setEnabled(true);
    ui->label_tips->setText(tr("Standby"));
    imageSlot->setText(QString());
}

void Correction::updateRemaining()
{
    ui->label_2->setText(tr("Remaining Exposures") + " " + QString::number(remainingExposures));
    if (remainingExposures < 1) {
        ui->pushButton_start->setText(tr("Generate"));
        return;
    }
    // imageSlot moves on to the slot of the next exposure; after the last one it stays where it
    // is.
    if (auto *next = ui->widget_3->findChild<QLabel *>("label_img" + QString::number(remainingExposures)))
        imageSlot = next;
}

void Correction::receiveSig_RQDCState(int sensorState)
{
    // States that arrive while the detector is not calibrating are ignored.
    if (!detector || !detector->RQDCGetCalibrationState())
        return;
    MyLogger::log_qDebug(kSource, "sensorState:", sensorState);
    switch (sensorState) {
    case 2:
        ui->label_tips->setText(tr("Detector disconnected"));
        break;
    case 4:
        ui->label_tips->setText(tr("waiting for exposure"));
        break;
    case 5:
        ui->label_tips->setText(tr("receiving image data"));
        break;
    case 6:
        ui->label_tips->setText(tr("Finished receiving image data"));
        break;
    case 7:
        stopCountdown();
        break;
    case 8:
        // Comes before the message, because stopCountdown sets the tip to "Standby" and would
        // overwrite it.
        stopCountdown();
        ui->label_tips->setText(tr("Unknown error occurred requesting exposure"));
        break;
    case 11:
        stopCountdown();
        ui->label_tips->setText(tr("An error occurred while receiving image data"));
        break;
    case 101: {
        const cv::Mat image = detector->RQDCGetParam().image;
        // An empty image does not count as an exposure, and the countdown keeps running.
        if (image.empty() || image.total() == 0) {
            ui->label_tips->setText(tr("image is empty"));
            break;
        }
        // Must precede setPixmap, since stopping a running countdown clears the slot.
        stopCountdown();
        const QPixmap picture = QPixmap::fromImage(toImage(image));
        imageSlot->setPixmap(picture.scaled(imageSlot->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        imageSlot->setAlignment(Qt::AlignCenter);
        // Lowered only once the picture is placed, because updateRemaining may point imageSlot at
        // the next slot.
        --remainingExposures;
        updateRemaining();
        break;
    }
    default:
        break;
    }
}

void Correction::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Dark), 2));
    // The pen is 2 wide and centred on the outline, so the inset of 1 keeps the whole frame inside
    // the dialog.
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}
