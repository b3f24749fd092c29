#include "UpdateArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <zip.h>

namespace {

struct ZipCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

// The entry name with '/' separators, or an empty text when it must be refused:
// absolute names, drive names and ".." components.
QString safeEntryName(const QString &rawName)
{
    QString name = rawName;
    name.replace('\\', '/');
    if (name.isEmpty() || name.startsWith('/'))
        return QString();
    if (name.size() >= 2 && name.at(1) == ':')
        return QString();
    for (const QString &part : name.split('/')) {
        if (part == "..")
            return QString();
    }
    return name;
}

bool insideFolder(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + '/');
}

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

QFileDevice::Permissions permissionsFromMode(quint32 mode)
{
    QFileDevice::Permissions permissions;
    const std::pair<quint32, QFileDevice::Permissions> bits[] = {
        {0400, QFileDevice::ReadOwner | QFileDevice::ReadUser},
        {0200, QFileDevice::WriteOwner | QFileDevice::WriteUser},
        {0100, QFileDevice::ExeOwner | QFileDevice::ExeUser},
        {0040, QFileDevice::ReadGroup}, {0020, QFileDevice::WriteGroup}, {0010, QFileDevice::ExeGroup},
        {0004, QFileDevice::ReadOther}, {0002, QFileDevice::WriteOther}, {0001, QFileDevice::ExeOther},
    };
    for (const auto &bit : bits) {
        if (mode & bit.first)
            permissions |= bit.second;
    }
    return permissions;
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
    QFile archiveFile(archivePath);
    if (!archiveFile.open(QIODevice::ReadOnly)) {
        error = QObject::tr("Failed to open the update zip file.");
        return false;
    }
    archiveFile.close();
    if (!QDir().mkpath(destination)) {
        error = QObject::tr("Failed to decompress file to the path: ") + destination;
        return false;
    }
    const QString root = QFileInfo(destination).canonicalFilePath();

    int openError = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(archivePath.toUtf8().constData(), 0, &openError));
    if (!archive) {
        error = QObject::tr("Failed to decompress the update zip file.");
        return false;
    }

    struct Entry {
        zip_uint64_t index;
        QString name;
        QString target;
        bool folder;
        quint32 mode;
    };
    std::vector<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t info;
        zip_stat_init(&info);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &info) != 0 || !(info.valid & ZIP_STAT_NAME))
            continue;
        const QString rawName = QString::fromUtf8(info.name);
        const QString name = safeEntryName(rawName);
        const QString target = QDir::cleanPath(root + '/' + name);
        const bool folder = name.endsWith('/');
        if (name.isEmpty() || !insideFolder(target, root) || (!folder && target == root)) {
            error = QObject::tr("Refused an unsafe path in the update zip file: ") + rawName;
            return false;
        }
        quint32 mode = 0;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), zip_uint64_t(i), 0, &system, &attributes) == 0
            && system == ZIP_OPSYS_UNIX)
            mode = (attributes >> 16) & 0777;
        entries.push_back({zip_uint64_t(i), rawName, target, folder, mode});
    }

    for (const Entry &entry : entries) {
        const QString parent = entry.folder ? entry.target : QFileInfo(entry.target).path();
        if (!QDir().mkpath(parent) || !insideFolder(QFileInfo(parent).canonicalFilePath(), root)) {
            error = QObject::tr("Failed to decompress file to the path: ") + entry.target;
            return false;
        }
        if (entry.folder)
            continue;

        zip_file_t *source = zip_fopen_index(archive.get(), entry.index, 0);
        if (!source) {
            error = QObject::tr("Failed to decompress file: ") + entry.name;
            return false;
        }
        const QFileInfo existing(entry.target);
        const bool replaced = existing.exists() && !existing.isSymLink();
        const QFileDevice::Permissions oldPermissions = replaced ? existing.permissions() : QFileDevice::Permissions();
        QFile::remove(entry.target);
        QFile target(entry.target);
        if (!target.open(QIODevice::WriteOnly)) {
            zip_fclose(source);
            error = QObject::tr("Failed to decompress file to the path: ") + entry.target;
            return false;
        }
        char buffer[4096];
        zip_int64_t n;
        bool written = true;
        while ((n = zip_fread(source, buffer, sizeof buffer)) > 0) {
            if (target.write(buffer, n) != n) {
                written = false;
                break;
            }
        }
        zip_fclose(source);
        target.close();
        if (n < 0 || !written) {
            error = QObject::tr("Failed to decompress file: ") + entry.name;
            return false;
        }
        if (entry.mode & 0700)
            target.setPermissions(permissionsFromMode(entry.mode));
        else if (replaced)
            target.setPermissions(oldPermissions);
    }
    return true;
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
