/*
 * Fills a combo box with "Index 1" to "Index count" and, on OK, writes the selected row through
 * the caller's pointer, which must outlive the dialog unless null; an initial value outside 0 to
 * count - 1 leaves nothing selected.
 */
#include "DlgIndexSelect.h"

#include "ui_DlgIndexSelect.h"

namespace exposuretool {

DlgIndexSelect::DlgIndexSelect(int *result, int count, int initial, QWidget *parent)
    : QDialog(parent), ui_(std::make_unique<Ui::DlgIndexSelect>()), result_(result) {
    ui_->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    for (int k = 1; k <= count; ++k) ui_->idc_1168->addItem(QStringLiteral("Index %1").arg(k));
    ui_->idc_1168->setCurrentIndex(initial >= 0 && initial < count ? initial : -1);
    connect(ui_->idc_1169, &QPushButton::clicked, this, [this] {
        if (result_) *result_ = ui_->idc_1168->currentIndex();
        accept();
    });
    connect(ui_->idc_1166, &QPushButton::clicked, this, &QDialog::reject);
}

DlgIndexSelect::~DlgIndexSelect() = default;

}  // namespace exposuretool
