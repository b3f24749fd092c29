#pragma once
// The decisions of the processing panel that need no widget: slider values and their labels,
// the rotation and mirroring steps, the presets' reset, the lens switches, the zoom row, the
// unit restore and the calibration length.
#include <QString>
#include <QStringList>
#include <QVector>

#include "Diagnose/SImageStatus.h"

namespace ProcessingRules {

// Gamma slider 0 … 100: gamma = value / 10 × 0.5 in single precision.
float gammaFromSlider(int value);
// The label while dragging: exactly one decimal ("1.0", "0.3" for 0.35 in single precision).
QString gammaDragLabel(float gamma);
// The slider position that shows a stored gamma: whole part of gamma × 20, cut toward zero.
int gammaSliderPosition(float gamma);
// The label when a state is shown: up to six significant digits ("1", "0.35").
QString gammaShownLabel(float gamma);

// The four geometry buttons; rotate stays in 0 … 270, flip 1 is a left-to-right mirror.
void turnLeft(SImageStatus &s);
void turnRight(SImageStatus &s);
void mirrorLeftRight(SImageStatus &s);
void mirrorUpDown(SImageStatus &s);

// A preset button: the preset, or 0 when it was already on.
int toggledPreset(int current, int preset);
// Back to neutral adjustments; geometry, presets, automatic levels and measurements stay.
void resetAdjustments(SImageStatus &s);

// A click on the magnifier (true) or the flashlight (false): switches the other one off first,
// then toggles the clicked one. Returns the processing types of the steps to run, in order
// (10 magnifier, 11 flashlight).
QVector<int> lensClick(SImageStatus &s, bool magnifier);

// "150%" → 150; a text without a leading number → 0.
int zoomItemPercent(const QString &item);
// The percentage shown for a zoom ratio: its whole part × 100 inside (-1, 401), else 0.
int zoomPercent(float ratio);

// The unit items to select, in order, when a state is shown: "mm" and empty select "cm" then
// "mm" (so the change handler runs), "cm", "in" and "px" themselves, others nothing.
QStringList unitRestoreSelections(const QString &unit);

// How many of an image's first stored states are its named ones ("End Status", then "Initial
// Status" unless imported, then "Original Status"); the first is the one the work goes to, the
// others are kept as they were.
int namedStateCount(const QString &source);

// A calibration length is valid when its trimmed text is a number above 1e-8.
bool calibrationLengthValid(const QString &text);
// The length box's maximum for the calibration unit index (0 mm, 1 cm, 2 in); -1 for others.
double calibrationMaximum(int unitIndex);

}  // namespace ProcessingRules
