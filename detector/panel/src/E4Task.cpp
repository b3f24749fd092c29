// The task stack of an E4 detector and the acknowledgement step record.
#include "fpd/panel/E4Task.h"

#include "fpd/Log.h"

namespace fpd {

namespace {

enum Decision : int { kPushOnTop = 0, kReplace = 1, kQueueBeneath = 2 };
constexpr int32_t kAnyTask = -1;
constexpr int32_t kAnyState = 4;
constexpr int kAttrTransaction = 5005;

struct ConflictRow {
    int32_t running, state, arriving;
    int decision;
    int32_t kind;
};
const ConflictRow kConflicts[] = {
    {kAnyTask, kAnyState, kTaskCmdReset, kReplace, kTaskCanceled},
    {kAnyTask, kAnyState, kTaskCmdDisconnect, kReplace, kTaskCanceled},
    {kAnyTask, kAnyState, kTaskCmdPowerOff, kReplace, kTaskCanceled},
    {kTaskCmdClear, kAnyState, kTaskCmdStopAcq, kPushOnTop, kTaskCanceled},
    {kTaskCmdStartAcq, kAnyState, kTaskCmdStopAcq, kPushOnTop, kTaskCanceled},
    {kTaskCmdForceContinuousAcq, kAnyState, kTaskCmdStopAcq, kPushOnTop, kTaskCanceled},
    {kTaskCmdUploadHistorical, 117, kTaskCmdStopUploadHistorical, kPushOnTop, kTaskCanceled},
    {kTaskCmdConnect, kAnyState, kTaskCmdStartAcq, kQueueBeneath, kTaskSucceeded},
    {kTaskCmdSyncStart, 2, kTaskCmdSyncCancel, kPushOnTop, kTaskCanceled},
    {kTaskCmdSleep, 63, kTaskCmdStartAcq, kReplace, kTaskFailed},
};

const char16_t kAutoTaskText[] =
    u"Task is started which is not emitted by user command, outer or AED image acquiring will trigger this event.";

}  // namespace

void CE4TaskManager::fill(TaskEntry &e, int32_t cmdId) {
    e.cmdId = cmdId;
    e.fsmState = host_->TaskFsmState();
    e.status = kTaskRunning;
    e.result = kTaskNoResult;
    e.startTick = GetTickCount32();
}

void CE4TaskManager::fireEnd(const TaskEntry &entry, int32_t kind, std::vector<PendingEvent> &out) {
    const WString name = host_->TaskCmdName(entry.cmdId);
    if (kind == kTaskSucceeded)
        out.push_back({4, u"Task succeed", entry.cmdId, 0, FormatWString(u"CDetectorE4::FireTaskSucceed: %s", name)});
    else if (kind == kTaskFailed)
        out.push_back({5, u"Task failed", entry.cmdId, 0, FormatWString(u"CDetectorE4::FireTaskFailed: %s", name)});
    else
        out.push_back({6, u"Task been canceled", entry.cmdId, 0, FormatWString(u"CDetectorE4::FireTaskCanceled: %s", name)});
}

int CE4TaskManager::BeginTask(int32_t cmdId, bool automatic) {
    std::vector<PendingEvent> events;
    int rc = kTaskBegun;
    int32_t replaced = 0;
    {
        CAutoLock g(lock_);
        CLog *log = host_->TaskLog();
        if (log) log->info(u"CDetectorE4::Current Task(s): %d", count_);
        auto autoStart = [&] {
            if (automatic)
                events.push_back({7, kAutoTaskText, cmdId, 0,
                                  FormatWString(u"CDetectorE4::FireAutoTaskStart: %s", host_->TaskCmdName(cmdId))});
        };
        if (count_ == 0) {
            fill(entries_[0], cmdId);
            count_ = 1;
            host_->SetTaskAttr(kAttrCurrentTask, cmdId);
            if (cmdId == kTaskCmdGainInit) host_->SetTaskAttr(kAttrTransaction, 1);
            if (cmdId == kTaskCmdDefectInit) host_->SetTaskAttr(kAttrTransaction, 2);
            if (cmdId == kTaskCmdGridInit) host_->SetTaskAttr(kAttrTransaction, 4);
            autoStart();
        } else if (count_ == 1) {
            TaskEntry &running = entries_[0];
            int decision = -1;
            int32_t kind = kTaskCanceled;
            if (automatic) {
                if (cmdId == kTaskCmdConnect && running.cmdId == kTaskCmdConnect) return kTaskIgnored;
                decision = cmdId == kTaskCmdStartAcq && running.cmdId == kTaskCmdConnect ? kQueueBeneath : kReplace;
            }
            const int32_t state = host_->TaskFsmState();
            for (const ConflictRow &row : kConflicts)
                if (row.arriving == cmdId && (row.running == kAnyTask || row.running == running.cmdId) &&
                    (row.state == kAnyState || row.state == state)) {
                    decision = row.decision;
                    kind = row.kind;
                    break;
                }
            if (decision == kReplace) {
                if (running.status == kTaskRunning) {
                    fireEnd(running, kind, events);
                    replaced = running.cmdId;
                }
                fill(entries_[0], cmdId);
                host_->SetTaskAttr(kAttrCurrentTask, cmdId);
                autoStart();
            } else if (decision == kQueueBeneath) {
                entries_[1] = entries_[0];
                fill(entries_[0], cmdId);
                count_ = 2;
                autoStart();
            } else if (decision == kPushOnTop) {
                fill(entries_[1], cmdId);
                count_ = 2;
                host_->SetTaskAttr(kAttrCurrentTask, cmdId);
                autoStart();
            } else {
                if (state == 2 || (state >= 43 && state <= 45)) {
                    if (log) log->info(u"CDetectorE4::Task No Result Error on %s", host_->TaskCmdName(running.cmdId));
                    if (running.status == kTaskRunning) {
                        host_->TaskPost(3, running.cmdId, 2);
                        running.status = kTaskEnded;
                        running.result = kTaskFailed;
                    }
                }
                rc = kTaskRefused;
            }
        } else {
            rc = kTaskRefused;
        }
    }
    // The host's callback may call back into the detector: raised outside the lock.
    for (const PendingEvent &e : events) {
        host_->TaskEvent(e.id, e.text, e.param, e.error);
        if (CLog *log = host_->TaskLog()) log->info(u"%s", e.logText);
    }
    if (replaced) host_->TaskReplaced(replaced, cmdId);
    return rc;
}

void CE4TaskManager::closeTransaction(int32_t transaction) {
    const int32_t opener = transaction == 1 ? kTaskCmdGainInit : transaction == 2 ? kTaskCmdDefectInit : kTaskCmdGridInit;
    host_->TaskPost(kTaskCanceled, opener, 0);
    host_->SetTaskAttr(kAttrTransaction, 0);
    host_->ClearTransactionAbort();
}

int CE4TaskManager::EndTask(int32_t kind, int32_t error) {
    CAutoLock g(lock_);
    if (count_ > 0 && current().status == kTaskRunning) {
        TaskEntry &e = current();
        if (e.cmdId == kTaskCmdWriteWifiSettings && kind == kTaskFailed && error == 30)
            host_->TaskPost(kTaskSucceeded, e.cmdId, 0);
        else
            host_->TaskPost(kind, e.cmdId, error);
        e.status = kTaskEnded;
        e.result = kind;
        return 0;
    }
    const int32_t transaction = host_->TaskAttr(kAttrTransaction);
    if (kind == kTaskCanceled && count_ == 0 && (transaction == 1 || transaction == 2 || transaction == 4)) {
        closeTransaction(transaction);
        return 0;
    }
    return 5;
}

int CE4TaskManager::PopTask() {
    CAutoLock g(lock_);
    if (count_ == 0) {
        const int32_t transaction = host_->TaskAttr(kAttrTransaction);
        if (transaction == 1 || transaction == 2) closeTransaction(transaction);
        return 0;
    }
    TaskEntry &top = current();
    if (top.status == kTaskRunning) return count_;
    top.status = kTaskPopped;
    if (count_ == 2 && top.result == kTaskSucceeded) {
        TaskEntry &beneath = entries_[0];
        for (const ConflictRow &row : kConflicts)
            if (row.arriving == top.cmdId && row.running == beneath.cmdId) {
                if (row.kind == kTaskCanceled) {
                    if (beneath.status == kTaskRunning) host_->TaskPost(kTaskCanceled, beneath.cmdId, 0);
                    beneath.status = kTaskEnded;
                    beneath.result = kTaskCanceled;
                }
                break;
            }
    }
    --count_;
    if (count_ > 0) host_->SetTaskAttr(kAttrCurrentTask, current().cmdId);
    return count_;
}

int32_t CE4TaskManager::GetCurrentTask() const {
    CAutoLock g(lock_);
    return count_ > 0 ? entries_[count_ - 1].cmdId : 0;
}

uint32_t CE4TaskManager::GetTaskElapsed() const {
    CAutoLock g(lock_);
    return count_ > 0 ? GetTickCount32() - entries_[count_ - 1].startTick : 0;
}

int CE4TaskManager::Count() const {
    CAutoLock g(lock_);
    return count_;
}

TaskEntry CE4TaskManager::Entry(int index) const {
    CAutoLock g(lock_);
    return index >= 1 && index <= 2 ? entries_[index - 1] : TaskEntry();
}

void CAckWaitState::Reset() {
    step = 1;
    result = 0;
    done = false;
    startTick = stepTick = GetTickCount32();
    timeoutMs = 0;
}

int CAckWaitState::Advance(int s, bool acknowledged) {
    if (s < step) return result = 2;
    if (!acknowledged) return result = 0;
    step = s + 1;
    stepTick = GetTickCount32();
    return result = 1;
}

}  // namespace fpd
