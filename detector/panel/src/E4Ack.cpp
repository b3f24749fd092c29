// Acknowledgements: filing them from the receive path and looking them up for the tasks.
#include "fpd/panel/DetectorE4.h"

namespace fpd {

using e4::CE4Response;

namespace {

struct StatusRow {
    uint8_t first, last;
    int code;
    const char16_t *text;  // %x: the command; a second %x: the status
};

// Statuses with a fixed result; the rest are decoded in decodeStatus.
const StatusRow kStatusRows[] = {
    {0x8A, 0x8A, kAckOccupied, u"CDetectorE4[ACK]::[cmd:%x]Detector occupied"},
    {0x8B, 0x8B, kAckSleepWakeFailed, u"CDetectorE4[ACK]::[cmd:%x]Sleep/Wakeup failed"},
    {0x9A, 0x9A, kAckExposureSleeping, u"CDetectorE4[ACK]::[cmd:%x]Exposure during detector sleeping"},
    {0xA0, 0xA2, kAckControlBoxError, u"CDetectorE4[ACK]::[cmd:%x]General control box error[ack:%x]"},
    {0xA4, 0xA8, kAckControlBoxError, u"CDetectorE4[ACK]::[cmd:%x]General control box error[ack:%x]"},
    {0xA9, 0xAA, kAckUpgradeError, u"CDetectorE4[ACK]::[cmd:%x]General firmware upgrade error[ack:%x]"},
    {0xAB, 0xB1, kAckGSensorError, u"CDetectorE4[ACK]::[cmd:%x]General GSensor error[ack:%x]"},
    {0xB2, 0xB2, kAckExecuteTimeout, u"CDetectorE4[ACK]::[cmd:%x]Command execute timeout"},
    {0xB3, 0xB3, kAckFirmwareFallback, u"CDetectorE4[ACK]::[cmd:%x]Detector firmware fallback"},
    {0xC0, 0xC0, kAckModeNotSupported, u"CDetectorE4[ACK]::[cmd:%x]The operation is not supported in current mode"},
    {0xC1, 0xC1, kAckNoStorage, u"CDetectorE4[ACK]::[cmd:%x]No enough storage space"},
    {0xC2, 0xC2, kAckParamError, u"CDetectorE4[ACK]::[cmd:%x]Command parameters error"},
    {0xC4, 0xC4, kAckTemplateNotReady, u"CDetectorE4[ACK]::[cmd:%x]HW calibration template file not ready error"},
    {0xC5, 0xC5, kAckOrphanImage, u"CDetectorE4[ACK]::[cmd:%x]Can not do acquisition due to orphan image exist error"},
};

struct FtpRow {
    uint8_t reason;
    int code;
    const char16_t *text;
};
const FtpRow kFtpRows[] = {
    {1, 2001, u"CDetectorE4[ACK]::[cmd:%x]Ftp open or login failed"},
    {2, 2002, u"CDetectorE4[ACK]::[cmd:%x]Ftp dir operate error"},
    {3, 2003, u"CDetectorE4[ACK]::[cmd:%x]Ftp local file open failed"},
    {4, 2004, u"CDetectorE4[ACK]::[cmd:%x]Ftp file upload failed"},
    {5, 2005, u"CDetectorE4[ACK]::[cmd:%x]Ftp file download failed"},
    {6, 2006, u"CDetectorE4[ACK]::[cmd:%x]Ftp file verify failed"},
    {7, 2007, u"CDetectorE4[ACK]::[cmd:%x]Ftp file type error"},
    {0xB2, kAckNoSuchFile, u"CDetectorE4[ACK]::[cmd:%x]Ftp file not exist in detector error"},
};

}  // namespace

// ---- filing -------------------------------------------------------------------------------

void CDetectorE4::onAcknowledgement(const CE4Response &frame) {
    if (getInt(kAttrConnStateCmdCh) == 0) OnCommandChannelState(1);
    const uint8_t status = frame.Status();
    const uint8_t cmd = frame.Cmd();
    CLog *log = GetLog();
    if (status == 0x85) {
        sequence_ = 2;
        const uint8_t last = lastRequest_.Cmd.Get();
        if (resendCount_ == 0 && cmd == last && cmd != e4::E4CMD_READ_DRCONFIG_SN &&
            cmd != e4::E4CMD_WRITE_DRCONFIG_SN) {
            ++resendCount_;
            if (log) log->info(u"CDetectorE4[ACK]::[%s]out of sync, SDK try to recover this problem.", CommandName(cmd));
            ackWaitMs_ += kDefaultAckWaitMs;
            ackStartTick_ = GetTickCount32();
            ResendRequeset();
        }
    } else {
        if (status == 0x86) sequence_ = frame.SeqNo();
        if (status == 0x87 && UserConfig().TriggerMode == 2) {
            fireTimed(1006, nullptr, UserConfig().ExpWindowTime, 0);
            if (log) log->info(u"CDetectorE4[ACK]::[cmd:%x]Exposure timeout", static_cast<int>(cmd));
        }
        if (status == e4::kStatusSuccess) {
            resendCount_ = 0;
            answerEffects(frame);
        }
        fileAnswer(frame);
    }
    if (log) log->debug(u"CDetectorE4::detector Response %s", CommandName(cmd));
}

bool CDetectorE4::fileAnswer(const CE4Response &frame) {
    const uint8_t cmd = frame.Cmd();
    if (cmd == 0x30 || cmd == 0xF0) return false;
    if (cmd == 0x50) {
        if (frame.ByteAt(12) == 0x21) return false;
        if (frame.ByteAt(12) == 0x23 && tasks_->GetCurrentTask() == 1018) {
            const int shots = ++stitchingShots_;
            fireTimed(1016, nullptr, shots, 0);
            if (CLog *log = GetLog())
                log->info(u"CDetectorE4::Post Next Stitching Position Enable Event, already acquisition %d", shots);
        }
    }
    if (cmd == e4::E4CMD_READ_DEV_INFO && frame.ByteAt(13) == 0x65 && tasks_->GetCurrentTask() != 2020) return false;
    return fileExposureAnswer(CDataBlock(frame.Frame(), frame.FrameLength()));
}

void CDetectorE4::AnswerCame() {
    {
        std::lock_guard<std::mutex> g(answerLock_);
        ++answers_;
    }
    answerCame_.notify_all();
    WakeFsm();
}

bool CDetectorE4::AwaitAck(uint8_t cmd, int &result, uint32_t limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    std::unique_lock<std::mutex> g(answerLock_);
    for (;;) {
        const uint64_t seen = answers_;
        g.unlock();
        if (CheckAck(cmd, result)) return true;
        g.lock();
        if (!answerCame_.wait_until(g, end, [&] { return answers_ != seen || stop_; }) || stop_) return false;
    }
}

int BusyError(uint8_t reason) { return reason >= 1 && reason <= 11 ? 1017 + reason : kAckBusy; }

void CDetectorE4::ClearAckQueue() {
    responses_.Clear();
    ackStep_ = 1;
    ackCounter_ = 0;
    ackFlag_ = false;
    ackTick_ = ackStartTick_ = GetTickCount32();
    ackLimit_ = 0;
    ackWait_.Reset();
}

// ---- lookup ---------------------------------------------------------------------------------

bool CDetectorE4::CheckAck(uint8_t cmd, int &result) {
    result = kAckNone;
    CDataBlock block;
    if (!responses_.FindFirst(
            [cmd](const CDataBlock &b) { return b.data && CE4Response(b.data, static_cast<uint16_t>(b.length)).Cmd() == cmd; },
            block))
        return false;
    CE4Response ack(block.data, static_cast<uint16_t>(block.length));
    bool handled = true;
    result = decodeStatus(ack, cmd, handled);
    return handled;
}

int CDetectorE4::decodeStatus(const CE4Response &ackView, uint8_t cmd, bool &handled) {
    CE4Response ack(ackView.Frame(), ackView.FrameLength());
    const uint8_t status = ack.Status();
    CLog *log = GetLog();
    auto info = [&](const char16_t *text) {
        if (log) log->info(text, static_cast<int>(cmd), static_cast<int>(status));
    };
    switch (status) {
    case e4::kStatusSuccess: {
        const int code = decodeSuccess(ack, cmd, handled);
        if (handled && log) log->info(u"CDetectorE4::ACK OK[cmd:0x%x]", static_cast<int>(cmd));
        return code;
    }
    case 0x81:
        if (log) log->warn(u"CDetectorE4::Not support cmd:0x%x", static_cast<int>(cmd));
        return kAckNotSupported;
    case 0x85:
        info(u"CDetectorE4[ACK]::[cmd:%x]out of sync");
        sequence_ = 2;
        return kAckOutOfSync;
    case 0x86: {
        uint8_t reason = 0;
        ack.ReadByte(reason);
        if (log) log->info(u"CDetectorE4[ACK]::[cmd:%x]FPD busy, error code: 0x%x", static_cast<int>(cmd), static_cast<int>(reason));
        sequence_ = ack.SeqNo();
        return BusyError(reason);
    }
    case 0x87: {
        info(u"CDetectorE4[ACK]::[cmd:%x]Exposure timeout");
        const e4::DRConfig cfg = UserConfig();
        if (cfg.TriggerMode == 1 && cfg.InnerSubFlow == 1) {
            fireTimed(1006, nullptr, -1000, 0);
            PostFsm(95);
        } else if (cfg.TriggerMode == 1) {
            fireTimed(1006, nullptr, cfg.ExpWindowTime, 0);
            amassingTime_ = cfg.ExpWindowTime;
            exposureStamp_ = GetTickCount32();
            PostFsm(30);
            fireTimed(2, u"Possible image quality bad.", 31, 0);
        } else {
            fireTimed(1006, nullptr, cfg.ExpWindowTime, 0);
            PostFsm(25);
        }
        return kAckOk;
    }
    case 0x89:
        tasks_->EndTask(kTaskCanceled, 0);
        PostFsm(154);
        if (log) log->info(u"%s", WString(u"CDetectorE4[ACK]::Exposure Interrupt"));
        return kAckDetectorError;
    case 0xC3: {
        uint8_t reason = 0;
        ack.ReadByte(reason);
        for (const FtpRow &row : kFtpRows)
            if (row.reason == reason) {
                info(row.text);
                return row.code;
            }
        info(u"CDetectorE4[ACK]::[cmd:%x]Ftp server access error");
        return kAckFtpServerError;
    }
    default:
        break;
    }
    for (const StatusRow &row : kStatusRows)
        if (status >= row.first && status <= row.last) {
            info(row.text);
            return row.code;
        }
    info(u"CDetectorE4[ACK]::[cmd:%x]General detector error[ack:%x]");
    return kAckDetectorError;
}

int CDetectorE4::decodeSuccess(CE4Response &ack, uint8_t cmd, bool &handled) {
    CLog *log = GetLog();
    auto say = [log](const char16_t *text) {
        if (log) log->info(u"%s", WString(text));
    };
    switch (cmd) {
    case e4::E4CMD_PROCESS_ON_OFF: {
        uint8_t s = 0;
        ack.ReadByte(s);
        if (s == 0) {
            say(u"CDetectorE4::On/Off the Specified Process Success.");
            return kAckOk;
        }
        const uint8_t *last = lastRequest_.Data.Get();
        if (last[9] == e4::E4CMD_PROCESS_ON_OFF && last[10] == 1 && last[11] == 5) {
            say(u"CDetectorE4::Enable Self-Cap Failed.");
            return kAckSelfCapFailed;
        }
        say(u"CDetectorE4::On/Off the Specified Process Failed.");
        return kAckNone;
    }
    case e4::E4CMD_READ_DEV_INFO: {
        std::vector<uint8_t> payload(ack.PayloadLength());
        if (!payload.empty() && ack.ReadPayload(payload.data(), static_cast<uint16_t>(payload.size())))
            DecodeDeviceInfo(payload.data(), static_cast<int>(payload.size()));
        return kAckOk;
    }
    case e4::E4CMD_QUERYSTATE: {
        uint8_t head[2] = {};
        uint8_t block[64] = {};
        if (ack.ReadPayload(head, 2) && head[1] == 1 && ack.ReadPayload(block, sizeof block)) {
            std::copy(block, block + sizeof block, functionCondition_.begin());
            setInt(kAttrRdOutExpState, functionCondition_[2]);
            setInt(kAttrRdAutoSleepState, functionCondition_[3]);
        }
        return kAckOk;
    }
    case e4::E4CMD_EXPOSURE_WINDOW_CLOSE: {
        uint8_t b = 0;
        ack.ReadByte(b);
        if (b == 1) {
            say(u"CDetectorE4::Close Exposure Window Failed");
            return kAckTaskFailed;
        }
        say(u"CDetectorE4::Exposure Window Closed");
        return kAckOk;
    }
    case e4::E4CMD_GET_PERIPHERAL: {
        uint8_t b = 0;
        ack.ReadByte(b);
        if (b != 0) {
            say(u"CDetectorE4::Get SyncBox Peripheral Failed.");
            return kAckOccupied;
        }
        say(u"CDetectorE4::Get SyncBox Peripheral Success.");
        return kAckOk;
    }
    case 0x50: {
        uint16_t w = 0;
        ack.ReadWord(w);
        if (w == 0x2100) {
            handled = false;
            return kAckNone;
        }
        if (w == 0x2200)
            if (CFpdEventManager *events = GetEventManager())
                events->FireEvent(1008, nullptr, getInt(kAttrClearAcqDelayTime), 0, nullptr, 0);
        return kAckOk;
    }
    case e4::E4CMD_READ_CUSTOM_USER_ROM:
        if (ack.PayloadLength() == 512) {
            customUserRom_.assign(512, 0);
            ack.ReadPayload(customUserRom_.data(), 512);
        } else {
            customUserRom_.clear();
            customUserRom_.shrink_to_fit();
        }
        return kAckOk;
    case e4::E4CMD_GET_FPD_SELF_TEST_INFO: {
        uint8_t n = 0;
        ack.ReadByte(n);
        int code = kAckOk;
        for (int i = 0; i < n; ++i) {
            uint8_t item = 0, res = 0;
            ack.ReadByte(item);
            ack.ReadByte(res);
            if (log)
                log->info(u"CDetectorE4::Fpd Self Test Item: %d......[Result: 0x%x]", static_cast<int>(item),
                          static_cast<int>(res));
            if (res != e4::kStatusSuccess) code = kAckSelfTestFailed;
        }
        return code;
    }
    case e4::E4CMD_RELOAD_FW:
        say(u"CDetectorE4::Reload success!");
        return kAckOk;
    case e4::E4CMD_SINGLE:
    case e4::E4CMD_PREP:
    case e4::E4CMD_PREP_SINGLE_TIME:
    case 0x20:
    case e4::E4CMD_ACQ2:
    case e4::E4CMD_ACQ2_PREEXP:
        return decodeExposure(ack, cmd);
    case e4::E4CMD_SLEEP:
    case e4::E4CMD_WAKEUP: {
        uint8_t b = 0;
        ack.ReadByte(b);
        if (b == 0xA1) {
            sleepTick_ = GetTickCount32();
            PostFsm(cmd == e4::E4CMD_SLEEP ? 103 : 105);
            tasks_->EndTask(kTaskSucceeded, 0);
            ChangeDetectorState(cmd == e4::E4CMD_SLEEP ? kStateSleeping : kStateReady);
        }
        return kAckOk;
    }
    case e4::E4CMD_DEEP_SLEEP: {
        if (ack.PayloadLength() != 6) {
            say(u"CDetectorE4::Detector Ack Deep Sleep Request, But Parameter Format is Wrong");
            return kAckParamError;
        }
        ack.ReadPayload(deepSleepMac_.data(), 6);
        deepSleep_ = true;
        say(u"CDetectorE4::Detector Ack Deep Sleep Request");
        PostFsm(103);
        ChangeDetectorState(kStateSleeping);
        return kAckOk;
    }
    case e4::E4CMD_READ_DRCONFIG_SN: {
        uint8_t record[e4::kDRRecordSize] = {};
        e4::CE4Response view(ack.Frame(), ack.FrameLength());
        view.ReadPayload(record, sizeof record);
        std::copy(record, record + sizeof record, rawUser_.begin());
        e4::DRConfig cfg;
        e4::UnpackDRConfig(record, cfg);
        if (CAttr *serial = GetAttrById(2062)) serial->SetString(cfg.SerialNo);
        readBySerial_ = true;
        return AfterRead(true, false, ack);
    }
    case e4::E4CMD_GET_LAST_IMAGE_ID: {
        uint32_t id = 0;
        uint8_t t = 0;
        ack.ReadDword(id);
        const bool hasTag = ack.ReadByte(t);
        const int tag = !hasTag || !(t & 0x80) ? 1 : 0;
        if (log) log->info(u"CDetectorE4::Last Image ID: %d, be transfered tag: %d.", static_cast<int>(id), tag);
        fireTimed(1013, nullptr, static_cast<int32_t>(id), tag);
        if (lastIdRequest_.exchange(false)) PostFsm(193, static_cast<int32_t>(id), -1);
        return kAckOk;
    }
    case e4::E4CMD_GET_IMAGE_DATA_BY_IMAGE_ID: {
        uint8_t n = 0, trigger = 0;
        ack.ReadByte(n);
        ack.ReadByte(trigger);
        subImageCount_ = n;
        subImageTrigger_ = trigger;
        if (log)
            log->debug(u"CDetectorE4::Fpd response E4CMD_GET_IMAGE_DATA_BY_IMAGE_ID:RecvNumberOfSubImage[%02x],TriggerMode[%02x]",
                       static_cast<int>(n), static_cast<int>(trigger));
        return kAckOk;
    }
    case e4::E4CMD_QUERY_STITCHING_IMAGE: {
        uint32_t first = 0;
        uint8_t count = 0;
        ack.ReadDword(first);
        ack.ReadByte(count);
        freshFirstId_ = first;
        freshCount_ = count;
        if (log)
            log->info(u"CDetectorE4::First of fresh Stitching Image ID: %d, remaining images count: %d.",
                      static_cast<int>(first), static_cast<int>(count));
        fireTimed(1018, nullptr, static_cast<int32_t>(first), count);
        if (freshQueryPending_) {
            if (count != 0) {
                freshEndId_ = first + count;
            } else {
                freshQueryPending_ = false;
                freshEndId_ = 0;
            }
        }
        return kAckOk;
    }
    case e4::E4CMD_CLEAR_STITCHING_IMAGE:
        freshQueryPending_ = false;
        freshEndId_ = 0;
        stitchingCleared_ = true;
        composers_.Reset();
        return kAckOk;
    case 0xE5: {
        uint8_t b = 0;
        ack.ReadByte(b);
        if (b == 0x80) {
            say(u"CDetectorE4::Abort upgrade succeed!");
            ChangeDetectorState(kStateReady);
        } else if (b == 0xB2 && log) {
            log->warn(u"%s", WString(u"CDetectorE4::Abort upgrade failed!"));
        }
        return kAckOk;
    }
    case e4::E4CMD_MANAGE_FILE: {
        uint8_t b[5] = {};
        for (uint8_t &x : b) ack.ReadByte(x);
        const uint8_t op = b[0], type = b[1];
        if (op == 1 && type == 1) {
            CAutoLock g(configLock_);
            return b[2] == snapshot_.HWOffsetType ? kAckOk : kAckNotSupported;
        }
        if (op == 1 && (type == 2 || type == 4)) {
            const int first = type == 2 ? kAttrHwTmplGainEnable : kAttrHwTmplDefectEnable;
            setInt(first, b[2]);
            setInt(first + 1, b[3]);
            setInt(first + 2, b[4]);
            return kAckOk;
        }
        if ((op == 3 || op == 4) && b[2] == 0xB2) return kAckNoSuchFile;
        if ((op == 3 || op == 4) && b[2] == 0xC4) {
            if (log)
                log->info(op == 3 ? u"CDetectorE4[ACK]::[cmd:%x-A]HW calibration template file not ready error"
                                  : u"CDetectorE4[ACK]::[cmd:%x-B]HW calibration template file not ready error",
                          static_cast<int>(cmd));
            return kAckTemplateNotReady;
        }
        if (op == 4 && type == 2) setInt(kAttrHwTmplGainValidIndex, b[3]);
        if (op == 4 && type == 4) setInt(kAttrHwTmplDefectValidIndex, b[3]);
        return kAckOk;
    }
    case e4::E4CMD_READ_GRID_STATUS:
    case e4::E4CMD_SET_SHOCK_TIME:
    case e4::E4CMD_READ_SHOCK_LOG:
    case e4::E4CMD_READ_SHOCK_THRESHOLD:
    case e4::E4CMD_TEMPERATURE:
    case e4::E4CMD_HUMIDITY:
        return DecodeDeviceData(ack, cmd);
    case e4::E4CMD_UPLOAD_LOCAL_OFFLINE_IMG: {
        {
            std::vector<uint8_t> payload(ack.PayloadLength());
            e4::CE4Response view(ack.Frame(), ack.FrameLength());
            if (!payload.empty() && view.ReadPayload(payload.data(), static_cast<uint16_t>(payload.size())))
                DecodeOfflineImageAck(payload.data(), payload.size());
        }
        uint8_t b0 = 0, b1 = 0;
        ack.ReadByte(b0);
        ack.ReadByte(b1);
        return b0 == 7 && b1 != 0 ? kAckDetectorError : kAckOk;
    }
    case e4::E4CMD_READ_SPECIFIED_FILE: {
        uint8_t b = 0;
        ack.ReadByte(b);
        if (b == 0xB2) {
            say(u"CDetectorE4::Read the specified file error, no such file.");
            return kAckNoSuchFile;
        }
        say(u"CDetectorE4::Read the specified file success, and begin transmit...");
        return kAckOk;
    }
    default:
        return kAckOk;
    }
}

// Exposure answers: prohibit and enable words, or the delay time before the exposure.
int CDetectorE4::decodeExposure(CE4Response &ack, uint8_t cmd) {
    constexpr uint16_t kProhibit = 0xA500, kEnable = 0x5A00;
    CLog *log = GetLog();
    const e4::DRConfig cfg = UserConfig();
    const int product = cfg.ProductNo;
    const bool delayProduct = product == 42 || product == 53;
    uint16_t w = 0;
    ack.ReadWord(w);
    auto say = [log](const char16_t *text) {
        if (log) log->info(u"%s", WString(text));
    };
    switch (cmd) {
    case e4::E4CMD_SINGLE:
        amassingTime_ = w;
        if (delayProduct) delayReceived_ = true;
        if (log) log->info(u"CDetectorE4::Acquiring: Get Delay Time(%d)", static_cast<int>(w));
        fireTimed(1008, nullptr, w, 0);
        return kAckOk;
    case e4::E4CMD_PREP:
        if (w == kProhibit) {
            say(u"CDetectorE4::Clear: Exposure Prohibit");
            fireTimed(1004, nullptr, 0, 0);
        } else if (w == kEnable) {
            acqFinishTimeoutMs_ = imageWaitMs();
            say(u"CDetectorE4::Clear: Exposure Enable");
            int32_t p = cfg.ExpWindowTime;
            if (cfg.TriggerMode == 1 && cfg.InnerSubFlow == 1)
                p = -1000;
            else if ((product == 61 || product == 123 || product == 166 || product == 167) && cfg.TriggerMode == 2)
                p = 210000;
            fireTimed(1005, nullptr, p, 0);
        }
        return kAckOk;
    case e4::E4CMD_PREP_SINGLE_TIME: {
        if (w == kProhibit) {
            say(u"CDetectorE4::ClearAcquiring: Exposure Prohibit");
            fireTimed(1004, nullptr, 0, 0);
            return kAckOk;
        }
        if (w == kEnable && ack.ByteAt(11) == 1) {
            const int32_t x = GetClearAcqDelayTime(false);
            acqFinishTimeoutMs_ = imageWaitMs() + static_cast<uint32_t>(x);
            say(u"CDetectorE4::ClearAcquiring: Exposure Enable");
            fireTimed(1005, nullptr, x, 0);
            return kAckOk;
        }
        int32_t delay = w;
        if (cfg.TriggerMode == 5) {
            delay = getInt(kAttrClearAcqDelayTime);
            if ((delay & 0xFFFF) == 0) delay = 1;
        }
        amassingTime_ = delay;
        if (delayProduct) delayReceived_ = true;
        if (log) log->info(u"CDetectorE4::ClearAcquiring: Get Delay Time(%d)", delay);
        if (cfg.TriggerMode == 5) {
            clearPending_ = true;
        } else {
            clearPending_ = false;
            fireTimed(1008, nullptr, delay, 0);
        }
        return kAckOk;
    }
    case 0x20:
        if (w == kProhibit)
            say(u"CDetectorE4::ClearAcquiring: Exposure Prohibit[Post]");
        else if (w == kEnable)
            acqFinishTimeoutMs_ = static_cast<uint32_t>(clearDelay_.load()) + imageWaitMs();
        return kAckOk;
    default:  // Acq2 and its pre-exposure
        if (w == kProhibit) {
            say(u"CDetectorE4::SyncAcq: Exposure Prohibit");
            fireTimed(1004, nullptr, 0, 0);
        } else if (w == kEnable && ack.ByteAt(11) == 1) {
            const int32_t x = GetClearAcqDelayTime(true);
            acqFinishTimeoutMs_ = imageWaitMs() + static_cast<uint32_t>(x);
            say(u"CDetectorE4::SyncAcq: Exposure Enable");
            fireTimed(1005, nullptr, x, 0);
        } else {
            amassingTime_ = w;
            syncDelayReceived_ = true;
            if (log) log->info(u"CDetectorE4::SyncAcq: Get Delay Time(%d)", static_cast<int>(w));
            fireTimed(1008, nullptr, w, 0);
        }
        return kAckOk;
    }
}

void CDetectorE4::fireTimed(int32_t id, const char16_t *text, int32_t param, int32_t error) {
    CFpdEventManager *events = GetEventManager();
    if (!events) return;
    const uint32_t start = GetTickCount32();
    events->FireEvent(id, text, param, error, nullptr, 0);
    if (CLog *log = GetLog())
        log->debug(u"CDetectorE4::Evt callback cost: %d (ms)", static_cast<int>(GetTickCount32() - start));
}

int32_t CDetectorE4::GetClearAcqDelayTime(bool exposureWindow) const {
    const e4::DRConfig cfg = UserConfig();
    if (cfg.ProductNo == 51 || cfg.ProductNo == 52) return exposureWindow ? cfg.ExpWindowTime : cfg.SetDelayTime;
    return getInt(kAttrClearAcqDelayTime);
}

}  // namespace fpd
