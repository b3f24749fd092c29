#include "processing/imagepro.h"

#include <OstraDecoder.h>
#include <brixImage.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "Tools/MyLogger.h"
#include "processing/imageKovoN.h"

namespace {

const char kLogTag[] = "imagepro.cpp";

bool hasData(const cv::Mat &m) { return m.data != nullptr && m.total() > 0 && m.dims > 0; }

// The device normalisation of prehandle 1; each test is made on the current image.
cv::Mat deviceNormalise(cv::Mat img, const QString &source)
{
    int level = 0;
    if (img.type() == CV_16UC1 && source == QLatin1String("Sensor"))
        img = brix_InitSensorImg(img, level);
    if (source == QLatin1String("Kovo"))
        img = brix_InitKovoImg(img, level);
    if (source == QLatin1String("Ostra")) {
        OstraDecoder decoder;
        img = decoder.brix_NewInitOstraImg(img, level);
    }
    return img;
}

// One adjustment step (window, emboss, edge, luminance, contrast or gamma). Unless forced, a step
// at its neutral value is skipped; the window always runs.
cv::Mat applyStep(cv::Mat img, int step, const SImageStatus &s, bool forced)
{
    switch (step) {
    case PROCC_WINDOW:
        return brix_HistogramProc(img, s.nbegin, s.nend);
    case PROCC_EMBOSS:
        return forced || s.emboss != 0 ? brix_Emboss(img, s.emboss) : img;
    case PROCC_EDGE:
        return forced || s.enhanceEdge != 0 ? brix_EnhanceEdge(img, s.enhanceEdge) : img;
    case PROCC_LUMINANCE:
        return forced || s.luminance != 50 ? brix_luminance(img, s.luminance) : img;
    case PROCC_CONTRAST:
        return forced || s.contrast != 50 ? brix_contrast(img, s.contrast) : img;
    case PROCC_GAMMA:
        return forced || !(s.gamma == 1.0f) ? brix_Gamma(img, s.gamma) : img;  // NaN counts as different
    default:
        return img;
    }
}

bool isSnapshotPoint(int type) { return type >= PROCC_WINDOW && type <= PROCC_GAMMA; }

}  // namespace

void Pro_ClampWindow(int &nbegin, int &nend)
{
    nbegin = std::clamp(nbegin, 0, 254);
    nend = std::clamp(nend, nbegin + 1, 255);
}

bool Pro_ProcessingOrg(cv::Mat raw, cv::Mat &result, SImageStatus status, proccType, int, QString source)
{
    cv::Mat img = raw.clone();
    if (!hasData(img))
        return false;
    MyLogger::log_qInfo(kLogTag, "Pro_ProcessingOrg << start ",
                        QString("Pro_ProcessingOrg : %1 %2").arg(img.cols).arg(img.rows));
    if (status.prehandle == 1)
        img = deviceNormalise(img, source);
    switch (status.hd) {
    case 1:
        img = KovoCpro(img);
        break;
    case 2:
        img = brix_HD(img);
        break;
    case 3:
        img = brix_Caries(img);
        break;
    default:
        break;
    }
    result = img;
    return true;
}

float Pro_DisplayResize(cv::Mat &image, int rawRows, int rawCols, const QString &source)
{
    if (source == QLatin1String("KPSensor") || rawRows <= 0 || !hasData(image))
        return 1.0f;
    const float scale = static_cast<float>(1000.0 / rawRows);
    const int width = std::max(1, static_cast<int>(static_cast<float>(rawCols) * scale));
    cv::Mat resized;
    cv::resize(image, resized, cv::Size(width, 1000), 0, 0, cv::INTER_LINEAR);
    image = resized;
    return scale;
}

bool Pro_Processing(cv::Mat input, cv::Mat &result, cv::Mat &snapshot, cv::Mat &beforeColormap, proccType type,
                    SImageStatus status)
{
    MyLogger::log_qInfo(kLogTag, "Pro_Processing << start ", "Pro_Processing : ");
    cv::Mat img = input.clone();
    result = input.clone();
    snapshot = input.clone();
    if (!hasData(img))
        return false;
    if (!status.id.isEmpty()) {
        Pro_ClampWindow(status.nbegin, status.nend);
        if (status.reverse)
            img = brix_Reserse(img);
        for (int step = PROCC_WINDOW; step <= PROCC_GAMMA; ++step) {
            if (type == step)
                snapshot = img.clone();
            img = applyStep(img, step, status, false);
        }
        beforeColormap = img.clone();
        if (status.applyColormap)
            img = brix_ApplyColormap(img);
        result = img.clone();
    }
    MyLogger::log_qInfo(kLogTag, "Pro_Processing << end ", "Pro_Processing : ");
    return true;
}

bool Pro_ProcessingResume(cv::Mat snapshot, cv::Mat &result, cv::Mat &beforeColormap, proccType type,
                          SImageStatus status)
{
    result = snapshot.clone();
    if (!hasData(result))
        return false;
    if (isSnapshotPoint(type)) {
        Pro_ClampWindow(status.nbegin, status.nend);
        cv::Mat img = applyStep(result, type, status, true);
        for (int step = type + 1; step <= PROCC_GAMMA; ++step)
            img = applyStep(img, step, status, false);
        result = img;
    }
    beforeColormap = result.clone();
    if (status.applyColormap)
        result = brix_ApplyColormap(result);
    return true;
}

bool Pro_Rotate(cv::Mat input, cv::Mat &result, int angle)
{
    cv::Mat img = input.clone();
    if (!hasData(img))
        return false;
    if (angle >= 0 && angle <= 359)
        img = brix_rotate(img, angle);
    result = img;
    return true;
}

bool Pro_Flip(cv::Mat input, cv::Mat &result, int flipCode)
{
    cv::Mat img = input.clone();
    if (!hasData(img))
        return false;
    if (flipCode < 2)
        img = brix_flip(img, flipCode);
    result = img;
    return true;
}

bool Pro_Histogram(cv::Mat input, cv::Mat &picture, SImageStatus status, QString source)
{
    if (!hasData(input))
        return false;
    const float factor = static_cast<float>(50.0 / input.rows);
    const int cols = std::max(1, static_cast<int>(static_cast<float>(input.cols) * factor));
    cv::Mat img;
    cv::resize(input, img, cv::Size(cols, 100), 0, 0, cv::INTER_LINEAR);
    if (status.prehandle == 1)
        img = deviceNormalise(img, source);
    Pro_ClampWindow(status.nbegin, status.nend);
    picture = brix_Histogram(img, status.nbegin, status.nend);
    return !picture.empty();
}

bool Pro_Magnifier(cv::Mat input, cv::Mat &result, cv::Point centre, int radius)
{
    cv::Mat img = input.clone();
    if (!hasData(img))
        return false;
    result = brix_magnifyingGlass(img, centre, radius);
    return true;
}

bool Pro_Flashlight(cv::Mat input, cv::Mat &result, cv::Point centre, int radius)
{
    cv::Mat img = input.clone();
    if (!hasData(img) || img.channels() == 3 || img.channels() == 4)
        return false;
    result = brix_Flashlight(img, centre, radius);
    return true;
}
