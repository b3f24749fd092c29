// The detector SDK core: one detector object per handle, made by the panel driver named in
// the work folder's config.ini. Calls on a handle go to its object; the driver's events go
// to the host's callback through one trampoline of the driver's callback type.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fpd/HostScanSync.h"
#include "fpd/IDetector.h"
#include "fpd/IniParser.h"
#include "fpd/Text.h"
#include "fpd/Utils.h"
#include "fpd/catalog/Managers.h"
#include "quillon/platform/HostNetwork.h"
#include "quillon/platform/LibraryLookup.h"
#include "quillon/platform/Paths.h"

extern "C" int __cxa_atexit(void (*)(void *), void *, void *);
extern "C" void *__dso_handle;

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
    std::thread scanner;  // the broadcast scan the driver asked for
    bool scanning = false;
    std::atomic<bool> rescan{false};  // asked for again while scanning: the scan starts again
    std::atomic<bool> stopScan{false};
};

constexpr int kScanMs = 1500;
constexpr int kPollIntervalMs = 15;  // no answer is reported sooner after the request
constexpr uint16_t kPanelPort = 27888;

std::mutex g_lock;
std::condition_variable g_callsDone;
std::map<int, std::shared_ptr<Detector>> g_detectors;
std::map<std::string, DriverLibrary> g_libraries;
int g_lastHandle = 0;

std::shared_ptr<Detector> acquire(int handle);
void release(const std::shared_ptr<Detector> &d);

// Text of the record's bytes, taken from the last index given to the first.
std::u16string reversedText(const uint8_t *record, int from, int to) {
    std::u16string out;
    for (int i = from; i >= to && record[i] != 0; --i) out.push_back(static_cast<char16_t>(record[i]));
    return out;
}

// One answer of the scan as the driver takes it: product, serial number and address.
fpd::DeviceFoundRecord deviceRecord(const uint8_t *record) {
    fpd::DeviceFoundRecord r{};
    r.productNo = record[0] | record[1] << 8;
    std::u16string serial = record[216] == 1 ? reversedText(record, 289, 284) : std::u16string();
    serial += reversedText(record, 255, 243);
    const std::string ip = std::to_string(record[98]) + "." + std::to_string(record[97]) + "." +
                           std::to_string(record[96]) + "." + std::to_string(record[95]);
    std::copy(serial.begin(), serial.begin() + static_cast<long>(std::min<size_t>(serial.size(), 31)), r.serialNumber);
    for (size_t i = 0; i < ip.size() && i < 31; ++i) r.ipAddress[i] = static_cast<char16_t>(ip[i]);
    return r;
}

// The broadcast factory read with no serial number: every panel answers it with its record.
std::vector<uint8_t> scanRequest() {
    std::vector<uint8_t> f(10 + 13 + 2, 0);
    f[0] = 0x55;
    f[1] = 0xAB;
    f[4] = 0x55;
    f[6] = static_cast<uint8_t>(f.size() - 9);
    f[9] = 0x7E;
    f.back() = 0xAA;
    return f;
}

// Sends the scan request from the host address through the platform's broadcast mapping and
// hands the 512-byte record of every answer within the scan time to `found`, until `stop` is
// set, `found` returns false or `again` is set (a new search is asked for).
void searchPanels(const std::string &hostIp, const std::atomic<bool> &stop,
                  const std::function<bool(const uint8_t *record)> &found,
                  const std::atomic<bool> *again = nullptr) {
    const auto started = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, hostIp.c_str(), &local.sin_addr) != 1) local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    uint32_t to = 0;
    uint16_t port = 0;
    if (quillon::platform::mapDatagramTarget(0xFFFFFFFFu, kPanelPort, to, port)) {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(to);
        target.sin_port = htons(port);
        const std::vector<uint8_t> request = scanRequest();
        ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr *>(&target), sizeof target);
        uint8_t buf[2048];
        for (;;) {
            const auto left = kScanMs - std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - started).count();
            if (left <= 0 || stop || (again && *again)) break;
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
            if (ready < 0) break;
            if (ready == 0) continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // An answer to 0x7E with the 512-byte record from byte 12.
            if (n < 12 + 512 + 2 || buf[0] != 0x55 || buf[1] != 0xAB || buf[9] != 0x80 || buf[10] != 0x7E) continue;
            if (!found(buf + 12)) break;
        }
    }
    ::close(fd);
}

// The scan a driver asked for: every answer goes to the detector; runs on its own thread.
void scan(int handle, std::string hostIp, std::shared_ptr<Detector> owner) {
    for (;;) {
        const auto started = std::chrono::steady_clock::now();
        searchPanels(
            hostIp, owner->stopScan,
            [&](const uint8_t *record) {
                const fpd::DeviceFoundRecord r = deviceRecord(record);
                // The driver ignores an answer while it is still starting its search.
                std::this_thread::sleep_until(started + std::chrono::milliseconds(kPollIntervalMs));
                auto d = acquire(handle);
                if (!d) return false;
                d->object->OnDeviceFound(&r);
                release(d);
                return true;
            },
            &owner->rescan);
        // A search asked for meanwhile starts again: its request reaches the panels as they are now.
        std::lock_guard<std::mutex> g(g_lock);
        if (owner->rescan.exchange(false) && !owner->stopScan) continue;
        auto it = g_detectors.find(handle);
        if (it != g_detectors.end()) it->second->scanning = false;
        return;
    }
}

// Starts the scan of event 8 on its own thread, never inside the driver's callback.
void startScan(int handle, const char *data, int length) {
    std::string hostIp = data && length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
    hostIp = hostIp.substr(0, hostIp.find('\0'));
    std::thread previous;
    std::shared_ptr<Detector> owner;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_detectors.find(handle);
        if (it == g_detectors.end() || it->second->stopScan) return;
        // A search asked for while one runs: the running one starts again.
        if (it->second->scanning) {
            it->second->rescan = true;
            return;
        }
        previous.swap(it->second->scanner);
        it->second->scanning = true;
        owner = it->second;
    }
    if (previous.joinable()) previous.join();
    std::thread t(scan, handle, hostIp, owner);
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_detectors.find(handle);
    if (it != g_detectors.end())
        it->second->scanner = std::move(t);
    else
        t.detach();
}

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
    if (event == 8) startScan(detectorId, static_cast<const char *>(data), length);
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

void destroyAll();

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
    if (name.find('/') != std::string::npos) {
        path = file;  // a path inside this library's folder
    } else {
        const std::string folder = quillon::platform::runtimeLibraryFolder(name, {thisLibraryFolder()});
        if (folder.empty()) return nullptr;
        path = folder + file;
    }
    auto it = g_libraries.find(path);
    if (it != g_libraries.end()) return &it->second;
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    // Registered after the driver's own static objects: it runs before they go, at the exit
    // of a host that never destroyed its detectors or when this library is unloaded.
    // Tied to this library, as atexit in a library is (also under a sanitizer that would tie it to none).
    __cxa_atexit([](void *) { destroyAll(); }, nullptr, &__dso_handle);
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
    if (!config.GetString("System", "Cfg_DetectorImp", driverName) ||
        !fpd::IsAllowedModuleName(driverName, thisLibraryFolder()))
        return kLoadLibraryFailed;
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
    std::thread scanner;
    scanner.swap(d->scanner);
    d->stopScan = true;  // a running scan ends within one poll slice
    g.unlock();
    if (scanner.joinable()) scanner.join();  // it finds no object and ends
    destroy(object);  // its last events still reach the host
    g.lock();
    if (d->scanner.joinable()) d->scanner.detach();
    g_detectors.erase(handle);
    --g_libraries[d->libraryPath].objects;
    releaseLibrary(d->libraryPath);
}

namespace {

// Every detector a host left behind, destroyed as Destroy does: their machines and the scan
// threads stop before the libraries and the detector map go away.
void destroyAll() {
    std::vector<int> handles;
    {
        std::lock_guard<std::mutex> g(g_lock);
        for (const auto &entry : g_detectors)
            if (entry.second->object) handles.push_back(entry.first);
    }
    for (int handle : handles) Destroy(handle);
}

}  // namespace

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
// The enumeration pair answers from the SDK's enumeration table; a scan runs the panel search
// of the drivers' device search on a thread of its own and reports each panel that answers to
// the registered callback; this chain has no syncbox, so the syncbox calls answer "Function not implemented.".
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

// The host's scan: one at a time; ended and joined before the library goes.
struct HostScan {
    std::mutex lock;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stop{false};
    ~HostScan() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
} g_hostScan;

// A panel's answer as the scan callback takes it: kind 0, serial number and address.
fpd::ScanRecord scanRecord(const uint8_t *record) {
    const fpd::DeviceFoundRecord found = deviceRecord(record);
    fpd::ScanRecord out{};
    for (size_t i = 0; i + 1 < std::size(found.serialNumber) && found.serialNumber[i]; ++i)
        out.name[i] = static_cast<char>(found.serialNumber[i]);
    for (size_t i = 0; i + 1 < std::size(found.ipAddress) && found.ipAddress[i]; ++i)
        out.address[i] = static_cast<char>(found.ipAddress[i]);
    return out;
}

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

TOBRIN_EXPORT int ScanOnce(int) {
    std::lock_guard<std::mutex> g(g_hostScan.lock);
    if (g_hostScan.running) return kOk;  // the running scan reports its answers
    if (g_hostScan.thread.joinable()) g_hostScan.thread.join();
    g_hostScan.running = true;
    g_hostScan.thread = std::thread([] {
        searchPanels("0.0.0.0", g_hostScan.stop, [](const uint8_t *answer) {
            const fpd::ScanRecord record = scanRecord(answer);
            TobrinScanCallback callback = nullptr;
            {
                std::lock_guard<std::mutex> lock(g_scanLock);
                callback = g_scanCallback;
            }
            if (callback) callback(&record);
            return true;
        });
        g_hostScan.running = false;
    });
    return kOk;
}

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
