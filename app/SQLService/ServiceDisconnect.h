#pragma once
// The server-lost dialog: tells the user the data server is away and restarts a data server
// installed on this machine by its start script, then counts 60 seconds down while the web
// socket keeps reconnecting. Its close control asks whether to quit; otherwise it stays.
#include <QDialog>
#include <QString>
#include <functional>

class FramelessHelper;
class QTimer;

namespace Ui {
class ServiceDisconnect;
}

class ServiceDisconnect : public QDialog
{
    Q_OBJECT
public:
    explicit ServiceDisconnect(QWidget *parent = nullptr);
    ~ServiceDisconnect() override;

    // The restart script under the data root ("<root>/bat/start-server.sh").
    static QString batchPath(const QString &root);
    // The data server's own launcher beside the data root, chosen by the edition index.
    static QString serverScriptPath(const QString &root, const QString &edition);
    // Runs "/bin/sh <script>" in its own folder as a child in a session of its own, ended with its
    // group (SIGTERM, SIGKILL 2 s later) past boundMs; done, called once from the event loop while
    // owner lives, gets "" when it ended with 0, else why not. A server the script starts outlives
    // it; past the bound only one that left the script's group by its own setsid or daemon step.
    // Its output goes to "restart-script.log" in the user's data folder, so what it started keeps
    // writing once the program ended (the earlier run's file, moved to "restart-script.log.1",
    // keeps what that run started); a script still running as its box goes runs to its end.
    static void runScript(const QString &script, int boundMs, QObject *owner, std::function<void(const QString &)> done);
    static constexpr int kScriptBoundMs = 30000;
    int scriptBoundMs = kScriptBoundMs;

    // Shows the box as the program's only window while the server is away: mapped, not
    // minimised, above the other windows and active.
    void showLost();

    int secondsLeft = 60;
    QString statusText() const;
    bool restartEnabled() const;
    bool counting() const;
    bool scriptRunning() const;  // the restart script started and not yet ended

signals:
    // The user chose to end the program while the server is away.
    void SendQuitProgram();

public slots:
    void on_pushButton_restart_clicked();
    void on_toolButton_close_clicked();
    void TimerTimeOut();
    void ReceiveServiceDisConnect(bool connected);
    void reject() override;

private:
    void scriptEnded(const QString &batch, const QString &why);
    bool scriptRunning_ = false;
    Ui::ServiceDisconnect *ui;
    FramelessHelper *helper_ = nullptr;
    QTimer *timer_;
};
