/*
 * Loads the correction library at run time and exposes its exports as function pointers that stay
 * null when an export is absent. Load picks a folder, opens the library through sysdll and binds
 * the pointers; Unload runs the library's own cleanup functions, nulls the pointers and closes the
 * library. A caller has to run Load first and test a pointer before using it, since a single
 * export is mandatory.
 */
#include "morvane/CorrectionLibProxy.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>

#include "fpd/Text.h"
#include "fpd/Utils.h"
#include "quillon/platform/LibraryLookup.h"
#include "quillon/platform/Paths.h"

namespace libutil {

// Drops any library already held, so one object owns at most one handle. On failure it throws
// std::runtime_error and handle_ is left null.
void sysdll::Load(const fpd::WString &path) {
    Free();
    errno = 0;
    // RTLD_NOW resolves undefined symbols here, so an unmet dependency fails the load instead of a
    // later call. RTLD_LOCAL keeps the library's symbols out of the lookup for libraries loaded
    // afterwards.
    handle_ = ::dlopen(fpd::WStringToString(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // Saved before the calls below, which may change errno themselves.
        const int code = errno;
        const char *why = ::dlerror();
        char text[512];
        std::snprintf(text, sizeof text, "Load library failed, error code:%ld", static_cast<long>(code));
        throw std::runtime_error(std::string(text) + ", " + (why ? why : "unknown loader error"));
    }
}

void sysdll::Free() {
    // Once the library is unmapped, addresses taken through Symbol dangle, so their holders must
    // clear them too.
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
}

void *sysdll::Symbol(const char *name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

}  // namespace libutil

namespace morvane {
namespace {
template <class F> void bind(const libutil::sysdll &lib, const char *name, F &slot) {
    // The cast takes the signature on trust: F comes from the slot's declaration, and nothing
    // checks it against the library. A missing export leaves the slot null.
    slot = reinterpret_cast<F>(lib.Symbol(name));
}
}  // namespace

std::string CorrectionLibraryFolder() {
    std::vector<std::string> fallbacks;
    const fpd::WString core = fpd::ModuleDirectory(u"Tobrin.so");
    if (!core.empty()) fallbacks.push_back(fpd::WStringToString(core));
    fallbacks.push_back(fpd::WStringToString(fpd::ModuleDirectory()));
    return quillon::platform::runtimeLibraryFolder("Zelvant.dll", fallbacks);
}

int C3rdPartyCorrectionLibProxy::Load() {
    Unload();
    const std::string folder = CorrectionLibraryFolder();
    try {
        if (folder.empty()) throw std::runtime_error("Zelvant.so not found");
        // Folder and file name are joined as they are, so the folder has to end in a separator.
        library_.Load(fpd::StringToWString(folder + quillon::platform::runtimeLibraryName("Zelvant.dll")));
    } catch (const std::exception &) {
        Unload();
        return kNoLibrary;
    }
    bind(library_, "GapLineCorrect", GapLineCorrect);
    // The export goes into InitSpliceGainEntry because InitSpliceGain is the wrapper method of
    // this class.
    bind(library_, "InitSpliceGain", InitSpliceGainEntry);
    bind(library_, "DoSpliceGain", DoSpliceGain);
    bind(library_, "DoSpliceGainAEC", DoSpliceGainAEC);
    bind(library_, "UinitSpliceGain", UinitSpliceGain);
    bind(library_, "GhostCorrect", GhostCorrect);
    bind(library_, "GetRegistrationMap", GetRegistrationMap);
    bind(library_, "Registration", Registration);
    bind(library_, "Fusion", Fusion);
    bind(library_, "CMOS_Denoise", CMOS_Denoise);
    bind(library_, "FindDefectAPI", FindDefectAPI);
    bind(library_, "LagMapGeneration", LagMapGeneration);
    bind(library_, "LagCorr", LagCorr);
    bind(library_, "TALVIK_ALGO_LightandDarkGenerateDefectMap", TALVIK_ALGO_LightandDarkGenerateDefectMap);
    bind(library_, "TALVIK_ALGO_GhostCorrect", TALVIK_ALGO_GhostCorrect);
    bind(library_, "TALVIK_ALGO_DefectCorrection_Init", TALVIK_ALGO_DefectCorrection_Init);
    bind(library_, "TALVIK_ALGO_DefectCorrection_Do", TALVIK_ALGO_DefectCorrection_Do);
    bind(library_, "TALVIK_ALGO_DefectCorrection_Uninit", TALVIK_ALGO_DefectCorrection_Uninit);
    bind(library_, "TALVIK_ALGO_DefectCorrection_UpdateAecInfo", TALVIK_ALGO_DefectCorrection_UpdateAecInfo);
    bind(library_, "TALVIK_ALGO_DoAecAedCorrection", TALVIK_ALGO_DoAecAedCorrection);
    bind(library_, "TALVIK_ALGO_GetRegistrationMap", TALVIK_ALGO_GetRegistrationMap);
    bind(library_, "TALVIK_ALGO_SpliceCorrection_Init", TALVIK_ALGO_SpliceCorrection_Init);
    bind(library_, "TALVIK_ALGO_SpliceCorrection_Do", TALVIK_ALGO_SpliceCorrection_Do);
    bind(library_, "TALVIK_ALGO_SpliceCorrection_Uninit", TALVIK_ALGO_SpliceCorrection_Uninit);
    bind(library_, "TALVIK_ALGO_ShortBadLineDetect", TALVIK_ALGO_ShortBadLineDetect);
    // This export alone decides whether the library is accepted. If another one is missing, its
    // pointer stays null and the result is still kLoaded.
    if (!GapLineCorrect) {
        Unload();
        return kNoLibrary;
    }
    return kLoaded;
}

int C3rdPartyCorrectionLibProxy::InitSpliceGain(const std::string &workDir, int32_t product) {
    if (!InitSpliceGainEntry) return kNotImplemented;
    // A repeated call releases the earlier context first, as overwriting the pointer would lose
    // it.
    if (spliceGainContext && UinitSpliceGain) UinitSpliceGain(&spliceGainContext);
    spliceGainContext = nullptr;
    return InitSpliceGainEntry(workDir.c_str(), product, &spliceGainContext);
}

void C3rdPartyCorrectionLibProxy::clearFirstGroup() {
    spliceGainContext = nullptr;
    GapLineCorrect = nullptr;
    InitSpliceGainEntry = nullptr;
    DoSpliceGain = DoSpliceGainAEC = nullptr;
    UinitSpliceGain = nullptr;
    GhostCorrect = nullptr;
    GetRegistrationMap = nullptr;
    Registration = nullptr;
    Fusion = nullptr;
    CMOS_Denoise = FindDefectAPI = nullptr;
    LagMapGeneration = nullptr;
    LagCorr = nullptr;
    TALVIK_ALGO_LightandDarkGenerateDefectMap = TALVIK_ALGO_GhostCorrect = nullptr;
}

void C3rdPartyCorrectionLibProxy::clearSecondGroup() {
    defectCorrectionContext = nullptr;
    TALVIK_ALGO_DefectCorrection_Init = TALVIK_ALGO_DefectCorrection_Do = nullptr;
    TALVIK_ALGO_DefectCorrection_Uninit = nullptr;
    TALVIK_ALGO_DefectCorrection_UpdateAecInfo = TALVIK_ALGO_DoAecAedCorrection = nullptr;
    TALVIK_ALGO_GetRegistrationMap = nullptr;
    TALVIK_ALGO_SpliceCorrection_Init = TALVIK_ALGO_SpliceCorrection_Do = TALVIK_ALGO_SpliceCorrection_Uninit = nullptr;
    reserved = TALVIK_ALGO_ShortBadLineDetect = nullptr;
}

// The order matters: each uninit function needs its pointer and the mapped library, so contexts go
// first, then the pointers, then the handle. With nothing loaded the calls are skipped, so
// repeating Unload does no harm.
void C3rdPartyCorrectionLibProxy::Unload() {
    if (spliceGainContext && UinitSpliceGain) UinitSpliceGain(&spliceGainContext);
    clearFirstGroup();
    if (defectCorrectionContext && TALVIK_ALGO_DefectCorrection_Uninit)
        TALVIK_ALGO_DefectCorrection_Uninit(&defectCorrectionContext);
    clearSecondGroup();
    library_.Free();
}

}  // namespace morvane
