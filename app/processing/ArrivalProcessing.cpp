/*
 * Turns a delivered image into a grey picture and a processed one, along a branch chosen by the
 * source's name. processArrival drives it: the image is reduced to grey, then copied or replaced
 * by a library's finished normalisation, and then treated as its branch asks. The helpers keep no
 * state, but a cv::Mat passed by value still shares its pixels, so the steps that copy keep the
 * caller's image apart from the result. The exposure level goes by reference to the
 * normalisations, which write it.
 */
#include "processing/ArrivalProcessing.h"

#include <QFileInfo>
#include <QSet>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "OstraDecoder.h"
#include "RQDSensor.h"
#include "brixImage.h"
#include "processing/imageKovoN.h"

// Only the count is checked: a text that is not a number reads as 0, which is not neutral, and the
// answer is still true. With fewer than three texts out keeps what it held.
bool parseImageCorrection(const QStringList &values, ImageCorrection &out)
{
    if (values.size() < 3)
        return false;
    out.luminance = values.at(0).toInt();
    out.contrast = values.at(1).toInt();
    out.gamma = values.at(2).toFloat();
    return true;
}

// Each step works on the picture the one before it gave, so the order is part of the result. With
// neutral values the returned Mat still shares the input's pixels.
cv::Mat applyImageCorrection(cv::Mat image, const ImageCorrection &correction)
{
    if (correction.luminance != 50)
        image = brix_luminance(image, correction.luminance);
    if (correction.contrast != 50)
        image = brix_contrast(image, correction.contrast);
    if (correction.gamma != 1.0f)
        image = brix_Gamma(image, correction.gamma);
    return image;
}

cv::Mat reduceToGrey(cv::Mat image)
{
    if (image.empty())
        return image;
    cv::Mat grey;
    // cvtColor keeps the depth, so 16-bit colour becomes 16-bit grey; only the two-channel case
    // brings 16 bits down to 8, for example 51200 >> 8 = 200.
    switch (image.channels()) {
    case 4:
        cv::cvtColor(image, grey, cv::COLOR_RGBA2GRAY);
        return grey;
    case 3:
        cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
        return grey;
    case 2: {
        // Grey and alpha: the grey channel, in eight bits (a 16-bit value keeps its high byte).
        cv::Mat parts[2];
        cv::split(image, parts);
        if (parts[0].depth() != CV_16U)
            return parts[0];
        grey.create(parts[0].size(), CV_8UC1);
        for (int r = 0; r < grey.rows; ++r) {
            const ushort *from = parts[0].ptr<ushort>(r);
            uchar *to = grey.ptr<uchar>(r);
            for (int c = 0; c < grey.cols; ++c)
                to[c] = uchar(from[c] >> 8);
        }
        return grey;
    }
    default:
        return image;
    }
}

// The number of codes picks the case before the codes are looked up, so "5" alone gives 180 but
// "4" with "5" gives 90. Duplicates count: "1" gives 90, while "1" twice lands among the pairs,
// matches none and gives 0. An empty list or more than four codes also give 0.
int regionRotation(const QStringList &regions)
{
    const auto has = [&regions](const char *code) { return regions.contains(QLatin1String(code)); };
    switch (regions.size()) {
    case 1:
        if (has("1") || has("4"))
            return 90;
        if (has("2"))
            return 0;
        if (has("3") || has("6"))
            return 270;
        if (has("5"))
            return 180;
        return 0;
    case 2:
        if (has("1") && (has("2") || has("4")))
            return 90;
        if (has("2") && has("3"))
            return 270;
        if (has("2") && has("5"))
            return 0;
        if (has("3") && has("6"))
            return 270;
        if (has("5") && has("4"))
            return 90;
        if (has("5") && has("6"))
            return 270;
        return 0;
    case 3:
        if (has("1") && has("4"))
            return 90;
        if (has("3") && has("6"))
            return 270;
        if (has("2") && has("5"))
            return 0;
        if (has("1") && has("2") && has("3"))
            return 0;
        if (has("4") && has("5") && has("6"))
            return 180;
        return 0;
    case 4:
        if (has("1") && has("2") && has("4") && has("5"))
            return 90;
        if (has("2") && has("3") && has("5") && has("6"))
            return 270;
        return 0;
    default:
        return 0;
    }
}

cv::Mat applyEnhancePreset(cv::Mat image, int enhance)
{
    switch (enhance) {
    case 1:
        return KovoCpro(image);
    case 2:
        return brix_HD(image);
    case 3:
        return brix_Caries(image);
    default:
        return image;
    }
}

cv::Mat prepareKovoImage(cv::Mat image, int enhance, int &level)
{
    image = brix_rotate(image, 270);
    image = brix_InitKovoImg(image, level);
    return applyEnhancePreset(image, enhance);
}

// Level 30 gives 30 * 2.046 - 15.433 = 45.947, rounded to 46. Levels up to 7 end at 0, a level
// still at -1 included, and levels of 57 and more at 100.
int ostraDisplayLevel(int level)
{
    const long value = std::lround(level * 2.046 - 15.433);
    return int(std::clamp(value, 0L, 100L));
}

cv::Mat makeDoseBar(int level, int width, int height)
{
    if (width < 1 || height < 1)
        return cv::Mat();
    cv::Mat bar(height, width, CV_8UC3, cv::Scalar(40, 40, 40));
    cv::Scalar colour(37, 45, 186);
    if (level >= 21 && level <= 40)
        colour = cv::Scalar(0, 149, 254);
    else if (level >= 41 && level <= 80)
        colour = cv::Scalar(64, 201, 39);
    // Integer division gives whole rows: level 30 on a height of 200 fills the bottom 60. The
    // clamp keeps rowRange inside the bar for levels below 0 or above 100.
    const int band = std::clamp(level * height / 100, 0, height);
    if (band > 0)
        bar.rowRange(height - band, height).setTo(colour);
    return bar;
}

namespace {

// The presets that leave their input as it was and give a picture of their own.
bool presetMakesOwnPixels(int enhance)
{
    // Has to name the same values as applyEnhancePreset: processArrival skips the turn on this
    // answer, and a wrong yes would leave initImg sharing the sensor library's pixels.
    return enhance >= 1 && enhance <= 3;
}

void finishNormalised(ArrivalResult &result, const ArrivalSettings &settings)
{
    result.prehandle = 1;
    result.initImg = applyEnhancePreset(result.initImg, settings.enhance);
    result.hd = settings.enhance;
}

void correct(ArrivalResult &result, const ArrivalSettings &settings)
{
    result.correctionRead = parseImageCorrection(settings.correction, result.correction);
    if (result.correctionRead)
        result.initImg = applyImageCorrection(result.initImg, result.correction);
}

}  // namespace

ArrivalResult processArrival(cv::Mat image, const ArrivalSettings &settings, int level, OstraDecoder &ostra)
{
    ArrivalResult result;
    result.level = level;
    result.img = reduceToGrey(image);
    const QString &source = settings.source;
    const SensorInit &prepared = settings.libraryInit;
    // The library's picture is taken only when it fits this image: both 16-bit grey, the same
    // size, and a level of 0 or more (the default -1 means none was written).
    if (source == QLatin1String("Sensor") && result.img.type() == CV_16UC1 && prepared.level >= 0 &&
        prepared.image.type() == CV_16UC1 && prepared.image.size == result.img.size) {
        // Only read by the preset and the turn below, which give pixels of their own.
        result.initImg = prepared.image;
        result.level = prepared.level;
    } else {
        // reduceToGrey hands a one-channel image back as it came, so img may still be the caller's
        // pixels; the clone gives initImg a buffer of its own.
        result.initImg = result.img.clone();
        if (source == QLatin1String("Sensor") && result.initImg.type() == CV_16UC1)
            result.initImg = brix_InitSensorImg(result.initImg, result.level);
    }

    if (source == QLatin1String("Sensor")) {
        // An image of another type, an empty one included, leaves here unprocessed, with rotation
        // still -1, prehandle 0 and correctionRead false.
        if (result.initImg.type() != CV_16UC1)
            return result;
        finishNormalised(result, settings);
        result.rotation = regionRotation(settings.regions);
        // The turn gives pixels of its own; a preset's picture that is not turned has them already.
        if (result.rotation != 0 || !presetMakesOwnPixels(settings.enhance))
            result.initImg = brix_rotate(result.initImg, result.rotation);
        correct(result, settings);
    } else if (source == QLatin1String("Kovo")) {
        result.rotation = 270;
        result.initImg = prepareKovoImage(result.initImg, settings.enhance, result.level);
        result.prehandle = 1;
        result.hd = settings.enhance;
        correct(result, settings);
    } else if (source == QLatin1String("Ostra")) {
        // Ten rows or fewer, none included, count as an empty scan. Without a placeholder file on
        // disk the small image itself goes on to the steps below.
        if (result.img.rows <= 10) {
            if (!settings.emptyOstraPicture.isEmpty() && QFileInfo::exists(settings.emptyOstraPicture)) {
                result.img = cv::imread(settings.emptyOstraPicture.toLocal8Bit().toStdString(), cv::IMREAD_COLOR);
                result.img = brix_InitKovoImg(result.img, result.level);
                result.initImg = result.img.clone();
                result.img = ostra.brix_NewInitOstraImg(result.img, result.level);
            }
        } else {
            result.img = brix_flip(result.img, 1);
            result.initImg = ostra.brix_NewInitOstraImg(result.img, result.level);
        }
        // Rescaled exactly once: a second pass would move the level again, 30 to 46 and then 46 to
        // 79.
        result.level = ostraDisplayLevel(result.level);
        finishNormalised(result, settings);
        correct(result, settings);
    } else if (source == QLatin1String("KPSensor")) {
        result.img = brix_Reserse(result.img);
        result.initImg = result.img.clone();
        // In this branch the correction comes before the last filter passes instead of closing the
        // chain, and prehandle and hd keep their 0.
        correct(result, settings);
        if (!result.initImg.empty()) {
            // work is input and output at once, so each pass builds on the one before it.
            cv::Mat work = result.initImg.clone();
            for (int i = 0; i < settings.kpFirstPasses; ++i)
                RQDSensor::RQDPro(work, work, POSTPROCESS_CONTRAST);
            for (int i = 0; i < settings.kpSecondPasses; ++i)
                RQDSensor::RQDPro(work, work, POSTPROCESS_SHARPEN);
            result.initImg = work;
        }
    }
    return result;
}
