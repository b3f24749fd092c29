#pragma once
// The value keypad: enters a gray, a dose or the tube voltage and sends it to the detector as
// its exposure-control threshold.
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "exposuretool/Keypad.h"
#include "exposuretool/ServiceToolApp.h"

namespace Ui {
class DlgThreshold;
}

namespace exposuretool {

class CDlgThreshold : public QDialog {
    Q_OBJECT
public:
    explicit CDlgThreshold(CServiceToolApp &app, QWidget *parent = nullptr);
    ~CDlgThreshold() override;

    void SetMaxExposureTime(int ms) { state_.maxExposureTime = ms; }
    void OpenForValue(int kind, int kv, const QString &valueText, bool regulation);
    void OpenForKV(int kind, int kv, const QString &valueText, bool regulation);
    // The hosting page takes the accepted number: false when it refuses a value it already has.
    void SetAcceptor(std::function<bool(KeypadMode, const QString &)> accept) { accept_ = std::move(accept); }

    QString Number() const;
    const KeypadState &State() const { return state_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void SetNumber(const std::string &number);
    void OnSet();
    void Status(const std::string &text);

    CServiceToolApp &app_;
    std::unique_ptr<Ui::DlgThreshold> ui_;
    KeypadState state_;
    std::function<bool(KeypadMode, const QString &)> accept_;
};

}  // namespace exposuretool
