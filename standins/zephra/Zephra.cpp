// The rows of a raw scan stream, unclipped: the same row rules as the decoder library.
#include "Zephra.h"

#include "ostra/Rows.h"

cv::Mat DecodeOstraData(char *data, int length)
{
    if (!data || length <= 0)
        return {};
    const QByteArray rows = ostra::collectRows(QByteArray::fromRawData(data, length));
    const int count = rows.size() / ostra::kRowBytes;
    if (count == 0)
        return {};
    cv::Mat image(count, ostra::kRowBytes / 2, CV_16UC1);
    const auto *src = reinterpret_cast<const unsigned char *>(rows.constData());
    for (int r = 0; r < count; ++r) {
        uint16_t *dst = image.ptr<uint16_t>(r);
        for (int c = 0; c < image.cols; ++c, src += 2)
            dst[c] = static_cast<uint16_t>(src[0] | (src[1] << 8));
    }
    return image;
}
