#pragma once
// The visible part of a zoomed picture, resampled to widget pixels, kept between paints:
// it is rebuilt only when the zoom or the source offset changed or the picture was marked dirty.
#include <QSize>

#include <opencv2/core.hpp>

#include "HVKWidget/DiagnoseViewMath.h"

class VisiblePart
{
public:
    // picture: the whole displayed picture; visible: the visible size in widget pixels.
    const cv::Mat &update(const cv::Mat &picture, const DiagnoseViewMath::Placement &p, const QSize &visible);
    void markDirty() { dirty_ = true; }
    const cv::Mat &mat() const { return part_; }
    // How many times the part was rebuilt (cut and resized).
    int rebuilds() const { return rebuilds_; }

private:
    cv::Mat part_;
    bool dirty_ = true;
    bool built_ = false;
    float zoom_ = 0.0f;
    int sourceX_ = 0, sourceY_ = 0;
    QSize visible_;
    int rebuilds_ = 0;
};
