#include "ConfinedZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <QTemporaryFile>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <vector>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

// The texts of each kind, in the order of ArchiveKind; the update archive's are the updater's own.
struct KindTexts {
    const char *open, *decompress, *unsafePath, *link, *entries, *entrySize, *totalSize, *ratio, *declared;
};
const KindTexts Texts[] = {
    {QT_TRANSLATE_NOOP("QObject", "Failed to open the update zip file."),
     QT_TRANSLATE_NOOP("QObject", "Failed to decompress the update zip file."),
     QT_TRANSLATE_NOOP("QObject", "Refused an unsafe path in the update zip file: "),
     QT_TRANSLATE_NOOP("QObject", "Refused a link in the update zip file: "),
     QT_TRANSLATE_NOOP("QObject", "Refused the update zip file: it holds more than %1 entries."),
     QT_TRANSLATE_NOOP("QObject", "Refused the update zip file: %1 unpacks to %2 bytes, more than %3."),
     QT_TRANSLATE_NOOP("QObject", "Refused the update zip file: its entries unpack to more than %1 bytes."),
     QT_TRANSLATE_NOOP("QObject", "Refused the update zip file: it unpacks to more than %1 times its size."),
     QT_TRANSLATE_NOOP("QObject", "Refused the update zip file: %1 does not hold the %2 bytes its header declares.")},
    {QT_TRANSLATE_NOOP("QObject", "Failed to open the correction package."),
     QT_TRANSLATE_NOOP("QObject", "Failed to decompress the correction package."),
     QT_TRANSLATE_NOOP("QObject", "Refused an unsafe path in the correction package: "),
     QT_TRANSLATE_NOOP("QObject", "Refused a link in the correction package: "),
     QT_TRANSLATE_NOOP("QObject", "Refused the correction package: it holds more than %1 entries."),
     QT_TRANSLATE_NOOP("QObject", "Refused the correction package: %1 unpacks to %2 bytes, more than %3."),
     QT_TRANSLATE_NOOP("QObject", "Refused the correction package: its entries unpack to more than %1 bytes."),
     QT_TRANSLATE_NOOP("QObject", "Refused the correction package: it unpacks to more than %1 times its size."),
     QT_TRANSLATE_NOOP("QObject",
                       "Refused the correction package: %1 does not hold the %2 bytes its header declares.")},
};

const KindTexts &textsOf(ArchiveKind kind)
{
    return Texts[kind == ArchiveKind::CorrectionPackage ? 1 : 0];
}

// A text of the table in the running language.
QString translated(const char *text)
{
    return QObject::tr(text);
}

constexpr quint64 MiB = 1024 * 1024;

// Copies one entry to target: at most declared bytes, and exactly that many. Returns the
// refusal text, empty on success.
QString copyEntry(zip_file_t *source, QFile &target, quint64 declared, const QString &name, const KindTexts &texts)
{
    char buffer[65536];
    quint64 copied = 0;
    for (;;) {
        // One byte beyond the declared size is asked for, to see an entry that holds more.
        const quint64 wanted = std::min<quint64>(sizeof buffer, declared - copied + 1);
        const zip_int64_t n = zip_fread(source, buffer, wanted);
        if (n < 0)
            return QObject::tr("Failed to decompress file: ") + name;
        if (n == 0)
            break;
        if (copied + quint64(n) > declared)
            return translated(texts.declared).arg(name).arg(declared);
        // Written straight to the file: a disk that takes only a part of them tells its reason, and
        // nothing waits in a buffer to be lost at the close.
        for (zip_int64_t done = 0; done < n;) {
            const ssize_t put = ::write(target.handle(), buffer + done, size_t(n - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return QObject::tr("Failed to decompress file to the path: ") + target.fileName() + ": " +
                       QString::fromLocal8Bit(std::strerror(put < 0 ? errno : ENOSPC));
            done += put;
        }
        copied += quint64(n);
    }
    if (copied != declared)
        return translated(texts.declared).arg(name).arg(declared);
    return QString();
}

// What one unpacking made so far: the files written under temporary names and the folders it
// created. Unless committed, the destructor removes both.
struct Unpacked {
    struct Piece {
        QString temporary, target;
    };
    std::vector<Piece> parts;
    QStringList madeFolders;  // outermost first
    QString failedTarget;
    bool committed = false;

    bool makeFolder(const QString &folder)
    {
        QStringList missing;
        for (QString f = folder; !QFileInfo::exists(f) && !f.isEmpty() && f != "/"; f = QFileInfo(f).path())
            missing.prepend(f);
        for (const QString &f : missing) {
            if (!QDir().mkdir(f))
                return false;
            madeFolders << f;
        }
        return QFileInfo(folder).isDir();
    }
    // Moves every part into its place (a link there is replaced, not followed).
    bool commit()
    {
        for (Piece &part : parts) {
            if (::rename(QFile::encodeName(part.temporary).constData(), QFile::encodeName(part.target).constData())
                != 0) {
                failedTarget = part.target;
                return false;
            }
            part.temporary.clear();
        }
        committed = true;
        return true;
    }
    ~Unpacked()
    {
        for (const Piece &part : parts) {
            if (!part.temporary.isEmpty())
                QFile::remove(part.temporary);
        }
        if (committed)
            return;
        for (auto f = madeFolders.crbegin(); f != madeFolders.crend(); ++f)
            QDir().rmdir(*f);
    }
};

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

ZipLimits zipLimits(ArchiveKind kind)
{
    ZipLimits limits;
    if (kind == ArchiveKind::CorrectionPackage) {
        // A sensor's correction folder: the gain template (4,681,040 bytes per dose point for the
        // 1300 x 1800 sensor), the defect map (2,345,488 bytes, packed to 2,405), a factory gain,
        // and at most a few dozen kept frames of up to 9,361,056 bytes; the whole folder of a
        // template run is about 45 MB, which packs to about 22 MB.
        limits.maxEntries = 1000;
        limits.maxEntryBytes = 64 * MiB;
        limits.maxTotalBytes = 256 * MiB;
        limits.maxRatio = 100;
        limits.ratioFreeBytes = 16 * MiB;
    } else {
        // The AI client's folder: its program, libraries, translations and data files; binaries
        // pack two to four times.
        limits.maxEntries = 20000;
        limits.maxEntryBytes = 256 * MiB;
        limits.maxTotalBytes = 1024 * MiB;
        limits.maxRatio = 100;
        limits.ratioFreeBytes = 64 * MiB;
    }
    return limits;
}

bool extractZipConfined(const QString &archivePath, const QString &destination, ArchiveKind kind, QString &error,
                        bool refuseLinks)
{
    return extractZipConfined(archivePath, destination, kind, zipLimits(kind), error, refuseLinks);
}

bool extractZipConfined(const QString &archivePath, const QString &destination, ArchiveKind kind,
                        const ZipLimits &limits, QString &error, bool refuseLinks)
{
    const KindTexts &texts = textsOf(kind);
    QFile archiveFile(archivePath);
    if (!archiveFile.open(QIODevice::ReadOnly)) {
        error = translated(texts.open);
        return false;
    }
    const quint64 packedBytes = quint64(std::max<qint64>(0, archiveFile.size()));
    archiveFile.close();
    if (!QDir().mkpath(destination)) {
        error = QObject::tr("Failed to decompress file to the path: ") + destination;
        return false;
    }
    const QString root = QFileInfo(destination).canonicalFilePath();

    int openError = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(archivePath.toUtf8().constData(), 0, &openError));
    if (!archive) {
        error = translated(texts.decompress);
        return false;
    }

    struct Entry {
        zip_uint64_t index;
        QString name;
        QString target;
        bool folder;
        quint32 mode;
        quint64 size;
    };
    std::vector<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || quint64(count) > limits.maxEntries) {
        error = translated(texts.entries).arg(limits.maxEntries);
        return false;
    }
    // The ratio's bound, in bytes; beyond the total's it does not matter.
    const quint64 ratioBytes = packedBytes > limits.maxTotalBytes / std::max<quint64>(1, limits.maxRatio)
                                   ? limits.maxTotalBytes
                                   : std::max(limits.ratioFreeBytes, packedBytes * limits.maxRatio);
    quint64 total = 0;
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
            error = translated(texts.unsafePath) + rawName;
            return false;
        }
        const quint64 size = (info.valid & ZIP_STAT_SIZE) ? quint64(info.size) : 0;
        if (size > limits.maxEntryBytes) {
            error = translated(texts.entrySize).arg(rawName).arg(size).arg(limits.maxEntryBytes);
            return false;
        }
        total += size;  // each term is bounded above, so the sum cannot wrap
        if (total > limits.maxTotalBytes) {
            error = translated(texts.totalSize).arg(limits.maxTotalBytes);
            return false;
        }
        if (total > ratioBytes) {
            error = translated(texts.ratio).arg(limits.maxRatio);
            return false;
        }
        quint32 mode = 0;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), zip_uint64_t(i), 0, &system, &attributes) == 0
            && system == ZIP_OPSYS_UNIX) {
            mode = (attributes >> 16) & 0777;
            if (refuseLinks && S_ISLNK(attributes >> 16)) {
                error = translated(texts.link) + rawName;
                return false;
            }
        }
        entries.push_back({zip_uint64_t(i), rawName, target, folder, mode, size});
    }

    // Every file is written under a temporary name beside its target and takes the target's place
    // only once the whole archive has unpacked; a failure leaves the folder as it was.
    Unpacked unpacked;
    for (const Entry &entry : entries) {
        const QString parent = entry.folder ? entry.target : QFileInfo(entry.target).path();
        if (!unpacked.makeFolder(parent) || !insideFolder(QFileInfo(parent).canonicalFilePath(), root)) {
            error = QObject::tr("Failed to decompress file to the path: ") + entry.target;
            return false;
        }
        if (entry.folder)
            continue;
        const QFileInfo existing(entry.target);
        if (existing.isDir() && !existing.isSymLink()) {
            error = QObject::tr("Failed to decompress file to the path: ") + entry.target;
            return false;
        }

        zip_file_t *source = zip_fopen_index(archive.get(), entry.index, 0);
        if (!source) {
            error = QObject::tr("Failed to decompress file: ") + entry.name;
            return false;
        }
        QTemporaryFile part(parent + "/.unzip-XXXXXX");
        part.setAutoRemove(false);
        if (!part.open()) {
            zip_fclose(source);
            error = QObject::tr("Failed to decompress file to the path: ") + entry.target;
            return false;
        }
        unpacked.parts.push_back({part.fileName(), entry.target});
        const QString refused = copyEntry(source, part, entry.size, entry.name, texts);
        zip_fclose(source);
        part.close();
        if (!refused.isEmpty()) {
            error = refused;
            return false;
        }
        const bool replaced = existing.exists() && !existing.isSymLink();
        if (entry.mode & 0700)
            part.setPermissions(permissionsFromMode(entry.mode));
        else if (replaced)
            part.setPermissions(existing.permissions());
        else
            part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    if (!unpacked.commit()) {
        error = QObject::tr("Failed to decompress file to the path: ") + unpacked.failedTarget;
        return false;
    }
    return true;
}
