#pragma once
// Asks which of the detector's template slots a downloaded region template goes to.
#include <QDialog>
#include <memory>

namespace Ui {
class DlgIndexSelect;
}

namespace exposuretool {

class DlgIndexSelect : public QDialog {
    Q_OBJECT
public:
    // "OK" stores the chosen index (0-based, -1 for none) in *result; Cancel leaves it.
    DlgIndexSelect(int *result, int count, int initial, QWidget *parent = nullptr);
    ~DlgIndexSelect() override;

private:
    std::unique_ptr<Ui::DlgIndexSelect> ui_;
    int *result_;
};

}  // namespace exposuretool
