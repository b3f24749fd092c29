#pragma once
// The region selection page: the three measuring regions arranged on an editable region view.
#include <QWidget>
#include <memory>

namespace Ui {
class CDlgRegionSel;
}

namespace exposuretool {

class CServiceToolApp;
class CRegionViewDlg;

class CDlgRegionSel : public QWidget {
    Q_OBJECT
public:
    CDlgRegionSel(CServiceToolApp &app, QWidget *parent = nullptr);
    ~CDlgRegionSel() override;
    CRegionViewDlg *RegionView() const { return view_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::CDlgRegionSel> ui_;
    CServiceToolApp &app_;
    CRegionViewDlg *view_ = nullptr;
};

}  // namespace exposuretool
