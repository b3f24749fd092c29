// The SDK core as a host binds it: the library loaded by path, its seven entry points by name.
#pragma once

#include <dlfcn.h>

#include "fpd/HostApi.h"

namespace fpd {

struct HostCore {
    void *module = nullptr;
    TobrinCreateFn create = nullptr;
    TobrinDestroyFn destroy = nullptr;
    TobrinGetAttrFn getAttr = nullptr;
    TobrinSetAttrFn setAttr = nullptr;
    TobrinInvokeFn invoke = nullptr;
    TobrinAbortFn abort = nullptr;
    TobrinGetErrInfoFn getErrInfo = nullptr;

    HostCore() = default;
    // Loads the library at path (the library stays loaded for the process).
    explicit HostCore(const char *path) : module(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (!module) return;
        create = bind<TobrinCreateFn>("Create");
        destroy = bind<TobrinDestroyFn>("Destroy");
        getAttr = bind<TobrinGetAttrFn>("GetAttr");
        setAttr = bind<TobrinSetAttrFn>("SetAttr");
        invoke = bind<TobrinInvokeFn>("Invoke");
        abort = bind<TobrinAbortFn>("Abort");
        getErrInfo = bind<TobrinGetErrInfoFn>("GetErrInfo");
    }
    bool loaded() const { return module != nullptr; }
    // Every entry point was found.
    bool ok() const { return create && destroy && getAttr && setAttr && invoke && abort && getErrInfo; }

private:
    template <class F> F bind(const char *name) { return reinterpret_cast<F>(dlsym(module, name)); }
};

}  // namespace fpd
