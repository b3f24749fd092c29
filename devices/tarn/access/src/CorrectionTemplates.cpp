#include "CorrectionTemplates.h"

#include <algorithm>
#include <cstring>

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

// A template corrects an image only where its pixels can: a gain pixel at or below the base the
// template was made with has no finite factor (the image there becomes the base or is inverted),
// one far from its image's level scales the picture beyond any panel's spread, and a pixel the
// defect map marks (as the module loads it, its defect lines filled in) is made up from its
// neighbours. More of them than this part of the pixels and
// the template cannot correct an image: a file pre-allocated and never written, a copy off a
// failing drive, a map of erased flash. A sensor's own dead and hot pixels, cut corners and
// defect lines are far fewer.
constexpr quint64 AmissPart = 10;
// The factor by which a usable gain pixel may lie from its image's level, both ways (above the base).
constexpr quint64 LevelSpread = 4;
// Header fields of a gain template: the base it was made with and, per image, its level.
constexpr quint32 GainBaseAt = 408, GainLevelAt = 424, GainLevelStep = 4;

bool tooMany(quint64 count, quint64 total)
{
    return count * AmissPart > total;
}

// Why the gain images of a loaded template cannot correct an image; empty when they can.
QString gainValuesFault(const QString &name, const fpd::CFpdFileBase &file, int images)
{
    const quint64 pixels = quint64(file.GetWidth()) * quint64(file.GetHeight());
    const int base = file.GetU16(GainBaseAt);
    const uint8_t *planes = file.blocks[0].data;
    for (int image = 0; image < images; ++image) {
        const int level = file.GetU16(GainLevelAt + GainLevelStep * quint32(image));
        if (level <= base)
            return QObject::tr("%1 cannot correct an image: its level %2 is not above its base %3")
                .arg(name)
                .arg(level)
                .arg(base);
        const quint64 span = quint64(level - base);
        quint64 low = 0, far = 0;
        const uint8_t *plane = planes + 2 * pixels * quint64(image);
        for (quint64 i = 0; i < pixels; ++i) {
            uint16_t value;
            std::memcpy(&value, plane + 2 * i, sizeof value);
            if (value <= base) {
                ++low;
                continue;
            }
            const quint64 above = quint64(value - base);
            far += above > span * LevelSpread || above * LevelSpread < span;
        }
        if (tooMany(low, pixels))
            return QObject::tr("%1 cannot correct an image: %2 of its %3 pixels are at or below its base %4")
                .arg(name)
                .arg(low)
                .arg(pixels)
                .arg(base);
        if (tooMany(far, pixels))
            return QObject::tr("%1 cannot correct an image: %2 of its %3 pixels are far from its level %4")
                .arg(name)
                .arg(far)
                .arg(pixels)
                .arg(level);
    }
    return QString();
}

// Why a loaded defect map cannot correct an image; empty when it can.
QString defectValuesFault(const QString &name, const fpd::CFpdFileBase &file)
{
    const quint64 pixels = quint64(file.GetWidth()) * quint64(file.GetHeight());
    const uint8_t *map = file.blocks[0].data;
    const quint64 marked = quint64(std::count_if(map, map + pixels, [](uint8_t flag) { return flag != 0; }));
    if (!tooMany(marked, pixels))
        return QString();
    return QObject::tr("%1 cannot correct an image: it marks %2 of its %3 pixels as defective")
        .arg(name)
        .arg(marked)
        .arg(pixels);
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
    // Whole and of the right size: its values must be able to correct an image.
    return gain ? gainValuesFault(name, loaded, images) : defectValuesFault(name, loaded);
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
