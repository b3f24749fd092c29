/*
 * Turns a raw scan stream into a plate image. collectRows cuts the stream into rows of kRowBytes,
 * and clipPlate builds the image from them, with normalisePlate handed to it as a callback. When a
 * debug folder is set, a PNG copy is also written; if encoding or writing it fails, a warning is
 * logged and the image is still returned.
 */
#include "ostra/Clip.h"
#include "ostra/Rows.h"

#include <brixImage.h>

#include <QDebug>

#include <quillon/platform/Paths.h>
#include <quillon/platform/WholeFile.h>

#include <opencv2/imgcodecs.hpp>

#include <string>
#include <vector>

namespace ostra {

cv::Mat normalisePlate(cv::Mat image, int &level)
{
    image = brix_InitKovoImg(image, level);
    return brix_Gamma(brix_Reserse(image), 0.6f);
}

ClipOptions libraryClipOptions()
{
    ClipOptions o;
    // The level starts at 0 for each crop and is dropped afterwards, so nothing carries over to
    // the next crop through it.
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
    // The patient's image stays with the program: a copy only where the debug switch asks.
    const std::string folder = quillon::platform::debugImageFolder();
    if (!folder.empty()) {
        const std::string path = folder + "/" + kDebugImageName;
        std::vector<uchar> png;
        std::string reason;
        try {
            if (!cv::imencode(".png", image, png))
                reason = "not encoded";
        } catch (const cv::Exception &e) {
            reason = e.what();
        }
        // Writes only if encoding left no reason. A failed write that gives none gets a text here,
        // because an empty reason counts as success below.
        if (reason.empty() && !quillon::platform::writeWholeFile(path, png.data(), png.size(), &reason))
            reason = reason.empty() ? "not written" : reason;
        if (!reason.empty())
            qWarning().noquote() << "debug image" << QString::fromStdString(path) << "not written:"
                                 << QString::fromStdString(reason);
    }
    return image;
}

}  // namespace ostra
