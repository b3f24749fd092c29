/*
 * Finds a transport library, opens it and fills a table of function pointers from it. Both loaders
 * work alike: under one mutex they look in their map by library name, and only on a miss open the
 * library and resolve each call. A table enters the map only when complete, so callers need not
 * test single pointers.
 */
#include "ostralink/Transports.h"

#include <quillon/platform/LibraryLookup.h>
#include <quillon/platform/Paths.h>

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

namespace {

std::string ownFolder()
{
    // dladdr tells which file holds this function, so libraries are looked for beside the module
    // itself: for /opt/app/libx.so the result is "/opt/app/". It is empty when the file is unknown
    // or its path has no slash.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ownFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void *openLibrary(const QString &name, const OstraLogSink &log)
{
    // An empty name is the quiet way to have no such transport: null without a log line.
    if (name.isEmpty())
        return nullptr;
    const std::string file = quillon::platform::runtimeLibraryName(name.toStdString());
    const std::string folder = quillon::platform::runtimeLibraryFolder(file, {ownFolder()});
    if (folder.empty()) {
        if (log)
            log("OstraUSB.cpp", QStringLiteral("no transport library ") + QString::fromStdString(file));
        return nullptr;
    }
    // RTLD_NOW makes a library with unresolved functions fail here instead of at a later call;
    // RTLD_LOCAL keeps its symbols out of the lookup of libraries loaded afterwards.
    void *handle = dlopen((folder + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && log)
        log("OstraUSB.cpp", QStringLiteral("cannot load ") + QString::fromLocal8Bit(dlerror()));
    return handle;
}

template <typename Fn>
bool resolve(void *handle, const char *symbol, Fn &fn)
{
    fn = reinterpret_cast<Fn>(dlsym(handle, symbol));
    return fn != nullptr;
}

std::mutex gMutex;
// std::map does not move its elements on insertion, so the pointers handed out stay valid while
// other libraries are added.
std::map<QString, OstraBridgeApi> gBridges;
std::map<QString, OstraControllerApi> gControllers;

}  // namespace

const OstraBridgeApi *loadOstraBridgeApi(const QString &libraryName, const OstraLogSink &log)
{
    std::lock_guard<std::mutex> lock(gMutex);
    auto found = gBridges.find(libraryName);
    if (found != gBridges.end())
        return &found->second;
    void *h = openLibrary(libraryName, log);
    // A failure is not remembered: the next call with this name tries again.
    if (h == nullptr)
        return nullptr;
    OstraBridgeApi api;
    const bool all = resolve(h, "FT_Close", api.FT_Close) && resolve(h, "FT_Read", api.FT_Read)
                     && resolve(h, "FT_Write", api.FT_Write) && resolve(h, "FT_ResetDevice", api.FT_ResetDevice)
                     && resolve(h, "FT_GetQueueStatus", api.FT_GetQueueStatus) && resolve(h, "FT_OpenEx", api.FT_OpenEx)
                     && resolve(h, "FT_SetBitMode", api.FT_SetBitMode)
                     && resolve(h, "FT_CreateDeviceInfoList", api.FT_CreateDeviceInfoList)
                     && resolve(h, "FT_GetDeviceInfoList", api.FT_GetDeviceInfoList);
    if (!all)
        return nullptr;
    return &gBridges.emplace(libraryName, api).first->second;
}

const OstraControllerApi *loadOstraControllerApi(const QString &libraryName, const OstraLogSink &log)
{
    std::lock_guard<std::mutex> lock(gMutex);
    auto found = gControllers.find(libraryName);
    if (found != gControllers.end())
        return &found->second;
    void *h = openLibrary(libraryName, log);
    if (h == nullptr)
        return nullptr;
    OstraControllerApi api;
    const bool all = resolve(h, "OstraCy_Create", api.create) && resolve(h, "OstraCy_Destroy", api.destroy)
                     && resolve(h, "OstraCy_DeviceCount", api.deviceCount) && resolve(h, "OstraCy_Open", api.open)
                     && resolve(h, "OstraCy_IsOpen", api.isOpen) && resolve(h, "OstraCy_DeviceName", api.deviceName)
                     && resolve(h, "OstraCy_BulkOut", api.bulkOut) && resolve(h, "OstraCy_BulkIn", api.bulkIn)
                     && resolve(h, "OstraCy_Reset", api.reset) && resolve(h, "OstraCy_Close", api.close);
    if (!all)
        return nullptr;
    return &gControllers.emplace(libraryName, api).first->second;
}
