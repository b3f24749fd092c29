#pragma once
// The tool's binding to the SDK core Tobrin, loaded by name at run time: its eighteen entry
// points, the attribute and command wrappers, and the wait for a pending command's result.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "fpd/HostApi.h"
#include "fpd/HostScanSync.h"

class CLog;

namespace exposuretool {

constexpr char kToolVersion[] = "1.0.4.30";

// Codes of the binding itself; their texts come from the core like its own.
constexpr int kErrNotLoaded = 6;
constexpr int kErrEntryMissing = 7;
constexpr int kErrModuleMissing = 9;
constexpr int kErrNullText = 20;
constexpr int kErrWaitTimeout = 22;

constexpr int kCmdConnect = 2;
constexpr int kCmdDisconnect = 3;
constexpr int kCmdSetCorrectOption = 6;
constexpr int kCmdWriteUserROM = 2002;
constexpr int kCmdWriteWifiSettings = 2023;
constexpr int kCmdReadWifiSettings = 2024;
constexpr int kCmdSetZorbActiveRegions = 3051;
constexpr int kCmdZorbRequest = 3056;
constexpr int kCmdQueryZorbActiveRegions = 3069;
constexpr int kEvtTaskSucceeded = 4;
constexpr int kEvtTaskFailed = 5;
constexpr int kZorbReadSensitivity = 1536;
constexpr int kRegionBlockBytes = 2048;

// An auto-reset event: Signal wakes one Wait and clears itself.
class CompletionEvent {
public:
    void Reset();
    void Signal();
    // False on time-out.
    bool Wait(int timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

class CTobrinBinding {
public:
    explicit CTobrinBinding(CLog *log = nullptr);
    ~CTobrinBinding();
    CTobrinBinding(const CTobrinBinding &) = delete;
    CTobrinBinding &operator=(const CTobrinBinding &) = delete;

    // Loads "Tobrin" from the module path: 0, kErrModuleMissing or kErrEntryMissing.
    int Load();
    void Unload();
    bool IsLoaded() const { return loaded_; }

    int CreateObject(const std::string &workDir, TobrinEventCallback callback);
    void DestroyObject();
    int Handle() const { return handle_; }

    // Copies the integer, the float's bytes or the 512 text bytes; 512 zero bytes on failure.
    int GetAttr(int id, void *area512);
    int GetAttrInt(int id);
    std::string GetAttrText(int id);
    int SetAttrInt(int id, int value);
    int SetAttrText(int id, const char *text);
    std::string ErrorText(int code);

    int Invoke(int command);
    int InvokeAndWait(int command, int timeoutMs);
    int InvokeCorrectOption(int value);
    int InvokeSetRegions(uint8_t *block2048, int firstValue);
    int InvokeSetRegionsAndWait(uint8_t *block2048, int firstValue, int timeoutMs);
    int ZorbRequest(fpd::CmdParam *twoParams);
    int ZorbRequestAndWait(int code, uint32_t length, void *block, int timeoutMs);
    int ReadSensitivity(uint8_t *block2);
    // Any command with parameters, waited for like InvokeAndWait.
    int InvokeParamsAndWait(int command, fpd::CmdParam *params, int count, int timeoutMs);

    // From the SDK callback: events 4 and 5 store the result; the pending command's wakes the waiter.
    void OnTaskResult(int event, int command, int errorCode);

    int PendingCommand() const;
    int Result() const;

    // Entry points the pages call directly while the binding is loaded.
    TobrinScanOnceFn scanOnce = nullptr;
    TobrinRegisterScanNotifyFn registerScanNotify = nullptr;
    TobrinSyncBoxCreateFn syncBoxCreate = nullptr;
    TobrinSyncBoxDestroyFn syncBoxDestroy = nullptr;
    TobrinSyncBoxBindFn syncBoxBind = nullptr;
    TobrinSyncBoxGetBindFn syncBoxGetBind = nullptr;
    TobrinSyncBoxGetTubeReadyTimeFn syncBoxGetTubeReadyTime = nullptr;
    TobrinSyncBoxSetTubeReadyTimeFn syncBoxSetTubeReadyTime = nullptr;
    TobrinSyncBoxGetStateFn syncBoxGetState = nullptr;

    static fpd::CmdParam IntParam(int value);
    static fpd::CmdParam BlockParam(void *block, uint32_t length);

private:
    int Issue(int command, fpd::CmdParam *params, int count);
    int Wait(int issued, int timeoutMs);

    CLog *log_;
    bool loaded_ = false;
    void *module_ = nullptr;
    TobrinCreateFn create_ = nullptr;
    TobrinDestroyFn destroy_ = nullptr;
    TobrinGetAttrFn getAttr_ = nullptr;
    TobrinSetAttrFn setAttr_ = nullptr;
    TobrinInvokeFn invoke_ = nullptr;
    TobrinAbortFn abort_ = nullptr;
    TobrinGetErrInfoFn getErrInfo_ = nullptr;
    TobrinGetEnumItemsCountFn getEnumItemsCount_ = nullptr;
    TobrinGetEnumItemListFn getEnumItemList_ = nullptr;
    int handle_ = 0;
    CompletionEvent completion_;
    mutable std::mutex stateMutex_;
    int pending_ = 0;
    int result_ = 0;
};

}  // namespace exposuretool

#include <memory>

namespace exposuretool {

// Makes the binding at the first connect: the banner lines, Load, then the scan callback.
// On failure the binding is gone again and the code is returned.
int MakeBinding(CLog *log, TobrinScanCallback scanCallback, std::unique_ptr<CTobrinBinding> &binding);

}  // namespace exposuretool
