#pragma once
// The connection page: product choice, connect and disconnect, and the exposure-control
// (Trevi) settings of the connected detector.
#include <QRect>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "exposuretool/BindFile.h"
#include "exposuretool/ConnectFlow.h"
#include "exposuretool/TreviRequests.h"

namespace Ui {
class CDlgConnection;
}

namespace exposuretool {

class CServiceToolApp;
class CRegionViewDlg;

class CDlgConnection : public QWidget {
    Q_OBJECT
public:
    CDlgConnection(CServiceToolApp &app, QWidget *parent = nullptr);
    ~CDlgConnection() override;

    // Asks for the template slot: true with *index set for OK, false for Cancel.
    using IndexAsker = std::function<bool(int *index, int count, int initial)>;
    void SetIndexAsker(IndexAsker asker) { askIndex_ = std::move(asker); }
    void SetTiming(const ConnectTiming &timing) { timing_ = timing; }

    // Posted messages from the main window.
    void ShowSensitivity();
    void ShowAngle(int angle);
    // Request data of event 2019, on the SDK thread.
    void OnRequestData(int code, const uint8_t *data, int length);

    CRegionViewDlg *RegionView() const { return view_; }
    RegionMode Mode() const { return mode_; }
    const std::array<bool, 5> &Cells() const { return cells_; }
    int Angle() const { return angle_; }

private:
    void ApplyVisibility(bool connected);
    void LayoutRegions();
    void ResetPage();
    void SyncCellButtons();
    void SetMode(RegionMode mode);
    void Status(const std::string &text);
    void Report(int result, const std::string &success);
    int Request(int code, std::vector<uint8_t> block, int waitMs);

    void OnConnect();
    void OnDisconnect();
    void OnRegionRead();
    void OnRegionSelect();
    void OnActivate(bool on);
    void OnQueryRegionMode();
    void OnSetRegionMode();
    void OnSetDelay();
    void OnEnableScanMode();
    void OnSetSensitivity();
    void OnReadSensitivity();

    std::unique_ptr<Ui::CDlgConnection> ui_;
    CServiceToolApp &app_;
    CRegionViewDlg *view_ = nullptr;
    IndexAsker askIndex_;
    ConnectTiming timing_;
    BindList bind_;
    std::array<bool, 5> cells_{};
    RegionMode mode_ = RegionMode::None;
    int angle_ = 0;
    std::atomic<float> sensitivity_{0.f};
    bool sensitivityShown_ = false;
    QRect readPlace_, selectPlace_, fullPlace_, fivePlace_, threePlace_;
};

}  // namespace exposuretool
