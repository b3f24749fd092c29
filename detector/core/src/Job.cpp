/*
 * Runs state machines on threads of their own and keeps track of them for the whole process. A
 * CJob starts a thread on its function and registers with CJobManager, which lists the job's
 * machine in CFsmManager and counts highest-priority jobs. Stopping goes the other way: the job is
 * unregistered, the machine is asked to stop, the thread is joined and only then is the machine
 * uninitialised. CFsmManager also keeps a bounded log of recent text lines.
 */
#include "fpd/core/Job.h"

#include <algorithm>
#include <chrono>

#include "fpd/Log.h"
#include "fpd/core/Fsm.h"

namespace fpd {

// ---- CFsmManager ----------------------------------------------------------------------

// Made when the library loads, before the job manager (whose holder asks for it first), so gone
// after it; gone with the library also when the library is unloaded.
CFsmManager &CFsmManager::GetInstance() {
    static CFsmManager instance;
    return instance;
}

// The list holds plain pointers and does not own the machines, so each must be removed before it
// is destroyed. A null machine is refused with 0.
int32_t CFsmManager::AddFsm(CFsm *fsm) {
    if (!fsm) return 0;
    CAutoLock g(machinesLock_);
    machines_.push_back(fsm);
    return 1;
}

int32_t CFsmManager::RemoveFsm(CFsm *fsm) {
    CAutoLock g(machinesLock_);
    machines_.erase(std::remove(machines_.begin(), machines_.end(), fsm), machines_.end());
    return 0;
}

// Returns a copy, so a caller can walk it without holding the lock.
std::vector<CFsm *> CFsmManager::Machines() const {
    CAutoLock g(machinesLock_);
    return machines_;
}

bool CFsmManager::PushText(const WString &instance, uint32_t, int32_t state, WString text) {
    CAutoLock g(logLock_);
    text.resize(Utf16CutLength(text.data(), text.size(), kLogChars));
    // Once kLogLines entries are held, the oldest makes room for the new one.
    if (log_.size() >= kLogLines) log_.pop_front();
    log_.push_back({instance, GetLocalTimeText(), state, std::move(text)});
    return true;
}

std::vector<FsmLogEntry> CFsmManager::LogEntries() const {
    CAutoLock g(logLock_);
    return std::vector<FsmLogEntry>(log_.begin(), log_.end());
}

// ---- CJobManager ----------------------------------------------------------------------

// Made when the library loads, after the FSM manager it registers machines with, and gone
// before it.
struct JobManagerHolder {
    CJobManager *manager;
    JobManagerHolder() {
        CFsmManager::GetInstance();
        manager = new CJobManager;
    }
    ~JobManagerHolder() {
        delete manager;
        manager = nullptr;
    }
};
static JobManagerHolder g_jobManager;

CJobManager *CJobManager::GetInstance() { return g_jobManager.manager; }

CJobManager::~CJobManager() = default;

bool CJobManager::AddJob(CJob *job) {
    if (!job) return false;
    CAutoLock g(lock_);
    // The job's context is taken to be a CFsm, here and in CJob::Stop; a null context is simply
    // not listed.
    CFsmManager::GetInstance().AddFsm(static_cast<CFsm *>(job->Context()));
    if (job->Priority() == kHighestPriority) ++threadJobs_;
    return true;
}

// Must be paired with one AddJob, since the count drops whether or not the job was listed.
bool CJobManager::RemoveJob(CJob *job) {
    if (!job) return true;
    CAutoLock g(lock_);
    CFsmManager::GetInstance().RemoveFsm(static_cast<CFsm *>(job->Context()));
    if (job->Priority() == kHighestPriority) --threadJobs_;
    return true;
}

int32_t CJobManager::ThreadJobCount() const {
    CAutoLock g(lock_);
    return threadJobs_;
}

// ---- CJob -----------------------------------------------------------------------------

CJob::CJob(const char16_t *name, JobFunction function, void *context, int32_t priority, int32_t intervalMs,
           int32_t mode)
    : function_(function), context_(context), priority_(priority), mode_(mode), interval_(intervalMs) {
    if (name) {
        name_ = name;
        name_.resize(Utf16CutLength(name_.data(), name_.size(), 259));
    }
}

CJob::~CJob() { Stop(); }

// Fails unless the job is idle, has a function and uses its own thread. The limit on
// highest-priority jobs holds back a job of any priority.
bool CJob::Start() {
    if (!function_ || state_ != kJobIdle) return false;
    if (mode_ != kJobOwnThread) return false;
    CJobManager *manager = CJobManager::GetInstance();
    if (manager && manager->ThreadJobCount() >= kMaxHighPriorityJobs) return false;
    state_ = kJobStarting;
    {
        // Cleared before the thread exists; later, it could overwrite the true set by a function
        // that returned quickly and make Stop report a timeout.
        std::lock_guard<std::mutex> g(endLock_);
        ended_ = false;
    }
    // Thread priorities are not applied on this platform.
    thread_ = std::thread([this] {
        function_(context_);
        {
            std::lock_guard<std::mutex> g(endLock_);
            ended_ = true;
        }
        endCond_.notify_all();
    });
    state_ = kJobRunning;
    if (manager) manager->AddJob(this);
    OnStart();
    return true;
}

void CJob::Stop() {
    // OnStop runs even for an idle job, so it must cope with repeated calls, including the one
    // from the destructor.
    OnStop();
    if (state_ == kJobIdle) return;
    state_ = kJobStopping;
    if (CJobManager *manager = CJobManager::GetInstance()) manager->RemoveJob(this);
    auto *fsm = static_cast<CFsm *>(context_);
    // The request also posts a message, which wakes a loop blocked in Receive.
    if (fsm) fsm->RequestStop();
    bool joined = true;
    if (thread_.joinable()) {
        // A thread cannot join itself, so this case lets it go and leaves the machine initialised.
        if (thread_.get_id() == std::this_thread::get_id()) {
            // Called by the machine's own action: its loop ends after the message in hand and
            // the machine is uninitialised later, by its owner.
            thread_.detach();
            joined = false;
        } else {
            bool ended;
            {
                std::unique_lock<std::mutex> g(endLock_);
                // The bound only decides when the delay is logged. The join below still waits for
                // as long as the function takes.
                ended = endCond_.wait_for(g, std::chrono::milliseconds(stopBoundMs_), [this] { return ended_; });
            }
            if (!ended) {
                const char16_t *fmt = u"CJob::Stop, job '%s' did not end within %d ms, waiting for it";
                if (log_) log_->alarm(fmt, name_, int(stopBoundMs_));
                CFsmManager::GetInstance().PushLog(name_, GetTickCount32(), -1, fmt, name_, int(stopBoundMs_));
            }
            thread_.join();
        }
    }
    // Uninit deletes the block the loop works on, so it must follow the join.
    if (fsm && joined) fsm->Uninit();
    state_ = kJobIdle;
}

}  // namespace fpd
