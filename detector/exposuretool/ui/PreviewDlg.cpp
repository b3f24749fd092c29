#include "PreviewDlg.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QVector>

namespace exposuretool {

CPreviewDlg::CPreviewDlg(CServiceToolApp &app, QWidget *parent) : QWidget(parent), app_(app), image_(app.preview) {
    setObjectName(QStringLiteral("preview"));
    setMouseTracking(true);
    image_.owner = this;
}

CPreviewDlg::~CPreviewDlg() {
    if (image_.owner == this) image_.owner = nullptr;
}

void CPreviewDlg::Fit() {
    if (image_.width <= 0 || image_.height <= 0 || width() <= 0 || height() <= 0) return;
    scale_ = std::max(float(image_.width) / float(width()), float(image_.height) / float(height()));
    const int w = int(float(image_.width) / scale_);
    const int h = int(float(image_.height) / scale_);
    dst_ = QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void CPreviewDlg::DrawValue(QPainter &painter, const QRect &box, const QString &text) {
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;
    painter.setPen(textOutline_);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx || dy) painter.drawText(box.translated(dx, dy), flags, text);
    painter.setPen(textColor_);
    painter.drawText(box, flags, text);
}

void CPreviewDlg::paintEvent(QPaintEvent *) {
    if (!enabled_) return;
    QPainter painter(this);  // the widget is double-buffered: no flicker without a memory context
    painter.fillRect(rect(), backColor_);
    if (image_.width > 0 && image_.height > 0) {
        if ((image_.newImage || table_.dirty) && !panning_) {
            src_ = QRect(0, 0, image_.width, image_.height);
            if (dst_.width() <= 0 || dst_.height() <= 0) Fit();
            if (bitmap_.Create(image_.width, image_.height, app_.rowPadding) && !image_.display.empty() &&
                table_.Ready())
                bitmap_.Fill(image_.display.data(), image_.width, image_.height, table_);
            image_.newImage = 0;
            image_.secondFlag = 0;
            table_.dirty = false;
        }
        panning_ = false;
        if (bitmap_.HasBitmap()) {
            static const QVector<QRgb> grey = [] {
                QVector<QRgb> table(256);
                for (int i = 0; i < 256; ++i) table[i] = qRgb(i, i, i);
                return table;
            }();
            QImage view(bitmap_.Bits(), bitmap_.Stride(), bitmap_.Height(), bitmap_.Stride(), QImage::Format_Indexed8);
            view.setColorTable(grey);
            painter.drawImage(dst_, view, src_);
        }
        painter.setPen(QPen(framePen_, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(QPoint(dst_.left() - 1, dst_.top()),
                               QPoint(dst_.left() + dst_.width() + 1, dst_.top() + dst_.height() + 1)));
    }
    const int right = width();
    const int bottom = height();
    DrawValue(painter, QRect(QPoint(right - 100, bottom - 50), QPoint(right + 100, bottom - 30)),
              QString::asprintf("WW : %6d", int(table_.Width())));
    DrawValue(painter, QRect(QPoint(right - 100, bottom - 30), QPoint(right + 100, bottom - 10)),
              QString::asprintf(" WL : %6d", int(table_.Level())));
}

void CPreviewDlg::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && dst_.contains(event->pos())) {
        lastButtons_ = event->buttons();
        lastPoint_ = event->pos();
    }
}

void CPreviewDlg::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        lastButtons_ = event->buttons();
        lastPoint_ = event->pos();
    }
}

void CPreviewDlg::mouseMoveEvent(QMouseEvent *event) {
    const QPoint p = event->pos();
    if (!dst_.contains(p)) return;
    const Qt::MouseButtons now = event->buttons();
    const QPoint moved = p - lastPoint_;
    bool changed = false;
    if ((now & Qt::LeftButton) && (lastButtons_ & Qt::LeftButton)) {
        dst_.translate(moved);
        panning_ = true;
        changed = true;
    }
    if ((now & Qt::RightButton) && (lastButtons_ & Qt::RightButton)) {
        auto bound = [](float v) { return v >= 65536.f ? 65535.f : (v <= 0.f ? 4.f : v); };
        const float w = bound(table_.Width() + 6.f * float(moved.x()));
        const float l = bound(table_.Level() + 6.f * float(moved.y()));
        table_.Update(65535, w, l);
        changed = true;
    }
    lastButtons_ = now;
    lastPoint_ = p;
    if (changed) update();
    if (enabled_ && dst_.width() > 0 && dst_.height() > 0) {
        const int column = int(int64_t(p.x() - dst_.left()) * image_.width / dst_.width());
        const int row = int(int64_t(p.y() - dst_.top()) * image_.height / dst_.height());
        if (host_)
            host_->ShowPosition(
                QString::asprintf("X:%6d\r\nY:%6d\r\nLSB:%6d", column, row, int(image_.PixelAt(column, row))));
        lastColumn_ = column;
        lastRow_ = row;
    }
}

void CPreviewDlg::mouseDoubleClickEvent(QMouseEvent *event) {
    if (scale_ > 0.9f) {
        const QPoint p = event->pos();
        int column = 0, row = 0;
        if (dst_.width() > 0 && dst_.height() > 0) {
            column = int(int64_t(p.x() - dst_.left()) * image_.width / dst_.width());
            row = int(int64_t(p.y() - dst_.top()) * image_.height / dst_.height());
        }
        scale_ = 0.2f;
        dst_ = QRect(p.x() - int(float(column) / 0.2f), p.y() - int(float(row) / 0.2f),
                     int(float(image_.width) / 0.2f), int(float(image_.height) / 0.2f));
    } else {
        Fit();
    }
    update();
}

}  // namespace exposuretool
