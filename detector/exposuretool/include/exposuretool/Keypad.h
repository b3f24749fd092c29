// The value keypad's number editing, its "Set" decision and the threshold block it sends.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace exposuretool {

struct ParamRange;

constexpr int kZorbSetThreshold = 512;
constexpr int kThresholdBlockBytes = 256;

// The exposure-control threshold, sent as a 256-byte little-endian block.
struct AecThreshold {
    uint16_t threshold = 0;  // expected gray in gray mode
    uint16_t time = 0;       // max exposure time
    uint16_t kv = 0;
    uint8_t tapPos = 0, stepSize = 0;
    uint8_t thresholdType = 0;  // 1 dose, 0 gray
    uint8_t tableLookup = 0;
    float dose = 0;  // expected dose in dose mode
    uint8_t checkCorrect = 0;  // 2 for the Regulation type
    uint8_t scanMode = 0;
};
std::array<uint8_t, kThresholdBlockBytes> AecThresholdBlock(const AecThreshold &t);
std::string AecThresholdLogLine(const AecThreshold &t);

// Editing the keypad's number.
std::string KeypadDigit(const std::string &number, char digit);
std::string KeypadPoint(const std::string &number);
std::string KeypadBack(const std::string &number);

enum class KeypadMode { Gray = 0, Dose = 1, KV = 2 };

// What the keypad was opened with.
struct KeypadState {
    int kind = 0;  // 0 gray, 1 dose
    KeypadMode mode = KeypadMode::Gray;
    int kv = 0;
    int keptGray = 0;
    float keptDose = 0;
    int maxExposureTime = 0;
    bool regulation = false;
    int scanMode = 0;
};

// Opening for a value: the mode from the kind, the number shown ("0" for an empty text).
void OpenKeypadForValue(KeypadState &state, int kind, int kv, const std::string &valueText, bool regulation,
                        std::string &number);
// Opening for the kV: keeps the value; the number shows the kV when it lies in the range.
void OpenKeypadForKV(KeypadState &state, int kind, int kv, const std::string &valueText, bool regulation,
                     const ParamRange &range, std::string &number);

// "Set": a refusal text, or whether a block is to be sent (none for a kV with an invalid kept value).
struct KeypadSet {
    std::string refusal;
    bool send = false;
    AecThreshold block;
};
KeypadSet DecideKeypadSet(const KeypadState &state, const std::string &number, const ParamRange &range);

}  // namespace exposuretool
