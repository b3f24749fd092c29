#pragma once
// A private CUPS scheduler: its own configuration, spool and socket under a temporary folder, and
// one queue "quillon" whose backend writes every job to <folder>/out/job-<id>.pdf. CUPS_SERVER
// points this process at it; it must be set before the first printer look-up of the process.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

class PrivateCups
{
public:
    // false when cupsd is not installed or does not come up.
    bool start()
    {
        if (!dir_.isValid())
            return false;
        const QString d = dir_.path();
        QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther);
        for (const char *sub : {"spool", "cache", "state", "log", "bin/backend", "out"})
            QDir().mkpath(d + "/" + sub);
        QFile::setPermissions(d + "/out", QFileDevice::Permissions(0x7777));
        for (const char *link : {"filter", "daemon", "notifier", "cgi-bin", "monitor"})
            QFile::link(QString("/usr/lib/cups/") + link, d + "/bin/" + link);
        write(d + "/bin/backend/capture",
              "#!/bin/sh\n"
              "if [ $# -eq 0 ]; then echo 'file capture \"Unknown\" \"Job capture\"'; exit 0; fi\n"
              "dir=${DEVICE_URI#capture:}\n"
              "if [ -n \"$6\" ]; then cat \"$6\" > \"$dir/job-$1.tmp\"; else cat > \"$dir/job-$1.tmp\"; fi\n"
              "mv \"$dir/job-$1.tmp\" \"$dir/job-$1.pdf\"\n");
        QFile::setPermissions(d + "/bin/backend/capture", QFileDevice::Permissions(0x7555));
        write(d + "/cupsd.conf", "Listen " + d + "/cups.sock\nLogLevel warn\nBrowsing No\nDefaultAuthType None\n"
                                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
        write(d + "/cups-files.conf", "ServerRoot " + d + "\nServerBin " + d + "/bin\nRequestRoot " + d +
                                          "/spool\nCacheDir " + d + "/cache\nStateDir " + d + "/state\nErrorLog " + d +
                                          "/log/error_log\nAccessLog " + d + "/log/access_log\nPageLog " + d +
                                          "/log/page_log\nSandboxing Relaxed\n");
        cupsd_.start("cupsd", {"-f", "-c", d + "/cupsd.conf", "-s", d + "/cups-files.conf"});
        if (!cupsd_.waitForStarted(5000))
            return false;
        for (int i = 0; i < 50 && !QFile::exists(d + "/cups.sock"); ++i)
            QThread::msleep(100);
        if (QProcess::execute("lpadmin", {"-h", socket(), "-p", "quillon", "-E", "-v", "capture:" + outDir()}) != 0)
            return false;
        if (QProcess::execute("lpadmin", {"-h", socket(), "-d", "quillon"}) != 0)
            return false;
        qputenv("CUPS_SERVER", socket().toLocal8Bit());
        return true;
    }
    ~PrivateCups()
    {
        if (cupsd_.state() != QProcess::NotRunning) {
            cupsd_.terminate();
            if (!cupsd_.waitForFinished(5000))
                cupsd_.kill();
            cupsd_.waitForFinished(2000);
        }
    }
    QString socket() const { return dir_.path() + "/cups.sock"; }
    QString outDir() const { return dir_.path() + "/out"; }
    QStringList jobs() const { return QDir(outDir()).entryList({"job-*.pdf"}, QDir::Files, QDir::Name); }

private:
    static void write(const QString &path, const QString &text)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
    }
    QTemporaryDir dir_;
    QProcess cupsd_;
};
