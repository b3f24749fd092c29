#include "HVKWidget/VisiblePart.h"

#include <opencv2/imgproc.hpp>

const cv::Mat &VisiblePart::update(const cv::Mat &picture, const DiagnoseViewMath::Placement &p,
                                   const QSize &visible)
{
    if (built_ && !dirty_ && p.zoom == zoom_ && p.sourceX == sourceX_ && p.sourceY == sourceY_ &&
        visible == visible_)
        return part_;
    dirty_ = false;
    built_ = true;
    zoom_ = p.zoom;
    sourceX_ = p.sourceX;
    sourceY_ = p.sourceY;
    visible_ = visible;
    ++rebuilds_;
    part_.release();
    if (picture.empty() || !(p.zoom > 0.0f) || visible.width() <= 0 || visible.height() <= 0)
        return part_;
    const double z = p.zoom;
    if (p.sourceX / z >= picture.cols || p.sourceY / z >= picture.rows)
        return part_;
    // Widget pixel (x, y) shows the picture at ((x + sourceX) / zoom, (y + sourceY) / zoom), pixel
    // centres to pixel centres: the same mapping the measurements use, also for a fractional offset.
    const cv::Mat toPicture = (cv::Mat_<double>(2, 3) << 1.0 / z, 0.0, (p.sourceX + 0.5) / z - 0.5,  //
                               0.0, 1.0 / z, (p.sourceY + 0.5) / z - 0.5);
    cv::warpAffine(picture, part_, toPicture, cv::Size(visible.width(), visible.height()),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    return part_;
}
