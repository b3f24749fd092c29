#pragma once
// The arithmetic of the diagnosis image view, free of widgets: zoom steps, the mappings between
// widget, displayed-image and stored-image pixels, measurement lengths and angles, the segment
// hit test, calibration, the measurement record texts and the ruler ticks.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include "HVKWidget/ZoomPanCrop.h"

#include <optional>

namespace DiagnoseViewMath {

constexpr float kMinZoom = 0.1f;
constexpr float kMaxZoom = 4.0f;
constexpr float kMillimetresPerInch = 25.4f;
constexpr float kDefaultFactor = 0.02f;  // millimetres per raw pixel when never calibrated

// Where the visible part of the zoomed picture lies (all in widget pixels).
struct Placement {
    int drawX = 0, drawY = 0;      // position of the visible part in the view
    int sourceX = 0, sourceY = 0;  // offset of the visible part inside the zoomed picture
    float zoom = 1.0f;
};

// The placement of a frame of a ZoomPanCrop made with no draw inset, relative to its image area.
Placement placementOf(const ZoomPanCrop &z, const ZoomPanCrop::Frame &f);

// The zoom after one wheel step (1 out, 2 in, anything else none), clamped to 0.1 … 4.0.
float zoomStep(float zoom, int action);

// Widget to displayed-image pixels and back: the pixel under the centre of the given one.
QPoint toImagePoint(const QPoint &widget, const Placement &p);
QPoint toDrawPoint(const QPoint &image, const Placement &p);
// The list form taking the direction texts "toImagePoint" and "toDrawPoint"; other texts give an empty list.
QVector<QPoint> mapPoints(const QVector<QPoint> &points, const QString &direction, const Placement &p);

// Stored (raw, unturned, unflipped) pixels and displayed pixels. side 1: stored to displayed;
// side 0: displayed to stored. raw = raw image size, displayed = the displayed picture's full size,
// scale = display scale of the picture (the displayed picture is the raw one resized, then turned
// by rotate 0/90/180/270, then flipped by flip 0 (vertical), 1 (horizontal), -1 (both)). Each maps
// a pixel to the one under its centre.
struct Orientation {
    QSize raw;
    QSize displayed;
    float scale = 1.0f;
    int rotate = 0;
    int flip = 2;  // none
};
QPoint convertPoint(const QPoint &pt, int side, const Orientation &o);
QVector<QPoint> convertPoints(const QVector<QPoint> &points, int side, const Orientation &o);

// Widget pixels and stored pixels in one step: the stored pixel under the centre of a widget pixel
// (within the stored picture), and the widget pixel under the centre of a stored pixel.
QPoint widgetToStored(const QPoint &widget, const Placement &p, const Orientation &o);
QPoint storedToWidget(const QPoint &stored, const Placement &p, const Orientation &o);

// Size of one raw pixel in the unit ("mm", "cm", "in", "px"; empty counts as "mm") for a factor in
// millimetres per raw pixel; a factor not above 1e-8 counts as 0.02.
float unitsPerPixel(float factor, const QString &unit);
// Sum of the segment lengths of widget points.
double polylineLength(const QVector<QPoint> &points);
// A length in the unit, cut to 0.1 (to whole pixels for "px"); a value that lies on a tenth but for
// the rounding of its factor (a calibrated length) reads as that tenth.
double measureLength(const QVector<QPoint> &widgetPoints, float scale, float zoom, float pixelsPerUnit,
                     const QString &unit);
// The angle at the vertex (x0, y0) between the arms to (x1, y1) and (x2, y2), 0 to 180 in whole
// degrees, whatever the arms' directions; 0 when an arm has no length.
double angleAt(int x1, int y1, int x0, int y0, int x2, int y2);
// Whether pt lies strictly inside the band of half width w along the segment a–b, between its ends.
bool hitSegment(const QPoint &a, const QPoint &b, const QPoint &pt, int w);

// Millimetres per raw pixel from a length of widgetLength widget pixels that is realLength in the
// unit ("cm", "in"; anything else counts as millimetres); 0 without a length on either side.
float calibrationFactor(double widgetLength, float scale, float zoom, float realLength, const QString &unit);

// One stored measurement: id, type, colour (red, green and blue joined by "_"), value, unit, order
// and the points of "x_y+x_y+".
struct MeasureRecord {
    QString id;
    QString type;
    QString color;
    double value = 0.0;
    QString unit;
    int order = 0;
    QVector<QPoint> points;
};
QString encodePoints(const QVector<QPoint> &points);
QStringList encodeRecord(const MeasureRecord &r);
// Points of "x_y+x_y+": every non-empty part between the "+" (the last one also without its
// "+"); a part that is not two integers joined by "_" is skipped.
QVector<QPoint> parsePoints(const QString &text);
// A record of fewer than seven texts, or with a value that is not a finite number or an order
// that is not an integer, gives nothing; its points are read as parsePoints reads them.
std::optional<MeasureRecord> parseRecord(const QStringList &texts);

// One right-drag step of brightness and contrast: a move of more than one pixel right raises the
// luminance by 1, left lowers it; down lowers the contrast, up raises it; both stay in 0 … 100.
void adjustStep(int dx, int dy, int &luminance, int &contrast);

// One tick of a ruler: n pixels from the ruler's start, its length, and a label when it has one.
struct RulerTick {
    int n = 0;
    int length = 0;
    QString label;
};
// The ticks of one ruler pass: u = widget pixels per unit, span = visible pixels, hidden = pixels
// cut off before the visible part, scale = display scale.
QVector<RulerTick> rulerTicks(float u, int span, int hidden, float scale);

// The lens centre in the visible part for the mouse in the view, clamped to the part.
QPoint lensCentre(int mouseX, int mouseY, const Placement &p, const QSize &visible);

}  // namespace DiagnoseViewMath

