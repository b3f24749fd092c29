#include "exposuretool/ToolConfig.h"

#include <cstdio>

#include "exposuretool/Format.h"
#include "exposuretool/ServiceToolApp.h"
#include "exposuretool/TobrinBinding.h"
#include "exposuretool/TreviRequests.h"
#include "fpd/IniParser.h"
#include "fpd/Log.h"
#include "quillon/platform/Paths.h"

namespace exposuretool {

namespace {

constexpr int kAttrWorkDir = 5001;
constexpr const char *kThreshold = "Threshold";
constexpr const char *kRange = "ParamRange";

void DefaultStages(DiagnosisSettings &s, int count) {
    s.stages = count;
    s.doses = kDefaultDoses;
    s.grays = kDefaultGrays;
}

}  // namespace

std::string ToolConfigPath(CTobrinBinding &binding) {
    std::string dir = binding.GetAttrText(kAttrWorkDir);
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return quillon::platform::mapDrivePath(dir + "ToolConfig.ini");
}

std::vector<std::string> LoadToolConfig(const std::string &path, DiagnosisSettings &s, ParamRange &range) {
    std::vector<std::string> log;
    fpd::CIniParser ini;
    if (!ini.Load(path)) {
        s.maxExposureTime = 0;
        DefaultStages(s, 5);
        return log;
    }
    int number = 0;
    float real = 0;
    if (ini.GetInt(kThreshold, "Cfg_MaxExposureTime", number)) s.maxExposureTime = number;
    else s.maxExposureTime = 0;
    if (ini.GetInt(kThreshold, "Cfg_BadPointPrecent", number)) s.badPointPercent = number < 0 || number > 100 ? 0 : number;
    else s.badPointPercent = 0;
    s.showBadPointPos = ini.GetInt(kThreshold, "Cfg_ShowBadPointPos", number) && number != 0;
    ini.GetInt(kThreshold, "Cfg_UserCorrectDefaultGray", s.userCorrectDefaultGray);
    ini.GetFloat(kThreshold, "Cfg_UserCorrectDefaultDose", s.userCorrectDefaultDose);
    ini.GetInt(kThreshold, "Cfg_ReguCorrectDefaultGray", s.reguCorrectDefaultGray);
    ini.GetInt(kRange, "Cfg_MinGray", range.minGray);
    ini.GetInt(kRange, "Cfg_MaxGray", range.maxGray);
    if (ini.GetFloat(kRange, "Cfg_MinDose", real)) range.minDose = real;
    if (ini.GetFloat(kRange, "Cfg_MaxDose", real)) range.maxDose = real;
    ini.GetInt(kRange, "Cfg_MinKV", range.minKV);
    ini.GetInt(kRange, "Cfg_MaxKV", range.maxKV);

    if (!ini.GetInt(kThreshold, "Cfg_MeasurePoints", number)) {
        DefaultStages(s, 5);
        return log;
    }
    const bool forced = number < 1 || number > kMaxStages;
    const int n = forced ? 5 : number;
    s.stages = n;

    s.doses = kDefaultDoses;
    for (int i = 0; i < n; ++i) {
        if (!ini.GetFloat(kThreshold, "Cfg_DefaultDose" + std::to_string(i + 1), real)) continue;
        const char *fault = nullptr;
        if (real < range.minDose || real > range.maxDose)
            fault = "Configuration Dose invalid(%f),all default Dose used.";
        else
            for (int j = 0; j < i && !fault; ++j)
                if (s.doses[size_t(j)] == real) fault = "Configuration Dose duplicate(%f),all default Dose used.";
        if (fault) {
            log.push_back(Format(fault, double(real)));
            s.doses = kDefaultDoses;
            break;
        }
        s.doses[size_t(i)] = real;
    }

    s.grays = kDefaultGrays;
    for (int i = 0; i < n; ++i) {
        if (!ini.GetInt(kThreshold, "Cfg_DefaultGray" + std::to_string(i + 1), number)) continue;
        const char *fault = nullptr;
        if (number < range.minGray || number > range.maxGray)
            fault = forced ? "Configuration Gray invalid(%d), use default gray threshold."
                           : "Configuration Gray invalid(%d),all default Gray used.";
        else
            for (int j = 0; j < i && !fault; ++j)
                if (s.grays[size_t(j)] == number)
                    fault = forced ? "Duplicate configuration Gray(%d), use default gray threshold."
                                   : "Configuration Gray duplicate(%d),all default Gray used.";
        if (fault) {
            log.push_back(Format(fault, number));
            s.grays = kDefaultGrays;
            break;
        }
        s.grays[size_t(i)] = number;
    }
    return log;
}

void LoadToolConfig(CServiceToolApp &app, DiagnosisSettings &settings) {
    const std::string path = app.binding ? ToolConfigPath(*app.binding) : std::string();
    for (const std::string &line : LoadToolConfig(path, settings, ParamRange::Instance()))
        if (app.log) app.log->info(u"%s", line);
}

}  // namespace exposuretool
