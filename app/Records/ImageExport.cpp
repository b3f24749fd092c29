#include "Records/Image.h"
#include "processing/imagepro.h"

cv::Mat Image::getExportImage()
{
    const SImageStatus applied = data.spareState;
    cv::Mat result;
    Pro_ProcessingOrg(data.original, result, applied, static_cast<proccType>(data.processingType), 0,
                      source);
    Pro_Processing(result, result, data.stepSource, data.stepSnapshot, PROCC_FULL, applied);
    Pro_Rotate(result, result, applied.rotate);
    Pro_Flip(result, result, applied.flip);
    return result;
}
