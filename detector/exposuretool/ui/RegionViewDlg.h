#pragma once
// The view of the exposure-control cell grid: drawn from the display mask, painted with the
// right mouse button in edit mode, and the three regions moved on request.
#include <QColor>
#include <QRect>
#include <QWidget>
#include <vector>

namespace exposuretool {

class CServiceToolApp;

// The binding exists, the product is 174 and the Trevi kind 3.
bool TemplateMode(const CServiceToolApp &app);
// Trevi kind 9 or template mode: the grid is set up and shown.
bool GridShown(const CServiceToolApp &app);

class CRegionViewDlg : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor backColor MEMBER backColor_)
    Q_PROPERTY(QColor gridPen MEMBER gridPen_)
    Q_PROPERTY(QColor selectedFill MEMBER selectedFill_)
    Q_PROPERTY(QColor clearFill MEMBER clearFill_)
    Q_PROPERTY(QColor clearDrag MEMBER clearDrag_)
    Q_PROPERTY(QColor halfLine MEMBER halfLine_)

public:
    // Mode 0 shows the grid, mode 1 edits it.
    CRegionViewDlg(CServiceToolApp &app, int mode, QWidget *parent = nullptr);

    void Layout();
    void DecideEditable();
    void PrepareDefaultRegions();
    void SelectRegion(int i);
    void ClearRegion(int i);
    void MoveBack(int i);
    void MoveForward(int i);

    bool MayEdit() const { return mayEdit_; }
    int Mode() const { return mode_; }
    QRect GridRect() const { return grid_; }
    // Area of grid row r, column c (screen rows and columns); empty outside the grid.
    QRect CellRect(int gridRow, int gridColumn) const;
    int GridRows() const { return int(rowTop_.size()); }
    int GridColumns() const { return int(colLeft_.size()); }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Grid row and column under a point; false outside the grid.
    bool CellAt(const QPoint &p, int &gridRow, int &gridColumn) const;
    // Mask row and column of a grid cell.
    void MaskCell(int gridRow, int gridColumn, int &row, int &column) const;

    CServiceToolApp &app_;
    int mode_;
    bool mayEdit_;
    bool laidOut_ = false;
    QRect grid_;
    std::vector<int> rowTop_, rowHeight_, colLeft_, colWidth_;
    bool normal_ = true;
    QPoint anchor_, current_;
    int anchorRow_ = 0, anchorColumn_ = 0;
    QRect selection_;
    bool paintValue_ = true;
    bool dragging_ = false;
    QColor backColor_, gridPen_, selectedFill_, clearFill_, clearDrag_, halfLine_;
};

}  // namespace exposuretool
