#pragma once
// The original pictures the data-server stand-in holds for a patient, read from its data folder
// as it stored them, newest last.
#include <QFile>
#include <QStringList>
#include <QUrl>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "Records/Patient.h"
#include "SQLService/Service.h"

// The files of those pictures, newest last.
inline QStringList storedOriginalFiles(Service &service, const QString &patientGuid, const QString &dataFolder)
{
    Patient p;
    p.guid = patientGuid;
    int total = 0;
    service.queryImageByPage(&p, 1, 50, &total, "", "", "", "", "", "", "");
    QStringList out;
    // The server lists the newest first.
    for (const Image &image : p.images)
        out.prepend(dataFolder + QUrl(image.originalImageUrl).path());
    return out;
}

inline cv::Mat readPicture(const QString &file)
{
    return cv::imread(QFile::encodeName(file).toStdString(), cv::IMREAD_UNCHANGED);
}

inline std::vector<cv::Mat> storedOriginals(Service &service, const QString &patientGuid, const QString &dataFolder)
{
    std::vector<cv::Mat> out;
    for (const QString &file : storedOriginalFiles(service, patientGuid, dataFolder))
        out.push_back(readPicture(file));
    return out;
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
