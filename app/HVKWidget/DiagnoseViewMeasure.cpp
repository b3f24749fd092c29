// The view's measurements: drawing them, storing them on the server, loading and scaling them.
#include "HVKWidget/DiagnoseView.h"

#include <cmath>

#include "Diagnose/DiagnoseAnnotation.h"
#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseViewTool.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "SQLService/Service.h"
#include "Setting/SettingSave.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "ui_DiagnoseView.h"

using namespace DiagnoseViewMath;

namespace {
const char *const kTag = "DiagnoseView";
constexpr int kServerOk = 1000;

void logStep(const QString &text)
{
    MyLogger::log_qInfo(kTag, text, QVariant());
}

QStringList toList(const std::vector<QString> &record)
{
    return QStringList(record.begin(), record.end());
}
}  // namespace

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

double DiagnoseView::measureLength(const QVector<QPoint> &rawPoints) const
{
    // From the stored points, whatever the zoom: the value drawn is the value reloaded.
    return DiagnoseViewMath::measureLength(rawPoints, 1.0f, 1.0f, pixelsPerUnit, unit);
}

double DiagnoseView::angleValue(const QVector<QPoint> &rawPoints, int vertex)
{
    if (vertex < 1 || vertex + 1 >= rawPoints.size())
        return 0;
    const QPoint a = rawPoints.at(vertex - 1), b = rawPoints.at(vertex), c = rawPoints.at(vertex + 1);
    return angleAt(a.x(), a.y(), b.x(), b.y(), c.x(), c.y());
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
    if (isLength)
        return measureLength(rawPoints);
    // The last vertex's angle, as the painting shows it.
    return angleValue(rawPoints, rawPoints.size() - 2);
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
    if (!model->addMeasure(objectName(), item)) {
        delete item;
        MyLogger::log_qWarning(kTag, "addMeasurement: the server did not store the measurement", QVariant());
        tellUser(measurementFailureText(tr("The server did not store the measurement.")));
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
        if (!model || !model->deleteMeasure(objectName(), guid)) {
            MyLogger::log_qWarning(kTag, "ReceiveOperation: the server did not delete the measurement ", guid);
            tellUser(model && model->isDeleted(objectName()) ? DiagnoseInfo::deletedImageText()
                                                             : tr("The server did not delete the measurement."));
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
            if (!model || !model->updateMeasure(objectName(), item)) {
                MyLogger::log_qWarning(kTag, "ReceiveOperation: the server did not update the measurement ", guid);
                tellUser(measurementFailureText(tr("The server did not update the measurement.")));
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

QString DiagnoseView::unansweredMeasurementText()
{
    return tr("The data server did not answer; the measurement may have been saved. Saving again will not make a "
              "second one");
}

QString DiagnoseView::measurementFailureText(const QString &failed) const
{
    if (model && model->isDeleted(objectName()))
        return DiagnoseInfo::deletedImageText();
    if (model && model->lastSaveUnanswered())
        return unansweredMeasurementText();
    return failed;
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
    if (model && model->isDeleted(objectName())) {
        tellUser(DiagnoseInfo::deletedImageText());
        return;
    }
    for (DiagnoseAnnotation *a : qAsConst(annotations)) {
        if (!a->isChecked())
            continue;
        // The stored points' length, as the measurement's value is computed.
        const float factor = calibrationFactor(polylineLength(a->points), 1.0f, 1.0f, realLength, unitText);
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
            if (model && model->learnDeleted(patient ? patient->guid : QString(), objectName(), code)) {
                tellUser(DiagnoseInfo::deletedImageText());
                return;
            }
            continue;
        }
        ok = true;
        Image image;
        if (patient && patient->GetImage(objectName(), image)) {
            image.measurementFactor = factor;
            MyLogger::log_qDebug(kTag, "image.measurementFactor = ", image.measurementFactor);
            patient->UpdateImage(&image);
        }
        SettingSave save(this);
        save.take(SettingStore().UpdateMeasurementFactorSetting(factor));
        save.tell();
        emit viewCommand(VIEW_STATUS_SAVED);
        update();
    }
}
