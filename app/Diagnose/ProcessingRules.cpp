/*
 * Works out the processing panel's decisions as plain functions that keep nothing between calls.
 * Those taking an SImageStatus by reference change it in place, and the caller has to run the
 * picture processing afterwards. The geometry functions share wrapRotate and toggleMirror, which
 * keep rotate and flip within the values the buttons produce.
 */
#include "Diagnose/ProcessingRules.h"

#include <cmath>

namespace ProcessingRules {

float gammaFromSlider(int value)
{
    return float(value / 10.0 * 0.5);
}

QString gammaDragLabel(float gamma)
{
    return QString::number(double(gamma), 'f', 1);
}

int gammaSliderPosition(float gamma)
{
    return int(double(gamma) * 10.0 * 2.0);
}

QString gammaShownLabel(float gamma)
{
    // Rounding to six digits hides the single-precision error: a stored 0.35 is really 0.34999999
    // and still shows as "0.35".
    return QString::number(double(gamma), 'g', 6);
}

namespace {
// One correction is enough because callers add at most 180 to an angle in 0 … 270: -90 becomes
// 270, 360 becomes 0, 450 becomes 90.
int wrapRotate(int r)
{
    if (r < 0)
        r += 360;
    if (r > 270)
        r -= 360;
    return r;
}
void toggleMirror(SImageStatus &s)
{
    s.flip = s.flip == 1 ? 2 : 1;
}
}  // namespace

void turnLeft(SImageStatus &s)
{
    // With the mirror on, the stored angle counts the other way, so the sign swaps: from 0, a left
    // turn stores 90 unmirrored and 270 mirrored.
    s.rotate = wrapRotate(s.flip == 1 ? s.rotate - 90 : s.rotate + 90);
}

void turnRight(SImageStatus &s)
{
    s.rotate = wrapRotate(s.flip == 1 ? s.rotate + 90 : s.rotate - 90);
}

void mirrorLeftRight(SImageStatus &s)
{
    toggleMirror(s);
}

void mirrorUpDown(SImageStatus &s)
{
    toggleMirror(s);
    // An up-down mirror equals a left-right mirror plus a half turn, so flip needs no third value
    // here: flip 2 with rotate 90 becomes flip 1 with rotate 270.
    s.rotate = wrapRotate(s.rotate + 180);
}

int toggledPreset(int current, int preset)
{
    return current == preset ? 0 : preset;
}

void resetAdjustments(SImageStatus &s)
{
    s.contrast = 50;
    s.luminance = 50;
    s.gamma = 1.0f;
    s.enhanceEdge = 0;
    s.reverse = false;
    s.emboss = 0;
    s.applyColormap = false;
    s.nbegin = 1;
    s.nend = 254;
}

// With the flashlight on, a click on the magnifier returns 11 then 10; a second click returns only
// 10 and leaves both off.
QVector<int> lensClick(SImageStatus &s, bool magnifier)
{
    constexpr int kMagnifier = 10;
    constexpr int kFlashlight = 11;
    QVector<int> steps;
    if (magnifier) {
        if (s.bFlashlight) {
            s.bFlashlight = false;
            steps << kFlashlight;
        }
        s.bMagnifyingGlass = !s.bMagnifyingGlass;
        steps << kMagnifier;
    } else {
        if (s.bMagnifyingGlass) {
            s.bMagnifyingGlass = false;
            steps << kMagnifier;
        }
        s.bFlashlight = !s.bFlashlight;
        steps << kFlashlight;
    }
    return steps;
}

int zoomItemPercent(const QString &item)
{
    return int(item.split(QLatin1Char('%')).first().trimmed().toUInt());
}

int zoomPercent(float ratio)
{
    // Written as a negated range so that NaN, which fails both comparisons, also gives 0.
    if (!(ratio > -1.0f && ratio < 401.0f))
        return 0;
    // The cut comes after the multiplication: 1.5 gives 150.
    return int(double(ratio) * 100.0);
}

QStringList unitRestoreSelections(const QString &unit)
{
    if (unit.isEmpty() || unit == QLatin1String("mm"))
        return {QStringLiteral("cm"), QStringLiteral("mm")};
    if (unit == QLatin1String("cm") || unit == QLatin1String("in") || unit == QLatin1String("px"))
        return {unit};
    return {};
}

bool calibrationLengthValid(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    // ok is false for trailing text such as "12mm"; the comparison turns away zero and negative
    // lengths.
    return ok && v > 1e-8;
}

double calibrationMaximum(int unitIndex)
{
    if (unitIndex == 0 || unitIndex == 1)
        return 1000.0;
    if (unitIndex == 2)
        return 393.7;
    return -1.0;
}

int namedStateCount(const QString &source)
{
    // The comparison is case-sensitive, so both spellings are listed; any other source counts
    // three.
    const bool imported = source == QLatin1String("File import") || source == QLatin1String("File Import");
    return imported ? 2 : 3;
}

}  // namespace ProcessingRules
