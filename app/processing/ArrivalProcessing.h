#pragma once
// What happens to a freshly acquired image before it is shown and saved: grey reduction, the
// normalisation of its source, the enhancement preset, the turn implied by its mouth regions and
// the image correction. Plain functions; the settings come in as values.
#include <QString>
#include <QStringList>
#include <opencv2/core.hpp>

class OstraDecoder;

// Brightness, contrast and gamma of the image-correction settings (50, 50, 1.0 change nothing).
struct ImageCorrection
{
    int luminance = 50;
    int contrast = 50;
    float gamma = 1.0f;
};

// Reads luminance, contrast and gamma from the settings texts; false with fewer than three.
bool parseImageCorrection(const QStringList &values, ImageCorrection &out);
// brix_luminance, brix_contrast and brix_Gamma, each only when its value is not neutral.
cv::Mat applyImageCorrection(cv::Mat image, const ImageCorrection &correction);

// Four channels (RGBA) and three channels (RGB) to one grey channel; two channels (grey and
// alpha) give their grey channel in eight bits, in memory. One channel comes back as it is.
cv::Mat reduceToGrey(cv::Mat image);

// The turn in degrees (0, 90, 180, 270) for the mouth-region codes "1" to "6" of an image.
int regionRotation(const QStringList &regions);

// The enhancement preset: 1 Kovo processing, 2 HD, 3 caries; any other value changes nothing.
cv::Mat applyEnhancePreset(cv::Mat image, int enhance);

// The Kovo road: turned by 270, normalised (writing the exposure level) and enhanced.
cv::Mat prepareKovoImage(cv::Mat image, int enhance, int &level);

// The Ostra normaliser's level brought to the 0..100 scale of the dose bar.
int ostraDisplayLevel(int level);

// The exposure bar: height x width, 8-bit blue-green-red, grey (40,40,40) with the bottom
// level * height / 100 rows in the level's colour (21..40 orange, 41..80 green, else red).
// Empty for a width or height below 1.
cv::Mat makeDoseBar(int level, int width, int height);

// A sensor library's own brix_InitSensorImg of the delivered image, with the level it wrote.
struct SensorInit
{
    cv::Mat image;
    int level = -1;
};

// Everything the arrival processing reads besides the image.
struct ArrivalSettings
{
    QString source;
    QStringList regions;
    int enhance = 0;
    QStringList correction;          // luminance, contrast, gamma as texts
    int kpFirstPasses = 2;
    int kpSecondPasses = 1;
    QString emptyOstraPicture;       // placeholder shown for an empty Ostra scan
    SensorInit libraryInit;          // Sensor: taken instead of normalising once more when it fits
};

struct ArrivalResult
{
    cv::Mat img;                     // as delivered, after the source's raw treatment
    cv::Mat initImg;                 // processed for display, saving and export
    int level = -1;                  // exposure level written by the normalisation
    int rotation = -1;               // the turn applied, -1 when the source sets none
    int hd = 0;
    int prehandle = 0;
    bool correctionRead = false;     // the correction settings were complete
    ImageCorrection correction;
};

// The whole arrival processing; level is the thumbnail's current exposure level. The caller's
// pixels are never changed unless a normalisation of the delivered image itself asks for it.
ArrivalResult processArrival(cv::Mat image, const ArrivalSettings &settings, int level, OstraDecoder &ostra);
