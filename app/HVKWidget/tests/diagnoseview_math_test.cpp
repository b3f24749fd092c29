// The diagnosis view's arithmetic: geometry, mappings, lengths, angles, hits, calibration,
// record texts and rulers.
#include "HVKWidget/DiagnoseViewMath.h"
#include "HVKWidget/ZoomPanCrop.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace DiagnoseViewMath;

namespace {

// Checks the diagnosis view's arithmetic against worked-out results, without opening a view. The
// geometry tests drive a ZoomPanCrop or fill a Placement and an Orientation by hand, then follow
// points from the widget through the displayed picture to stored raw pixels and back. The
// measuring tests follow a chain: calibrationFactor gives millimetres per raw pixel, unitsPerPixel
// converts that to a unit, and its reciprocal goes into measureLength. The tests share no state,
// so their order does not matter. frameOf and labelsOf reduce a result to the values compared.
Placement frameOf(ZoomPanCrop &z)
{
    const ZoomPanCrop::Frame f = z.frame();
    return placementOf(z, f);
}

// The area is the widget less 5 pixels on each side, so 410 x 310 leaves 400 x 300. The scale is
// the smaller of 400 / 1000 = 0.4 and 300 / 800 = 0.375; the larger one would cut off the
// picture's height.
TEST(DiagnoseViewGeometry, FitsTheAreaInsideTheMargins)
{
    ZoomPanCrop z(5, 0);
    z.setImageSize(1000, 800);
    z.fit(410, 310);
    EXPECT_EQ(z.area(), QRect(5, 5, 400, 300));
    EXPECT_FLOAT_EQ(z.scale(), 0.375f);
}

// The second argument is a direction: 2 zooms in, 1 zooms out and 0 changes nothing. A step in
// multiplies by 1.1, so 3.5 becomes 3.85; the next step would give 4.235 and is held at 4.0. On
// the way out 0.11 ends at the lower limit, 0.1.
TEST(DiagnoseViewGeometry, WheelStepsStayWithinTheRange)
{
    float zoom = zoomStep(3.5f, 2);
    EXPECT_NEAR(zoom, 3.85f, 1e-5);
    zoom = zoomStep(zoom, 2);
    EXPECT_FLOAT_EQ(zoom, 4.0f);
    EXPECT_FLOAT_EQ(zoomStep(zoom, 2), 4.0f);
    EXPECT_FLOAT_EQ(zoomStep(0.11f, 1), 0.1f);
    EXPECT_FLOAT_EQ(zoomStep(1.5f, 0), 1.5f);
}

TEST(DiagnoseViewGeometry, PanKeepsTheImageAgainstTheAreaEdges)
{
    // Smaller than the area: centred, and its edge may only reach the area's edge.
    ZoomPanCrop small(5, 0);
    small.setImageSize(100, 100);
    small.fit(410, 310);
    small.setScale(1.0f);
    Placement p = frameOf(small);
    // Draw positions count from the corner of the area, not of the widget: (400 - 100) / 2 = 150
    // and (300 - 100) / 2 = 100, without the margin of 5.
    EXPECT_EQ(p.drawX, 150);
    EXPECT_EQ(p.drawY, 100);
    small.pan(10000, -10000);
    p = frameOf(small);
    EXPECT_EQ(p.drawX + 100, 400);
    EXPECT_EQ(p.drawY, 0);

    // Larger than the area: no margin is ever shown beside it.
    ZoomPanCrop large(5, 0);
    large.setImageSize(1000, 800);
    large.fit(410, 310);
    large.setScale(1.0f);
    // The second step is opposite to the first and twice as long, so it reaches the far end even
    // if the excess of the first were carried over.
    for (const QPoint step : {QPoint(10000, 10000), QPoint(-20000, -20000)}) {
        large.pan(step.x(), step.y());
        const ZoomPanCrop::Frame f = large.frame();
        p = placementOf(large, f);
        EXPECT_EQ(p.drawX, 0);
        EXPECT_EQ(p.drawY, 0);
        EXPECT_GE(p.sourceX, 0);
        EXPECT_GE(p.sourceY, 0);
        EXPECT_EQ(f.drawn, QSize(400, 300));
        EXPECT_LE(p.sourceX + f.drawn.width(), 1000);
        EXPECT_LE(p.sourceY + f.drawn.height(), 800);
    }
    // p still holds the placement after the last step. 1000 - 400 = 600 and 800 - 300 = 500 are
    // the largest offsets at which the picture still fills the area.
    EXPECT_EQ(p.sourceX, 600);
    EXPECT_EQ(p.sourceY, 500);
}

TEST(DiagnoseViewGeometry, MappingTakesThePixelUnderTheCursor)
{
    Placement p;
    p.drawY = 100;
    EXPECT_EQ(toImagePoint(QPoint(20, 104), p), QPoint(20, 4));
    EXPECT_EQ(toDrawPoint(QPoint(20, 4), p), QPoint(20, 104));
    // mapPoints chooses the mapping by its name. An unknown name yields an empty list, not the
    // points unchanged.
    EXPECT_EQ(mapPoints({QPoint(20, 104)}, "toImagePoint", p), QVector<QPoint>{QPoint(20, 4)});
    EXPECT_TRUE(mapPoints({QPoint(20, 104)}, "other", p).isEmpty());
    // Zoomed: the pixel under the centre of the screen pixel, not the truncated corner.
    p.zoom = 2.0f;
    // Half a pixel is added before dividing: 21.5 / 2 = 10.75 is cut to 10, and (105 - 100 + 0.5)
    // / 2 = 2.75 to 2. The way back starts from the centre of the image pixel: 10.5 * 2 = 21 and
    // 2.5 * 2 + 100 = 105.
    EXPECT_EQ(toImagePoint(QPoint(21, 105), p), QPoint(10, 2));
    EXPECT_EQ(toDrawPoint(QPoint(10, 2), p), QPoint(21, 105));
    p.zoom = 0.5f;
    // Zoomed out, the half pixel changes the result: 20.5 / 0.5 = 41 and 4.5 / 0.5 = 9, where the
    // pixel's corner would give 40 and 8.
    EXPECT_EQ(toImagePoint(QPoint(20, 104), p), QPoint(41, 9));
}

// A click on the screen pixel where a stored pixel is drawn stores that pixel, at the zoom figures
// 30 %, 100 % and 200 % (stored to screen pixels), for a picture shown at 1000 / 600 of its size,
// also panned, turned and flipped; at 30 % a screen pixel covers two stored pixels a side.
TEST(DiagnoseViewGeometry, AClickStoresThePixelDrawnUnderIt)
{
    const QSize raw(800, 600);
    const float scale = 1000.0f / 600.0f;
    int checked = 0;
    for (const float figure : {0.3f, 1.0f, 2.0f}) {
        for (const int rotate : {0, 90, 180, 270}) {
            for (const int flip : {2, 0, 1, -1}) {
                Orientation o;
                o.raw = raw;
                o.scale = scale;
                o.rotate = rotate;
                o.flip = flip;
                const QSize resized(int(raw.width() * scale), 1000);
                // 90 and 270 leave a remainder of 90, so width and height swap for quarter turns;
                // 0 and 180 keep them.
                o.displayed = rotate % 180 ? resized.transposed() : resized;
                Placement p;
                // The picture is already enlarged by scale, so the zoom is what remains to reach
                // the figure: 2.0 / (1000 / 600) = 1.2. Scale times zoom is then the step from
                // stored to screen pixels.
                p.zoom = figure / scale;
                p.drawX = 3;
                p.drawY = 48;
                p.sourceX = figure > 1.0f ? 331 : 0;
                p.sourceY = figure > 1.0f ? 217 : 0;
                for (const QPoint stored : {QPoint(200, 300), QPoint(600, 300), QPoint(200, 100), QPoint(0, 0),
                                            QPoint(799, 599), QPoint(401, 257)}) {
                    const QPoint widget = storedToWidget(stored, p, o);
                    const QPoint back = widgetToStored(widget, p, o);
                    // From 100 % up a stored pixel has at least one screen pixel of its own, so
                    // the way back must be exact. At 30 % several stored pixels share one, and a
                    // neighbour may come back.
                    if (figure >= 1.0f) {
                        EXPECT_EQ(back, stored) << figure << " " << rotate << " " << flip;
                    } else {
                        EXPECT_LE(std::abs(back.x() - stored.x()), 1) << rotate << " " << flip;
                        EXPECT_LE(std::abs(back.y() - stored.y()), 1) << rotate << " " << flip;
                    }
                    ++checked;
                }
            }
        }
    }
    // The count guards against loops that silently run too few cases: 3 figures, 4 turns, 4 flips
    // and 6 points make 288.
    EXPECT_EQ(checked, 3 * 4 * 4 * 6);
    // Whatever the click, the point stays on the picture.
    Orientation o;
    o.raw = raw;
    o.scale = scale;
    o.displayed = QSize(1333, 1000);
    Placement p;
    p.zoom = 1.0f / scale;
    // A click left of and below the picture is clamped per axis, to column 0 and to the last row,
    // 599. An index of 600 would lie outside the stored picture.
    EXPECT_EQ(widgetToStored(QPoint(-5, 2000), p, o), QPoint(0, 599));
}

TEST(DiagnoseViewGeometry, StoredAndDisplayedPointsRoundTripForEveryTurnAndFlip)
{
    const QSize raw(600, 400);
    for (const float scale : {1.0f, 0.5f}) {
        for (const int rotate : {0, 90, 180, 270}) {
            for (const int flip : {2, 0, 1, -1}) {
                Orientation o;
                o.raw = raw;
                o.scale = scale;
                o.rotate = rotate;
                o.flip = flip;
                const bool turned = rotate == 90 || rotate == 270;
                // The displayed size is the raw size after turning and scaling: 600 x 400 at scale
                // 0.5 gives 300 x 200, or 200 x 300 for a quarter turn.
                o.displayed = QSize(int((turned ? raw.height() : raw.width()) * scale),
                                    int((turned ? raw.width() : raw.height()) * scale));
                // Zoomed in and panned: only part of the picture is visible.
                Placement p;
                p.zoom = 2.5f;
                p.drawX = 0;
                p.drawY = 0;
                p.sourceX = 130;
                p.sourceY = 70;
                // A displayed pixel may come back off by 1 / scale, and each of those covers zoom
                // widget pixels; the extra 1 allows for rounding. That makes 3.5 at scale 1 and 6
                // at scale 0.5.
                const float tolerance = p.zoom / scale + 1.0f;
                for (const QPoint widget : {QPoint(10, 14), QPoint(120, 90), QPoint(250, 200)}) {
                    const QPoint displayed = toImagePoint(widget, p);
                    const QPoint stored = convertPoint(displayed, 0, o);
                    EXPECT_GE(stored.x(), 0);
                    EXPECT_GE(stored.y(), 0);
                    EXPECT_LE(stored.x(), raw.width());
                    EXPECT_LE(stored.y(), raw.height());
                    const QPoint back = convertPoint(stored, 1, o);
                    // At scale 0.5 two raw pixels fall on one displayed pixel, so the allowance
                    // grows from 1 to 2 pixels.
                    EXPECT_LE(std::abs(back.x() - displayed.x()), 1 / scale)
                        << "rotate " << rotate << " flip " << flip << " scale " << scale;
                    EXPECT_LE(std::abs(back.y() - displayed.y()), 1 / scale)
                        << "rotate " << rotate << " flip " << flip << " scale " << scale;
                    const QPoint again = toDrawPoint(back, p);
                    EXPECT_LE(std::abs(again.x() - widget.x()), tolerance);
                    EXPECT_LE(std::abs(again.y() - widget.y()), tolerance);
                }
            }
        }
    }
}

// The order matters because the mirrored axis depends on it. Flipping (5, 10) before the turn
// would give (294, 10) and then (10, 5), not (189, 294).
TEST(DiagnoseViewGeometry, SideOneTurnsThenFlipsThenScales)
{
    Orientation o;
    o.raw = QSize(600, 400);
    o.rotate = 90;
    o.flip = 1;
    o.scale = 0.5f;
    // Pixel (10, 20) scales to (5, 10) of a 300 × 200 picture, turns to (10, 294) of a 200 × 300
    // one and flips to (189, 294).
    EXPECT_EQ(convertPoint(QPoint(10, 20), 1, o), QPoint(189, 294));
}

TEST(DiagnoseViewGeometry, RightDragMovesOneStepPerEventWithinTheRange)
{
    int luminance = 50, contrast = 50;
    // A movement of one pixel is treated as jitter and changes neither value.
    adjustStep(1, -1, luminance, contrast);
    EXPECT_EQ(luminance, 50);
    EXPECT_EQ(contrast, 50);
    luminance = 90;
    for (int i = 0; i < 20; ++i)
        adjustStep(5, 0, luminance, contrast);
    EXPECT_EQ(luminance, 100);
    // The size of the movement does not count: 7 pixels left lower the luminance by one, and 3
    // pixels down lower the contrast by one.
    adjustStep(-7, 3, luminance, contrast);
    EXPECT_EQ(luminance, 99);
    EXPECT_EQ(contrast, 49);
    contrast = 0;
    adjustStep(0, 9, luminance, contrast);
    EXPECT_EQ(contrast, 0);
}

TEST(DiagnoseViewMeasure, LengthsInEveryUnitAreCutNotRounded)
{
    const QVector<QPoint> line{QPoint(0, 0), QPoint(30, 40)};
    // measureLength wants pixels per unit, the reciprocal of unitsPerPixel: 1 / 0.02 = 50 pixels
    // per mm. The line is 50 pixels long (30, 40, 50), hence 1.0 mm.
    const float mm = 1.0f / unitsPerPixel(0.02f, "mm");
    EXPECT_DOUBLE_EQ(measureLength(line, 1.0f, 1.0f, mm, "mm"), 1.0);
    // Display scale and zoom divide the widget length: 50 / (0.5 * 2) is again 50 raw pixels, so
    // the reading does not depend on how the picture is shown.
    EXPECT_DOUBLE_EQ(measureLength(line, 0.5f, 2.0f, mm, "mm"), 1.0);

    const QVector<QPoint> long500{QPoint(0, 0), QPoint(300, 400)};
    struct Case { const char *unit; double expected; };
    // 500 pixels at 0.1 mm are 50 mm, or 1.968 inches. The reading is cut to 1.9 after one
    // decimal; rounding would show 2.0.
    for (const Case c : {Case{"mm", 50.0}, Case{"cm", 5.0}, Case{"in", 1.9}, Case{"", 50.0}}) {
        const float ppu = float(1.0 / double(unitsPerPixel(0.1f, c.unit)));
        EXPECT_DOUBLE_EQ(measureLength(long500, 1.0f, 1.0f, ppu, c.unit), c.expected) << c.unit;
    }
    const QVector<QPoint> bent{QPoint(0, 0), QPoint(30, 40), QPoint(30, 100)};
    // The segments add up, 50 + 60 = 110, not the straight distance between the ends.
    EXPECT_DOUBLE_EQ(measureLength(bent, 1.0f, 1.0f, 1.0f / unitsPerPixel(0.02f, "px"), "px"), 110.0);
    // Pixel lengths are cut to whole numbers: the diagonal of 1.41 reads 1, not 1.4.
    EXPECT_DOUBLE_EQ(measureLength({QPoint(0, 0), QPoint(1, 1)}, 1.0f, 1.0f, 1.0f, "px"), 1.0);
}

// Zero, negative and vanishingly small factors are replaced by 0.02 mm per pixel, so the
// reciprocal taken by callers stays finite. In pixels the factor plays no part and the result is
// 1.
TEST(DiagnoseViewMeasure, UnsetFactorCountsAsTheDefault)
{
    EXPECT_FLOAT_EQ(unitsPerPixel(0.0f, "mm"), 0.02f);
    EXPECT_FLOAT_EQ(unitsPerPixel(1e-9f, "mm"), 0.02f);
    EXPECT_FLOAT_EQ(unitsPerPixel(-1.0f, "mm"), 0.02f);
    EXPECT_FLOAT_EQ(unitsPerPixel(0.05f, "px"), 1.0f);
}

// The angle between the two arms, whichever way each points: arms in every quadrant, vertical and
// horizontal arms, from the vertex (200, 300) of stored raw points.
TEST(DiagnoseViewMeasure, AnglesBetweenTheArmsWhateverTheirDirection)
{
    const struct {
        QPoint first, second;
        double degrees;
    } cases[] = {
        // The second arm straight up, the first one round the compass.
        {{600, 300}, {200, 100}, 90},   // right
        {{400, 500}, {200, 100}, 135},  // down right
        {{50, 450}, {200, 100}, 135},   // down left
        {{200, 500}, {200, 100}, 180},  // straight down
        {{200, 50}, {200, 100}, 0},     // up along the arm
        {{400, 100}, {200, 100}, 45},   // up right
        {{0, 100}, {200, 100}, 45},     // up left
        {{0, 300}, {200, 100}, 90},     // left
        // Horizontal arms and arms in each quadrant.
        {{0, 300}, {600, 300}, 180},
        {{600, 300}, {400, 300}, 0},
        {{400, 100}, {0, 500}, 180},
        {{400, 500}, {0, 100}, 180},
        {{400, 100}, {0, 100}, 90},
        {{0, 500}, {400, 500}, 90},
        {{400, 100}, {400, 500}, 90},
        {{0, 100}, {0, 500}, 90},
        {{400, 300}, {400, 100}, 45},
        {{0, 300}, {0, 500}, 45},
        {{400, 500}, {0, 300}, 135},
        {{100, 300}, {400, 500}, 135},
    };
    const QPoint vertex(200, 300);
    for (const auto &c : cases) {
        // Exact comparison of doubles works here because angleAt returns whole degrees. The result
        // stays within 0 to 180, so swapping the arms must not turn 135 into 225.
        EXPECT_EQ(angleAt(c.first.x(), c.first.y(), vertex.x(), vertex.y(), c.second.x(), c.second.y()), c.degrees)
            << c.first.x() << "," << c.first.y() << " " << c.second.x() << "," << c.second.y();
        EXPECT_EQ(angleAt(c.second.x(), c.second.y(), vertex.x(), vertex.y(), c.first.x(), c.first.y()), c.degrees)
            << "arms swapped";
    }
    // Whole degrees; an arm of no length has no angle.
    EXPECT_EQ(angleAt(210, 300, 200, 300, 210, 290), 45.0);
    // The first arm falls 1 pixel over 30, which is 1.9 degrees below horizontal, so the angle is
    // 91.9. Angles are rounded to 92, unlike lengths, which are cut.
    EXPECT_EQ(angleAt(230, 301, 200, 300, 200, 270), 92.0);
    EXPECT_EQ(angleAt(200, 300, 200, 300, 200, 100), 0.0);
}

TEST(DiagnoseViewMeasure, SegmentHitIsStrictlyInsideTheBand)
{
    const QPoint a(0, 0), b(100, 0);
    EXPECT_TRUE(hitSegment(a, b, QPoint(50, 9), 10));
    EXPECT_TRUE(hitSegment(a, b, QPoint(50, -9), 10));
    EXPECT_FALSE(hitSegment(a, b, QPoint(50, 10), 10));
    EXPECT_FALSE(hitSegment(a, b, QPoint(50, -10), 10));
    // A point on the line's extension misses as soon as it passes an end; the tolerance of 10
    // applies sideways only.
    EXPECT_FALSE(hitSegment(a, b, QPoint(101, 0), 10));
    EXPECT_FALSE(hitSegment(a, b, QPoint(-1, 0), 10));
    // A slanted segment: 9.9 pixels beside it hits, 10.6 does not.
    EXPECT_TRUE(hitSegment(QPoint(0, 0), QPoint(100, 100), QPoint(43, 57), 10));
    EXPECT_FALSE(hitSegment(QPoint(0, 0), QPoint(100, 100), QPoint(43, 58), 10));
    // A segment of no length has no direction to measure from and is not hit, even at its own
    // point.
    EXPECT_FALSE(hitSegment(QPoint(5, 5), QPoint(5, 5), QPoint(5, 5), 10));
}

// A line calibrated to a length reads that length afterwards, for lines of 40 to 4000 raw pixels
// and lengths of 1 to 100 mm, also from the factor's text as the server keeps it.
TEST(DiagnoseViewMeasure, ACalibratedLineReadsTheLengthEntered)
{
    int checked = 0;
    for (const int pixels : {40, 41, 97, 395, 401, 1000, 1333, 2501, 3999, 4000}) {
        // Steps of 0.3 mm from 1.0 to 100.0 make 331 lengths per line, 3310 in total. Many are
        // needed because the reading is cut: a factor a hair too small would turn 77.2 into 77.1.
        for (int tenths = 10; tenths <= 1000; tenths += 3) {
            const float entered = float(tenths / 10.0);
            const float factor = calibrationFactor(pixels, 1.0f, 1.0f, entered, "mm");
            const QVector<QPoint> line{QPoint(0, 0), QPoint(pixels, 0)};
            // Nine significant digits are enough to bring a float back unchanged, so the factor
            // read from text must behave like the one computed.
            for (const float kept : {factor, QString::number(double(factor), 'g', 9).toFloat()}) {
                const float ppu = float(1.0 / double(unitsPerPixel(kept, "mm")));
                // ASSERT ends the test at the first mismatch, which spares thousands of repeated
                // messages.
                ASSERT_DOUBLE_EQ(measureLength(line, 1.0f, 1.0f, ppu, "mm"), tenths / 10.0)
                    << pixels << " px calibrated to " << entered << " mm";
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 3000);
    // The case seen: 401 pixels entered as 77.2 mm.
    EXPECT_NEAR(calibrationFactor(401.0, 1.0f, 1.0f, 77.2f, "mm"), 77.2 / 401, 1e-7);
    // A slanted line reads its length too (its pixels are not whole).
    const QVector<QPoint> slanted{QPoint(10, 10), QPoint(310, 410)};
    // The line is 500 pixels long (300, 400, 500), so the factor is 36.6 / 500 = 0.0732 mm per
    // pixel.
    const float f = calibrationFactor(polylineLength(slanted), 1.0f, 1.0f, 36.6f, "mm");
    EXPECT_DOUBLE_EQ(measureLength(slanted, 1.0f, 1.0f, float(1.0 / double(unitsPerPixel(f, "mm"))), "mm"), 36.6);
}

TEST(DiagnoseViewMeasure, CalibrationFactorFromAKnownLength)
{
    EXPECT_FLOAT_EQ(calibrationFactor(500.0, 1.0f, 1.0f, 10.0f, "mm"), 0.02f);
    // The factor is kept in millimetres per raw pixel whatever unit was entered: 1 cm is 10 mm,
    // and 10 / 500 = 0.02.
    EXPECT_FLOAT_EQ(calibrationFactor(500.0, 1.0f, 1.0f, 1.0f, "cm"), 0.02f);
    // The inch is 25.4 mm, in the calibration and in the lengths shown.
    EXPECT_FLOAT_EQ(calibrationFactor(500.0, 1.0f, 1.0f, 0.5f, "in"), 0.0254f);
    // 0.0254 mm per pixel divided by 25.4 is 0.001 inch per pixel, so 1000 pixels read one inch.
    EXPECT_FLOAT_EQ(unitsPerPixel(0.0254f, "in"), 0.001f);
    EXPECT_DOUBLE_EQ(measureLength({QPoint(0, 0), QPoint(1000, 0)}, 1.0f, 1.0f,
                                   float(1.0 / double(unitsPerPixel(0.0254f, "in"))), "in"),
                     1.0);
    EXPECT_FLOAT_EQ(calibrationFactor(500.0, 1.0f, 1.0f, 10.0f, "px"), 0.02f);
    EXPECT_FLOAT_EQ(calibrationFactor(500.0, 1.0f, 1.0f, 10.0f, ""), 0.02f);
    EXPECT_NEAR(calibrationFactor(333.0, 1.0f, 1.0f, 10.0f, "mm"), 10.0 / 333, 1e-8);
    // Zoomed in twice at display scale 0.5 the widget length stands for the same raw length.
    EXPECT_FLOAT_EQ(calibrationFactor(500.0, 0.5f, 2.0f, 10.0f, "mm"), 0.02f);
    // No length on either side gives no factor.
    EXPECT_EQ(calibrationFactor(0.0, 1.0f, 1.0f, 10.0f, "mm"), 0.0f);
    EXPECT_EQ(calibrationFactor(500.0, 1.0f, 1.0f, 0.0f, "mm"), 0.0f);
}

TEST(DiagnoseViewMeasure, RecordsRoundTrip)
{
    MeasureRecord r;
    r.id = "17";
    r.type = "L";
    r.color = "255_255_0";
    r.value = 12.5;
    r.unit = "cm";
    r.order = 3;
    r.points = {QPoint(10, 20), QPoint(30, 40)};
    const QStringList texts = encodeRecord(r);
    // A record is seven texts in a fixed order: id, type, colour, value, unit, order and points.
    // The size is asserted first because the indexing below relies on it.
    ASSERT_EQ(texts.size(), 7);
    EXPECT_EQ(texts[2], "255_255_0");
    EXPECT_EQ(texts[3], "12.5");
    // Each point is written as x_y and closed by a plus, the last one included.
    EXPECT_EQ(texts[6], "10_20+30_40+");
    const auto back = parseRecord(texts);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->id, "17");
    EXPECT_EQ(back->type, "L");
    EXPECT_EQ(back->color, "255_255_0");
    EXPECT_DOUBLE_EQ(back->value, 12.5);
    EXPECT_EQ(back->order, 3);
    EXPECT_EQ(back->points, r.points);
}

TEST(DiagnoseViewMeasure, DamagedRecordsAndPointsAreSkipped)
{
    // The points field is missing here; with six texts the record is refused as a whole.
    EXPECT_FALSE(parseRecord({"1", "L", "1_2_3", "4", "mm", "0"}).has_value());
    EXPECT_FALSE(parseRecord({}).has_value());
    // The expected list stands in parentheses because the preprocessor would otherwise split the
    // macro's arguments at the comma between the points.
    EXPECT_EQ(parsePoints("10_20+junk+30_40+"), (QVector<QPoint>{QPoint(10, 20), QPoint(30, 40)}));
    // A last point without its "+" is read too.
    EXPECT_EQ(parsePoints("10_20+30_40"), (QVector<QPoint>{QPoint(10, 20), QPoint(30, 40)}));
    EXPECT_TRUE(parsePoints("").isEmpty());
}

// A bad value or order refuses the record, since there is nothing sensible to show for it. A bad
// point costs just that point. The limits of int are accepted; 1e999 overflows a double and is
// refused like inf.
TEST(DiagnoseViewMeasure, RecordsWithValuesOutOfRangeOrNotFiniteAreRefused)
{
    struct Case {
        const char *value, *order, *points;
        bool read;
    };
    const Case cases[] = {
        {"8.7", "0", "10_20+30_40+", true},
        {"8.7", "0", "10_20+30_40", true},
        {"8.7", "0", "", true},
        {"8.7", "0", "-2147483648_2147483647+", true},
        {"nan", "0", "10_20+30_40+", false},
        {"inf", "0", "10_20+30_40+", false},
        {"-inf", "0", "10_20+30_40+", false},
        {"1e999", "0", "10_20+30_40+", false},
        {"", "0", "10_20+30_40+", false},
        {"8.7", "x", "10_20+30_40+", false},
        {"8.7", "99999999999", "10_20+30_40+", false},
    };
    for (const Case &c : cases) {
        const auto r = parseRecord({"5", "L", "255_0_0", c.value, "mm", c.order, c.points});
        EXPECT_EQ(r.has_value(), c.read) << c.value << " " << c.order << " " << c.points;
    }
    // Points out of range, not finite or not two numbers are left out, never read as 0.
    for (const char *points :
         {"10_20+2147483648_40+", "10_20+30_-99999999999", "10_20+nan_40+", "10_20+30_40_50+", "10_20+junk+"}) {
        const auto r = parseRecord({"5", "L", "255_0_0", "8.7", "mm", "0", points});
        ASSERT_TRUE(r.has_value()) << points;
        // The good first point must survive next to the bad second one. 2147483648 is one above
        // the largest int, and 30_40_50 has one number too many.
        EXPECT_EQ(r->points, QVector<QPoint>{QPoint(10, 20)}) << points;
    }
    const auto r = parseRecord({"5", "L", "255_0_0", "8.7", "mm", "2", "10_20+30_40"});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->points, (QVector<QPoint>{QPoint(10, 20), QPoint(30, 40)}));
    EXPECT_DOUBLE_EQ(r->value, 8.7);
    EXPECT_EQ(r->order, 2);
}

// Ticks without a label are passed over, so labels and positions stay in step. Positions are
// appended to whatever at already holds, so callers pass an empty list.
QStringList labelsOf(const QVector<RulerTick> &ticks, QVector<int> *at = nullptr)
{
    QStringList labels;
    for (const RulerTick &t : ticks) {
        if (!t.label.isEmpty()) {
            labels << t.label;
            if (at)
                at->append(t.n);
        }
    }
    return labels;
}

TEST(DiagnoseViewRulers, FineRulerEveryFiftyPixelsAtFiftyPixelsPerMillimetre)
{
    // 50 screen pixels per millimetre: the reciprocal of the factor times a zoom of 1.
    const float u = 1.0f / unitsPerPixel(0.02f, "mm") * 1.0f;
    const QVector<RulerTick> ticks = rulerTicks(u, 160, 0, 1.0f);
    ASSERT_GE(ticks.size(), 4);
    // Ticks come every 0.1 mm, 5 pixels apart and starting at 1. Index 5 is therefore at 1 + 5 * 5
    // = 26, the half millimetre, which gets the longer mark.
    EXPECT_EQ(ticks[0].n, 1);
    EXPECT_EQ(ticks[1].n, 6);
    EXPECT_EQ(ticks[2].n, 11);
    EXPECT_EQ(ticks[5].length, 10);
    EXPECT_EQ(ticks[5].n, 26);
    QVector<int> at;
    EXPECT_EQ(labelsOf(ticks, &at), (QStringList{"0", "1", "2", "3"}));
    EXPECT_EQ(at, (QVector<int>{1, 51, 101, 151}));
    // At display scale 0.5 the same 50 screen pixels stand for twice the raw length, so the labels
    // double while the ruler stays the same length.
    EXPECT_EQ(labelsOf(rulerTicks(u, 160, 0, 0.5f)), (QStringList{"0", "2", "4", "6"}));
}

TEST(DiagnoseViewRulers, CoarseRulerWhenZoomedOut)
{
    // Half the zoom leaves 25 pixels per millimetre. Ticks are now 1 mm apart, the fifth is the
    // longer one, and labels come every 10 mm, which is 250 pixels.
    const float u = 1.0f / unitsPerPixel(0.02f, "mm") * 0.5f;
    const QVector<RulerTick> ticks = rulerTicks(u, 600, 0, 1.0f);
    ASSERT_GE(ticks.size(), 3);
    EXPECT_EQ(ticks[0].n, 1);
    EXPECT_EQ(ticks[1].n, 26);
    EXPECT_EQ(ticks[2].n, 51);
    EXPECT_EQ(ticks[5].length, 10);
    QVector<int> at;
    EXPECT_EQ(labelsOf(ticks, &at), (QStringList{"0", "10", "20"}));
    EXPECT_EQ(at, (QVector<int>{1, 251, 501}));
}

TEST(DiagnoseViewRulers, HiddenPartIsNotDrawn)
{
    // The third argument is where the visible part begins; ticks before 120 are left out, not
    // moved.
    for (const RulerTick &t : rulerTicks(50.0f, 100, 120, 1.0f))
        EXPECT_GE(t.n, 120);
    // With no pixels per unit there is no tick spacing, so the list is empty.
    EXPECT_TRUE(rulerTicks(0.0f, 100, 0, 1.0f).isEmpty());
}

TEST(DiagnoseViewLens, CentreClampsToTheVisiblePart)
{
    Placement p;
    p.drawX = 50;
    p.drawY = 20;
    const QSize visible(300, 200);
    // The draw offset is taken off first: 10 - 50 = -40 is clamped to 0, and 100 - 20 = 80 stays.
    // The upper limit is the visible size itself, so 880 becomes 200.
    EXPECT_EQ(lensCentre(10, 100, p, visible), QPoint(0, 80));
    EXPECT_EQ(lensCentre(100, 900, p, visible), QPoint(50, 200));
    EXPECT_EQ(lensCentre(1000, 0, p, visible), QPoint(300, 0));
}

}  // namespace
