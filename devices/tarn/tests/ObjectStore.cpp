/*
 * Runs the object store program as a child process, takes its address from the first line it
 * prints and afterwards gathers its output.
 */
#include "ObjectStore.h"

ObjectStore::~ObjectStore()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished();
    }
}

bool ObjectStore::start(const QString &root, const QString &fault)
{
    QStringList args{"--root", root};
    if (!fault.isEmpty())
        args << "--fault" << fault;
    process_.start(OBJECT_STORE_PROGRAM, args);
    if (!process_.waitForStarted() || !process_.waitForReadyRead(10000))
        return false;
    const QString line = QString::fromUtf8(process_.readLine()).trimmed();
    if (!line.startsWith("listening on "))
        return false;
    address_ = line.mid(13);
    return true;
}

QString ObjectStore::requests()
{
    // Waits up to 50 ms for new output; the text accumulates, so each call returns everything
    // gathered so far.
    process_.waitForReadyRead(50);
    output_ += QString::fromUtf8(process_.readAllStandardOutput());
    return output_;
}
