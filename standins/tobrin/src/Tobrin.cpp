// The detector SDK core: one detector object per handle, made by the panel driver named in
// the work folder's config.ini. Calls on a handle go to its object; the driver's events go
// to the host's callback through one trampoline of the driver's callback type.
#include <dlfcn.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fpd/HostScanSync.h"
#include "fpd/IDetector.h"
#include "fpd/IniParser.h"
#include "fpd/Text.h"
#include "fpd/Utils.h"
#include "fpd/catalog/Managers.h"
#include "quillon/platform/LibraryLookup.h"
#include "quillon/platform/Paths.h"

#define TOBRIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum Result : int {
    kOk = 0,
    kInvalidHandle = 4,
    kLoadLibraryFailed = 9,
    kCreateObjectFailed = 10,
    kConfigFileMissing = 13,
    kInvalidParamValue = 20,
};

struct DriverLibrary {
    void *module = nullptr;
    CreateDetectorObjFn create = nullptr;
    DestroyDetectorObjFn destroy = nullptr;
    int objects = 0;
};

struct Detector {
    TobrinEventCallback host = nullptr;
    fpd::IDetector *object = nullptr;  // null while it is being made or destroyed
    std::string libraryPath;
    int calls = 0;  // forwarded calls still running
};

std::mutex g_lock;
std::condition_variable g_callsDone;
std::map<int, std::shared_ptr<Detector>> g_detectors;
std::map<std::string, DriverLibrary> g_libraries;
int g_lastHandle = 0;

// The driver's callback type returns int, the host's returns nothing: the driver gets this
// function and it calls the host's callback of the detector with the same arguments.
int eventTrampoline(int detectorId, int event, int level, const char *text, int param, int error, int length,
                    void *data) {
    TobrinEventCallback host = nullptr;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_detectors.find(detectorId);
        if (it != g_detectors.end()) host = it->second->host;
    }
    if (host) host(detectorId, event, level, text, param, error, length, data);
    return 0;
}

std::string thisLibraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&eventTrampoline), &info) == 0 || !info.dli_fname) return std::string();
    std::string path = info.dli_fname;
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

int nextHandle() {
    do {
        g_lastHandle = g_lastHandle >= 0x7FFFFFFF - 1 ? 1 : g_lastHandle + 1;
    } while (g_detectors.count(g_lastHandle));
    return g_lastHandle;
}

// Called with g_lock held when a library's last object is gone.
void releaseLibrary(const std::string &path) {
    auto it = g_libraries.find(path);
    if (it == g_libraries.end() || it->second.objects > 0) return;
    dlclose(it->second.module);
    g_libraries.erase(it);
}

// The library of the driver, loaded once for all its objects; null when it or an export is
// missing.
DriverLibrary *loadDriver(const std::string &name, std::string &path) {
    const std::string file = quillon::platform::runtimeLibraryName(name);
    const std::string folder = quillon::platform::runtimeLibraryFolder(name, {thisLibraryFolder()});
    if (folder.empty()) return nullptr;
    path = folder + file;
    auto it = g_libraries.find(path);
    if (it != g_libraries.end()) return &it->second;
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    DriverLibrary lib;
    lib.module = module;
    lib.create = reinterpret_cast<CreateDetectorObjFn>(dlsym(module, "CreateDetectorObj"));
    lib.destroy = reinterpret_cast<DestroyDetectorObjFn>(dlsym(module, "DestroyDetectorObj"));
    if (!lib.create || !lib.destroy) {
        dlclose(module);
        return nullptr;
    }
    return &g_libraries.emplace(path, lib).first->second;
}

bool endsWithSeparator(const std::string &s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

// The object of a handle with its call count raised, or null; Release lowers the count.
std::shared_ptr<Detector> acquire(int handle) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_detectors.find(handle);
    if (it == g_detectors.end() || !it->second->object) return nullptr;
    ++it->second->calls;
    return it->second;
}

void release(const std::shared_ptr<Detector> &d) {
    {
        std::lock_guard<std::mutex> g(g_lock);
        --d->calls;
    }
    g_callsDone.notify_all();
}

template <class F> int forward(int handle, F call) {
    auto d = acquire(handle);
    if (!d) return kInvalidHandle;
    const int rc = call(d->object);
    release(d);
    return rc;
}

const fpd::CFpdErrorManager &errorTable() {
    static const fpd::CFpdErrorManager table = [] {
        fpd::CFpdErrorManager t;
        t.Initialize();
        return t;
    }();
    return table;
}

}  // namespace

TOBRIN_EXPORT int Create(const char *workDir, TobrinEventCallback callback, int *handle) {
    if (!workDir || !handle) return kInvalidParamValue;
    std::string folder = workDir;
    if (!folder.empty() && !endsWithSeparator(folder)) folder += '/';
    fpd::CIniParser config;
    if (!fpd::PathExists(fpd::StringToWString(folder + "config.ini")) || !config.Load(folder + "config.ini"))
        return kConfigFileMissing;
    std::string driverName;
    if (!config.GetString("System", "Cfg_DetectorImp", driverName) || driverName.empty()) return kLoadLibraryFailed;
    int authority = fpd::kAuthorityOem;
    std::string text;
    if (config.GetString("Tobrin", "Authority", text) && !text.empty()) {
        char *end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 0);
        if (end && *end == '\0') authority = static_cast<int>(v);
    }

    std::unique_lock<std::mutex> g(g_lock);
    std::string path;
    DriverLibrary *lib = loadDriver(driverName, path);
    if (!lib) return kLoadLibraryFailed;
    const int id = nextHandle();
    auto d = std::make_shared<Detector>();
    d->host = callback;
    d->libraryPath = path;
    g_detectors[id] = d;  // events of the driver's initialisation already find their host
    ++lib->objects;
    const CreateDetectorObjFn create = lib->create;
    g.unlock();
    fpd::IDetector *object = create(workDir, &eventTrampoline, id, authority);
    g.lock();
    if (!object) {
        g_detectors.erase(id);
        --g_libraries[path].objects;
        releaseLibrary(path);
        return kCreateObjectFailed;
    }
    d->object = object;
    *handle = id;
    return kOk;
}

TOBRIN_EXPORT void Destroy(int handle) {
    std::unique_lock<std::mutex> g(g_lock);
    auto it = g_detectors.find(handle);
    if (it == g_detectors.end() || !it->second->object) return;
    std::shared_ptr<Detector> d = it->second;
    fpd::IDetector *object = d->object;
    d->object = nullptr;  // no new call reaches it
    g_callsDone.wait(g, [&] { return d->calls == 0; });
    const DestroyDetectorObjFn destroy = g_libraries[d->libraryPath].destroy;
    g.unlock();
    destroy(object);  // its last events still reach the host
    g.lock();
    g_detectors.erase(handle);
    --g_libraries[d->libraryPath].objects;
    releaseLibrary(d->libraryPath);
}

TOBRIN_EXPORT int GetAttr(int handle, int attrId, fpd::AttrValue *value) {
    return forward(handle, [&](fpd::IDetector *o) { return o->GetAttr(attrId, value); });
}

TOBRIN_EXPORT int SetAttr(int handle, int attrId, const fpd::AttrValue *value) {
    return forward(handle, [&](fpd::IDetector *o) { return o->SetAttr(attrId, value); });
}

TOBRIN_EXPORT int Invoke(int handle, int cmdId, fpd::CmdParam *params, int count) {
    return forward(handle, [&](fpd::IDetector *o) { return o->Invoke(cmdId, params, count); });
}

TOBRIN_EXPORT int Abort(int handle) {
    return forward(handle, [&](fpd::IDetector *o) { return o->Abort(); });
}

TOBRIN_EXPORT int GetErrInfo(int code, fpd::ErrInfo *info) {
    if (!info) return kInvalidParamValue;
    std::string text;
    if (const fpd::ErrorInfo *e = errorTable().Find(code)) {
        fpd::WString w = e->description;
        if (w.size() >= 2 && w.front() == u'"' && w.back() == u'"') w = w.substr(1, w.size() - 2);
        text = fpd::WStringToString(w);
    } else {
        text = "Error " + std::to_string(code);
    }
    info->code = code;
    fpd::CopyTextField(info->text, sizeof info->text, text.data(), text.size());
    return kOk;
}

// ---- Further entry points of the exposure-control tool ---------------------------------------
// The enumeration pair answers from the SDK's enumeration table; the scan keeps its callback
// and reports no device (a scan of this core comes with the scanner that finds detectors);
// this chain has no syncbox, so the syncbox calls answer "Function not implemented.".
namespace {

constexpr int kNotImplemented = 7;

const fpd::CFpdEnumManager &enumTable() {
    static const fpd::CFpdEnumManager table = [] {
        fpd::CFpdEnumManager t;
        t.Initialize();
        return t;
    }();
    return table;
}

const std::vector<fpd::EnumItem> *enumItems(const char *name) {
    return name ? enumTable().GetItems(fpd::StringToWString(name)) : nullptr;
}

std::mutex g_scanLock;
TobrinScanCallback g_scanCallback = nullptr;

}  // namespace

TOBRIN_EXPORT int GetEnumItemsCount(const char *enumName, int *count) {
    const auto *items = enumItems(enumName);
    if (!items || !count) return kInvalidParamValue;
    *count = int(items->size());
    return kOk;
}

TOBRIN_EXPORT int GetEnumItemList(const char *enumName, int *values, int capacity) {
    const auto *items = enumItems(enumName);
    if (!items || !values || capacity < int(items->size())) return kInvalidParamValue;
    for (size_t i = 0; i < items->size(); ++i) values[i] = (*items)[i].value;
    return kOk;
}

TOBRIN_EXPORT int RegisterScanNotify(TobrinScanCallback callback) {
    std::lock_guard<std::mutex> g(g_scanLock);
    g_scanCallback = callback;
    return kOk;
}

TOBRIN_EXPORT int ScanOnce(int) { return kOk; }

TOBRIN_EXPORT int SyncBoxCreate(int, int *) { return kNotImplemented; }
TOBRIN_EXPORT int SyncBoxDestroy(int) { return kNotImplemented; }
TOBRIN_EXPORT int SyncBoxBind(int, int) { return kNotImplemented; }
TOBRIN_EXPORT int SyncBoxGetBind(int, int *bound) {
    if (bound) *bound = 0;
    return 0;
}
TOBRIN_EXPORT int SyncBoxGetTubeReadyTime(int, int *timeMs) {
    if (timeMs) *timeMs = 0;
    return 0;
}
TOBRIN_EXPORT int SyncBoxSetTubeReadyTime(int, int) { return kNotImplemented; }
TOBRIN_EXPORT int SyncBoxGetState(int, int *state) {
    if (state) *state = 0;
    return kNotImplemented;
}
