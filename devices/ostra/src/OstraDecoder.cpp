#include "OstraDecoder.h"

#include "ostra/Clip.h"
#include "ostra/Rows.h"

#include <brixImage.h>

#include <QDebug>

#include <opencv2/imgcodecs.hpp>

namespace {

// The library's clipping: the first-stage normaliser is brix_NewInitOstraImg.
ostra::ClipOptions libraryOptions()
{
    ostra::ClipOptions o;
    o.normalise = [](const cv::Mat &crop) {
        int level = 0;
        return OstraDecoder().brix_NewInitOstraImg(crop, level);
    };
    o.trace = [](const char *text, double value) { qDebug() << text << value; };
    o.info = [](const char *text) { qInfo() << text; };
    return o;
}

}  // namespace

cv::Mat OstraDecoder::DecodeOstra(QByteArray &raw, int threshold)
{
    qInfo() << "***********DecodeOstra*********";
    ostra::RowWalkOptions walk;
    walk.trace = [](const char *text, long long value) { qDebug() << text << value; };
    QByteArray rows = ostra::collectRows(raw, walk);
    cv::Mat image = ImageClipping(rows, threshold, ostra::kRowBytes);
    try {
        cv::imwrite("1_out16bit_yuanshitu.png", image);
    } catch (const cv::Exception &e) {
        qDebug() << "debug image not written:" << e.what();
    }
    return image;
}

cv::Mat OstraDecoder::ImageClipping(QByteArray &rows, int threshold, int rowBytes)
{
    return ostra::clipPlate(rows, threshold, rowBytes, libraryOptions());
}

cv::Mat OstraDecoder::brix_NewInitOstraImg(cv::Mat image, int &level)
{
    image = brix_InitKovoImg(image, level);
    return brix_Gamma(brix_Reserse(image), 0.6f);
}
