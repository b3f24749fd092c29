/*
 * Keeps the scale and pan of a view between paints and turns them into the rectangles to draw. The
 * command setters only note what is wanted, and a later command replaces a waiting one. frame()
 * applies it, limits scale and pan, and derives crop and target from the result.
 */
#include "HVKWidget/ZoomPanCrop.h"

#include <algorithm>
#include <cstdlib>

ZoomPanCrop::ZoomPanCrop(int areaMargin, int drawInset) : areaMargin_(areaMargin), drawInset_(drawInset) {}

void ZoomPanCrop::setImageSize(int width, int height)
{
    image_ = QSize(width, height);
}

void ZoomPanCrop::fit(int viewWidth, int viewHeight)
{
    const int w = viewWidth - 2 * areaMargin_;
    const int h = viewHeight - 2 * areaMargin_;
    area_.setSize(QSize(w, h));
    if (!hasImage())
        return;
    area_ = QRect(areaMargin_, areaMargin_, w, h);
    // The smaller ratio lets the whole image fit: 1000 x 1500 in an area of 790 x 590 gives
    // min(0.79, 0.393) = 0.393.
    scale_ = std::min(float(w) / float(image_.width()), float(h) / float(image_.height()));
}

void ZoomPanCrop::pan(int dx, int dy)
{
    panStep_ = QPoint(dx, dy);
    command_ = Pan;
}

namespace {
// The largest pan along one axis: half the overhang of the picture or of the area.
int limitPan(int offset, int areaSize, int scaledSize)
{
    // A scaled size of 2000 in an area of 790 allows 1000 - 395 = 605 either way, so the picture's
    // edge stops at the area's edge.
    const int limit = areaSize < scaledSize ? scaledSize / 2 - areaSize / 2 : areaSize / 2 - scaledSize / 2;
    if (std::abs(offset) >= limit)
        return offset > 0 ? limit : -limit;
    return offset;
}
}  // namespace

ZoomPanCrop::Frame ZoomPanCrop::frame()
{
    Frame f;
    if (command_ == ZoomOut)
        scale_ = float(double(scale_) - double(scale_) * 0.1);
    else if (command_ == ZoomIn)
        scale_ = float(double(scale_) + double(scale_) * 0.1);
    scale_ = std::clamp(scale_, kMinScale, kMaxScale);
    if (!hasImage())
        return f;

    const int sw = int(image_.width() * scale_);
    const int sh = int(image_.height() * scale_);
    if (command_ == Pan)
        pan_ += panStep_;
    // Cleared here so that a repaint repeats the same frame instead of zooming or panning once
    // more.
    command_ = None;

    const int aw = area_.width();
    const int ah = area_.height();
    pan_.setX(limitPan(pan_.x(), aw, sw));
    pan_.setY(limitPan(pan_.y(), ah, sh));

    const int destX = std::max(0, aw / 2 - sw / 2 + pan_.x());
    const int destY = std::max(0, ah / 2 - sh / 2 + pan_.y());
    const int srcX = std::max(0, sw / 2 - aw / 2 - pan_.x());
    const int srcY = std::max(0, sh / 2 - ah / 2 - pan_.y());
    const int drawnW = std::min({sw - srcX, aw, aw - destX});
    const int drawnH = std::min({sh - srcY, ah, ah - destY});

    // Dividing by the scale leads back to image pixels: at scale 2 a srcX of 605 becomes a crop x
    // of 302.
    f.crop = QRect(int(srcX / scale_), int(srcY / scale_), int(drawnW / scale_), int(drawnH / scale_));
    f.drawn = QSize(drawnW, drawnH);
    f.source = QPoint(srcX, srcY);
    f.target = QRect(area_.x() + destX + drawInset_, area_.y() + destY + drawInset_, drawnW - drawInset_,
                     drawnH - drawInset_);
    // A crop below one pixel (a tiny drawn size at a large scale) shows nothing.
    f.visible = drawnW > 0 && drawnH > 0 && f.crop.width() > 0 && f.crop.height() > 0 &&
                f.crop.right() < image_.width() && f.crop.bottom() < image_.height();
    return f;
}
