#pragma once
// The tray program's window: a short-lived window, then a tray icon that shows the hotspot's
// state; the hotspot is restarted while the main program is not running.
#include "TrayDecisions.h"

#include <QIcon>
#include <QSystemTrayIcon>
#include <QThread>
#include <QWidget>

class QAction;
class QMenu;
class QTimer;
namespace Ui {
class HotspotTray;
}

// Restarts the hotspot twice in a row, then reports isDone.
class MyThread : public QThread {
    Q_OBJECT
public:
    explicit MyThread(QString scanConfig, QObject *parent = nullptr) : QThread(parent), m_scanConfig(std::move(scanConfig)) {}
signals:
    void isDone();

protected:
    void run() override;

private:
    QString m_scanConfig;
};

class HotspotTray : public QWidget {
    Q_OBJECT
public:
    explicit HotspotTray(QString scanConfig = TrayDecisions::defaultScanConfig(), QWidget *parent = nullptr);
    ~HotspotTray() override;

    static bool isMainProgramRunning();

private slots:
    void on_pushButton_restart_clicked();
    void on_pushButton_close_clicked();
    void on_activatedSysTrayIcon(QSystemTrayIcon::ActivationReason reason);
    void on_restartMainAction();
    void on_exitAppAction();
    void handleTimeout();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onCheckTimer();
    void onBlinkTimer();
    void onHideTimer();
    void onRestartDone();
    void showState(const QString &icon);

    Ui::HotspotTray *ui;
    QTimer *m_checkTimer;
    QTimer *m_blinkTimer;
    QTimer *m_hideTimer;
    MyThread *m_thread;
    TrayDecisions m_decisions;
    int m_blinkCount = 0;
    QSystemTrayIcon *m_trayIcon;
    QMenu *m_menu;
    QAction *m_restartAction;
    QAction *m_exitAction;
    QIcon m_icon;
    QTimer *m_quitTimer;
};
