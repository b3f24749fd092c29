// The panel's 512 bytes of custom user ROM: read with an event, and the masked write as read,
// merge, write and verify.
#include <algorithm>

#include "fpd/panel/DetectorE4.h"

namespace fpd {

namespace {
constexpr size_t kCustomRomSize = 512;
constexpr int32_t kEventCustomRom = 1014;
}  // namespace

int CDetectorE4::StartWriteCustomUserROM() {
    e4::CE4RequestT<e4::E4CMD_READ_CUSTOM_USER_ROM> request;
    return startDeviceTask(request, 6000, u"CDetectorE4::Write Custom User ROM");
}

int CDetectorE4::StartReadCustomUserROM() {
    e4::CE4RequestT<e4::E4CMD_READ_CUSTOM_USER_ROM> request;
    return startDeviceTask(request, 3000, u"CDetectorE4::Read Custom User ROM");
}

// Ends a custom ROM task: error 0 succeeds; a time-out (24) restores the state, anything else
// leaves Ready. The buffers go with the task.
int CDetectorE4::endCustomRomTask(int error, const WString &text, bool writeBuffers) {
    customUserRom_.clear();
    if (writeBuffers) {
        customRomData_.clear();
        customRomMask_.clear();
    }
    if (error == 0) {
        tasks_->EndTask(kTaskSucceeded, 0);
        ChangeDetectorState(kStateReady);
        return 1;
    }
    if (CLog *log = GetLog()) log->info(u"%s", text);
    tasks_->EndTask(kTaskFailed, error);
    if (error == kErrWaitResponse)
        RestorePreviousState();
    else
        ChangeDetectorState(kStateReady);
    return 1;
}

int CDetectorE4::WriteCustomUserROMSteps() {
    const int step = ackWait_.step;
    const uint8_t cmd = step == 2 ? e4::E4CMD_WRITE_CUSTOM_USER_ROM : e4::E4CMD_READ_CUSTOM_USER_ROM;
    const uint32_t limit = step == 3 ? 6000u : (step == 1 ? 3000u : 6000u) + static_cast<uint32_t>(subjoinDelayTime_);
    int result = kAckNone;
    if (!CheckAck(cmd, result)) {
        const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
        if (waited <= limit) return 0;
        return endCustomRomTask(
            kErrWaitResponse,
            FormatWString(u"CDetectorE4::Write Custom User ROM timeout in step%d:(time:%d)!", step, waited), true);
    }
    // The answer leaves the ring, so that the read-back is not mistaken for the first read.
    responses_.Clear();
    if (result != kAckOk)
        return endCustomRomTask(
            result, FormatWString(u"CDetectorE4::Write Custom User ROM filed in step%d, error code:%d", step, result),
            true);
    const bool buffers = customUserRom_.size() == kCustomRomSize && customRomData_.size() == kCustomRomSize &&
                         customRomMask_.size() == kCustomRomSize;
    if (step == 1) {
        if (!buffers)
            return endCustomRomTask(kErrProductUnknown,
                                    u"CDetectorE4::Write Custom User ROM filed in step1: PacketDataCheckFailed!", true);
        std::vector<uint8_t> merged(kCustomRomSize);
        for (size_t i = 0; i < kCustomRomSize; ++i) merged[i] = customRomMask_[i] ? customRomData_[i] : customUserRom_[i];
        e4::CE4Request_WriteCustomUserROM request(merged.data());
        if (SendCmd(request)) customRomData_ = merged;
        ackWait_.step = 2;
        ackWait_.stepTick = GetTickCount32();
        return 0;
    }
    if (step == 2) {
        e4::CE4RequestT<e4::E4CMD_READ_CUSTOM_USER_ROM> request;
        if (SendCmd(request)) ackWait_.stepTick = GetTickCount32();
        ackWait_.step = 3;
        return 0;
    }
    if (!buffers || customUserRom_ != customRomData_)
        return endCustomRomTask(kErrProductUnknown,
                                u"CDetectorE4::Write Custom User ROM filed in step3, Err_PacketDataCheckFailed!", true);
    return endCustomRomTask(0, WString(), true);
}

int CDetectorE4::WaitReadCustomUserROM() {
    int result = kAckNone;
    if (!CheckAck(e4::E4CMD_READ_CUSTOM_USER_ROM, result)) {
        const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
        if (waited <= 3000u + static_cast<uint32_t>(subjoinDelayTime_)) return 0;
        return endCustomRomTask(kErrWaitResponse,
                                FormatWString(u"CDetectorE4::Read Custom User ROM timeout:(time:%d)!", waited), false);
    }
    responses_.Clear();
    if (result != kAckOk)
        return endCustomRomTask(result, FormatWString(u"CDetectorE4::Read Custom User ROM filed, error code:%d", result),
                                false);
    if (customUserRom_.size() != kCustomRomSize)
        return endCustomRomTask(kErrProductUnknown, u"CDetectorE4::Read Custom User ROM filed: PacketDataCheckFailed!",
                                false);
    std::vector<uint8_t> rom = customUserRom_;
    if (CFpdEventManager *events = GetEventManager())
        events->FireEvent(kEventCustomRom, nullptr, 0, 0, rom.data(), static_cast<int32_t>(rom.size()));
    return endCustomRomTask(0, WString(), false);
}

}  // namespace fpd
