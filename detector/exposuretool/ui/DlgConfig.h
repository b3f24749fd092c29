#pragma once
// The config page: the detector's source IP and MAC address and its integrate time.
#include <QWidget>
#include <memory>

namespace Ui {
class CDlgConfig;
}

namespace exposuretool {

class CServiceToolApp;

class CDlgConfig : public QWidget {
    Q_OBJECT
public:
    CDlgConfig(CServiceToolApp &app, QWidget *parent = nullptr);
    ~CDlgConfig() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void OnModify();

    std::unique_ptr<Ui::CDlgConfig> ui_;
    CServiceToolApp &app_;
};

}  // namespace exposuretool
