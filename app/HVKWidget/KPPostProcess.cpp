/*
 * Runs counted contrast and sharpening passes over a picture, each on the result of the one
 * before, then colour-maps it for display if asked.
 */
#include "HVKWidget/KPPostProcess.h"

#include <brixImage.h>

#include "RQDSensor.h"

namespace KPPostProcess {

void dealKPSensor(const cv::Mat &input, cv::Mat &output, const SImageStatus &state)
{
    // cv::Mat copies share pixels, so without the clone the in-place passes would change the
    // caller's picture. Counts 2 and 1 run contrast, contrast, sharpen; zero counts give a plain
    // copy.
    cv::Mat work = input.clone();
    for (int i = 0; i < state.autoContrast; ++i)
        RQDSensor::RQDPro(work, work, POSTPROCESS_CONTRAST);
    for (int i = 0; i < state.autoSharpen; ++i)
        RQDSensor::RQDPro(work, work, POSTPROCESS_SHARPEN);
    output = work;
}

cv::Mat displayPicture(const cv::Mat &input, const SImageStatus &state)
{
    cv::Mat out;
    dealKPSensor(input, out, state);
    if (state.applyColormap)
        out = brix_ApplyColormap(out);
    return out;
}

void setCount(SImageStatus &state, int type, int count)
{
    if (type == POSTPROCESS_CONTRAST)
        state.autoContrast = count;
    else if (type == POSTPROCESS_SHARPEN)
        state.autoSharpen = count;
}

QStringList counts(const SImageStatus &state)
{
    return {QString::number(state.autoContrast), QString::number(state.autoSharpen)};
}

}  // namespace KPPostProcess
