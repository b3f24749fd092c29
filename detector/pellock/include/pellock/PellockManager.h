#pragma once
// The control-box manager behind the library's exports: its name tables, its log, the task
// commands and the state machine its job runs every 10 ms.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "fpd/EnumManager.h"
#include "fpd/HostApi.h"
#include "fpd/Log.h"
#include "fpd/Threads.h"
#include "pellock/BoxChannel.h"
#include "pellock/BoxPing.h"
#include "pellock/BoxScanner.h"

namespace pellock {

using TaskResultNotify = void (*)(int event, int command, int param, int length, void *data);
using ScanNotify = void (*)(const uint8_t *record);

enum PellockCmd : int { Cmd_Create = 1, Cmd_ReadRom = 2, Cmd_WriteRom = 3, Cmd_Upgrade = 4 };
enum PellockEvt : int {
    Evt_TaskSucceed = 1, Evt_TaskFailed = 2, Evt_TaskCancel = 3, Evt_DevOnline = 4, Evt_DevOffline = 5,
    Evt_PellockRom = 6,
};
enum PellockState : int {
    PELLOCK_STS_NULL, PELLOCK_STS_CREATED, PELLOCK_STS_OFFLINE, PELLOCK_STS_FINDING, PELLOCK_STS_FINDED,
    PELLOCK_STS_READY, PELLOCK_STS_READING_CFG_WITH_CMD, PELLOCK_STS_SETTING_CFG, PELLOCK_STS_SETTING_WIFI,
    PELLOCK_STS_RETRY_REST, PELLOCK_STS_UPGRADE_PREP, PELLOCK_STS_UPGRADE, PELLOCK_STS_UPGRADING,
    PELLOCK_STS_ANY, PELLOCK_STS_SAME,
};

// The address block of InitLibrary and Cmd_Create: host text at 20, box text at 84.
constexpr int kAddressBlockSize = 128;
constexpr int kHostTextAt = 20;
constexpr int kBoxTextAt = 84;

class DefManager {
public:
    virtual ~DefManager() = default;
    // The stored name, or the id as decimal text.
    virtual std::u16string GetName(int id) const;
    virtual void Initialize() = 0;

protected:
    std::map<int, std::u16string> names_;
};
class PellockCmdManager : public DefManager {
public:
    void Initialize() override;
};
class PellockEvtManager : public DefManager {
public:
    void Initialize() override;
};
class PellockEnumManager : public fpd::CEnumManager {
public:
    void Initialize() override;
};

class PellockManager : public CBoxChannel {
public:
    static constexpr uint32_t kStepMs = 10;
    static constexpr uint32_t kAnswerWaitMs = 3000;
    static constexpr uint32_t kPingGapMs = 1000;

    PellockManager();
    ~PellockManager() override;

    int Init(const uint8_t *block);
    void UnInit();
    int Invoke(int cmd, const fpd::CmdParam *params, int count);
    int Progress() const { return progress_.load(); }
    int ScanDevice(const char *ip);
    int RegisterScanNotify(ScanNotify notify);
    int RegisterTaskResultNotify(TaskResultNotify notify);

    void FireDeviceEvent(int event, int length, const void *data);
    void FireTaskResult(int event, int param, int length, const void *data);
    void SetState(int state);
    void SetProgress(int value);
    int State() const;
    std::u16string GetStateName(int state) const;
    void RunStep();

    const PellockCmdManager &Commands() const { return commands_; }
    // Where the log is written (beside the library).
    const std::u16string &LogPath() const { return logPath_; }

protected:
    void LogLine(LogLevel level, const std::string &text) override;
    std::string RomFieldLines(const uint8_t *rom, bool readAnswer) override;

private:
    void always(const std::string &text);
    void info(const std::string &text);
    void debug(const std::string &text);
    int openConnection();
    void logConnectionParameters();
    // Sets the state when it is still `from`; false when an export changed it meanwhile.
    bool commit(int from, int to, int *command = nullptr);
    void fireResult(int command, int event, int param, int length, const void *data);
    // 1 answered, 0 not, -1 no ping due yet (one a second at most).
    int pingBox();
    void failUpgrade(int from, int error);
    // The step's own waits end when the job is being stopped.
    bool stopping() const { return stopping_.load(); }

    void stepCreated();
    void stepOffline();
    void stepFinding();
    void stepFinded();
    void stepReady();
    void stepReadRom();
    void stepWriteRom();
    void stepUpgradePrep();
    void stepUpgrade();
    void stepUpgrading();
    bool pause(uint32_t ms);

    std::u16string logPath_;
    std::unique_ptr<CLog> log_;
    uint8_t writeRom_[kRomSize] = {};
    std::string hostIp_ = "192.168.8.188";
    int hostPort_ = 26665;
    std::string boxIp_ = "192.168.8.7";
    int boxPort_ = 6666;
    int upgradeReadRetries_ = 3;
    std::u16string packagePath_;
    uint32_t rebootMs_ = 0;
    uint8_t firmwareType_ = 0;
    uint8_t targetVersion_[4] = {};
    std::atomic<int> progress_{0};
    std::unique_ptr<IPing> ping_;
    PingReply pingReply_;
    uint32_t lastPingMs_ = 0;
    bool pinged_ = false;
    std::unique_ptr<IBoxConnection> ownedConnection_;
    int command_ = 0;
    fpd::CSimpleJobT<PellockManager> job_;
    int state_ = PELLOCK_STS_NULL;
    std::atomic<TaskResultNotify> notify_{nullptr};
    std::atomic<ScanNotify> scanNotify_{nullptr};
    std::mutex scannerLock_;
    std::unique_ptr<CScannerImpl> scanner_;  // made on first use
    CScannerImpl *scanner();
    static void forwardScanResult(const uint8_t *record);
    PellockEnumManager enums_;
    PellockCmdManager commands_;
    PellockEvtManager events_;
    mutable std::mutex lock_;
    std::atomic<bool> stopping_{false};
};

// The one manager, made by the first caller even when several call at once.
PellockManager &TheManager();

}  // namespace pellock
