#include "pellock/PellockManager.h"
#include "pellock/PellockApi.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "fpd/Utils.h"

namespace pellock {

namespace {

const std::u16string kStateEnum = u"PELLOCK_STS";
const char *const kLineBreak = "\r\n\t\t\t\t\t";

template <class... A> std::string format(const char *fmt, A... a) {
    char line[1024];
    std::snprintf(line, sizeof line, fmt, a...);
    return line;
}

std::string narrow(const std::u16string &t) { return fpd::WStringToString(t); }

// Text starting at `at` of the block, ending at its NUL or at the block's end.
std::string blockText(const uint8_t *block, int at) {
    const char *p = reinterpret_cast<const char *>(block + at);
    return std::string(p, strnlen(p, kAddressBlockSize - at));
}

std::string version(const uint8_t *rom, int high) {
    return format("%d.%d.%d.%d", rom[high], rom[high - 1], rom[high - 2], rom[high - 3]);
}

// Serial number in reading order: stored last character first.
std::string serialText(const uint8_t *rom) {
    std::string s;
    for (int i = 19; i >= 0; --i)
        if (rom[i]) s += static_cast<char>(rom[i]);
    return s;
}

std::string dongleSerial(const uint8_t *rom) {
    std::string s;
    for (int i = 47; i >= 40; --i) s += format("%02X", rom[i]);
    return s;
}

}  // namespace

// ---- Name tables ------------------------------------------------------------------------
std::u16string DefManager::GetName(int id) const {
    auto it = names_.find(id);
    return it != names_.end() ? it->second : fpd::StringToWString(std::to_string(id));
}

void PellockCmdManager::Initialize() {
    names_ = {{Cmd_Create, u"\"Cmd_Create\""}, {Cmd_ReadRom, u"\"Cmd_ReadRom\""},
              {Cmd_WriteRom, u"\"Cmd_WriteRom\""}, {Cmd_Upgrade, u"\"Cmd_Upgrade\""}};
}

void PellockEvtManager::Initialize() {
    names_ = {{Evt_TaskSucceed, u"\"Evt_TaskSucceed\""}, {Evt_TaskFailed, u"\"Evt_TaskFailed\""},
              {Evt_TaskCancel, u"\"Evt_TaskCancel\""},   {Evt_DevOnline, u"\"Evt_DevOnline\""},
              {Evt_DevOffline, u"\"Evt_DevOffline\""},   {Evt_PellockRom, u"\"Evt_PellockRom\""}};
}

void PellockEnumManager::Initialize() {
    static const char16_t *const names[] = {
        u"PELLOCK_STS_NULL", u"PELLOCK_STS_CREATED", u"PELLOCK_STS_OFFLINE", u"PELLOCK_STS_FINDING",
        u"PELLOCK_STS_FINDED", u"PELLOCK_STS_READY", u"PELLOCK_STS_READING_CFG_WITH_CMD",
        u"PELLOCK_STS_SETTING_CFG", u"PELLOCK_STS_SETTING_WIFI", u"PELLOCK_STS_RETRY_REST",
        u"PELLOCK_STS_UPGRADE_PREP", u"PELLOCK_STS_UPGRADE", u"PELLOCK_STS_UPGRADING", u"PELLOCK_STS_ANY",
        u"PELLOCK_STS_SAME"};
    auto &items = enums_[kStateEnum];
    items.clear();
    for (int i = 0; i < static_cast<int>(sizeof names / sizeof names[0]); ++i) items.push_back({i, names[i], u"\"\""});
}

// ---- Life cycle -------------------------------------------------------------------------
PellockManager::PellockManager() : job_(this, &PellockManager::RunStep) {
    logPath_ = fpd::ModuleDirectory(u"Pellock.so") + u"Pellock.log";
    try {
        log_.reset(new CLog(logPath_));
        log_->SetPriority(CLog::Debug);
    } catch (...) {
        log_.reset();  // the manager works without its log
    }
    always(std::string(68, '='));
    always("PellockE4::Start create Pellock manager");
    job_.SetInterval(kStepMs);
    ownedConnection_.reset(new CConnUdp);
    SetConnection(ownedConnection_.get());
    SetInterruptCheck([this] { return stopping(); });
    ping_.reset(new CWinPing([this] { return stopping(); }));
    enums_.Initialize();
    commands_.Initialize();
    events_.Initialize();
}

PellockManager::~PellockManager() {
    notify_ = nullptr;
    scanNotify_ = nullptr;
    stopping_ = true;
    job_.Stop();
    scanner_.reset();
    ownedConnection_.reset();
    SetConnection(nullptr);
    ping_.reset();
    always("PellockE4::Destroy Pellock manager");
}

PellockManager &TheManager() {
    static PellockManager manager;  // made once, also under concurrent first calls
    return manager;
}

// ---- Log ------------------------------------------------------------------------------
void PellockManager::always(const std::string &text) {
    if (log_) log_->Write(CLog::Always, fpd::StringToWString(text).c_str());
}
void PellockManager::info(const std::string &text) {
    if (log_) log_->Write(CLog::Info, fpd::StringToWString(text).c_str());
}
void PellockManager::debug(const std::string &text) {
    if (log_) log_->Write(CLog::Debug, fpd::StringToWString(text).c_str());
}
void PellockManager::LogLine(LogLevel level, const std::string &text) {
    level == kLogInfo ? info(text) : debug(text);
}

std::string PellockManager::RomFieldLines(const uint8_t *rom, bool readAnswer) {
    std::string s;
    s += kLineBreak + format("SN: %s", serialText(rom).c_str());
    s += kLineBreak + format("Dongle SN: %s", dongleSerial(rom).c_str());
    s += kLineBreak + ("Version: " + version(rom, 23));
    s += kLineBreak + ("Dongle Version: " + version(rom, 39));
    s += kLineBreak + format("IP: %d.%d.%d.%d", rom[24], rom[25], rom[26], rom[27]);
    s += kLineBreak + format(readAnswer ? "FPD IP: %d.%d.%d.%d, Port:%d" : "FPD IP: %d.%d.%d.%d, Port: %d", rom[30],
                             rom[31], rom[32], rom[33], rom[34] | rom[35] << 8);
    s += kLineBreak + format("Trigger Signal:0x%02x", rom[28]);
    s += kLineBreak + format("Trigger Voltage Level:0x%02x", rom[29]);
    return s + "\r\n";
}

void PellockManager::logConnectionParameters() {
    info(std::string("PellockE4::Init connection parameters : ") + kLineBreak + "HostIP: " + hostIp_ + kLineBreak +
         format("HostPort: %d", hostPort_) + kLineBreak + "RemoteIP: " + boxIp_ + kLineBreak +
         format("RemotePort: %d", boxPort_) + "\r");
}

// ---- Exports' operations ----------------------------------------------------------------
int PellockManager::Init(const uint8_t *block) {
    std::lock_guard<std::mutex> g(lock_);
    std::memset(readRom_, 0, sizeof readRom_);
    if (block) {
        hostIp_ = blockText(block, kHostTextAt);
        boxIp_ = blockText(block, kBoxTextAt);
    }
    logConnectionParameters();
    job_.Start();
    command_ = Cmd_Create;
    SetState(PELLOCK_STS_CREATED);
    return 1;
}

void PellockManager::UnInit() {
    // The job ends first, so the closing request and the state below are this thread's alone.
    stopping_ = true;
    job_.Stop();
    stopping_ = false;
    int was;
    {
        std::lock_guard<std::mutex> g(lock_);
        was = state_;
        command_ = 0;  // a task still running gets no result
    }
    if (was > PELLOCK_STS_OFFLINE) {
        Connection()->ClearReceiveBuffer();
        ClearResponses();
        CE4Request_Close closing;
        SendCmd(closing);
    }
    Connection()->Close();
    always("PellockE4::Udp closed.");
    if (was > PELLOCK_STS_OFFLINE) {
        always("Evt_DevOffline");
        FireDeviceEvent(Evt_DevOffline, 0, nullptr);
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        SetState(PELLOCK_STS_NULL);
    }
    always("PellockE4::Pellock manager stoped");
}

int PellockManager::Invoke(int cmd, const fpd::CmdParam *params, int count) {
    std::unique_lock<std::mutex> g(lock_);
    debug(format("----------------- Invoke task started, Cmd = %s (%d, %dParameters), FSMState:%d -----------------",
                 narrow(commands_.GetName(cmd)).c_str(), cmd, count, state_));
    auto checkBlock = [&]() -> int {
        if (count != 1 || !params) return 18;
        if (params[0].kind != fpd::kParamDataBlock) return 16;
        if (params[0].dataLength != kAddressBlockSize || !params[0].data) return 20;
        return 0;
    };
    switch (cmd) {
    case Cmd_Create: {
        if (state_ != PELLOCK_STS_NULL) return 5;
        if (const int e = checkBlock()) return e;
        command_ = Cmd_Create;
        const uint8_t *block = static_cast<const uint8_t *>(params[0].data);
        hostIp_ = blockText(block, kHostTextAt);
        boxIp_ = blockText(block, kBoxTextAt);
        logConnectionParameters();
        job_.Start();
        SetState(PELLOCK_STS_CREATED);
        return 1;
    }
    case Cmd_ReadRom:
        if (state_ != PELLOCK_STS_FINDED && state_ != PELLOCK_STS_READY) {
            info("PellockE4::Get Pellock Info @ wrong state " + narrow(GetStateName(state_)));
            return 5;
        }
        info("PellockE4::Read Pellock Rom");
        command_ = Cmd_ReadRom;
        SetState(PELLOCK_STS_READING_CFG_WITH_CMD);
        return 1;
    case Cmd_WriteRom: {
        if (state_ != PELLOCK_STS_READY) {
            info("PellockE4::Write Pellock Rom @ wrong state..." + narrow(GetStateName(state_)));
            return 5;
        }
        if (const int e = checkBlock()) return e;
        std::memcpy(writeRom_, params[0].data, kRomSize);
        std::memcpy(writeRom_ + 20, readRom_ + 20, 4);  // versions are the box's own
        std::memcpy(writeRom_ + 36, readRom_ + 36, 4);
        command_ = Cmd_WriteRom;
        info("PellockE4::Write Pellock Parameters: " + RomFieldLines(writeRom_, false));
        SetState(PELLOCK_STS_SETTING_CFG);
        return 1;
    }
    case Cmd_Upgrade:
        if (state_ != PELLOCK_STS_READY) {
            info("PellockE4::Upgrade Pellock @ wrong state..." + narrow(GetStateName(state_)));
            return 5;
        }
        if (count != 1 || !params) return 18;
        SetProgress(0);
        command_ = Cmd_Upgrade;
        packagePath_ = fpd::StringToWString(
            std::string(params[0].value.text, strnlen(params[0].value.text, sizeof params[0].value.text)));
        SetState(PELLOCK_STS_UPGRADE_PREP);
        return 1;
    default:
        return 0;
    }
}

CScannerImpl *PellockManager::scanner() {
    std::lock_guard<std::mutex> g(scannerLock_);
    if (!scanner_) {
        scanner_.reset(new CScannerImpl);
        scanner_->SetResultCallback(&PellockManager::forwardScanResult);
    }
    return scanner_.get();
}

void PellockManager::forwardScanResult(const uint8_t *record) {
    if (ScanNotify n = TheManager().scanNotify_.load()) {
        try {
            n(record);
        } catch (...) {
        }
    }
}

int PellockManager::ScanDevice(const char *ip) {
    CScannerImpl *s = scanner();
    const int result = s ? s->Scan(ip, 0) : 0;
    debug(format("PellockE4::Scan device by IP:%s, result : %d", ip ? ip : "", result));
    return result;
}

int PellockManager::RegisterScanNotify(ScanNotify notify) {
    always("PellockE4::Register scan result notify");
    scanner();
    scanNotify_ = notify;
    return 0;
}

int PellockManager::RegisterTaskResultNotify(TaskResultNotify notify) {
    always("PellockE4::Register device result notify");
    notify_ = notify;
    return 0;
}

void PellockManager::FireDeviceEvent(int event, int length, const void *data) {
    if (TaskResultNotify n = notify_.load()) {
        try {
            n(event, 0, 0, length, const_cast<void *>(data));
        } catch (...) {
        }
    }
    info(format("%s Param1:%d, Param2:%d, Len:%d", narrow(events_.GetName(event)).c_str(), 0, 0, length));
}

void PellockManager::FireTaskResult(int event, int param, int length, const void *data) {
    int command;
    {
        std::lock_guard<std::mutex> g(lock_);
        command = command_;
        command_ = 0;
    }
    fireResult(command, event, param, length, data);
}

std::u16string PellockManager::GetStateName(int state) const {
    std::u16string name;
    if (!enums_.GetItemName(kStateEnum, state, name)) return fpd::StringToWString(std::to_string(state));
    return name.size() > 8 ? name.substr(8) : name;
}

void PellockManager::SetState(int state) {
    if (state == state_) return;
    const int old = state_;
    state_ = state;
    std::u16string a, b;
    if (enums_.GetItemName(kStateEnum, old, a) && enums_.GetItemName(kStateEnum, state, b))
        info("PellockE4::State changed from " + narrow(a.substr(8)) + " to " + narrow(b.substr(8)));
    else
        info("PellockE4::State changed but log error");
    if (state == PELLOCK_STS_UPGRADING) upgradeReadRetries_ = 3;
}

int PellockManager::State() const {
    std::lock_guard<std::mutex> g(lock_);
    return state_;
}

void PellockManager::SetProgress(int value) {
    if (value < -1 || value > 100) {
        debug(format("PellockE4::Invalid progress value(%d).", value));
        return;
    }
    if (value == progress_) return;
    if (value % 10 == 0 || value > 90) debug(format("PellockE4::Progress update: %d", value));
    progress_ = value;
}

// ---- State machine ----------------------------------------------------------------------
// A step that waited on the network commits its transition only when the state is still the
// one it started from and no stop is under way; its events follow the commit, so a host that
// answers an event with the next Invoke finds the new state. With `command` the task's
// command is taken with the transition (its result is reported once).
bool PellockManager::commit(int from, int to, int *command) {
    std::lock_guard<std::mutex> g(lock_);
    if (stopping() || state_ != from) return false;
    SetState(to);
    if (command) {
        *command = command_;
        command_ = 0;
    }
    return true;
}

void PellockManager::fireResult(int command, int event, int param, int length, const void *data) {
    if (TaskResultNotify n = notify_.load()) {
        try {
            n(event, command, param, length, const_cast<void *>(data));
        } catch (...) {
        }
    }
    info(format("%s, %s, Param:%d, Len:%d", narrow(events_.GetName(event)).c_str(),
                narrow(commands_.GetName(command)).c_str(), param, length));
}

int PellockManager::openConnection() {
    ConnParam p[4] = {};
    p[0].id = kParamHostIp, p[0].value.type = 2;
    std::snprintf(p[0].value.text, sizeof p[0].value.text, "%s", hostIp_.c_str());
    p[1].id = kParamHostPort, p[1].value.intValue = hostPort_;
    p[2].id = kParamBoxIp, p[2].value.type = 2;
    std::snprintf(p[2].value.text, sizeof p[2].value.text, "%s", boxIp_.c_str());
    p[3].id = kParamBoxPort, p[3].value.intValue = boxPort_;
    return Connection()->Open(4, p, this);
}

int PellockManager::pingBox() {
    // At most one ping a second, however often the step runs.
    if (pinged_ && fpd::GetTickElapsed(lastPingMs_) < kPingGapMs) return -1;
    pinged_ = true;
    lastPingMs_ = fpd::GetTickCount32();
    return ping_->Ping(boxIp_.c_str(), &pingReply_, 1000) == 1 ? 1 : 0;
}

bool PellockManager::pause(uint32_t ms) {
    for (uint32_t waited = 0; waited < ms; waited += 10) {
        if (stopping()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !stopping();
}

void PellockManager::RunStep() {
    int state;
    {
        std::lock_guard<std::mutex> g(lock_);
        state = state_;
    }
    switch (state) {
    case PELLOCK_STS_CREATED: stepCreated(); break;
    case PELLOCK_STS_OFFLINE: stepOffline(); break;
    case PELLOCK_STS_FINDING: stepFinding(); break;
    case PELLOCK_STS_FINDED: stepFinded(); break;
    case PELLOCK_STS_READY: stepReady(); break;
    case PELLOCK_STS_READING_CFG_WITH_CMD: stepReadRom(); break;
    case PELLOCK_STS_SETTING_CFG: stepWriteRom(); break;
    case PELLOCK_STS_UPGRADE_PREP: stepUpgradePrep(); break;
    case PELLOCK_STS_UPGRADE: stepUpgrade(); break;
    case PELLOCK_STS_UPGRADING: stepUpgrading(); break;
    default: break;
    }
}

void PellockManager::stepCreated() {
    if (Connection()->IsOpen()) Connection()->Close();
    const int e = openConnection();
    if (e == 0) {
        pinged_ = false;
        if (commit(PELLOCK_STS_CREATED, PELLOCK_STS_FINDING)) info("PellockE4::UDP connect succeed");
        return;
    }
    int command = 0;
    if (!commit(PELLOCK_STS_CREATED, PELLOCK_STS_NULL, &command)) return;
    fireResult(command, Evt_TaskFailed, e, kRomSize, readRom_);
    info("PellockE4::UDP connect failed");
}

void PellockManager::stepOffline() {
    if (pingBox() != 1 || State() != PELLOCK_STS_OFFLINE || stopping()) return;
    if (Connection()->IsOpen()) {
        commit(PELLOCK_STS_OFFLINE, PELLOCK_STS_FINDING);
        return;
    }
    info(openConnection() == 0 ? "PellockE4::UDP connect succeed" : "PellockE4::UDP connect failed");
}

void PellockManager::stepFinding() {
    Connection()->ClearReceiveBuffer();
    ClearResponses();
    std::memset(readRom_, 0, sizeof readRom_);
    SendDiscovery();
    int e = kErrTimeout;
    const bool found = WaitResponse(kCmdDiscovery, &e, kAnswerWaitMs);
    if (!found || e != 0) {
        int command = 0;
        {
            // Without a waiting task the next step simply tries again.
            std::lock_guard<std::mutex> g(lock_);
            if (stopping() || state_ != PELLOCK_STS_FINDING || command_ <= 0) return;
            SetState(PELLOCK_STS_NULL);
            command = command_;
            command_ = 0;
        }
        fireResult(command, Evt_TaskFailed, kErrTimeout, 0, nullptr);
        return;
    }
    if (State() != PELLOCK_STS_FINDING || stopping()) return;
    SetSeqNo(0);
    always(format("PellockE4::Pellock(SN:%s) finded.", serialText(readRom_).c_str()));
    CE4Request_SyncSeqNo sync;
    SendCmd(sync);
    const bool synced = WaitResponse(sync.Cmd.Get(), &e, kAnswerWaitMs) && e == 0;
    if (synced) {
        commit(PELLOCK_STS_FINDING, PELLOCK_STS_FINDED);
        return;
    }
    int command = 0;
    if (!commit(PELLOCK_STS_FINDING, PELLOCK_STS_NULL, &command)) return;
    always(format("PellockE4::Sync SeqNo filed, ErrCode:%d.", e));
    fireResult(command, Evt_TaskFailed, kErrTimeout, 0, nullptr);
}

void PellockManager::stepFinded() {
    Connection()->ClearReceiveBuffer();
    ClearResponses();
    CE4Request_ZorbPellockRomRead read;
    SendCmd(read);
    int e = kErrTimeout;
    WaitResponse(kCmdRom, &e, kAnswerWaitMs);
    int command = 0;
    if (!commit(PELLOCK_STS_FINDED, PELLOCK_STS_READY, &command)) return;
    pinged_ = false;
    if (e != 0) always(format("PellockE4::Read Pellock Rom failed, ErrCode:%d", e));
    else FireDeviceEvent(Evt_PellockRom, kRomSize, readRom_);
    if (command != 0) fireResult(command, Evt_TaskSucceed, 0, 0, nullptr);
    else FireDeviceEvent(Evt_DevOnline, 0, nullptr);
}

void PellockManager::stepReady() {
    if (pingBox() != 0) return;
    if (commit(PELLOCK_STS_READY, PELLOCK_STS_OFFLINE)) FireDeviceEvent(Evt_DevOffline, 0, nullptr);
}

void PellockManager::stepReadRom() {
    Connection()->ClearReceiveBuffer();
    ClearResponses();
    CE4Request_ZorbPellockRomRead read;
    SendCmd(read);
    int e = kErrTimeout;
    WaitResponse(kCmdRom, &e, kAnswerWaitMs);
    int command = 0;
    if (!commit(PELLOCK_STS_READING_CFG_WITH_CMD, PELLOCK_STS_READY, &command)) return;
    if (e != 0) {
        fireResult(command, Evt_TaskFailed, e, 0, nullptr);
        always(format("PellockE4::Read Pellock Rom Failed, ErrCode:%d", e));
    } else {
        FireDeviceEvent(Evt_PellockRom, kRomSize, readRom_);
        always("PellockE4::Read Pellock Rom Succeed");
        fireResult(command, Evt_TaskSucceed, 0, 0, nullptr);
    }
}

void PellockManager::stepWriteRom() {
    uint8_t record[kRomSize];
    {
        std::lock_guard<std::mutex> g(lock_);
        std::memcpy(record, writeRom_, kRomSize);
    }
    Connection()->ClearReceiveBuffer();
    ClearResponses();
    CE4Request_ZorbPellockRomWrite write(record);
    SendCmd(write);
    int e = kErrTimeout;
    WaitResponse(kCmdRom, &e, kAnswerWaitMs);
    int command = 0;
    if (!commit(PELLOCK_STS_SETTING_CFG, PELLOCK_STS_READY, &command)) return;
    if (e == 0) {
        fireResult(command, Evt_TaskSucceed, 0, 0, nullptr);
    } else {
        debug(format("PellockE4::Write failed, ErrCode:%d", e));
        fireResult(command, Evt_TaskFailed, e, 0, nullptr);
    }
}


void PellockManager::failUpgrade(int from, int error) {
    int command = 0;
    if (commit(from, PELLOCK_STS_READY, &command)) fireResult(command, Evt_TaskFailed, error, 0, nullptr);
}

void PellockManager::stepUpgradePrep() {
    const int from = PELLOCK_STS_UPGRADE_PREP;
    std::u16string path;
    {
        std::lock_guard<std::mutex> g(lock_);
        path = packagePath_;
    }
    fpd::CFirmwarePackFile pack;
    int e = pack.LoadFromFile(path);
    if (e != 0) {
        if (log_) log_->alarm(u"PellockE4::Load firmware file failed, ErrCode:%d", e);
        return failUpgrade(from, e);
    }
    const uint8_t *block = nullptr, *image = nullptr;
    int type = 0;
    for (int candidate : {1, 20, 19}) {
        if (pack.GetTargetInfo(candidate, block, image) == 0) {
            type = candidate;
            break;
        }
    }
    if (!type) {
        if (log_) log_->alarm(u"PellockE4::Analysis firmware file failed");
        return failUpgrade(from, 16);
    }
    firmwareType_ = static_cast<uint8_t>(type);
    std::memcpy(targetVersion_, block + 2, 4);
    always(format("PellockE4::Firmware Target Version:%d.%d.%d.%d", block[2], block[3], block[4], block[5]));
    const uint32_t length = block[262] | block[263] << 8 | block[264] << 16 | uint32_t(block[265]) << 24;

    Connection()->ClearReceiveBuffer();
    ClearResponses();
    CE4EnterUpgrade enter(firmwareType_, length);
    SendCmd(enter);
    debug(format("PellockE4::Upgrade File Type:0x%02x, length:%d", firmwareType_, static_cast<int>(length)));
    WaitResponse(kCmdEnterUpgrade, &e, 6000);
    if (e != 0) {
        debug(format("PellockE4::Upgrade Failed, ErrCode:%d", e));
        return failUpgrade(from, e);
    }
    SetProgress(10);
    const uint32_t full = length / 256, rest = length % 256;
    const int total = static_cast<int>(full + (rest > 0 ? 1 : 0));
    auto sendPacket = [&](uint32_t i, uint16_t bytes, uint32_t waitMs) {
        Connection()->ClearReceiveBuffer();
        ClearResponses();
        if (type == 19) {
            CE4DownloadMcuFile packet(i, image + size_t(i) * 256, bytes);
            SendCmd(packet);
        } else {
            CE4DownloadFile packet(i, image + size_t(i) * 256, bytes);
            SendCmd(packet);
        }
        int error = kErrTimeout;
        WaitResponse(kCmdDownload, &error, waitMs);
        return error;
    };
    uint32_t accumulated = 0;
    if (type == 19) {
        if (!pause(1000)) return;
        for (uint32_t i = 0; i < full; ++i) {
            if ((e = sendPacket(i, 256, 3000)) != 0) {
                debug(format("PellockE4::Download Failed, ErrCode:%d", e));
                return failUpgrade(from, e);
            }
            accumulated += 100;
            SetProgress(static_cast<int>((accumulated / full) / 2 + 10));
            debug(format("PellockE4::Download Packcount:%d, total packet count:%d", static_cast<int>(i + 1), total));
        }
        if (rest > 0 && (e = sendPacket(full, static_cast<uint16_t>(rest), 3000)) != 0) {
            debug(format("PellockE4::Download file failed, Err:%d", e));
            return failUpgrade(from, e);
        }
        SetProgress(60);
        pinged_ = false;
        commit(from, PELLOCK_STS_UPGRADE);
        return;
    }
    int resends = 0;
    for (uint32_t i = 0; i < full;) {
        if (stopping()) return;
        e = sendPacket(i, 256, 2000);
        if (e == kErrTimeout && resends < 3) {
            ++resends;
            debug(format("PellockE4::Upgrade Packet No:%d ACK timeout, try retransfer(%d)", static_cast<int>(i), resends));
            continue;
        }
        if (e != 0) {
            debug(format("PellockE4::Download Failed, ErrCode:%d", e));
            return failUpgrade(from, e);
        }
        resends = 0;
        accumulated += 89;
        SetProgress(static_cast<int>(accumulated / full + 10));
        ++i;
    }
    if (rest > 0 && (e = sendPacket(full, static_cast<uint16_t>(rest), 3000)) != 0) {
        debug(format("PellockE4::Download Failed, ErrCode:%d", e));
        return failUpgrade(from, e);
    }
    SetProgress(100);
    int command = 0;
    if (commit(from, PELLOCK_STS_READY, &command)) fireResult(command, Evt_TaskSucceed, 0, 0, nullptr);
}

void PellockManager::stepUpgrade() {
    // No time-out: a box that keeps answering keeps this state.
    if (pingBox() != 0) return;
    rebootMs_ = fpd::GetTickCount32();
    SetProgress(70);
    std::lock_guard<std::mutex> g(lock_);
    if (!stopping() && state_ == PELLOCK_STS_UPGRADE) SetState(PELLOCK_STS_UPGRADING);
}

void PellockManager::stepUpgrading() {
    const int from = PELLOCK_STS_UPGRADING;
    const int answered = pingBox();
    if (answered < 0 || stopping()) return;
    if (answered == 0) {
        if (fpd::GetTickElapsed(rebootMs_) > 30000) {
            always("PellockE4::Wait Pellock online timeout(30000), upgrade failed.");
            SetProgress(0);
            failUpgrade(from, 0);
        }
        return;
    }
    Connection()->ClearReceiveBuffer();
    ClearResponses();
    CE4Request_ZorbPellockRomRead read;
    SendCmd(read);
    int e = kErrTimeout;
    WaitResponse(kCmdRom, &e, 1000);
    if (stopping()) return;
    if (e != 0) {
        {
            std::lock_guard<std::mutex> g(lock_);
            if (upgradeReadRetries_ > 0) {
                --upgradeReadRetries_;
                pinged_ = false;  // try again at the next step
                return;
            }
        }
        always(format("PellockE4::Read Pellock Rom failed, ErrCode:%d", e));
        SetProgress(0);
        return failUpgrade(from, e);
    }
    if (std::memcmp(readRom_ + 36, targetVersion_, 4) == 0) {
        SetProgress(100);
        int command = 0;
        if (commit(from, PELLOCK_STS_READY, &command)) fireResult(command, Evt_TaskSucceed, 0, 0, nullptr);
        return;
    }
    always(format("PellockE4::Firmware upgrade finished but version info mismatch(Target[%d.%d.%d.%d], "
                  "Cur[%d.%d.%d.%d]).",
                  targetVersion_[0], targetVersion_[1], targetVersion_[2], targetVersion_[3], readRom_[20],
                  readRom_[21], readRom_[22], readRom_[23]));
    SetProgress(0);
    failUpgrade(from, 0);
}

}  // namespace pellock

namespace pellock::api {

int Init(const uint8_t *block) { return TheManager().Init(block); }
void UnInit() { TheManager().UnInit(); }
int Invoke(int cmd, const void *params, int count) {
    return TheManager().Invoke(cmd, static_cast<const fpd::CmdParam *>(params), count);
}
int Progress() { return TheManager().Progress(); }
int ScanDevice(const char *ip) { return TheManager().ScanDevice(ip); }
int RegisterScanNotify(ScanNotify notify) { return TheManager().RegisterScanNotify(notify); }
int RegisterTaskResultNotify(TaskResultNotify notify) { return TheManager().RegisterTaskResultNotify(notify); }

}  // namespace pellock::api
