#pragma once
// The sensor data the exported Tarn class hands out.
#include <QString>
#include <opencv2/core.hpp>

struct TarnData {
    cv::Mat normImage;  // 16-bit, one channel
    cv::Mat initImage;  // brix_InitSensorImg of normImage
    int initLevel = -1; // the level it wrote
    QString serial;
    int triggerMode = 0;
    int triggerThreshold = 0;
    int centerValue = 0;
    int gainIndex = 0;
    int gainTotal = 0;
    bool gainActive = false;
};
