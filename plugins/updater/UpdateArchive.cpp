#include "UpdateArchive.h"

#include "ConfinedZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

bool installUpdateArchive(const QString &archivePath, const QString &clientFolder, QString &error,
                          const std::function<void()> &beforeSwap)
{
    // Resolved once: a linked client folder is updated where it really lies, and the link stays.
    QString client = QFileInfo(clientFolder).canonicalFilePath();
    if (client.isEmpty())
        client = QDir::cleanPath(QFileInfo(clientFolder).absoluteFilePath());
    const QString staging = client + ".update";
    removeTree(staging);  // left by a run that was ended before its swap

    if (!copyTree(client, staging)) {
        removeTree(staging);
        error = QObject::tr("Failed to decompress file to the path: ") + staging;
        return false;
    }
    if (!extractUpdateArchive(archivePath, staging, error)) {
        removeTree(staging);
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
