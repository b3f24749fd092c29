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
    // The divisions truncate, so the rectangle stays inside the picture; clip all the same.
    const cv::Rect crop(int(float(p.sourceX) / p.zoom), int(float(p.sourceY) / p.zoom),
                        int(float(visible.width()) / p.zoom), int(float(visible.height()) / p.zoom));
    const cv::Rect inside = crop & cv::Rect(0, 0, picture.cols, picture.rows);
    if (inside.width <= 0 || inside.height <= 0)
        return part_;
    cv::resize(picture(inside), part_, cv::Size(visible.width(), visible.height()), 0, 0, cv::INTER_LINEAR);
    return part_;
}
