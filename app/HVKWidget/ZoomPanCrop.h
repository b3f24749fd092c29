#pragma once
// The zoom, pan and crop arithmetic of an image view: which part of the image is shown, how
// large, and where. The view keeps an image area inset by areaMargin from its edges and draws
// the picture drawInset pixels into the area; both margins belong to the view using it.
#include <QPoint>
#include <QRect>
#include <QSize>

class ZoomPanCrop
{
public:
    enum Command { None = 0, ZoomOut = 1, ZoomIn = 2, Pan = 7 };
    static constexpr float kMinScale = 0.1f;
    static constexpr float kMaxScale = 4.0f;

    ZoomPanCrop(int areaMargin, int drawInset);

    // Columns and rows of the shown image (0 when none).
    void setImageSize(int width, int height);
    QSize imageSize() const { return image_; }
    bool hasImage() const { return image_.width() > 0 && image_.height() > 0; }
    // The image area of a view of this size and, with an image, the scale that fits it in.
    void fit(int viewWidth, int viewHeight);
    QRect area() const { return area_; }

    float scale() const { return scale_; }
    void setScale(float scale) { scale_ = scale; }
    void resetCommand() { command_ = None; }
    // Commands wait for the next frame().
    void zoomIn() { command_ = ZoomIn; }
    void zoomOut() { command_ = ZoomOut; }
    void pan(int dx, int dy);
    QPoint panOffset() const { return pan_; }

    struct Frame {
        QRect crop;    // the part of the image shown, in image pixels
        QSize drawn;   // the crop scaled to this size
        QRect target;  // where it is drawn in the view
        QPoint source; // offset of the shown part inside the scaled image
        bool visible = false;
    };
    // Applies the waiting command and computes what to draw.
    Frame frame();

private:
    int areaMargin_;
    int drawInset_;
    QSize image_;
    QRect area_;
    float scale_ = 1.0f;
    int command_ = None;
    QPoint panStep_;
    QPoint pan_;
};
