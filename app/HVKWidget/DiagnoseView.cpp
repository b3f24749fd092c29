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
    Q_INIT_RESOURCE(diagnoseview);
    return 0;
}
static const int viewPictures = registerViewPictures();

namespace {
const char *const kTag = "DiagnoseView";
constexpr int kServerOk = 1000;
constexpr int kDoubleClickMs = 300;
constexpr int kSegmentHalfWidth = 10;

// Shared by every view of the page: a press in one view and a move over another use the same values.
bool leftButtonDown = false;
bool rightButtonDown = false;
QPoint lastMousePos;

void logStep(const QString &text)
{
    MyLogger::log_qInfo(kTag, text, QVariant());
}

QStringList toList(const std::vector<QString> &record)
{
    return QStringList(record.begin(), record.end());
}

int half(int v)
{
    return v / 2;
}
}  // namespace

DiagnoseView::DiagnoseView(DiagnoseInfo *model, const QString &id, Patient *patient, Service *service,
                           QWidget *parent)
    : QWidget(parent), ui(new Ui::DiagnoseView), service(service), model(model), patient(patient)
{
    setObjectName(id);
    ui->setupUi(this);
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
    clickTimer.setSingleShot(true);
    connect(&clickTimer, &QTimer::timeout, this, &DiagnoseView::TimerTimeOut);

    Image image;
    if (patient && patient->GetImage(id, image)) {
        imageWidth = image.GetOriginalSize().width();
        imageHeight = image.GetOriginalSize().height();
    }
    ImageData d;
    if (model && model->getImageData(id, d))
        viewMat = d.processed;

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
    delete viewTool;
    viewTool = nullptr;
    // The model owns the measurement items and deletes them with the view's entry.
    if (model)
        model->removeMeasureItems(objectName(), QStringLiteral("remove"));
    annotations.clear();
    lengthAnnotations.clear();
    angleAnnotations.clear();
    delete ui;
}

// ---- selection and commands ----

void DiagnoseView::clickState()
{
    logStep("clickState << start ");
    setProperty("clicked", true);
    style()->unpolish(ui->widget_view);
    style()->polish(ui->widget_view);
    setClickImageId(objectName());
    measureSelected = selectedLength != -1 || selectedAngle != -1;
    emit viewCommand(measureSelected ? VIEW_MEASURE_CHOSEN : VIEW_MEASURE_NONE);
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
    setClickImageId(QString());
    isClicked = false;
    viewTool->hideBar();
    logStep("defaultState << end ");
}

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
    adjustReady = false;
    if (command == QLatin1String("indexChange"))
        loadMeasurement();
    adjustReady = true;
    if (isClicked) {
        visiblePart.markDirty();
        ImageData d;
        if (model && model->getImageData(objectName(), d) && d.source == QLatin1String("KPSensor") &&
            !d.stepSnapshot.empty()) {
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
    const bool known = patient && patient->GetImage(objectName(), image);
    bool changed = false;
    if (command == QLatin1String("setRatioZoom")) {
        zoom = image.zoomRatio;
        zoomPan.setScale(zoom);
        changed = true;
    } else if (command == QLatin1String("selfAdaptionZoom")) {
        zoom = 1.0f;
        fitZoom();
        changed = true;
    }
    if (changed) {
        image.zoomRatio = zoom;
        if (known)
            patient->UpdateImage(&image);
        update();
    }
    logStep("setZoom << end ");
}

// ---- geometry ----

void DiagnoseView::fitZoom()
{
    ImageData d;
    if (model)
        model->getImageData(objectName(), d);
    imageWidth = d.geometryBase.cols;
    imageHeight = d.geometryBase.rows;
    zoomPan.setImageSize(imageWidth, imageHeight);
    zoomPan.fit(width(), height());
    imageArea = QRect(marginX, marginY, width() - marginX - marginY, height() - marginX - marginY);
    if (zoomPan.hasImage())
        zoom = zoomPan.scale();
    zoomPan.setScale(zoom);
}

void DiagnoseView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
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

QVector<QPoint> DiagnoseView::mapPoints(const QVector<QPoint> &points, const QString &direction) const
{
    return DiagnoseViewMath::mapPoints(points, direction, placement());
}

Orientation DiagnoseView::orientation() const
{
    ImageData d;
    if (model)
        model->getImageData(objectName(), d);
    Orientation o;
    o.raw = QSize(d.original.cols, d.original.rows);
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

QVector<QPoint> DiagnoseView::convertPoints(const QVector<QPoint> &points, int side) const
{
    return DiagnoseViewMath::convertPoints(points, side, orientation());
}

QPoint DiagnoseView::convertPoint(const QPoint &point, int side) const
{
    return DiagnoseViewMath::convertPoint(point, side, orientation());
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
    model->saveState(patient, state, upload);
    ImageData d;
    model->getImageData(objectName(), d);
    d.workingState = state;
    model->setImageData(objectName(), d);
}

bool DiagnoseView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        const QPoint pos = me->pos();
        if (me->button() == Qt::LeftButton && imageArea.contains(pos)) {
            leftPressed = true;
            leftButtonDown = true;
            lastMousePos = pos;
            if ((lengthToolOn || angleToolOn) && zoomedRect.contains(pos)) {
                pendingPoints.append(convertPoint(mapPoints({pos}, QStringLiteral("toImagePoint")).value(0), 0));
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
        if (me->button() == Qt::LeftButton)
            leftRelease();
        else if (me->button() == Qt::RightButton && rightPressed)
            rightRelease();
        if (!vertexDrag && !measurementDrag && adjusting)
            adjusting = false;
        break;
    }
    case QEvent::MouseMove:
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
}

void DiagnoseView::rightRelease()
{
    rightButtonDown = false;
    const bool wasLength = lengthToolOn;
    const bool wasAngle = angleToolOn;
    finishDrawing();
    if (wasLength) {
        emit viewCommand(VIEW_MEASURE_DONE);
        emit viewCommand(VIEW_MEASURE_CHOSEN);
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
    if (dragging)
        hoverLock = true;
    if (leftButtonDown && !hoverLock) {
        zoomPan.pan(pos.x() - lastMousePos.x(), pos.y() - lastMousePos.y());
        lastMousePos = pos;
    }
    if (rightButtonDown && !dragging && adjustReady) {
        adjusting = true;
        adjustReady = false;
        SImageStatus state = currentState();
        adjustStep(pos.x() - lastMousePos.x(), pos.y() - lastMousePos.y(), state.luminance, state.contrast);
        lastMousePos = pos;
        storeCurrentState(state, false);
        emit viewCommand(VIEW_IMAGE_ADJUSTED);
        adjustReady = true;
    }
}

void DiagnoseView::mouseMoveEvent(QMouseEvent *event)
{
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
    event->accept();
}

// ---- measurements ----

void DiagnoseView::readUnitAndScale()
{
    Image image;
    if (patient)
        patient->GetImage(objectName(), image);
    unit = image.GetCurrentStatus().unit;
    if (unit.isEmpty())
        unit = QStringLiteral("mm");
    unitsPerPixel = DiagnoseViewMath::unitsPerPixel(image.measurementFactor, unit);
    pixelsPerUnit = float(1.0 / double(unitsPerPixel));
}

double DiagnoseView::measureLength(const QVector<QPoint> &widgetPoints) const
{
    ImageData d;
    if (model)
        model->getImageData(objectName(), d);
    return DiagnoseViewMath::measureLength(widgetPoints, d.displayScale, zoom, pixelsPerUnit, unit);
}

void DiagnoseView::measurement(const QString &command)
{
    logStep("measurement << start ");
    if (command == QLatin1String("measurementL")) {
        selectedLength = -1;
        finishDrawing();
        if (lengthToolOn) {
            lengthToolOn = false;
        } else {
            angleToolOn = false;
            selectedAngle = -1;
            lengthToolOn = true;
        }
    } else if (command == QLatin1String("measurementA")) {
        selectedAngle = -1;
        finishDrawing();
        if (angleToolOn) {
            angleToolOn = false;
        } else {
            lengthToolOn = false;
            selectedLength = -1;
            angleToolOn = true;
        }
    } else if (command == QLatin1String("measurementDelete")) {
        if (annotations.isEmpty() || selectedAnnotationId.isEmpty())
            emit viewCommand(VIEW_MEASURE_NONE);
        else
            ReceiveOperation(selectedAnnotationId, QStringLiteral("delete"));
    }
    update();
    logStep("measurement << end ");
}

void DiagnoseView::finishDrawing()
{
    // What was drawn is stored already (keepDrawing); only the drawing ends.
    pendingPoints.clear();
    drawingItem = nullptr;
}

double DiagnoseView::drawnValue(const QVector<QPoint> &rawPoints, bool isLength) const
{
    const QVector<QPoint> w = mapPoints(convertPoints(rawPoints, 1), QStringLiteral("toDrawPoint"));
    if (isLength)
        return measureLength(w);
    const int n = w.size();
    if (n < 3)
        return 0;
    // The last vertex's angle, as the painting shows it.
    return angleAt(w.at(n - 3).x(), w.at(n - 3).y(), w.at(n - 2).x(), w.at(n - 2).y(), w.at(n - 1).x(),
                   w.at(n - 1).y());
}

void DiagnoseView::keepDrawing()
{
    const bool isLength = lengthToolOn;
    if (!isLength && !angleToolOn)
        return;
    if (pendingPoints.size() < (isLength ? 2 : 3))
        return;
    const double value = drawnValue(pendingPoints, isLength);
    if (!drawingItem) {
        DiagnoseAnnotation *item = addMeasurement(pendingPoints, isLength ? QStringLiteral("L") : QStringLiteral("A"), value);
        if (!item) {
            // Refused by the server (the user was told): the drawn points are discarded.
            pendingPoints.clear();
            return;
        }
        drawingItem = item;
    } else {
        drawingItem->points = pendingPoints;
        drawingItem->setValue(value, unit);
        ReceiveOperation(drawingItem->id, QStringLiteral("update"));
    }
    if (isLength)
        selectedLength = lengthAnnotations.indexOf(drawingItem.data());
    else
        selectedAngle = angleAnnotations.indexOf(drawingItem.data());
    updateMeasurement(QStringLiteral("update"));
}

void DiagnoseView::connectItem(DiagnoseAnnotation *item)
{
    connect(item, &DiagnoseAnnotation::SendClicked, this, &DiagnoseView::ReceiveClicked);
    connect(item, &DiagnoseAnnotation::SendOperation, this, &DiagnoseView::ReceiveOperation);
}

DiagnoseAnnotation *DiagnoseView::addMeasurement(const QVector<QPoint> &points, const QString &type, double value)
{
    if (!model)
        return nullptr;
    const int order = model->nextMeasureOrder(objectName());
    auto *item = new DiagnoseAnnotation(QStringLiteral("temp"), points, type, order, value, unit, measureColor, this);
    item->hide();  // the page lists it beside the views
    item->processingId = statusId;
    if (!model->addMeasure(item)) {
        delete item;
        MyLogger::log_qWarning(kTag, "addMeasurement: the server did not store the measurement", QVariant());
        tellUser(tr("The server did not store the measurement."));
        return nullptr;
    }
    connectItem(item);
    annotations.prepend(item);
    (type == QLatin1String("L") ? lengthAnnotations : angleAnnotations).append(item);
    item->setChecked(true);
    SImageStatus state = getViewStatus();
    state.measures.append(toList(item->getRecord()));
    saveViewStatus(state, QString());
    return item;
}

void DiagnoseView::ReceiveClicked(QString id)
{
    for (DiagnoseAnnotation *a : qAsConst(annotations)) {
        if (a->isChecked() && a->id != id)
            a->setChecked(false);
    }
    selectedAnnotationId = id;
    emit viewCommand(VIEW_MEASURE_CHOSEN);
    update();
}

void DiagnoseView::ReceiveOperation(QString guid, QString type)
{
    if (type == QLatin1String("delete")) {
        if (!model || !model->deleteMeasure(guid)) {
            MyLogger::log_qWarning(kTag, "ReceiveOperation: the server did not delete the measurement ", guid);
            tellUser(tr("The server did not delete the measurement."));
            emit viewCommand(VIEW_MEASURE_NONE);
            return;
        }
        SImageStatus state = getViewStatus();
        for (int i = 0; i < state.measures.size(); ++i) {
            if (state.measures.at(i).value(0) == guid) {
                state.measures.removeAt(i);
                saveViewStatus(state, QString());
                break;
            }
        }
        auto dropFrom = [&guid](QList<DiagnoseAnnotation *> &list, int &selected) {
            bool removed = false;
            for (int i = list.size() - 1; i >= 0; --i) {
                if (list.at(i)->id == guid) {
                    list.removeAt(i);
                    removed = true;
                }
            }
            if (removed)
                selected = list.size() - 1;
        };
        dropFrom(lengthAnnotations, selectedLength);
        dropFrom(angleAnnotations, selectedAngle);
        for (int i = 0; i < annotations.size(); ++i) {
            DiagnoseAnnotation *item = annotations.at(i);
            if (item->id != guid)
                continue;
            annotations.removeAt(i);
            // The item may be the sender of this call (its own delete button): it goes later.
            QList<DiagnoseAnnotation *> listed;
            model->getMeasureItems(objectName(), listed);
            listed.removeAll(item);
            model->setMeasureItems(objectName(), listed);
            if (movedAnnotation == item)
                movedAnnotation = nullptr;
            if (drawingItem == item)
                finishDrawing();
            if (selectedAnnotationId == guid)
                selectedAnnotationId.clear();
            item->hide();
            item->deleteLater();
            break;
        }
        update();
        emit viewCommand(VIEW_MEASURE_NONE);
    } else if (type == QLatin1String("update")) {
        for (DiagnoseAnnotation *item : qAsConst(annotations)) {
            if (item->id != guid)
                continue;
            if (!model || !model->updateMeasure(item)) {
                MyLogger::log_qWarning(kTag, "ReceiveOperation: the server did not update the measurement ", guid);
                tellUser(tr("The server did not update the measurement."));
            }
            SImageStatus state = getViewStatus();
            for (QStringList &record : state.measures) {
                if (record.value(0) == guid) {
                    record = toList(item->getRecord());
                    break;
                }
            }
            saveViewStatus(state, QString());
            break;
        }
        update();
    }
}

void DiagnoseView::updateMeasurement(const QString &command)
{
    logStep("updateMeasurement << start ");
    if (command == QLatin1String("update") && model) {
        model->setMeasureItems(objectName(), annotations);
        QVector<QStringList> records;
        for (const DiagnoseAnnotation *a : qAsConst(annotations))
            records.append(toList(a->getRecord()));
        Image image;
        if (patient && patient->GetImage(objectName(), image)) {
            SImageStatus applied = image.GetAppliedStatus();
            applied.measures = records;
            image.SetAppliedStatus(applied);
            patient->UpdateImage(&image);
        }
        emit viewCommand(VIEW_MEASURES_CHANGED);
    }
    logStep("updateMeasurement << end ");
}

void DiagnoseView::forgetMeasureItems()
{
    finishDrawing();
    annotations.clear();
    lengthAnnotations.clear();
    angleAnnotations.clear();
    movedAnnotation = nullptr;
    selectedAnnotationId.clear();
    vertexDrag = measurementDrag = false;
    dragVertexIndex = dragMeasurementIndex = selectedLength = selectedAngle = -1;
    update();
}

void DiagnoseView::loadMeasurement()
{
    logStep("loadMeasurement << start");
    SImageStatus state = getViewStatus();
    lengthToolOn = angleToolOn = false;
    vertexDrag = measurementDrag = false;
    dragVertexIndex = dragMeasurementIndex = selectedLength = selectedAngle = -1;
    finishDrawing();
    if (!state.id.isEmpty() && model) {
        if (!annotations.isEmpty())
            model->removeMeasureItems(objectName(), QString());
        annotations.clear();
        lengthAnnotations.clear();
        angleAnnotations.clear();
        movedAnnotation = nullptr;
        selectedAnnotationId.clear();
        statusId = state.id;
        if (!state.savedOnServer) {
            QVector<QStringList> fetched;
            if (model->queryMeasures(state.id, fetched))
                state.measures = fetched;
            else
                MyLogger::log_qWarning(kTag, "loadMeasurement: no measurement list for the state ", state.id);
            state.savedOnServer = true;
            saveViewStatus(state, QStringLiteral("query"));
        }
        if (!state.measures.isEmpty()) {
            createAnnotations(state.measures);
            model->setMeasureItems(objectName(), annotations);
            emit viewCommand(VIEW_MEASURES_CHANGED);
        }
    }
    update();
    logStep("loadMeasurement << end ");
}

void DiagnoseView::createAnnotations(const QVector<QStringList> &records)
{
    for (const QStringList &texts : records) {
        const std::optional<MeasureRecord> r = parseRecord(texts);
        if (!r) {
            MyLogger::log_qWarning(kTag, "createAnnotations: skipped a measurement record of ", texts.size());
            continue;
        }
        QColor color = QTools::stringToColor(r->color);
        addLoadedMeasurement(r->id, r->points, r->type, r->order, r->value, color);
    }
}

void DiagnoseView::addLoadedMeasurement(const QString &id, const QVector<QPoint> &points, const QString &type,
                                        int order, double value, const QColor &color)
{
    auto *item = new DiagnoseAnnotation(id, points, type, order, value, unit, color, this);
    item->hide();
    item->processingId = statusId;
    connectItem(item);
    annotations.append(item);
    (type == QLatin1String("L") ? lengthAnnotations : angleAnnotations).append(item);
    item->setChecked(true);
}

SImageStatus DiagnoseView::getViewStatus() const
{
    ImageData d;
    if (model)
        model->getImageData(objectName(), d);
    return d.storedState;
}

void DiagnoseView::saveViewStatus(const SImageStatus &state, const QString &tag)
{
    if (!model)
        return;
    ImageData d;
    model->getImageData(objectName(), d);
    d.storedState = state;
    if (tag == QLatin1String("query"))
        d.workingState = state;
    model->setImageData(objectName(), d);
    Image image;
    if (patient && patient->GetImage(objectName(), image)) {
        image.UpdataStatus(state);
        patient->UpdateImage(&image);
    }
    emit viewCommand(VIEW_STATUS_SAVED);
}

void DiagnoseView::tellUser(const QString &text) const
{
    if (model && model->tipsBox)
        model->tipsBox(tr("Tips"), text);
}

void DiagnoseView::updateMeasurementFactor(float realLength, QString unitText, bool &ok)
{
    if (unitText.isEmpty())
        unitText = QStringLiteral("mm");
    ImageData d;
    if (model)
        model->getImageData(objectName(), d);
    for (DiagnoseAnnotation *a : qAsConst(annotations)) {
        if (!a->isChecked())
            continue;
        const QVector<QPoint> widget = mapPoints(convertPoints(a->points, 1), QStringLiteral("toDrawPoint"));
        const float factor =
            calibrationFactor(polylineLength(widget), d.displayScale, zoom, realLength, unitText);
        if (!(factor > 0.0f)) {
            MyLogger::log_qWarning(kTag, "updateMeasurementFactor: no factor from the measurement ", a->id);
            continue;
        }
        MyLogger::log_qDebug(kTag, "temp_pixDis = ", factor / (unitText == QLatin1String("cm")   ? 10.0f
                                                             : unitText == QLatin1String("in") ? kMillimetresPerInch
                                                                                               : 1.0f));
        const int code = service ? service->updateMeasureFactor(objectName(), factor) : 0;
        if (code != kServerOk) {
            MyLogger::log_qWarning(kTag, "updateMeasurementFactor: the server did not store the factor, code ", code);
            continue;
        }
        ok = true;
        Image image;
        if (patient && patient->GetImage(objectName(), image)) {
            image.measurementFactor = factor;
            MyLogger::log_qDebug(kTag, "image.measurementFactor = ", image.measurementFactor);
            patient->UpdateImage(&image);
        }
        SettingStore().UpdateMeasurementFactorSetting(factor);
        emit viewCommand(VIEW_STATUS_SAVED);
        update();
    }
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
    storeCurrentState(state, send);
    processing(QString());
    if (send) {
        const QStringList values = KPPostProcess::counts(state);
        SettingStore().UpdateKPProcessingSetting(values);
        emit SendKPSensorProcessing(values);
    }
}

// ---- painting ----

bool DiagnoseView::loadingShown() const
{
    return !ui->label->isHidden();
}

void DiagnoseView::showLoading(bool on)
{
    if (!on) {
        ui->label->hide();
        if (loadingMovie)
            loadingMovie->stop();
        return;
    }
    if (!loadingMovie) {
        loadingMovie = new QMovie(QStringLiteral(":/patient/images/patient/13.gif"), QByteArray(), this);
        ui->label->setMovie(loadingMovie);
    }
    ui->label->setAlignment(Qt::AlignCenter);
    ui->label->show();
    loadingMovie->start();
}

void DiagnoseView::sendChoice()
{
    const bool none = selectedLength == -1 && selectedAngle == -1;
    if (none && measureSelected) {
        measureSelected = false;
        emit viewCommand(VIEW_MEASURE_NONE);
    }
    if (!none && !measureSelected) {
        measureSelected = true;
        emit viewCommand(VIEW_MEASURE_CHOSEN);
    }
}

void DiagnoseView::paintEvent(QPaintEvent *)
{
    ImageData d;
    if (model)
        model->getImageData(objectName(), d);
    viewMat = d.processed.empty() ? d.original : d.processed;

    Image record;
    const bool known = patient && patient->GetImage(objectName(), record);
    const SImageStatus shown = record.GetCurrentStatus();
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);  // the style sheet's background
    readUnitAndScale();
    sendChoice();

    // Zoom step, pan and placement.
    if (viewMat.cols != imageWidth || viewMat.rows != imageHeight)
        visiblePart.markDirty();
    imageWidth = viewMat.cols;
    imageHeight = viewMat.rows;
    zoomPan.setImageSize(imageWidth, imageHeight);
    const ZoomPanCrop::Frame frame = zoomPan.frame();
    zoom = zoomPan.scale();
    record.zoomRatio = zoom;
    if (zoom != lastZoom) {
        if (known)
            patient->UpdateImage(&record);
        emit viewCommand(VIEW_ZOOM_CHANGED);
    }
    const int zw = int(float(imageWidth) * zoom);
    const int zh = int(float(imageHeight) * zoom);
    if (zoomPan.hasImage()) {
        const Placement p = placementOf(zoomPan, frame);
        drawX = p.drawX;
        drawY = p.drawY;
        sourceX = p.sourceX;
        sourceY = p.sourceY;
    }
    visibleWidth = std::max(0, frame.drawn.width());
    visibleHeight = std::max(0, frame.drawn.height());
    zoomedRect = QRect(drawX - sourceX, drawY - sourceY, zw, zh);
    const cv::Mat visible = visiblePart.update(viewMat, placement(), QSize(visibleWidth, visibleHeight));

    // Lens around the mouse.
    cv::Mat lens;
    lensCentre = QPoint(-1, -1);
    if (isClicked && !visible.empty() && (d.workingState.bMagnifyingGlass || d.workingState.bFlashlight)) {
        const QPoint c = DiagnoseViewMath::lensCentre(mouseX, mouseY, placement(), QSize(visible.cols, visible.rows));
        lensCentre = c;
        try {
            if (d.workingState.bMagnifyingGlass)
                Pro_Magnifier(visible, lens, cv::Point(c.x(), c.y()), (magnifierRadius + 2) * 50);
            if (d.workingState.bFlashlight)
                Pro_Flashlight(visible, lens, cv::Point(c.x(), c.y()), (flashRadius + 2) * 50);
        } catch (const std::exception &e) {
            // The picture is drawn without its lens.
            MyLogger::log_qWarning(kTag, "paint: the lens could not be drawn: ", QString::fromStdString(e.what()));
            lens.release();
        }
    }

    if (viewMat.empty()) {
        showLoading(true);
    } else {
        showLoading(false);
        painter.drawRect(imageArea.x() - marginX, imageArea.y() - marginY, imageArea.width() + marginX + marginY,
                         imageArea.height() + marginX + marginY);
        const cv::Mat &picture = lens.empty() ? visible : lens;
        if (!picture.empty()) {
            const QPixmap pixmap = QPixmap::fromImage(MatQImage::Mat2QImage(picture));
            painter.drawPixmap(imageArea.x() + drawX - marginX, imageArea.y() + drawY - marginY, visibleWidth,
                               visibleHeight, pixmap);
        }
    }

    if (shown.reference == QLatin1String("true") && unit != QLatin1String("px") && !viewMat.empty())
        paintRulers(painter, zw, zh);
    paintMeasurements(painter);
    setCursor(hoverLock || vertexDrag || measurementDrag ? Qt::SizeAllCursor : Qt::ArrowCursor);
    lastZoom = zoom;
}

void DiagnoseView::paintRulers(QPainter &painter, int zw, int zh)
{
    ImageData d;
    if (model)
        model->getImageData(objectName(), d);
    const float s = d.displayScale > 0.0f ? d.displayScale : 1.0f;
    const int H = imageArea.height();
    const float u = pixelsPerUnit * zoom;
    if (!(u > 0.0f))
        return;
    painter.save();
    painter.setPen(rulerColor());
    painter.drawLine(drawX + marginX, H + marginX, drawX + marginX + visibleWidth, H + marginX);
    painter.drawLine(marginY, drawY + marginY, marginY, drawY + marginY + visibleHeight);

    const int y0 = H + marginY;
    for (const RulerTick &t : rulerTicks(u, visibleWidth, sourceX, s)) {
        const int x = t.n - sourceX + drawX + marginX;
        painter.drawLine(x, y0, x, y0 - t.length);
        if (!t.label.isEmpty())
            painter.drawText(x, y0 - 15, t.label);
    }
    const int hiddenY = zh > H - 4 ? zh - visibleHeight - sourceY : 0;
    const int x0 = marginX;
    for (const RulerTick &t : rulerTicks(u, visibleHeight, hiddenY, s)) {
        const int y = marginY + hiddenY + drawY + visibleHeight - t.n;
        painter.drawLine(x0, y, x0 + t.length, y);
        if (!t.label.isEmpty())
            painter.drawText(x0 + 15, y, t.label);
    }

    painter.setPen(readoutColor());
    const int hx = sourceX - drawX + mouseX;
    if (hx > 0 && hx < zw) {
        painter.drawLine(mouseX, H + marginX, mouseX, H + marginX - 5);
        painter.drawText(mouseX, H - 15, QString::number(std::trunc(hx / u * 10) / 10 / s, 'f', 2));
    }
    const int vy = zh + 4 + drawY - mouseY - sourceY;
    if (vy > 0 && vy < zh) {
        painter.drawLine(marginX, marginY + mouseY, marginX + 5, marginY + mouseY);
        painter.drawText(17, marginY + mouseY, QString::number(std::trunc(vy / u * 10) / 10 / s, 'f', 2));
    }
    painter.restore();
}

void DiagnoseView::paintMeasurements(QPainter &painter)
{
    hoverLock = false;
    auto toWidget = [this](const QVector<QPoint> &raw) {
        return mapPoints(convertPoints(raw, 1), QStringLiteral("toDrawPoint"));
    };
    auto drawList = [&](const QList<DiagnoseAnnotation *> &list, bool isLength) {
        bool anyHover = false;
        const QList<DiagnoseAnnotation *> items = list;  // a choice may not change the list being drawn
        for (int i = 0; i < items.size(); ++i) {
            DiagnoseAnnotation *a = items.at(i);
            if (a == drawingItem)
                continue;  // drawn below from the points in hand, with the line to the mouse
            const bool known = !measurementMoved && a->unit == unit && a->isValueUpdated();
            const Drawn r = drawMeasurement(painter, toWidget(a->points), false, i, isLength, a->color, known,
                                            a->value, a);
            a->setValue(r.value, unit);
            anyHover = anyHover || r.hover;
        }
        hoverLock = hoverLock || anyHover;
    };
    if (lengthToolOn) {
        if (!pendingPoints.isEmpty())
            drawMeasurement(painter, toWidget(pendingPoints), true, -1, true, measureColor, false, 0, nullptr);
        hoverLock = true;
    }
    drawList(lengthAnnotations, true);
    if (angleToolOn) {
        if (!pendingPoints.isEmpty())
            drawMeasurement(painter, toWidget(pendingPoints), true, -1, false, measureColor, false, 0, nullptr);
        hoverLock = true;
    }
    drawList(angleAnnotations, false);
}

DiagnoseView::Drawn DiagnoseView::drawMeasurement(QPainter &painter, QVector<QPoint> points, bool inProgress,
                                                  int index, bool isLength, const QColor &color, bool valueKnown,
                                                  double value, DiagnoseAnnotation *item)
{
    Drawn out;
    out.value = value;
    overMeasurement = false;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPen dotted(color, 2, Qt::DotLine);

    if (isLength && points.size() >= 2) {
        painter.setPen(dotted);
        if (!valueKnown)
            out.value = measureLength(points);
        int cx = 0, cy = 0;
        for (const QPoint &p : qAsConst(points)) {
            cx += p.x();
            cy += p.y();
        }
        cx /= points.size();
        cy /= points.size();
        painter.drawText(cx + 10, cy + 20, QString::number(out.value, 'g', 6) + unit);
    }
    if (!isLength) {
        for (int i = 1; i + 1 < points.size(); ++i) {
            const QPoint a = points.at(i - 1), b = points.at(i), c = points.at(i + 1);
            const QPoint m1(half(a.x() + b.x()), half(a.y() + b.y()));
            const QPoint m2(half(b.x() + c.x()), half(b.y() + c.y()));
            const QPoint mc(half(m1.x() + m2.x()), half(m1.y() + m2.y()));
            if (!valueKnown)
                out.value = angleAt(a.x(), a.y(), b.x(), b.y(), c.x(), c.y());
            painter.setBrush(color);
            painter.setPen(dotted);
            painter.drawLine(m1, m2);
            painter.drawEllipse(mc, 5, 5);
            painter.drawText(mc.x() + 10, mc.y() + 10, QString::number(out.value, 'g', 6));
        }
    }

    // Hover and grab.
    bool hover = false;
    const QPoint mouse(mouseX, mouseY);
    const int h = handleSize;
    if (!lengthToolOn && !angleToolOn && !inProgress) {
        for (int i = 0; i < points.size(); ++i) {
            const int dx = mouseX - (points.at(i).x() - h / 2);
            const int dy = mouseY - (points.at(i).y() - h / 2);
            const bool dragging = vertexDrag || measurementDrag;
            if (dx * dx + dy * dy < (h + 4) * (h + 4)) {
                if (leftPressed && !dragging) {
                    vertexDrag = true;
                    dragMeasurementIndex = index;
                    dragVertexIndex = i;
                    // The grabbed vertex's measurement is the one the drag moves.
                    selectedLength = isLength ? index : -1;
                    selectedAngle = isLength ? -1 : index;
                    hover = true;
                } else if (!leftPressed && !dragging) {
                    hover = true;
                }
            } else if (i > 0 && !dragging && !adjusting &&
                       hitSegment(points.at(i - 1), points.at(i), mouse, kSegmentHalfWidth)) {
                hover = true;
                selectedLength = isLength ? index : -1;
                selectedAngle = isLength ? -1 : index;
                if (leftPressed) {
                    measurementDrag = true;
                    dragMeasurementIndex = index;
                    moveSnapshot = points;
                }
            }
        }
    }
    out.hover = hover;
    overMeasurement = hover;
    // Choosing again the measurement already chosen changes nothing (and would repaint without end).
    if (hover && item && (clickCount > 0 || rightPressed || leftPressed) && selectedAnnotationId != item->id) {
        selectedAnnotationId = item->id;
        item->setChecked(true);
        emit viewCommand(VIEW_MEASURE_CHOSEN);
    }
    const bool active = (isLength ? selectedLength : selectedAngle) == index && item;

    if (vertexDrag && active && zoomedRect.contains(mouse) && dragVertexIndex >= 0 &&
        dragVertexIndex < item->points.size()) {
        measurementMoved = true;
        item->points[dragVertexIndex] = convertPoint(mapPoints({mouse}, QStringLiteral("toImagePoint")).value(0), 0);
        movedAnnotation = item;
        points = mapPoints(convertPoints(item->points, 1), QStringLiteral("toDrawPoint"));
    }

    if (!leftPressed) {
        dragStartX = mouseX;
        dragStartY = mouseY;
    }
    if (measurementDrag && active && !moveSnapshot.isEmpty()) {
        const QPoint delta(mouseX - dragStartX, mouseY - dragStartY);
        const QRect box = QPolygon(moveSnapshot).boundingRect().translated(delta);
        if (zoomedRect.contains(box.topLeft()) && zoomedRect.contains(box.bottomRight()) && !delta.isNull() &&
            (dragStartX != 0 || dragStartY != 0)) {
            QVector<QPoint> moved = moveSnapshot;
            for (QPoint &p : moved)
                p += delta;
            const QVector<QPoint> raw = convertPoints(mapPoints(moved, QStringLiteral("toImagePoint")), 0);
            points = mapPoints(convertPoints(raw, 1), QStringLiteral("toDrawPoint"));
            measurementMoved = true;
            item->points = raw;
            movedAnnotation = item;
        }
    }

    // The polyline with its handles.
    painter.setPen(QPen(color, 2, Qt::SolidLine));
    painter.setBrush(color);
    const bool handles = item && item->id == selectedAnnotationId;
    for (int i = 0; i < points.size(); ++i) {
        if (handles)
            painter.drawEllipse(points.at(i), h / 2, h / 2);
        if (i > 0)
            painter.drawLine(points.at(i - 1), points.at(i));
        if (inProgress && i == points.size() - 1 && (lengthToolOn || angleToolOn) && zoomedRect.contains(mouse))
            painter.drawLine(points.at(i), mouse);
    }
    painter.restore();
    return out;
}
