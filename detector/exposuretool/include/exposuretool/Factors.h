// The diagnosis arithmetic: the straight-line fit, the factory table the detector answers and
// its interpolation, the regulation and sensitivity factors, the blocks they travel in, and the
// check of an arriving image.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace exposuretool {

constexpr int kLevels = 13;
constexpr int kZorbQueryFactoryStatic = 2055;
constexpr int kZorbQueryFactoryDynamic = 2057;
constexpr int kZorbSetReguStatic = 1798;
constexpr int kZorbSetReguDynamic = 1802;
constexpr int kFactoryBlockBytes = 256;
constexpr int kReguBlockBytes = 128;

// Least squares of y over the powers 0..k-1 of x; appends the k coefficients highest power first.
// False (out untouched) when x or y holds fewer than 2 values, y fewer than x, or k < 1.
bool PolyFitLeastSquares(const std::vector<double> &x, const std::vector<double> &y, int k, std::vector<double> &out);

// The fit of the Correction type over expected -> measured points: factor (1) the slope of
// expected over measured, factor (2) minus the intercept, factor (3) the mean of the average M
// values (unsigned integer arithmetic). False, with all three 0, when the fit fails.
struct CorrectionFactors {
    float f1 = 0, f2 = 0;
    int f3 = 0;
};
bool FitCorrection(const std::map<double, double> &points, const std::vector<int> &averageM, CorrectionFactors &out);

// The detector's factory table (answer of 2055 and 2057, and the block of 1799 and 1801).
struct FactoryTable {
    std::array<float, kLevels> p1{}, p2{};
    std::array<int32_t, kLevels> p3{};
    std::array<uint16_t, kLevels> kv{};
    uint8_t link = 0;
};
// Takes up to 256 bytes; missing bytes read as zero.
FactoryTable ParseFactoryTable(const uint8_t *data, size_t length);
std::array<uint8_t, kFactoryBlockBytes> FactoryTableBlock(const FactoryTable &table);
// Factor (1) and (3) at a kV from the table's levels.
void InterpolateFactory(const FactoryTable &table, int kv, float &f1, int &f3);
// "Dynamic Cable", "Static Wireless", ... by the link byte.
std::string FactoryTableName(const FactoryTable &table, bool dynamic);
// The three "Query Factory %s P1/P2/P3:..." lines.
std::vector<std::string> FactoryTableLogLines(const FactoryTable &table, const std::string &name);

// (measured - expected) / expected + 1; 1.0 with outOfRange set when near 0 or above 100.
float RegulationFactor(uint16_t measured, int expected, bool &outOfRange);
std::array<uint8_t, kReguBlockBytes> RegulationBlock(float factor, uint8_t connection);

// ((center - 400) / dose) / panel SPL.
float SensitivityFactor(uint16_t center, float dose, float panelSpl);

// The correction option word the page sets for a capture mode (21 or 22), or 0 when it holds.
int WantedCorrectOption(int captureMode, int option);

// The image event record copied out of the callback: bytes per pixel 2, a pixel pointer and
// positive sizes up to 65535, tags within their count; false for anything else.
struct ReceivedImage {
    int width = 0, height = 0;
    std::vector<uint16_t> pixels;
    bool hasCenter = false;
    uint16_t center = 0;
    std::vector<int> averageM;
};
constexpr uint32_t kMaxImageTags = 4096;
bool CopyImageEvent(const void *data, int length, ReceivedImage &out);

// The image check: pixels inside the dummy margins within [minGray, maxGray]; with a bad point
// percent of 1-99 up to height x percent x width / 100 bad pixels are tolerated.
struct ImageCheckSettings {
    int minGray = 0, maxGray = 65535;
    int badPointPercent = 0;
    bool showBadPointPos = false;
    int left = 0, right = 0, top = 0, bottom = 0;
};
struct ImageCheckResult {
    bool valid = true;
    int64_t badCount = 0;
    int64_t limit = 0;
};
ImageCheckResult CheckImage(const uint16_t *pixels, int width, int height, const ImageCheckSettings &settings,
                            std::vector<std::string> *log = nullptr);

}  // namespace exposuretool
