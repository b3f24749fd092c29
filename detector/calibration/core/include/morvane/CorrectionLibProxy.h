#pragma once
// The outside algorithm library Zelvant as the calibration object uses it: found through the
// library lookup, every entry bound by its exact name, the two working contexts kept.
#include <stdexcept>
#include <string>

#include "fpd/SdkPort.h"
#include "morvane/ZelvantApi.h"

namespace libutil {

// One loaded library module.
class sysdll {
public:
    sysdll() = default;
    sysdll(const sysdll &) = delete;
    sysdll &operator=(const sysdll &) = delete;
    virtual ~sysdll() { Free(); }
    // Throws std::runtime_error "Load library failed, error code:<n>, <loader message>".
    void Load(const fpd::WString &path);
    void Free();
    void *Symbol(const char *name) const;
    bool IsLoaded() const { return handle_ != nullptr; }

private:
    void *handle_ = nullptr;
};

}  // namespace libutil

namespace morvane {

// Folder (with '/') of "Zelvant.so": QUILLON_MODULE_PATH, then the folder of the loaded SDK
// core "Tobrin.so", then the program's folder; empty when none holds it.
std::string CorrectionLibraryFolder();

class C3rdPartyCorrectionLibProxy {
public:
    enum : int { kLoaded = 0, kNotImplemented = 7, kNoLibrary = 9 };

    C3rdPartyCorrectionLibProxy() = default;
    C3rdPartyCorrectionLibProxy(const C3rdPartyCorrectionLibProxy &) = delete;
    C3rdPartyCorrectionLibProxy &operator=(const C3rdPartyCorrectionLibProxy &) = delete;
    virtual ~C3rdPartyCorrectionLibProxy() { Unload(); }

    // 0 when the library is loaded and has GapLineCorrect; 9 otherwise (then unloaded).
    int Load();
    // 7 without the entry; else releases an earlier context and returns the entry's result.
    int InitSpliceGain(const std::string &workDir, int32_t product);
    void Unload();
    bool IsLoaded() const { return library_.IsLoaded(); }

    void *spliceGainContext = nullptr;
    zelvant::GapLineCorrectFn GapLineCorrect = nullptr;
    zelvant::InitSpliceGainFn InitSpliceGainEntry = nullptr;  // "InitSpliceGain"
    zelvant::DoSpliceGainFn DoSpliceGain = nullptr;
    zelvant::DoSpliceGainFn DoSpliceGainAEC = nullptr;
    zelvant::UinitSpliceGainFn UinitSpliceGain = nullptr;
    zelvant::GhostCorrectFn GhostCorrect = nullptr;
    void *GetRegistrationMap = nullptr;
    zelvant::RegistrationFn Registration = nullptr;
    zelvant::FusionFn Fusion = nullptr;
    void *CMOS_Denoise = nullptr;
    void *FindDefectAPI = nullptr;
    zelvant::LagMapGenerationFn LagMapGeneration = nullptr;
    zelvant::LagCorrFn LagCorr = nullptr;
    void *TALVIK_ALGO_LightandDarkGenerateDefectMap = nullptr;
    void *TALVIK_ALGO_GhostCorrect = nullptr;

    void *defectCorrectionContext = nullptr;
    void *TALVIK_ALGO_DefectCorrection_Init = nullptr;
    void *TALVIK_ALGO_DefectCorrection_Do = nullptr;
    zelvant::ContextReleaseFn TALVIK_ALGO_DefectCorrection_Uninit = nullptr;
    void *TALVIK_ALGO_DefectCorrection_UpdateAecInfo = nullptr;
    void *TALVIK_ALGO_DoAecAedCorrection = nullptr;
    zelvant::GetRegistrationMapFn TALVIK_ALGO_GetRegistrationMap = nullptr;
    void *TALVIK_ALGO_SpliceCorrection_Init = nullptr;
    void *TALVIK_ALGO_SpliceCorrection_Do = nullptr;
    void *TALVIK_ALGO_SpliceCorrection_Uninit = nullptr;
    void *reserved = nullptr;
    void *TALVIK_ALGO_ShortBadLineDetect = nullptr;

private:
    void clearFirstGroup();
    void clearSecondGroup();
    libutil::sysdll library_;
};

}  // namespace morvane
