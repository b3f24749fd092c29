#pragma once
// The image preview: the shared 16-bit image through the window-level table, fitted, panned with
// the left button, window and level with the right, zoomed by a double click.
#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include "exposuretool/ImageBuffer.h"
#include "exposuretool/ServiceToolApp.h"

namespace exposuretool {

// A page that hosts a preview gets the pointer's position text.
class IPreviewParent {
public:
    virtual void ShowPosition(const QString &text) = 0;

protected:
    ~IPreviewParent() = default;
};

class CPreviewDlg : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor backColor MEMBER backColor_)
    Q_PROPERTY(QColor framePen MEMBER framePen_)
    Q_PROPERTY(QColor textColor MEMBER textColor_)
    Q_PROPERTY(QColor textOutline MEMBER textOutline_)

public:
    explicit CPreviewDlg(CServiceToolApp &app, QWidget *parent = nullptr);
    ~CPreviewDlg() override;

    void SetHost(IPreviewParent *host) { host_ = host; }
    CWLLUT &Table() { return table_; }
    const Bitmap8 &Bitmap() const { return bitmap_; }
    float Scale() const { return scale_; }
    QRect Destination() const { return dst_; }
    QRect Source() const { return src_; }
    // Scales the image into the view and centres it.
    void Fit();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void DrawValue(class QPainter &painter, const QRect &box, const QString &text);

    CServiceToolApp &app_;
    ImageBuffer &image_;
    Qt::MouseButtons lastButtons_;
    QPoint lastPoint_;
    float scale_ = 1.f;
    QRect src_, dst_;
    CWLLUT table_{65535, 65535.f, 65535.f / 12};
    Bitmap8 bitmap_;
    bool panning_ = false;
    bool enabled_ = true;
    int lastColumn_ = 0, lastRow_ = 0;
    IPreviewParent *host_ = nullptr;
    QColor backColor_, framePen_, textColor_, textOutline_;
};

}  // namespace exposuretool
