#pragma once
// The private CUPS scheduler of scripts/private-cups.sh in a temporary folder, used once the
// script says "ready". CUPS_SERVER points this process at it. Printed jobs are read back from its
// jobs folder.
#include <dlfcn.h>

#include <QDir>
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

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
        qputenv("CUPS_SERVER", output.mid(6).trimmed());
        forgetCupsServer();
        QDir().mkpath(jobsDir());
        return true;
    }
    ~PrivateCups()
    {
        if (script_.state() != QProcess::NotRunning) {
            script_.terminate();
            if (!script_.waitForFinished(10000))
                script_.kill();
            script_.waitForFinished(2000);
        }
    }
    QString jobsDir() const { return dir_.path() + "/cups/jobs"; }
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
    QTemporaryDir dir_;
    QProcess script_;
};
