#include "CorrectionTemplates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QRegularExpression>
#include <sys/stat.h>

#include "ConfinedZip.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"

namespace {

constexpr quint64 HeaderBytes = fpd::CFpdFileBase::kHeaderSize, BlockHeadBytes = 16;

enum class Kind { None, Gain, Defect };

struct Named {
    Kind kind = Kind::None;
    int width = 0, height = 0;
};

Named namedSize(const QString &fileName)
{
    static const QRegularExpression pattern("^(gain|defect)_([0-9]{1,5})x([0-9]{1,5})(\\.fac\\.gn|\\.gn|\\.dft)$");
    const QRegularExpressionMatch m = pattern.match(fileName);
    if (!m.hasMatch())
        return {};
    const bool gain = m.captured(1) == "gain";
    if (gain == (m.captured(4) == ".dft"))
        return {};
    return {gain ? Kind::Gain : Kind::Defect, m.captured(2).toInt(), m.captured(3).toInt()};
}

// The length of a whole template of the kind and size: the header, then the gain's one block of
// images, or the defect's map, row flags and the two column flag blocks.
quint64 wholeLength(Kind kind, quint64 width, quint64 height, quint64 images)
{
    if (kind == Kind::Gain)
        return HeaderBytes + BlockHeadBytes + images * width * height * 2;
    return HeaderBytes + 4 * BlockHeadBytes + width * height + height + 2 * width;
}

QString sizeOf(const QString &name, Kind kind, int width, int height, qint64 length, quint64 images)
{
    const quint64 whole = wholeLength(kind, quint64(width), quint64(height), images);
    if (quint64(length) >= whole)
        return QObject::tr("%1 is damaged: its blocks do not match its header").arg(name);
    return (kind == Kind::Gain ? QObject::tr("%1 is %2 bytes long; a %3 × %4 gain template takes %5")
                               : QObject::tr("%1 is %2 bytes long; a %3 × %4 defect template takes %5"))
        .arg(name)
        .arg(length)
        .arg(width)
        .arg(height)
        .arg(whole);
}

// Inode of every file directly in folder, by name.
QHash<QString, quint64> filesIn(const QString &folder)
{
    QHash<QString, quint64> files;
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        struct stat st {};
        if (::lstat(QFile::encodeName(entry.filePath()).constData(), &st) == 0)
            files.insert(entry.fileName(), quint64(st.st_ino));
    }
    return files;
}

}  // namespace

QString correctionTemplateFault(const QString &file)
{
    const QFileInfo info(file);
    const QString name = info.fileName();
    const Named named = namedSize(name);
    if (named.kind == Kind::None)
        return QString();
    QFile bytes(file);
    if (!bytes.open(QIODevice::ReadOnly))
        return QObject::tr("%1 cannot be read: %2").arg(name, bytes.errorString());
    const qint64 length = bytes.size();
    bytes.close();
    const std::u16string path = fpd::StringToWString(QFile::encodeName(file).toStdString());

    // The module's own loaders: the gain's checks its type, its block and the block's length for
    // the header's images, the defect's its type, its four blocks and their lengths.
    const bool gain = named.kind == Kind::Gain;
    fpd::CGainTemplateFile gainFile(fpd::CGainTemplateFile::LoadCheck::TypeBlockAndLength);
    fpd::CDefectTemplateFile defectFile;
    fpd::CFpdFileBase &loaded = gain ? static_cast<fpd::CFpdFileBase &>(gainFile) : defectFile;
    const int result = gain ? gainFile.LoadFromFile(path) : defectFile.LoadDefect(path, true);
    if (result == fpd::kOpenFileFailed)
        return QObject::tr("%1 cannot be read").arg(name);
    if (quint64(length) < HeaderBytes)
        return sizeOf(name, named.kind, named.width, named.height, length, 1);
    if (loaded.GetTypeTag() != (gain ? u"gain" : u"defect"))
        return gain ? QObject::tr("%1 is no gain template").arg(name)
                    : QObject::tr("%1 is no defect template").arg(name);
    if (loaded.GetWidth() != named.width || loaded.GetHeight() != named.height)
        return QObject::tr("%1 holds a %2 × %3 template").arg(name).arg(loaded.GetWidth()).arg(loaded.GetHeight());
    const int images = gain ? loaded.GetGainImageCount() : 1;
    if (images < 1 || images > 64)
        return QObject::tr("%1 holds %2 gain images").arg(name).arg(images);
    if (result != 0)
        return sizeOf(name, named.kind, named.width, named.height, length, quint64(images));
    return QString();
}

QString correctionTemplatesFault(const QStringList &files)
{
    for (const QString &file : files) {
        const QString fault = correctionTemplateFault(file);
        if (!fault.isEmpty())
            return fault;
    }
    return QString();
}

bool unpackCorrectionPackage(const QString &zipFile, const QString &folder, QString &why)
{
    const QHash<QString, quint64> before = filesIn(folder);
    if (!extractZipConfined(zipFile, folder, ArchiveKind::CorrectionPackage, why, true))
        return false;
    // What the package wrote: files new to the folder or put in the place of one.
    QStringList written;
    const QHash<QString, quint64> after = filesIn(folder);
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.constEnd() || old.value() != it.value())
            written << folder + "/" + it.key();
    }
    written.sort();
    why = correctionTemplatesFault(written);
    return why.isEmpty();
}
