#include "DlgRegionSel.h"

#include <QShowEvent>
#include <QVBoxLayout>

#include "RegionViewDlg.h"
#include "exposuretool/ServiceToolApp.h"
#include "ui_DlgRegionSel.h"

namespace exposuretool {

namespace {
constexpr int kBandRows[3] = {2, 5, 8};
constexpr int kProductTransposed = 152;
}  // namespace

CDlgRegionSel::CDlgRegionSel(CServiceToolApp &app, QWidget *parent)
    : QWidget(parent), ui_(std::make_unique<Ui::CDlgRegionSel>()), app_(app) {
    ui_->setupUi(this);
    view_ = new CRegionViewDlg(app_, 1, ui_->idc_1146);
    auto *fill = new QVBoxLayout(ui_->idc_1146);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(view_);
    ui_->idc_1156->addItems({QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")});
    ui_->idc_1156->setCurrentIndex(-1);

    connect(ui_->idc_1, &QPushButton::clicked, this, [this] { app_.Post(kMsgShowPage, 10); });
    connect(ui_->idc_1157, &QPushButton::clicked, this, [this] { view_->MoveBack(ui_->idc_1156->currentIndex()); });
    connect(ui_->idc_1158, &QPushButton::clicked, this,
            [this] { view_->MoveForward(ui_->idc_1156->currentIndex()); });
    QCheckBox *boxes[] = {ui_->idc_1159, ui_->idc_1160, ui_->idc_1161};
    for (int i = 0; i < 3; ++i)
        connect(boxes[i], &QCheckBox::clicked, this, [this, i](bool on) {
            if (on) view_->SelectRegion(i);
            else view_->ClearRegion(i);
        });
}

CDlgRegionSel::~CDlgRegionSel() = default;

void CDlgRegionSel::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    const bool transposed = app_.productNumber == kProductTransposed;
    for (QWidget *w : {static_cast<QWidget *>(ui_->idc_1154), static_cast<QWidget *>(ui_->idc_1156),
                       static_cast<QWidget *>(ui_->idc_1157), static_cast<QWidget *>(ui_->idc_1158),
                       static_cast<QWidget *>(ui_->idc_1159), static_cast<QWidget *>(ui_->idc_1160),
                       static_cast<QWidget *>(ui_->idc_1161)})
        w->setVisible(transposed);
    if (!transposed) {
        view_->DecideEditable();
        return;
    }
    view_->PrepareDefaultRegions();
    uint8_t mask[kMaskBytes];
    const TreviGeometry g = app_.cells.Snapshot(mask);
    QCheckBox *boxes[] = {ui_->idc_1159, ui_->idc_1160, ui_->idc_1161};
    for (int i = 0; i < 3; ++i) {
        const int row = kBandRows[i];
        if (row >= g.rows) continue;
        for (int c = 0; c < g.columns; ++c)
            if (mask[row * g.columns + c] == 1) {
                boxes[i]->setChecked(true);
                break;
            }
    }
}

}  // namespace exposuretool
