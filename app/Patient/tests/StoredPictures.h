#pragma once
// The original pictures the data-server stand-in holds for a patient, read from its data folder
// as it stored them, newest last.
#include <QFile>
#include <QUrl>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "Records/Patient.h"
#include "SQLService/Service.h"

inline std::vector<cv::Mat> storedOriginals(Service &service, const QString &patientGuid, const QString &dataFolder)
{
    Patient p;
    p.guid = patientGuid;
    int total = 0;
    service.queryImageByPage(&p, 1, 50, &total, "", "", "", "", "", "", "");
    std::vector<cv::Mat> out;
    for (const Image &image : p.images) {
        const QString file = dataFolder + QUrl(image.originalImageUrl).path();
        out.push_back(cv::imread(QFile::encodeName(file).toStdString(), cv::IMREAD_UNCHANGED));
    }
    // The server lists the newest first.
    return std::vector<cv::Mat>(out.rbegin(), out.rend());
}

// True when both pictures have the same size, type and pixels.
inline bool samePixels(const cv::Mat &a, const cv::Mat &b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    cv::Mat diff;
    cv::compare(a, b, diff, cv::CMP_NE);
    return cv::countNonZero(diff.reshape(1)) == 0;
}
