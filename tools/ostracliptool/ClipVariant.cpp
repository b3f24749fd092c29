/*
 * Turns a raw scan stream into a clipped plate by collecting its rows and passing them to the
 * shared clipping with this tool's fixed options. The clipping gets normalise as its normalising
 * step and the caller's hook for its stages.
 */
#include "ClipVariant.h"

#include "ostra/Rows.h"

#include <brixImage.h>

#include <QDebug>

namespace cliptool {

cv::Mat brix_InitOstraImg(cv::Mat image, int &level)
{
    return brix_InitKovoImg(image, level);
}

cv::Mat normalise(const cv::Mat &image)
{
    // The call needs a variable for its reference argument; nothing here reads it afterwards.
    int level = 0;
    return brix_Gamma(brix_InitOstraImg(image, level), 1.0f);
}

cv::Mat decodeAndClip(const QByteArray &raw, int threshold, const ostra::StageHook &show)
{
    ostra::RowWalkOptions walk;
    walk.headCountCap = false;
    const QByteArray rows = ostra::collectRows(raw, walk);

    ostra::ClipOptions o;
    o.thresholdBrightRows = false;
    o.erode = false;
    o.blankPlateFallback = false;
    o.normalise = normalise;
    o.cannyLow = 5;
    o.cannyHigh = 10;
    o.brightenSides = false;
    o.hook = show;
    o.trace = [](const char *text, double value) { qDebug() << text << value; };
    o.info = [](const char *text) {
        // The variant logs only its second stage's entry.
        if (QByteArray(text).contains("B2"))
            qInfo() << text;
    };
    return ostra::clipPlate(rows, threshold, ostra::kRowBytes, o);
}

}  // namespace cliptool
