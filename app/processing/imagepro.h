#pragma once
// The image processing chain: stateless functions over OpenCV matrices. Every function works on
// its own deep copy of the input; callers' matrices change only through the output parameters.
// All return true when the input image holds data.
#include <QString>
#include <opencv2/core.hpp>

#include "Diagnose/SImageStatus.h"

// The operation that caused a processing run; 3 to 8 name the snapshot points.
enum proccType : int {
    PROCC_ROTATE = 0,
    PROCC_FLIP = 1,
    PROCC_PREPROCESS = 2,
    PROCC_WINDOW = 3,
    PROCC_EMBOSS = 4,
    PROCC_EDGE = 5,
    PROCC_LUMINANCE = 6,
    PROCC_CONTRAST = 7,
    PROCC_GAMMA = 8,
    PROCC_FULL = 12,
};

// Device normalisation (prehandle 1) and the HD preset of the state. type and flag are not read.
bool Pro_ProcessingOrg(cv::Mat raw, cv::Mat &result, SImageStatus status, proccType type, int flag,
                       QString source);
// The adjustments of the state; snapshot keeps the picture just before the step named by type
// (3..8), beforeColormap the picture before the colour map.
bool Pro_Processing(cv::Mat input, cv::Mat &result, cv::Mat &snapshot, cv::Mat &beforeColormap,
                    proccType type, SImageStatus status);
// The adjustments again from a snapshot taken by Pro_Processing with the same type.
bool Pro_ProcessingResume(cv::Mat snapshot, cv::Mat &result, cv::Mat &beforeColormap, proccType type,
                          SImageStatus status);
// A rotation of 0 to 359 degrees that is not a quarter turn is taken as 0 (logged).
bool Pro_Rotate(cv::Mat input, cv::Mat &result, int angle);
bool Pro_Flip(cv::Mat input, cv::Mat &result, int flipCode);
// Histogram picture of the window panel, computed on a 100-row copy of at most kDisplayMaxCols
// columns.
bool Pro_Histogram(cv::Mat input, cv::Mat &picture, SImageStatus status, QString source);
bool Pro_Magnifier(cv::Mat input, cv::Mat &result, cv::Point centre, int radius);
bool Pro_Flashlight(cv::Mat input, cv::Mat &result, cv::Point centre, int radius);

// The box a displayed picture is fitted into.
constexpr int kDisplayRows = 1000;
constexpr int kDisplayMaxCols = 4000;

// The display resize: unless the source is "KPSensor", image is resized (bilinear) to 1000 rows
// and rawCols * scale columns, scale = 1000 / rawRows; a picture that would then be wider than
// kDisplayMaxCols gets that width and rawRows * scale rows (at least one), scale =
// kDisplayMaxCols / rawCols. Returns the display scale (1.0 when nothing was resized).
float Pro_DisplayResize(cv::Mat &image, int rawRows, int rawCols, const QString &source);

// Whether a picture of that shape can sensibly be shown: its longer side is at most
// kShowableAspect times its shorter side.
constexpr int kShowableAspect = 20;
bool Pro_Showable(int rows, int cols);

// The window bounds brought into 0 <= nbegin < nend <= 255.
void Pro_ClampWindow(int &nbegin, int &nend);
