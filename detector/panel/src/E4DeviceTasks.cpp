// Tasks that read the panel's status and device information or set a few of its settings:
// battery, living time, Hall sensor, Wi-Fi, shock log and thresholds, and the clock.
#include <ctime>

#include "fpd/panel/DetectorE4.h"
#include "fpd/panel/E4DeviceData.h"

namespace fpd {

namespace {

constexpr uint32_t kAsyncFinishLimitMs = 300000;

}  // namespace

// ---- start handlers ------------------------------------------------------------------------

void CDetectorE4::takeWifiWriteTexts() {
    auto get = [this](int id) {
        const CAttr *a = GetAttrById(id);
        return a ? a->GetString() : WString();
    };
    const WString ssid = get(4501), key = get(4502), letters = get(4532), wlan = get(5501), lan = get(5500);
    WString clientSsid[10], clientKey[10];
    for (int k = 0; k < 10; ++k) {
        clientSsid[k] = get(4512 + 2 * k);
        clientKey[k] = get(4513 + 2 * k);
    }
    CAutoLock g(configLock_);
    wifiWrite_.ssid = ssid;
    wifiWrite_.key = key;
    wifiWrite_.countryLetters = letters;
    for (int k = 0; k < 10; ++k) {
        wifiWrite_.clientSsid[k] = clientSsid[k];
        wifiWrite_.clientKey[k] = clientKey[k];
    }
    networkWrite_.ip[0] = wlan;
    networkWrite_.ip[6] = lan;
}

int CDetectorE4::startDeviceTask(e4::CE4Request &request, uint32_t waitMs, const char16_t *text) {
    cmdWaitMs_ = waitMs;
    if (!startStep(request)) return 0;
    if (text)
        if (CLog *log = GetLog()) log->debug(u"%s", WString(text));
    return 1;
}

int CDetectorE4::StartReadBatteryInfo() {
    e4::CE4Request_ReadBatteryInfo request;
    return startDeviceTask(request, 2500, u"CDetectorE4::Read Battery info");
}

int CDetectorE4::StartQueryLivingTime() {
    e4::CE4Request_ReadLivingTime request;
    return startDeviceTask(request, 2000, u"CDetectorE4::Query Device Living Time");
}

int CDetectorE4::StartReadHallSensor() {
    e4::CE4RequestT<e4::E4CMD_READ_GRID_STATUS> request;
    return startDeviceTask(request, 2000, u"CDetectorE4::Read Hall Sensor");
}

int CDetectorE4::StartReadWifiStatus() {
    e4::CE4Request_ReadWifiStatus request;
    return startDeviceTask(request, 6000, u"CDetectorE4::Read Wifi Status");
}

int CDetectorE4::StartQueryWifiNetworks() {
    e4::CE4Request_ReadWifiScanList request;
    return startDeviceTask(request, 12000, u"CDetectorE4::Read Wifi Scan List");
}

int CDetectorE4::StartWriteNetworkConfig() {
    takeWifiWriteTexts();
    e4::WifiConfig wifi;
    e4::NetworkConfig network;
    {
        CAutoLock g(configLock_);
        // The wireless address travels also as address 3.
        networkWrite_.ip[3] = networkWrite_.ip[0];
        wifi = wifiWrite_;
        network = networkWrite_;
    }
    e4::CE4Request_WriteWifiConfig request(wifi, network);
    return startDeviceTask(request, 6000, u"CDetectorE4::Write Network Config");
}

int CDetectorE4::StartReadNetworkConfig() {
    e4::CE4Request_ReadWifiConfig request;
    return startDeviceTask(request, 6000, u"CDetectorE4::Read Network Config");
}

int CDetectorE4::StartReadShockLog() {
    shockLogLevel_ = 0;
    e4::CE4Request_ReadShockLog request(0);
    return startDeviceTask(request, 6000, u"CDetectorE4::Read Shock Log");
}

int CDetectorE4::StartClearShockLog() {
    e4::CE4RequestT<e4::E4CMD_CLEAR_SHOCK_LOG> request;
    return startDeviceTask(request, 6000, u"CDetectorE4::Clear Shock Log");
}

int CDetectorE4::StartWriteShockThreshold() {
    e4::CE4Request_SetShockThres request(shockThresholds_);
    return startDeviceTask(request, 6000, u"CDetectorE4::Wrire Shock Threshold Value");
}

int CDetectorE4::StartReadShockThreshold() {
    e4::CE4RequestT<e4::E4CMD_READ_SHOCK_THRESHOLD> request;
    return startDeviceTask(request, 6000, u"CDetectorE4::Read Shock Threshold Value");
}

int CDetectorE4::StartSetRtcTime() {
    const std::time_t when = std::time(nullptr) + timeDifference_;
    std::tm t{};
    localtime_r(&when, &t);
    e4::CE4Request_SetRtcTime request(t);
    if (!startDeviceTask(request, 6000, nullptr)) return 0;
    if (CLog *log = GetLog())
        log->always(u"CDetectorE4::Set New RTC time: %04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                    t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return 1;
}

int CDetectorE4::StartReadRtcTime() {
    e4::CE4Request_ReadRtcTime request;
    return startDeviceTask(request, 6000, u"CDetectorE4::Read RTC Time Value");
}

// ---- chained waits -------------------------------------------------------------------------

// One tick of a wait over several requests: step k's answer, then the next request or the end.
// accepts20: the step takes error 20 as an answer (with that log line). next: sends the
// request that follows step k; null for the last step.
int CDetectorE4::chainedWait(const ChainStep *steps, int count) {
    const int k = ackWait_.step;
    if (ackWait_.done || k < 1 || k > count) return 0;
    const ChainStep &s = steps[k - 1];
    const uint8_t cmd = lastRequest_.Cmd.Get();
    int result = kAckNone;
    const bool acknowledged = CheckAck(cmd, result);
    CLog *log = GetLog();
    if (!acknowledged) {
        const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
        if (waited < cmdWaitMs_) return 0;
        if (log) log->debug(u"CDetectorE4::WaitAck:%d, setWait:%d", static_cast<int>(waited), static_cast<int>(cmdWaitMs_));
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        RestorePreviousState();
        return 1;
    }
    if (result != kAckOk) {
        if (!(result == kAckParamError && s.accepts20)) {
            tasks_->EndTask(kTaskFailed, result);
            ChangeDetectorState(kStateReady);
            return 1;
        }
        if (log) log->info(u"%s", WString(s.accepts20));
    }
    if (log) log->debug(u"CDetectorE4::Wait ACK: return CMD code %x", static_cast<int>(cmd));
    if (!s.next) {
        ackWait_.Reset();
        tasks_->EndTask(kTaskSucceeded, 0);
        ChangeDetectorState(kStateReady);
        return 1;
    }
    responses_.Clear();
    if (!(this->*s.next)()) {
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        ChangeDetectorState(kStateReady);
        return 1;
    }
    ackWait_.step = k + 1;
    ackWait_.stepTick = GetTickCount32();
    if (log && s.text) log->debug(u"%s", WString(s.text));
    return 0;
}

bool CDetectorE4::sendBatteryState() {
    e4::CE4Request_ReadBatteryStatus request;
    return SendCmd(request);
}

bool CDetectorE4::sendWifiConfigRead() {
    e4::CE4Request_ReadWifiConfig request;
    return SendCmd(request);
}

bool CDetectorE4::sendShockLevel(uint8_t level) {
    shockLogLevel_ = level;
    e4::CE4Request_ReadShockLog request(level);
    return SendCmd(request);
}

bool CDetectorE4::sendGmtRead() {
    e4::CE4Request_ReadGMTTime request;
    return SendCmd(request);
}

int CDetectorE4::WaitReadBattery() {
    static const ChainStep steps[] = {
        {u"CDetectorE4::This panel do not support request battery info.", &CDetectorE4::sendBatteryState,
         u"CDetectorE4::Read Battery state"},
        {nullptr, nullptr, nullptr},
    };
    return chainedWait(steps, 2);
}

int CDetectorE4::WaitWriteNetworkConfig() {
    static const ChainStep steps[] = {
        {nullptr, &CDetectorE4::sendWifiConfigRead, u"CDetectorE4::Read Wifi Config"},
        {nullptr, nullptr, nullptr},
    };
    return chainedWait(steps, 2);
}

int CDetectorE4::WaitReadShockLog() {
    static const ChainStep steps[] = {
        {nullptr, &CDetectorE4::sendShockLow, u"CDetectorE4::Read Low Risk Shock Log"},
        {nullptr, &CDetectorE4::sendShockMiddle, u"CDetectorE4::Read Middle Risk Shock Log"},
        {nullptr, &CDetectorE4::sendShockHigh, u"CDetectorE4::Read High Risk Shock Log"},
        {u"CDetectorE4::This panel do not support request HiRisk Shock Log.", nullptr, nullptr},
    };
    return chainedWait(steps, 4);
}

int CDetectorE4::WaitReadGmtTime() {
    static const ChainStep steps[] = {
        {nullptr, &CDetectorE4::sendGmtRead, u"CDetectorE4::Read GMT..."},
        {u"CDetectorE4::This panel do not support request GMT.", nullptr, nullptr},
    };
    return chainedWait(steps, 2);
}

// ---- asynchronous commands -----------------------------------------------------------------

int CDetectorE4::WaitAsyncCmd() {
    CLog *log = GetLog();
    if (ackWait_.step <= 1) {
        const uint8_t cmd = lastRequest_.Cmd.Get();
        int result = kAckNone;
        const bool acknowledged = CheckAck(cmd, result);
        if (!acknowledged) {
            const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
            if (waited <= cmdWaitMs_ + static_cast<uint32_t>(subjoinDelayTime_)) return 0;
            if (log) log->debug(u"CDetectorE4::WaitAck:%d, setWait:%d", static_cast<int>(waited), static_cast<int>(cmdWaitMs_));
            tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
            PostFsm(94);
            RestorePreviousState();
            return 0;
        }
        if (result != kAckOk) {
            PostFsm(94);
            tasks_->EndTask(kTaskFailed, result);
            ChangeDetectorState(kStateReady);
            return 0;
        }
        ackWait_.step = 2;
        ackWait_.stepTick = GetTickCount32();
        return 1;
    }
    if (GetTickCount32() - ackWait_.stepTick < kAsyncFinishLimitMs) return 0;
    if (log) log->debug(u"%s", WString(u"CDetectorE4::Wait AsyncCMD Finish Timeout"));
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    PostFsm(94);
    RestorePreviousState();
    return 1;
}

int CDetectorE4::OnAsyncCmdFinished() {
    tasks_->EndTask(kTaskSucceeded, 0);
    ChangeDetectorState(kStateReady);
    return 1;
}

}  // namespace fpd
