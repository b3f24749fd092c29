/*
 * Keeps a private single-picture copy and draws it through one path: the mouse and wheel change
 * zoomState or the caller's processing state, update() asks for a repaint, and paintEvent crops,
 * scales and adjusts the visible part. The stored pixels are not altered by brightness or
 * contrast, so getImage can apply the current values to the whole picture. A movie label lies over
 * the painted area while collecting and is removed before a picture is shown. Clicks are counted
 * separately by a timer.
 */
#include "HVKWidget/PatientView.h"

#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QWheelEvent>
#include <opencv2/imgproc.hpp>

#include <algorithm>

#include "Diagnose/SImageStatus.h"
#include "Diagnose/ToothLabels.h"
#include "Landing/ShellMessage.h"
#include "Setting/SettingStore.h"
#include "brixImage.h"
#include "processing/matqimage.h"
#include "ui_PatientView.h"

PatientView::PatientView(QWidget *parent) : QWidget(parent), ui(new Ui::PatientView)
{
    ui->setupUi(this);
    // A QWidget subclass paints its style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setMouseTracking(true);
    clickTimer.setSingleShot(true);
    connect(&clickTimer, &QTimer::timeout, this, &PatientView::TimerTimeOut);
    ui->widget_tooth->hide();
}

PatientView::~PatientView()
{
    delete ui;
}

void PatientView::deleteMovieLabel()
{
    // The label does not own its QMovie, so the caller's movie survives this.
    delete movieLabel;
    movieLabel = nullptr;
}

void PatientView::showGrey(cv::Mat image)
{
    deleteMovieLabel();
    viewMode = QStringLiteral("image");
    if (image.empty()) {
        shownImage = cv::Mat();
        zoomState.setImageSize(0, 0);
        return;
    }
    if (image.channels() == 4)
        cv::cvtColor(image, image, cv::COLOR_RGBA2GRAY);
    else if (image.channels() == 3)
        cv::cvtColor(image, image, cv::COLOR_RGB2GRAY);
    // A one-channel image still shares its pixels with the caller here, so a deep copy is needed
    // before the caller changes them.
    image.copyTo(shownImage);
    zoomState.setImageSize(shownImage.cols, shownImage.rows);
    zoomState.fit(width(), height());
    if (zoomState.hasImage())
        update();
}

void PatientView::showImage(cv::Mat image)
{
    showGrey(image);
}

// The status is kept as a bare pointer, not owned: it must outlive its use here, and right-button
// drags write to it. showImage and clearImage leave it set, so it also applies to later pictures.
void PatientView::showImageWithState(cv::Mat image, SImageStatus *status, QString type, QString location)
{
    state = status;
    showGrey(image);
    if (image.empty())
        return;
    patientType = type;
    toothLocation = location;
    refreshToothCross(SettingStore().GetToothShowOnImageSetting());
}

// shownImage is kept under the movie, so getImage still gives the earlier picture.
void PatientView::showMovie(QMovie *movie)
{
    deleteMovieLabel();
    movieLabel = new QLabel(this);
    movieLabel->setGeometry(1, 1, width() - 2, height() - 2);
    movieLabel->setAlignment(Qt::AlignCenter);
    movieLabel->setScaledContents(true);
    movieLabel->setMovie(movie);
    if (movie)
        movie->start();
    movieLabel->show();
    viewMode = QStringLiteral("movie");
    ui->widget_tooth->hide();
}

void PatientView::clearImage()
{
    deleteMovieLabel();
    shownImage = cv::Mat();
    leftPressed = false;
    rightPressed = false;
    zoomState.setScale(1.0f);
    zoomState.setImageSize(0, 0);
    viewMode = QStringLiteral("image");
    ui->widget_tooth->hide();
    patientType.clear();
    toothLocation.clear();
    update();
}

// 50 is neutral for both values, and at 50/50 the Mat comes back sharing its pixels. Callers
// therefore pass a clone, which keeps shownImage out of reach.
cv::Mat PatientView::adjusted(cv::Mat image) const
{
    // Without a processing state the picture is drawn as it is.
    if (!state)
        return image;
    if (state->luminance != 50)
        image = brix_luminance(image, state->luminance);
    if (state->contrast != 50)
        image = brix_contrast(image, state->contrast);
    return image;
}

cv::Mat PatientView::getImage() const
{
    return adjusted(shownImage.clone());
}

void PatientView::placeToothCross()
{
    // Leaves 8 pixels to the right and top: a view 400 wide with a cross 60 wide puts it at x 332.
    // resizeEvent does not do this, so the owner calls it after a size change.
    ui->widget_tooth->move(width() - ui->widget_tooth->width() - 8, 8);
}

void PatientView::refreshToothCross(const QString &showFlag)
{
    fillToothLabels(showFlag, patientType, toothLocation, ui->label_l1, ui->label_r1, ui->label_l2, ui->label_r2,
                    ui->widget_tooth);
}

void PatientView::ReceiveToothLocationShowHide(QString showFlag)
{
    // After clearImage both texts are empty, so a changed setting cannot bring the cross back
    // without a picture.
    if (!patientType.isEmpty() && !toothLocation.isEmpty())
        refreshToothCross(showFlag);
}

bool PatientView::event(QEvent *e)
{
    const QRect area = zoomState.area();
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto *m = static_cast<QMouseEvent *>(e);
        if (!area.contains(m->pos()))
            break;
        if (m->button() == Qt::LeftButton) {
            pressPosition = m->pos();
            leftPressed = true;
            panning = true;
            update();
        } else if (m->button() == Qt::RightButton) {
            pressPosition = m->pos();
            rightPressed = true;
            adjusting = true;
            update();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *m = static_cast<QMouseEvent *>(e);
        if (m->button() == Qt::LeftButton) {
            ++clicks;
            // Each release restarts the 300 ms: releases at 0 and 200 ms are judged at 500 ms as
            // two clicks. Releases are counted because Qt delivers the second press of a double
            // click as another event type.
            clickTimer.start(300);
            if (panning) {
                panning = false;
                leftPressed = false;
                update();
            }
        } else if (m->button() == Qt::RightButton && rightPressed) {
            rightPressed = false;
            adjusting = false;
            update();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *m = static_cast<QMouseEvent *>(e);
        if (panning) {
            zoomState.pan(m->pos().x() - pressPosition.x(), m->pos().y() - pressPosition.y());
            // Makes the next delta relative to this event: a press at x 100 with moves to 110 and
            // 115 pans by 10, then 5.
            pressPosition = m->pos();
            if (leftPressed)
                update();
        } else if (adjusting && state) {
            const int dx = m->pos().x() - pressPosition.x();
            const int dy = m->pos().y() - pressPosition.y();
            // One step per event, however far the mouse went, held within 0 to 100. Right
            // brightens and up raises contrast: dx 12 and dy -3 take 50/50 to 51/51.
            if (dx > 1)
                state->luminance = std::min(100, state->luminance + 1);
            else if (dx < -1)
                state->luminance = std::max(0, state->luminance - 1);
            if (dy > 1)
                state->contrast = std::max(0, state->contrast - 1);
            else if (dy < -1)
                state->contrast = std::min(100, state->contrast + 1);
            pressPosition = m->pos();
            update();
        }
        break;
    }
    case QEvent::Wheel: {
        auto *w = static_cast<QWheelEvent *>(e);
        if (area.contains(w->position().toPoint())) {
            if (w->angleDelta().y() > 0)
                zoomState.zoomIn();
            else
                zoomState.zoomOut();
            update();
        }
        // Accepted even outside the picture, so the wheel does not go on to scroll a parent.
        w->accept();
        return true;
    }
    default:
        break;
    }
    return QWidget::event(e);
}

void PatientView::TimerTimeOut()
{
    clickTimer.stop();
    if (clicks >= 2) {
        if (ready) {
            // If a slot or message box runs its own event loop, another double click arriving
            // meanwhile finds this false and gets only the wait message.
            ready = false;
            QString id;
            // The id must be filled in before emit returns. It only decides whether to go on; the
            // image opened is shownImageId.
            emit SendGetShowImageId(id);
            if (id.isEmpty()) {
                // The owner knows no shown image.
            } else if (shownImageId.isEmpty()) {
                ShellMessage::information(this, tr("Tips"), tr("Please save this picture first"));
            } else if (shownImageId == QLatin1String("movie")) {
                // This marker comes from setShownImageId; showMovie sets only viewMode.
                ShellMessage::information(this, tr("Tips"), tr("Collecting image, please try again later"));
            } else {
                emit Senddoubleclicked(shownImageId);
            }
            ready = true;
        } else {
            ShellMessage::information(this, tr("Tips"), tr("Please wait a moment"));
        }
    }
    clicks = 0;
}

void PatientView::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    if (movieLabel)
        movieLabel->setGeometry(1, 1, width() - 2, height() - 2);
    zoomState.setImageSize(shownImage.cols, shownImage.rows);
    if (zoomState.hasImage()) {
        zoomState.fit(width(), height());
        update();
    }
}

void PatientView::paintEvent(QPaintEvent *)
{
    const ZoomPanCrop::Frame f = zoomState.frame();
    if (!f.visible || shownImage.empty())
        return;
    const cv::Rect crop(f.crop.x(), f.crop.y(), f.crop.width(), f.crop.height());
    cv::Mat scaled;
    // The crop must lie inside shownImage, or OpenCV throws. Scaling comes before adjusting, so
    // brightness and contrast are worked out only for the pixels drawn.
    cv::resize(shownImage(crop), scaled, cv::Size(f.drawn.width(), f.drawn.height()), 0, 0, cv::INTER_LINEAR);
    const QImage picture = MatQImage::Mat2QImage(adjusted(scaled.clone()));
    QPainter painter(this);
    painter.drawTiledPixmap(f.target, QPixmap::fromImage(picture), QPoint(0, 0));
}
