#pragma once
// The wireless page: the detector's Wi-Fi as an access point of its own or as a router client.
#include <QWidget>
#include <memory>

namespace Ui {
class CDlgWireless;
}

namespace exposuretool {

class CServiceToolApp;

class CDlgWireless : public QWidget {
    Q_OBJECT
public:
    CDlgWireless(CServiceToolApp &app, QWidget *parent = nullptr);
    ~CDlgWireless() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Band, bandwidth and channel: the access point's only.
    void ShowApControls(bool shown);
    void ShowRouterMode();
    void ShowApMode();
    void RebuildChannels();
    void OnModify();

    std::unique_ptr<Ui::CDlgWireless> ui_;
    CServiceToolApp &app_;
};

}  // namespace exposuretool
