#pragma once
// The server-lost dialog: tells the user the data server is away and restarts a data server
// installed on this machine by its start script, then counts 60 seconds down while the web
// socket keeps reconnecting. Its close control asks whether to quit; otherwise it stays.
#include <QDialog>
#include <QString>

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
    // Starts "/bin/sh <script>" detached; false when it could not be started.
    static bool startDetachedScript(const QString &script);

    // Shows the box as the program's only window while the server is away: mapped, not
    // minimised, above the other windows and active.
    void showLost();

    int secondsLeft = 60;
    QString statusText() const;
    bool restartEnabled() const;
    bool counting() const;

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
    Ui::ServiceDisconnect *ui;
    FramelessHelper *helper_ = nullptr;
    QTimer *timer_;
};
