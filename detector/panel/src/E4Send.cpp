// Sending requests to the panel: sequence numbers, the last request and the write loop.
#include <chrono>
#include <thread>

#include "fpd/panel/DetectorE4.h"

namespace fpd {

namespace {

struct CmdNameRow {
    int code;
    const char16_t *name;
};

// Inserted in this order; a code already present keeps its first name.
const CmdNameRow kCmdNames[] = {
    {-1, u"E4CMD_NULLCMD"},
    {0, u"E4CMD_SYNCSEQNO"},
    {1, u"E4CMD_RESET"},
    {2, u"E4CMD_SINGLE"},
    {3, u"E4CMD_SEQUENCE"},
    {4, u"E4CMD_STOP"},
    {5, u"E4CMD_PREP"},
    {6, u"E4CMD_PREP_SINGLE_TIME"},
    {7, u"E4CMD_REPLENISH"},
    {8, u"E4CMD_PROCESS_ON_OFF"},
    {9, u"E4CMD_QUERYSTATE"},
    {10, u"E4CMD_SLEEP"},
    {11, u"E4CMD_WAKEUP"},
    {12, u"E4CMD_READ_GRID_STATUS"},
    {13, u"E4CMD_SET_SHOCK_TIME"},
    {14, u"E4CMD_READ_SHOCK_LOG"},
    {15, u"E4CMD_CLEAR_SHOCK_LOG"},
    {16, u"E4CMD_SYNC_TRIGGER"},
    {17, u"E4CMD_RECEIVE_IMAGE_DONE"},
    {18, u"E4CMD_EXPOSURE_WINDOW_CLOSE"},
    {19, u"E4CMD_SET_SHOCK_THRESHOLD"},
    {20, u"E4CMD_SET_SHOCK_WARRANTY_THRESHOLD"},
    {21, u"E4CMD_READ_SHOCK_THRESHOLD"},
    {22, u"E4CMD_CLEAR_WARRANTY_SHOCK_LOG"},
    {23, u"E4CMD_AEC_EXPOSURE_REQ"},
    {24, u"E4CMD_EXPOSURE_TERMINATE"},
    {25, u"E4CMD_POWEROFF"},
    {32, u"E4CMD_HW_POST"},
    {26, u"E4CMD_DEEP_SLEEP"},
    {33, u"E4CMD_FREESYNC_GHOSTIMG_CAPTURE"},
    {34, u"E4CMD_FREE_PREP_SINGLE_TIME"},
    {35, u"E4CMD_FREE_SEQUENCE"},
    {36, u"E4CMD_REPLENISH_WITH_FRAMENO"},
    {37, u"E4CMD_PREOFFSET_TEMP_CAP"},
    {38, u"E4CMD_ACQ2"},
    {39, u"E4CMD_GET_PERIPHERAL"},
    {41, u"E4CMD_ACQ2_PREEXP"},
    {48, u"E4CMD_HEARTBEAT_PACKET_NOTICE"},
    {49, u"E4CMD_UPDATE_TEMPLATE"},
    {50, u"E4CMD_PREEMPTION_LOCK"},
    {51, u"E4CMD_UNLOCK_PREEMPTION"},
    {80, u"E4CMD_FREESYNC_BUSY"},
    {81, u"E4CMD_INITIALIZATION"},
    {82, u"E4CMD_FREESYNC_UNLOCK"},
    {96, u"E4CMD_ONLINE"},
    {97, u"E4CMD_WIFI_INFO"},
    {98, u"E4CMD_AP_INFO"},
    {99, u"E4CMD_POWER_INFO"},
    {100, u"E4CMD_SELFTEST_INFO"},
    {101, u"E4CMD_READ_DEV_INFO"},
    {102, u"E4CMD_READ_WIFI_SCAN_LIST"},
    {103, u"E4CMD_SET_CHECKIDTIME"},
    {105, u"E4CMD_ORPHAN_IMAGE_CHECK"},
    {112, u"E4CMD_BATTERY_INFO"},
    {110, u"E4CMD_WRITE_CUSTOM_USER_ROM"},
    {111, u"E4CMD_READ_CUSTOM_USER_ROM"},
    {112, u"E4CMD_WRITE_RESERVE"},
    {113, u"E4CMD_READ_RESERVE"},
    {114, u"E4CMD_RESET_ROM"},
    {115, u"E4CMD_READLOG"},
    {116, u"E4CMD_WRITE"},
    {117, u"E4CMD_READ"},
    {118, u"E4CMD_WRITE_ROM_T"},
    {120, u"E4CMD_TEMPERATURE"},
    {121, u"E4CMD_HUMIDITY"},
    {122, u"E4CMD_WRITEPELLOCK"},
    {123, u"E4CMD_READPELLOCK"},
    {126, u"E4CMD_READ_DRCONFIG_SN"},
    {127, u"E4CMD_WRITE_DRCONFIG_SN"},
    {194, u"E4CMD_GET_LAST_IMAGE_ID"},
    {195, u"E4CMD_GET_IMAGE_DATA_BY_IMAGE_ID"},
    {196, u"E4CMD_PUSH_INFORMATION_TO_SDK"},
    {197, u"E4CMD_ENTER_SPECIAL_WORK_FLOW"},
    {198, u"E4CMD_QUIT_SPECIAL_WORK_FLOW"},
    {199, u"E4CMD_QUERY_STITCHING_IMAGE"},
    {200, u"E4CMD_CLEAR_STITCHING_IMAGE"},
    {201, u"E4CMD_GET_FPD_SELF_TEST_INFO"},
    {224, u"E4CMD_INIT_FIRMWARE_UPDATA"},
    {225, u"E4CMD_FIRMWAREUPDATA"},
    {226, u"E4CMD_INIT_CORRECTIONFILE_UPDATE"},
    {227, u"E4CMD_CORRECTIONFILE_UPDATE"},
    {228, u"E4CMD_RELOAD_FW"},
    {229, u"E4CMD_ABORT_UPDATE"},
    {230, u"E4CMD_MANAGE_FILE"},
    {231, u"E4CMD_READ_SPECIFIED_FILE"},
    {232, u"E4CMD_UPDATE_FINISH"},
    {234, u"E4CMD_UPLOAD_LOCAL_OFFLINE_IMG"},
    {235, u"E4CMD_ASYNC_CMD_FINISH"},
    {236, u"E4CMD_CREATE_DYNA_TEMP"},
    {256, u"E4CMD_CONTROL_RELEASE"},
};

}  // namespace

void FillCommandNames(std::map<int, WString> &names) {
    for (const CmdNameRow &row : kCmdNames) names.emplace(row.code, row.name);
}

WString CDetectorE4::CommandName(int code) const {
    auto it = cmdNames_.find(code);
    return it == cmdNames_.end() ? WString() : it->second;
}

bool CDetectorE4::SendCmd(e4::CE4Request &request) { return send(request, kSendLimitMs, false); }

bool CDetectorE4::BroadcastCmd(e4::CE4Request &request, uint32_t limitMs) { return send(request, limitMs, true); }

bool CDetectorE4::send(e4::CE4Request &request, uint32_t limitMs, bool broadcast) {
    CAutoLock whole(sendLock_);
    IFpdConnection *conn = Connection();
    if (!conn || !conn->IsConnected()) return false;
    const uint8_t cmd = request.Cmd.Get();
    if (CLog *log = GetLog()) {
        if (broadcast)
            log->info(u"CDetectorE4::BroadcastCmd(%s)", CommandName(cmd));
        else
            log->debug(u"CDetectorE4::SendCmd(%s)", CommandName(cmd));
    }
    const uint8_t seq = sequence_.load();
    request.SeqNo.Set(seq);
    const uint32_t start = GetTickCount32();
    if (&request != &lastRequest_) lastRequest_ = request;
    const uint16_t length = request.Encode();
    if (length == 0) return false;
    // After 255 come 2, 3, ...: 0 and 1 only ever come from the panel's own answers.
    sequence_ = static_cast<uint8_t>(seq == 255 ? 2 : seq + 1);

    const uint8_t *bytes = request.Data.Get();
    const bool flag = cmd != kCmdOnline;
    int remaining = length;
    while (remaining > 0) {
        if (GetTickCount32() - start > limitMs) return false;
        const uint8_t *piece = bytes + (length - remaining);
        int taken = broadcast ? conn->BroadcastWrite(piece, remaining) : conn->Write(piece, remaining, flag);
        if (taken < 0 || taken > remaining) taken = 0;
        remaining -= taken;
        if (remaining > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    lastWriteTick_ = GetTickCount32();
    return true;
}

void CDetectorE4::ResendRequeset() {
    CAutoLock whole(sendLock_);
    if (SendCmd(lastRequest_))
        if (CLog *log = GetLog()) log->debug(u"CDetectorE4::ResendRequeset[cmd:%d]", static_cast<int>(lastRequest_.Cmd.Get()));
}

}  // namespace fpd
