#include "CorrectionTemplates.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QRegularExpression>
#include <sys/stat.h>

#include "ConfinedZip.h"
#include "fpd/FpdFile.h"
#include "fpd/IniParser.h"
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

// A defect map corrects an image only where it leaves the pixels alone: a pixel it marks (as
// the module loads it, its defect lines filled in) is made up from its neighbours. More marked
// than this part of the pixels and it cannot correct an image: a map of erased flash.
constexpr quint64 MarkedPart = 10;

// A gain corrects an image by (pixel - base) x (level - base) / (gain - base) + base, with the
// base the module corrects with. Its level must lie well above that base: a flat field of a few
// counts is noise, and one at or below the base inverts or blanks the picture.
constexpr int MinLevelAboveBase = 1000;
// Each pixel's relative gain, (gain - base) over the median of the same, lies within this band
// on every template a sensor makes (the pixels' response spread, a few per cent, and the field's
// fall-off); the level lies within it as well. As fractions: 4/5 to 5/4.
constexpr quint64 BandLowNum = 4, BandLowDen = 5, BandHighNum = 5, BandHighDen = 4;
// Pixels at or below the base (dead, hot, a file never written) or outside the band: a sensor's
// own are a few per million; more and the template was not made by one.
constexpr quint64 AmissPerMillion = 10;
// Header fields of a gain template: per image, its level.
constexpr quint32 GainLevelAt = 424, GainLevelStep = 4;
constexpr quint32 SerialAt = 952, SerialBytes = 64;

bool tooManyAmiss(quint64 count, quint64 total)
{
    return count * 1000000 > total * AmissPerMillion;
}

// The serial a template names; empty when it names none.
QString serialOf(const fpd::CFpdFileBase &file)
{
    const char *text = reinterpret_cast<const char *>(file.header + SerialAt);
    return QString::fromLocal8Bit(text, int(strnlen(text, SerialBytes))).trimmed();
}

// Why the gain images of a loaded template cannot correct the sensor's images; empty when they can.
QString gainValuesFault(const QString &name, const fpd::CFpdFileBase &file, int images, int base)
{
    const quint64 pixels = quint64(file.GetWidth()) * quint64(file.GetHeight());
    const uint8_t *planes = file.blocks[0].data;
    std::vector<quint32> counts(65536);
    for (int image = 0; image < images; ++image) {
        const int level = file.GetU16(GainLevelAt + GainLevelStep * quint32(image));
        if (level <= base)
            return QObject::tr("%1 cannot correct an image: its level %2 is not above its base %3")
                .arg(name)
                .arg(level)
                .arg(base);
        if (level - base < MinLevelAboveBase)
            return QObject::tr("%1 cannot correct an image: its level %2 is less than %3 above its base %4")
                .arg(name)
                .arg(level)
                .arg(MinLevelAboveBase)
                .arg(base);
        std::fill(counts.begin(), counts.end(), 0u);
        const uint8_t *plane = planes + 2 * pixels * quint64(image);
        for (quint64 i = 0; i < pixels; ++i) {
            uint16_t value;
            std::memcpy(&value, plane + 2 * i, sizeof value);
            ++counts[value];
        }
        quint64 low = 0;
        for (int value = 0; value <= base; ++value)
            low += counts[std::size_t(value)];
        if (tooManyAmiss(low, pixels))
            return QObject::tr("%1 cannot correct an image: %2 of its %3 pixels are at or below its base %4")
                .arg(name)
                .arg(low)
                .arg(pixels)
                .arg(base);
        // The median gain above the base; few pixels lie at or below it, so it is above.
        quint64 seen = 0;
        int median = 0;
        while (median < 65535 && (seen += counts[std::size_t(median)]) * 2 < pixels)
            ++median;
        const quint64 span = quint64(median - base);
        const auto inBand = [span](quint64 above) {
            return above * BandLowDen >= span * BandLowNum && above * BandHighDen <= span * BandHighNum;
        };
        quint64 outside = low;
        for (int value = base + 1; value < 65536; ++value)
            if (!inBand(quint64(value - base)))
                outside += counts[std::size_t(value)];
        if (tooManyAmiss(outside, pixels))
            return QObject::tr("%1 cannot correct an image: %2 of its %3 pixels lie outside 80 % to 125 % of its "
                               "median gain")
                .arg(name)
                .arg(outside)
                .arg(pixels);
        if (!inBand(quint64(level - base)))
            return QObject::tr("%1 cannot correct an image: its level %2 is far from its pixels' median %3")
                .arg(name)
                .arg(level)
                .arg(median);
    }
    return QString();
}

// Why a loaded defect map cannot correct an image; empty when it can.
QString defectValuesFault(const QString &name, const fpd::CFpdFileBase &file)
{
    const quint64 pixels = quint64(file.GetWidth()) * quint64(file.GetHeight());
    const uint8_t *map = file.blocks[0].data;
    const quint64 marked = quint64(std::count_if(map, map + pixels, [](uint8_t flag) { return flag != 0; }));
    if (marked * MarkedPart <= pixels)
        return QString();
    return QObject::tr("%1 cannot correct an image: it marks %2 of its %3 pixels as defective")
        .arg(name)
        .arg(marked)
        .arg(pixels);
}

}  // namespace

int correctionBaseOf(const QString &workFolder)
{
    fpd::CIniParser ini;
    int base = DefaultCorrectionBase;
    if (ini.Load(QFile::encodeName(QDir(workFolder).filePath("calib.ini")).toStdString()))
        ini.GetInt("offset", "Cfg_Base", base);
    return std::clamp(base, 0, 65535);
}

TemplateJudge judgeOfCorrectionFolder(const QString &correctionFolder, const QString &serial)
{
    // <work folder>/Correct/<subset>: the work folder is two levels up.
    const QString workFolder = QDir::cleanPath(QDir(correctionFolder).absolutePath() + "/../..");
    return {correctionBaseOf(workFolder), serial};
}

QString correctionTemplateFault(const QString &file, const TemplateJudge &judge)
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
    // Whole and of the right size: it must be the sensor's, and its values able to correct its images.
    const QString madeOn = serialOf(loaded);
    if (!madeOn.isEmpty() && !judge.serial.isEmpty() && madeOn != judge.serial)
        return QObject::tr("%1 was made on the sensor %2, not on the connected sensor %3")
            .arg(name, madeOn, judge.serial);
    return gain ? gainValuesFault(name, loaded, images, judge.base) : defectValuesFault(name, loaded);
}

QString correctionTemplatesFault(const QStringList &files, const TemplateJudge &judge)
{
    for (const QString &file : files) {
        const QString fault = correctionTemplateFault(file, judge);
        if (!fault.isEmpty())
            return fault;
    }
    return QString();
}

namespace {

// Inode of every file directly in folder, by name.
QHash<QString, quint64> inodesIn(const QString &folder)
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

FolderFiles::FolderFiles(const QString &folder) : folder_(folder), files_(inodesIn(folder)) {}

QStringList FolderFiles::writtenSince() const
{
    QStringList written;
    const QHash<QString, quint64> now = inodesIn(folder_);
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        const auto old = files_.constFind(it.key());
        if (old == files_.constEnd() || old.value() != it.value())
            written << folder_ + "/" + it.key();
    }
    written.sort();
    return written;
}

bool unpackCorrectionPackage(const QString &zipFile, const QString &folder, const TemplateJudge &judge, QString &why)
{
    // What the package wrote: files new to the folder or put in the place of one.
    const FolderFiles before(folder);
    if (!extractZipConfined(zipFile, folder, ArchiveKind::CorrectionPackage, why, true))
        return false;
    why = correctionTemplatesFault(before.writtenSince(), judge);
    return why.isEmpty();
}
