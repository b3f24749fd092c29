// Service tasks: configuration read and write with the panel's self-initialisation, recover,
// sleep and wake-up, reset, humidity and temperature, sync box control, power off, deep
// sleep and wake-on-LAN.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <thread>

#include "fpd/panel/DetectorE4.h"

namespace fpd {

namespace {

constexpr uint32_t kSelfInitQuietMs = 6000;
constexpr uint32_t kSelfInitLimitMs = 90000;

}  // namespace

// ---- shared shapes ------------------------------------------------------------------------

bool CDetectorE4::startStep(e4::CE4Request &request, int32_t owner) {
    ChangeDetectorState(kStateBusy);
    ClearAckQueue();
    if (SendCmd(request)) return true;
    endOwnTask(owner, kTaskFailed, kErrTaskTimeout);
    RestorePreviousState();
    return false;
}

void CDetectorE4::endOwnTask(int32_t owner, int32_t kind, int32_t error) {
    if (owner != 0) {
        const int32_t current = tasks_->GetCurrentTask();
        if (current != owner) {
            if (CLog *log = GetLog())
                log->info(u"CDetectorE4::Task %d gave way to %d: its end (%d) is not that one's", owner, current, kind);
            return;
        }
    }
    tasks_->EndTask(kind, error);
}

bool CDetectorE4::beginConfigTask(std::initializer_list<int32_t> commands) {
    const int32_t current = tasks_->GetCurrentTask();
    for (int32_t cmd : commands)
        if (cmd == current) {
            configTask_ = cmd;
            return true;
        }
    if (CLog *log = GetLog())
        log->info(u"CDetectorE4::Configuration command %d gave way to %d before it began", *commands.begin(), current);
    return false;
}

// 1 acknowledged without error, 0 waiting, -1 failed or timed out (task ended).
int CDetectorE4::waitAck(uint8_t cmd, uint32_t waitMs, const char16_t *failText, const char16_t *timeoutText,
                         bool post96, int &result, int32_t owner) {
    result = kAckNone;
    const bool acknowledged = CheckAck(cmd, result);
    ackWait_.Advance(1, acknowledged);
    CLog *log = GetLog();
    if (!acknowledged) {
        const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
        if (waited <= waitMs + static_cast<uint32_t>(subjoinDelayTime_)) return 0;
        if (log && timeoutText) log->debug(timeoutText, static_cast<int>(waited));
        if (post96) PostFsm(96);
        endOwnTask(owner, kTaskFailed, kErrWaitResponse);
        RestorePreviousState();
        return -1;
    }
    if (result == kAckOk) return 1;
    if (log && failText) log->info(failText, result);
    if (post96) PostFsm(96);
    endOwnTask(owner, kTaskFailed, result);
    ChangeDetectorState(kStateReady);
    return -1;
}

int CDetectorE4::WaitSimpleAck() { return simpleAck(nullptr); }

// The answer to the last request within the command wait; keepOpen, when given, may keep the
// task open after a success (true).
int CDetectorE4::simpleAck(bool (CDetectorE4::*keepOpen)()) {
    const uint8_t cmd = lastRequest_.Cmd.Get();
    int result = kAckNone;
    const bool acknowledged = CheckAck(cmd, result);
    ackWait_.Advance(1, acknowledged);
    CLog *log = GetLog();
    if (!acknowledged) {
        const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
        if (waited <= cmdWaitMs_ + static_cast<uint32_t>(subjoinDelayTime_)) return 0;
        if (log) log->debug(u"CDetectorE4::WaitAck:%d, setWait:%d", static_cast<int>(waited), static_cast<int>(cmdWaitMs_));
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        RestorePreviousState();
        return 1;
    }
    if (result != kAckOk) {
        tasks_->EndTask(kTaskFailed, result);
    } else {
        ackWait_.Reset();
        if (log) log->debug(u"CDetectorE4::Wait ACK: return CMD code %x", static_cast<int>(cmd));
        if (keepOpen && (this->*keepOpen)()) return 1;
        tasks_->EndTask(kTaskSucceeded, 0);
    }
    ChangeDetectorState(kStateReady);
    return 1;
}

// ---- configuration --------------------------------------------------------------------------

int CDetectorE4::StartReadDConfig() {
    // A read-back after a write carries the write's task; a read of its own begins one.
    const bool readBack = FsmState() == 15;
    if (!readBack && !beginConfigTask({2001, 2030})) return 0;
    ChangeDetectorState(kStateBusy);
    sleepUnlessStopping(1000);
    ClearAckQueue();
    e4::CE4Request_ReadDRConfig read;
    if (SendCmd(read)) return 1;
    if (readBack) PostFsm(187);
    endOwnTask(configTask_, kTaskFailed, kErrTaskTimeout);
    RestorePreviousState();
    return 0;
}

int CDetectorE4::DConfigReading() {
    int result = kAckNone;
    const int32_t owner = configTask_;
    const int rc = waitAck(e4::E4CMD_READ, 6000, u"CDetectorE4::ReadDConfig failed, error code:%d",
                           u"CDetectorE4::ReadDConfig timeout %d", false, result, owner);
    if (rc <= 0) return rc < 0 ? 1 : 0;
    CDataBlock block;
    responses_.FindFirst(
        [](const CDataBlock &b) {
            return b.data && e4::CE4Response(b.data, static_cast<uint16_t>(b.length)).Cmd() == e4::E4CMD_READ;
        },
        block);
    const int applied = AfterRead(true, false, e4::CE4Response(block.data, static_cast<uint16_t>(block.length)));
    CLog *log = GetLog();
    if (applied != kAckOk) {
        if (log) log->warn(u"%s", WString(u"CDetectorE4::AfterRead failed!"));
        endOwnTask(owner, kTaskFailed, applied);
    } else {
        if (log) {
            log->debug(u"%s", WString(u"CDetectorE4::DConfigReading: get ReadDConfig data"));
            log->debug(u"CDetectorE4::Current CorrectionOption:0x%x", getInt(kAttrCurrentCorrectOption));
        }
        LogModeAndParameter(UserConfig());
        pendingCommand_ = 0;
        endOwnTask(owner, kTaskSucceeded, 0);
    }
    // A task that took the read's place keeps the detector's state its own.
    if (tasks_->GetCurrentTask() == owner || tasks_->GetCurrentTask() == 0) ChangeDetectorState(kStateReady);
    return 1;
}

int CDetectorE4::startWriteUserConfig(uint8_t cmd) {
    if (!beginConfigTask({cmd == e4::E4CMD_WRITE_ROM_T ? 2002 : 2031})) return 0;
    takeWrittenTexts(userWrite_);
    e4::DRConfig w;
    {
        CAutoLock g(configLock_);
        w = userWrite_;
    }
    // Bytes the record does not decode keep what the panel sent.
    packed_ = rawUser_;
    e4::CE4Request_WriteDRConfig write(cmd == e4::E4CMD_WRITE_ROM_T ? 1 : 0, w, packed_.data());
    if (!startStep(write, configTask_)) return 0;
    LogModeAndParameter(w);
    if (cmd == e4::E4CMD_WRITE_ROM_T)
        if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::StartWriteRomTDConfig: Send WriteRomTDConfig CMD"));
    return 1;
}

int CDetectorE4::StartWriteDConfig() { return startWriteUserConfig(e4::E4CMD_WRITE); }
int CDetectorE4::StartWriteRomTDConfig() { return startWriteUserConfig(e4::E4CMD_WRITE_ROM_T); }

int CDetectorE4::StartRecover() {
    if (!beginConfigTask({2007})) return 0;
    cmdWaitMs_ = 6000;
    e4::CE4Request recover;
    recover.Cmd.Set(e4::E4CMD_RESET_ROM);
    if (!startStep(recover, configTask_)) return 0;
    if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::StartRecover: send Recover CMD"));
    return 1;
}

int CDetectorE4::waitWrite(uint8_t cmd, const char16_t *failText, const char16_t *timeoutText, const char16_t *okText) {
    int result = kAckNone;
    const int rc = waitAck(cmd, 6000, failText, timeoutText, true, result, configTask_);
    if (rc < 0) return 0;  // message 96 moves the machine
    if (rc == 0) return 0;
    if (CLog *log = GetLog()) log->debug(u"%s", WString(okText));
    initialising_ = false;
    selfInitTick_ = GetTickCount32();
    return 1;
}

int CDetectorE4::WaitWriteDConfig() {
    return waitWrite(e4::E4CMD_WRITE, u"CDetectorE4::WriteDConfig failed, error code:%d",
                     u"CDetectorE4::WriteDConfig timeout 3s.", u"CDetectorE4::WriteDConfig succeed and read it.");
}

int CDetectorE4::DConfigWrittingRomT() {
    return waitWrite(e4::E4CMD_WRITE_ROM_T, u"CDetectorE4::DConfigWrittingRomT failed, error code:%d",
                     u"CDetectorE4::DConfigWrittingRomT timeout 3s.", u"CDetectorE4::DConfigWrittingRomT succeed and read it.");
}

int CDetectorE4::WaitRecoverConfig() {
    return waitWrite(e4::E4CMD_RESET_ROM, u"CDetectorE4::RecoverConfig failed, error code:%d",
                     u"CDetectorE4::RecoverConfig timeout 3s.", u"CDetectorE4::RecoverConfig succeed and read it.");
}

int CDetectorE4::OnSelfInitBusy() {
    initialising_ = true;
    return 0;
}

int CDetectorE4::WaitSelfInit() {
    const uint32_t since = GetTickCount32() - selfInitTick_;
    if (since > kSelfInitQuietMs && !initialising_) {
        PostFsm(18);
        return 0;
    }
    if (since > kSelfInitLimitMs) {
        if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::Fpd self init timeout 90s."));
        PostFsm(187);
        endOwnTask(configTask_, kTaskFailed, kErrWaitResponse);
        RestorePreviousState();
    }
    return 0;
}

// ---- sleep and wake-up -----------------------------------------------------------------------

int CDetectorE4::StartSleep() {
    e4::CE4Request sleep;
    sleep.Cmd.Set(e4::E4CMD_SLEEP);
    return startStep(sleep) ? 1 : 0;
}

int CDetectorE4::StartWakeup() {
    e4::CE4Request wake;
    wake.Cmd.Set(e4::E4CMD_WAKEUP);
    return startStep(wake) ? 1 : 0;
}

int CDetectorE4::OnDetectorSleep() {
    ClearAckQueue();
    ChangeDetectorState(kStateBusy);
    tasks_->BeginTask(kTaskCmdSleep, true);
    return 1;
}

// Two answers: accepted, then done; the acknowledgement check reacts to the second.
int CDetectorE4::waitSleepWake(uint8_t cmd) {
    const bool sleep = cmd == e4::E4CMD_SLEEP;
    CLog *log = GetLog();
    auto take = [&](int &result) {
        result = kAckNone;
        return CheckAck(cmd, result);
    };
    auto fail = [&](int result) {
        if (log)
            log->info(sleep ? u"CDetectorE4::Enter Sleep Mode failed, error code:%d"
                            : u"CDetectorE4::Wakeup detector failed, error code:%d",
                      result);
        tasks_->EndTask(kTaskFailed, result);
        ChangeDetectorState(sleep ? kStateReady : kStateSleeping);
        return 1;
    };
    int result = kAckNone;
    const uint32_t now = GetTickCount32();
    if (ackWait_.step == 1) {
        if (take(result)) {
            if (result != kAckOk) return fail(result);
            responses_.Pop();
            ackWait_.Advance(1, true);
        } else if (now - ackWait_.stepTick > 6000u + static_cast<uint32_t>(subjoinDelayTime_)) {
            ackWait_.step = 2;
        } else {
            return 0;
        }
    }
    if (take(result)) {
        if (result != kAckOk) return fail(result);
        responses_.Pop();
        return 0;
    }
    if (GetTickCount32() - ackWait_.stepTick <= 30000u + static_cast<uint32_t>(subjoinDelayTime_)) return 0;
    if (log)
        log->info(u"%s", WString(sleep ? u"CDetectorE4::Wait Sleep Cmd ACK timeout" : u"CDetectorE4::Wait Wakeup Cmd ACK timeout"));
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    RestorePreviousState();
    return 1;
}

int CDetectorE4::WaitSleep() { return waitSleepWake(e4::E4CMD_SLEEP); }
int CDetectorE4::WaitWakeup() { return waitSleepWake(e4::E4CMD_WAKEUP); }

// ---- reset ------------------------------------------------------------------------------------

int CDetectorE4::StartReset() {
    e4::CE4Request_Reset reset;
    if (!startStep(reset)) return 0;
    hwCorrectionMask_ = 0;
    cmdWaitMs_ = 6000;
    if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::StartReset: send Reset CMD"));
    return 1;
}

int CDetectorE4::WaitFPDStartUp() {
    if (ackWait_.step == 1) {
        int result = kAckNone;
        if (CheckAck(e4::E4CMD_RESET, result)) {
            if (result != kAckOk) {
                PostFsm(78);
                tasks_->EndTask(kTaskFailed, result);
                ChangeDetectorState(kStateReady);
                return 0;
            }
            resetting_ = true;
            ackWait_.Advance(1, true);
        } else if (GetTickCount32() - ackWait_.stepTick > 3000u + static_cast<uint32_t>(subjoinDelayTime_)) {
            ackWait_.step = 2;
        }
    }
    if (ackWait_.step <= 2 && GetTickCount32() - ackWait_.stepTick > static_cast<uint32_t>(resetTimeout_) * 1000u) {
        ackWait_.Advance(ackWait_.step, true);
        if (CLog *log = GetLog()) log->debug(u"CDetectorE4::WaitFPDStartUp timeout(%ds)", static_cast<int>(resetTimeout_));
        resetting_ = false;
        sequence_ = 1;
        PostFsm(15);
    }
    return 0;
}

int CDetectorE4::StartResetReadConfig() {
    ClearAckQueue();
    sleepUnlessStopping(1000);
    e4::CE4Request_ReadDRConfig read;
    SendCmd(read);
    return 1;
}

int CDetectorE4::Resetting() {
    CLog *log = GetLog();
    const uint32_t now = GetTickCount32();
    int result = kAckNone;
    switch (ackWait_.step) {
    case 1: {
        if (!CheckAck(e4::E4CMD_READ, result)) {
            if (now - ackWait_.stepTick <= 3000u + static_cast<uint32_t>(subjoinDelayTime_)) return 0;
            ackWait_.step = 3;  // nothing read: the template steps time out
            return 0;
        }
        if (result != kAckOk) {
            PostFsm(78);
            tasks_->EndTask(kTaskFailed, result);
            ChangeDetectorState(kStateReady);
            return 1;
        }
        CDataBlock block;
        responses_.FindFirst(
            [](const CDataBlock &b) {
                return b.data && e4::CE4Response(b.data, static_cast<uint16_t>(b.length)).Cmd() == e4::E4CMD_READ;
            },
            block);
        const int applied = AfterRead(false, false, e4::CE4Response(block.data, static_cast<uint16_t>(block.length)));
        if (applied != kAckOk) {
            if (log) log->warn(u"%s", WString(u"CDetectorE4::Resetting AfterRead failed!"));
            tasks_->EndTask(kTaskFailed, applied);
            PostFsm(78);
            ChangeDetectorState(kStateReady);
            return 1;
        }
        const int offsetType = UserConfig().HWOffsetType;
        if (offsetType == 1) hwCorrectionMask_ |= 0x2;
        if (offsetType == 2) hwCorrectionMask_ |= 0x1;
        responses_.Clear();
        e4::CE4Request_ManageFile gain(1, 2, 0);
        SendCmd(gain);
        ackWait_.Advance(1, true);
        return 0;
    }
    case 2:
        if (CheckAck(e4::E4CMD_MANAGE_FILE, result)) {
            if (getInt(kAttrHwTmplGainEnable)) hwCorrectionMask_ |= 0x4;
            responses_.Clear();
            e4::CE4Request_ManageFile defect(1, 4, 0);
            SendCmd(defect);
            ackWait_.Advance(2, true);
            return 0;
        }
        if (now - ackWait_.stepTick <= 3000) return 0;
        ackWait_.step = 3;
        return 0;
    default:
        break;
    }
    if (!CheckAck(e4::E4CMD_MANAGE_FILE, result)) {
        if (now - ackWait_.stepTick <= 3000) return 0;
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        RestorePreviousState();
        PostFsm(78);
        return 1;
    }
    if (getInt(kAttrHwTmplDefectEnable)) hwCorrectionMask_ |= 0x10;
    if (hwCorrectionMask_ & 0x3)
        setInt(kAttrCurrentCorrectOption, static_cast<int>(hwCorrectionMask_));
    else
        setInt(kAttrCurrentCorrectOption, getInt(kAttrCurrentCorrectOption) & ~0xFFFF);
    resetting_ = false;
    PostFsm(77);
    tasks_->EndTask(kTaskSucceeded, 0);
    ChangeDetectorState(kStateReady);
    return 1;
}

// ---- sensors and sync box ------------------------------------------------------------------

int CDetectorE4::StartReadHumidity() {
    cmdWaitMs_ = 2000;
    e4::CE4Request request;
    request.Cmd.Set(e4::E4CMD_HUMIDITY);
    if (!startStep(request)) return 0;
    if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::ReadHumidity"));
    return 1;
}

int CDetectorE4::StartReadTemperature() {
    cmdWaitMs_ = 2000;
    e4::CE4Request request;
    request.Cmd.Set(e4::E4CMD_TEMPERATURE);
    if (!startStep(request)) return 0;
    if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::ReadTemperature"));
    return 1;
}

// ---- sync box control ------------------------------------------------------------------------

// Action 0 takes control of the sync box, 1 gives it back.
int CDetectorE4::startSyncbox(uint8_t action) {
    cmdWaitMs_ = 6000;
    e4::CE4Request_PeripheralControlActive request(action);
    if (!startStep(request)) return 0;
    if (CLog *log = GetLog())
        log->debug(u"%s", WString(action == 0 ? u"CDetectorE4::Request Syncbox control" : u"CDetectorE4::Release Syncbox control"));
    return 1;
}

int CDetectorE4::StartRequestSyncboxControl() { return startSyncbox(0); }
int CDetectorE4::StartReleaseSyncboxControl() { return startSyncbox(1); }

CDetectorE4::AnswerWait CDetectorE4::endTaskOnLastAnswer() {
    const uint8_t cmd = lastRequest_.Cmd.Get();
    const uint32_t limit = cmdWaitMs_ + static_cast<uint32_t>(std::max(0, subjoinDelayTime_));
    const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
    CLog *log = GetLog();
    int result = kAckNone;
    if (CheckAck(cmd, result)) {
        responses_.Pop();
        if (result != kAckOk) {
            tasks_->EndTask(kTaskFailed, result);
            return AnswerWait::Failed;
        }
        if (log) log->debug(u"CDetectorE4::Wait ACK: return CMD code %x", static_cast<int>(cmd));
        tasks_->EndTask(kTaskSucceeded, 0);
        return AnswerWait::Succeeded;
    }
    if (waited <= limit) return AnswerWait::Waiting;
    if (log) log->debug(u"CDetectorE4::WaitAck:%d, setWait:%d", static_cast<int>(waited), static_cast<int>(limit));
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    return AnswerWait::TimedOut;
}

// The answer to a sync box request made inside a gain or defect flow; the flow goes on
// whatever the answer.
int CDetectorE4::WaitSyncboxControlAck() {
    const AnswerWait answer = endTaskOnLastAnswer();
    if (answer == AnswerWait::Waiting) return 0;
    if (answer == AnswerWait::Succeeded) ackWait_.Reset();
    if (answer == AnswerWait::TimedOut) {
        int32_t previous;
        {
            CAutoLock g(stateLock_);
            previous = previousState_;
        }
        ChangeDetectorState(previous != kStateUnknown ? kStateBusy : kStateUnknown);
        ackWait_.Reset();  // no second time-out before the flow takes the machine back
    }
    switch (AcquireModeId()) {
    case 5: PostFsm(61); break;
    case 6: case 7: PostFsm(62); break;
    default: break;
    }
    return 1;
}

// ---- power off, deep sleep, wake-on-LAN -----------------------------------------------------

int CDetectorE4::StartPowerOff() {
    ackWaitMs_ = 6000;
    ChangeDetectorState(kStateBusy);
    responses_.Clear();
    e4::CE4Request off;
    off.Cmd.Set(e4::E4CMD_POWEROFF);
    CLog *log = GetLog();
    if (!SendCmd(off)) {
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        RestorePreviousState();
        return 0;
    }
    if (log) log->info(u"%s", WString(u"CDetectorE4::Power off Detector"));
    const uint32_t start = GetTickCount32();
    const uint32_t limit = 6000u + static_cast<uint32_t>(subjoinDelayTime_);
    int result = kAckNone;
    while (!CheckAck(e4::E4CMD_POWEROFF, result)) {
        if (GetTickCount32() - start > limit || stop_ || (fsm_ && fsm_->StopRequested())) {
            if (log) log->info(u"CDetectorE4::WaitAck:%d, setWait:%d", static_cast<int>(GetTickCount32() - start), 6000);
            tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
            RestorePreviousState();
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (result != kAckOk) {
        tasks_->EndTask(kTaskFailed, result);
        RestorePreviousState();
        return 0;
    }
    responses_.Clear();
    if (log) log->info(u"CDetectorE4::Wait ACK: return CMD code %x", static_cast<int>(e4::E4CMD_POWEROFF));
    tasks_->EndTask(kTaskSucceeded, 0);
    ackWaitMs_ = 20000;
    ClearAckQueue();
    return 1;
}

int CDetectorE4::WaitPowerOff() {
    const bool gone = GetState() == kStateUnknown;
    ackWait_.Advance(1, gone);
    if (!gone && GetTickCount32() - ackWait_.startTick <= 20000u + static_cast<uint32_t>(subjoinDelayTime_)) return 0;
    tasks_->EndTask(kTaskCanceled, 0);
    return 1;
}

int CDetectorE4::StartDeepSleep() {
    ChangeDetectorState(kStateBusy);
    ClearAckQueue();
    e4::CE4Request deep;
    deep.Cmd.Set(e4::E4CMD_DEEP_SLEEP);
    if (SendCmd(deep)) return 1;
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    RestorePreviousState();
    return 0;
}

int CDetectorE4::WaitDeepSleep() {
    int result = kAckNone;
    const bool acknowledged = CheckAck(e4::E4CMD_DEEP_SLEEP, result);
    ackWait_.Advance(1, acknowledged);
    CLog *log = GetLog();
    if (!acknowledged) {
        if (GetTickCount32() - ackWait_.stepTick <= 6000u + static_cast<uint32_t>(subjoinDelayTime_)) return 0;
        if (log) log->info(u"%s", WString(u"CDetectorE4::Wait Deep Sleep Cmd ACK timeout"));
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        RestorePreviousState();
        return 1;
    }
    if (result != kAckOk) {
        if (log) log->info(u"CDetectorE4::Enter Deep Sleep Mode failed, error code:%d", result);
        tasks_->EndTask(kTaskFailed, result);
        ChangeDetectorState(kStateReady);
        return 1;
    }
    responses_.Clear();
    tasks_->EndTask(kTaskSucceeded, 0);
    return 0;  // the answer posted 103
}

int CDetectorE4::StartWakeOnLan() {
    IFpdConnection *conn = Connection();
    if (conn) conn->Close();
    WString hostIp, remoteIp;
    std::vector<ConnAttrRecord> records = connectionParameters(hostIp, remoteIp);
    const size_t dot = remoteIp.rfind(u'.');
    const WString broadcast = (dot == WString::npos ? WString() : remoteIp.substr(0, dot + 1)) + u"255";
    for (ConnAttrRecord &r : records) {
        if (r.id == kConnRemoteIp) {
            const std::string text = WStringToString(broadcast);
            std::memset(r.value.text, 0, sizeof r.value.text);
            std::memcpy(r.value.text, text.data(), std::min(text.size(), sizeof r.value.text - 1));
        } else if (r.id == kConnRemotePort) {
            r.value.intValue = 9;
        }
    }
    if (conn && conn->Connect(static_cast<int>(records.size()), records.data(), this) == 0) {
        uint8_t magic[102];
        std::fill(magic, magic + 6, 0xFF);
        for (int i = 0; i < 16; ++i) std::copy(deepSleepMac_.begin(), deepSleepMac_.end(), magic + 6 + i * 6);
        conn->BroadcastWrite(magic, sizeof magic);
        sleepUnlessStopping(1000);
        conn->Write(magic, sizeof magic, false);
    }
    ClearAckQueue();
    return 1;
}

int CDetectorE4::WaitWakeOnLan() {
    if (GetTickCount32() - ackWait_.stepTick <= 8000u + static_cast<uint32_t>(subjoinDelayTime_)) return 0;
    if (IFpdConnection *conn = Connection()) conn->Close();
    if (CLog *log = GetLog())
        log->info(u"CDetectorE4::After Wakeonlan Close Socket and Try to ReConnect, SDK @ %d", FsmState());
    ackWait_.Reset();
    PostFsm(8);
    return 0;
}

}  // namespace fpd

namespace fpd {

// ---- factory configuration by broadcast -----------------------------------------------------

int CDetectorE4::StartConnectBC() {
    ChangeDetectorState(kStateBusy);
    CLog *log = GetLog();
    if (log) log->info(u"%s", WString(u"CDetectorE4::StartConnectBC "));
    WString hostIp, remoteIp;
    std::vector<ConnAttrRecord> records = connectionParameters(hostIp, remoteIp);
    for (ConnAttrRecord &r : records)
        if (r.id == kConnRemoteIp) {
            std::memset(r.value.text, 0, sizeof r.value.text);
            std::memcpy(r.value.text, "255.255.255.255", 15);
        }
    IFpdConnection *conn = Connection();
    const int rc = conn ? conn->Connect(static_cast<int>(records.size()), records.data(), this) : kConnFailed;
    if (rc != 0) {
        tasks_->EndTask(kTaskFailed, rc);
        if (log) log->info(u"CDetectorE4::Connect failed, error:%d!", rc);
        SetDetectorState(kStateUnknown);
        return 0;
    }
    ackWaitMs_ = 4000;
    sendFailures_ = 0;
    ClearAckQueue();
    e4::CE4Request_SyncSeqNo sync;
    if (!BroadcastCmd(sync, 100)) ++sendFailures_;
    return 1;
}

int CDetectorE4::WaitConnectBC() {
    int result = kAckNone;
    const bool acknowledged = CheckAck(e4::E4CMD_SYNCSEQNO, result);
    if (ackWait_.Advance(1, acknowledged) == 2) return 0;
    if (acknowledged) {
        ackWaitMs_ = kDefaultAckWaitMs;
        StartReadFacRom();
        return 1;
    }
    if (GetTickCount32() - ackWait_.stepTick <= ackWaitMs_) return 0;
    PostFsm(9);
    if (CLog *log = GetLog()) log->info(u"CDetectorE4::Connect failed wiat:%dms!", static_cast<int>(ackWaitMs_.load()));
    if (IFpdConnection *conn = Connection()) conn->Close();
    sleepUnlessStopping(500);
    tasks_->EndTask(kTaskFailed, kErrWaitResponse);
    SetDetectorState(kStateUnknown);
    return 0;
}

int CDetectorE4::StartReadFacRom() {
    ChangeDetectorState(kStateBusy);
    ClearAckQueue();
    e4::CE4Request_ReadDRConfigWithSN read;  // no serial number: any panel answers
    if (BroadcastCmd(read, kSendLimitMs)) return 1;
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    RestorePreviousState();
    return 0;
}

int CDetectorE4::DConfigReadingRom() {
    int result = kAckNone;
    const int rc = waitAck(e4::E4CMD_READ_DRCONFIG_SN, 6000, u"CDetectorE4::DConfigReadingFacRom failed, error code:%d",
                           u"CDetectorE4::DConfigReadingRom timeout %d", false, result);
    if (rc == 0) return 0;
    if (rc > 0) {
        CDataBlock block;
        responses_.FindFirst(
            [](const CDataBlock &b) {
                return b.data &&
                       e4::CE4Response(b.data, static_cast<uint16_t>(b.length)).Cmd() == e4::E4CMD_READ_DRCONFIG_SN;
            },
            block);
        AfterReadRom(e4::CE4Response(block.data, static_cast<uint16_t>(block.length)));
        if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::DConfigReadingRom: get ReadDConfigRom data"));
        tasks_->EndTask(kTaskSucceeded, 0);
        ChangeDetectorState(kStateReady);
    }
    return 1;
}

int CDetectorE4::StartWriteFacRom() {
    ChangeDetectorState(kStateBusy);
    ClearAckQueue();
    takeWrittenTexts(factoryWrite_);
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    e4::DRConfig w;
    {
        CAutoLock g(configLock_);
        factoryWrite_.DateYear = utc.tm_year + 1900;
        const int date[5] = {utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
        std::copy(date, date + 5, factoryWrite_.DateBytes);
        w = factoryWrite_;
    }
    factorySerial_ = UserConfig().SerialNo;
    packedFactory_ = rawFactory_;
    e4::CE4Request_WriteDRConfigWithSN write(factorySerial_, w, packedFactory_.data());
    if (!BroadcastCmd(write, kSendLimitMs)) {
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        RestorePreviousState();
        return 0;
    }
    LogModeAndParameter(w);
    if (CLog *log = GetLog()) log->info(u"CDetectorE4::Set GMT: %s", StringToWString(stamp));
    return 1;
}

int CDetectorE4::DConfigWrittingRom() {
    int result = kAckNone;
    const int rc = waitAck(e4::E4CMD_WRITE_DRCONFIG_SN, 15000, u"CDetectorE4::DConfigWrittingRom failed, error code:%d",
                           u"CDetectorE4::DConfigWrittingRom timeout 15s.", true, result);
    if (rc <= 0) return 0;
    if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::DConfigWrittingRom succeed and read it."));
    ClearAckQueue();
    e4::CE4Request_ReadDRConfigWithSN read(factorySerial_);
    if (BroadcastCmd(read, kSendLimitMs)) return 1;
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    PostFsm(96);
    RestorePreviousState();
    return 0;
}

}  // namespace fpd
