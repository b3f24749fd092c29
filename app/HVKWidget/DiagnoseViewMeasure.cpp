// The view's measurements: drawing them, storing them on the server, loading and scaling them.
#include "HVKWidget/DiagnoseView.h"

#include <algorithm>
#include <cmath>

#include "Diagnose/DiagnoseAnnotation.h"
#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseViewTool.h"
#include "Records/ErrorText.h"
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
    // Qualified because the member unitsPerPixel hides the function of the same name. For factor
    // 0.02 and "mm" it gives 0.02, which the next line turns into 50 pixels per millimetre; a
    // factor near zero was replaced by the default, so the divisor is not zero.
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
    // The first and last points have one neighbour and so no angle; with three points, 1 is the
    // only vertex that passes.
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
        // Has to come before the flags change, since finishDrawing reads them to tell whether the
        // points in hand are a length or an angle.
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

// Ends the drawing in hand and keeps points that still have to be stored. If the add under way is
// this drawing, extra points wait in addingDrawnOn for measurementAdded to send as an update; a
// separate drawing joins drawingsKept if it has enough points. Example: an add went out with two
// points and a third was set before the tool was switched, so addingDrawnOn holds three. A second
// call finds no points and keeps nothing.
void DiagnoseView::finishDrawing()
{
    // What was drawn is stored already (keepDrawing), or it waits for the add on its way.
    const bool isLength = lengthToolOn;
    if ((addInFlight || !drawingsKept.isEmpty()) && !drawingItem && (isLength || angleToolOn)) {
        if (addingInHand) {
            if (pendingPoints.size() > addingFields.points.size())
                addingDrawnOn = pendingPoints;
        } else if (pendingPoints.size() >= (isLength ? 2 : 3)) {
            drawingsKept.append({pendingPoints, isLength, statusId});
        }
    }
    addingInHand = false;
    pendingPoints.clear();
    drawingItem = nullptr;
}

// Starts the next waiting add: the kept drawings in the order they ended, then the drawing in
// hand. The answers call it again, so the view has one add on its way at a time and takes a new
// order number for the next.
void DiagnoseView::storeNextDrawing()
{
    for (int i = drawingsKept.size() - 1; i >= 0; --i) {
        if (drawingsKept.at(i).stateId == statusId)
            continue;
        MyLogger::log_qWarning(kTag, "a measurement drawn on a state no longer shown is not stored, state ",
                               drawingsKept.at(i).stateId);
        drawingsKept.removeAt(i);
    }
    // addMeasurement sets addInFlight, which ends the loop after one add. Without a model it
    // returns early, and the loop then empties the list.
    while (!addInFlight && !drawingsKept.isEmpty()) {
        const KeptDrawing next = drawingsKept.takeFirst();
        addMeasurement(next.points, next.isLength, false);
    }
    // A new drawing begun while the add was on its way is stored now.
    if (!addInFlight && !drawingItem)
        keepDrawing();
}

// Gives the model the drawings still waiting for the add on its way. The callbacks hold the model
// and the image id, not the view, so they work once the view is gone.
void DiagnoseView::handOverDrawings()
{
    if (!model || (!addInFlight && drawingsKept.isEmpty()))
        return;
    finishDrawing();
    const QString imageId = objectName();
    const bool sameState = addingFields.processingId == statusId;
    if (!addingDrawnOn.isEmpty()) {
        MeasureFields now = addingFields;
        now.points = addingDrawnOn;
        now.value = drawnValue(addingDrawnOn, addingFields.type == QLatin1String("L"));
        if (sameState)
            model->updateAddedMeasure(imageId, addingFields, now);
        else
            MyLogger::log_qWarning(kTag, "points drawn on a state no longer shown are not stored, state ",
                                   addingFields.processingId);
    }
    // The numbers must pass that of the add on its way, which the model may not count yet: with
    // that add at 4 and the model also answering 4, the kept drawings take 5, 6 and so on.
    int order = model->nextMeasureOrder(imageId);
    if (sameState)
        order = std::max(order, addingFields.order + 1);
    DiagnoseInfo *owner = model;
    for (const KeptDrawing &d : qAsConst(drawingsKept)) {
        if (d.stateId != statusId) {
            MyLogger::log_qWarning(kTag, "a measurement drawn on a state no longer shown is not stored, state ",
                                   d.stateId);
            continue;
        }
        // What the server holds is shown by the image's next view.
        model->addMeasure(imageId, newMeasure(d.points, d.isLength, order++),
                          [owner, imageId](const DiagnoseInfo::MeasureAnswer &answer) {
                              if (answer.ok() || answer.maybeStored)
                                  owner->askMeasuresAgain(imageId, answer.fields.processingId);
                          });
    }
    drawingsKept.clear();
    addingDrawnOn.clear();
}

// The second last point is the last one with a neighbour on each side: index 1 of three points,
// index 2 of four.
double DiagnoseView::drawnValue(const QVector<QPoint> &rawPoints, bool isLength) const
{
    if (isLength)
        return measureLength(rawPoints);
    // The last vertex's angle, as the painting shows it.
    return angleValue(rawPoints, rawPoints.size() - 2);
}

// Stores the points in hand: as an add while the drawing has no item, as an update of its item
// afterwards. Points set while the add is under way are not sent from here; measurementAdded
// compares them with those sent and calls this again.
void DiagnoseView::keepDrawing()
{
    const bool isLength = lengthToolOn;
    if (!isLength && !angleToolOn)
        return;
    if (pendingPoints.size() < (isLength ? 2 : 3))
        return;
    const double value = drawnValue(pendingPoints, isLength);
    if (!drawingItem) {
        // The add on its way takes the points in hand when its answer comes; the drawings ended
        // before go first.
        if (!addInFlight && drawingsKept.isEmpty())
            addMeasurement(pendingPoints, isLength, true);
        return;
    }
    // Points and value go into the item first, because ReceiveOperation looks the item up by id
    // and sends what it holds at that moment.
    drawingItem->points = pendingPoints;
    drawingItem->setValue(value, unit);
    ReceiveOperation(drawingItem->id, QStringLiteral("update"));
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

// The id is not set here; it comes with the server's answer. processingId records the state shown
// now, and measurementAdded compares it with statusId to notice that the view has switched states
// since.
MeasureFields DiagnoseView::newMeasure(const QVector<QPoint> &points, bool isLength, int order) const
{
    MeasureFields fields;
    fields.type = isLength ? QStringLiteral("L") : QStringLiteral("A");
    fields.color = measureColor;
    fields.points = points;
    fields.value = drawnValue(points, isLength);
    fields.unit = unit;
    fields.order = order;
    fields.processingId = statusId;
    return fields;
}

// Sends one add and notes what was sent, so that measurementAdded can tell whether the drawing has
// gone on since. inHand says that the points belong to the drawing still open; a kept drawing
// passes false.
void DiagnoseView::addMeasurement(const QVector<QPoint> &points, bool isLength, bool inHand)
{
    if (!model)
        return;
    const MeasureFields fields = newMeasure(points, isLength, model->nextMeasureOrder(objectName()));
    // Shown as drawn until the answer; no other measurement is stored meanwhile.
    addInFlight = true;
    // These notes are made before the model is called, so they are in place however soon the
    // answer comes.
    addingFields = fields;
    addingInHand = inHand;
    addingDrawnOn.clear();
    // QPointer turns null when the view is destroyed, so the answer can tell. The plain pointer to
    // the model requires that the model outlives its requests.
    const QPointer<DiagnoseView> self(this);
    DiagnoseInfo *owner = model;
    const QString imageId = objectName();
    model->addMeasure(imageId, fields, [self, owner, imageId](const DiagnoseInfo::MeasureAnswer &answer) {
        if (!self) {
            // The view went before the answer: what the server holds is shown by the next view.
            if (answer.ok() || answer.maybeStored)
                owner->askMeasuresAgain(imageId, answer.fields.processingId);
            return;
        }
        self->measurementAdded(answer);
    });
    update();
}

// Settles the add under way. On success the answer becomes an item, and a drawing that goes on is
// sent as updates of that item. After a refusal or a change of state no item is made here, and the
// server's list is asked for where it may hold the measurement. Waiting drawings are released at
// once or when that list has been read.
void DiagnoseView::measurementAdded(const DiagnoseInfo::MeasureAnswer &answer)
{
    addInFlight = false;
    // Copied before addingFields is reset, then compared with the start of the points in hand:
    // sent A, B and now A, B, C is the same drawing gone on, while D, E is a new one.
    const QVector<QPoint> drawn = addingFields.points;
    // The drawing this add stores, ended after it went out with more points.
    const QVector<QPoint> drawnOn = addingDrawnOn;
    addingFields = MeasureFields();
    addingDrawnOn.clear();
    // The drawing in hand is the one this add stored while it goes on from the points sent.
    const bool sameDrawing = addingInHand && !drawingItem && (lengthToolOn || angleToolOn) &&
                             pendingPoints.size() >= drawn.size() && pendingPoints.mid(0, drawn.size()) == drawn;
    addingInHand = false;
    if (answer.fields.processingId != statusId) {
        // The view shows another state now; that state's list is asked for when it is shown again.
        if (model && (answer.ok() || answer.maybeStored))
            model->askMeasuresAgain(objectName(), answer.fields.processingId);
        if (!drawnOn.isEmpty())
            MyLogger::log_qWarning(kTag, "points drawn on a state no longer shown are not stored, state ",
                                   answer.fields.processingId);
        storeNextDrawing();
        update();
        return;
    }
    if (!answer.ok()) {
        MyLogger::log_qWarning(kTag, "addMeasurement: the server did not store the measurement, code ", answer.code);
        // What the server may not hold is not shown: the drawn points are discarded (the drawings
        // ended meanwhile are measurements of their own).
        if (sameDrawing)
            pendingPoints.clear();
        // The server's list is the word on an add it may hold; the drawings ended meanwhile go
        // once it is read, so that none is taken for the add it may hold.
        if (answer.maybeStored)
            showStoredMeasures();
        // showStoredMeasures sends no request without a model or a state, so no answer would
        // release the kept drawings; in that case they go at once.
        if (!answer.maybeStored || statusId.isEmpty() || !model)
            storeNextDrawing();
        update();
        tellUser(answer.code == Service::kSavedRecordDeleted
                     ? tr("The server did not store the measurement.") + " " +
                           ErrorText().ServerErrorText(answer.code)
                     : measurementFailureText(tr("The server did not store the measurement."), answer.unknown));
        return;
    }
    // Taken from the answer, not from the fields sent, as it brings the id that later updates and
    // deletes use.
    const MeasureFields &f = answer.fields;
    auto *item = new DiagnoseAnnotation(f.id, f.points, f.type, f.order, f.value, f.unit, f.color, this);
    item->hide();  // the page lists it beside the views
    item->processingId = f.processingId;
    connectItem(item);
    // New items go to the front of annotations but to the end of their length or angle list;
    // selectedLength and selectedAngle are indexes into those two lists.
    annotations.prepend(item);
    const bool isLength = f.type == QLatin1String("L");
    (isLength ? lengthAnnotations : angleAnnotations).append(item);
    item->setChecked(true);
    SImageStatus state = getViewStatus();
    state.measures.append(toList(item->getRecord()));
    saveViewStatus(state, QString());
    if (isLength)
        selectedLength = lengthAnnotations.indexOf(item);
    else
        selectedAngle = angleAnnotations.indexOf(item);
    // From here on the drawing has an item, so keepDrawing sends further points as updates instead
    // of a second add.
    if (sameDrawing) {
        drawingItem = item;
        // Points drawn after the add went out follow as an update.
        if (pendingPoints != drawn)
            keepDrawing();
    } else if (!drawnOn.isEmpty()) {
        item->points = drawnOn;
        item->setValue(drawnValue(drawnOn, isLength), unit);
        ReceiveOperation(item->id, QStringLiteral("update"));
    }
    updateMeasurement(QStringLiteral("update"));
    storeNextDrawing();
    update();
}

// Replaces the shown measurements with the server's list for the current state, after an answer
// that left the outcome open or for a record not read from the server. The state id is captured,
// so a list that arrives after a switch to another state is not drawn.
void DiagnoseView::showStoredMeasures()
{
    if (!model || statusId.isEmpty())
        return;
    const QPointer<DiagnoseView> self(this);
    DiagnoseInfo *owner = model;
    const QString imageId = objectName();
    const QString stateId = statusId;
    ++measuresAsked;
    model->queryMeasures(stateId, [self, owner, imageId, stateId](bool ok, const QVector<QStringList> &measures) {
        if (!self) {
            // The view went before the list came: the image's next view asks for it.
            owner->askMeasuresAgain(imageId, stateId);
            return;
        }
        --self->measuresAsked;
        if (!ok) {
            MyLogger::log_qWarning(kTag, "no measurement list for the state ", stateId);
            if (self->model)
                self->model->askMeasuresAgain(self->objectName(), stateId);
            if (!self->drawingsKept.isEmpty())
                self->storeNextDrawing();
            return;
        }
        // A newer change of the view's measurements is on its way: its own answer settles the list.
        // A drag waits (its measurement stays under the mouse): the list is asked again after it.
        if (self->statusId == stateId && !self->addInFlight && !self->vertexDrag && !self->measurementDrag &&
            !self->measurementMoved)
            self->showMeasures(measures);
        else if (self->statusId == stateId && !self->addInFlight)
            self->measuresCheckAgain = true;
        if (!self->drawingsKept.isEmpty())
            self->storeNextDrawing();
        self->checkStoredMeasuresAgain();
    });
}

namespace {
// Two lists of measurement records hold the same measurements: ids, kinds, values and points.
bool sameMeasures(const QVector<QStringList> &a, const QVector<QStringList> &b)
{
    // The order of the lists does not matter, since records are matched by id. Colour, unit and
    // order number are not compared.
    if (a.size() != b.size())
        return false;
    QMap<QString, QStringList> byId;
    for (const QStringList &r : a)
        byId.insert(r.value(0), r);
    for (const QStringList &r : b) {
        // A missing id yields an empty list, which counts as a difference. Values are compared as
        // numbers, so "12.3" and "12.30" agree, while points are compared as text.
        const QStringList other = byId.value(r.value(0));
        if (other.isEmpty() || other.value(1) != r.value(1) || other.value(6) != r.value(6) ||
            std::abs(other.value(3).toDouble() - r.value(3).toDouble()) > 1e-4)
            return false;
    }
    return true;
}
}  // namespace

// Asked by checkStoredMeasures and measureRefused before showMeasures replaces the items: a
// drawing or drag in progress refers to items and indexes that the replacement resets.
bool DiagnoseView::measuresIdle() const
{
    return !measureSavePending() && !calibrating() && !drawingItem && pendingPoints.isEmpty() && !vertexDrag &&
           !measurementDrag && !measurementMoved;
}

// Finds out why a change was refused by asking for the server's list. If the measurement is
// missing from it, the view takes over the list, at once or when idle; if it is there, or no list
// came, the user is told of the failure.
void DiagnoseView::measureRefused(const QString &measureId, const QString &failed, bool deleting)
{
    if (!model || statusId.isEmpty() || model->isDeleted(objectName())) {
        tellUser(measurementFailureText(failed, false));
        return;
    }
    const QPointer<DiagnoseView> self(this);
    const QString stateId = statusId;
    ++measuresAsked;
    model->queryMeasures(stateId, [self, stateId, measureId, failed, deleting](bool ok, const QVector<QStringList> &measures) {
        if (!self)
            return;
        --self->measuresAsked;
        bool listed = false;
        for (const QStringList &record : measures)
            listed = listed || record.value(0) == measureId;
        const bool gone = ok && !listed;
        if (gone && self->statusId == stateId) {
            if (self->measuresIdle())
                self->showMeasures(measures);
            else
                self->measuresCheckAgain = true;
        }
        self->checkStoredMeasuresAgain();
        // A refused delete of a measurement that is gone anyway has reached its goal, so no
        // message follows.
        if (gone && deleting)
            return;
        self->tellUser(gone ? tr("This measurement was deleted on another workstation")
                            : self->measurementFailureText(failed, false));
    });
}

// Compares the server's list with the stored one and rebuilds the items when they differ. While
// the view is busy it sets measuresCheckAgain instead. The idle test runs before asking and again
// on the answer, because a drawing or drag may start in between.
void DiagnoseView::checkStoredMeasures()
{
    auto idle = [this] { return measuresIdle(); };
    if (!model || statusId.isEmpty())
        return;
    // A change of the view's or a list on its way: asked again once the view's requests ended.
    if (!idle()) {
        measuresCheckAgain = true;
        return;
    }
    // Cleared before asking, so that a need raised while this request runs leads to one more.
    measuresCheckAgain = false;
    const QPointer<DiagnoseView> self(this);
    const QString stateId = statusId;
    ++measuresAsked;
    model->queryMeasures(stateId, [self, stateId, idle](bool ok, const QVector<QStringList> &measures) {
        if (!self)
            return;
        --self->measuresAsked;
        // A change of the view's measurements since has its own answer.
        if (ok && self->statusId == stateId && idle() && !sameMeasures(self->getViewStatus().measures, measures)) {
            MyLogger::log_qInfo(kTag, "the measurements were changed on another workstation, state ", stateId);
            self->showMeasures(measures);
        }
        self->checkStoredMeasuresAgain();
    });
}

void DiagnoseView::checkStoredMeasuresAgain()
{
    if (measuresCheckAgain)
        checkStoredMeasures();
}

void DiagnoseView::storedFactorTaken()
{
    // The image record holds the factor now: the lengths shown and new measurements use it.
    showValuesAnew();
}

void DiagnoseView::showValuesAnew()
{
    // A value drawn before the factor came is drawn again from its points, as a reopened view draws it.
    for (DiagnoseAnnotation *a : qAsConst(annotations))
        a->clearValueShown();
    readUnitAndScale();
    update();
}

// Builds new items instead of matching the list with the old ones, so pointers to earlier items
// must not be kept across this call. The list is also written into the stored state.
void DiagnoseView::showMeasures(const QVector<QStringList> &measures)
{
    const QList<DiagnoseAnnotation *> old = annotations;
    forgetMeasureItems();
    for (DiagnoseAnnotation *item : old) {
        item->hide();
        // Deleted on return to the event loop, so a caller still working on one of these items
        // does not lose it in the middle of a call.
        item->deleteLater();
    }
    createAnnotations(measures);
    if (model)
        model->setMeasureItems(objectName(), annotations);
    SImageStatus state = getViewStatus();
    // The model may hold another state by now, whose record must not get this list. savedOnServer
    // keeps loadMeasurement from asking for the list again.
    if (state.id == statusId) {
        state.measures = measures;
        state.savedOnServer = true;
        saveViewStatus(state, QString());
    }
    emit viewCommand(VIEW_MEASURES_CHANGED);
    update();
}

// Unticks the others, so a click leaves at most this item ticked. New and loaded items start
// ticked, so several can be ticked before a click, and updateMeasurementFactor takes a factor from
// each of them.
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

// Gives null for an id no longer listed. Callers must test for it, since items can be replaced or
// deleted while an answer is on its way.
DiagnoseAnnotation *DiagnoseView::measureItem(const QString &id) const
{
    for (DiagnoseAnnotation *a : qAsConst(annotations))
        if (a->id == id)
            return a;
    return nullptr;
}

// Carries out "delete" and "update" for an item's signal or for the view itself; other texts do
// nothing. A delete waits for the server before the item goes, whereas an update is entered in the
// stored state before the server has answered.
void DiagnoseView::ReceiveOperation(QString guid, QString type)
{
    if (type == QLatin1String("delete")) {
        DiagnoseAnnotation *target = measureItem(guid);
        if (!model || !target) {
            emit viewCommand(VIEW_MEASURE_NONE);
            return;
        }
        // Its buttons wait for the answer.
        target->setEnabled(false);
        const QPointer<DiagnoseView> self(this);
        DiagnoseInfo *owner = model;
        const QString imageId = objectName();
        const QString stateId = target->processingId;
        model->deleteMeasure(imageId, guid, [self, owner, imageId, stateId, guid](const DiagnoseInfo::MeasureAnswer &a) {
            if (!self) {
                owner->askMeasuresAgain(imageId, stateId);
                return;
            }
            self->measurementDeleted(guid, a);
        });
    } else if (type == QLatin1String("update")) {
        DiagnoseAnnotation *item = measureItem(guid);
        if (!item)
            return;
        SImageStatus state = getViewStatus();
        for (QStringList &record : state.measures) {
            if (record.value(0) == guid) {
                record = toList(item->getRecord());
                break;
            }
        }
        saveViewStatus(state, QString());
        if (model) {
            const QPointer<DiagnoseView> self(this);
            DiagnoseInfo *owner = model;
            const QString imageId = objectName();
            model->updateMeasure(imageId, item->fields(), [self, owner, imageId](const DiagnoseInfo::MeasureAnswer &a) {
                if (a.ok())
                    return;
                if (!self) {
                    owner->askMeasuresAgain(imageId, a.fields.processingId);
                    return;
                }
                MyLogger::log_qWarning(kTag, "ReceiveOperation: the server did not update the measurement ", a.fields.id);
                // A definite refusal goes to measureRefused, which tells the user after asking for
                // the list; an unknown outcome reloads the list and tells the user without waiting
                // for it.
                if (!a.unknown) {
                    self->measureRefused(a.fields.id, tr("The server did not update the measurement."), false);
                    return;
                }
                self->showStoredMeasures();
                self->tellUser(self->measurementFailureText(tr("The server did not update the measurement."), a.unknown));
            });
        }
        update();
    }
}

// Takes the item out of the view, the model and the stored state once the server confirms. On
// failure the item is enabled again, and the server's list is asked for unless the whole image was
// deleted.
void DiagnoseView::measurementDeleted(const QString &guid, const DiagnoseInfo::MeasureAnswer &answer)
{
    if (!answer.ok()) {
        MyLogger::log_qWarning(kTag, "ReceiveOperation: the server did not delete the measurement ", guid);
        if (DiagnoseAnnotation *item = measureItem(guid))
            item->setEnabled(true);
        emit viewCommand(VIEW_MEASURE_NONE);
        if (!answer.unknown && !(model && model->isDeleted(objectName()))) {
            measureRefused(guid, tr("The server did not delete the measurement."), true);
            return;
        }
        if (answer.unknown)
            showStoredMeasures();
        tellUser(model && model->isDeleted(objectName()) ? model->deletedText(objectName())
                                                         : tr("The server did not delete the measurement."));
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
    // Selects the last item left in a list that lost one: index 1 when two are left, -1 when it is
    // empty. The other list keeps its selection.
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
        // drawingItem is still set here, so finishDrawing drops the points instead of keeping them
        // for a new add.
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
}

// Passes the items to the model and writes their records into the image's applied status; the
// stored state is written separately by saveViewStatus. A command other than "update" is just
// logged.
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

// Empties the lists and resets the selections to -1 but deletes no item, so a caller that wants to
// free the items needs its own copy of annotations.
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

// Shows the measurements of the state the model now holds for the image. With an empty state id or
// no model, the tools and selections are reset but the items and statusId stay as they are.
void DiagnoseView::loadMeasurement()
{
    logStep("loadMeasurement << start");
    SImageStatus state = getViewStatus();
    // Comes before statusId changes and the tools are switched off, as a kept drawing is marked
    // with the state and the kind it was drawn as.
    finishDrawing();
    lengthToolOn = angleToolOn = false;
    vertexDrag = measurementDrag = false;
    dragVertexIndex = dragMeasurementIndex = selectedLength = selectedAngle = -1;
    if (!state.id.isEmpty() && model) {
        if (!annotations.isEmpty())
            model->removeMeasureItems(objectName(), QString());
        annotations.clear();
        lengthAnnotations.clear();
        angleAnnotations.clear();
        movedAnnotation = nullptr;
        selectedAnnotationId.clear();
        // Set before createAnnotations, because addLoadedMeasurement marks each item with it.
        statusId = state.id;
        if (!state.measures.isEmpty()) {
            createAnnotations(state.measures);
            model->setMeasureItems(objectName(), annotations);
            emit viewCommand(VIEW_MEASURES_CHANGED);
        }
        // A state whose list was not read from the server is asked for on the worker; the list
        // shown meanwhile is the record's.
        if (!state.savedOnServer)
            showStoredMeasures();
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

// Unlike measurementAdded, this leaves the stored state alone, since the caller already has the
// records. A type other than "L" is listed as an angle.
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

// Returns a copy, so a change takes effect only through saveViewStatus. Without a model it is a
// default state.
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
    // Read first so that the other parts of the image data survive the write. The tag "query" also
    // overwrites the working state.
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

// A deleted image comes first, as that text applies whatever the answer was; then a missing
// answer, then the text for the failed action.
QString DiagnoseView::measurementFailureText(const QString &failed, bool unanswered) const
{
    if (model && model->isDeleted(objectName()))
        return model->deletedText(objectName());
    if (unanswered)
        return unansweredMeasurementText();
    return failed;
}

// Does nothing without a model or a tipsBox. A box may run its own event loop and the view may end
// meanwhile, so callers should do their other work first.
void DiagnoseView::tellUser(const QString &text) const
{
    if (model && model->tipsBox)
        model->tipsBox(tr("Tips"), text);
}

// Computes one factor from each ticked measurement and sends them together. done, if given, gets
// false when nothing can be sent and is otherwise called from the answer, even when the view is
// gone, so it must not rely on the view.
void DiagnoseView::updateMeasurementFactor(float realLength, QString unitText, std::function<void(bool ok)> done)
{
    if (unitText.isEmpty())
        unitText = QStringLiteral("mm");
    if (!model || model->isDeleted(objectName())) {
        if (done)
            done(false);
        if (model)
            tellUser(model ? model->deletedText(objectName()) : DiagnoseInfo::deletedImageText());
        return;
    }
    QVector<float> factors;
    for (DiagnoseAnnotation *a : qAsConst(annotations)) {
        if (!a->isChecked())
            continue;
        // The stored points' length, as the measurement's value is computed.
        const float factor = calibrationFactor(polylineLength(a->points), 1.0f, 1.0f, realLength, unitText);
        // Zero is calibrationFactor's sign for a missing length. A measurement of 400 stored
        // pixels that is 2 cm long gives 2 * 10 / 400 = 0.05 millimetres per pixel.
        if (!(factor > 0.0f)) {
            MyLogger::log_qWarning(kTag, "updateMeasurementFactor: no factor from the measurement ", a->id);
            continue;
        }
        MyLogger::log_qDebug(kTag, "temp_pixDis = ", factor / (unitText == QLatin1String("cm")   ? 10.0f
                                                             : unitText == QLatin1String("in") ? kMillimetresPerInch
                                                                                               : 1.0f));
        factors << factor;
    }
    if (factors.isEmpty()) {
        if (done)
            done(false);
        return;
    }
    // One calibration, one question and one answer, however many lengths are ticked.
    ++calibrationsAsked;
    const QPointer<DiagnoseView> self(this);
    model->storeMeasureFactors(objectName(), factors, [self, done](int code, float stored, bool deleted) {
        // The view may have gone while the factors were on their way (its image record took them).
        if (self)
            self->measureFactorAnswered(code, deleted, stored);
        if (done)
            done(stored > 0.0f);
    });
}

// Code and stored factor are judged apart: a positive factor is taken over even when the code is
// not kServerOk, and the message then follows.
void DiagnoseView::measureFactorAnswered(int code, bool deleted, float stored)
{
    --calibrationsAsked;
    // The user kept the other workstation's calibration (or left the question unanswered).
    if (code == DiagnoseInfo::kNotSent) {
        storedFactorTaken();
        return;
    }
    const QPointer<DiagnoseView> self(this);
    if (stored > 0.0f)
        factorStored(stored);
    // A settings box's own event loop may have ended the view.
    if (self && code != kServerOk) {
        MyLogger::log_qWarning(kTag, "updateMeasurementFactor: the server did not store the factor, code ", code);
        // Told last: a box's own event loop may end the view.
        tellUser(deleted ? (model ? model->deletedText(objectName()) : DiagnoseInfo::deletedImageText())
                 : code == DiagnoseInfo::kMaybeStored
                     ? tr("The data server did not answer; the calibration may have been saved. Saving again will not "
                          "make a second one")
                     : tr("The server did not store the calibration."));
    }
}

void DiagnoseView::factorStored(float factor)
{
    // The model's record took the factor; the view's own, if another, takes it too.
    Image image;
    if (patient && patient->GetImage(objectName(), image) && image.measurementFactor != factor) {
        image.measurementFactor = factor;
        patient->UpdateImage(&image);
    }
    MyLogger::log_qDebug(kTag, "image.measurementFactor = ", factor);
    emit viewCommand(VIEW_STATUS_SAVED);
    // Comes after the image record is updated, because readUnitAndScale reads the factor from
    // there.
    showValuesAnew();
    SettingSave save(this);  // told once its writer is done, to no one when the view went
    save.take(SettingStore().UpdateMeasurementFactorSetting(factor));
}
