// The view's painting: the picture, its rulers, the measurements and the loading animation.
#include "HVKWidget/DiagnoseView.h"

#include <QMovie>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <cmath>

#include "Diagnose/DiagnoseAnnotation.h"
#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseViewTool.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "Tools/MyLogger.h"
#include "processing/matqimage.h"
#include "ui_DiagnoseView.h"

using namespace DiagnoseViewMath;

namespace {
// Goes with the log messages written here, so that they can be traced to this widget.
const char *const kTag = "DiagnoseView";
// Tolerance for hitting a line between two vertices, handed to hitSegment with points and mouse in
// the view's pixels.
constexpr int kSegmentHalfWidth = 10;

// Integer halving that cuts toward zero: 7 gives 3 and -7 gives -3. Used for the midpoints of
// angle arms.
int half(int v)
{
    return v / 2;
}
}  // namespace

// ---- painting ----

bool DiagnoseView::loadingShown() const
{
    // isHidden reads the label's own hide flag, so the answer stays right while the whole view is
    // not on screen, where isVisible would be false.
    return !ui->label->isHidden();
}

// Called on every paint, so both directions must be harmless when repeated: starting a running
// movie does nothing, and a movie never created is not stopped.
void DiagnoseView::showLoading(bool on)
{
    if (!on) {
        ui->label->hide();
        if (loadingMovie)
            loadingMovie->stop();
        return;
    }
    // The movie is made the first time it is needed and then reused. The view is its parent and
    // deletes it.
    if (!loadingMovie) {
        loadingMovie = new QMovie(QStringLiteral(":/patient/images/patient/13.gif"), QByteArray(), this);
        ui->label->setMovie(loadingMovie);
    }
    ui->label->setAlignment(Qt::AlignCenter);
    ui->label->show();
    loadingMovie->start();
}

// Tells listeners when the choice goes from none to some or back. An index of -1 in both lists
// means none. measureSelected holds the state last sent, so going from length 2 to length 3 sends
// nothing. In a paint this runs before the measurements are drawn, so a choice made by hovering is
// sent through here by the next paint.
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

// Painting also does the view's bookkeeping: placement, zoom signal, hover, grabbing and dragging
// are all worked out here from the mouse fields. The order matters, as placement must be settled
// before the lens, rulers and measurements use it.
void DiagnoseView::paintEvent(QPaintEvent *)
{
    ImageData d;
    if (model)
        model->getImageData(objectName(), d);
    // The processed picture wins over the original. With both empty, or no model, viewMat is empty
    // and the loading animation is shown further down.
    viewMat = d.processed.empty() ? d.original : d.processed;

    Image record;
    // Without a patient the call is skipped and record keeps its default state, which is why known
    // guards the write back below.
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
    // Overwritten only after the comparison above, which needs the size from the previous paint.
    imageWidth = viewMat.cols;
    imageHeight = viewMat.rows;
    // Set before frame and scale are read, so that both answer for the present picture.
    zoomPan.setImageSize(imageWidth, imageHeight);
    const ZoomPanCrop::Frame frame = zoomPan.frame();
    zoom = zoomPan.scale();
    // The figure shown is stored pixels to screen pixels.
    record.zoomRatio = zoom * displayScale();
    // lastZoom is stored at the end of the paint, so each change is announced once. A slot run
    // directly by this signal still sees the placement fields of the previous paint.
    if (zoom != lastZoom) {
        if (known)
            patient->UpdateImage(&record);
        emit viewCommand(VIEW_ZOOM_CHANGED);
    }
    // Size of the whole picture at this zoom, fractions cut off: 1001 pixels at 0.5 give 500.
    const int zw = int(float(imageWidth) * zoom);
    const int zh = int(float(imageHeight) * zoom);
    if (zoomPan.hasImage()) {
        // In the view's pixels: the picture's area lies below the tool bar.
        const Placement p = placementOf(zoomPan, frame);
        drawX = p.drawX + imageArea.x() - marginX;
        drawY = p.drawY + imageArea.y() - marginY;
        sourceX = p.sourceX;
        sourceY = p.sourceY;
    }
    // An invalid rectangle can report a negative size, so it is held at zero.
    visibleWidth = std::max(0, frame.drawn.width());
    visibleHeight = std::max(0, frame.drawn.height());
    // Where the whole zoomed picture would lie, including parts panned out of sight. With drawX
    // 40, sourceX 100 and zw 800 it starts at -60. Drags are kept inside it.
    zoomedRect = QRect(drawX - sourceX, drawY - sourceY, zw, zh);
    const cv::Mat visible = visiblePart.update(viewMat, placement(), QSize(visibleWidth, visibleHeight));

    // Lens around the mouse.
    cv::Mat lens;
    // Stands for no lens until this paint places one.
    lensCentre = QPoint(-1, -1);
    if (isClicked && !visible.empty() && (d.workingState.bMagnifyingGlass || d.workingState.bFlashlight)) {
        // The namespace must be spelled out, because the member of the same name hides the
        // function.
        const QPoint c = DiagnoseViewMath::lensCentre(mouseX, mouseY, placement(), QSize(visible.cols, visible.rows));
        lensCentre = c;
        try {
            // The radius setting is a step: 0 passes 100, 1 passes 150.
            if (d.workingState.bMagnifyingGlass)
                Pro_Magnifier(visible, lens, cv::Point(c.x(), c.y()), (magnifierRadius + 2) * 50);
            if (d.workingState.bFlashlight)
                Pro_Flashlight(visible, lens, cv::Point(c.x(), c.y()), (flashRadius + 2) * 50);
        } catch (const std::exception &e) {
            // The picture is drawn without its lens.
            MyLogger::log_qWarning(kTag, "paint: the lens could not be drawn: ", QString::fromStdString(e.what()));
            // Drops anything half written, so that the test for an empty lens below falls back to
            // the plain picture.
            lens.release();
        }
    }

    if (viewMat.empty()) {
        showLoading(true);
    } else {
        showLoading(false);
        painter.drawRect(imageArea.x() - marginX, imageArea.y() - marginY, imageArea.width() + marginX + marginY,
                         imageArea.height() + marginX + marginY);
        // The lens result replaces the visible part entirely and fills the same rectangle.
        const cv::Mat &picture = lens.empty() ? visible : lens;
        if (!picture.empty()) {
            const QPixmap pixmap = QPixmap::fromImage(MatQImage::Mat2QImage(picture));
            painter.drawPixmap(drawX, drawY, visibleWidth, visibleHeight, pixmap);
        }
    }

    if (shown.reference == QLatin1String("true") && unit != QLatin1String("px") && !viewMat.empty())
        paintRulers(painter, zw, zh);
    paintMeasurements(painter);
    // Must follow paintMeasurements, which sets hoverLock and may begin a drag.
    setCursor(hoverLock || vertexDrag || measurementDrag ? Qt::SizeAllCursor : Qt::ArrowCursor);
    lastZoom = zoom;
}

// Draws a horizontal ruler counted from the picture's left edge and a vertical one counted from
// its bottom edge, then the mouse position on both. zw and zh are the size of the whole zoomed
// picture.
void DiagnoseView::paintRulers(QPainter &painter, int zw, int zh)
{
    ImageData d;
    if (model)
        model->getImageData(objectName(), d);
    // Used as a divisor below, so anything not above zero becomes 1.
    const float s = d.displayScale > 0.0f ? d.displayScale : 1.0f;
    const int H = imageArea.height();
    const int bottom = imageArea.y() + H;
    // Screen pixels per unit at this zoom: 4 pixels per unit at zoom 0.5 give 2. The negated test
    // also turns away NaN, and with zero the readouts would divide by zero.
    const float u = pixelsPerUnit * zoom;
    if (!(u > 0.0f))
        return;
    painter.save();
    painter.setPen(rulerColor());
    painter.drawLine(drawX + marginX, bottom, drawX + marginX + visibleWidth, bottom);
    painter.drawLine(marginY, drawY + marginY, marginY, drawY + marginY + visibleHeight);

    const int y0 = bottom;
    for (const RulerTick &t : rulerTicks(u, visibleWidth, sourceX, s)) {
        // Ticks count from the left edge of the whole picture, so the panned part is taken off:
        // tick 120 with sourceX 100, drawX 30 and marginX 10 lands at 60.
        const int x = t.n - sourceX + drawX + marginX;
        painter.drawLine(x, y0, x, y0 - t.length);
        if (!t.label.isEmpty())
            painter.drawText(x, y0 - 15, t.label);
    }
    // Zoomed pixels lying below the visible part, since this ruler counts upward. With zh 1000,
    // 400 visible and sourceY 250, 350 are hidden, and tick 350 falls on the lower edge of the
    // visible part.
    const int hiddenY = zh > H - 4 ? zh - visibleHeight - sourceY : 0;
    const int x0 = marginX;
    for (const RulerTick &t : rulerTicks(u, visibleHeight, hiddenY, s)) {
        const int y = marginY + hiddenY + drawY + visibleHeight - t.n;
        painter.drawLine(x0, y, x0 + t.length, y);
        if (!t.label.isEmpty())
            painter.drawText(x0 + 15, y, t.label);
    }

    painter.setPen(readoutColor());
    // Distance of the mouse from the left edge of the whole picture. Outside the picture no
    // readout is drawn. At u 2 and s 1, 101 pixels read 50.50; the cut to one decimal comes before
    // the division by s.
    const int hx = sourceX - drawX + mouseX;
    if (hx > 0 && hx < zw) {
        painter.drawLine(mouseX, bottom, mouseX, bottom - 5);
        painter.drawText(mouseX, bottom - 20, QString::number(std::trunc(hx / u * 10) / 10 / s, 'f', 2));
    }
    // The same measured from the bottom edge: zh 1000, drawY 20, sourceY 250 and mouseY 120 give
    // 650.
    const int vy = zh + drawY - mouseY - sourceY;
    if (vy > 0 && vy < zh) {
        painter.drawLine(marginX, marginY + mouseY, marginX + 5, marginY + mouseY);
        painter.drawText(17, marginY + mouseY, QString::number(std::trunc(vy / u * 10) / 10 / s, 'f', 2));
    }
    painter.restore();
}

// Redraws all measurements and rebuilds hoverLock from nothing. While a tool is on, hoverLock is
// set wherever the mouse is, and drawList can only add to it.
void DiagnoseView::paintMeasurements(QPainter &painter)
{
    hoverLock = false;
    auto drawList = [&](const QList<DiagnoseAnnotation *> &list, bool isLength) {
        bool anyHover = false;
        const QList<DiagnoseAnnotation *> items = list;  // a choice may not change the list being drawn
        for (int i = 0; i < items.size(); ++i) {
            DiagnoseAnnotation *a = items.at(i);
            if (a == drawingItem)
                continue;  // drawn below from the points in hand, with the line to the mouse
            // A stored value is reused only if nothing has been moved and its unit is still the
            // current one. measurementMoved covers the whole view, so one moved measurement makes
            // all of them be worked out again.
            const bool known = !measurementMoved && a->unit == unit && a->isValueUpdated();
            // The index is the place in the full list, skipped item included, because
            // selectedLength and selectedAngle are compared with it.
            const Drawn r = drawMeasurement(painter, a->points, false, i, isLength, a->color, known,
                                            a->value, a);
            a->setValue(r.value, unit);
            anyHover = anyHover || r.hover;
        }
        hoverLock = hoverLock || anyHover;
    };
    if (lengthToolOn) {
        if (!pendingPoints.isEmpty())
            drawMeasurement(painter, pendingPoints, true, -1, true, measureColor, false, 0, nullptr);
        hoverLock = true;
    }
    drawList(lengthAnnotations, true);
    if (angleToolOn) {
        if (!pendingPoints.isEmpty())
            drawMeasurement(painter, pendingPoints, true, -1, false, measureColor, false, 0, nullptr);
        hoverLock = true;
    }
    drawList(angleAnnotations, false);
    // A new measurement whose add is on its way, once its drawing ended, and those ended after it.
    if (addInFlight && !addingInHand && !addingFields.points.isEmpty())
        drawMeasurement(painter, addingDrawnOn.isEmpty() ? addingFields.points : addingDrawnOn, true, -1,
                        addingFields.type == QLatin1String("L"), measureColor, false, 0, nullptr);
    for (const KeptDrawing &d : qAsConst(drawingsKept))
        drawMeasurement(painter, d.points, true, -1, d.isLength, measureColor, false, 0, nullptr);
}

// Handles one measurement in a fixed order: hit test, choice, drag, value, then lines and handles.
// rawPoints are in stored picture coordinates; widgetPoints and storedPoint convert to and from
// the view's pixels.
DiagnoseView::Drawn DiagnoseView::drawMeasurement(QPainter &painter, const QVector<QPoint> &rawPoints, bool inProgress,
                                                  int index, bool isLength, const QColor &color, bool valueKnown,
                                                  double value, DiagnoseAnnotation *item)
{
    Drawn out;
    // Returned unchanged when the value is known or there are too few points to measure.
    out.value = value;
    overMeasurement = false;
    // A working copy, as a drag below replaces it together with item->points.
    QVector<QPoint> raw = rawPoints;
    QVector<QPoint> points = widgetPoints(raw);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    // Hover and grab.
    bool hover = false;
    const QPoint mouse(mouseX, mouseY);
    const int h = handleSize;
    // Nothing can be grabbed while a tool is placing points, nor can an unfinished drawing.
    if (!lengthToolOn && !angleToolOn && !inProgress) {
        for (int i = 0; i < points.size(); ++i) {
            const int dx = mouseX - (points.at(i).x() - h / 2);
            const int dy = mouseY - (points.at(i).y() - h / 2);
            // Read afresh for each vertex: once one is grabbed, the later vertices and
            // measurements see a drag under way, so a press takes a single vertex even where
            // several overlap.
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
                // Hovering over a line is enough to choose its measurement; over a vertex, the
                // choice waits for the press.
                hover = true;
                selectedLength = isLength ? index : -1;
                selectedAngle = isLength ? -1 : index;
                if (leftPressed) {
                    measurementDrag = true;
                    dragMeasurementIndex = index;
                    // Positions at the press. Each step of the drag is applied to these, so
                    // rounding does not build up.
                    moveSnapshot = points;
                }
            }
        }
    }
    out.hover = hover;
    overMeasurement = hover;
    // Choosing again the measurement already chosen changes nothing (and would repaint without end).
    if (hover && item && (clickCount > 0 || rightPressed || leftPressed) && selectedAnnotationId != item->id) {
        // Stored before the signal, so that a repaint it causes fails the test above.
        selectedAnnotationId = item->id;
        item->setChecked(true);
        emit viewCommand(VIEW_MEASURE_CHOSEN);
    }
    // The item is required as well, since unfinished drawings pass index -1, which would equal the
    // value for no choice.
    const bool active = (isLength ? selectedLength : selectedAngle) == index && item;

    if (vertexDrag && active && zoomedRect.contains(mouse) && dragVertexIndex >= 0 &&
        dragVertexIndex < item->points.size()) {
        // With the mouse outside the picture this step is skipped and the vertex stays at its last
        // place inside.
        measurementMoved = true;
        item->points[dragVertexIndex] = storedPoint(mouse);
        movedAnnotation = item;
        raw = item->points;
        points = widgetPoints(raw);
    }

    // Follows the mouse while the button is up, so during a drag it holds where the press began:
    // from (200,150) to (215,140) the shift is (15,-10).
    if (!leftPressed) {
        dragStartX = mouseX;
        dragStartY = mouseY;
    }
    if (measurementDrag && active && !moveSnapshot.isEmpty()) {
        const QPoint delta(mouseX - dragStartX, mouseY - dragStartY);
        // Both corners of the shifted box must lie in the picture, so the measurement moves whole
        // or not at all.
        const QRect box = QPolygon(moveSnapshot).boundingRect().translated(delta);
        if (zoomedRect.contains(box.topLeft()) && zoomedRect.contains(box.bottomRight()) && !delta.isNull() &&
            (dragStartX != 0 || dragStartY != 0)) {
            QVector<QPoint> moved = moveSnapshot;
            for (QPoint &p : moved)
                p += delta;
            raw.clear();
            for (const QPoint &p : qAsConst(moved))
                raw.append(storedPoint(p));
            // Converted back from the stored points, so that what is drawn is what is kept.
            points = widgetPoints(raw);
            measurementMoved = true;
            item->points = raw;
            movedAnnotation = item;
        }
    }

    // The value from the stored points (after a drag moved them), so that it is the one kept.
    const QPen dotted(color, 2, Qt::DotLine);
    if (isLength && points.size() >= 2) {
        painter.setPen(dotted);
        if (!valueKnown)
            out.value = measureLength(raw);
        // The label goes beside the mean of the vertices: (10,20) and (30,60) give (20,40), so the
        // text starts at (30,60).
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
        // Runs over inner vertices, so fewer than three points draw no angle. With more than
        // three, the value worked out last is the one returned.
        for (int i = 1; i + 1 < points.size(); ++i) {
            const QPoint a = points.at(i - 1), b = points.at(i), c = points.at(i + 1);
            // For (0,0), (100,0), (100,100) the arm midpoints are (50,0) and (100,50), joined by a
            // dotted line with its dot at (75,25).
            const QPoint m1(half(a.x() + b.x()), half(a.y() + b.y()));
            const QPoint m2(half(b.x() + c.x()), half(b.y() + c.y()));
            const QPoint mc(half(m1.x() + m2.x()), half(m1.y() + m2.y()));
            if (!valueKnown)
                out.value = angleValue(raw, i);
            painter.setBrush(color);
            painter.setPen(dotted);
            painter.drawLine(m1, m2);
            painter.drawEllipse(mc, 5, 5);
            painter.drawText(mc.x() + 10, mc.y() + 10, QString::number(out.value, 'g', 6));
        }
    }

    // The polyline with its handles.
    painter.setPen(QPen(color, 2, Qt::SolidLine));
    painter.setBrush(color);
    // Compared by id, which the click handling above may just have set, so handles appear in the
    // same paint.
    const bool handles = item && item->id == selectedAnnotationId;
    for (int i = 0; i < points.size(); ++i) {
        if (handles)
            painter.drawEllipse(points.at(i), h / 2, h / 2);
        if (i > 0)
            painter.drawLine(points.at(i - 1), points.at(i));
        // Stretches a line from the last point to the mouse while a tool is on and the mouse is
        // over the picture.
        if (inProgress && i == points.size() - 1 && (lengthToolOn || angleToolOn) && zoomedRect.contains(mouse))
            painter.drawLine(points.at(i), mouse);
    }
    painter.restore();
    return out;
}
