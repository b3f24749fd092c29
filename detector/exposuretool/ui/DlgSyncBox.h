#pragma once
// The syncbox page: create and destroy the box object, its 500 ms poll, the tube ready time
// and the binding of the connected detector.
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

#include "exposuretool/SyncBoxPanel.h"

namespace Ui {
class CDlgSyncBox;
}

namespace exposuretool {

class CServiceToolApp;

class CDlgSyncBox : public QWidget {
    Q_OBJECT
public:
    CDlgSyncBox(CServiceToolApp &app, QWidget *parent = nullptr);
    ~CDlgSyncBox() override;

    // The main window's list each time the page is shown: 0, or -1 while no detector is connected.
    int SetDetectors(const std::vector<SyncBoxDetector> &list);
    // The main window closes: the box object goes.
    void CloseBox();
    void Poll();
    bool Polling() const { return timer_.isActive(); }

private:
    void Status(const std::string &text);
    void ShowControls();

    std::unique_ptr<Ui::CDlgSyncBox> ui_;
    CServiceToolApp &app_;
    CTobrinBinding *binding_ = nullptr;  // the panel's view of the application's binding
    SyncBoxPanel panel_;
    QTimer timer_;
};

}  // namespace exposuretool
