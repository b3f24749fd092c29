// Plate clipping of a decoded Ostra scan: drop the scanner's margin rows, find the plate on an enhanced
// 8-bit copy by its contrast to the drum around it (bands thinner than a plate taken off), crop coarsely, find the edges again on a
// normalised copy, crop finely, brighten the side edges and stretch by 1.32. The clip tool runs a variant; its differences are options.
#pragma once

#include <opencv2/core.hpp>

#include <QByteArray>

#include <functional>
#include <string>
#include <vector>

namespace ostra {

// A stage image shown by the clip tool: window name, image, shrink factor.
using StageHook = std::function<void(const std::string &name, const cv::Mat &image, int factor)>;
using Normaliser = std::function<cv::Mat(const cv::Mat &image)>;

struct ClipOptions {
    // Margin rows: threshold the equalised copy at 200 before summing the first and last 100 pixels.
    bool thresholdBrightRows = true;
    // Erode the working image once between the inversion and the threshold.
    bool erode = true;
    // Where no plate is found: the blank plate, or else the scan after the bright-row filter.
    bool blankPlateFallback = true;
    // Normaliser of the coarse crop for the edge search (required).
    Normaliser normalise;
    double cannyLow = 2.0;
    double cannyHigh = 6.0;
    bool brightenSides = true;
    StageHook hook;
    // Trace lines (text and value), written by the library at debug level.
    std::function<void(const char *text, double value)> trace;
    std::function<void(const char *text)> info;
};

// The blank plate: 1000 rows x 800 columns of 65535.
cv::Mat blankPlate();

// The grey thresholds the clipping can use. A pixel of the working image counts as plate above
// the threshold; the working image spans the drum around the plate (0) to the plate's level
// (255), and its noise, denoising and erosion leave a plate's pixels from about 212 up, so a
// higher threshold breaks the plate up; 0 takes in the drum.
constexpr int kThresholdMin = 1;
constexpr int kThresholdMax = 210;
bool thresholdUsable(int threshold);

// The least a plate stands above the drum around it (1/32 of the 16-bit range): an exposed plate
// stands far above it, an unexposed one or the bare drum does not.
constexpr int kPlateContrast = 2048;

// The median of the region a contour's hull encloses minus the median of the band around it (20 px
// wide, within the scan); 0 when the region or the band is empty. Given the drum's level, the band
// counts only its pixels less than a plate's contrast above it, and gives 0 when under 1 % of it are.
int regionContrast(const cv::Mat &scan, const std::vector<cv::Point> &contour, int drumLevel = -1);

// What the clipping found in a scan.
enum class ClipOutcome {
    Plate,    // a plate, cropped (finely, or coarsely when its edges were not found again)
    PlateOfTwo,  // the larger of two plates, cropped as a plate; the other, apart from it, is not kept
    NoPlate,  // none: no whole row, every row a margin row, no region of a plate's size above the threshold,
              // or the region found does not stand out from the drum as a plate does; a scan showing no
              // drum is a plate filling the field only when it stands a plate's contrast high and has grain
};

// Plate clipping of whole rows of rowBytes bytes (16-bit little-endian pixels). The library's
// form returns the blank plate for a row length that is odd or below 200 and for a buffer
// without a whole row; the variant returns an empty image there. Where no plate is found the
// result is the blank plate (or the scan, as the options and the margin-row rule say) and outcome,
// when given, says NoPlate.
cv::Mat clipPlate(const QByteArray &rows, int threshold, int rowBytes, const ClipOptions &options,
                  ClipOutcome *outcome = nullptr);

// The clipping keeps the denoised working image of the last scan it clipped on this thread (the
// same rows at another threshold are not denoised again); this forgets it (for timing a clip).
void forgetDenoisedScan();

// The decoder library's normalisation of a plate image: brix_InitKovoImg (which sets level),
// then inverted and gamma-corrected at 0.6.
cv::Mat normalisePlate(cv::Mat image, int &level);

// The decoder library's clipping options: its normaliser, trace lines at debug level and the
// stage entries at info level.
ClipOptions libraryClipOptions();

// The name of the decoder's debug copy of its result.
constexpr const char *kDebugImageName = "1_out16bit_yuanshitu.png";

// The decoder library's decoding of a whole scan stream: the row walk and the plate clipping
// with the library's options. With the debug switch on (quillon::platform::debugImageFolder) the
// result is also written to kDebugImageName there; never anywhere else.
cv::Mat decodeScan(const QByteArray &raw, int threshold, ClipOutcome *outcome = nullptr);

// Second stage on its own: edges of the normalised copy crop the raw image; the crop holds keep
// (the plate the first stage found, in the raw image's pixels) when it is given.
cv::Mat ImageClippingB2(const cv::Mat &edgeSource, const cv::Mat &raw, const ClipOptions &options,
                        const cv::Rect &keep = cv::Rect());

// Side-edge brightening in place: a pixel of column j of n gains
// 1000 + trunc(350 * (1 - sin(pi * j / n))), saturated at 65535.
void brightenSides(cv::Mat &image);

// Index of the plate contour: the candidate starts as the last contour, a larger one
// (strictly) replaces it; contours above maxArea (when maxArea > 0) are passed over.
int choosePlateContour(const std::vector<std::vector<cv::Point>> &contours, double maxArea,
                       double *chosenArea);

}  // namespace ostra
