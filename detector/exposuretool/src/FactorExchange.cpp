/*
 * Turns level factors into byte blocks, codes and log lines for a device, and turns the answers
 * back into maps keyed by kV. A Plan function checks the rows, fills a table and returns a
 * SettingPlan, or one holding just a refusal text. For answers, a Parse function decodes the bytes
 * and an Apply function replaces the map's contents. No state is kept between calls. Correction
 * tables in mode 1 carry their own kV values, while other modes imply the fixed 13-level grid, and
 * both directions rely on that.
 */
#include "exposuretool/FactorExchange.h"

#include <algorithm>
#include <cstring>

#include "exposuretool/Format.h"
#include "exposuretool/TreviRequests.h"

namespace exposuretool {

namespace {

// Each run of 13 four-byte values takes 52 bytes. Two range bytes sit between P2 and P3, so P3
// starts at 106 and the kV run at 159, both unaligned. The factory block lacks these bytes and
// uses other offsets.
constexpr int kOffP1 = 0, kOffP2 = 52, kOffLow = 104, kOffHigh = 105, kOffP3 = 106, kOffMode = 158, kOffKv = 159,
              kOffLink = 185;

// memcpy keeps unaligned offsets legal. The number of bytes written follows the deduced type of
// value, so changing a table field's type changes the block layout.
template <class T> void Put(uint8_t *bytes, size_t offset, T value) { std::memcpy(bytes + offset, &value, sizeof value); }
template <class T> T Get(const uint8_t *bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Short input is filled up with zeros, surplus is cut and null gives all zeros, so the parsers can
// read fixed offsets. A 60-byte correction answer yields all of P1, two P2 values and zeros after
// that.
template <size_t N> std::array<uint8_t, N> Padded(const uint8_t *data, size_t length) {
    std::array<uint8_t, N> bytes{};
    if (data) std::memcpy(bytes.data(), data, std::min(length, N));
    return bytes;
}

int LevelKv(int i) { return kFirstLevelKv + kLevelStep * i; }

std::string Items(const std::array<float, kLevels> &v, const std::array<uint16_t, kLevels> *kv) {
    std::string s;
    for (int i = 0; i < kLevels; ++i)
        s += (i ? "," : "") + Format("%d:%f", kv ? int((*kv)[i]) : LevelKv(i), double(v[i]));
    return s;
}

std::string Items(const std::array<int32_t, kLevels> &v, const std::array<uint16_t, kLevels> *kv) {
    std::string s;
    for (int i = 0; i < kLevels; ++i) s += (i ? "," : "") + Format("%d:%d", kv ? int((*kv)[i]) : LevelKv(i), v[i]);
    return s;
}

// stoi throws on text without a number and on values beyond int; both end as 0 and false.
// PlanCorrectionSetting ignores the result and lets its range check judge the 0.
bool ParseInt(const std::string &text, int &value) {
    try {
        size_t used = 0;
        value = std::stoi(text, &used);
        return true;
    } catch (...) {
        value = 0;
        return false;
    }
}

std::vector<std::string> FactoryLogLines(const std::string &name, const FactoryTable &t) {
    const std::string head = name.empty() ? "Prepare Setting Factory " : "Prepare Setting Factory " + name + " ";
    return {head + "P1:" + Items(t.p1, &t.kv), head + "P2:" + Items(t.p2, &t.kv), head + "P3:" + Items(t.p3, &t.kv)};
}

// The 13 level rows of a factory send.
FactoryTable FactoryOfLevels(const std::map<int, FactorRow> &rows, uint8_t link) {
    FactoryTable t;
    for (int i = 0; i < kLevels; ++i) {
        // LevelRow returns a value for any level, so all 13 slots are filled even from a single
        // row.
        const FactorRow r = LevelRow(rows, LevelKv(i));
        t.p1[i] = r.p1;
        t.p2[i] = r.p2;
        t.p3[i] = r.p3;
        t.kv[i] = uint16_t(LevelKv(i));
    }
    t.link = link;
    return t;
}

SettingPlan Refuse(const char *text) {
    SettingPlan plan;
    plan.refusal = text;
    return plan;
}

template <size_t N> std::vector<uint8_t> Bytes(const std::array<uint8_t, N> &a) { return {a.begin(), a.end()}; }

}  // namespace

// The third value equals the code the matching Plan function sets, so change both together. Kinds
// 7 and 8 share their codes and differ in the link alone, as do 9 and 10. Kind 5 and unknown kinds
// return false and leave out untouched.
bool ExchangeOfKind(int kind, KindExchange &out) {
    switch (kind) {
    case 1: out = {2050, {0}, 1793, 0}; return true;
    case 2: out = {2051, {0}, 1794, 0}; return true;
    case 3: out = {2049, {0}, 1795, 0}; return true;
    case 4: out = {2052, {0}, 1796, 0}; return true;
    case 6: out = {2055, {0}, 1799, 0}; return true;
    case 7: out = {2056, {0x01, kLinkCable, 0, 0}, 1800, kLinkCable}; return true;
    case 8: out = {2056, {0x01, kLinkWireless, 0, 0}, 1800, kLinkWireless}; return true;
    case 9: out = {2057, {kLinkCable, 0, 0}, 1801, kLinkCable}; return true;
    case 10: out = {2057, {kLinkWireless, 0, 0}, 1801, kLinkWireless}; return true;
    default: return false;
    }
}

std::array<uint8_t, kCorrectionBlockBytes> CorrectionTableBlock(const CorrectionTable &t) {
    std::array<uint8_t, kCorrectionBlockBytes> b{};
    for (int i = 0; i < kLevels; ++i) {
        Put(b.data(), kOffP1 + 4 * i, t.p1[i]);
        Put(b.data(), kOffP2 + 4 * i, t.p2[i]);
        Put(b.data(), kOffP3 + 4 * i, t.p3[i]);
        Put(b.data(), kOffKv + 2 * i, t.kv[i]);
    }
    b[kOffLow] = t.low;
    b[kOffHigh] = t.high;
    b[kOffMode] = t.mode;
    b[kOffLink] = t.link;
    return b;
}

CorrectionTable ParseCorrectionTable(const uint8_t *data, size_t length) {
    const auto b = Padded<kCorrectionBlockBytes>(data, length);
    CorrectionTable t;
    for (int i = 0; i < kLevels; ++i) {
        t.p1[i] = Get<float>(b.data(), kOffP1 + 4 * i);
        t.p2[i] = Get<float>(b.data(), kOffP2 + 4 * i);
        t.p3[i] = Get<int32_t>(b.data(), kOffP3 + 4 * i);
        t.kv[i] = Get<uint16_t>(b.data(), kOffKv + 2 * i);
    }
    t.low = b[kOffLow];
    t.high = b[kOffHigh];
    t.mode = b[kOffMode];
    t.link = b[kOffLink];
    return t;
}

// The block size is shared with the float form, which needs 13 x 4 = 52 bytes. Grays fill the
// first 26 and the rest stays zero.
std::array<uint8_t, kLevelBlockBytes> LevelGrayBlock(const std::array<uint16_t, kLevels> &grays) {
    std::array<uint8_t, kLevelBlockBytes> b{};
    for (int i = 0; i < kLevels; ++i) Put(b.data(), 2 * i, grays[i]);
    return b;
}

std::array<uint16_t, kLevels> ParseLevelGray(const uint8_t *data, size_t length) {
    const auto b = Padded<kLevelBlockBytes>(data, length);
    std::array<uint16_t, kLevels> grays{};
    for (int i = 0; i < kLevels; ++i) grays[i] = Get<uint16_t>(b.data(), 2 * i);
    return grays;
}

std::array<uint8_t, kLevelBlockBytes> LevelFloatBlock(const std::array<float, kLevels> &values) {
    std::array<uint8_t, kLevelBlockBytes> b{};
    for (int i = 0; i < kLevels; ++i) Put(b.data(), 4 * i, values[i]);
    return b;
}

std::array<float, kLevels> ParseLevelFloat(const uint8_t *data, size_t length) {
    const auto b = Padded<kLevelBlockBytes>(data, length);
    std::array<float, kLevels> values{};
    for (int i = 0; i < kLevels; ++i) values[i] = Get<float>(b.data(), 4 * i);
    return values;
}

// No rows gives 1, 0, 0. A level outside the keys takes the nearest end row without extrapolation,
// and one between two keys is interpolated linearly. With p1 1.0 at 60 and 2.0 at 80, level 70 has
// t = 10 / 20 = 0.5 and p1 1.5.
FactorRow LevelRow(const std::map<int, FactorRow> &rows, int levelKv) {
    if (rows.empty()) return FactorRow{1.f, 0.f, 0};
    const auto at = rows.find(levelKv);
    if (at != rows.end()) return at->second;
    // The exact key is ruled out by now, so this is the next higher key. The begin test must
    // precede std::prev, and the end test must precede the reads of hi below.
    const auto hi = rows.upper_bound(levelKv);
    if (hi == rows.begin()) return hi->second;
    const auto lo = std::prev(hi);
    if (hi == rows.end()) return lo->second;
    // Differences in double: keys and p3 values far apart do not fit an int.
    const float t = float((double(levelKv) - lo->first) / (double(hi->first) - lo->first));
    FactorRow r;
    r.p1 = lo->second.p1 + (hi->second.p1 - lo->second.p1) * t;
    r.p2 = lo->second.p2 + (hi->second.p2 - lo->second.p2) * t;
    // The conversion truncates toward zero: p3 of 10 and 15 at t = 0.5 gives 12.5, stored as 12.
    r.p3 = int32_t(double(lo->second.p3) + (double(hi->second.p3) - lo->second.p3) * double(t));
    return r;
}

SettingPlan PlanLevelSetting(int kind, const std::map<int, uint16_t> &grays, const std::map<int, float> &values) {
    // The maps in kV order, taking 40, 50, ... 160 and skipping the rest.
    auto pick = [](const auto &map, auto &levels) {
        int expected = kFirstLevelKv, taken = 0;
        for (const auto &[kv, value] : map) {
            // A missing level stops expected from advancing: without 70, the keys from 80 on no
            // longer match and the result is false. An extra key such as 45 is passed over.
            // Reaching 160 therefore proves that all 13 slots were filled.
            if (kv != expected) continue;
            levels[size_t(taken++)] = value;
            if (kv == kLastLevelKv) return true;
            expected += kLevelStep;
        }
        return false;
    };
    SettingPlan plan;
    if (kind == 1) {
        std::array<uint16_t, kLevels> levels{};
        if (!pick(grays, levels)) return Refuse("Factor initialize failed.");
        plan.code = 1793;
        plan.block = Bytes(LevelGrayBlock(levels));
        plan.log.push_back(LevelGrayLogLine("Prepare Setting PresetGray:", levels));
        return plan;
    }
    std::array<float, kLevels> levels{};
    if (!pick(values, levels)) return Refuse("Factor initialize failed.");
    plan.code = kind == 2 ? 1794 : 1796;
    plan.block = Bytes(LevelFloatBlock(levels));
    plan.log.push_back(LevelFloatLogLine(kind == 2 ? "Prepare Setting PresetDose:" : "Prepare Setting SensFactor:",
                                         levels));
    return plan;
}

SettingPlan PlanCorrectionSetting(int kind, const std::map<int, FactorRow> &rows, const std::string &lowText,
                                  const std::string &highText, int kvCorrMode, const ParamRange &range) {
    int low = 0, high = 0;
    ParseInt(lowText, low);
    ParseInt(highText, high);
    // Unreadable text arrives here as 0. With 40 to 150 allowed, 50 to 120 passes, while 80 to 80
    // is refused because low must be strictly below high.
    if (!(range.minKV <= low && high <= range.maxKV && low < high)) return Refuse("KV range invalid.");
    if (rows.empty()) return Refuse("Correction factor is empty, please diagnosis first!");
    // Mode 1 below writes one slot per row without a bound check, so this limit keeps slot inside
    // the arrays.
    if (rows.size() > size_t(kLevels)) return Refuse("Too many correction factor, please reduce first!");
    CorrectionTable t;
    t.low = uint8_t(low);
    t.high = uint8_t(high);
    t.link = kind == 7 ? kLinkCable : kind == 8 ? kLinkWireless : 0;
    // Mode 1 sends the rows' own kV keys, filling slots from the front: three rows use slots 0 to
    // 2. In other modes the slot index implies the kV, so the rows are resampled to the grid and
    // t.kv is not filled.
    if (kvCorrMode == 1) {
        t.mode = 1;
        int slot = 0;
        for (const auto &[kv, row] : rows) {
            t.kv[slot] = uint16_t(kv);
            t.p1[slot] = row.p1;
            t.p2[slot] = row.p2;
            t.p3[slot] = row.p3;
            ++slot;
        }
    } else {
        for (int i = 0; i < kLevels; ++i) {
            const FactorRow r = LevelRow(rows, LevelKv(i));
            t.p1[i] = r.p1;
            t.p2[i] = r.p2;
            t.p3[i] = r.p3;
        }
    }
    SettingPlan plan;
    plan.code = kind == 3 ? 1795 : 1800;
    plan.block = Bytes(CorrectionTableBlock(t));
    plan.log = CorrectionLogLines("Prepare Setting", kind == 3 ? std::string() : LinkLabel(true, t.link, 0), t);
    return plan;
}

SettingPlan PlanFactorySetting(int kind, const std::map<int, FactorRow> &rows) {
    if (rows.empty()) return Refuse("Correction factor is empty, please diagnosis first!");
    if (rows.size() > size_t(kLevels)) return Refuse("Too many correction factor, please reduce first!");
    const uint8_t link = kind == 9 ? kLinkCable : kind == 10 ? kLinkWireless : 0;
    const FactoryTable t = FactoryOfLevels(rows, link);
    SettingPlan plan;
    plan.code = kind == 6 ? 1799 : 1801;
    plan.block = Bytes(FactoryTableBlock(t));
    plan.log = FactoryLogLines(kind == 6 ? std::string() : LinkLabel(true, link, 0), t);
    return plan;
}

SettingPlan PlanFactoryFromCorrection(const std::map<int, FactorRow> &rows, bool dynamic, bool cable) {
    if (rows.empty()) return Refuse("Correction factor is empty, please diagnosis first!");
    bool levels = rows.size() == size_t(kLevels);
    // Thirteen rows with every grid level present leave no room for a foreign key, so LevelRow
    // returns stored rows here and does not interpolate. A 45 in place of 50 fails at i = 1.
    for (int i = 0; levels && i < kLevels; ++i) levels = rows.count(LevelKv(i)) == 1;
    if (!levels) return Refuse("Invalid factor list, Only 13 level support and each level is separated by 10KV!");
    const uint8_t link = dynamic ? (cable ? kLinkCable : kLinkWireless) : 0;
    const FactoryTable t = FactoryOfLevels(rows, link);
    SettingPlan plan;
    plan.code = dynamic ? 1801 : 1799;
    plan.block = Bytes(FactoryTableBlock(t));
    plan.log = FactoryLogLines(LinkLabel(dynamic, link, 0), t);
    return plan;
}

std::vector<std::string> CorrectionLogLines(const std::string &prefix, const std::string &label,
                                            const CorrectionTable &t) {
    const std::string head = label.empty() ? prefix + " " : prefix + " " + label + " ";
    const std::array<uint16_t, kLevels> *kv = t.mode == 1 ? &t.kv : nullptr;
    return {head + "P1:" + Items(t.p1, kv), head + "P2:" + Items(t.p2, kv), head + "P3:" + Items(t.p3, kv),
            prefix + Format(" KV Range:[%d, %d], KVCorrMode:0x%02x", int(t.low), int(t.high), int(t.mode))};
}

std::string LevelGrayLogLine(const std::string &prefix, const std::array<uint16_t, kLevels> &grays) {
    std::string s = prefix;
    for (int i = 0; i < kLevels; ++i) s += (i ? "," : "") + Format("%d:%d", LevelKv(i), int(grays[i]));
    return s;
}

std::string LevelFloatLogLine(const std::string &prefix, const std::array<float, kLevels> &values) {
    return prefix + Items(values, nullptr);
}

std::string LinkLabel(bool dynamicTable, uint8_t link, int connectionKind) {
    if (dynamicTable) return link == kLinkCable ? "Dynamic Cable" : "Dynamic Wireless";
    return connectionKind == 1 ? "Static Cable" : "Static Wireless";
}

// Earlier rows are dropped. In mode 1 a kV of 0 marks an unused slot, and of two slots with the
// same kV the later wins. In other modes the slots take the grid keys and t.kv is ignored.
void ApplyCorrectionAnswer(const CorrectionTable &t, std::map<int, FactorRow> &rows) {
    rows.clear();
    for (int i = 0; i < kLevels; ++i) {
        if (t.mode == 1 && t.kv[i] == 0) continue;
        rows[t.mode == 1 ? int(t.kv[i]) : LevelKv(i)] = FactorRow{t.p1[i], t.p2[i], t.p3[i]};
    }
}

void ApplyGrayAnswer(const std::array<uint16_t, kLevels> &grays, int minKv, std::map<int, uint16_t> &map) {
    map.clear();
    for (int i = 0; i < kLevels; ++i) map[minKv + kLevelStep * i] = grays[i];
}

void ApplyFloatAnswer(const std::array<float, kLevels> &values, int minKv, std::map<int, float> &map) {
    map.clear();
    for (int i = 0; i < kLevels; ++i) map[minKv + kLevelStep * i] = values[i];
}

void ApplyFactoryAnswer(const FactoryTable &t, std::map<int, FactorRow> &rows) {
    rows.clear();
    // Factory slots carry their own kV without a mode switch; 0 again means unused.
    for (int i = 0; i < kLevels; ++i)
        if (t.kv[i] != 0) rows[int(t.kv[i])] = FactorRow{t.p1[i], t.p2[i], t.p3[i]};
}

}  // namespace exposuretool
