// The diagnosis view: its construction, commands, geometry and mouse handling.
#include "HVKWidget/DiagnoseView.h"

#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <QMovie>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWheelEvent>

#include <brixImage.h>

#include "Diagnose/DiagnoseAnnotation.h"
#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseViewTool.h"
#include "HVKWidget/KPPostProcess.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "SQLService/Service.h"
#include "Setting/SettingSave.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "processing/imagepro.h"
#include "processing/matqimage.h"
#include "ui_DiagnoseView.h"

using namespace DiagnoseViewMath;

// The per-view bar's pictures live in this static library: register them with the view's code.
static int registerViewPictures()
{
    // Q_INIT_RESOURCE does not work inside a namespace, so this function has to stay at file
    // scope.
    Q_INIT_RESOURCE(diagnoseview);
    return 0;
}
static const int viewPictures = registerViewPictures();

namespace {
const char *const kTag = "DiagnoseView";
// Each left release restarts this wait, and the releases counted when it runs out decide about a
// double click.
constexpr int kDoubleClickMs = 300;

// Shared by every view of the page: a press in one view and a move over another use the same values.
bool leftButtonDown = false;
bool rightButtonDown = false;
// Moved along with every pan or adjustment step, so the differences taken from it are per step and
// not since the press.
QPoint lastMousePos;

void logStep(const QString &text)
{
    MyLogger::log_qInfo(kTag, text, QVariant());
}
}  // namespace

DiagnoseView::DiagnoseView(DiagnoseInfo *model, const QString &id, Patient *patient, Service *service,
                           QWidget *parent)
    : QWidget(parent), ui(new Ui::DiagnoseView), service(service), model(model), patient(patient)
{
    // The object name is the key for the model and the patient record, so it is set before
    // anything looks the image up.
    setObjectName(id);
    ui->setupUi(this);
    // Without tracking, moves arrive only while a button is down. The inner widget needs it as
    // well because it covers part of this one.
    setMouseTracking(true);
    ui->widget_view->setMouseTracking(true);
    ui->label->hide();
    setProperty("clicked", false);

    QString colorText = SettingStore().GetMeasureColorSetting();
    if (colorText.isEmpty())
        colorText = QStringLiteral("255_255_0");
    measureColor = QTools::stringToColor(colorText);
    if (!measureColor.isValid())
        measureColor = QColor(Qt::yellow);

    viewTool = new DiagnoseViewTool(id, model, patient, ui->widget_tool);
    ui->horizontalLayout_tool->addWidget(viewTool);
    connect(viewTool, &DiagnoseViewTool::toolClick, this, &DiagnoseView::toolSolt);
    viewTool->showDeleted(model && model->isDeleted(id), model && model->patientDeleted());
    clickTimer.setSingleShot(true);
    connect(&clickTimer, &QTimer::timeout, this, &DiagnoseView::TimerTimeOut);

    // With no patient or no record for the id, the image size stays 0 x 0 until fitZoom reads it
    // from the model.
    Image image;
    if (patient && patient->GetImage(id, image)) {
        imageWidth = image.GetOriginalSize().width();
        imageHeight = image.GetOriginalSize().height();
    }
    ImageData d;
    if (model && model->getImageData(id, d))
        viewMat = d.processed;

    // Missing entries are filled with 1: a setting of just "30" gives a magnifier radius of 30 and
    // a flash radius of 1.
    QStringList aperture = SettingStore().GetApertureSetting();
    while (aperture.size() < 2)
        aperture << QStringLiteral("1");
    magnifierRadius = aperture.at(0).toInt();
    flashRadius = aperture.at(1).toInt();
    MyLogger::log_qDebug(kTag, "magnifierRadius : ", magnifierRadius);
    MyLogger::log_qDebug(kTag, "flashRadius : ", flashRadius);
}

DiagnoseView::~DiagnoseView()
{
    // Comes first, while the drawings and the measurement lists it may need are still in place.
    handOverDrawings();
    // Deleting the bar also takes it out of its parent widget, so the child clean-up of QWidget
    // does not delete it again.
    delete viewTool;
    viewTool = nullptr;
    // The model owns the measurement items and deletes them with the view's entry.
    if (model)
        model->removeMeasureItems(objectName(), QStringLiteral("remove"));
    // These lists only refer to the items, so clearing them frees nothing.
    annotations.clear();
    lengthAnnotations.clear();
    angleAnnotations.clear();
    // Frees only the structure of pointers; the widgets themselves are children of the view and go
    // with it.
    delete ui;
}

// ---- selection and commands ----

void DiagnoseView::showDeletedElsewhere()
{
    if (viewTool)
        viewTool->showDeleted(true, model && model->patientDeleted());
}

bool DiagnoseView::deletedElsewhereShown() const { return viewTool && viewTool->deletedShown(); }

void DiagnoseView::clickState()
{
    logStep("clickState << start ");
    setProperty("clicked", true);
    // A style sheet rule that tests a dynamic property is not evaluated again when the property
    // changes; unpolish followed by polish applies it anew.
    style()->unpolish(ui->widget_view);
    style()->polish(ui->widget_view);
    // A new look is not painted by itself: the frame would stay on a view no longer current.
    ui->widget_view->update();
    setClickImageId(objectName());
    // The chosen measurement outlives defaultState, so a view that becomes current again reports
    // its choice to the page.
    measureSelected = selectedLength != -1 || selectedAngle != -1;
    emit viewCommand(measureSelected ? VIEW_MEASURE_CHOSEN : VIEW_MEASURE_NONE);
    // Set after the signal above: a directly connected slot still sees isClickedView() as it was
    // before.
    isClicked = true;
    viewTool->showBar();
    logStep("clickState << end ");
}

void DiagnoseView::defaultState()
{
    logStep("defaultState << start ");
    setProperty("clicked", false);
    style()->unpolish(ui->widget_view);
    style()->polish(ui->widget_view);
    ui->widget_view->update();
    // Empties the patient's current image id. When the selection moves, the old view has to be
    // reset before clickState runs on the new one; the other way round would wipe the new id.
    setClickImageId(QString());
    isClicked = false;
    viewTool->hideBar();
    logStep("defaultState << end ");
}

// Only records the id and announces the click. The frame, the bar and isClicked change in
// clickState, which the receiver of the signal has to call.
void DiagnoseView::firstClick()
{
    logStep("firstClick << start ");
    setClickImageId(objectName());
    emit viewCommand(VIEW_CLICKED);
    logStep("firstClick << end ");
}

void DiagnoseView::setClickImageId(const QString &id)
{
    logStep("setClickImageId << start ");
    if (patient)
        patient->SetCurrentImageId(id);
    logStep("setClickImageId << end ");
}

void DiagnoseView::toolSolt(QString flag)
{
    logStep("toolSolt << start ");
    if (flag == QLatin1String("close"))
        emit viewCommand(VIEW_CLOSE);
    else if (flag == QLatin1String("maximize"))
        emit viewCommand(VIEW_MAXIMIZE);
    else if (flag == QLatin1String("recover"))
        emit viewCommand(VIEW_RECOVER);
    logStep("toolSolt << end ");
}

// Runs 300 ms after the last left release. Two releases 200 ms apart toggle once, 300 ms after the
// second, and four quick ones also toggle just once.
void DiagnoseView::TimerTimeOut()
{
    clickTimer.stop();
    if (clickCount >= 2)
        toggleMaximize();
    clickCount = 0;
}

void DiagnoseView::toggleMaximize()
{
    viewTool->on_pushButton_information_clicked();
}

void DiagnoseView::ReceiveMagnifierFlash(QStringList values)
{
    // A shorter list leaves both radii as they are.
    if (values.size() >= 2) {
        magnifierRadius = values.at(0).toInt();
        flashRadius = values.at(1).toInt();
    }
}

void DiagnoseView::setToothLabels(const QString &flag, const QString &patientType, const QString &toothLocation)
{
    viewTool->setToothLabels(flag, patientType, toothLocation);
}

void DiagnoseView::refreshToothLabels(const QString &flag)
{
    Image image;
    if (patient)
        patient->GetImage(objectName(), image);
    // The id stays empty when no record was found, and the labels shown are then kept.
    if (!image.id.isEmpty())
        viewTool->setToothLabels(flag, image.patientType, image.toothLocation);
}

void DiagnoseView::processing(const QString &command)
{
    logStep("processing << start ");
    // A picture that arrived after the view's last resize is fitted now.
    ImageData base;
    if (model && model->getImageData(objectName(), base) && !base.geometryBase.empty() &&
        (base.geometryBase.cols != imageWidth || base.geometryBase.rows != imageHeight))
        fitZoom();
    // While this is false, moveWhileClicked starts no brightness or contrast step, so none runs
    // into the reload of the measurements.
    adjustReady = false;
    if (command == QLatin1String("indexChange"))
        loadMeasurement();
    adjustReady = true;
    if (isClicked) {
        // Makes the next paint rebuild the visible part instead of using the one it kept.
        visiblePart.markDirty();
        ImageData d;
        if (model && model->getImageData(objectName(), d) && d.source == QLatin1String("KPSensor") &&
            !d.stepSnapshot.empty()) {
            // The pass starts from the step snapshot and not from the processed picture, so
            // repeated calls do not pile their effect up.
            d.processed = KPPostProcess::displayPicture(d.stepSnapshot, d.workingState);
            model->setImageData(objectName(), d);
            emit SendSetPreview();
        }
    }
    update();
    logStep("processing << end ");
}

void DiagnoseView::setZoom(const QString &command)
{
    logStep("setZoom << start ");
    Image image;
    // Remembered so that an empty record is not written back when the patient has none for this
    // id.
    const bool known = patient && patient->GetImage(objectName(), image);
    bool changed = false;
    if (command == QLatin1String("setRatioZoom")) {
        // The record's ratio is stored pixels to screen pixels.
        zoom = image.zoomRatio / displayScale();
        zoomPan.setScale(zoom);
        changed = true;
    } else if (command == QLatin1String("selfAdaptionZoom")) {
        // The value that stays when fitZoom finds no picture to fit.
        zoom = 1.0f;
        fitZoom();
        changed = true;
    }
    if (changed) {
        // Reverses the division used on reading: with a display scale of 2, a recorded ratio of
        // 0.5 gives a zoom of 0.25, and 0.25 * 2 is stored as 0.5 again.
        image.zoomRatio = zoom * displayScale();
        if (known)
            patient->UpdateImage(&image);
        update();
    }
    logStep("setZoom << end ");
}

// ---- geometry ----

float DiagnoseView::displayScale() const
{
    ImageData d;
    if (model)
        model->getImageData(objectName(), d);
    // Never zero or negative, because setZoom divides by it; 1 stands in when the model has no
    // usable figure.
    return d.displayScale > 0.0f ? d.displayScale : 1.0f;
}

int DiagnoseView::toolBarHeight() const
{
    // isHidden() is true only for a bar hidden explicitly, so the bar of a view not yet on screen
    // already counts.
    if (ui->widget_tool->isHidden())
        return 0;
    // QRect::bottom() is the last row inside, hence the + 1: a bar at row 0 with 40 rows has
    // bottom 39 and covers 40. The minimum height serves until the layout has placed the bar.
    return std::max(ui->widget_tool->minimumHeight(), ui->widget_tool->geometry().bottom() + 1);
}

void DiagnoseView::fitZoom()
{
    ImageData d;
    if (model)
        model->getImageData(objectName(), d);
    // Both are 0 when the model has no picture yet; processing compares them with the base picture
    // later and fits again once they differ.
    imageWidth = d.geometryBase.cols;
    imageHeight = d.geometryBase.rows;
    const int top = toolBarHeight();
    zoomPan.setImageSize(imageWidth, imageHeight);
    zoomPan.fit(width(), height() - top);
    // A view of 800 x 600 under a 40-row bar with margins of 5 gives an area at (5, 45) of 790 x
    // 550. Presses outside it are ignored.
    imageArea = QRect(marginX, marginY + top, width() - marginX - marginY, height() - top - marginX - marginY);
    if (zoomPan.hasImage())
        zoom = zoomPan.scale();
    // Without a picture, the zoom kept in the view is handed to zoomPan, so the two figures agree
    // in either case.
    zoomPan.setScale(zoom);
}

void DiagnoseView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Every resize fits the picture anew, so a zoom set before it is not kept.
    fitZoom();
}

Placement DiagnoseView::placement() const
{
    Placement p;
    p.drawX = drawX;
    p.drawY = drawY;
    p.sourceX = sourceX;
    p.sourceY = sourceY;
    p.zoom = zoom;
    return p;
}

Orientation DiagnoseView::orientation() const
{
    ImageData d;
    if (model)
        model->getImageData(objectName(), d);
    Orientation o;
    o.raw = QSize(d.original.cols, d.original.rows);
    // Before the pixels arrive, the size comes from the image record, so that stored points can
    // already be converted.
    if (o.raw.isEmpty() && patient) {
        Image image;
        patient->GetImage(objectName(), image);
        o.raw = image.GetOriginalSize();
    }
    o.displayed = QSize(imageWidth, imageHeight);
    o.scale = d.displayScale;
    o.rotate = d.workingState.rotate;
    o.flip = d.workingState.flip;
    return o;
}

QPoint DiagnoseView::storedPoint(const QPoint &widget) const
{
    return widgetToStored(widget, placement(), orientation());
}

QVector<QPoint> DiagnoseView::widgetPoints(const QVector<QPoint> &stored) const
{
    // Read once for all points, as orientation() fetches the image data from the model on each
    // call.
    const Placement p = placement();
    const Orientation o = orientation();
    QVector<QPoint> out;
    out.reserve(stored.size());
    for (const QPoint &pt : stored)
        out.append(storedToWidget(pt, p, o));
    return out;
}

// ---- mouse ----

SImageStatus DiagnoseView::currentState() const
{
    ImageData d;
    if (model)
        model->getImageData(objectName(), d);
    return d.workingState;
}

void DiagnoseView::storeCurrentState(const SImageStatus &state, bool upload)
{
    if (!model)
        return;
    // Both values are taken before the save, which can ask the user a question; meanwhile the
    // model may reload or go away. They are locals, so they can be read even when the view is
    // gone, and no member may be touched before the check of alive.
    const int reloads = model->reloadCount();
    const std::weak_ptr<int> alive = model->lifetime();
    model->saveState(patient, state, upload);
    if (alive.expired())
        return;  // the page went during a question the save asked
    // The user chose the other workstation's state over this change: it is the one shown now.
    if (model->reloadCount() != reloads)
        return;
    // Read after the save, so that only the working state is replaced and other fields keep what
    // changed in the meantime.
    ImageData d;
    model->getImageData(objectName(), d);
    d.workingState = state;
    model->setImageData(objectName(), d);
}

bool DiagnoseView::event(QEvent *event)
{
    // Presses, releases and moves are handled here before QWidget::event passes them to their own
    // handlers: a move first pans or adjusts, then mouseMoveEvent notes the cursor position.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        const QPoint pos = me->pos();
        if (me->button() == Qt::LeftButton && imageArea.contains(pos)) {
            leftPressed = true;
            leftButtonDown = true;
            lastMousePos = pos;
            if ((lengthToolOn || angleToolOn) && zoomedRect.contains(pos)) {
                // Points are kept in stored pixels, so zooming or panning in the middle of a
                // drawing does not shift them against the picture.
                pendingPoints.append(storedPoint(pos));
                keepDrawing();
            }
            update();
        } else if (me->button() == Qt::RightButton && imageArea.contains(pos)) {
            rightPressed = true;
            rightButtonDown = true;
            if (!vertexDrag && !measurementDrag && model) {
                SImageStatus state = currentState();
                model->applyStep(objectName(), PROCC_LUMINANCE, &state, 2);
            }
            update();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        // Has to be read here, because adjusting is cleared before the signal goes out.
        const bool adjusted = me->button() == Qt::RightButton && adjusting;
        if (me->button() == Qt::LeftButton)
            leftRelease();
        else if (me->button() == Qt::RightButton && rightPressed)
            rightRelease();
        if (!vertexDrag && !measurementDrag && adjusting)
            adjusting = false;
        // The drag's brightness and contrast are recorded as one step, like a slider's.
        if (adjusted)
            emit viewCommand(VIEW_ADJUSTMENT_DONE);
        break;
    }
    case QEvent::MouseMove:
        // An armed measuring tool blocks panning and adjusting, so moving between two points
        // leaves the picture still.
        if (isClicked && !lengthToolOn && !angleToolOn)
            moveWhileClicked(static_cast<QMouseEvent *>(event)->pos());
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void DiagnoseView::leftRelease()
{
    ++clickCount;
    clickTimer.start(kDoubleClickMs);
    // A dragged measurement is saved once, at the release, and not on each move.
    if (measurementMoved) {
        measurementMoved = false;
        if (movedAnnotation)
            ReceiveOperation(movedAnnotation->id, QStringLiteral("update"));
        updateMeasurement(QStringLiteral("update"));
    }
    // While a tool draws, the measurement being drawn stays the chosen one.
    if (!selectedAnnotationId.isEmpty() && !lengthToolOn && !angleToolOn) {
        for (DiagnoseAnnotation *a : qAsConst(annotations)) {
            if (a->id == selectedAnnotationId)
                a->setChecked(false);
        }
        selectedAnnotationId.clear();
        emit viewCommand(VIEW_MEASURE_NONE);
    }
    if (leftButtonDown) {
        // A view becomes current on release. Since moves act only on a clicked view, a drag begun
        // in another view selects it without panning it.
        if (!isClicked) {
            setClickImageId(objectName());
            emit viewCommand(VIEW_CLICKED);
        }
        leftButtonDown = false;
        leftPressed = false;
        vertexDrag = measurementDrag = false;
        dragVertexIndex = dragMeasurementIndex = -1;
        update();
    }
    // A check of the stored measurements that waited for the drag goes now (after its update, if any).
    if (measuresCheckAgain)
        QMetaObject::invokeMethod(this, &DiagnoseView::checkStoredMeasuresAgain, Qt::QueuedConnection);
}

void DiagnoseView::rightRelease()
{
    rightButtonDown = false;
    // Noted before finishDrawing, so that the branches below know which tool was armed whatever
    // that call changes.
    const bool wasLength = lengthToolOn;
    const bool wasAngle = angleToolOn;
    finishDrawing();
    if (wasLength) {
        emit viewCommand(VIEW_MEASURE_DONE);
        emit viewCommand(VIEW_MEASURE_CHOSEN);
        // Chooses the last length in the list: with three lengths this is index 2. An empty list
        // gives -1, which means none chosen.
        selectedLength = lengthAnnotations.size() - 1;
        selectedAngle = -1;
        lengthToolOn = false;
        updateMeasurement(QStringLiteral("update"));
    } else if (wasAngle) {
        emit viewCommand(VIEW_MEASURE_DONE);
        emit viewCommand(VIEW_MEASURE_CHOSEN);
        selectedAngle = angleAnnotations.size() - 1;
        selectedLength = -1;
        angleToolOn = false;
        updateMeasurement(QStringLiteral("update"));
    }
    rightPressed = false;
    vertexDrag = measurementDrag = false;
    dragVertexIndex = dragMeasurementIndex = -1;
    update();
}

void DiagnoseView::moveWhileClicked(const QPoint &pos)
{
    const bool dragging = vertexDrag || measurementDrag;
    // From here on the left button no longer pans, so the picture stays put under a dragged point
    // or measurement.
    if (dragging)
        hoverLock = true;
    if (leftButtonDown && !hoverLock) {
        zoomPan.pan(pos.x() - lastMousePos.x(), pos.y() - lastMousePos.y());
        lastMousePos = pos;
    }
    if (rightButtonDown && !dragging && adjustReady) {
        adjusting = true;
        // Guards against re-entry: storing the state and the signal can let further events in, and
        // moves that arrive then start no second step.
        adjustReady = false;
        SImageStatus state = currentState();
        adjustStep(pos.x() - lastMousePos.x(), pos.y() - lastMousePos.y(), state.luminance, state.contrast);
        lastMousePos = pos;
        // Steps within a drag are stored without the upload flag; the release in event() reports
        // the whole drag once.
        storeCurrentState(state, false);
        emit viewCommand(VIEW_IMAGE_ADJUSTED);
        adjustReady = true;
    }
}

void DiagnoseView::mouseMoveEvent(QMouseEvent *event)
{
    // The cursor position follows the mouse only in the clicked view; elsewhere the last one
    // stays.
    if (isClicked) {
        mouseX = event->pos().x();
        mouseY = event->pos().y();
        update();
    }
}

void DiagnoseView::wheelEvent(QWheelEvent *event)
{
    if (isClicked) {
        if (event->angleDelta().y() > 0)
            zoomPan.zoomIn();
        else
            zoomPan.zoomOut();
        update();
    }
    // Accepted even when the view is not the clicked one, so the wheel does not go on to a parent
    // widget.
    event->accept();
}

// ---- KP post-processing ----

void DiagnoseView::dealKPSensor(cv::Mat inputImage, cv::Mat &outputImage, SImageStatus sImageStatus)
{
    KPPostProcess::dealKPSensor(inputImage, outputImage, sImageStatus);
}

void DiagnoseView::ReceiveRQDPro(int type, int count, bool send)
{
    SImageStatus state = currentState();
    KPPostProcess::setCount(state, type, count);
    // Stored before processing runs, because that reads the working state back from the model to
    // rebuild the picture.
    storeCurrentState(state, send);
    // An empty command leaves the measurements alone; the picture is rebuilt only when this view
    // is the clicked one.
    processing(QString());
    // Without send, the counts change the state and the picture here, but neither the settings nor
    // the listeners hear of them.
    if (send) {
        const QStringList values = KPPostProcess::counts(state);
        SettingSave save(this);  // told once its writer is done, to no one when the view went
        save.take(SettingStore().UpdateKPProcessingSetting(values));
        emit SendKPSensorProcessing(values);
    }
}
