// Connecting to the panel: device search, unicast connection with sequence synchronisation,
// failures, disconnect and the release of control.
#include <chrono>
#include <thread>

#include "fpd/panel/DetectorE4.h"

namespace fpd {

namespace {

constexpr uint32_t kFindDeviceMs = 6000;
constexpr uint32_t kConnectWaitMs = 4000;
constexpr int kErrNotSameNetwork = 44;

// Four dot-separated parts.
std::vector<WString> dottedParts(const WString &ip) {
    std::vector<WString> parts(1);
    for (char16_t c : ip) {
        if (c == u'.')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

}  // namespace

bool SameNetwork24(const WString &hostIp, const WString &remoteIp) {
    if (hostIp.empty() || remoteIp.empty()) return false;
    const auto host = dottedParts(hostIp), remote = dottedParts(remoteIp);
    if (host.size() != 4 || remote.size() != 4) return false;
    for (int i = 0; i < 3; ++i)
        if (host[i] != remote[i]) return false;
    return true;
}

std::vector<ConnAttrRecord> CDetectorE4::connectionParameters(WString &hostIp, WString &remoteIp) const {
    std::vector<ConnAttrRecord> records;
    const CFpdAttrManager *attrs = GetAttrManager();
    if (!attrs) return records;
    for (int id : attrs->Ids()) {
        const CAttr *a = attrs->GetAttr(id);
        if (!a || (a->section() != u"Connection" && id != kAttrLogLevel && id != kAttrWorkDir)) continue;
        ConnAttrRecord r{};
        r.id = static_cast<uint32_t>(id);
        a->ToAttrValue(r.value);
        if (id == kConnRemoteIp) remoteIp = a->GetString();
        if (id == kConnHostIp) hostIp = a->GetString();
        records.push_back(r);
    }
    return records;
}

void CDetectorE4::endTaskAndRest(int error) {
    tasks_->EndTask(kTaskFailed, error);
    if (!deepSleep_) SetDetectorState(kStateUnknown);
}

int CDetectorE4::StartFindDevice() {
    // A work folder naming a product without geometry can never take a panel's images: the
    // connect fails at once instead of searching (0 names no product and takes the panel's).
    const int product = getInt(kAttrProductNo);
    if (product != 0 && !(GetProdManager() && GetProdManager()->Find(product))) {
        if (CLog *log = GetLog()) log->info(u"CDetectorE4::InitProductInfo failed, error product number");
        endTaskAndRest(kErrProductUnknown);
        return 0;
    }
    const CAttr *host = GetAttrById(kConnHostIp);
    std::string hostIp = host ? WStringToString(host->GetString()) : std::string();
    if (hostIp.size() > 63) hostIp.resize(63);
    deviceFound_ = false;
    ClearAckQueue();
    if (CLog *log = GetLog()) log->info(u"CDetectorE4::Start find device.");
    if (CFpdEventManager *events = GetEventManager())
        events->FireEvent(8, u"Request scanner to start a broadcast scanning", 0, 0, &hostIp[0],
                          static_cast<int32_t>(hostIp.size()));
    return 1;
}

int CDetectorE4::WaitFindDevice() {
    const bool found = deviceFound_;
    ackWait_.Advance(1, found);
    if (!found && GetTickCount32() - ackWait_.stepTick <= kFindDeviceMs + static_cast<uint32_t>(subjoinDelayTime_))
        return 0;
    if (!found)
        if (CLog *log = GetLog()) log->info(u"CDetectorE4::FindDev Failed!");
    PostFsm(8);
    return 1;
}

int CDetectorE4::StartConnect() {
    reconnecting_ = false;
    if (!deepSleep_) SetDetectorState(kStateBusy);
    CLog *log = GetLog();
    if (log) log->info(u"CDetectorE4::StartConnect ");
    WString hostIp, remoteIp;
    const std::vector<ConnAttrRecord> records = connectionParameters(hostIp, remoteIp);
    if (log) {
        log->info(u"CDetectorE4::ConnectParam[Cfg_RemoteIP]: %s", remoteIp);
        log->info(u"CDetectorE4::ConnectParam[Cfg_HostIP]: %s", hostIp);
    }
    if (!SameNetwork24(hostIp, remoteIp)) {
        endTaskAndRest(kErrNotSameNetwork);
        return 0;
    }
    IFpdConnection *conn = Connection();
    const int rc = conn ? conn->Connect(static_cast<int>(records.size()), records.data(), this) : kConnFailed;
    if (rc != 0) {
        tasks_->EndTask(kTaskFailed, rc);
        if (log) log->info(u"CDetectorE4::Connect failed, error:%d!", rc);
        if (CFpdEventManager *events = GetEventManager())
            events->FireEvent(3, u"General Error", kErrNotSameNetwork, 0, nullptr, 0);
        if (!deepSleep_) SetDetectorState(kStateUnknown);
        return 0;
    }
    ackWaitMs_ = kConnectWaitMs;
    SendSyncSeqNo();
    return 1;
}

int CDetectorE4::SendSyncSeqNo() {
    openSessionImages();
    sendFailures_ = 0;
    ClearAckQueue();
    e4::CE4Request_SyncSeqNo sync;
    if (!SendCmd(sync)) {
        ++sendFailures_;
        PostFsm(158);
    }
    return 1;
}

int CDetectorE4::WaitConnect() {
    int result = kAckNone;
    const bool acknowledged = CheckAck(e4::E4CMD_SYNCSEQNO, result);
    if (ackWait_.Advance(1, acknowledged) == 2) return 0;
    if (acknowledged) {
        hwCorrectionMask_ = 0;
        ackWaitMs_ = kDefaultAckWaitMs;
        SendStop();
        return 1;
    }
    const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
    if (waited <= ackWaitMs_) return 0;
    PostFsm(deepSleep_ ? 185 : 9);
    if (CLog *log = GetLog()) log->info(u"CDetectorE4::Connect failed wait:%dms!", static_cast<int>(ackWaitMs_.load()));
    IFpdConnection *conn = Connection();
    if (disconnected_ && !deepSleep_) {
        connected_ = false;
        if (conn) conn->Close();
        sleepUnlessStopping(500);
    } else if (conn) {
        conn->Reset();
    }
    endTaskAndRest(kErrWaitResponse);
    return 0;
}

bool CDetectorE4::SendStop() {
    ClearAckQueue();
    e4::CE4Request stop;
    stop.Cmd.Set(e4::E4CMD_STOP);
    return SendCmd(stop);
}

int CDetectorE4::OnConnectFailed() {
    connectInProgress_ = false;
    if (tasks_->Count() > 0) tasks_->EndTask(kTaskFailed, kErrImageChannel);
    return 1;
}

int CDetectorE4::Disconnect() {
    connected_ = false;
    reconnecting_ = false;
    ReleaseControl();
    // The images of frames already received reach the host before the disconnect's success;
    // none of this connection follows it.
    closeSessionImages();
    disconnected_ = true;
    tasks_->EndTask(kTaskSucceeded, 0);
    if (CLog *log = GetLog()) log->info(u"CDetectorE4::DisConnect.");
    return 1;
}

void CDetectorE4::ReleaseControl() {
    CAutoLock g(cmdLock_);
    if (CLog *log = GetLog()) log->debug(u"CDetectorE4::Release Control");
    e4::CE4Request_ControlRelease release;
    if (SendCmd(release)) ClearAckQueue();
    if (IFpdConnection *conn = Connection()) conn->Close();
}

void CDetectorE4::sleepUnlessStopping(uint32_t ms) {
    ms = PauseMs(ms);
    for (uint32_t slept = 0; slept < ms && !stop_ && !(fsm_ && fsm_->StopRequested()); slept += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace fpd
