/*
 * Carries a picture from raw data to display. Pro_ProcessingOrg applies the device normalisation
 * and a preset; Pro_Processing then runs the adjustment steps in order and keeps a snapshot from
 * just before the step named by type. Pro_ProcessingResume starts from that snapshot, so a change
 * to one setting does not repeat the steps ahead of it. The remaining functions resize, turn,
 * flip, chart or magnify a single picture. Nothing is stored between calls: the caller holds the
 * snapshot and the picture before the colour map, and passes the settings each time.
 */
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
    // The library calls take this argument; its value is not used afterwards.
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

// The matrix itself when it has pixels of its own, else a copy: results never share the
// pixels of the caller's input.
cv::Mat ownPixels(const cv::Mat &m, const cv::Mat &input)
{
    return m.data == input.data ? m.clone() : m;
}

// The picture before the colour map and the result, which never share pixels with each other
// or with the input.
void finishWithColormap(const cv::Mat &img, const cv::Mat &input, const SImageStatus &s, cv::Mat &result,
                        cv::Mat &beforeColormap)
{
    // img can still be the input here, as when Pro_ProcessingResume gets a type outside the steps;
    // the copy is made for that case.
    beforeColormap = ownPixels(img, input);
    result = s.applyColormap ? brix_ApplyColormap(beforeColormap) : beforeColormap.clone();
}

// Relies on the enum values from PROCC_WINDOW to PROCC_GAMMA being consecutive. Their numeric
// order is also the order in which the loops below run the steps.
bool isSnapshotPoint(int type) { return type >= PROCC_WINDOW && type <= PROCC_GAMMA; }

}  // namespace

// nbegin goes first because it sets the lower limit of nend. Its cap of 254 leaves room for nend:
// (300, 10) becomes (254, 255) and (100, 50) becomes (100, 101).
void Pro_ClampWindow(int &nbegin, int &nend)
{
    nbegin = std::clamp(nbegin, 0, 254);
    nend = std::clamp(nend, nbegin + 1, 255);
}

// Returns false and leaves result alone when raw has no pixels. The two unnamed parameters have no
// effect.
bool Pro_ProcessingOrg(cv::Mat raw, cv::Mat &result, SImageStatus status, proccType, int, QString source)
{
    if (!hasData(raw))
        return false;
    MyLogger::log_qInfo(kLogTag, "Pro_ProcessingOrg << start ",
                        QString("Pro_ProcessingOrg : %1 %2").arg(raw.cols).arg(raw.rows));
    // The device normalisations write into their input; the library presets get a copy too.
    // KovoCpro copies for itself.
    const bool copyFirst = status.prehandle == 1 || status.hd == 2 || status.hd == 3;
    cv::Mat img = copyFirst ? raw.clone() : raw;
    if (status.prehandle == 1)
        img = deviceNormalise(img, source);
    // Tested after the normalisation, on the picture the preset would really receive.
    const bool greyscale = img.type() == CV_8UC1 || img.type() == CV_16UC1;
    if ((status.hd == 2 || status.hd == 3) && !greyscale) {
        // The library presets refuse colour images (a colour file import) with an exception.
        MyLogger::log_qInfo(kLogTag, "Pro_ProcessingOrg: preset left out for image type ", img.type());
    } else if (status.hd == 1) {
        img = KovoCpro(img);
    } else if (status.hd == 2) {
        img = brix_HD(img);
    } else if (status.hd == 3) {
        img = brix_Caries(img);
    }
    // Without a normalisation or preset, or when KovoCpro refuses the type, img is still raw and
    // is copied here.
    result = ownPixels(img, raw);
    return true;
}

// The target size comes from the raw dimensions, not from those of image, so the returned factor
// is display pixels per raw pixel. A return of 1 from the first test leaves image untouched.
float Pro_DisplayResize(cv::Mat &image, int rawRows, int rawCols, const QString &source)
{
    if (source == QLatin1String("KPSensor") || rawRows <= 0 || rawCols <= 0 || !hasData(image))
        return 1.0f;
    float scale = static_cast<float>(double(kDisplayRows) / rawRows);
    int width = static_cast<int>(static_cast<float>(rawCols) * scale);
    int height = kDisplayRows;
    if (width > kDisplayMaxCols) {
        // A wide picture fits the box by its width instead.
        scale = static_cast<float>(double(kDisplayMaxCols) / rawCols);
        width = kDisplayMaxCols;
        height = static_cast<int>(static_cast<float>(rawRows) * scale);
    }
    cv::Mat resized;
    // A very long, thin picture can truncate to a side of 0, which cv::resize rejects; hence the
    // minimum of 1.
    cv::resize(image, resized, cv::Size(std::max(1, width), std::max(1, height)), 0, 0, cv::INTER_LINEAR);
    image = resized;
    return scale;
}

bool Pro_Showable(int rows, int cols)
{
    if (rows <= 0 || cols <= 0)
        return false;
    const int shorter = std::min(rows, cols);
    const int longer = std::max(rows, cols);
    // Integer division drops the fraction, so 1999 x 1000 counts as a ratio of 1.
    return longer / shorter <= kShowableAspect;
}

// With an empty status.id the picture is passed on unadjusted and the call still returns true. In
// that case, and when input has no data, beforeColormap is not written.
bool Pro_Processing(cv::Mat input, cv::Mat &result, cv::Mat &snapshot, cv::Mat &beforeColormap, proccType type,
                    SImageStatus status)
{
    MyLogger::log_qInfo(kLogTag, "Pro_Processing << start ", "Pro_Processing : ");
    if (!hasData(input) || status.id.isEmpty()) {
        result = input.clone();
        snapshot = input.clone();
        if (!hasData(input))
            return false;
    } else {
        // For a type outside the steps the snapshot is the input itself, before any reversal.
        if (!isSnapshotPoint(type))
            snapshot = input.clone();
        Pro_ClampWindow(status.nbegin, status.nend);
        // The library's steps return new matrices, so img never writes into the input.
        cv::Mat img = input;
        if (status.reverse)
            img = brix_Reserse(img);
        for (int step = PROCC_WINDOW; step <= PROCC_GAMMA; ++step) {
            // Must come before applyStep: the snapshot holds the reversal and the earlier steps
            // but not this one. For PROCC_WINDOW it is the picture with at most the reversal
            // applied.
            if (type == step)
                snapshot = img.clone();
            img = applyStep(img, step, status, false);
        }
        finishWithColormap(img, input, status, result, beforeColormap);
    }
    MyLogger::log_qInfo(kLogTag, "Pro_Processing << end ", "Pro_Processing : ");
    return true;
}

// Expects the snapshot that Pro_Processing took for the same type. The reversal and the steps
// before type are already in its pixels, so new values for those settings show only after a full
// Pro_Processing run.
bool Pro_ProcessingResume(cv::Mat snapshot, cv::Mat &result, cv::Mat &beforeColormap, proccType type,
                          SImageStatus status)
{
    if (!hasData(snapshot)) {
        result = snapshot.clone();
        return false;
    }
    cv::Mat img = snapshot;
    if (isSnapshotPoint(type)) {
        Pro_ClampWindow(status.nbegin, status.nend);
        // Forced, so the named step runs even at its neutral value; the later ones are skipped
        // when neutral, as in Pro_Processing.
        img = applyStep(img, type, status, true);
        for (int step = type + 1; step <= PROCC_GAMMA; ++step)
            img = applyStep(img, step, status, false);
    }
    finishWithColormap(img, snapshot, status, result, beforeColormap);
    return true;
}

bool Pro_Rotate(cv::Mat input, cv::Mat &result, int angle)
{
    if (!hasData(input))
        return false;
    if (angle >= 0 && angle <= 359 && angle % 90 != 0) {
        MyLogger::log_qWarning(kLogTag, "Pro_Rotate: not a quarter turn, taken as 0: ", angle);
        angle = 0;
    }
    // Angles outside 0..359, such as -90 or 360, give an unturned copy.
    result = ownPixels(angle >= 0 && angle <= 359 ? brix_rotate(input, angle) : input, input);
    return true;
}

bool Pro_Flip(cv::Mat input, cv::Mat &result, int flipCode)
{
    if (!hasData(input))
        return false;
    // Codes of 2 and above give an unflipped copy; the others, negative ones included, go to the
    // library.
    result = ownPixels(flipCode < 2 ? brix_flip(input, flipCode) : input, input);
    return true;
}

bool Pro_Histogram(cv::Mat input, cv::Mat &picture, SImageStatus status, QString source)
{
    if (!hasData(input))
        return false;
    const float factor = static_cast<float>(50.0 / input.rows);
    // The width follows from a height of 50 while the thumbnail is 100 high: 1500 rows by 1200
    // columns gives 40 columns, before the limits. The minimum of 1 keeps very narrow pictures
    // valid for cv::resize.
    const int cols = std::clamp(static_cast<int>(static_cast<float>(input.cols) * factor), 1, kDisplayMaxCols);
    cv::Mat img;
    cv::resize(input, img, cv::Size(cols, 100), 0, 0, cv::INTER_LINEAR);
    // Runs on the small picture, whose pixels are its own, so the normalisation cannot write into
    // input.
    if (status.prehandle == 1)
        img = deviceNormalise(img, source);
    Pro_ClampWindow(status.nbegin, status.nend);
    picture = brix_Histogram(img, status.nbegin, status.nend);
    return !picture.empty();
}

bool Pro_Magnifier(cv::Mat input, cv::Mat &result, cv::Point centre, int radius)
{
    // The library gets a copy, so whatever it writes stays out of the caller's picture.
    cv::Mat img = input.clone();
    if (!hasData(img))
        return false;
    result = brix_magnifyingGlass(img, centre, radius);
    return true;
}

bool Pro_Flashlight(cv::Mat input, cv::Mat &result, cv::Point centre, int radius)
{
    cv::Mat img = input.clone();
    // Pictures with three or four channels are refused here, unlike in Pro_Magnifier, and result
    // keeps its old content.
    if (!hasData(img) || img.channels() == 3 || img.channels() == 4)
        return false;
    result = brix_Flashlight(img, centre, radius);
    return true;
}
