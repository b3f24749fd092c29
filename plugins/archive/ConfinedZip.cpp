#include "ConfinedZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <memory>
#include <sys/stat.h>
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

}  // namespace

bool extractZipConfined(const QString &archivePath, const QString &destination, QString &error, bool refuseLinks)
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
            && system == ZIP_OPSYS_UNIX) {
            mode = (attributes >> 16) & 0777;
            if (refuseLinks && S_ISLNK(attributes >> 16)) {
                error = QObject::tr("Refused a link in the zip file: ") + rawName;
                return false;
            }
        }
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

