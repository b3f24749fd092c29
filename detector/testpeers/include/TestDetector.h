/*
 * Gives tests a detector whose start-up results and command results they can set, and which
 * records what reaches it. InitFsm builds a small state machine and runs it on its own job;
 * messages the machine does not handle come back through OnUnhandledMessage and are kept under a
 * lock for the test to read.
 */
#pragma once
// A detector class for tests of the driver core: its main state machine has the states
// 0 to 4 (4 global); message 10 moves 0 -> 2, 11 moves 2 -> 3, 12 moves back to 0.
#include <atomic>
#include <mutex>
#include <vector>

#include "fpd/core/DetectorBase.h"

class TestDetector : public fpd::CDetectorBase {
public:
    // Results the next objects give for InitAttributes and InitFsm.
    static std::atomic<int> initAttributesResult;
    // Shared by all objects and not reset by this class, so a value set by one test stays until it
    // is changed.
    static std::atomic<int> initFsmResult;

    std::atomic<int> doInvokeResult{0};
    std::vector<int> invoked;

    ~TestDetector() override {
        // Stopped here because the machine's thread uses unhandledLock_ and unhandled_, which are
        // gone before the base destructor runs.
        if (fsmJob_) fsmJob_->Stop();
    }
    int InitAttributes() override { return initAttributesResult; }
    int InitFsm() override {
        if (int rc = initFsmResult) {
            GetLog()->alarm(u"Initialize detector FSM failed, ID = %d, work_dir = '%s'", GetId(), WorkDir());
            return rc;
        }
        // Static, so the table passed to Init outlives this call.
        static const fpd::FsmTransEntry rows[] = {
            {0, 10, nullptr, 2}, {2, 11, nullptr, 3}, {2, 12, nullptr, 0}, {3, 12, nullptr, 0},
            {fpd::FSM_TABLE_END, 0, nullptr, 0},
        };
        static const fpd::FsmTransTable table{u"TestTable", rows};
        fsm_.reset(new fpd::CFsm);
        if (!fsm_->Init(new fpd::FsmData, u"TEST_FSM", u"test", nullptr, &table, this, 0, fpd::FSM_NO_TICKS, 16, 5,
                        5000))
            return -1;
        // Set before the job starts, so the running machine has it from its first message.
        fsm_->SetUnhandledMsgCallback(&fpd::DispatchUnhandledMessage);
        fsmJob_.reset(new fpd::CJob(u"test", &fpd::CFsm::Run, fsm_.get(), 0, 0, 0));
        return fsmJob_->Start() ? 0 : -1;
    }
    int DoInvoke(int cmdId, fpd::CmdParam *params, int count) override {
        invoked.push_back(cmdId);
        if (cmdId == 3008 && count == 2)
            return LoadTemporaryDefectFile(fpd::AnsiToWString(params[0].value.text), params[1].value.intValue);
        return doInvokeResult;
    }
    int AbortTransaction() override { return 5; }
    // Called on the machine's thread.
    void OnUnhandledMessage(int state, int message) override {
        std::lock_guard<std::mutex> g(unhandledLock_);
        unhandled_.push_back({state, message});
    }

    fpd::CFsm *Fsm() const { return fsm_.get(); }
    std::vector<std::pair<int, int>> Unhandled() const {
        // Returns a copy made under the lock, since the machine's thread may be appending.
        std::lock_guard<std::mutex> g(unhandledLock_);
        return unhandled_;
    }

private:
    mutable std::mutex unhandledLock_;
    std::vector<std::pair<int, int>> unhandled_;
};
