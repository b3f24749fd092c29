#pragma once
// The post-processing pass of images from the KP/RQ detector: automatic contrast and automatic
// sharpening of the RQ adapter, each applied as many times as the processing state says.
#include <QStringList>

#include <opencv2/core.hpp>

#include "Diagnose/SImageStatus.h"

namespace KPPostProcess {

// A copy of input with contrast applied autoContrast times, then sharpening autoSharpen times.
void dealKPSensor(const cv::Mat &input, cv::Mat &output, const SImageStatus &state);
// The display picture: the pass above, colour-mapped when the state asks for it.
cv::Mat displayPicture(const cv::Mat &input, const SImageStatus &state);
// Type 1 sets the contrast count, type 2 the sharpening count; other types change nothing.
void setCount(SImageStatus &state, int type, int count);
// The two counts as decimal texts: contrast, sharpening.
QStringList counts(const SImageStatus &state);

}  // namespace KPPostProcess
