#pragma once
// The private CUPS scheduler of scripts/private-cups.sh in a temporary folder, used once the
// script says "ready". CUPS_SERVER points this process at it. Printed jobs are read back from its
// jobs folder; the queue is stopped, started, made to refuse or take jobs with the CUPS tools.
#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <unistd.h>

#include "Report/Printing.h"
#include <quillon/testing/TestSupport.h>

// libcups keeps the server a thread first looked up; after this the calling thread reads
// CUPS_SERVER again. Nothing to forget while the print support has not loaded libcups.
inline void forgetCupsServer()
{
    void *cups = dlopen("libcups.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!cups)
        return;
    if (auto setServer = reinterpret_cast<void (*)(const char *)>(dlsym(cups, "cupsSetServer")))
        setServer(nullptr);
    dlclose(cups);
}

// The print system's answer to the program's own bounded ask on a worker.
inline PrintSystem askedPrintSystem()
{
    QObject context;
    PrintSystem answer;
    bool told = false;
    Printing::askPrintSystem(&context, [&](const PrintSystem &a) {
        answer = a;
        told = true;
    });
    quillon::testing::waitUntil([&] { return told; }, std::chrono::seconds(30));
    return answer;
}

class PrivateCups
{
public:
    // false when cupsd is not installed or the scheduler does not come up.
    bool start()
    {
        if (!dir_.isValid() || QStandardPaths::findExecutable("cupsd", {"/usr/sbin", "/sbin"}).isEmpty())
            return false;
        script_.start("/bin/sh", {QUILLON_TEST_SOURCE_DIR "/scripts/private-cups.sh", dir_.path() + "/cups"});
        if (!script_.waitForStarted(5000))
            return false;
        QByteArray output;
        while (!output.contains('\n')) {
            if (!script_.waitForReadyRead(60000))
                return false;
            output += script_.readAllStandardOutput();
        }
        if (!output.startsWith("ready "))
            return false;
        socket_ = QString::fromLocal8Bit(output.mid(6).trimmed());
        qputenv("CUPS_SERVER", socket_.toLocal8Bit());
        forgetCupsServer();
        QDir().mkpath(jobsDir());
        return true;
    }
    // Ends the scheduler; the program's print system points nowhere again.
    ~PrivateCups()
    {
        if (script_.state() != QProcess::NotRunning) {
            script_.terminate();
            if (!script_.waitForFinished(10000))
                script_.kill();
            script_.waitForFinished(2000);
        }
        if (!socket_.isEmpty()) {
            qunsetenv("CUPS_SERVER");
            forgetCupsServer();
            // The program's records of jobs this scheduler held go with it.
            const QString records = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                    "/quillon/held-print-jobs";
            for (const QFileInfo &record : QDir(records).entryInfoList(QDir::Files)) {
                QFile file(record.filePath());
                if (file.open(QIODevice::ReadOnly) && file.readLine().trimmed() == socket_.toLocal8Bit())
                    file.remove();
            }
        }
    }
    QString jobsDir() const { return dir_.path() + "/cups/jobs"; }
    QString socket() const { return socket_; }
    // The scheduler's process (the script's child), for stopping and killing it; 0 when not found.
    qint64 schedulerPid() const
    {
        const qint64 script = script_.processId();
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(script));
        if (!children.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> pids = children.readAll().simplified().split(' ');
        for (const QByteArray &pid : pids) {
            QFile comm("/proc/" + pid + "/comm");
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "cupsd")
                return pid.toLongLong();
        }
        return 0;
    }
    // Runs a CUPS tool (cupsdisable, cupsenable, cupsreject, cupsaccept, ...) on the queue "quillon"
    // with the arguments given before the queue's name; true when it succeeded.
    bool onQueue(const QString &tool, const QStringList &arguments = {}) const
    {
        QProcess process;
        process.start(tool, QStringList{"-h", socket_} + arguments + QStringList{"quillon"});
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    // Adds a queue that takes jobs into the same folder; true when it is there.
    bool addQueue(const QString &name) const
    {
        QProcess process;
        process.start("lpadmin", {"-h", socket_, "-p", name, "-E", "-v", "capture:" + jobsDir(), "-D", name});
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    // The jobs waiting in the queue, one lpstat line each.
    QStringList waiting() const
    {
        QProcess process;
        process.start("lpstat", {"-h", socket_, "-o", "quillon"});
        process.waitForFinished(30000);
        return QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
    // The copies and the options a printed job carried: the copies, then the options' text.
    QStringList jobOptions(const QString &pdfName) const
    {
        QFile file(jobsDir() + "/" + QString(pdfName).replace(".pdf", ".options"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split('\n');
    }
    // The numbers of the queue's jobs that ended (printed, cancelled or aborted).
    QList<int> ended() const
    {
        QProcess process;
        process.start("lpstat", {"-h", socket_, "-W", "completed", "-o", "quillon"});
        process.waitForFinished(30000);
        QList<int> numbers;
        for (const QString &line : QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            numbers << line.section(' ', 0, 0).section('-', -1).toInt();
        return numbers;
    }
    QStringList jobs() const { return QDir(jobsDir()).entryList({"job-*.pdf"}, QDir::Files, QDir::Name); }
    // Waits until the folder holds count jobs; the bound is only a safety net.
    bool waitForJobs(int count, int boundMs = 60000) const
    {
        QFileSystemWatcher watcher({jobsDir()});
        QEventLoop loop;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, [&] {
            if (jobs().size() >= count)
                loop.quit();
        });
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (jobs().size() >= count)
            return true;
        bound.start(boundMs);
        loop.exec();
        return jobs().size() >= count;
    }

private:
    // A group of its own, the scheduler's with it: paused (SIGSTOP), it is no stopped member of the
    // test's group, which the kernel hangs up once that group loses its last parent outside it in
    // the session.
    class OwnGroupProcess : public QProcess
    {
    protected:
        void setupChildProcess() override { ::setpgid(0, 0); }
    };
    QTemporaryDir dir_;
    OwnGroupProcess script_;
    QString socket_;
};

// A slow scheduler: a socket in front of the scheduler's own that hands on every answer
// delayMs after it came, on a thread of its own. CUPS_SERVER points this process at it.
class SlowCupsRelay
{
public:
    // failing: every request is answered at once with a server error instead.
    SlowCupsRelay(const QString &target, const QString &path, int delayMs, bool failing = false) : path_(path)
    {
        thread_.start();
        server_ = new QLocalServer;
        server_->moveToThread(&thread_);
        bool listening = false;
        QMetaObject::invokeMethod(
            server_,
            [this, target, delayMs, failing, &listening] {
                QLocalServer::removeServer(path_);
                listening = server_->listen(path_);
                QObject::connect(server_, &QLocalServer::newConnection, server_, [this, target, delayMs, failing] {
                    while (QLocalSocket *client = server_->nextPendingConnection()) {
                        if (failing) {
                            QObject::connect(client, &QLocalSocket::readyRead, client, [client] {
                                client->readAll();
                                client->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n"
                                              "Connection: close\r\n\r\n");
                                client->disconnectFromServer();
                            });
                            QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
                            continue;
                        }
                        auto *upstream = new QLocalSocket(client);
                        upstream->connectToServer(target);
                        if (!upstream->waitForConnected(5000)) {
                            client->abort();
                            client->deleteLater();
                            continue;
                        }
                        QObject::connect(client, &QLocalSocket::readyRead, upstream,
                                         [client, upstream] { upstream->write(client->readAll()); });
                        upstream->write(client->readAll());
                        QObject::connect(upstream, &QLocalSocket::readyRead, client, [client, upstream, delayMs] {
                            const QByteArray answer = upstream->readAll();
                            QTimer::singleShot(delayMs, client, [client, answer] { client->write(answer); });
                        });
                        QObject::connect(upstream, &QLocalSocket::disconnected, client, [client, delayMs] {
                            QTimer::singleShot(delayMs, client, [client] { client->disconnectFromServer(); });
                        });
                        QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
                    }
                });
            },
            Qt::BlockingQueuedConnection);
        ok_ = listening;
        qputenv("CUPS_SERVER", path_.toLocal8Bit());
        forgetCupsServer();
    }
    ~SlowCupsRelay()
    {
        QMetaObject::invokeMethod(server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    bool listening() const { return ok_; }

private:
    QString path_;
    QThread thread_;
    QLocalServer *server_ = nullptr;
    bool ok_ = false;
};
