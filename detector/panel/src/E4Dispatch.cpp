// Commands of the host: the states that allow each, the image-channel check, the
// preconditions, and the task and message that carry them out; the search answers.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "fpd/panel/DetectorE4.h"
#include "fpd/panel/E4AcquireMode.h"

namespace fpd {

namespace {

bool among(int value, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), value) != set.end(); }

// States other than Ready in which a command may run (mode: the current acquisition mode's id).
bool allowedOutsideReady(int cmd, int state, int product, bool sleeping, bool continuous, int mode) {
    // A template flow's selection takes the frame handed back last and its generation the frames
    // selected, also while the next exposure the panel found is armed or acquired.
    const bool acquiring = state == 21 || state == 23;
    switch (cmd) {
    case 1: case 3: case 8: case 1005: case 2003: case 3029: return true;
    case 2: return state == 7;
    case 5: return sleeping;
    case 1001: return among(state, {43, 44, 45, 98, 99, 112, 126});
    case 1002: case 1004: case 1006: case 3015: case 3016: return among(state, {43, 44, 45, 98, 99, 126});
    case 1003: return among(state, {43, 44, 45, 87, 126});
    case 1007: case 1016: return state == 87;
    case 1010: return among(state, {23, 35, 98, 99});
    case 1011: return product == 45 && among(state, {43, 44, 87});
    case 1012: return product == 45 && among(state, {38, 43, 44, 87});
    case 1013: return among(state, {43, 44, 87, 112, 126});
    case 1014: case 1015: return among(state, {43, 44, 87, 92, 112, 126});
    case 1018: case 1019: return state == 112;
    case 2004: return state == 103;
    case 2029: return among(state, {117, 120});
    case 3004: return among(state, {35, 43}) || (acquiring && mode == kModeGainFile);
    case 3005: case 3033: return state == 32;
    case 3006: return state == 43 || continuous || (acquiring && mode == kModeGainFile);
    case 3008: return among(state, {35, 44, 98});
    case 3009: return among(state, {35, 44, 98}) || (acquiring && mode == kModeDefectFile);
    case 3010: return state == 44 || continuous || (acquiring && mode == kModeDefectFile);
    case 3013: case 3014: return state == 45;
    case 3023: return among(state, {38, 43, 44});
    case 3025: case 3031: return among(state, {43, 44, 87});
    case 3030: return among(state, {38, 43, 44, 87});
    case 3038: return state == 126;
    default: return false;
    }
}

bool needsImageChannel(int cmd) {
    return among(cmd, {1001, 1002, 1003, 1004, 1006, 1007, 1011, 1012, 1013, 1015, 1016, 3006, 3008, 3010, 3014,
                       3023, 3030});
}

// Commands that only begin their task and post their message.
struct SimpleCommand {
    int cmd, message;
};
const SimpleCommand kSimple[] = {
    {3, 14},     {1019, 203}, {1021, 205}, {1023, 205}, {2001, 16},  {2030, 16},  {2003, 19},  {2010, 92},
    {2011, 91},  {2013, 233}, {2017, 115}, {2019, 126}, {2020, 116}, {2021, 117}, {2022, 118}, {2024, 120},
    {2026, 127}, {2033, 192}, {2036, 189}, {2039, 195}, {2040, 134}, {3020, 136}, {3023, 141}, {3024, 142},
    {3026, 147}, {3027, 148}, {3028, 143}, {3029, 156},
};

constexpr uint32_t kOffsetBits = 0x30003;

}  // namespace

bool IsCorrectOptionComplete(uint32_t option) {
    return (option & 0x30003) && (option & 0x40004) && (option & 0x100010);
}

bool CDetectorE4::IsExpModeContinous() const {
    const e4::DRConfig cfg = UserConfig();
    return among(cfg.ProductNo, {61, 123, 166, 167}) && cfg.ExpMode == 129;
}

bool CDetectorE4::IsAcq2PrepMode(bool alsoInner) const {
    const e4::DRConfig cfg = UserConfig();
    if (cfg.PrepCapMode == 1 && cfg.TriggerMode == 3) return true;
    return alsoInner && cfg.TriggerMode == 1 && cfg.InnerSubFlow == 0 && (cfg.ProductNo == 51 || cfg.ProductNo == 52);
}

bool CDetectorE4::IsAcquisitionPermitted(uint32_t option) const {
    return (getInt(kAttrAuthority) & 1) || (option & kOffsetBits);
}

bool CDetectorE4::composerBusy() {
    return composers_.Composer(e4::CImageComposerHelper::kFull).IsCurrentInUse() ||
           composers_.Composer(e4::CImageComposerHelper::kPreview).IsCurrentInUse();
}

void CDetectorE4::clearHwDefectDate() {
    CAutoLock g(configLock_);
    hwDefectDate_.clear();
}

void CDetectorE4::resetUserWriteCopy() { replaceConfig(userWrite_, UserConfig()); }

int CDetectorE4::DoInvoke(int cmdId, CmdParam *params, int count) {
    const int32_t state = FsmState();
    if (CLog *log = GetLog()) log->debug(u"CDetectorE4::Invoke(%d, %dParameters), FSMState:%d", cmdId, count, state);
    const int product = getInt(kAttrProductNo);
    const e4::DRConfig cfg = UserConfig();
    auto param = [&](int i) { return params && i < count ? params[i].value.intValue : 0; };
    auto textParam = [&](int i) {
        if (!params || i >= count) return WString();
        const char *text = params[i].value.text;
        return StringToWString(std::string(text, strnlen(text, sizeof params[i].value.text)));
    };
    auto begin = [&](int32_t cmd, int32_t message, int32_t data = 0, int32_t dataEx = 0) {
        const int rc = tasks_->BeginTask(cmd, false);
        if (rc != kTaskBegun) return rc;
        lastDispatched_ = cmd;
        PostFsm(message, data, dataEx);
        return 1;
    };

    if (state != 2 &&
        !allowedOutsideReady(cmdId, state, product, GetState() == kStateSleeping, IsExpModeContinous(), AcquireModeId()))
        return kAckTaskFailed;
    if (getInt(kAttrConnStateImgCh) < 3 && needsImageChannel(cmdId)) return kErrImageChannel;

    for (const SimpleCommand &c : kSimple)
        if (c.cmd == cmdId) return begin(c.cmd, c.message);

    const uint32_t option = static_cast<uint32_t>(getInt(kAttrCurrentCorrectOption));
    switch (cmdId) {
    case 1: {
        const int level = param(0);
        if (level > 4) return kAckParamError;
        if (CLog *log = GetLog()) log->SetPriority(level);
        setInt(kAttrLogLevel, level);
        if (ICalibration *cali = GetCalibrationObject()) cali->SetLogLevel(level);
        if (IFpdConnection *conn = Connection()) conn->SetLogLevel(level);
        return 0;
    }
    case kTaskCmdConnect:
        if (state != 7) return kAckTaskFailed;
        return begin(kTaskCmdConnect, 7);
    case kTaskCmdSleep: {
        const int mode = getInt(kAttrDetectorSleepMode);
        if (CLog *log = GetLog()) log->debug(u"CDetectorE4::Sleep Mode Selection: %d", mode);
        return begin(kTaskCmdSleep, mode == 1 ? 185 : 101);
    }
    case 5:
        if (state != 64 && state != 101) return kAckTaskFailed;
        return begin(5, deepSleep_ ? 186 : 104);
    case 6: {
        const uint32_t requested = static_cast<uint32_t>(param(0));
        if (IsExpModeContinous() && (requested & 0x20003)) return kAckParamError;
        if (composerBusy()) return kAckTaskFailed;
        if (!IsAcquisitionPermitted(requested)) return 8;
        if (requested & 0x1000100) {
            if ((requested & 0x100) || !IsCorrectOptionComplete(requested)) return kAckParamError;
        } else if ((requested & 0xFFFF) && (requested >> 16)) {
            return kAckParamError;
        }
        pendingCommand_ = 6;
        requestedOption_ = requested;
        const bool withTemplate = (requested & 0x1000000) && (requested & 0x7);
        const int rc = tasks_->BeginTask(6, false);
        if (rc != kTaskBegun) return rc;
        lastDispatched_ = 6;
        clearHwDefectDate();
        PostFsm(withTemplate ? 229 : 107, withTemplate ? 0 : static_cast<int32_t>(requested), 0);
        return 1;
    }
    case 7: {
        if (composerBusy()) return kAckTaskFailed;
        if (params && count > 0)
            if (CAttr *subset = GetAttrById(kAttrCurrentSubset)) subset->SetAnsiString(params[0].value.text);
        const int rc = tasks_->BeginTask(7, false);
        if (rc != kTaskBegun) return rc;
        lastDispatched_ = 7;
        pendingCommand_ = 7;
        clearHwDefectDate();
        PostFsm(106);
        return 1;
    }
    case kTaskCmdReset:
        pendingCommand_ = kTaskCmdReset;
        return begin(kTaskCmdReset, 76);
    case 1001:
        if (IsAcq2PrepMode(true) || cfg.TriggerMode == 5) return kAckModeNotSupported;
        return begin(1001, 24);
    case 1002:
        if (IsAcq2PrepMode(true)) return kAckModeNotSupported;
        if (!IsAcquisitionPermitted(option)) return 8;
        return begin(1002, 40);
    case 1004:
        if (cfg.ExpMode != 129 && among(cfg.TriggerMode, {0, 3, 4, 5})) return kAckModeNotSupported;
        if (!IsAcquisitionPermitted(option)) return 8;
        if (cfg.PrepCapMode == 1) {
            if (CLog *log = GetLog()) log->warn(u"%s", WString(u"Task can not be execute while capture PrepCapMode is 'Acq2'"));
            return 21;
        }
        return begin(1004, 27);
    case 1005:
        if (state == 7 || getInt(kAttrCurrentTask) == 1005) return kAckTaskFailed;
        return begin(1005, 28);
    case 1006:
        if (cfg.TriggerMode == 5 || (cfg.TriggerMode == 1 && cfg.InnerSubFlow == 1)) return kAckModeNotSupported;
        if (!IsAcquisitionPermitted(option)) return 8;
        if (cfg.PrepCapMode == 1) {
            if (CLog *log = GetLog()) log->warn(u"%s", WString(u"Task can not be execute while capture PrepCapMode is 'Acq2'"));
            return 21;
        }
        return begin(1006, 26);
    case 1007:
        if (!IsAcquisitionPermitted(option)) return 8;
        if (cfg.TriggerMode == 5) return kAckModeNotSupported;
        frameCount_ = param(0);
        return begin(1007, 34);
    case 1010:
        if (cfg.ExpMode != 129) return kAckModeNotSupported;
        frameCount_ = param(0);
        return begin(1010, 27);
    case 1011:
        if (product != 45) return begin(1011, 165);
        if (!outExposureReady_ || syncPending_) return kAckTaskFailed;
        return begin(1011, 145);
    case 3031:
        if (!outExposureReady_ || syncPending_) return kAckTaskFailed;
        return begin(3031, 145);
    case 1012:
        if (product == 45 && !outExposureReady_) return kAckTaskFailed;
        return begin(1012, product == 45 ? 144 : 164);
    case 1013:
        if ((product == 45 || product == 60) && IsAcq2PrepMode(false)) return begin(1013, 157);
        if (product == 45) return kAckModeNotSupported;
        if (state == 112) return 0;
        pendingCommand_ = 1013;
        return begin(1013, 159);
    case 1014:
        if (product == 45 && IsAcq2PrepMode(false)) return begin(1014, 145);
        if (product == 45) return kAckModeNotSupported;
        if (state == 112) return 0;
        if (state == 2 && pendingCommand_ != 1013) return kAckTaskFailed;
        return begin(1014, 160);
    case 1003:
    case 1015:
        if (IsAcq2PrepMode(true)) {
            if (cfg.SelfCapEnable != 1) return kAckModeNotSupported;
            if (!IsAcquisitionPermitted(option)) return 8;
            return begin(cmdId, 41);
        }
        if (cmdId == 1003 || product == 45) return kAckModeNotSupported;
        if (!IsAcquisitionPermitted(option)) return 8;
        if (state == 112) {
            stitchingWindow_ = getInt(kAttrClearAcqDelayTime);
            return begin(1015, 202);
        }
        if (cfg.PrepCapMode == 1) {
            if (CLog *log = GetLog()) log->warn(u"%s", WString(u"Task can not be execute while capture PrepCapMode is 'Acq2'"));
            return 21;
        }
        return begin(1015, 40);
    case 1016:
        if (!among(cfg.ProductNo, {32, 37, 59, 62, 92, 119})) return 7;
        if (cfg.PrepCapMode != 1 || cfg.TriggerMode != 3 || cfg.SelfCapEnable != 1) return kAckModeNotSupported;
        return begin(1016, 161);
    case 1017:
        if ((cfg.ProductNo == 85 || cfg.ProductNo == 92) && !(option & 0x2)) return 21;
        if (!among(cfg.ProductNo, {42, 53, 85, 92})) return 7;
        if (cfg.TriggerMode != 2) return kAckModeNotSupported;
        if (!IsAcquisitionPermitted(option)) return 8;
        stitchingShots_ = 0;
        for (int i = 0; i < 4; ++i) stitchingParams_[i] = param(i);
        stitchingParams_[4] = cfg.ProductNo == 42 || cfg.ProductNo == 53 ? (option >> 1 & 1) : param(4);
        return begin(1017, 201);
    case 1018:
        if (state != 112) return kAckTaskFailed;
        stitchingWindow_ = param(0);
        return begin(1018, stitchingWindow_ != 0 ? 202 : 209);
    case 1020:
    case 1022:
        return begin(cmdId, 204, param(0), 0);
    case 2002:
    case 2031: {
        if (composerBusy()) return kAckTaskFailed;
        takeWrittenTexts(userWrite_);
        if (const int rc = CheckUserConfigConflict()) {
            resetUserWriteCopy();
            return rc;
        }
        pendingCommand_ = cmdId;
        return begin(cmdId, cmdId == 2002 ? 21 : 17);
    }
    case 2004: {
        if (!readBySerial_) {
            resetUserWriteCopy();
            return 21;
        }
        takeWrittenTexts(factoryWrite_);
        if (const int rc = CheckFactoryConfigConflict()) {
            resetUserWriteCopy();
            return rc;
        }
        return begin(2004, 20);
    }
    case 2007:
        if (composerBusy()) return kAckTaskFailed;
        return begin(2007, 79);
    case 2008:
        if (cfg.TriggerMode == 5) return 21;
        deviceType_ = param(0);
        stagedFileType_ = 161;
        filePath_ = textParam(1);
        return begin(2008, 81);
    case 2012:
        filePath_ = WorkDir() + u"DetectorLog.bz2";
        return begin(2012, 114);
    case 2014:
        if (getInt(kAttrAuthority) != 0x7FFFFFFF) return 8;
        return begin(2014, 122);
    case 2015: {
        if (getInt(kAttrAuthority) != 0x7FFFFFFF) return 8;
        int32_t t[6];
        for (int i = 0; i < 6; ++i) t[i] = param(i);
        // A, B to A, B, C to B, C, D to C: B must lie below A and C below B.
        if (!(t[2] < t[0]) || !(t[4] < t[2])) return kAckParamError;
        std::copy(t, t + 6, shockThresholds_);
        return begin(2015, 123);
    }
    case 2016: {
        const int authority = getInt(kAttrAuthority);
        if (authority != 0x7FFFFFFF && !(authority & 0x4000)) return 8;
        return begin(2016, 124);
    }
    case 2018:
        timeDifference_ = param(0);
        return begin(2018, 125);
    case 2023:
        if (composerBusy()) return kAckTaskFailed;
        if (!CheckWifiApChannel()) return kAckParamError;
        return begin(2023, 119);
    case 2028:
        stagedFileType_ = 0;
        uploadedFiles_ = 0;
        historicalRange_[0] = param(0);
        historicalRange_[1] = param(1);
        return begin(2028, 129);
    case 2029:
        if (state == 2) return kAckTaskFailed;
        return begin(2029, 133);
    case 2034:
        if (param(0) == 0) return kAckParamError;
        requestedImageId_ = param(0);
        return begin(2034, 127);
    case 2035:
        if (!params || count < 2 || params[0].kind != kParamDataBlock || params[1].kind != kParamDataBlock ||
            params[0].dataLength != 512 || params[1].dataLength != 512 || !params[0].data || !params[1].data)
            return kAckParamError;
        customRomData_.assign(static_cast<const uint8_t *>(params[0].data), static_cast<const uint8_t *>(params[0].data) + 512);
        customRomMask_.assign(static_cast<const uint8_t *>(params[1].data), static_cast<const uint8_t *>(params[1].data) + 512);
        return begin(2035, 188);
    case 3017:
        stagedFileType_ = param(0);
        mapIndex_ = param(1);
        filePath_ = textParam(2);
        fileDesc_ = textParam(3);
        return begin(3017, 80);
    case 3018:
        stagedFileType_ = param(0);
        mapIndex_ = param(1);
        filePath_ = textParam(2);
        pendingCommand_ = 3018;
        if (stagedFileType_ != 4) return begin(3018, 86);
        if (const int rc = tasks_->BeginTask(3018, false); rc != kTaskBegun) return rc;
        lastDispatched_ = 3018;
        clearHwDefectDate();
        PostFsm(229);
        return 1;
    case 3019:
        stagedFileType_ = param(0);
        mapIndex_ = param(1);
        pendingCommand_ = 3019;
        return begin(3019, 89);
    case 3021:
        stagedFileType_ = param(0);
        return begin(3021, 135);
    case 3030:
        if (!outExposureReady_) return kAckTaskFailed;
        return begin(3030, 157);
    case 3004:
        if (IsExpModeContinous()) return 7;
        return SelectGainCurImage(param(0), param(1));
    case 3005:
    case 3033:
        if (!IsExpModeContinous()) return 7;
        return SelectImagesForDynamicTemplate(param(0), param(1));
    case 3006:
        return GenerateGainFile();
    case 3008:
        if (!params || count < 2) return kAckParamError;
        return LoadTemporaryDefectFile(AnsiToWString(params[0].value.text), param(1));
    case 3009:
        if (IsExpModeContinous()) return 7;
        return SelectDefectCurImage(param(0));
    case 3010:
        return DefectGeneration();
    case 3022:
        return ApplyDefectCorrection(params, count);
    case 3038:
        return GridGeneration();
    case 3001:
    case 3002:
    case 3007:
    case 3015:
    case 3036:
        return InvokeTemplateCommand(cmdId);
    default:
        // Calibration flows that switch the acquisition mode: not carried by this object.
        return 7;
    }
}

void CDetectorE4::OnDeviceFound(const DeviceFoundRecord *record) {
    if (stop_ || !record || !fsm_ || !fsm_->IsInitialized()) return;
    if (record->productNo != getInt(kAttrProductNo) || tasks_->GetCurrentTask() == kTaskCmdDisconnect) return;
    const int32_t state = FsmState();
    if ((state == 7 && !connectedOnce_) || among(state, {8, 10, 11, 50, 52, 83, 84, 110, 121}) || connectInProgress_)
        return;
    auto bounded = [](const char16_t *text, size_t n) { return WString(text, std::find(text, text + n, u'\0')); };
    const WString serial = bounded(record->serialNumber, 32);
    const CAttr *sn = GetAttrById(kAttrSN);
    const WString wanted = sn ? sn->GetString() : WString();
    if (!(serial == wanted || wanted.empty() || getInt(kAttrAllowMismatchSN) == 1)) return;
    const WString ip = bounded(record->ipAddress, 32);
    bool changed = false;
    CAttr *remote = GetAttrById(kConnRemoteIp);
    uint32_t parsed = 0;
    if (remote && ParseIPv4(WStringToString(ip), parsed) && ip != remote->GetString()) {
        remote->SetString(ip);
        changed = true;
    }
    if (!deviceFound_.exchange(true))
        if (CLog *log = GetLog()) log->debug(u"CDetectorE4::Device finded. RemoteIP:%s", ip);
    // The answer to a connect's own search, or one during a connect: that connect takes it.
    if (state == 6 || tasks_->GetCurrentTask() == kTaskCmdConnect) return;
    bool reconnect = GetConnState() == 0 || GetConnState() == 2 || GetState() == kStateUnknown;
    if (!reconnect)
        reconnect = serial == wanted && std::all_of(record->block, record->block + sizeof record->block,
                                                    [](uint8_t b) { return b == 0; }) &&
                    among(state, {2, 43, 44});
    const uint32_t now = GetTickCount32();
    if (!reconnect || now - deviceFoundTick_ <= 3000 || !connectedOnce_) return;
    if (state == 2)
        if (IFpdConnection *conn = Connection()) conn->Reset();
    if (const int32_t task = tasks_->GetCurrentTask()) {
        tasks_->EndTask(kTaskFailed, kErrImageChannel);
        if (task == kTaskCmdStopAcq) tasks_->EndTask(kTaskFailed, kErrImageChannel);
    }
    if (changed) {
        PostFsm(222);
        return;
    }
    connectInProgress_ = true;
    PostFsm(10);
    deviceFoundTick_ = now;
    tasks_->BeginTask(kTaskCmdConnect, true);
    if (GetState() != kStateUnknown) ChangeDetectorState(kStateBusy);
}

int CDetectorE4::TryReconnect() {
    const uint32_t now = GetTickCount32();
    if (now - reconnectTick_ < 6000) return 0;
    reconnectTick_ = now;
    IFpdConnection *conn = Connection();
    if (!conn || GetConnState() > 2) return 1;
    conn->Close();
    WString hostIp, remoteIp;
    const std::vector<ConnAttrRecord> records = connectionParameters(hostIp, remoteIp);
    CLog *log = GetLog();
    if (log) {
        log->info(u"CDetectorE4::ConnectParam[Cfg_RemoteIP]: %s", remoteIp);
        log->info(u"CDetectorE4::ConnectParam[Cfg_HostIP]: %s", hostIp);
    }
    if (SameNetwork24(hostIp, remoteIp)) {
        const int rc = conn->Connect(static_cast<int>(records.size()), records.data(), this);
        if (log) {
            if (rc == 0)
                log->info(u"%s", WString(u"CDetectorE4::try reconnect success."));
            else
                log->info(u"CDetectorE4::try reconnect failed, result:%d.", rc);
        }
    }
    return 1;
}

}  // namespace fpd
