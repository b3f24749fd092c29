#include "exposuretool/Keypad.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exposuretool/TreviRequests.h"

namespace exposuretool {

namespace {

void PutU16(uint8_t *at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

// The keypad's digits as an integer; false when it does not fit an int.
bool ParseInteger(const std::string &text, int &value) {
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || v > 0x7FFFFFFF || v < -0x7FFFFFFFLL) return false;
    value = int(v);
    return true;
}

bool InGrayRange(int v, const ParamRange &r) { return v >= r.minGray && v <= r.maxGray; }
bool InDoseRange(float v, const ParamRange &r) { return v >= r.minDose && v <= r.maxDose; }
bool InKVRange(int v, const ParamRange &r) { return v >= r.minKV && v <= r.maxKV; }

AecThreshold BaseBlock(const KeypadState &s) {
    AecThreshold t;
    t.time = uint16_t(s.maxExposureTime);
    t.kv = uint16_t(s.kv);
    t.checkCorrect = s.regulation ? 2 : 0;
    t.scanMode = uint8_t(s.scanMode);
    return t;
}

}  // namespace

std::array<uint8_t, kThresholdBlockBytes> AecThresholdBlock(const AecThreshold &t) {
    std::array<uint8_t, kThresholdBlockBytes> b{};
    PutU16(&b[0], t.threshold);
    PutU16(&b[2], t.time);
    PutU16(&b[4], t.kv);
    b[6] = t.tapPos;
    b[7] = t.stepSize;
    b[8] = t.thresholdType;
    b[9] = t.tableLookup;
    uint32_t dose = 0;
    std::memcpy(&dose, &t.dose, 4);
    for (int i = 0; i < 4; ++i) b[size_t(10 + i)] = uint8_t(dose >> (8 * i));
    b[14] = t.checkCorrect;
    b[23] = t.scanMode;
    return b;
}

std::string AecThresholdLogLine(const AecThreshold &t) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "Prepare Setting Threshold:%d, Time:%d, KV:%d, TapPos:%d, StepSize:%d, ThresholdType:%d, "
                  "TableLookup:%d, Dose:%f, CheckCorrect:%d, ScanMode:0x%x",
                  t.threshold, t.time, t.kv, t.tapPos, t.stepSize, t.thresholdType, t.tableLookup, double(t.dose),
                  t.checkCorrect, t.scanMode);
    return text;
}

std::string KeypadDigit(const std::string &number, char digit) {
    if (digit < '0' || digit > '9') return number;
    if (number == "0") return std::string(1, digit);
    return number + digit;
}

std::string KeypadPoint(const std::string &number) {
    return number.find('.') == std::string::npos ? number + '.' : number;
}

std::string KeypadBack(const std::string &number) {
    if (number.size() <= 1) return "0";
    return number.substr(0, number.size() - 1);
}

void OpenKeypadForValue(KeypadState &state, int kind, int kv, const std::string &valueText, bool regulation,
                        std::string &number) {
    state.kind = kind;
    state.kv = kv;
    state.regulation = regulation;
    state.mode = kind == 1 ? KeypadMode::Dose : KeypadMode::Gray;
    number = valueText.empty() ? "0" : valueText;
}

void OpenKeypadForKV(KeypadState &state, int kind, int kv, const std::string &valueText, bool regulation,
                     const ParamRange &range, std::string &number) {
    state.kind = kind;
    state.kv = kv;
    state.regulation = regulation;
    state.mode = KeypadMode::KV;
    if (kind == 1)
        state.keptDose = std::strtof(valueText.c_str(), nullptr);
    else if (!ParseInteger(valueText, state.keptGray))
        state.keptGray = 0;
    if (InKVRange(kv, range)) number = std::to_string(kv);
}

KeypadSet DecideKeypadSet(const KeypadState &s, const std::string &number, const ParamRange &range) {
    KeypadSet out;
    const bool point = number.find('.') != std::string::npos;
    int integer = 0;
    switch (s.mode) {
    case KeypadMode::Gray:
        if (point) out.refusal = "Invalid Gray!";
        else if (!ParseInteger(number, integer) || !InGrayRange(integer, range)) out.refusal = "Expect Gray invalid.";
        else {
            out.send = true;
            out.block = BaseBlock(s);
            out.block.threshold = uint16_t(integer);
        }
        break;
    case KeypadMode::Dose: {
        const float dose = std::strtof(number.c_str(), nullptr);
        if (!InDoseRange(dose, range)) out.refusal = "Expect Dose invalid.";
        else {
            out.send = true;
            out.block = BaseBlock(s);
            out.block.thresholdType = 1;
            out.block.dose = dose;
        }
        break;
    }
    case KeypadMode::KV:
        if (point) out.refusal = "Invalid KV!";
        else if (!ParseInteger(number, integer) || !InKVRange(integer, range)) out.refusal = "Expect KV invalid.";
        else {
            const bool kept = s.kind == 1 ? InDoseRange(s.keptDose, range) : InGrayRange(s.keptGray, range);
            if (kept) {
                out.send = true;
                out.block = BaseBlock(s);
                out.block.kv = uint16_t(integer);
                out.block.thresholdType = uint8_t(s.kind == 1 ? 1 : 0);
                if (s.kind == 1) out.block.dose = s.keptDose;
                else out.block.threshold = uint16_t(s.keptGray);
            }
        }
        break;
    }
    return out;
}

}  // namespace exposuretool
