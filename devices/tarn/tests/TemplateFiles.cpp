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
    QTemporaryDir dir;
    const QString path = dir.path() + "/template";
    EXPECT_EQ(file.SaveToFile(fpd::StringToWString(QFile::encodeName(path).toStdString()), false), 0);
    QFile bytes(path);
    EXPECT_TRUE(bytes.open(QIODevice::ReadOnly));
    return bytes.readAll();
}

void setSize(QByteArray &bytes, int width, int height)
{
    for (const auto &[at, value] : {std::pair<uint32_t, int>{WidthAt, width}, {HeightAt, height}}) {
        bytes[int(at)] = char(value & 0xff);
        bytes[int(at) + 1] = char((value >> 8) & 0xff);
    }
}

quint64 wholeLength(Kind kind, quint64 w, quint64 h)
{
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
    static std::map<std::tuple<Kind, int, int, uint16_t, int, uint16_t, int, uint16_t>, QByteArray> files;
    std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_tuple(spec.kind, spec.width, spec.height, spec.value, spec.defect, spec.level,
                                     spec.amiss, spec.amissValue);
    const auto found = files.find(key);
    if (found != files.end())
        return found->second;
    return files[key] = make(spec);
}

namespace {

QByteArray make(const Made &spec)
{
    const std::size_t n = std::size_t(spec.width) * std::size_t(spec.height);
    const std::size_t amiss = std::min(n, std::size_t(std::max(0, spec.amiss)));
    if (spec.kind == Kind::Gain) {
        fpd::CGainTemplateFile file;
        EXPECT_EQ(file.Create(spec.width, spec.height, 0), 0);
        file.SetGainImageCount(1);
        file.SetGainTargetLevel(100);  // the base
        file.SetU16(422, 5000);
        file.SetU16(424, spec.level);
        auto *pixels = reinterpret_cast<uint16_t *>(file.blocks[0].data);
        std::fill(pixels, pixels + n, spec.value);
        std::fill(pixels, pixels + amiss, spec.amissValue);
        return saved(file);
    }
    std::vector<uint8_t> map(n, 0), rows(std::size_t(spec.height), 0), columns(std::size_t(spec.width), 0);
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
    return cases;
}

std::vector<Case> uncorrectableCases()
{
    return {{"a gain of zeros", Kind::Gain, Fault::ZeroGain},
            {"a defect map marking every pixel", Kind::Defect, Fault::DefectEverywhere}};
}

std::vector<SetCase> wholeOrUncorrectable()
{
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
        QByteArray bytes = whole(kind, width / 2, height / 2);
        setSize(bytes, width, height);
        return bytes;
    }
    case Fault::OneByteShort:
        return whole(kind, width, height).chopped(1);
    case Fault::HeaderSize: {
        QByteArray bytes = whole(kind, width, height);
        setSize(bytes, width / 2, height / 2);
        return bytes;
    }
    case Fault::ZeroGain:
        return made({Kind::Gain, width, height, 0});
    case Fault::GainAtBase:
        return made({Kind::Gain, width, height, 100});
    case Fault::GainFarFromLevel:
        return made({Kind::Gain, width, height, uint16_t(100 + 8 * (8000 - 100))});
    case Fault::LevelAtBase:
        return made({Kind::Gain, width, height, 9000, 0, 100});
    case Fault::DefectEverywhere:
        return made({Kind::Defect, width, height, 9000, 0, 8000, width * height});
    }
    return QByteArray();
}

QString faultText(Kind kind, Fault fault, int width, int height)
{
    switch (fault) {
    case Fault::OtherSize:
    case Fault::HeaderSize:
        return QString("%1 holds a %2 × %3 template").arg(nameOf(kind, width, height)).arg(width / 2).arg(height / 2);
    case Fault::FewBytes:
        return lengthText(kind, width, height, wholeLength(kind, quint64(width / 2), quint64(height / 2)));
    case Fault::OneByteShort:
        return lengthText(kind, width, height, wholeLength(kind, quint64(width), quint64(height)) - 1);
    case Fault::ZeroGain:
    case Fault::GainAtBase:
        return QString("%1 cannot correct an image: %2 of its %2 pixels are at or below its base 100")
            .arg(nameOf(kind, width, height))
            .arg(width * height);
    case Fault::GainFarFromLevel:
        return QString("%1 cannot correct an image: %2 of its %2 pixels are far from its level 8000")
            .arg(nameOf(kind, width, height))
            .arg(width * height);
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
