// A panel driver for tests of the SDK core. Its objects keep attribute values in memory,
// answer command 100 by raising the event its parameters describe, and raise event 1 when
// made (text: the work folder, param: the authority mask) and event 2 when destroyed.
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "fpd/IDetector.h"

#define TESTDRIVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum : int { kCmdRaiseEvent = 100, kCmdRaiseEventOnThread = 101 };

class TestDetector final : public fpd::IDetector {
public:
    TestDetector(DetectorEventCallback cb, int id) : callback_(cb), id_(id) {}
    ~TestDetector() {
        if (callback_) callback_(id_, 2, 1, "destroyed", id_, 0, 0, nullptr);
    }
    void Raise(int event, int level, const char *text, int param, int error, int length, void *data) {
        if (callback_) callback_(id_, event, level, text, param, error, length, data);
    }

    void OnDeviceFound(const fpd::DeviceFoundRecord *) override {}
    int GetAttr(int attrId, fpd::AttrValue *value) override {
        if (!value) return 20;
        std::lock_guard<std::mutex> g(lock_);
        auto it = attrs_.find(attrId);
        if (it == attrs_.end()) return 7;
        *value = it->second;
        return 0;
    }
    int SetAttr(int attrId, const fpd::AttrValue *value) override {
        if (!value) return 20;
        std::lock_guard<std::mutex> g(lock_);
        attrs_[attrId] = *value;
        return 0;
    }
    // Command 100 (and 101 from a thread of the driver): event, level, param, error from the
    // first four parameters' ints, the text from the first parameter, the data from the
    // fifth (a data-block parameter).
    int Invoke(int cmdId, fpd::CmdParam *params, int count) override {
        if (cmdId != kCmdRaiseEvent && cmdId != kCmdRaiseEventOnThread) return 7;
        if (!params || count != 5) return 18;
        auto raise = [&] {
            Raise(params[0].value.intValue, params[1].value.intValue, params[0].value.text,
                  params[2].value.intValue, params[3].value.intValue, static_cast<int>(params[4].dataLength),
                  params[4].data);
        };
        if (cmdId == kCmdRaiseEventOnThread) {
            std::thread(raise).join();
        } else {
            raise();
        }
        return 0;
    }
    int Abort() override { return 5; }
    int GetAttrCount(int *count) override {
        if (!count) return 20;
        std::lock_guard<std::mutex> g(lock_);
        *count = static_cast<int>(attrs_.size());
        return 0;
    }
    int GetAttrIdList(int *, int) override { return 20; }
    int GetAttrInfo(int, fpd::AttrInfo *) override { return 7; }
    int GetCmdCount(int *count) override {
        if (!count) return 20;
        *count = 2;
        return 0;
    }
    int GetCmdList(fpd::CmdInfo *, int) override { return 20; }
    int GetCmdParamCount(int, int *) override { return 7; }
    int GetCmdParamInfo(int, fpd::CmdParamDesc *, int) override { return 7; }
    int ApplyPendingReady() override { return 0; }
    int InitAttributes() override { return 0; }
    int InitFsm() override { return 0; }
    int DoInvoke(int, fpd::CmdParam *, int) override { return 0; }
    int AbortTransaction() override { return 5; }
    bool AlwaysTrue() override { return true; }
    bool CanOutputImage() override { return false; }
    void OnUnhandledMessage(int, int) override {}

private:
    DetectorEventCallback callback_;
    int id_;
    std::mutex lock_;
    std::map<int, fpd::AttrValue> attrs_;
};

}  // namespace

#ifndef TESTDRIVER_NO_EXPORTS
TESTDRIVER_EXPORT fpd::IDetector *CreateDetectorObj(const char *workDir, DetectorEventCallback callback,
                                                    int detectorId, int authority) {
#ifdef TESTDRIVER_NULL_OBJECT
    (void)workDir, (void)callback, (void)detectorId, (void)authority;
    return nullptr;
#else
    auto *d = new TestDetector(callback, detectorId);
    d->Raise(1, 0, workDir, authority, 0, 0, nullptr);
    return d;
#endif
}

TESTDRIVER_EXPORT void DestroyDetectorObj(fpd::IDetector *detector) {
    delete static_cast<TestDetector *>(detector);
}
#endif
