// Correction options: the rules that refuse a mask, applying a mask through the calibration
// object or the panel's hardware correction steps, and the router that continues the command
// that asked for the setting.
#include "fpd/FpdFile.h"
#include "fpd/panel/DetectorE4.h"

namespace fpd {

namespace {

constexpr uint32_t kOffsetGroup = 0x30003, kGainGroup = 0x40004, kDefectGroup = 0x100010, kGridGroup = 0x1000000;
constexpr uint32_t kHwOffset = 0x3, kSwOffset = 0x30000;
constexpr int kAttrAcq2SubFlow = 521;
constexpr int32_t kCmdSetCorrectOption = 6;
constexpr int32_t kErrTemplateMissing = 14, kErrTemplateMismatch = 15;
constexpr uint32_t kCorrectionSettleMs = 200;

enum class Template { PreOffset, Gain, Defect, Grid };

bool templateExists(ICalibration *cali, Template which) {
    if (!cali) return false;
    char16_t path[512] = {};
    int rc = 0;
    switch (which) {
    case Template::PreOffset: rc = cali->GetPreOffsetTemplatePath(path); break;
    case Template::Gain: rc = cali->GetGainTemplatePath(path); break;
    case Template::Defect: rc = cali->GetDefectTemplatePath(path); break;
    case Template::Grid: rc = cali->GetGridTemplatePath(path); break;
    }
    path[511] = 0;
    return rc == 0 && path[0] && PathExists(path);
}

}  // namespace

int CDetectorE4::ValidateCorrectOption(uint32_t mask, const e4::DRConfig &cfg) {
    CLog *log = GetLog();
    auto refuse = [&](const char16_t *text) {
        if (log) log->warn(u"%s", WString(text));
        return static_cast<int>(kAckParamError);
    };
    auto preOffsetCheck = [&]() {
        return (mask & 0x10001) ? refuse(u"Validate correction option failed, can not select pre-offset in this mode.") : 0;
    };
    if (IsExpModeContinous() && (mask & 0x20003)) return kAckParamError;
    if (cfg.InnerSubFlow == 1 && cfg.TriggerMode == 1) {
        if (const int rc = preOffsetCheck()) return rc;
    } else if ((cfg.PrepCapMode == 1 && cfg.TriggerMode == 3) ||
               (cfg.TriggerMode == 1 && cfg.InnerSubFlow == 0 && (cfg.ProductNo == 51 || cfg.ProductNo == 52))) {
        if (getInt(kAttrAcq2SubFlow) != 0) {
            if (const int rc = preOffsetCheck()) return rc;
        } else if (mask & 0x20002) {
            return refuse(u"Validate correction option failed, can not select post-offset in this mode.");
        }
    }
    if (cfg.TriggerMode == 5 && (cfg.FreesyncSubFlow == 3 || cfg.FreesyncSubFlow == 4)) {
        const uint32_t forbidden = getInt(kAttrProductNo) == 72 ? 0x1 : 0x10001;
        if (mask & forbidden)
            return refuse(u"Validate correction option failed, can not select pre-offset while TriggerMode is Freesync.");
    }
    if ((mask & 0x2) && cfg.TriggerMode == 3 && cfg.PrepCapMode == 1)
        return refuse(u"Validate correction option failed, can not select post-offset in Inner mode while TriggerMode is Prep.");
    if (mask & 0x2000200) {
        if (log)
            log->warn(u"Validate correction option failed, can not select %s in current product.",
                      WString((mask & 0x100) ? u"HW-GridRemoval" : u"SW_VirtualGrid"));
        return kAckParamError;
    }
    if ((mask & kGridGroup) && (mask & kHwOffset)) return ProofreadDefectTemplate();
    return 0;
}

int CDetectorE4::ProofreadDefectTemplate() {
    const WString path = AppendPathSeparator(WorkDir()) + u"Correct/" +
                         (GetAttrById(kAttrCurrentSubset) ? GetAttrById(kAttrCurrentSubset)->GetString() : WString()) +
                         u"/" + FormatWString(u"defect_%dx%d.dft", getInt(kAttrWidth), getInt(kAttrHeight));
    CFpdFileBase file;
    file.LoadFromFile(path);
    WString date;
    {
        CAutoLock g(configLock_);
        date = hwDefectDate_;
    }
    if (file.CreateTime.Get().ToString() == WStringToString(date)) return 0;
    if (CLog *log = GetLog()) log->alarm(u"%s", WString(u"CDetectorE4::Defect template proofread failed."));
    return kErrTemplateMismatch;
}

int CDetectorE4::SetCorrectOption(uint32_t mask) {
    CLog *log = GetLog();
    const uint32_t current = static_cast<uint32_t>(getInt(kAttrCurrentCorrectOption));
    if (log) log->debug(u"CDetectorE4::Current CorrectionOption:0x%x", current);
    if (getInt(kAttrConnStateCmdCh) == 0) return 0;
    auto refuse = [&](int error) {
        PostFsm(112);
        return error;
    };
    if (const int rc = ValidateCorrectOption(mask, UserConfig())) return refuse(rc);
    if (((mask & 0x4) && !(mask & kHwOffset)) || ((mask & 0x10) && !(mask & 0x4))) return refuse(kAckParamError);
    if (mask & kHwOffset) {
        if (current & kSwOffset) {
            if (mask & 0x40000) mask = (mask & ~0x40000u) | 0x4;
            if (mask & 0x100000) mask = (mask & ~0x100000u) | 0x10;
        } else if (mask & 0x140000) {
            return refuse(kAckParamError);
        }
    }
    targetOption_ = mask;
    ICalibration *cali = GetCalibrationObject();
    const e4::DRConfig cfg = UserConfig();
    uint32_t e = 0;

    const uint32_t newOffset = mask & kOffsetGroup;
    if (newOffset != (current & kOffsetGroup)) {
        switch (newOffset) {
        case 0:
        case 0x20000: e = (current & kHwOffset) ? 1 : 0; break;
        case 0x1:
        case 0x2: e = 1; break;
        case 0x10000:
            e = (current & kHwOffset) ? 1 : 0;
            if (!(cfg.PrepCapMode == 1 && cfg.TriggerMode == 3) && !templateExists(cali, Template::PreOffset)) e |= 0xE;
            break;
        default: return refuse(kAckParamError);
        }
    }
    // Gain and defect: a hardware value needs a hardware step, a software value its template.
    struct Group {
        uint32_t bits, hw, sw;
        Template file;
    };
    for (const Group &group : {Group{kGainGroup, 0x4, 0x40000, Template::Gain},
                               Group{kDefectGroup, 0x10, 0x100000, Template::Defect}}) {
        const uint32_t value = mask & group.bits;
        if (value == (current & group.bits)) continue;
        if (value == 0) {
            if (current & group.hw) e |= 1;
        } else if (value == group.hw) {
            e |= 1;
        } else if (value == group.sw) {
            if (current & group.hw) e |= 1;
            if (!templateExists(cali, group.file)) e |= 0xE;
        } else {
            return refuse(kAckParamError);
        }
    }
    if ((mask & kGridGroup) && !(current & kGridGroup) && !templateExists(cali, Template::Grid)) e |= 0xE;
    if ((e & 0x4) && (e & 0x8)) return refuse(kErrTemplateMissing);

    if (e & 1) {
        e4::DRConfig snapshot = cfg;
        snapshot.HWOffsetType = (mask & 0x1) ? 2 : (mask & 0x2) ? 1 : 0;
        replaceConfig(snapshot_, snapshot);
        PostHwCorrectionStep();
        return 1;
    }
    const int r = cali ? cali->PrepareCorrection(mask, 0, false) : kAckTaskFailed;
    if (r != 0) return r;
    if (log) log->debug(u"CDetectorE4::Set CorrectionOption:0x%x", mask);
    setInt(kAttrCurrentCorrectOption, static_cast<int>(mask));
    hwSetting_ = false;
    PostFsm(112);
    if (tasks_->GetCurrentTask() == kCmdSetCorrectOption) {
        if (pendingCommand_ == kCmdSetCorrectOption) pendingCommand_ = 0;
        tasks_->EndTask(kTaskSucceeded, 0);
    }
    return 0;
}

void CDetectorE4::PostHwCorrectionStep() {
    const uint32_t d = targetOption_ ^ static_cast<uint32_t>(getInt(kAttrCurrentCorrectOption));
    int32_t message = 0;
    if (d & kOffsetGroup)
        message = 108;
    else if (d & kGainGroup)
        message = 109;
    else if (d & kDefectGroup)
        message = 110;
    if (message == 0) return;
    hwSetting_ = true;
    PostFsm(message);
}

// ---- the correction-setting state -----------------------------------------------------------

int CDetectorE4::StartSetCorrectOption(uint32_t option) {
    const int r = SetCorrectOption(option);
    if (r == 1) return 1;
    if (r != 0) {
        if (pendingCommand_ == kCmdSetCorrectOption) pendingCommand_ = 0;
        tasks_->EndTask(kTaskFailed, r);
    }
    return 0;
}

void CDetectorE4::OnEnterCorrectionSetting() { correctionSettingTick_ = GetTickCount32(); }

int CDetectorE4::CorrectionSettingTick() {
    if (GetTickCount32() - correctionSettingTick_ <= kCorrectionSettleMs) return 0;
    ChangeDetectorState(kStateReady);
    return 1;
}

// ---- hardware steps ------------------------------------------------------------------------

void CDetectorE4::hwStepStart() {
    ChangeDetectorState(kStateBusy);
    ClearAckQueue();
}

// A step ended by the panel's error (timeout false) or by its silence (timeout true).
void CDetectorE4::hwStepFailed(int error, bool timeout) {
    PostFsm(111);
    if (pendingCommand_ == kCmdSetCorrectOption) {
        pendingCommand_ = 0;
        tasks_->EndTask(kTaskFailed, error);
        if (timeout)
            RestorePreviousState();
        else
            ChangeDetectorState(kStateReady);
    }
    hwSetting_ = false;
}

int CDetectorE4::hwStepFinish() {
    const uint32_t target = targetOption_;
    CLog *log = GetLog();
    if (log) log->debug(u"CDetectorE4::Set CorrectionOption:0x%x", target);
    setInt(kAttrCurrentCorrectOption, static_cast<int>(target));
    ICalibration *cali = GetCalibrationObject();
    const int r = cali ? cali->PrepareCorrection(target, 0, false) : kAckTaskFailed;
    PostFsm(112);
    if (pendingCommand_ == kCmdSetCorrectOption) {
        pendingCommand_ = 0;
        if (r != 0) {
            setInt(kAttrCurrentCorrectOption, static_cast<int>(target & 0xFFFF));
            if (cali) cali->PrepareCorrection(0, 0, false);
            tasks_->EndTask(kTaskFailed, r);
        } else {
            tasks_->EndTask(kTaskSucceeded, 0);
        }
        ChangeDetectorState(kStateReady);
    }
    hwSetting_ = false;
    return 1;
}

// 1 acknowledged without error, 0 waiting, -1 the step failed or timed out.
int CDetectorE4::hwStepWait(uint8_t cmd, uint32_t limitMs, const char16_t *failText, const char16_t *timeoutText) {
    int result = kAckNone;
    const bool acknowledged = CheckAck(cmd, result);
    ackWait_.Advance(1, acknowledged);
    CLog *log = GetLog();
    if (!acknowledged) {
        const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
        if (waited <= limitMs + static_cast<uint32_t>(subjoinDelayTime_)) return 0;
        if (log && timeoutText) log->debug(timeoutText, static_cast<int>(waited));
        hwStepFailed(kErrTaskTimeout, true);
        return -1;
    }
    if (result == kAckOk) return 1;
    if (log && failText) log->debug(failText, result);
    hwStepFailed(result, false);
    return -1;
}

int CDetectorE4::StartSetHWOffset() {
    hwStepStart();
    e4::DRConfig snapshot;
    {
        CAutoLock g(configLock_);
        snapshot = snapshot_;
    }
    std::array<uint8_t, 512> packed = rawUser_;
    e4::CE4Request_WriteDRConfig write(1, snapshot, packed.data());
    if (SendCmd(write)) {
        LogModeAndParameter(snapshot);
        return 1;
    }
    if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::StartSetHWOffset send cmd failed"));
    PostFsm(112);
    if (pendingCommand_ == kCmdSetCorrectOption) {
        pendingCommand_ = 0;
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        RestorePreviousState();
    }
    hwSetting_ = false;
    return 0;
}

int CDetectorE4::SettingHWOffset() {
    const int rc = hwStepWait(e4::E4CMD_WRITE_ROM_T, 6000, u"CDetectorE4::SettingHWOffset failed, error code:%d",
                              u"CDetectorE4::SettingHWOffset timeout.");
    if (rc <= 0) return 0;
    const uint32_t current = static_cast<uint32_t>(getInt(kAttrCurrentCorrectOption));
    setInt(kAttrCurrentCorrectOption, static_cast<int>((targetOption_ & kHwOffset) | (current & 0x14)));
    initialising_ = false;
    selfInitTick_ = GetTickCount32();
    return 1;
}

int CDetectorE4::StartCheckHwOffset() {
    ClearAckQueue();
    hwOffsetChecked_ = false;
    e4::CE4Request_ReadDRConfig read;
    if (!SendCmd(read)) {
        PostFsm(112);
        if (pendingCommand_ == kCmdSetCorrectOption) {
            pendingCommand_ = 0;
            tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
            if (ICalibration *cali = GetCalibrationObject()) cali->PrepareCorrection(0, 0, false);
            RestorePreviousState();
        }
        hwSetting_ = false;
    }
    return 1;
}

int CDetectorE4::CheckingHwOffset() {
    CLog *log = GetLog();
    if (!hwOffsetChecked_) {
        int result = kAckNone;
        const bool acknowledged = CheckAck(e4::E4CMD_READ, result);
        ackWait_.Advance(1, acknowledged);
        const bool timedOut =
            !acknowledged && GetTickCount32() - ackWait_.stepTick > 3000 + static_cast<uint32_t>(subjoinDelayTime_);
        if (!acknowledged && !timedOut) return 0;
        if (timedOut || result != kAckOk) {
            PostFsm(111);
            if (timedOut && log) log->debug(u"%s", WString(u"CDetectorE4::CheckingHwOffset timeout."));
            if (pendingCommand_ == kCmdSetCorrectOption) {
                pendingCommand_ = 0;
                tasks_->EndTask(kTaskFailed, timedOut ? kErrTaskTimeout : result);
                if (ICalibration *cali = GetCalibrationObject()) cali->PrepareCorrection(0, 0, false);
                if (timedOut)
                    RestorePreviousState();
                else
                    ChangeDetectorState(kStateReady);
            }
            hwSetting_ = false;
            return 0;
        }
        CDataBlock block;
        responses_.FindFirst(
            [](const CDataBlock &b) {
                return b.data && e4::CE4Response(b.data, static_cast<uint16_t>(b.length)).Cmd() == e4::E4CMD_READ;
            },
            block);
        if (AfterRead(false, true, e4::CE4Response(block.data, static_cast<uint16_t>(block.length))) != kAckOk && log)
            log->warn(u"%s", WString(u"CDetectorE4::AfterRead failed!"));
        hwOffsetChecked_ = true;
        return 0;
    }
    const uint32_t d = targetOption_ ^ static_cast<uint32_t>(getInt(kAttrCurrentCorrectOption));
    if (d & kGainGroup) {
        PostFsm(109);
        return 1;
    }
    if (d & kDefectGroup) {
        PostFsm(110);
        return 1;
    }
    return hwStepFinish();
}

int CDetectorE4::startSwitchTemplate(uint8_t type, uint32_t bit, const char16_t *text) {
    hwStepStart();
    const bool on = (targetOption_ & bit) != 0;
    CLog *log = GetLog();
    if (templateSelector_.TurnOnTemplate(type, on) && log) log->debug(text, static_cast<int>(targetOption_ & bit));
    return 1;
}

int CDetectorE4::StartSetHWGain() { return startSwitchTemplate(2, 0x4, u"CDetectorE4::trun on HWGain = {%d}"); }
int CDetectorE4::StartSetHWDefect() { return startSwitchTemplate(4, 0x10, u"CDetectorE4::trun on HWDefect = {%d}"); }

int CDetectorE4::settingTemplate(bool gain) {
    int result = kAckNone;
    const bool acknowledged = CheckAck(e4::E4CMD_MANAGE_FILE, result);
    ackWait_.Advance(1, acknowledged);
    CLog *log = GetLog();
    if (!acknowledged) {
        const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
        if (waited <= 5000 + static_cast<uint32_t>(subjoinDelayTime_)) return 0;
        if (log) log->debug(u"CDetectorE4::timeout %d", static_cast<int>(waited));
        hwStepFailed(kErrTaskTimeout, true);
        return 0;
    }
    if (result != kAckOk) {
        hwStepFailed(result, false);
        return 0;
    }
    CDataBlock block;
    responses_.FindFirst(
        [](const CDataBlock &b) {
            return b.data && e4::CE4Response(b.data, static_cast<uint16_t>(b.length)).Cmd() == e4::E4CMD_MANAGE_FILE;
        },
        block);
    uint8_t b[4] = {};
    e4::CE4Response(block.data, static_cast<uint16_t>(block.length)).ReadPayload(b, sizeof b);
    if (log) {
        log->alarm(gain ? u"CDetectorE4::SettingHWGain index %d" : u"CDetectorE4::SettingHWDefect index %d",
                   static_cast<int>(b[3]));
        log->debug(gain ? u"CDetectorE4::Set HWGain Result:%d" : u"CDetectorE4::Set HWDefect Result:%d",
                   b[2] == 0x80 ? 1 : 0);
    }
    if (gain && ((targetOption_ ^ static_cast<uint32_t>(getInt(kAttrCurrentCorrectOption))) & kDefectGroup)) {
        PostFsm(110);
        return 1;
    }
    return hwStepFinish();
}

int CDetectorE4::SettingHWGain() { return settingTemplate(true); }
int CDetectorE4::SettingHWDefect() { return settingTemplate(false); }

// An exposure whose acquisition took an init's place before its option was set ended the init as
// canceled: its flow does not begin (in the acquisition's states the flow's messages are its own
// frame messages) and its mode, which would take the exposure's image, is left; the host sends the
// init again.
bool CDetectorE4::initStillCurrent(int32_t init) {
    if (tasks_->GetCurrentTask() == init) return true;
    if (CLog *log = GetLog()) log->debug(u"CDetectorE4::Init %d gave way to an exposure", init);
    setInt(kAttrCurrentTransaction, 0);
    SetRestingAcquireMode();
    return false;
}

int CDetectorE4::OnSetHwCorrFinished() {
    // A correction option's own steps end its command themselves: the notice, which may come
    // after the host gave the next one, leaves that command alone.
    int32_t pending = pendingCommand_.load();
    while (pending != kCmdSetCorrectOption && !pendingCommand_.compare_exchange_weak(pending, 0)) {
    }
    if (pending == kCmdSetCorrectOption) pending = 0;
    if (CLog *log = GetLog()) log->debug(u"CDetectorE4::OnSetHwCorrFinished Transaction:%d, FSMState:%d", pending, FsmState());
    const bool init = pending == 3001 || pending == 3002 || pending == 3007 || pending == 3036;
    if (init && !initStillCurrent(pending)) return 1;
    switch (pending) {
    case kCmdSetCaliSubset:
    case 3019:
        ChangeDetectorState(kStateReady);
        tasks_->EndTask(kTaskSucceeded, 0);
        break;
    case kCmdWriteUserRom:
    case 2031:
        ChangeDetectorState(kStateReady);
        break;
    case 3001: PostFsm(IsAcq2PrepMode(true) ? 149 : 56); break;
    case 3002: PostFsm(61); break;
    case 3007: PostFsm(62); break;
    case 3012: PostFsm(73); break;
    case 3015: PostFsm(137); break;
    case 3018: PostFsm(86); break;
    case 3036: PostFsm(231); break;
    default:
        if (tasks_->GetCurrentTask() == kTaskCmdConnect) PostFsm(232);
        break;
    }
    return 1;
}

// ---- subset selection ----------------------------------------------------------------------

int CDetectorE4::SetCaliSubset() {
    if (ICalibration *cali = GetCalibrationObject()) {
        const CAttr *subset = GetAttrById(kAttrCurrentSubset);
        cali->SwitchSubset((subset ? subset->GetString() : WString()).c_str());
    }
    RefreshTemplateStatus();
    return 1;
}

void CDetectorE4::RefreshTemplateStatus() {
    ICalibration *cali = GetCalibrationObject();
    const uint32_t current = static_cast<uint32_t>(getInt(kAttrCurrentCorrectOption));
    uint32_t g = current;
    struct Check {
        Template file;
        int attr;
        uint32_t bit;
    };
    for (const Check &c : {Check{Template::PreOffset, kAttrOffsetValidityState, 0x10000},
                           Check{Template::Gain, kAttrGainValidityState, 0x40000},
                           Check{Template::Defect, kAttrDefectValidityState, 0x100000}}) {
        const bool exists = templateExists(cali, c.file);
        setInt(c.attr, exists ? 1 : 0);
        if (!exists && (current & c.bit)) g &= ~c.bit;
    }
    const bool gridExists = templateExists(cali, Template::Grid);
    if (!gridExists && (current & kGridGroup)) {
        setInt(kAttrCurrentCorrectOption, static_cast<int>(current & ~kGridGroup));
        fireTimed(2007, nullptr, kErrTemplateMissing, 0);
    }
    if (g != static_cast<uint32_t>(getInt(kAttrCurrentCorrectOption))) SetCorrectOption(g);
    if (CLog *log = GetLog())
        log->info(u"TemplateStatus(offset:%d, gain:%d, defect:%d)", getInt(kAttrOffsetValidityState),
                  getInt(kAttrGainValidityState), getInt(kAttrDefectValidityState));
    const uint32_t now = static_cast<uint32_t>(getInt(kAttrCurrentCorrectOption));
    if ((now & kGridGroup) && (now & kHwOffset)) {
        requestedOption_ = now;
        if (gridExists) {
            PostFsm(229);
        } else {
            requestedOption_ = now & ~kGridGroup;
            PostFsm(107, static_cast<int32_t>(requestedOption_), 0);
            fireTimed(2007, nullptr, kErrTemplateMissing, 0);
        }
        return;
    }
    SetCorrectOption(now);
    tasks_->EndTask(kTaskSucceeded, 0);
}

}  // namespace fpd
