/*
 * Builds gain and defect template files in memory, whole or with one chosen fault, together with
 * the message text expected for each fault. A file is described by a Made; made looks it up in a
 * cache and has make build it through the fpd containers on first use. Some faults are set in the
 * Made fields, others by changing the finished bytes. faultText repeats the values faulty uses, so
 * the two have to change together.
 */
#include "TemplateFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>
#include <gtest/gtest.h>

#include "fpd/FpdFile.h"
#include "fpd/Text.h"

namespace templatefiles {

namespace {

constexpr uint32_t WidthAt = 402, HeightAt = 404;

QByteArray saved(fpd::CFpdFileBase &file)
{
    // The container is saved to a path, so its bytes take a detour through a temporary file, which
    // goes away with dir.
    QTemporaryDir dir;
    const QString path = dir.path() + "/template";
    EXPECT_EQ(file.SaveToFile(fpd::StringToWString(QFile::encodeName(path).toStdString()), false), 0);
    QFile bytes(path);
    EXPECT_TRUE(bytes.open(QIODevice::ReadOnly));
    return bytes.readAll();
}

void setSize(QByteArray &bytes, int width, int height)
{
    // Writes the low byte first: 1500 is 0x05DC, stored as DC 05. The header alone changes; the
    // number of bytes stays.
    for (const auto &[at, value] : {std::pair<uint32_t, int>{WidthAt, width}, {HeightAt, height}}) {
        bytes[int(at)] = char(value & 0xff);
        bytes[int(at) + 1] = char((value >> 8) & 0xff);
    }
}

quint64 wholeLength(Kind kind, quint64 w, quint64 h)
{
    // For 1000 × 1500 a gain takes 1040 + 3000000 = 3001040 bytes and a defect template 1088 +
    // 1500000 + 1500 + 2000 = 1504588.
    return kind == Kind::Gain ? 1024 + 16 + w * h * 2 : 1024 + 4 * 16 + w * h + h + 2 * w;
}

QString lengthText(Kind kind, int width, int height, quint64 length)
{
    return QString("%1 is %2 bytes long; a %3 × %4 %5 template takes %6")
        .arg(nameOf(kind, width, height))
        .arg(length)
        .arg(width)
        .arg(height)
        .arg(kind == Kind::Gain ? "gain" : "defect")
        .arg(wholeLength(kind, quint64(width), quint64(height)));
}

QByteArray make(const Made &spec);

}  // namespace

QString nameOf(Kind kind, int width, int height)
{
    return QString(kind == Kind::Gain ? "gain_%1x%2.gn" : "defect_%1x%2.dft").arg(width).arg(height);
}

QByteArray whole(Kind kind, int width, int height, uint16_t value, int defect)
{
    return made({kind, width, height, value, defect, 8000, 0, 0});
}

QByteArray made(const Made &spec)
{
    // Made once: the container's save syncs every file it writes.
    static std::mutex mutex;
    // The key holds each field that make reads; a new field of Made that changes the bytes belongs
    // here too, or different specs would share one file. The serial is kept as a std::string, so
    // it compares by content.
    static std::map<std::tuple<Kind, int, int, uint16_t, int, uint16_t, int, uint16_t, uint16_t, bool, std::string>,
                    QByteArray>
        files;
    // Held while make runs, so a second thread asking for the same file waits and then finds it.
    // make must not call made or whole, which would lock the mutex again.
    std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_tuple(spec.kind, spec.width, spec.height, spec.value, spec.defect, spec.level,
                                     spec.amiss, spec.amissValue, spec.headerBase, spec.noisy, std::string(spec.serial));
    const auto found = files.find(key);
    if (found != files.end())
        return found->second;
    // Callers get a copy that shares its data until written, so setSize in faulty leaves the
    // cached bytes unchanged.
    return files[key] = make(spec);
}

namespace {

// The factors of a noisy gain, by index; those outside 0.8 to 1.25 are the pixels the check
// counts outside the band around the median (the factor 1).
constexpr double NoiseFactors[] = {1 / 3.9, 0.4, 0.6, 0.8, 1.0, 1.25, 1.6, 2.5, 3.9};
constexpr int NoiseKinds = int(sizeof NoiseFactors / sizeof NoiseFactors[0]);

int noiseIndex(std::size_t pixel)
{
    // A fixed mix of the pixel number, with unsigned wrap-around, gives a pixel the same factor on
    // every run, so noisyOutsideTheBand can count what make wrote.
    uint32_t v = uint32_t(pixel) * 0x9E3779B1u + 0x7F4A7C15u;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    return int(v % uint32_t(NoiseKinds));
}

quint64 noisyOutsideTheBand(std::size_t pixels)
{
    quint64 outside = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const double f = NoiseFactors[noiseIndex(i)];
        // The comparison adds 0 or 1. The factors 0.8 and 1.25 count as inside, which leaves six
        // of the nine outside.
        outside += f < 0.8 || f > 1.25;
    }
    return outside;
}

QByteArray make(const Made &spec)
{
    const std::size_t n = std::size_t(spec.width) * std::size_t(spec.height);
    // Limited to 0 to n, so the fills below stay inside the pixels.
    const std::size_t amiss = std::min(n, std::size_t(std::max(0, spec.amiss)));
    if (spec.kind == Kind::Gain) {
        fpd::CGainTemplateFile file;
        EXPECT_EQ(file.Create(spec.width, spec.height, 0), 0);
        file.SetGainImageCount(1);
        file.SetGainTargetLevel(spec.headerBase);
        file.SetU16(422, 5000);
        // Offset 424 is also where fieldtemplates::loadTemplates reads the level.
        file.SetU16(424, spec.level);
        file.SetSerialNumber(spec.serial);
        auto *pixels = reinterpret_cast<uint16_t *>(file.blocks[0].data);
        std::fill(pixels, pixels + n, spec.value);
        std::fill(pixels, pixels + amiss, spec.amissValue);
        // Noise replaces both fills above. At level 9000 the factor 1.25 gives 100 + 8900 * 1.25 =
        // 11225, and the largest, 3.9, gives 34810, which fits 16 bits.
        if (spec.noisy)
            for (std::size_t i = 0; i < n; ++i)
                pixels[i] = uint16_t(100 + (spec.level - 100) * NoiseFactors[noiseIndex(i)]);
        return saved(file);
    }
    std::vector<uint8_t> map(n, 0), rows(std::size_t(spec.height), 0), columns(std::size_t(spec.width), 0);
    // A negative index or one past the last pixel marks nothing.
    if (spec.defect >= 0 && std::size_t(spec.defect) < n)
        map[std::size_t(spec.defect)] = 255;
    std::fill(map.begin(), map.begin() + std::ptrdiff_t(amiss), uint8_t(255));
    fpd::CDefectTemplateFile file;
    EXPECT_EQ(file.Create(spec.width, spec.height, map.data(), rows.data(), columns.data(), nullptr), 0);
    return saved(file);
}

}  // namespace

void writeTemplates(const QString &folder, int width, int height, uint16_t gainValue)
{
    QDir().mkpath(folder);
    for (const Kind kind : {Kind::Gain, Kind::Defect}) {
        QFile file(folder + "/" + nameOf(kind, width, height));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.fileName().toStdString();
        // The defect template has no use for the gain value; there it merely becomes part of the
        // cache key.
        file.write(whole(kind, width, height, gainValue));
    }
}

std::vector<Case> faultCases()
{
    std::vector<Case> cases;
    for (const Kind kind : {Kind::Gain, Kind::Defect}) {
        const bool gain = kind == Kind::Gain;
        cases.push_back({gain ? "gain of another sensor's size" : "defect of another sensor's size", kind,
                         Fault::OtherSize});
        cases.push_back({gain ? "gain: right header, a quarter of the bytes" : "defect: right header, a quarter of the bytes",
                         kind, Fault::FewBytes});
        cases.push_back({gain ? "gain one byte short" : "defect one byte short", kind, Fault::OneByteShort});
        cases.push_back({gain ? "gain: whole length, header of another size" : "defect: whole length, header of another size",
                         kind, Fault::HeaderSize});
    }
    cases.push_back({"gain of zeros", Kind::Gain, Fault::ZeroGain});
    cases.push_back({"gain at its base: no finite factor", Kind::Gain, Fault::GainAtBase});
    cases.push_back({"gain far from its level", Kind::Gain, Fault::GainFarFromLevel});
    cases.push_back({"gain whose level is its base", Kind::Gain, Fault::LevelAtBase});
    cases.push_back({"defect map marking every pixel", Kind::Defect, Fault::DefectEverywhere});
    const std::vector<Case> judged = uncorrectableCases();
    // The first two of uncorrectableCases, the zero gain and the full defect map, are already
    // listed above and are skipped, so they have to stay at the front there.
    cases.insert(cases.end(), judged.begin() + 2, judged.end());
    return cases;
}

std::vector<Case> uncorrectableCases()
{
    return {{"a gain of zeros", Kind::Gain, Fault::ZeroGain},
            {"a defect map marking every pixel", Kind::Defect, Fault::DefectEverywhere},
            {"a gain whose header says base 0, every pixel 100", Kind::Gain, Fault::HeaderBaseZero},
            {"a gain whose level is its base and one", Kind::Gain, Fault::LevelJustAboveBase},
            {"a gain of noise within 3.9 times its level", Kind::Gain, Fault::Noise},
            {"a gain with 9 % of its pixels dead", Kind::Gain, Fault::NinePercentDead},
            {"a gain made on another sensor", Kind::Gain, Fault::OtherSensor}};
}

std::vector<SetCase> wholeOrUncorrectable()
{
    // Whole templates come first with the flag false; the rows from uncorrectableCases have it
    // true.
    std::vector<SetCase> rows{{"whole templates", false, Kind::Gain, Fault::ZeroGain}};
    for (const Case &c : uncorrectableCases())
        rows.push_back({c.name, true, c.kind, c.fault});
    return rows;
}

QByteArray faulty(Kind kind, Fault fault, int width, int height)
{
    switch (fault) {
    case Fault::OtherSize:
        return whole(kind, width / 2, height / 2);
    case Fault::FewBytes: {
        // Half the width and half the height make a quarter of the pixels; the header is then set
        // to the full size.
        QByteArray bytes = whole(kind, width / 2, height / 2);
        setSize(bytes, width, height);
        return bytes;
    }
    case Fault::OneByteShort:
        return whole(kind, width, height).chopped(1);
    case Fault::HeaderSize: {
        // The reverse of FewBytes: all bytes are there, but the header names half the width and
        // height.
        QByteArray bytes = whole(kind, width, height);
        setSize(bytes, width / 2, height / 2);
        return bytes;
    }
    case Fault::ZeroGain:
        return made({Kind::Gain, width, height, 0});
    case Fault::GainAtBase:
        return made({Kind::Gain, width, height, 100});
    case Fault::GainFarFromLevel:
        // 100 + 8 * 7900 = 63300, eight times as far above the base as the level 8000 and still
        // within 16 bits; faultText quotes it as the median.
        return made({Kind::Gain, width, height, uint16_t(100 + 8 * (8000 - 100))});
    case Fault::LevelAtBase:
        return made({Kind::Gain, width, height, 9000, 0, 100});
    case Fault::DefectEverywhere:
        return made({Kind::Defect, width, height, 9000, 0, 8000, width * height});
    case Fault::HeaderBaseZero:
        return made({Kind::Gain, width, height, 100, 0, 8000, 0, 0, 0});
    case Fault::LevelJustAboveBase:
        return made({Kind::Gain, width, height, 9000, 0, 101});
    case Fault::Noise:
        return made({Kind::Gain, width, height, 9000, 0, 9000, 0, 0, 100, true});
    case Fault::NinePercentDead:
        // Pixels of 0 lie below the base 100. For 1000 × 1500 there are 135000 of them, and
        // faultText rounds down in the same way.
        return made({Kind::Gain, width, height, 9000, 0, 8000, width * height * 9 / 100, 0});
    case Fault::OtherSensor:
        return made({Kind::Gain, width, height, 9000, 0, 8000, 0, 0, 100, false, OtherSerial});
    }
    return QByteArray();
}

QString faultText(Kind kind, Fault fault, int width, int height, const QString &sensor)
{
    const int pixels = width * height;
    switch (fault) {
    case Fault::OtherSize:
    case Fault::HeaderSize:
        return QString("%1 holds a %2 × %3 template").arg(nameOf(kind, width, height)).arg(width / 2).arg(height / 2);
    case Fault::FewBytes:
        // The length is that of the half-sized file, while lengthText works out the full one to
        // compare with.
        return lengthText(kind, width, height, wholeLength(kind, quint64(width / 2), quint64(height / 2)));
    case Fault::OneByteShort:
        return lengthText(kind, width, height, wholeLength(kind, quint64(width), quint64(height)) - 1);
    case Fault::ZeroGain:
    case Fault::GainAtBase:
    case Fault::HeaderBaseZero:
        // %2 occurs twice and one arg fills both, since these faults cover all pixels.
        return QString("%1 cannot correct an image: %2 of its %2 pixels are at or below its base 100")
            .arg(nameOf(kind, width, height))
            .arg(pixels);
    case Fault::NinePercentDead:
        return QString("%1 cannot correct an image: %2 of its %3 pixels are at or below its base 100")
            .arg(nameOf(kind, width, height))
            .arg(pixels * 9 / 100)
            .arg(pixels);
    case Fault::GainFarFromLevel:
        return QString("%1 cannot correct an image: its level 8000 is far from its pixels' median 63300")
            .arg(nameOf(kind, width, height));
    case Fault::LevelJustAboveBase:
        return QString("%1 cannot correct an image: its level 101 is less than 1000 above its base 100")
            .arg(nameOf(kind, width, height));
    case Fault::Noise:
        return QString("%1 cannot correct an image: %2 of its %3 pixels lie outside 80 % to 125 % of its median gain")
            .arg(nameOf(kind, width, height))
            .arg(noisyOutsideTheBand(std::size_t(pixels)))
            .arg(pixels);
    case Fault::OtherSensor:
        // The three-string arg() replaces all places in one pass, so a percent sign in a serial is
        // not taken for a place marker.
        return QString("%1 was made on the sensor %2, not on the connected sensor %3")
            .arg(nameOf(kind, width, height), OtherSerial, sensor);
    case Fault::LevelAtBase:
        return QString("%1 cannot correct an image: its level 100 is not above its base 100").arg(nameOf(kind, width, height));
    case Fault::DefectEverywhere:
        return QString("%1 cannot correct an image: it marks %2 of its %2 pixels as defective")
            .arg(nameOf(kind, width, height))
            .arg(width * height);
    }
    return QString();
}

}  // namespace templatefiles
