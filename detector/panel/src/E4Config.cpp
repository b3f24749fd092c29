// The detector's configuration: the copies bound to the ROM attributes, applying a record read
// from the panel, the image composers and the calibration object after a fresh connection,
// the detector state rules and the host's neighbour flush.
#include <cstdlib>

#include "fpd/panel/DetectorE4.h"
#include "quillon/platform/HostNetwork.h"

namespace fpd {

using e4::DRConfig;
using e4::DRConfigFields;

namespace {

struct IntField {
    const char16_t *name;
    int32_t DRConfigFields::*member;
};
struct TextField {
    const char16_t *name;
    WString DRConfigFields::*member;
};

#define E4_FIELD(f) {u"" #f, &DRConfigFields::f}
const IntField kIntFields[] = {
    E4_FIELD(ProductNo), E4_FIELD(InnerSubFlow), E4_FIELD(AutoWakeUpTime), E4_FIELD(AutoSleepIdleTime),
    E4_FIELD(IntegrateTime), E4_FIELD(BinningMode), E4_FIELD(ExpEnable_SignalLevel), E4_FIELD(SelfClearEnable),
    E4_FIELD(SelfClearSpanTime), E4_FIELD(SequenceIntervalTime), E4_FIELD(TriggerMode), E4_FIELD(TubeReadyTime),
    E4_FIELD(SetDelayTime), E4_FIELD(ExpWindowTime), E4_FIELD(SyncExpTime), E4_FIELD(PGA), E4_FIELD(PrepCapMode),
    E4_FIELD(SelfCapEnable), E4_FIELD(FluroSync), E4_FIELD(SrcPort), E4_FIELD(DestPort), E4_FIELD(PreviewImgMode),
    E4_FIELD(HWOffsetType), E4_FIELD(AcquireDelayTime), E4_FIELD(ZoomMode), E4_FIELD(ExpMode),
    E4_FIELD(AecMainTime), E4_FIELD(DynaOffsetGapTime), E4_FIELD(DynaOffsetEnable), E4_FIELD(ImagePktGapTime),
    E4_FIELD(FreesyncCenterThreshold), E4_FIELD(FreesyncEdgeThreshold), E4_FIELD(HWGainEnable),
    E4_FIELD(HvgPrepOn), E4_FIELD(HvgXRayEnable), E4_FIELD(HvgXRayOn), E4_FIELD(HvgXRaySyncOut),
    E4_FIELD(HvgXRaySyncIn), E4_FIELD(SubProductNo), E4_FIELD(SubProductVersion), E4_FIELD(ImageChProtocol),
    E4_FIELD(FreesyncSubFlow), E4_FIELD(SoftwareSubFlow), E4_FIELD(FSyncParalClearTimes),
    E4_FIELD(FSyncFastScanCpvCycle), E4_FIELD(FSyncTriggerCheckTimeout), E4_FIELD(FSyncSegmentThreshold),
    E4_FIELD(FSyncLineThreshold), E4_FIELD(FSyncFalseTriggerUnresponseStageTime), E4_FIELD(FSyncParalClearLine),
    E4_FIELD(LowPowerWarnThreshold), E4_FIELD(ShutDownWarnThreshold), E4_FIELD(AutoPowerOffTimeOut),
    E4_FIELD(CofPGA), E4_FIELD(WarningTemperature), E4_FIELD(PowerOffTemperature),
};
const TextField kTextFields[] = {
    E4_FIELD(MainVersion), E4_FIELD(ReadVersion), E4_FIELD(McuVersion), E4_FIELD(MasterBuildTime),
    E4_FIELD(SlaveBuildTime), E4_FIELD(McuBuildTime), E4_FIELD(ProtocolVersion), E4_FIELD(SrcIP),
    E4_FIELD(SrcMAC), E4_FIELD(DestIP), E4_FIELD(DestMAC), E4_FIELD(CbxBuildTime), E4_FIELD(SerialNo),
    E4_FIELD(ArmVersion), E4_FIELD(KernelVersion), E4_FIELD(SyncboxIP), E4_FIELD(MainMBCpuVersion),
    E4_FIELD(MainMBCpuBuildTime), E4_FIELD(DHCP_StaticIP), E4_FIELD(ProductConfigCode),
};
#undef E4_FIELD

bool startsWith(const WString &s, const char16_t *prefix) {
    const WString p(prefix);
    return s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}

// "Debug12" -> 12 when the name is the prefix followed by digits only; else 0.
int numberAfter(const WString &name, const char16_t *prefix) {
    if (!startsWith(name, prefix)) return 0;
    const WString digits = name.substr(WString(prefix).size());
    if (digits.empty() || digits.size() > 3) return 0;
    int n = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return 0;
        n = n * 10 + (c - u'0');
    }
    return n;
}

}  // namespace

// ---- attribute bindings -------------------------------------------------------------------

void CDetectorE4::bindConfigAttributes() {
    const CFpdAttrManager *attrs = GetAttrManager();
    if (!attrs) return;
    struct Copy {
        const char16_t *prefix;
        DRConfig *read, *write;
    };
    const Copy copies[] = {{u"Attr_UROM_", &userRead_, &userWrite_}, {u"Attr_FROM_", &factoryRead_, &factoryWrite_}};
    stringBindings_.clear();
    for (int id : attrs->Ids()) {
        CAttr *a = attrs->GetAttr(id);
        if (!a) continue;
        for (const Copy &c : copies) {
            WString name = a->name();
            if (!startsWith(name, c.prefix)) continue;
            name = name.substr(WString(c.prefix).size());
            DRConfig *copy = c.read;
            if (name.size() > 2 && name.compare(name.size() - 2, 2, u"_W") == 0) {
                name.resize(name.size() - 2);
                copy = c.write;
            }
            const EAttrDataType type = a->dataType();
            const bool intType = type == kTypeInt || type == kTypeEnum;
            if (name == u"VT" && type == kTypeFloat) {
                a->BindCell(&copy->VT);
                continue;
            }
            if (const int n = numberAfter(name, u"Debug")) {
                if (intType && n <= 32) a->BindCell(&copy->Debug[n - 1]);
                continue;
            }
            if (const int n = numberAfter(name, u"Test")) {
                if (intType && n <= 16) a->BindCell(&copy->Test[n - 1]);
                continue;
            }
            for (const IntField &f : kIntFields)
                if (intType && name == f.name) a->BindCell(&(copy->*f.member));
            for (const TextField &f : kTextFields)
                if (type == kTypeString && name == f.name) {
                    stringBindings_.push_back({a, copy, f.member});
                    a->SetString(copy->*f.member);
                }
        }
    }
}

void CDetectorE4::replaceConfig(DRConfig &copy, const DRConfig &value) {
    {
        CAutoLock g(configLock_);
        copy = value;
    }
    // Text attributes keep their own value under their own lock.
    for (const StringBinding &b : stringBindings_)
        if (b.copy == &copy) b.attr->SetString(copy.*b.member);
}

void CDetectorE4::takeWrittenTexts(DRConfig &copy) {
    CAutoLock g(configLock_);
    for (const StringBinding &b : stringBindings_)
        if (b.copy == &copy) copy.*b.member = b.attr->GetString();
}

DRConfig CDetectorE4::UserConfig() const {
    CAutoLock g(configLock_);
    return userRead_;
}

DRConfig CDetectorE4::FactoryConfig() const {
    CAutoLock g(configLock_);
    return factoryRead_;
}

// ---- applying a record read from the panel ------------------------------------------------

int CDetectorE4::AfterRead(bool keepCorrectOption, bool hwOffsetOnly, const e4::CE4Response &ack) {
    CLog *log = GetLog();
    uint8_t record[e4::kDRRecordSize] = {};
    e4::CE4Response view(ack.Frame(), ack.FrameLength());
    view.ReadPayload(record, sizeof record);
    std::copy(record, record + sizeof record, rawUser_.begin());

    const int workProduct = getInt(kAttrProductNo);
    const int recordProduct = record[0] | record[1] << 8;
    if (workProduct != 0 && workProduct != recordProduct) {
        if (log) log->info(u"CDetectorE4::Compare ProductNo failed, error product number");
        return kErrProductMismatch;
    }
    DRConfig cfg = UserConfig();
    const int oldTrigger = cfg.TriggerMode, oldExpMode = cfg.ExpMode;
    e4::UnpackDRConfig(record, cfg);
    replaceConfig(userRead_, cfg);

    const CAttr *allow = GetAttrById(kAttrAllowMismatchSN);
    if (!allow || allow->GetInt() == 0 || reconnecting_) {
        const CAttr *sn = GetAttrById(kAttrSN);
        const WString serial = sn ? sn->GetString() : WString();
        if (!serial.empty() && serial != cfg.SerialNo) {
            if (log) log->info(u"CDetectorE4::Compare ProductSN failed, error product SN");
            return kErrProductMismatch;
        }
    }
    if (cfg.ExpMode == 129 && cfg.ProductNo != 61 && cfg.ProductNo != 123 && cfg.ProductNo != 166 &&
        cfg.ProductNo != 167) {
        if (log) log->info(u"CDetectorE4::ExpMode Continous and ProductType is support Tarvex mode");
        return kAckParamError;
    }
    if (CAttr *sn = GetAttrById(kAttrSN)) sn->SetString(cfg.SerialNo);
    replaceConfig(factoryRead_, cfg);
    replaceConfig(snapshot_, cfg);
    if (hwOffsetOnly) {
        CAutoLock g(configLock_);
        userWrite_.HWOffsetType = cfg.HWOffsetType;
        factoryWrite_.HWOffsetType = cfg.HWOffsetType;
    } else {
        replaceConfig(userWrite_, cfg);
        replaceConfig(factoryWrite_, cfg);
    }
    if (!InitProductInfo(cfg.ProductNo)) {
        if (log) log->info(u"CDetectorE4::InitProductInfo failed, error product number");
        return kErrProductUnknown;
    }
    if (!UpdateImageSize(cfg.ProductNo, cfg.BinningMode, cfg.ZoomMode)) {
        if (log) log->info(u"CDetectorE4::InitActualSizeAttr failed, Zoom mode may be incorrect");
        return kAckParamError;
    }
    setInt(kAttrPrevWidth, getInt(kAttrProdFullWidth) / static_cast<int>(previewFactor_));
    setInt(kAttrPrevHeight, getInt(kAttrProdFullHeight) / static_cast<int>(previewFactor_));
    imageWidth_ = getInt(kAttrWidth);
    imageHeight_ = getInt(kAttrHeight);
    if (disconnected_) {
        if (!InitImgComposer()) {
            if (log) log->info(u"CDetectorE4::InitImgComposer failed, error product number or binning zoom set");
            return kAckParamError;
        }
        if (!InitCalibrationObj()) {
            if (log) log->info(u"CDetectorE4::InitCalibrationObj failed, error product number or binning zoom set");
            return kAckParamError;
        }
    }
    if (cfg.ExpMode != oldExpMode && (workProduct == 61 || workProduct == 98 || workProduct == 123 ||
                                      workProduct == 166 || workProduct == 167)) {
        if (log) log->info(u"%s", WString(u"Exp Mode changed, turn off correct option"));
        if (ICalibration *cali = GetCalibrationObject()) {
            const WString subset = GetAttrById(kAttrCurrentSubset) ? GetAttrById(kAttrCurrentSubset)->GetString() : WString();
            const WString target = cfg.ExpMode == 129 ? subset + u"\\Dynamic" : subset;
            cali->SwitchSubset(target.c_str());
            if (log) log->info(u"%s", WString(cfg.ExpMode == 129 ? u"Switch to dynamic subset" : u"Switch to normal subset"));
        }
        setInt(kAttrCurrentCorrectOption, 0);
    }
    if (!keepCorrectOption && getInt(kAttrCurrentCorrectOption) > 0 && cfg.TriggerMode != oldTrigger) {
        if (log) log->info(u"CDetectorE4::Correction options clear after read");
        setInt(kAttrCurrentCorrectOption, 0);
    }
    if (log) log->info(u"CDetectorE4::AfterRead: return config data");
    return kAckOk;
}

bool CDetectorE4::AfterReadRom(const e4::CE4Response &ack) {
    uint8_t record[e4::kDRRecordSize] = {};
    e4::CE4Response view(ack.Frame(), ack.FrameLength());
    view.ReadPayload(record, sizeof record);
    std::copy(record, record + sizeof record, rawFactory_.begin());
    DRConfig cfg = FactoryConfig();
    e4::UnpackDRConfig(record, cfg);
    replaceConfig(factoryRead_, cfg);
    replaceConfig(factoryWrite_, cfg);
    if (CLog *log = GetLog()) log->info(u"CDetectorE4::AfterReadRom: return rom config data");
    return true;
}

bool CDetectorE4::InitImgComposer() {
    const int bitDepth = getInt(kAttrProdBitDepth);
    const int bytesPerPixel = (bitDepth + 7) / 8;
    if (bytesPerPixel <= 0) return false;
    const int pixelsPerPacket = getInt(kAttrProdDataBytesPerPacket) / bytesPerPixel;
    return composers_.Init(getInt(kAttrProdDriveMode), static_cast<uint32_t>(getInt(kAttrWidth)),
                           static_cast<uint32_t>(getInt(kAttrHeight)),
                           static_cast<uint32_t>(getInt(kAttrProdTotalPacketNumber)),
                           static_cast<uint32_t>(pixelsPerPacket), static_cast<uint32_t>(bitDepth),
                           previewFactor_) == 0;
}

bool CDetectorE4::InitCalibrationObj() {
    if (calibrationReady_) return true;
    if (ICalibration *cali = GetCalibrationObject()) {
        const CAttr *subset = GetAttrById(kAttrDefaultSubset);
        const WString subsetName = subset ? subset->GetString() : WString();
        const int w = getInt(kAttrWidth), h = getInt(kAttrHeight);
        cali->Init(&calibrationSink_, w, h, w, h, WorkDir().c_str(), subsetName.c_str(), getInt(kAttrLogLevel));
    }
    calibrationReady_ = true;
    return true;
}

void CDetectorE4::LogModeAndParameter(const DRConfig &cfg) {
    CLog *log = GetLog();
    if (!log) return;
    auto item = [this](const char16_t *enumName, int value) {
        if (const CFpdEnumManager *enums = GetEnumManager())
            if (const auto *items = enums->GetItems(enumName))
                for (const auto &i : *items)
                    if (i.value == value) return i.name;
        return FormatWString(u"%d", value);
    };
    log->info(u"%s", WString(u"CDetectorE4::Mode And Parameter Setting:"));
    log->info(u"CDetectorE4::Trigger Mode: %s | Inner SubFlow: %s | PrepCap Mode: %s",
              item(u"Enm_TriggerMode", cfg.TriggerMode), item(u"Enm_InnerSubFlow", cfg.InnerSubFlow),
              item(u"Enm_PrepCapMode", cfg.PrepCapMode));
    log->info(u"CDetectorE4::Exposure Window Time: %d | Set Delay Time: %d | Acquire Delay Time: %d | Self "
              u"ClearEnable: %d | Self CapEnable: %d",
              cfg.ExpWindowTime, cfg.SetDelayTime, cfg.AcquireDelayTime, cfg.SelfClearEnable, cfg.SelfCapEnable);
    log->info(u"CDetectorE4::Hvg Prep On: %d | Hvg XRay Enable: %d | Hvg XRay On: %d", cfg.HvgPrepOn,
              cfg.HvgXRayEnable, cfg.HvgXRayOn);
}

// ---- product rules --------------------------------------------------------------------------

bool CDetectorE4::IsImageRetransferProduct() const {
    const int p = getInt(kAttrUromProductNo);
    return p == 60 || p == 88 || p == 91;
}

void CDetectorE4::ChangeDetectorState(int32_t state, bool reported) {
    CAutoLock g(stateLock_);
    const int32_t fsmState = FsmState();
    for (;;) {
        if (fsm_ && fsm_->IsInitialized() && fsmState == 7) {
            SetDetectorState(kStateUnknown);
            return;
        }
        const int32_t current = GetState();
        if (!reported) {
            if (state == kStateBusy && state != current) previousState_ = current;
            SetDetectorState(state);
            return;
        }
        const uint32_t now = GetTickCount32();
        if (state == kStateSleeping) {
            if (fsmState == 2 && now - sleepWakeTick_ > 12000) {
                sleepWakeTick_ = now;
                PostFsm(103);
                SetDetectorState(kStateSleeping);
            }
            return;
        }
        if (state == kStateReady && current == kStateSleeping) {
            if (now - sleepWakeTick_ <= 6000) return;
            sleepWakeTick_ = now;
            PostFsm(105);
            reported = false;
            continue;
        }
        if (current != kStateUnknown || fsmState != 2) return;
        state = kStateReady;
        reported = false;
    }
}

void CDetectorE4::RestorePreviousState() {
    int32_t previous;
    {
        CAutoLock g(stateLock_);
        previous = previousState_;
    }
    ChangeDetectorState(previous, false);
}

int CDetectorE4::FlushArpCache() {
    CLog *log = GetLog();
    std::vector<quillon::platform::HostAdapter> adapters;
    if (!quillon::platform::hostAdapters(adapters)) {
        if (log) log->info(u"CDetectorE4::GetIpAddrTable Failed, error = %lu", 1);
        return 8;
    }
    const CAttr *host = GetAttrById(kConnHostIp);
    uint32_t wanted = 0;
    if (!host || !ParseIPv4(WStringToString(host->GetString()), wanted)) return 0;
    for (size_t i = 0; i < adapters.size(); ++i) {
        uint32_t address = 0;
        if (!ParseIPv4(adapters[i].ipv4, address) || address != wanted) continue;
        if (quillon::platform::flushNeighbours(adapters[i].name)) {
            if (log) log->info(u"CDetectorE4::Deletes all ARP entries in table 0x%x.", static_cast<int>(i + 1));
        } else if (log) {
            log->info(u"CDetectorE4::Couldn't deletes all ARP entries in table 0x%x, error = %lu in winerror.",
                      static_cast<int>(i + 1), 1);
        }
    }
    return 0;
}

// ---- calibration object's callbacks ---------------------------------------------------------

bool CDetectorE4::CalibrationSink::GetAttr(int attrId, AttrValue *value) {
    return value && d_->CDetectorBase::GetAttr(attrId, value) == 0;
}

bool CDetectorE4::CalibrationSink::SetAttr(int attrId, const AttrValue *value) {
    CAttr *a = d_->GetAttrById(attrId);
    if (!a || !value) return false;
    SetAttrFromValue(*value, *a);
    return true;
}

// ---- configuration checks ---------------------------------------------------------------------

int CDetectorE4::CheckUserConfigConflict() {
    CLog *log = GetLog();
    auto refuse = [log](const WString &text) {
        if (log) log->warn(u"%s", text);
        return static_cast<int>(kAckParamError);
    };
    DRConfig w;
    {
        CAutoLock g(configLock_);
        w = userWrite_;
    }
    if (getInt(kAttrProductNo) == 45 && w.PrepCapMode != 1 && log)
        log->warn(u"%s", WString(u"Detector Config Conflict: Quenda's parameter [Attr_UROM_PrepCapMode_W] should be PreCapMode_Acq2."));
    if (w.SelfClearEnable > 0 && w.SelfCapEnable > 0)
        return refuse(u"Detector Config Conflict: Can not enable both SelfClear and SelfCap.");
    if (w.PrepCapMode == 1 && (w.SelfCapEnable != 1 || w.SelfClearEnable != 0 || w.TriggerMode != 3))
        return refuse(u"Detector Config Conflict: PreCapMode_Acq2 need [SelfCap Enabled]/[SelfClear Disabled]/"
                      u"[TriggerMode_Prep]/[OutModeCapTrig_Prep].");
    const int product = getInt(kAttrUromProductNo);
    const bool cycle = w.InnerSubFlow == 1;
    const FpdProductInfo *info = GetProdManager() ? GetProdManager()->Find(product) : nullptr;
    const WString name = info ? info->key : FormatWString(u"%d", product);
    auto in = [](int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); };
    if (in(product, {41, 93, 101})) {
        if (!in(w.SetDelayTime, {700, 1200, 2200}))
            return refuse(u"Detector Config Conflict: SetDelayTime must among {700,1200,2200} in this mode.");
        if (w.TriggerMode == 3) return refuse(FormatWString(u"Detector Config Conflict: %s do not support Prep TriggerMode.", name));
    } else if (in(product, {42, 53, 123, 166, 167, 92, 119})) {
    } else if (product == 51 || product == 52) {
        if ((w.TriggerMode != 3 && w.TriggerMode == 1) || (w.TriggerMode == 3 && w.PrepCapMode == 1)) {
            const int t = cycle ? w.SetDelayTime : w.ExpWindowTime;
            if (!in(t, {700, 1200, 2200, 3200, 4200}))
                return refuse(FormatWString(u"Detector Config Conflict: %s must among {700,1200,2200,3200,4200} in this mode.",
                                            WString(cycle ? u"SetDelayTime" : u"ExpWindowTime")));
        }
    } else if (in(product, {60, 88, 85})) {
        if (w.TriggerMode == 3) return refuse(FormatWString(u"Detector Config Conflict: %s do not support Prep TriggerMode.", name));
    } else if (cycle) {
        return refuse(u"Not support InnerSubFlow_CycleAcq.");
    }
    if (const CAttr *code = GetAttrById(3748))
        if (code->GetString().size() != 16) return refuse(u"Detector Config Parameter error: ProductConfigCode length error.");
    return 0;
}

int CDetectorE4::CheckFactoryConfigConflict() {
    CLog *log = GetLog();
    auto refuse = [log](const WString &text) {
        if (log) log->warn(u"%s", text);
        return static_cast<int>(kAckParamError);
    };
    DRConfig w;
    {
        CAutoLock g(configLock_);
        w = factoryWrite_;
    }
    if (w.DestIP.empty()) return kAckParamError;
    if (w.SelfClearEnable > 0 && w.SelfCapEnable > 0)
        return refuse(u"Detector Factory Config Conflict: Can not enable both SelfClear and SelfCap.");
    if (w.PrepCapMode == 1 && (w.SelfCapEnable != 1 || w.SelfClearEnable != 0 || w.TriggerMode != 3))
        return refuse(u"Detector Factory Config Conflict: PreCapMode_Acq2 need [SelfCap Enabled]/[SelfClear Disabled]/"
                      u"[TriggerMode_Prep]/[OutModeCapTrig_Prep].");
    auto in = [](int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); };
    const int product = w.ProductNo;
    const bool cycle = w.InnerSubFlow == 1;
    if (in(product, {41, 93, 101})) {
        if (!in(w.SetDelayTime, {700, 1200, 2200}))
            return refuse(u"Detector Config Conflict: SetDelayTime must among {700,1200,2200} in this mode.");
    } else if (in(product, {42, 53, 123, 166, 167, 85, 92, 119})) {
    } else if (product == 51 || product == 52) {
        if ((w.TriggerMode != 3 && w.TriggerMode == 1) || (w.TriggerMode == 3 && w.PrepCapMode == 1)) {
            const int t = cycle ? w.SetDelayTime : w.ExpWindowTime;
            if (!in(t, {700, 1200, 2200, 3200, 4200}))
                return refuse(FormatWString(u"Detector Factory Config Conflict: %s must among {700,1200,2200,3200,4200} in this mode.",
                                            WString(cycle ? u"SetDelayTime" : u"ExpWindowTime")));
        }
    } else if (cycle) {
        return refuse(u"Not support InnerSubFlow_CycleAcq.");
    }
    if (!in(product, {32, 37, 39, 45, 59, 62})) {
        WString serial = w.SerialNo;
        const size_t first = serial.find_first_not_of(u' ');
        serial = first == WString::npos ? WString() : serial.substr(first, serial.find_last_not_of(u' ') - first + 1);
        if (serial.size() == 19) {
            w.SerialForm = 1;
        } else if (!(serial.size() == 13 && w.SerialForm == 0)) {
            return refuse(u"Invalid SN!");
        }
    }
    if (w.SubProductNo == 10) {
        if (w.ProductConfigCode.size() != 16) return refuse(u"Invalid Product Config Code!");
        for (char16_t &c : w.ProductConfigCode)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    replaceConfig(factoryWrite_, w);
    return 0;
}

namespace {

struct ChannelRow {
    int countries[6];  // ending at -1
    int frequency, bandwidth;
    int channels[24];  // ending at 0
};
#define E4_RANGE_1_13 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13
const ChannelRow kChannelRows[] = {
    {{1, 2, 3, 5, 7, 11}, 0, 0, {E4_RANGE_1_13}},
    {{1, 2, 3, 5, 7, 11}, 0, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {{1, 2, 3, 5, 7, 11}, 0, 2, {5, 6, 7, 8, 9, 10, 11, 12, 13}},
    {{1, 2, 3, 5, 7, 11}, 1, 0, {36, 40, 44, 48}},
    {{1, 2, 3, 5, 7, 11}, 1, 1, {36, 44}},
    {{1, 2, 3, 5, 7, 11}, 1, 2, {40, 48}},
    {{0, -1}, 0, 0, {E4_RANGE_1_13}},
    {{0, -1}, 0, 1, {1, 2, 3, 4, 5, 6, 7}},
    {{0, -1}, 0, 2, {5, 6, 7, 8, 9, 10, 11, 12, 13}},
    {{0, -1}, 1, 0, {149, 153, 157, 161, 165}},
    {{0, -1}, 1, 1, {149, 157}},
    {{0, -1}, 1, 2, {153, 161}},
    {{4, 9, 10, -1}, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {{4, 9, 10, -1}, 0, 1, {1, 2, 3, 4, 5, 6, 7}},
    {{4, 9, 10, -1}, 0, 2, {5, 6, 7, 8, 9, 10, 11}},
    {{4, 9, 10, -1}, 1, 0, {36, 40, 44, 48, 149, 153, 157, 161, 165}},
    {{4, 9, 10, -1}, 1, 1, {36, 44, 149, 157}},
    {{4, 9, 10, -1}, 1, 2, {40, 48, 153, 161}},
    {{6, -1}, 0, 0, {E4_RANGE_1_13}},
    {{6, -1}, 0, 1, {}},
    {{6, -1}, 0, 2, {}},
    {{6, -1}, 1, 0, {36, 40, 44, 48, 149, 153, 157, 161}},
    {{6, -1}, 1, 1, {36, 44, 149, 157}},
    {{6, -1}, 1, 2, {40, 48, 153, 161}},
    {{8, -1}, 0, 0, {E4_RANGE_1_13}},
    {{8, -1}, 0, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {{8, -1}, 0, 2, {5, 6, 7, 8, 9, 10, 11, 12, 13}},
    {{8, -1}, 1, 0, {36, 40, 44, 48, 149, 153, 157, 161, 165}},
    {{8, -1}, 1, 1, {36, 44, 149, 157}},
    {{8, -1}, 1, 2, {40, 48, 153, 161}},
};
#undef E4_RANGE_1_13

}  // namespace

bool CDetectorE4::CheckWifiApChannel() const {
    if (getInt(4508) == 0) return true;
    const int country = getInt(4503), frequency = getInt(4504), bandwidth = getInt(4505), channel = getInt(4506);
    for (const ChannelRow &row : kChannelRows) {
        bool countryMatches = false;
        for (int c : row.countries) {
            if (c < 0) break;
            if (c == country) countryMatches = true;
        }
        if (!countryMatches || row.frequency != frequency || row.bandwidth != bandwidth) continue;
        for (int c : row.channels) {
            if (c < 1) break;
            if (c == channel) return true;
        }
        return false;
    }
    return false;
}

}  // namespace fpd
