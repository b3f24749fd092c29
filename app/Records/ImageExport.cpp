#include <opencv2/core.hpp>

#include "Records/Image.h"
#include "Tools/MyLogger.h"
#include "processing/imagepro.h"

// The applied state on the original at its acquired size: pre-processing, adjustments, rotation
// and flip; no display resize. The record's working pictures are left alone. A picture the chain
// cannot process gives an empty result.
cv::Mat Image::getExportImage()
{
    const SImageStatus applied = data.spareState;
    try {
        cv::Mat pre;
        if (!Pro_ProcessingOrg(data.original, pre, applied, static_cast<proccType>(data.processingType), 0, source))
            return cv::Mat();
        cv::Mat result;
        cv::Mat snapshot;
        cv::Mat beforeColormap;
        Pro_Processing(pre, result, snapshot, beforeColormap, PROCC_FULL, applied);
        Pro_Rotate(result, result, applied.rotate);
        Pro_Flip(result, result, applied.flip);
        return result;
    } catch (const std::exception &e) {
        MyLogger::log_qCritical("Image", "getExportImage: the picture could not be processed: ", QString::fromStdString(e.what()));
        return cv::Mat();
    }
}
