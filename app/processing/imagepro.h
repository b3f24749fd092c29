#pragma once
// The image processing chain: stateless functions over OpenCV matrices.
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

bool Pro_ProcessingOrg(cv::Mat raw, cv::Mat &result, SImageStatus status, proccType type, int flag,
                       QString source);
bool Pro_Processing(cv::Mat input, cv::Mat &result, cv::Mat &snapshot, cv::Mat &beforeColormap,
                    proccType type, SImageStatus status);
bool Pro_Rotate(cv::Mat input, cv::Mat &result, int angle);
bool Pro_Flip(cv::Mat input, cv::Mat &result, int flipCode);
