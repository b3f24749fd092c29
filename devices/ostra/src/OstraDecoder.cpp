/*
 * Hands each decoder call to one free function in the ostra namespace.
 */
#include "OstraDecoder.h"

#include "ostra/Clip.h"

cv::Mat OstraDecoder::DecodeOstra(QByteArray &raw, int threshold)
{
    return ostra::decodeScan(raw, threshold);
}

cv::Mat OstraDecoder::ImageClipping(QByteArray &rows, int threshold, int rowBytes)
{
    // The optional outcome is not requested, so the image alone cannot tell callers whether a
    // plate was found.
    return ostra::clipPlate(rows, threshold, rowBytes, ostra::libraryClipOptions());
}

cv::Mat OstraDecoder::brix_NewInitOstraImg(cv::Mat image, int &level)
{
    return ostra::normalisePlate(image, level);
}
