/*
 * Calculates correction factors and judges images. It fits a line from measured to expected
 * values, converts the factory table to and from bytes, looks up its factors at a given kV, and
 * derives regulation and sensitivity factors. CopyImageEvent turns a raw event into an owned image
 * with its center and averageM tags, and CheckImage counts or reports pixels outside a gray range.
 * The functions share no state, and failures show in return values or result fields.
 */
#include "exposuretool/Factors.h"

#include <Eigen/Dense>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "exposuretool/Format.h"
#include "fpd/Records.h"

namespace exposuretool {

namespace {

constexpr uint32_t kTagCenter = 32788;
constexpr uint32_t kTagAverageM = 32797;
// P3 follows P2 directly here, so these offsets differ from the correction block's from P3 on. The
// 13 two-byte kV values end at 182, where the link byte sits.
constexpr int kOffP1 = 0, kOffP2 = 52, kOffP3 = 104, kOffKv = 156, kOffLink = 182;
constexpr uint8_t kCableLink = 0x11;

template <class T> T ReadAt(const uint8_t *bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

template <class T, size_t N> void WriteAt(std::array<uint8_t, N> &bytes, size_t offset, T value) {
    // This checks the value's size alone; the caller must keep offset plus size within N.
    static_assert(sizeof(T) <= N);
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace

// Fits k coefficients, so the degree is k - 1. They are appended to out with the highest power
// first, and out is not cleared. Points (1, 3) and (2, 5) with k = 2 append 2, then 1. Values of y
// beyond the length of x are ignored.
bool PolyFitLeastSquares(const std::vector<double> &x, const std::vector<double> &y, int k, std::vector<double> &out) {
    if (x.size() < 2 || y.size() < 2 || k < 1 || y.size() < x.size()) return false;
    const Eigen::Index n = Eigen::Index(x.size());
    Eigen::MatrixXd v(n, k);
    Eigen::VectorXd b(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        double power = 1.0;
        for (int j = 0; j < k; ++j) {
            v(i, j) = power;
            power *= x[size_t(i)];
        }
        b(i) = y[size_t(i)];
    }
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(v);
    // Equal measured values leave the line undetermined.
    if (qr.rank() < k) return false;
    const Eigen::VectorXd c = qr.solve(b);
    if (!c.allFinite()) return false;
    for (int j = k - 1; j >= 0; --j) out.push_back(c(j));
    return true;
}

// The map is keyed by expected value, but the fit runs from measured to expected, and f2 is the
// negated intercept: expected = f1 * measured - f2. Points 100:60 and 200:110 give slope 2 and
// intercept -20, so f1 = 2 and f2 = 20. A failed fit resets out to its defaults.
bool FitCorrection(const std::map<double, double> &points, const std::vector<int> &averageM, CorrectionFactors &out) {
    std::vector<double> x, y, fit;
    for (const auto &[expected, measured] : points) {
        x.push_back(measured);
        y.push_back(expected);
    }
    if (!PolyFitLeastSquares(x, y, 2, fit)) {
        out = CorrectionFactors{};
        return false;
    }
    out.f1 = float(fit[0]);
    out.f2 = float(-fit[1]);
    uint32_t sum = 0;
    for (int m : averageM) sum += uint32_t(m);
    // Integer mean, rounded down: 10 and 11 give 10. The empty case must be caught before the
    // division.
    out.f3 = averageM.empty() ? 0 : int(sum / uint32_t(averageM.size()));
    return true;
}

FactoryTable ParseFactoryTable(const uint8_t *data, size_t length) {
    std::array<uint8_t, kFactoryBlockBytes> bytes{};
    if (data) std::memcpy(bytes.data(), data, std::min(length, bytes.size()));
    FactoryTable t;
    for (int i = 0; i < kLevels; ++i) {
        t.p1[i] = ReadAt<float>(bytes.data(), kOffP1 + 4 * i);
        t.p2[i] = ReadAt<float>(bytes.data(), kOffP2 + 4 * i);
        t.p3[i] = ReadAt<int32_t>(bytes.data(), kOffP3 + 4 * i);
        t.kv[i] = ReadAt<uint16_t>(bytes.data(), kOffKv + 2 * i);
    }
    t.link = bytes[kOffLink];
    return t;
}

std::array<uint8_t, kFactoryBlockBytes> FactoryTableBlock(const FactoryTable &t) {
    std::array<uint8_t, kFactoryBlockBytes> bytes{};
    for (int i = 0; i < kLevels; ++i) {
        WriteAt(bytes, kOffP1 + 4 * i, t.p1[i]);
        WriteAt(bytes, kOffP2 + 4 * i, t.p2[i]);
        WriteAt(bytes, kOffP3 + 4 * i, t.p3[i]);
        WriteAt(bytes, kOffKv + 2 * i, t.kv[i]);
    }
    bytes[kOffLink] = t.link;
    return bytes;
}

void InterpolateFactory(const FactoryTable &t, int kv, float &f1, int &f3) {
    for (int i = 0; i < kLevels; ++i) {
        if (t.kv[i] < kv) continue;
        if (t.kv[i] == kv || i == 0) {
            f1 = t.p1[i];
            f3 = t.p3[i];
            return;
        }
        // The loop passed slot i - 1 because its kV is below kv, while slot i lies above, so the
        // divisor is positive.
        const float ratio = float(kv - t.kv[i - 1]) / float(t.kv[i] - t.kv[i - 1]);
        f1 = (t.p1[i] - t.p1[i - 1]) * ratio + t.p1[i - 1];
        // The device's values may lie far apart: the difference is taken beyond int, and the
        // result (rounded in float) is kept within int before it is converted.
        const float step = float(double(t.p3[i]) - double(t.p3[i - 1]));
        const double value = double(step * ratio + float(t.p3[i - 1]));
        f3 = int(std::min(std::max(value, double(INT_MIN)), double(INT_MAX)));
        return;
    }
    const int last = kLevels - 1;
    // kv lies above all slots. The last slot's values hold unless its kV is 0, which gives zero
    // factors.
    f1 = t.kv[last] == 0 ? 0.f : t.p1[last];
    f3 = t.kv[last] == 0 ? 0 : t.p3[last];
}

std::string FactoryTableName(const FactoryTable &t, bool dynamic) {
    const bool cable = t.link == kCableLink;
    if (dynamic) return cable ? "Dynamic Cable" : "Dynamic Wireless";
    return cable ? "Static Cable" : "Static Wireless";
}

std::vector<std::string> FactoryTableLogLines(const FactoryTable &t, const std::string &name) {
    std::string p1 = "Query Factory " + name + " P1:", p2 = "Query Factory " + name + " P2:",
                p3 = "Query Factory " + name + " P3:";
    for (int i = 0; i < kLevels; ++i) {
        const char *sep = i ? "," : "";
        p1 += sep + Format("%d:%f", int(t.kv[i]), double(t.p1[i]));
        p2 += sep + Format("%d:%f", int(t.kv[i]), double(t.p2[i]));
        p3 += sep + Format("%d:%d", int(t.kv[i]), t.p3[i]);
    }
    return {p1, p2, p3};
}

float RegulationFactor(uint16_t measured, int expected, bool &outOfRange) {
    // Equals measured / expected: 1100 against 1000 gives 1.1. A ratio near 0, above 100 or not
    // finite, as when expected is 0, is flagged and replaced by 1.
    const float r = float(int(measured) - expected) / float(expected) + 1.f;
    outOfRange = (r >= -1e-6f && r <= 1e-6f) || r > 100.f || !std::isfinite(r);
    return outOfRange ? 1.f : r;
}

std::array<uint8_t, kReguBlockBytes> RegulationBlock(float factor, uint8_t connection) {
    std::array<uint8_t, kReguBlockBytes> bytes{};
    WriteAt(bytes, 1, factor);
    bytes[5] = connection;
    return bytes;
}

float SensitivityFactor(uint16_t center, float dose, float panelSpl) {
    // A center of 2400 with dose 2 and panelSpl 500 gives 2000 / 2 / 500 = 2. A center below 400
    // turns the result negative for positive divisors.
    return float(((double(center) - 400.0) / double(dose)) / double(panelSpl));
}

// Returns 0 when all three bits for the mode are set, whatever other bits are there. In mode 1,
// option 0x15 gives 0 and 0x14 gives 21.
int WantedCorrectOption(int captureMode, int option) {
    constexpr int kPre = 0x1, kPost = 0x2, kGain = 0x4, kDefect = 0x10;
    if (captureMode == 1) return (option & (kPre | kGain | kDefect)) == (kPre | kGain | kDefect) ? 0 : 21;
    return (option & (kPost | kGain | kDefect)) == (kPost | kGain | kDefect) ? 0 : 22;
}

// All checks come before out is reset, so a false return leaves it untouched. Pixels and tags are
// copied, so out does not depend on the event's memory afterwards. The pixel pointer must cover
// width * height values; length vouches for the record alone.
bool CopyImageEvent(const void *data, int length, ReceivedImage &out) {
    if (!data || length < int(sizeof(fpd::FpdImageRecord))) return false;
    fpd::FpdImageRecord record;
    std::memcpy(&record, data, sizeof record);
    const int width = int(record.width & 0xFFFF), height = int(record.height & 0xFFFF);
    if (record.bytesPerPixel != 2 || !record.pixels || width <= 0 || height <= 0) return false;
    if (record.propertyCount > kMaxImageTags || (record.propertyCount && !record.properties)) return false;
    out = ReceivedImage{};
    out.width = width;
    out.height = height;
    const auto *pixels = static_cast<const uint16_t *>(record.pixels);
    out.pixels.assign(pixels, pixels + size_t(width) * size_t(height));
    for (uint32_t i = 0; i < record.propertyCount; ++i) {
        fpd::ImageProperty tag;
        std::memcpy(&tag, record.properties + i, sizeof tag);
        // A repeated center tag overwrites the earlier one, while averageM values pile up in
        // order.
        if (tag.id == kTagCenter) {
            out.hasCenter = true;
            out.center = uint16_t(tag.value.intValue);
        } else if (tag.id == kTagAverageM) {
            out.averageM.push_back(tag.value.intValue);
        }
    }
    return true;
}

ImageCheckResult CheckImage(const uint16_t *pixels, int width, int height, const ImageCheckSettings &s,
                            std::vector<std::string> *log) {
    ImageCheckResult result;
    // The limit is a share of the whole image, margins included: 1000 x 1000 at 2 percent allows
    // 20000. The 64-bit start keeps the product from overflowing int.
    result.limit = int64_t(height) * s.badPointPercent * width / 100;
    const bool counting = s.badPointPercent >= 1 && s.badPointPercent <= 99;
    const int x0 = std::max(0, s.left), x1 = width - std::max(0, s.right);
    const int y0 = std::max(0, s.top), y1 = height - std::max(0, s.bottom);
    if (!pixels || x0 >= x1) return result;
    const uint16_t low = uint16_t(std::clamp(s.minGray, 0, 65535)), high = uint16_t(std::clamp(s.maxGray, 0, 65535));
    // Clamping alone would not do: minGray 70000 becomes 65535 and would let pixels of 65535 pass.
    // Such ranges count every pixel as bad instead.
    const bool emptyRange = s.minGray > s.maxGray || s.minGray > 65535 || s.maxGray < 0;
    for (int y = y0; y < y1; ++y) {
        const uint16_t *row = pixels + size_t(y) * size_t(width);
        int rowBad = 0;
        if (emptyRange) {
            rowBad = x1 - x0;
        } else {
            for (int x = x0; x < x1; ++x) rowBad += (row[x] < low) | (row[x] > high);
        }
        if (rowBad == 0) continue;
        // The row total is enough when no positions are wanted. Past this point, counting implies
        // that log is not null, which the second scan relies on.
        if (counting && !(s.showBadPointPos && log)) {
            result.badCount += rowBad;
            continue;
        }
        for (int x = x0; x < x1; ++x) {
            const uint16_t p = row[x];
            if (!emptyRange && p >= low && p <= high) continue;
            if (!counting) {
                if (log)
                    log->push_back(Format("Invalid Image Gray %d(%d,%d) out of range %d ~ %d", int(p), x, y, s.minGray,
                                          s.maxGray));
                result.valid = false;
                return result;
            }
            log->push_back(Format("Point count Index[%d], Image Gray %d(%d,%d) out of range %d ~ %d",
                                  int(result.badCount), int(p), x, y, s.minGray, s.maxGray));
            ++result.badCount;
        }
    }
    if (counting && result.badCount > result.limit) {
        if (log)
            log->push_back(Format("Image invalid, total bad count(%d) more than threshold(%d)", int(result.badCount),
                                  int(result.limit)));
        result.valid = false;
    }
    return result;
}

}  // namespace exposuretool
