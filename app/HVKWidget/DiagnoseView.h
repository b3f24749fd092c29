#pragma once
// One image of the diagnosis page: the processed picture with zoom and pan, brightness and
// contrast by right-dragging, length and angle measurements kept on the data server, the
// millimetre factor, the rulers and lenses, and the KP post-processing pass. The pictures and
// states live in the model (DiagnoseInfo) and the patient's image record, keyed by the view's
// object name, which is the image id. GUI thread only.
#include <QColor>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <functional>

#include <opencv2/core.hpp>

#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/SImageStatus.h"
#include "HVKWidget/DiagnoseViewMath.h"
#include "HVKWidget/VisiblePart.h"
#include "HVKWidget/ZoomPanCrop.h"

class DiagnoseAnnotation;
class DiagnoseViewTool;
class Patient;
class QMovie;
class QPainter;
class Service;

namespace Ui {
class DiagnoseView;
}

class DiagnoseView : public QWidget
{
    Q_OBJECT
    // Pens of the rulers and of the cursor read-outs; the application style sheet sets them.
    Q_PROPERTY(QColor rulerColor READ rulerColor WRITE setRulerColor)
    Q_PROPERTY(QColor readoutColor READ readoutColor WRITE setReadoutColor)

public:
    enum ViewSendCommand {
        VIEW_CLOSE = 0,
        VIEW_MAXIMIZE = 1,
        VIEW_RECOVER = 2,
        VIEW_CLICKED = 3,
        VIEW_MEASURE_NONE = 6,
        VIEW_MEASURE_CHOSEN = 7,
        VIEW_MEASURE_DONE = 8,
        VIEW_ZOOM_CHANGED = 9,
        VIEW_IMAGE_ADJUSTED = 10,
        VIEW_ADJUSTMENT_DONE = 12,  // a brightness/contrast drag ended: it is one step
        VIEW_MEASURES_CHANGED = 13,
        VIEW_STATUS_SAVED = 14,
    };
    Q_ENUM(ViewSendCommand)

    DiagnoseView(DiagnoseInfo *model, const QString &id, Patient *patient, Service *service,
                 QWidget *parent = nullptr);
    ~DiagnoseView() override;

    // Selection: exactly one view of the page is the clicked one.
    void clickState();
    void defaultState();
    void firstClick();
    void setClickImageId(const QString &id);
    bool isClickedView() const { return isClicked; }

    // "indexChange" reloads the measurements; a clicked view rebuilds its picture.
    void processing(const QString &command);
    // "setRatioZoom": the image record's zoom; "selfAdaptionZoom": fit the view.
    void setZoom(const QString &command);
    void toggleMaximize();
    void setMeasureColor(const QColor &color) { measureColor = color; }

    // "measurementL", "measurementA" arm or disarm a tool; "measurementDelete" deletes the checked one.
    void measurement(const QString &command);
    void loadMeasurement();
    // Asks the server for the shown state's measurements and shows what it holds.
    void showStoredMeasures();
    // Asks the server for the shown state's measurements and shows them when they differ from the
    // view's (changed on another workstation); nothing while a change of the view's is on its way.
    void checkStoredMeasures();
    // The check asked while the view's requests were on their way, now (nothing when none was asked).
    void checkStoredMeasuresAgain();
    // The image record took another millimetre factor (the server's).
    void storedFactorTaken();
    // A measurement request of the view is on its way (its add, an update, a delete, the list).
    bool measureSavePending() const
    {
        return addInFlight || !drawingsKept.isEmpty() || measuresAsked > 0 ||
               (model && model->measureSaving(objectName()));
    }
    // The model deleted every measurement item: the view lets go of its references.
    void forgetMeasureItems();
    void updateMeasurement(const QString &command);
    // Calibrates the millimetre factor from the checked length, which is realLength in unit. The
    // factor is stored on the model's worker; done hears (also when the view went meanwhile)
    // whether the server stored it.
    void updateMeasurementFactor(float realLength, QString unit, std::function<void(bool ok)> done);
    bool calibrating() const { return calibrationsAsked > 0; }

    void setToothLabels(const QString &flag, const QString &patientType, const QString &toothLocation);
    // The view's bar says that the image was deleted on another workstation (its saves are refused).
    void showDeletedElsewhere();
    bool deletedElsewhereShown() const;
    void refreshToothLabels(const QString &flag);

    void dealKPSensor(cv::Mat inputImage, cv::Mat &outputImage, SImageStatus sImageStatus);

    // The stored pixel under a widget pixel, and the widget pixels where stored pixels are drawn.
    QPoint storedPoint(const QPoint &widget) const;
    QVector<QPoint> widgetPoints(const QVector<QPoint> &stored) const;

    // What the last paint left, for the page and for checks.
    float currentZoom() const { return zoom; }
    QRect area() const { return imageArea; }
    DiagnoseViewMath::Placement placement() const;
    QRect zoomedArea() const { return zoomedRect; }
    QString currentUnit() const { return unit; }
    float unitPixels() const { return pixelsPerUnit; }
    const QList<DiagnoseAnnotation *> &measureItems() const { return annotations; }
    const QList<DiagnoseAnnotation *> &lengthItems() const { return lengthAnnotations; }
    const QList<DiagnoseAnnotation *> &angleItems() const { return angleAnnotations; }
    int chosenLength() const { return selectedLength; }
    int chosenAngle() const { return selectedAngle; }
    bool lengthToolArmed() const { return lengthToolOn; }
    bool angleToolArmed() const { return angleToolOn; }
    QVector<QPoint> pointsInProgress() const { return pendingPoints; }
    int visibleRebuilds() const { return visiblePart.rebuilds(); }
    bool loadingShown() const;
    // The lens centre of the last paint, or (-1, -1) when no lens was drawn.
    QPoint lastLensCentre() const { return lensCentre; }

    QColor rulerColor() const { return rulerPen; }
    void setRulerColor(const QColor &c) { rulerPen = c; }
    QColor readoutColor() const { return readoutPen; }
    void setReadoutColor(const QColor &c) { readoutPen = c; }

signals:
    void clicked(QString flag, QString clickingViewId);
    void viewCommand(DiagnoseView::ViewSendCommand command);
    void SendKPSensorProcessing(QStringList values);
    void SendSetPreview();

public slots:
    void toolSolt(QString flag);
    void TimerTimeOut();
    void ReceiveMagnifierFlash(QStringList values);
    void ReceiveClicked(QString id);
    void ReceiveOperation(QString guid, QString type);
    void ReceiveRQDPro(int type, int count, bool send);

protected:
    bool event(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Drawn {
        double value = 0;
        bool hover = false;
    };

    void fitZoom();
    // Stored pixels per displayed pixel's side: the zoom figure is the view's zoom times it.
    float displayScale() const;
    // Rows at the top that the view's tool bar covers; the picture is placed below them.
    int toolBarHeight() const;
    void readUnitAndScale();
    void showValuesAnew();
    DiagnoseViewMath::Orientation orientation() const;
    SImageStatus currentState() const;
    void storeCurrentState(const SImageStatus &state, bool upload);
    void leftRelease();
    void rightRelease();
    // Ends the drawing in hand: what it drew is stored already, or kept for the add on its way.
    void finishDrawing();
    // The drawings kept while an add was on its way, once it is answered: the one it stores takes
    // the points drawn on it, the others are added one at a time in drawing order (only those of
    // the state shown), then the drawing in hand.
    void storeNextDrawing();
    // At the view's end: what is kept for the add on its way goes to the model after it.
    void handOverDrawings();
    // Stores the drawing in hand once it has the points of a measurement (2 for a length, 3 for
    // an angle) and keeps it up to date with every further point, so that what is shown is kept.
    void keepDrawing();
    // The value of raw-image points as the painting shows it: the length, or the last vertex's angle.
    double drawnValue(const QVector<QPoint> &rawPoints, bool isLength) const;
    void moveWhileClicked(const QPoint &pos);
    // A length of raw-image points in the view's unit.
    double measureLength(const QVector<QPoint> &rawPoints) const;
    // The angle at a vertex of raw-image points (0 without both neighbours).
    static double angleValue(const QVector<QPoint> &rawPoints, int vertex);
    // Sends a new measurement (inHand: the drawing in hand's); the item comes with the server's
    // answer (measurementAdded).
    void addMeasurement(const QVector<QPoint> &points, bool isLength, bool inHand);
    MeasureFields newMeasure(const QVector<QPoint> &points, bool isLength, int order) const;
    void measurementAdded(const DiagnoseInfo::MeasureAnswer &answer);
    void measurementDeleted(const QString &guid, const DiagnoseInfo::MeasureAnswer &answer);
    void showMeasures(const QVector<QStringList> &measures);
    DiagnoseAnnotation *measureItem(const QString &id) const;
    void addLoadedMeasurement(const QString &id, const QVector<QPoint> &points, const QString &type, int order,
                              double value, const QColor &color);
    void createAnnotations(const QVector<QStringList> &records);
    void connectItem(DiagnoseAnnotation *item);
    SImageStatus getViewStatus() const;
    void saveViewStatus(const SImageStatus &state, const QString &tag);
    void tellUser(const QString &text) const;
    // Nothing of the view's measurements is on its way, drawn or dragged: the server's list may be shown.
    bool measuresIdle() const;
    // A measurement request refused: when the server no longer lists the measurement it was deleted
    // on another workstation, and the view shows the server's list (a delete then counts as done,
    // told nothing); otherwise failed is told.
    void measureRefused(const QString &measureId, const QString &failed, bool deleting);
    // A measurement save whose request may have reached the server without an answer.
    static QString unansweredMeasurementText();
    // The text of a measurement save the server did not take: failed names what was not done.
    QString measurementFailureText(const QString &failed, bool unanswered) const;
    void measureFactorAnswered(int code, bool deleted, float stored);
    void factorStored(float factor);
    void paintRulers(QPainter &painter, int zw, int zh);
    void paintMeasurements(QPainter &painter);
    Drawn drawMeasurement(QPainter &painter, const QVector<QPoint> &rawPoints, bool inProgress, int index,
                          bool isLength, const QColor &color, bool valueKnown, double value, DiagnoseAnnotation *item);
    void showLoading(bool on);
    void sendChoice();

    Ui::DiagnoseView *ui;
    DiagnoseViewTool *viewTool = nullptr;
    Service *service;
    DiagnoseInfo *model;
    Patient *patient;

    ZoomPanCrop zoomPan{5, 0};
    VisiblePart visiblePart;
    cv::Mat viewMat;
    QRect imageArea;
    bool isClicked = false;
    int imageWidth = 0, imageHeight = 0;
    int mouseX = 0, mouseY = 0;
    QString unit;
    int visibleWidth = 0, visibleHeight = 0;
    QVector<QPoint> pendingPoints;
    QList<DiagnoseAnnotation *> annotations;
    QList<DiagnoseAnnotation *> lengthAnnotations, angleAnnotations;
    QVector<QPoint> moveSnapshot;
    bool rightPressed = false, leftPressed = false;
    bool lengthToolOn = false, angleToolOn = false;
    bool vertexDrag = false, measurementDrag = false;
    int dragVertexIndex = -1;
    int dragStartX = 0, dragStartY = 0;
    int drawX = 0, drawY = 0, sourceX = 0, sourceY = 0;
    float zoom = 1.0f;
    QRect zoomedRect;
    float lastZoom = 0.0f;
    int selectedLength = -1, selectedAngle = -1;
    float pixelsPerUnit = 50.0f, unitsPerPixel = 0.02f;
    int dragMeasurementIndex = -1;
    bool measureSelected = false;
    int marginX = 5, marginY = 5;
    bool overMeasurement = false;
    bool adjusting = false;
    bool adjustReady = true;
    int magnifierRadius = 1, flashRadius = 1;
    QTimer clickTimer;
    int clickCount = 0;
    int handleSize = 8;
    bool measurementMoved = false;
    DiagnoseAnnotation *movedAnnotation = nullptr;
    QPointer<DiagnoseAnnotation> drawingItem;  // the stored measurement the drawing in hand extends
    bool addInFlight = false;                   // a new measurement's add is on its way
    int calibrationsAsked = 0;                  // factors on their way to the server
    MeasureFields addingFields;                 // as sent; its points are shown until the answer
    bool addingInHand = false;                  // the drawing in hand is the one it stores
    QVector<QPoint> addingDrawnOn;              // that drawing's points, drawn on and ended before the answer
    // Drawings ended while an add was on its way, to be added after it in drawing order.
    struct KeptDrawing {
        QVector<QPoint> points;
        bool isLength = true;
        QString stateId;
    };
    QVector<KeptDrawing> drawingsKept;
    int measuresAsked = 0;                      // lists asked of the server and not answered
    bool measuresCheckAgain = false;            // a check of the stored measurements waits
    QString statusId;
    QColor measureColor;
    QString selectedAnnotationId;
    bool hoverLock = false;
    QPoint lensCentre{-1, -1};
    QMovie *loadingMovie = nullptr;
    QColor rulerPen;
    QColor readoutPen;
};
