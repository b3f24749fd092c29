// After the panel answered the connection: the initialisation sequence, the orphan-image
// check, Ready with its heartbeat, the global tick and the automatic reconnection.
#include <chrono>
#include <thread>

#include "fpd/panel/DetectorE4.h"

namespace fpd {

namespace {

constexpr const char16_t *kSdkVersion = u"4.5.0.7867";
constexpr uint32_t kAutoConnectGapMs = 6000;
constexpr uint32_t kAutoConnectWaitMs = 3000;
constexpr uint32_t kStaleTaskMs = 3000;
constexpr uint32_t kHeartbeatMs = 60000;

struct InitStep {
    uint8_t cmd;
    uint32_t timeoutMs;
};
const InitStep kInitSteps[6] = {
    {e4::E4CMD_STOP, 3000},      {e4::E4CMD_GET_FPD_SELF_TEST_INFO, 6000}, {e4::E4CMD_READ_DEV_INFO, 6000},
    {e4::E4CMD_READ, 6000},      {e4::E4CMD_MANAGE_FILE, 3000},            {e4::E4CMD_MANAGE_FILE, 3000},
};

}  // namespace

int CDetectorE4::InitAfterConnect() {
    const int step = ackWait_.step;
    if (step < 1 || step > 6) return 0;
    CLog *log = GetLog();
    int result = kAckNone;
    const bool acknowledged = CheckAck(kInitSteps[step - 1].cmd, result);
    if (!acknowledged) {
        const uint32_t now = GetTickCount32();
        if (now - ackWait_.stepTick <= kInitSteps[step - 1].timeoutMs) return 0;
        // A step that timed out falls through the later ones to the failure of the last.
        if (log) log->info(u"CDetectorE4::Init device failed:(time:%d)!", static_cast<int>(now - ackWait_.startTick));
        return failInit(kErrWaitResponse, false);
    }
    ackWait_.Advance(step, true);
    // The next step's wait counts from its request: the work on an answer (the configuration
    // of a large panel sets up its image buffers) is no silence of the panel.
    auto sendStep = [this](e4::CE4Request &request) {
        SendCmd(request);
        ackWait_.stepTick = GetTickCount32();
    };
    switch (step) {
    case 1: {
        responses_.Clear();
        e4::CE4Request selfTest;
        selfTest.Cmd.Set(e4::E4CMD_GET_FPD_SELF_TEST_INFO);
        sendStep(selfTest);
        return 0;
    }
    case 2: {
        if (result != kAckOk && result != kAckNotSupported) {
            if (log) log->info(u"CDetectorE4::Fpd Self-Test failed, error code:%d", result);
            return failInit(result, false);
        }
        responses_.Clear();
        e4::CE4Request_ReadWifiConfig network;
        sendStep(network);
        return 0;
    }
    case 3: {
        if (result != kAckOk && log) log->info(u"CDetectorE4::Sync Fpd Network Settings failed, error code:%d", result);
        responses_.Clear();
        e4::CE4Request_ReadDRConfig read;
        sendStep(read);
        return 0;
    }
    case 4: {
        if (result != kAckOk) {
            if (log) log->info(u"CDetectorE4::Read device configuration failed, error code:%d", result);
            return failInit(result, false);
        }
        initTriggerMode_ = UserConfig().TriggerMode;
        CDataBlock block;
        responses_.FindFirst(
            [](const CDataBlock &b) {
                return b.data && e4::CE4Response(b.data, static_cast<uint16_t>(b.length)).Cmd() == e4::E4CMD_READ;
            },
            block);
        const int applied = AfterRead(true, false, e4::CE4Response(block.data, static_cast<uint16_t>(block.length)));
        if (applied != kAckOk) {
            if (log) log->info(u"%s", WString(u"CDetectorE4::AfterRead failed!"));
            return failInit(applied, false);
        }
        const e4::DRConfig cfg = UserConfig();
        if (log) {
            const FpdProductInfo *product = GetProdManager() ? GetProdManager()->Find(cfg.ProductNo) : nullptr;
            if (product)
                log->info(u"CDetectorE4::FPD Type: %s ", product->key);
            else
                log->info(u"CDetectorE4::FPD Type: %d ", cfg.ProductNo);
            log->info(u"CDetectorE4::FPD Serial No: %s ", cfg.SerialNo);
            log->info(u"CDetectorE4::SDK Version : %s ", WString(kSdkVersion));
            log->info(u"CDetectorE4::FPD Frimware: core %s(%s), kernel %s, main %s(%s), read-out %s(%s), MCU %s(%s)",
                      cfg.MainMBCpuVersion, cfg.MainMBCpuBuildTime, cfg.KernelVersion, cfg.MainVersion,
                      cfg.MasterBuildTime, cfg.ReadVersion, cfg.SlaveBuildTime, cfg.McuVersion, cfg.McuBuildTime);
        }
        LogModeAndParameter(cfg);
        if (log) {
            const CAttr *remote = GetAttrById(kConnRemoteIp);
            log->info(u"CDetectorE4::FPD actual IP address: %s", remote ? remote->GetString() : WString());
        }
        if (cfg.HWOffsetType == 1) hwCorrectionMask_ |= 0x2;
        if (cfg.HWOffsetType == 2) hwCorrectionMask_ |= 0x1;
        e4::CE4Request_ManageFile gain(1, 2, 0);
        sendStep(gain);
        return 0;
    }
    case 5: {
        responses_.Clear();
        if (getInt(kAttrHwTmplGainEnable)) hwCorrectionMask_ |= 0x4;
        templateName_[0] = 0;
        e4::CE4Request_ManageFile defect(1, 4, 0);
        sendStep(defect);
        return 0;
    }
    default:
        break;
    }
    // Step 6: the defect template answer names the current template.
    CDataBlock block;
    responses_.FindFirst(
        [](const CDataBlock &b) {
            return b.data && e4::CE4Response(b.data, static_cast<uint16_t>(b.length)).Cmd() == e4::E4CMD_MANAGE_FILE;
        },
        block);
    e4::CE4Response answer(block.data, static_cast<uint16_t>(block.length));
    uint8_t head[5] = {};
    if (answer.ReadPayload(head, sizeof head) && head[1] == 4) {
        for (int i = 0; i < head[4]; ++i) {
            uint8_t entry[33] = {};
            if (!answer.ReadPayload(entry, sizeof entry)) break;
            if (entry[32] == head[3]) {
                std::copy(entry, entry + 32, templateName_);
                templateName_[32] = 0;
            }
        }
    }
    if (getInt(kAttrHwTmplDefectEnable)) hwCorrectionMask_ |= 0x10;
    // The channel states come from the connection's receive threads, which may not have read a
    // loss yet that came before the last answer: the connection itself is asked as well.
    const int connState = GetConnState();
    IFpdConnection *conn = Connection();
    if (connState != 4 || !conn || !conn->IsConnected()) {
        if (log) log->info(u"CDetectorE4::ConnState not ready[%d], Connect task failed", connState);
        return failInit(kErrImageChannel, true);
    }
    if (tasks_->GetCurrentTask() != kTaskCmdConnect && !deepSleep_) {
        if (log) log->info(u"%s", WString(u"CDetectorE4::Connect task is already failed, Connect task failed"));
        return failInit(kErrImageChannel, true);
    }
    if (applyConnectCorrection()) return 0;  // the hardware setting ends the connect with message 232
    if (log) log->info(u"%s", WString(u"CDetectorE4::On Connect Succeed"));
    connectSucceeded();
    return 1;
}

// The panel's hardware corrections against the option in force and the default option. True
// when a hardware correction setting was started.
bool CDetectorE4::applyConnectCorrection() {
    CLog *log = GetLog();
    const uint32_t option = static_cast<uint32_t>(getInt(kAttrCurrentCorrectOption));
    const uint32_t mask = hwCorrectionMask_;
    const int32_t trigger = UserConfig().TriggerMode;
    bool reset = false;
    if ((mask & 0x14) && !(mask & 0x3)) {
        if (log) log->info(u"CDetectorE4::FPD wrong correction options :0x%x.", mask);
        reset = true;
    } else if (option >= 1 && trigger != initTriggerMode_) {
        if (log) log->info(u"CDetectorE4::FPD trigger mode changed, %d to %d.", initTriggerMode_, trigger);
        reset = true;
    }
    if (reset) {
        setInt(kAttrCurrentCorrectOption, static_cast<int>(mask));
        // Nothing to switch on the panel: the connect ends here.
        return SetCorrectOption(0) == 1;
    }
    const uint32_t wanted = static_cast<uint32_t>(getInt(kAttrDefaultCorrectOption));
    if (wanted != 0) {
        const bool grid = (wanted & 0x1000100) != 0;
        const bool conflicting = (IsExpModeContinous() && (wanted & 0x20003)) ||
                                 (grid && ((wanted & 0x100) || !IsCorrectOptionComplete(wanted))) ||
                                 (!grid && (wanted & 0xFFFF) && (wanted >> 16));
        if (conflicting) {
            if (log) log->info(u"Default Correction Option is conflicting , 0x%x", wanted);
            return false;
        }
        requestedOption_ = wanted;
        setInt(kAttrCurrentCorrectOption, static_cast<int>(mask));
        if (ICalibration *cali = GetCalibrationObject()) cali->PrepareCorrection(mask, 0, false);
        const int r = SetCorrectOption(wanted);
        if (r == 1) return true;
        if (r == 0) {
            if (log) log->info(u"%s", WString(u"CDetectorE4::Switch SW corrction succeed"));
            return false;
        }
        const uint32_t fallback = r == 15 ? mask : 0;
        setInt(kAttrCurrentCorrectOption, static_cast<int>(fallback));
        SetCorrectOption(fallback);
        if (log) log->info(u"%s", WString(u"CDetectorE4::Switch corrction template failed"));
        return false;
    }
    if (mask != option) {
        setInt(kAttrCurrentCorrectOption, static_cast<int>(mask));
        SetCorrectOption(mask);
    }
    return false;
}

void CDetectorE4::connectSucceeded() {
    connected_ = true;
    connectedOnce_ = true;
    connectInProgress_ = false;
    reconnecting_ = false;
    disconnected_ = false;
    deepSleep_ = false;
    untilReady_ = true;
    tasks_->EndTask(kTaskSucceeded, 0);
    commandChannelLost_ = false;
    if (lastDispatched_.exchange(0) == kTaskCmdReset) tasks_->EndTask(kTaskSucceeded, 0);
}

int CDetectorE4::FinishConnect() {
    connectSucceeded();
    return 1;
}

int CDetectorE4::failInit(int error, bool finalChecks) {
    PostFsm(13);
    IFpdConnection *conn = Connection();
    if (disconnected_) {
        connected_ = false;
        if (conn) conn->Close();
        if (CLog *log = GetLog())
            log->info(u"%s", WString(finalChecks ? u"CDetectorE4::disconnect device..." : u"CDetectorE4::disconnect device"));
    }
    tasks_->EndTask(kTaskFailed, error);
    if (conn) conn->Reset();
    SetDetectorState(kStateUnknown);
    return 0;
}

// ---- orphan-image check and Ready ------------------------------------------------------------

void CDetectorE4::OnEnterOrphanCheck() {
    outExposureReady_ = true;
    freshQueryPending_ = true;
    freshImageId_ = 0;
    if (IsImageRetransferProduct() || imagePending_) {
        ClearAckQueue();
        PostFsm(204, getInt(kAttrRetransferImageEnable) < 1 ? 1 : 0);
        return;
    }
    PostFsm(11);
    ChangeDetectorState(kStateReady);
}

int CDetectorE4::WaitOrphanImageCheck() {
    int result = kAckNone;
    const bool acknowledged = CheckAck(0x69, result);
    ackWait_.Advance(1, acknowledged);
    CLog *log = GetLog();
    if (acknowledged) {
        if (result == kAckOk) return 0;
        if (log) log->info(u"CDetectorE4::Check orphan image failed, error code:%d", result);
    } else {
        if (GetTickCount32() - ackWait_.stepTick <= 3000u + static_cast<uint32_t>(subjoinDelayTime_)) return 0;
        if (log) log->info(u"%s", WString(u"CDetectorE4::Check orphan image timeout."));
    }
    ChangeDetectorState(kStateReady);
    return 1;
}

int CDetectorE4::OnNoOrphanImage() {
    if (CLog *log = GetLog()) log->info(u"%s", WString(u"CDetectorE4::No orphan image."));
    ChangeDetectorState(kStateReady);
    return 1;
}

void CDetectorE4::OnEnterReady() {
    readyTick_ = GetTickCount32();
    ApplyPendingReady();
    untilReady_ = false;
    armDeferredExposure();
}

void CDetectorE4::armDeferredExposure() {
    std::lock_guard<std::mutex> g(automaticLock_);
    if (!armPending_) return;
    armPending_ = false;
    if (automaticActive_ && tasks_->GetCurrentTask() == kTaskCmdStartAcq) PostFsm(29);
}

int CDetectorE4::OnReadyTick() {
    if (GetState() == kStateUnknown) return 0;
    const uint32_t now = GetTickCount32();
    if (tasks_->Count() > 0 && now - readyTick_ > kStaleTaskMs && tasks_->GetTaskElapsed() > kStaleTaskMs)
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    const int32_t task = tasks_->GetCurrentTask();
    if (now - readyTick_ > kHeartbeatMs && task != kCmdWriteFactoryRom && task != 2003) {
        readyTick_ = now;
        e4::CE4Request_ReadLivingTime heartbeat;
        SendCmd(heartbeat);
    }
    return 0;
}

int CDetectorE4::OnGlobalTick() {
    switch (FsmState()) {
    case 6: case 7: case 8: case 11: case 35: case 101: case 102: case 103:
        return 0;
    default:
        break;
    }
    if (tasks_->GetCurrentTask() == kTaskCmdDisconnect) return 0;
    endUnarmedExposure();
    const int32_t warn = getInt(kAttrBatteryPowerWarnStatus);
    if (warn != lowBattery_) {
        if (lowBattery_ == 0)
            if (CFpdEventManager *events = GetEventManager()) events->FireEvent(2005, nullptr, 0, 0, nullptr, 0);
        lowBattery_ = warn;
    }
    return 0;
}

// ---- automatic reconnection --------------------------------------------------------------------

int CDetectorE4::AutoConnect() {
    if (!disconnected_ && tasks_->Count() > 0 && tasks_->GetTaskElapsed() > kStaleTaskMs) {
        const int32_t cmd = tasks_->GetCurrentTask();
        if (cmd == kTaskCmdReset || cmd == kTaskCmdPowerOff)
            tasks_->EndTask(kTaskSucceeded, 0);
        else
            tasks_->EndTask(kTaskFailed, kErrImageChannel);
        return 0;
    }
    const uint32_t now = GetTickCount32();
    if (!commandChannelLost_ || reconnecting_ || GetConnState() <= 2 || now - autoConnectTick_ < kAutoConnectGapMs)
        return 0;
    responses_.Clear();
    sendFailures_ = 0;
    reconnecting_ = true;
    e4::CE4Request_SyncSeqNo sync;
    if (!SendCmd(sync)) {
        ++sendFailures_;
        reconnecting_ = false;
        return 0;
    }
    autoConnectTick_ = now;
    int result = kAckNone;
    if (!AwaitAck(e4::E4CMD_SYNCSEQNO, result, kAutoConnectWaitMs) || (fsm_ && fsm_->StopRequested())) {
        reconnecting_ = false;
        return 0;
    }
    hwCorrectionMask_ = 0;
    ackWaitMs_ = kDefaultAckWaitMs;
    tasks_->BeginTask(kTaskCmdConnect, true);
    SendStop();
    return 1;
}

}  // namespace fpd
