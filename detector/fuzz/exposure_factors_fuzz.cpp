// What the exposure-control tool's diagnosis and factor pages read from the core: an image event
// record (sizes, bytes per pixel, tags, pixels chosen by the input) through the copy and the image
// check, and an event-2019 block of any length as every request code's page reads it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "exposuretool/FactorExchange.h"
#include "exposuretool/Factors.h"
#include "exposuretool/TreviRequests.h"
#include "fpd/Records.h"

namespace {

// Cuts typed values off the front of the input and feeds them to one of two paths, chosen by the
// top bit of the first byte. One builds an image record, copies it and checks the copy; the other
// parses a request's answer, applies it to fresh maps and plans a new setting from them. A value
// cut short by the end of the input is filled up with zero bytes, so short inputs still run
// through.
template <class T> T Take(const uint8_t *&data, size_t &size) {
    T value{};
    const size_t n = size < sizeof value ? size : sizeof value;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

void ImageEvent(const uint8_t *data, size_t size) {
    fpd::FpdImageRecord record{};
    record.width = Take<uint32_t>(data, size);
    record.height = Take<uint32_t>(data, size);
    // Gives 0 to 3, so sizes other than two bytes reach the copy as well.
    record.bytesPerPixel = Take<uint8_t>(data, size) % 4;
    const uint8_t flags = Take<uint8_t>(data, size);
    const uint16_t tagCount = Take<uint8_t>(data, size);
    exposuretool::ImageCheckSettings check;
    check.minGray = Take<int16_t>(data, size) * 4;
    check.maxGray = Take<int16_t>(data, size) * 4;
    check.badPointPercent = Take<int8_t>(data, size);
    check.showBadPointPos = flags & 4;
    check.left = Take<int8_t>(data, size);
    check.right = Take<int8_t>(data, size);
    check.top = Take<int8_t>(data, size);
    check.bottom = Take<int8_t>(data, size);
    // The core's record is consistent with itself: the pixel array and the tags it counts exist.
    const size_t w = record.width & 0xFFFF, h = record.height & 0xFFFF;
    // Limits the pixel array to 65536 entries. Only the low 16 bits of each side count here, while
    // the record keeps the full value: a width of 0x10002 is sized as 2.
    if (w * h > (size_t(1) << 16)) return;
    std::vector<uint16_t> pixels(w * h);
    // The input is not moved on, so the tags below are read from the same bytes as the pixels.
    // Pixels the input does not reach stay 0.
    if (!pixels.empty()) std::memcpy(pixels.data(), data, std::min(size, pixels.size() * 2));
    std::vector<fpd::ImageProperty> tags(tagCount);
    for (fpd::ImageProperty &tag : tags) {
        tag.id = (Take<uint8_t>(data, size) & 1) ? 32788u : 32797u;
        tag.value.intValue = Take<int32_t>(data, size);
    }
    record.pixels = (flags & 1) ? nullptr : pixels.data();
    record.propertyCount = tagCount;
    // A null list is passed only together with a count above zero, the case where the copy has to
    // notice it.
    record.properties = (flags & 2) && tagCount ? nullptr : tags.data();
    exposuretool::ReceivedImage image;
    // The check below runs only on an image the copy accepted.
    if (!exposuretool::CopyImageEvent(&record, sizeof record, image)) return;
    std::vector<std::string> log;
    exposuretool::CheckImage(image.pixels.data(), image.width, image.height, check, &log);
}

void RequestData(int code, const uint8_t *data, size_t size, int kv) {
    using namespace exposuretool;
    switch (code) {
    case 2049:
    case 2056: {
        const CorrectionTable t = ParseCorrectionTable(data, size);
        CorrectionLogLines("Query", LinkLabel(code == 2056, t.link, 1), t);
        // The map starts empty, so the level lookup and the plan see only rows that came from this
        // answer.
        std::map<int, FactorRow> rows;
        ApplyCorrectionAnswer(t, rows);
        LevelRow(rows, kv);
        PlanCorrectionSetting(code == 2049 ? 3 : 7, rows, std::to_string(t.low), std::to_string(t.high), t.mode,
                              ParamRange{});
        break;
    }
    case 2050: {
        std::map<int, uint16_t> grays;
        ApplyGrayAnswer(ParseLevelGray(data, size), 40, grays);
        PlanLevelSetting(1, grays, {});
        break;
    }
    case 2051:
    case 2052: {
        std::map<int, float> values;
        ApplyFloatAnswer(ParseLevelFloat(data, size), 40, values);
        PlanLevelSetting(code == 2051 ? 2 : 4, {}, values);
        break;
    }
    // Takes 2055 and 2057, which differ here only in the flag given to the table name.
    default: {
        const FactoryTable t = ParseFactoryTable(data, size);
        FactoryTableLogLines(t, FactoryTableName(t, code == 2057));
        float f1 = 0;
        int f3 = 0;
        InterpolateFactory(t, kv, f1, f3);
        std::map<int, FactorRow> rows;
        ApplyFactoryAnswer(t, rows);
        PlanFactorySetting(9, rows);
        PlanFactoryFromCorrection(rows, true, true);
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t selector = data[0];
    // The signed byte gives -28 to 227, so negative levels occur too; 0xFF gives 99.
    const int kv = int8_t(data[1]) + 100;
    data += 2;
    size -= 2;
    if (selector & 0x80) {
        ImageEvent(data, size);
    } else {
        static const int kCodes[] = {2049, 2050, 2051, 2052, 2055, 2056, 2057};
        // An empty answer is passed as a null pointer with length 0. A selector of 12 leaves 5 and
        // so picks 2056.
        RequestData(kCodes[selector % 7], size ? data : nullptr, size, kv);
    }
    return 0;
}
