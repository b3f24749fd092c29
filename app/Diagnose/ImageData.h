#pragma once
// The working record of one open image: its pictures at each processing stage and its states.
// Copies share pixel buffers until a side is given a new matrix.
#include <QList>
#include <QString>
#include <opencv2/core.hpp>

#include "Diagnose/SImageStatus.h"

class ImageData
{
public:
    ImageData() = default;

    cv::Mat original;          // the stored original at full size
    cv::Mat thumbnail;         // the image record's thumbnail
    cv::Mat stepSource;        // intermediate picture a dragged slider resumes from
    cv::Mat geometryBase;      // pre-processed, rotated and flipped, not adjusted
    cv::Mat stepSnapshot;      // second intermediate picture of processing
    cv::Mat processed;         // the picture shown
    cv::Mat spareImage1;
    cv::Mat preprocessed;
    cv::Mat histogramBase;
    cv::Mat preprocessedCopy;
    SImageStatus workingState; // the state the pictures show (the image record's current state)
    SImageStatus spareState;   // the image record's applied state
    QList<SImageStatus> history;
    int historyEnd = 0;
    int historyPos = 0;
    int stepRotate = 0;
    int stepFlip = 0;
    QString source;            // the image's source (device) text
    float displayScale = 1.0f;
    SImageStatus storedState;
    cv::Mat spareImage2;       // the image record's zoom picture
    int processingType = 0;    // handed to the pre-processing step of an export
    bool enabled = true;
};
