#include "exposuretool/TobrinBinding.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>

#include "exposuretool/NameTables.h"
#include "fpd/Log.h"
#include "exposuretool/ModuleFile.h"

namespace exposuretool {

void CompletionEvent::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

void CompletionEvent::Signal() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

bool CompletionEvent::Wait(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signalled_; })) return false;
    signalled_ = false;
    return true;
}

CTobrinBinding::CTobrinBinding(CLog *log) : log_(log) {}

CTobrinBinding::~CTobrinBinding() { Unload(); }

int CTobrinBinding::Load() {
    // Never a bare name, which would pick up whatever library of that name the process holds.
    const std::string file = ModuleFile("Tobrin.DLL");
    if (file.empty()) return kErrModuleMissing;
    module_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) return kErrModuleMissing;
    bool complete = true;
    auto find = [this, &complete](auto &slot, const char *name) {
        if (!complete) return;
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(module_, name));
        complete = slot != nullptr;
    };
    find(create_, "Create");
    find(destroy_, "Destroy");
    find(getAttr_, "GetAttr");
    find(setAttr_, "SetAttr");
    find(invoke_, "Invoke");
    find(abort_, "Abort");
    find(getErrInfo_, "GetErrInfo");
    find(getEnumItemsCount_, "GetEnumItemsCount");
    find(getEnumItemList_, "GetEnumItemList");
    find(scanOnce, "ScanOnce");
    find(registerScanNotify, "RegisterScanNotify");
    find(syncBoxCreate, "SyncBoxCreate");
    find(syncBoxDestroy, "SyncBoxDestroy");
    find(syncBoxBind, "SyncBoxBind");
    find(syncBoxGetBind, "SyncBoxGetBind");
    find(syncBoxGetTubeReadyTime, "SyncBoxGetTubeReadyTime");
    find(syncBoxSetTubeReadyTime, "SyncBoxSetTubeReadyTime");
    find(syncBoxGetState, "SyncBoxGetState");
    if (!complete) return kErrEntryMissing;
    loaded_ = true;
    return 0;
}

void CTobrinBinding::Unload() {
    DestroyObject();
    loaded_ = false;
    if (module_) {
        dlclose(module_);
        module_ = nullptr;
    }
    if (log_) log_->info(u"Destroy");
}

int CTobrinBinding::CreateObject(const std::string &workDir, TobrinEventCallback callback) {
    if (!loaded_) return kErrNotLoaded;
    int handle = 0;
    const int result = create_(workDir.c_str(), callback, &handle);
    handle_ = result == 0 && handle > 0 ? handle : 0;
    return result;
}

void CTobrinBinding::DestroyObject() {
    if (loaded_ && handle_ > 0) destroy_(handle_);
    handle_ = 0;
}

int CTobrinBinding::GetAttr(int id, void *area512) {
    if (!loaded_) {
        std::memset(area512, 0, 512);
        return kErrNotLoaded;
    }
    fpd::AttrValue value{};
    const int result = getAttr_(handle_, id, &value);
    std::memset(area512, 0, 512);
    if (result != 0) return result;
    if (value.type == fpd::kValueInt) std::memcpy(area512, &value.intValue, 4);
    else if (value.type == fpd::kValueFloat) std::memcpy(area512, &value.floatValue, 4);
    else if (value.type == fpd::kValueText) std::memcpy(area512, value.text, 512);
    return 0;
}

int CTobrinBinding::GetAttrInt(int id) {
    char area[512];
    GetAttr(id, area);
    int32_t value = 0;
    std::memcpy(&value, area, 4);
    return value;
}

std::string CTobrinBinding::GetAttrText(int id) {
    char area[512];
    GetAttr(id, area);
    return std::string(area, strnlen(area, sizeof area));
}

int CTobrinBinding::SetAttrInt(int id, int value) {
    if (!loaded_) return kErrNotLoaded;
    fpd::AttrValue v{};
    v.type = fpd::kValueInt;
    v.intValue = value;
    return setAttr_(handle_, id, &v);
}

int CTobrinBinding::SetAttrText(int id, const char *text) {
    if (!loaded_) return kErrNotLoaded;
    if (!text) return kErrNullText;
    fpd::AttrValue v{};
    v.type = fpd::kValueText;
    std::strncpy(v.text, text, sizeof v.text - 1);
    return setAttr_(handle_, id, &v);
}

std::string CTobrinBinding::ErrorText(int code) {
    if (!loaded_) return std::string();
    fpd::ErrInfo info{};
    if (getErrInfo_(code, &info) != 0) return std::string();
    return std::string(info.text, strnlen(info.text, sizeof info.text));
}

fpd::CmdParam CTobrinBinding::IntParam(int value) {
    fpd::CmdParam p{};
    p.kind = fpd::kParamValue;
    p.value.intValue = value;
    return p;
}

fpd::CmdParam CTobrinBinding::BlockParam(void *block, uint32_t length) {
    fpd::CmdParam p{};
    p.kind = fpd::kParamDataBlock;
    p.dataLength = length;
    p.data = block;
    return p;
}

int CTobrinBinding::Issue(int command, fpd::CmdParam *params, int count) {
    if (!loaded_) return kErrNotLoaded;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        pending_ = command;
    }
    if (log_) log_->info(u"Invoke command[%d]:%s", command, CommandName(command));
    return invoke_(handle_, command, params, count);
}

int CTobrinBinding::Wait(int issued, int timeoutMs) {
    if (issued != 1) return issued;
    if (!completion_.Wait(timeoutMs)) return kErrWaitTimeout;
    return Result();
}

int CTobrinBinding::Invoke(int command) { return Issue(command, nullptr, 0); }

int CTobrinBinding::InvokeAndWait(int command, int timeoutMs) {
    return InvokeParamsAndWait(command, nullptr, 0, timeoutMs);
}

int CTobrinBinding::InvokeParamsAndWait(int command, fpd::CmdParam *params, int count, int timeoutMs) {
    completion_.Reset();
    return Wait(Issue(command, params, count), timeoutMs);
}

int CTobrinBinding::InvokeCorrectOption(int value) {
    fpd::CmdParam p = IntParam(value);
    return Issue(kCmdSetCorrectOption, &p, 1);
}

int CTobrinBinding::InvokeSetRegions(uint8_t *block2048, int firstValue) {
    fpd::CmdParam p[2] = {IntParam(firstValue), BlockParam(block2048, kRegionBlockBytes)};
    return Issue(kCmdSetZorbActiveRegions, p, 2);
}

int CTobrinBinding::InvokeSetRegionsAndWait(uint8_t *block2048, int firstValue, int timeoutMs) {
    fpd::CmdParam p[2] = {IntParam(firstValue), BlockParam(block2048, kRegionBlockBytes)};
    return InvokeParamsAndWait(kCmdSetZorbActiveRegions, p, 2, timeoutMs);
}

int CTobrinBinding::ZorbRequest(fpd::CmdParam *twoParams) { return Issue(kCmdZorbRequest, twoParams, 2); }

int CTobrinBinding::ZorbRequestAndWait(int code, uint32_t length, void *block, int timeoutMs) {
    fpd::CmdParam p[2] = {IntParam(code), BlockParam(block, length)};
    return InvokeParamsAndWait(kCmdZorbRequest, p, 2, timeoutMs);
}

int CTobrinBinding::ReadSensitivity(uint8_t *block2) {
    fpd::CmdParam p[2] = {IntParam(kZorbReadSensitivity), BlockParam(block2, 2)};
    return Issue(kCmdZorbRequest, p, 2);
}

void CTobrinBinding::OnTaskResult(int event, int command, int errorCode) {
    if (event != kEvtTaskSucceeded && event != kEvtTaskFailed) return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        result_ = event == kEvtTaskSucceeded ? 0 : errorCode;
        wake = command == pending_;
    }
    if (wake) completion_.Signal();
}

int CTobrinBinding::PendingCommand() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return pending_;
}

int CTobrinBinding::Result() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return result_;
}

}  // namespace exposuretool

namespace exposuretool {

int MakeBinding(CLog *log, TobrinScanCallback scanCallback, std::unique_ptr<CTobrinBinding> &binding) {
    if (log) {
        const std::u16string rule(82, u'*');
        log->info(u"%s", rule);
        log->info(u"* ServiceTool Version[ %s ]", std::string(kToolVersion));
        log->info(u"* Exposure-control service tool of the Quillon suite");
        log->info(u"%s", rule);
    }
    binding = std::make_unique<CTobrinBinding>(log);
    int result = binding->Load();
    if (result != 0) {
        if (log) log->info(u"Initialize failed, error code : %d", result);
        binding.reset();
        return result;
    }
    result = binding->registerScanNotify(scanCallback);
    if (result != 0) binding.reset();
    return result;
}

}  // namespace exposuretool
