#pragma once
// The large image area of the acquisition page: the acquired image, zoomed with the wheel, moved
// with the left button and made brighter or darker with the right button (on the caller's
// processing state), or the collecting animation. A cross of four labels names the teeth of the
// image per quadrant; a double click asks the page to open the shown image.
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <opencv2/core.hpp>

#include "HVKWidget/ZoomPanCrop.h"

class QLabel;
class QMovie;
class SImageStatus;
namespace Ui {
class PatientView;
}

class PatientView : public QWidget
{
    Q_OBJECT

public:
    explicit PatientView(QWidget *parent = nullptr);
    ~PatientView() override;

    void showImage(cv::Mat image);
    void showImageWithState(cv::Mat image, SImageStatus *state, QString patientType, QString toothLocation);
    // The movie stays the caller's.
    void showMovie(QMovie *movie);
    void clearImage();
    // The whole shown image with the state's brightness and contrast.
    cv::Mat getImage() const;
    void setShownImageId(const QString &id) { shownImageId = id; }
    QString getShownImageId() const { return shownImageId; }
    void placeToothCross();

    QString mode() const { return viewMode; }
    const ZoomPanCrop &zoom() const { return zoomState; }
    int clickCount() const { return clicks; }

signals:
    void Senddoubleclicked(QString imageId);
    // The owner writes the id of the image it considers shown (direct connection).
    void SendGetShowImageId(QString &imageId);

public slots:
    void ReceiveToothLocationShowHide(QString showFlag);
    void TimerTimeOut();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showGrey(cv::Mat image);
    void refreshToothCross(const QString &showFlag);
    cv::Mat adjusted(cv::Mat image) const;
    void deleteMovieLabel();

    Ui::PatientView *ui;
    cv::Mat shownImage;
    ZoomPanCrop zoomState{2, 4};
    QPoint pressPosition;
    bool panning = false;
    bool adjusting = false;
    bool leftPressed = false;
    bool rightPressed = false;
    SImageStatus *state = nullptr;
    QLabel *movieLabel = nullptr;
    QString viewMode = QStringLiteral("image");
    QString shownImageId;
    QString patientType;
    QString toothLocation;
    QTimer clickTimer;
    int clicks = 0;
    bool ready = true;
};
