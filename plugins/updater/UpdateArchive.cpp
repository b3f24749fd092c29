#include "UpdateArchive.h"

#include "ConfinedZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <fcntl.h>
#include <cstdio>

namespace {

// Copies folder source to target, keeping symbolic links as links.
bool copyTree(const QString &source, const QString &target)
{
    if (!QDir().mkpath(target))
        return false;
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString to = target + '/' + entry.fileName();
        if (entry.isSymLink()) {
            if (!QFile::link(entry.symLinkTarget(), to))
                return false;
        } else if (entry.isDir()) {
            if (!copyTree(entry.absoluteFilePath(), to))
                return false;
        } else if (!QFile::copy(entry.absoluteFilePath(), to)) {
            return false;
        }
    }
    return true;
}

// Removes a folder tree without following links: a link (also at the top) is removed itself,
// never the folder it points to.
void removeTree(const QString &path)
{
    const QFileInfo top(path);
    if (top.isSymLink() || (top.exists() && !top.isDir())) {
        QFile::remove(path);
        return;
    }
    if (top.isDir())
        QDir(path).removeRecursively();  // does not descend into links below the top
}

// Swaps two folders in one step (both names stay taken throughout).
bool exchangeFolders(const QString &a, const QString &b)
{
    const QByteArray from = QFile::encodeName(a);
    const QByteArray to = QFile::encodeName(b);
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0;
}

}  // namespace

bool extractUpdateArchive(const QString &archivePath, const QString &destination, QString &error)
{
    return extractZipConfined(archivePath, destination, ArchiveKind::UpdateArchive, error, false);
}

namespace {

// Resolved once: a linked client folder is updated where it really lies, and the link stays.
QString realClientFolder(const QString &clientFolder)
{
    const QString client = QFileInfo(clientFolder).canonicalFilePath();
    return client.isEmpty() ? QDir::cleanPath(QFileInfo(clientFolder).absoluteFilePath()) : client;
}

QString descriptionVersion(const QString &folder)
{
    QFile file(folder + "/plugin.json");
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QJsonDocument::fromJson(file.readAll()).object().value("version").toString();
}

}  // namespace

QString updateStagingFolder(const QString &clientFolder) { return realClientFolder(clientFolder) + ".update"; }

void removeUpdateStaging(const QString &clientFolder) { removeTree(updateStagingFolder(clientFolder)); }

qint64 maxUpdateArchiveBytes()
{
    // A stored entry is as large in the archive as unpacked, a deflated one at most a few bytes
    // per 16 KiB block more; each entry adds its two headers with a name of up to 1 KiB.
    const ZipLimits limits = zipLimits(ArchiveKind::UpdateArchive);
    return qint64(limits.maxTotalBytes + limits.maxTotalBytes / 1000 + limits.maxEntries * 2200);
}

bool installUpdateArchive(const QString &archivePath, const QString &clientFolder, const QString &expectedVersion,
                          QString &error, const std::function<void()> &beforeSwap)
{
    const QString client = realClientFolder(clientFolder);
    const QString root = updateStagingFolder(clientFolder);
    const QString staging = root + "/client";
    // The copy is made only in a folder of our own: a link or a file in the staging folder's
    // place is removed itself, never written through.
    const QFileInfo rootInfo(root);
    if (rootInfo.isSymLink() || (rootInfo.exists() && !rootInfo.isDir()))
        removeTree(root);
    removeTree(staging);  // left by a run that was ended before its swap
    // Whatever way this ends, the staging folder goes when nothing else (the archive) is in it.
    struct RootCleaner {
        QString root;
        ~RootCleaner() { QDir().rmdir(root); }
    } cleaner{root};

    if (!copyTree(client, staging)) {
        removeTree(staging);
        error = QObject::tr("Failed to decompress file to the path: ") + staging;
        return false;
    }
    if (!extractUpdateArchive(archivePath, staging, error)) {
        removeTree(staging);
        return false;
    }
    // What is swapped in is the version the user agreed to, not whatever the archive holds.
    const QString unpacked = descriptionVersion(staging);
    if (unpacked != expectedVersion) {
        removeTree(staging);
        error = QObject::tr("The update zip file holds version %1, not the offered %2. ").arg(unpacked, expectedVersion);
        return false;
    }
    if (beforeSwap)
        beforeSwap();
    // One atomic exchange: at every moment the client folder is either the old or the new one.
    if (!exchangeFolders(staging, client)) {
        removeTree(staging);
        error = QObject::tr("Failed to replace the client folder: ") + client;
        return false;
    }
    removeTree(staging);  // now the old client
    return true;
}
