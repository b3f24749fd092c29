#pragma once
// The table-driven state-machine engine. A machine takes messages from any thread and runs
// its loop on its own job thread; every message and every poll tick is offered first to the
// rows of the global state, then to those of the current state.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "fpd/SdkPort.h"
#include "fpd/Utils.h"
#include "fpd/core/Job.h"
#include "fpd/core/MsgQueue.h"

namespace fpd {

constexpr uint32_t FSM_STATE_GLOBAL = 4;
constexpr int32_t FSM_MSG_ANY = 1;
constexpr int32_t FSM_MSG_NONE = 0x7FFFFFFE;
constexpr uint32_t FSM_TABLE_END = 0xFFFF;
constexpr uint32_t FSM_MAGIC = 0x5A5A5A5A;
constexpr uint32_t FSM_NO_TICKS = 0xFFFFFFFF;

struct FsmData;
typedef int (*FsmGuard)(FsmData *);
typedef void (*FsmAction)(FsmData *);
typedef void (*FsmUnhandledCallback)(void *context, int state, int message);
typedef void (*FsmSettledCallback)(void *context);
typedef void (*FsmWaitingCallback)(void *context);

// A transition row: a nonzero guard result (or no guard) takes the row; next state 0 or the
// row's own state keeps the state, so the guard runs as an action.
struct FsmTransEntry {
    uint32_t state;
    int32_t message;
    FsmGuard guard;
    uint32_t next;
};

// An entry/exit row; only a state's first row is used.
struct FsmEneEntry {
    uint32_t state;
    FsmAction enter;
    int32_t post;  // posted after enter unless FSM_MSG_NONE
    FsmAction exit;
};

// A table: its name and rows up to a row whose state is FSM_TABLE_END.
template <class Row> struct FsmTableT {
    const char16_t *name;
    const Row *rows;
};
using FsmTransTable = FsmTableT<FsmTransEntry>;
using FsmEneTable = FsmTableT<FsmEneEntry>;

// One machine's structure. The creator allocates it; a successful Init takes ownership.
struct FsmData {
    static constexpr size_t kNameChars = 259;  // longer names are cut

    uint32_t marker = 0;
    std::atomic<bool> stop{false};
    std::atomic<int32_t> status{0};  // 0 none, 1 initialising, 2 idle, 3 running
    WString fsmName, instanceName, eneTableName, transTableName;
    void *context = nullptr;
    std::atomic<int32_t> currentState{0};
    int32_t previousState = 0;
    int32_t lastMessage = 0;
    uint32_t pollInterval = 0;
    uint32_t stateEntryTick = 0;
    uint32_t maxExecution = 0;
    DBTimeStamp maxExecutionTime;
    int32_t maxExecutionState = 0;
    int32_t maxExecutionMessage = 0;
    uint32_t maxInterval = 0;
    DBTimeStamp maxIntervalTime;
    int32_t maxIntervalState = 0;
    uint32_t executionWarning = 0;
    uint32_t slotSize = 0;
    std::unique_ptr<FsmMsgQueue> queue;
    std::unique_ptr<FsmMsgBuffer> received;
    std::unique_ptr<FsmMsgBuffer> sending;
    int32_t pendingMessage = FSM_MSG_NONE;
    // Rows grouped by state (each group contiguous, a table end after the last) and each
    // state's first row.
    std::vector<FsmTransEntry> transRows;
    std::vector<FsmEneEntry> eneRows;
    std::vector<const FsmTransEntry *> transIndex;
    std::vector<const FsmEneEntry *> eneIndex;

    // The message being dispatched.
    const FsmMsgBuffer &Message() const { return *received; }
};

class CFsm {
public:
    CFsm() = default;
    CFsm(const CFsm &) = delete;
    CFsm &operator=(const CFsm &) = delete;
    ~CFsm();

    // Refuses (false, logged) a missing transition table, a second Init, a payload size
    // outside 8..504 and tables that name a state at or above the state count or the global
    // state as a start or next state. On success it owns data.
    bool Init(FsmData *data, const char16_t *fsmName, const char16_t *instanceName, const FsmEneTable *eneTable,
              const FsmTransTable *transTable, void *context, uint32_t startState, uint32_t pollMs,
              uint32_t payloadSize, uint32_t stateCount, uint32_t executionWarningMs);
    bool IsInitialized() const;
    void SetUnhandledMsgCallback(FsmUnhandledCallback callback) { unhandled_ = callback; }
    // Called on the machine's thread after a message or tick once no further message waits.
    void SetSettledCallback(FsmSettledCallback callback) { settled_ = callback; }
    // Called on the machine's thread past its stop check, just before it waits for the next
    // message or tick; a test seam.
    void SetWaitingCallback(FsmWaitingCallback callback) { waiting_ = callback; }
    void PostMsg(int32_t id);
    void PostMsgEx(int32_t id, int32_t data, int32_t dataEx);
    // The loop: the job function of the machine's job, with the CFsm as context.
    static uint32_t Run(void *fsm);
    void Uninit();
    int32_t GetPendingMsg() const;
    // Sets the stop flag and wakes the loop with message 0; true when the flag was already set.
    bool RequestStop();
    bool StopRequested() const;
    int32_t CurrentState() const;
    int32_t Status() const;
    FsmData *Data() const { return data_; }

private:
    uint32_t loop();
    int dispatch(uint32_t state);
    void transition(uint32_t next);
    void enter(uint32_t state);
    void exit(uint32_t state);
    void post(uint32_t length, int32_t id, int32_t data, int32_t dataEx);
    void checkExecutionTime(uint32_t start, uint32_t end);
    void checkIntervalTime(uint32_t previousEnd, uint32_t start);
    template <class... A> void log(const char16_t *fmt, const A &...a) {
        CFsmManager::GetInstance().PushLog(data_ ? data_->instanceName : WString(), GetTickCount32(),
                                           data_ ? data_->currentState.load() : -1, fmt, a...);
    }

    FsmData *data_ = nullptr;
    FsmUnhandledCallback unhandled_ = nullptr;
    FsmSettledCallback settled_ = nullptr;
    FsmWaitingCallback waiting_ = nullptr;
    mutable CSectionLock postLock_;
};

}  // namespace fpd
