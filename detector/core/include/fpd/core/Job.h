#pragma once
// Jobs: a thread that runs a job function once with a context (the state machines' loops),
// the process-wide job manager and the FSM manager with the machines' in-memory log.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "fpd/SdkPort.h"
#include "fpd/Utils.h"

class CLog;

namespace fpd {

class CFsm;
typedef uint32_t (*JobFunction)(void *context);

enum JobMode : int32_t { kJobOwnThread = 0 };
enum JobState : int32_t { kJobIdle = 0, kJobStarting = 1, kJobRunning = 2, kJobStopping = 3 };

// One job in own-thread mode; its context is the CFsm whose loop the function runs. Stop
// asks the machine to stop, wakes it and joins the thread; a thread still running after
// kStopBoundMs is reported (alarm line) and joined all the same, never killed.
class CJob {
public:
    static constexpr uint32_t kStopBoundMs = 5000;
    static constexpr int kMaxHighPriorityJobs = 5;

    CJob(const char16_t *name, JobFunction function, void *context, int32_t priority, int32_t intervalMs,
         int32_t mode);
    CJob(const CJob &) = delete;
    CJob &operator=(const CJob &) = delete;
    virtual ~CJob();

    bool Start();
    void Stop();
    int32_t State() const { return state_.load(); }
    int32_t Priority() const { return priority_; }
    void *Context() const { return context_; }
    const WString &Name() const { return name_; }
    // Where the stop alarm goes besides the FSM log.
    void SetLog(CLog *log) { log_ = log; }
    void SetStopBound(uint32_t ms) { stopBoundMs_ = ms; }

protected:
    virtual bool OnStart() { return true; }
    virtual void OnStop() {}

private:
    JobFunction function_;
    void *context_;
    int32_t priority_;
    int32_t mode_;
    WString name_;
    std::atomic<int32_t> state_{kJobIdle};
    int32_t interval_;
    std::thread thread_;
    std::mutex endLock_;
    std::condition_variable endCond_;
    bool ended_ = true;
    CLog *log_ = nullptr;
    uint32_t stopBoundMs_ = kStopBoundMs;
};

// Registers started jobs with the FSM manager and counts the highest-priority ones.
class CJobManager {
public:
    static constexpr int32_t kHighestPriority = 2;
    // The process-wide manager; null before it is created and after it is gone.
    static CJobManager *GetInstance();
    virtual ~CJobManager();
    bool AddJob(CJob *job);
    bool RemoveJob(CJob *job);
    int32_t ThreadJobCount() const;

private:
    friend struct JobManagerHolder;
    CJobManager() = default;
    int32_t threadJobs_ = 0;
    mutable CSectionLock lock_;
};

struct FsmLogEntry {
    WString instance;
    WString time;  // "YYYY-MM-DD HH:MM:SS.mmm"
    int32_t state;
    WString text;
};

// The running machines and the last 1000 lines of their log.
class CFsmManager {
public:
    static constexpr size_t kLogLines = 1000;
    static constexpr size_t kLogChars = 259;  // longer texts are cut

    static CFsmManager &GetInstance();
    int32_t AddFsm(CFsm *fsm);
    int32_t RemoveFsm(CFsm *fsm);
    template <class... A>
    bool PushLog(const WString &instance, uint32_t tick, int32_t state, const char16_t *fmt, const A &...a) {
        return PushText(instance, tick, state, FormatWString(fmt, a...));
    }
    bool PushText(const WString &instance, uint32_t tick, int32_t state, WString text);
    std::vector<FsmLogEntry> LogEntries() const;
    std::vector<CFsm *> Machines() const;

private:
    CFsmManager() = default;
    std::vector<CFsm *> machines_;
    mutable CSectionLock machinesLock_;
    std::deque<FsmLogEntry> log_;
    mutable CSectionLock logLock_;
};

}  // namespace fpd
