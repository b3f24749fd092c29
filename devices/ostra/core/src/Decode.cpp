#include "ostra/Clip.h"
#include "ostra/Rows.h"

#include <brixImage.h>

#include <QDebug>

#include <opencv2/imgcodecs.hpp>

namespace ostra {

cv::Mat normalisePlate(cv::Mat image, int &level)
{
    image = brix_InitKovoImg(image, level);
    return brix_Gamma(brix_Reserse(image), 0.6f);
}

ClipOptions libraryClipOptions()
{
    ClipOptions o;
    o.normalise = [](const cv::Mat &crop) {
        int level = 0;
        return normalisePlate(crop, level);
    };
    o.trace = [](const char *text, double value) { qDebug() << text << value; };
    o.info = [](const char *text) { qInfo() << text; };
    return o;
}

cv::Mat decodeScan(const QByteArray &raw, int threshold, ClipOutcome *outcome)
{
    qInfo() << "***********DecodeOstra*********";
    RowWalkOptions walk;
    walk.trace = [](const char *text, long long value) { qDebug() << text << value; };
    const QByteArray rows = collectRows(raw, walk);
    cv::Mat image = clipPlate(rows, threshold, kRowBytes, libraryClipOptions(), outcome);
    try {
        cv::imwrite("1_out16bit_yuanshitu.png", image);
    } catch (const cv::Exception &e) {
        qDebug() << "debug image not written:" << e.what();
    }
    return image;
}

}  // namespace ostra
