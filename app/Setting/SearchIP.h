#pragma once
// The server search dialog: probes every address of every local subnet on the data-server
// port, lists the addresses that accept a connection and hands the chosen one back.
#include <QDialog>
#include <QList>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QThread>

#include "Setting/Interface.h"

class FramelessHelper;
class QStringListModel;
namespace Ui {
class SearchIP;
}

// One probe: a TCP connection attempt of up to 3000 ms on its own thread.
class IPThread : public QThread
{
    Q_OBJECT
public:
    IPThread(QString ip, quint16 port);
    QString ip() const { return ip_; }

signals:
    void showIp(QString ip);
    void threadOver(QString ip);

protected:
    void run() override;

private:
    QString ip_;
    quint16 port_;
};

class SearchIP : public QDialog
{
    Q_OBJECT
public:
    explicit SearchIP(QWidget *parent = nullptr);
    ~SearchIP() override;

    QStringList foundList() const { return found_; }
    QStringList pendingList() const { return pending_; }
    int runningCount() const { return running_.size(); }
    int threadNum() const { return threadNum_; }
    int total() const { return total_; }
    int finishedCount() const { return finished_; }
    QString port() const { return port_; }
    // The port to probe instead of the stored one (set before the search starts).
    void setPort(const QString &port) { port_ = port; }
    QString statusText() const;

signals:
    void SendChooseIP(QString ip);

public slots:
    void ReceiveInit();
    void searchIPs();
    void searchIPs(QList<IpInfo> ipInfoList);
    void writeIp(QString ip);
    void deleteThread(QString ip);
    void on_listView_clicked(const QModelIndex &index);
    void on_listView_doubleClicked(const QModelIndex &index);
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();
    void on_toolButton_clicked();

private:
    void startPending();

    Ui::SearchIP *ui;
    FramelessHelper *helper_ = nullptr;
    QStringListModel *model_ = nullptr;
    QStringList found_;
    QStringList pending_;
    QList<IPThread *> running_;
    int threadNum_ = 120;
    int total_ = 0;
    int finished_ = 0;
    bool busy_ = false;
    bool selectionMade_ = false;
    QModelIndex current_;
    QString port_ = QStringLiteral("8003");
};
