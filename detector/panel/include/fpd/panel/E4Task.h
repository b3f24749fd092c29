#pragma once
// Tasks of an E4 detector: the two-deep task stack with its conflict rules, and the step
// record of the handlers that wait for acknowledgements.
#include <cstdint>
#include <vector>

#include "fpd/SdkPort.h"
#include "fpd/Utils.h"

class CLog;

namespace fpd {

enum TaskResultKind : int32_t { kTaskNoResult = 0, kTaskSucceeded = 2, kTaskFailed = 3, kTaskCanceled = 4 };
enum TaskStatus : int32_t { kTaskPopped = 0, kTaskRunning = 1, kTaskEnded = 3 };
enum TaskBegin : int { kTaskIgnored = 0, kTaskBegun = 1, kTaskRefused = 5 };
// Command ids the task rules name.
enum TaskCmd : int32_t {
    kTaskCmdConnect = 2, kTaskCmdDisconnect = 3, kTaskCmdSleep = 4, kTaskCmdReset = 8,
    kTaskCmdClear = 1001, kTaskCmdStartAcq = 1004, kTaskCmdStopAcq = 1005, kTaskCmdForceContinuousAcq = 1007,
    kTaskCmdSyncStart = 1013, kTaskCmdSyncCancel = 1014, kTaskCmdUploadHistorical = 2028,
    kTaskCmdStopUploadHistorical = 2029, kTaskCmdWriteWifiSettings = 2023, kTaskCmdGainInit = 3002,
    kTaskCmdDefectInit = 3007, kTaskCmdPowerOff = 3029, kTaskCmdGridInit = 3036,
};
constexpr int kAttrCurrentTask = 5004;

// What the task manager needs of its detector.
class ITaskHost {
public:
    virtual int32_t TaskFsmState() const = 0;
    virtual void TaskPost(int32_t message, int32_t data, int32_t dataEx) = 0;
    virtual void TaskEvent(int32_t id, const char16_t *text, int32_t param, int32_t error) = 0;
    virtual WString TaskCmdName(int32_t cmdId) const = 0;
    virtual int32_t TaskAttr(int id) const = 0;
    virtual void SetTaskAttr(int id, int32_t value) = 0;
    virtual void ClearTransactionAbort() = 0;
    virtual CLog *TaskLog() const = 0;
    // A begin replaced the running task (its end raised already), outside the lock.
    virtual void TaskReplaced(int32_t /*cmdId*/, int32_t /*arriving*/) {}

protected:
    ~ITaskHost() = default;
};

struct TaskEntry {
    int32_t cmdId = 0;
    int32_t fsmState = 0;
    int32_t status = kTaskPopped;
    int32_t result = kTaskNoResult;
    uint32_t startTick = 0;
};

class CE4TaskManager {
public:
    explicit CE4TaskManager(ITaskHost *host) : host_(host) {}
    CE4TaskManager(const CE4TaskManager &) = delete;
    CE4TaskManager &operator=(const CE4TaskManager &) = delete;

    // 1 begun, 0 ignored, 5 refused. Events a begin raises (a replaced task's end, an
    // automatic start) are raised after the lock is released, in order.
    int BeginTask(int32_t cmdId, bool automatic);
    // 0 when a task or an open transaction was ended, 5 when there was nothing to end.
    int EndTask(int32_t kind, int32_t error);
    int PopTask();
    int32_t GetCurrentTask() const;
    uint32_t GetTaskElapsed() const;
    int Count() const;
    TaskEntry Entry(int index) const;  // 1 bottom, 2 top

private:
    struct PendingEvent {
        int32_t id;
        const char16_t *text;
        int32_t param, error;
        WString logText;
    };
    void closeTransaction(int32_t transaction);
    void fireEnd(const TaskEntry &entry, int32_t kind, std::vector<PendingEvent> &out);
    void fill(TaskEntry &e, int32_t cmdId);
    TaskEntry &current() { return entries_[count_ - 1]; }

    ITaskHost *host_;
    mutable CSectionLock lock_;
    TaskEntry entries_[2];
    int count_ = 0;
};

// The step record of a waiting handler.
class CAckWaitState {
public:
    CAckWaitState() { Reset(); }
    void Reset();
    // 2 when step is below the current step; 0 when not acknowledged; else moves to step + 1
    // and answers 1.
    int Advance(int step, bool acknowledged);

    int step = 1;
    int result = 0;
    bool done = false;
    uint32_t startTick = 0;
    uint32_t stepTick = 0;
    uint32_t timeoutMs = 0;
};

}  // namespace fpd
