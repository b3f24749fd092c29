#include "RegionViewDlg.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "exposuretool/ServiceToolApp.h"

namespace exposuretool {

bool TemplateMode(const CServiceToolApp &app) {
    return app.binding && app.productNumber == 174 && app.treviKind == 3;
}

bool GridShown(const CServiceToolApp &app) { return app.treviKind == 9 || TemplateMode(app); }

CRegionViewDlg::CRegionViewDlg(CServiceToolApp &app, int mode, QWidget *parent)
    : QWidget(parent), app_(app), mode_(mode), mayEdit_(mode == 1) {
    setObjectName(QStringLiteral("regionView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CRegionViewDlg::DecideEditable() {
    mayEdit_ = mode_ == 1 && GridShown(app_) && (app_.productNumber == 173 || app_.productNumber == 174);
}

void CRegionViewDlg::PrepareDefaultRegions() {
    DecideEditable();
    app_.cells.PrepareDefaultRegions();
    update();
}

void CRegionViewDlg::SelectRegion(int i) {
    app_.cells.SelectRegion(i);
    update();
}

void CRegionViewDlg::ClearRegion(int i) {
    app_.cells.ClearRegion(i);
    update();
}

void CRegionViewDlg::MoveBack(int i) {
    app_.cells.MoveBack(i);
    update();
}

void CRegionViewDlg::MoveForward(int i) {
    app_.cells.MoveForward(i);
    update();
}

void CRegionViewDlg::Layout() {
    rowTop_.clear(), rowHeight_.clear(), colLeft_.clear(), colWidth_.clear();
    grid_ = QRect();
    const TreviGeometry g = app_.cells.Display();
    normal_ = app_.cells.Normal();
    laidOut_ = false;
    const int w = width(), h = height();
    if (g.width == 0 || g.height == 0 || w <= 0 || h <= 0) {
        update();
        return;
    }
    const double a = std::max(double(g.width) / w, double(g.height) / h);
    const int topH = int(g.top / a), bottomH = int(g.bottom / a);
    const int leftW = int(g.left / a), rightW = int(g.right / a);
    int colW = 0, rowH = 0, fullRows = 0, fullCols = 0;
    if (normal_) {
        colW = int(g.cellSize / a), rowH = int(g.gateSize / a);
        fullRows = g.gateSize ? (int(g.height) - g.bottom - g.top) / g.gateSize : 0;
        fullCols = g.cellSize ? g.width / g.cellSize : 0;
    } else {
        rowH = int(g.cellSize / a), colW = int(g.gateSize / a);
        fullCols = g.gateSize ? (int(g.width) - g.right - g.left) / g.gateSize : 0;
        fullRows = g.cellSize ? g.height / g.cellSize : 0;
    }
    const int gridH = std::max(0, fullRows) * rowH + topH + bottomH;
    const int gridW = std::max(0, fullCols) * colW + leftW + rightW;
    const int left = (w - gridW) / 2, top = (h - gridH) / 2;
    const int rows = normal_ ? g.rows : g.columns;
    const int columns = normal_ ? g.columns : g.rows;
    auto edges = [](int count, int start, int first, int last, int inner, std::vector<int> &pos,
                    std::vector<int> &size) {
        int at = start;
        for (int i = 0; i < count; ++i) {
            int s = inner;
            if (i == 0 && first > 0) s = first;
            else if (i == count - 1 && last > 0) s = last;
            pos.push_back(at), size.push_back(s);
            at += s;
        }
    };
    edges(rows, top, topH, bottomH, rowH, rowTop_, rowHeight_);
    edges(columns, left, leftW, rightW, colW, colLeft_, colWidth_);
    grid_ = QRect(left, top, gridW, gridH);
    laidOut_ = true;
    update();
}

QRect CRegionViewDlg::CellRect(int gridRow, int gridColumn) const {
    if (gridRow < 0 || gridColumn < 0 || gridRow >= GridRows() || gridColumn >= GridColumns()) return QRect();
    return QRect(colLeft_[gridColumn], rowTop_[gridRow], colWidth_[gridColumn], rowHeight_[gridRow]);
}

bool CRegionViewDlg::CellAt(const QPoint &p, int &gridRow, int &gridColumn) const {
    gridRow = gridColumn = -1;
    for (int r = 0; r < GridRows(); ++r)
        if (p.y() >= rowTop_[r] && p.y() < rowTop_[r] + rowHeight_[r]) gridRow = r;
    for (int c = 0; c < GridColumns(); ++c)
        if (p.x() >= colLeft_[c] && p.x() < colLeft_[c] + colWidth_[c]) gridColumn = c;
    return gridRow >= 0 && gridColumn >= 0;
}

void CRegionViewDlg::MaskCell(int gridRow, int gridColumn, int &row, int &column) const {
    row = normal_ ? gridRow : gridColumn;
    column = normal_ ? gridColumn : gridRow;
}

void CRegionViewDlg::resizeEvent(QResizeEvent *) { Layout(); }

void CRegionViewDlg::paintEvent(QPaintEvent *) {
    // Qt paints widgets double-buffered: drawn whole, then shown at once.
    QPainter p(this);
    p.fillRect(rect(), backColor_);
    uint8_t mask[kMaskBytes];
    const TreviGeometry g = app_.cells.Snapshot(mask);
    if (g.width == 0 || g.height == 0) return;
    if (!laidOut_) Layout();
    p.setPen(QPen(gridPen_, 1));
    for (int r = 0; r < GridRows(); ++r) {
        for (int c = 0; c < GridColumns(); ++c) {
            int mr = 0, mc = 0;
            MaskCell(r, c, mr, mc);
            const int index = mr * g.columns + mc;
            const bool selected = index >= 0 && index < kMaskBytes && mask[index];
            const QRect cell = CellRect(r, c);
            p.setBrush(selected ? selectedFill_ : clearFill_);
            p.drawRect(cell.adjusted(-1, -1, 0, 0));
        }
    }
    if (dragging_) {
        const QColor fill = paintValue_ ? selectedFill_ : clearDrag_;
        p.setPen(fill);
        p.setBrush(fill);
        p.drawRect(selection_.adjusted(0, 0, -1, -1));
    }
    if (app_.productNumber == 152 && grid_.isValid()) {
        p.setPen(QPen(halfLine_, 2));
        const int y = grid_.top() + grid_.height() / 2;
        p.drawLine(grid_.left(), y, grid_.left() + grid_.width(), y);
    }
}

void CRegionViewDlg::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::RightButton) return;
    if (mode_ == 0) {
        app_.Post(kMsgShowPage, 11);
        return;
    }
    int r = 0, c = 0;
    if (!mayEdit_ || !CellAt(event->pos(), r, c)) return;
    anchor_ = current_ = event->pos();
    anchorRow_ = r, anchorColumn_ = c;
    int mr = 0, mc = 0;
    MaskCell(r, c, mr, mc);
    paintValue_ = !app_.cells.Cell(mr, mc);
    selection_ = CellRect(r, c);
    dragging_ = !selection_.isEmpty();
    update();
}

void CRegionViewDlg::mouseMoveEvent(QMouseEvent *event) {
    if (mode_ != 1) return;
    int r = 0, c = 0;
    if (dragging_ && CellAt(event->pos(), r, c)) {
        current_ = event->pos();
        selection_ = CellRect(anchorRow_, anchorColumn_).united(CellRect(r, c));
        if (selection_.right() > grid_.right()) selection_.setRight(grid_.right());
    }
    update();
}

void CRegionViewDlg::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::RightButton || mode_ != 1 || !mayEdit_) return;
    if (dragging_) {
        for (int r = 0; r < GridRows(); ++r)
            for (int c = 0; c < GridColumns(); ++c) {
                if (!selection_.contains(QPoint(colLeft_[c] + 1, rowTop_[r] + 1))) continue;
                int mr = 0, mc = 0;
                MaskCell(r, c, mr, mc);
                app_.cells.SetCell(mr, mc, paintValue_);
            }
        app_.cells.Mirror();
    }
    dragging_ = false;
    selection_ = QRect();
    update();
}

}  // namespace exposuretool
