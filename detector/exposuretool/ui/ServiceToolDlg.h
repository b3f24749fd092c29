#pragma once
// The tool's main window "Trevi Tool": the page buttons, the pages in the host frame, the
// status line, the link watch and the messages the pages and the SDK thread post.
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <atomic>
#include <memory>
#include <vector>

#include "exposuretool/ServiceToolApp.h"

namespace Ui {
class CServiceToolDlg;
}
class QPushButton;

namespace exposuretool {

class CDlgConnection;
class CDlgConfig;
class CDlgDiagnosis;
class CDlgKVFactor;
class CDlgRegionSel;
class CDlgSyncBox;
class CDlgWireless;

// A posted message: its type is the message number, wparam its value.
class ToolEvent : public QEvent {
public:
    ToolEvent(int message, int wparam) : QEvent(QEvent::Type(message)), wparam(wparam) {}
    const int wparam;
};

class CServiceToolDlg : public QDialog {
    Q_OBJECT
public:
    explicit CServiceToolDlg(CServiceToolApp &app, QWidget *parent = nullptr);
    ~CServiceToolDlg() override;

    // A page button was pressed.
    void PressPage(Page page);

    CDlgConnection *ConnectionPage() const { return connection_; }
    CDlgConfig *ConfigPage() const { return config_; }
    CDlgDiagnosis *DiagnosisPage() const { return diagnosis_; }
    CDlgKVFactor *FactorPage() const { return kvFactor_; }
    CDlgRegionSel *RegionSelPage() const { return regionSel_; }
    CDlgSyncBox *SyncBoxPage() const { return syncBox_; }
    CDlgWireless *WirelessPage() const { return wireless_; }
    QPushButton *PageButton(Page page) const;
    QString StatusText() const;
    // The time the status line shows; the local clock unless a test sets one.
    void SetClock(std::function<boost::posix_time::ptime()> clock) { clock_ = std::move(clock); }

    // Closes the box, the connection and the core, as when the window closes.
    void Shutdown();

protected:
    bool event(QEvent *event) override;
    void done(int result) override;

private:
    void ShowOnly(QWidget *page, Page button);
    std::vector<QWidget *> Pages() const;
    void UpdateStatusLine();
    void Relayout();

    std::unique_ptr<Ui::CServiceToolDlg> ui_;
    CServiceToolApp &app_;
    CDlgConnection *connection_ = nullptr;
    CDlgWireless *wireless_ = nullptr;
    CDlgConfig *config_ = nullptr;
    CDlgDiagnosis *diagnosis_ = nullptr;
    CDlgKVFactor *kvFactor_ = nullptr;
    CDlgSyncBox *syncBox_ = nullptr;
    CDlgRegionSel *regionSel_ = nullptr;
    QTimer linkWatch_;
    std::atomic<bool> connectionVisible_{false}, diagnosisVisible_{false}, factorVisible_{false};
    std::function<boost::posix_time::ptime()> clock_;
    bool shutDown_ = false;
};

}  // namespace exposuretool
