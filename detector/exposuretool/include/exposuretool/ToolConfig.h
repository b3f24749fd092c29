// "ToolConfig.ini" in the work folder: value ranges, the image check and the stages' default
// expected values. Read on every showing of the diagnosis page, never written.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace exposuretool {

class CServiceToolApp;
class CTobrinBinding;
struct ParamRange;

constexpr int kMaxStages = 10;
constexpr std::array<float, kMaxStages> kDefaultDoses{5.0f, 0.3f, 0.5f, 0.8f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f};
constexpr std::array<int, kMaxStages> kDefaultGrays{1000, 2000, 5000, 10000, 30000, 35000, 40000, 45000, 50000, 55000};

// The diagnosis page's settings from the "Threshold" section.
struct DiagnosisSettings {
    int maxExposureTime = 0;
    int badPointPercent = 0;
    bool showBadPointPos = false;
    int userCorrectDefaultGray = 5000;
    float userCorrectDefaultDose = 2.5f;
    int reguCorrectDefaultGray = 5000;
    int stages = 5;
    std::array<float, kMaxStages> doses = kDefaultDoses;
    std::array<int, kMaxStages> grays = kDefaultGrays;
};

std::string ToolConfigPath(CTobrinBinding &binding);

// Loads the file into the settings and the ranges; returns the log lines of bad entries.
std::vector<std::string> LoadToolConfig(const std::string &path, DiagnosisSettings &settings, ParamRange &range);
// The same for the connected core's work folder, the lines going to the tool's log.
void LoadToolConfig(CServiceToolApp &app, DiagnosisSettings &settings);

}  // namespace exposuretool
