#include "ObjectStoreServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The default root lies inside dir_, so dir_ has to stay declared ahead of root_ in the class.
ObjectStoreServer::ObjectStoreServer(const QString &served)
    : root_(served.isEmpty() ? dir_.path() + "/root" : served)
{
    QDir().mkpath(root());
    QFile credentials(dir_.path() + "/credentials.ini");
    credentials.open(QIODevice::WriteOnly);
    credentials.write(QByteArray("[Credentials]\nAccessKeyId=") + KeyId + "\nAccessKeySecret=" + Secret + "\n");
}

ObjectStoreServer::~ObjectStoreServer()
{
    stop();
}

QByteArray ObjectStoreServer::putObject(const QString &bucket, const QString &key, qint64 size, int seed)
{
    // The same size and seed give the same bytes in each run.
    QByteArray data(int(size), '\0');
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (char &byte : data) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    const QString path = root() + "/" + bucket + "/" + key;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return data;
}

bool ObjectStoreServer::start(const QStringList &faults, bool signedRequests)
{
    // Ends an earlier run first, so start() can be called again with other faults.
    stop();
    QStringList args{"--root", root(), "--journal", dir_.path() + "/journal.txt"};
    if (signedRequests)
        args << "--credentials" << dir_.path() + "/credentials.ini";
    for (const QString &fault : faults)
        args << "--fault" << fault;
    process_.start(OBJECT_STORE_PROGRAM, args);
    if (!process_.waitForStarted() || !process_.waitForReadyRead(10000))
        return false;
    const QString line = QString::fromUtf8(process_.readLine()).trimmed();
    if (!line.startsWith("listening on "))
        return false;
    // 13 is the length of "listening on ".
    address_ = line.mid(13);
    printed_.clear();
    return true;
}

bool ObjectStoreServer::stop()
{
    return process_.stop();
}

QList<JournalLine> ObjectStoreServer::journal() const
{
    QList<JournalLine> lines;
    QFile file(dir_.path() + "/journal.txt");
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        // The empty piece after the last line break, like a half-written line, does not have five
        // words and is skipped.
        if (words.size() == 5)
            lines.append({words[0], words[1], words[2], words[3], words[4].toInt()});
    }
    return lines;
}

QStringList ObjectStoreServer::requests()
{
    // Gives lines still on their way 50 ms to arrive.
    process_.waitForReadyRead(50);
    while (process_.canReadLine())
        printed_.append(QString::fromUtf8(process_.readLine()).trimmed());
    return printed_;
}

void ObjectStoreServer::clearJournal()
{
    QFile::remove(dir_.path() + "/journal.txt");
}
