// The receive path: frames by prefix to the image reassembly or the answer handling, the
// immediate effects of answers, and the frames the panel pushes on its own.
#include <algorithm>

#include "fpd/panel/DetectorE4.h"
#include "fpd/panel/E4DeviceInfo.h"

namespace fpd {

using e4::CE4Response;

namespace {

// Markers that share a field with plain delay values; they are compared with words read by wordAt,
// so 0xA500 arrives as bytes A5 00.
constexpr uint16_t kProhibit = 0xA500, kEnable = 0x5A00;

// High byte first: bytes 01 F4 give 500. Fields read with Le16At have the opposite order, so the
// two are not interchangeable.
uint16_t wordAt(const CE4Response &f, uint32_t offset) {
    return static_cast<uint16_t>(f.ByteAt(offset) << 8 | f.ByteAt(offset + 1));
}

}  // namespace

void CDetectorE4::OnData(const uint8_t *frame, uint32_t length) {
    if (stop_ || !frame || length == 0) return;
    // Capped before the cast, since 65536 would otherwise become a length of 0.
    const CE4Response response(frame, static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length));
    const uint16_t prefix = response.Prefix();
    if (prefix == e4::kPrefixImageHeader) {
        lastPushError_ = 0;
        headers_.OnImageHeader(frame, length);
        return;
    }
    if (e4::IsImageDataPrefix(prefix)) {
        // Pixel data lies between 16 leading and 2 trailing bytes, so a 1042-byte frame holds
        // 1024. Below 18 the unsigned subtraction in the PushPacket call would wrap to a huge
        // count.
        if (length < 18) return;
        e4::FrameKey key;
        key.frameNo = response.Le16At(8);
        key.prefix = prefix;
        const uint16_t packetNo = response.Le16At(4);
        const int rc = composers_.PushPacket(key, response.Le16At(6), packetNo, frame + 16, length - 18);
        const bool preview = prefix == e4::kPrefixPreview11 || prefix == e4::kPrefixPreview12;
        // The total is checked first to avoid dividing by zero, and the product is taken in 64
        // bits. Packet 50 of 200 gives 25; a preview packet 25 with factor 4 gives 50.
        if (const int total = getInt(kAttrProdTotalPacketNumber); total > 0)
            setInt(kAttrImageTransProgress,
                   static_cast<int>(int64_t(packetNo) * (preview ? previewFactor_ : 1) * 100 / total));
        // Each kind of refusal is logged once until the next image header.
        if (rc != 0 && lastPushError_.exchange(rc) != rc)
            if (CLog *log = GetLog())
                log->alarm(preview ? u"CDetectorE4:Push preview data occur error: %d." : u"CDetectorE4:Push image data occur error: %d.",
                           rc);
        // Renewed for refused packets too: the tick tells that image data is arriving, not that it
        // was accepted.
        imageTick_ = GetTickCount32();
        return;
    }
    if (prefix == e4::kPrefixFileData || prefix == e4::kPrefixFileStep) {
        onFilePacket(response);
        return;
    }
    // Frames with any other prefix are dropped here without a log entry.
    if (prefix != e4::kPrefixCommand && prefix != e4::kPrefixZero) return;
    if (response.FrameType() == e4::kPushFrameType)
        onPush(response);
    else
        onAcknowledgement(response);
}

// The panel saw the prepare signal (payload byte 0 0x80) or refused it.
void CDetectorE4::onPrepPush(const CE4Response &frame, const e4::DRConfig &cfg) {
    CLog *log = GetLog();
    const uint8_t b0 = frame.ByteAt(10);
    if (b0 == 0x80) {
        imageTick_ = GetTickCount32();
        // Forgets the line and free-sync state of an earlier exposure; -1 means that no line is
        // known.
        exposureLine_ = -1;
        freeSyncState_ = 0xFF;
        const uint16_t w = wordAt(frame, 12);
        if (w == kProhibit) {
            ClearAckQueue();
            amassingTime_ = cfg.SetDelayTime;
            // In trigger mode 3 the acquisition begins here, on the panel's signal, so the task is
            // opened in this branch.
            if (cfg.TriggerMode == 3) {
                // A set delay of 500 gives 3500 ms; a negative delay counts as 0.
                ackWaitMs_ = static_cast<uint32_t>(std::max(0, cfg.SetDelayTime)) + 3000;
                if (log) log->always(u"%s", WString(u"-------------- Out/PREP acquiring started --------------"));
                ChangeDetectorState(kStateBusy);
                // Begun before the task check at the end of this method, so this same notice can
                // be filed as an answer to the new task.
                tasks_->BeginTask(kTaskCmdStartAcq, true);
                PostFsm(163);
            }
            if (log) log->info(u"%s", WString(u"CDetectorE4::PREP Exposure detected..."));
        } else if (w != kEnable) {
            expectImages(2);
        }
    } else if (tasks_->GetCurrentTask() != kTaskCmdStartAcq) {
        // Sent as a notice while no acquisition task runs; otherwise the status reaches the task
        // through the block filed below. Status 0x86 takes its error from byte 12.
        const int32_t error = b0 == 0x86 ? BusyError(frame.ByteAt(12)) : b0 == 0x9A ? kAckExposureSleeping
                              : b0 == 0xB2                             ? kAckExecuteTimeout
                                                                       : kAckDetectorError;
        if (log) log->info(u"CDetectorE4::PREP Exposure error[ack:%x]", static_cast<int>(b0));
        fireTimed(3, nullptr, 0, error);
    }
    // As an answer to the running acquisition: the status is the notice's first byte.
    if (tasks_->GetCurrentTask() == kTaskCmdStartAcq && frame.FrameLength() > 10) {
        CDataBlock block(frame.Frame(), frame.FrameLength());
        block.data[2] = 0;
        // The status at byte 10 moves to byte 9 before the next line puts the command code in byte
        // 10. The length check above guarantees that both exist.
        block.data[9] = frame.ByteAt(10);
        block.data[10] = frame.Cmd();
        fileExposureAnswer(std::move(block));
    }
}

// Progress of an offline image upload to the host's server.
void CDetectorE4::onUploadPush(const CE4Response &frame) {
    // The watchdog restarts before the file counts, so whoever sees the count sees the restart.
    uploadTick_ = GetTickCount32();
    const uint8_t b1 = frame.ByteAt(11);
    int32_t result = 0;
    if (b1 >= 1 && b1 <= 4) {
        // Codes 1 to 4 become results 2001 to 2004 and do not raise the file count.
        result = 2000 + b1;
    } else if (b1 >= 0x21 && b1 <= 0x2E) {
        static const int32_t kFailures[] = {1043, 1055, 1044, 1045, 1046, 1047, 1048,
                                            1056, 1049, 1050, 1051, 1052, 1053, 1054};
        // The range check matches the table's 14 entries: 0x21 is index 0 and 0x2E is index 13.
        result = kFailures[b1 - 0x21];
        fileTransferState_ = 2;
    } else {
        // Whatever is in neither range counts as one more file done, with result 0.
        // OnHistoricalImagesUploaded compares this count with the requested range.
        ++uploadedFiles_;
        PostFsm(131);
    }
    // The count and the watchdog are updated under any task; the progress notice goes out for a
    // range upload only.
    if (tasks_->GetCurrentTask() == 2028) {
        const int32_t file = frame.Le16At(12);
        fireTimed(9, nullptr, file, result);
        if (CLog *log = GetLog())
            log->info(u"CDetectorE4::Historical Image uploading progress...(File number %d, result %d)", file, result);
    }
}

// Effects of a successful answer before it is filed.
void CDetectorE4::answerEffects(const CE4Response &frame) {
    const uint8_t cmd = frame.Cmd();
    const e4::DRConfig cfg = UserConfig();
    const bool triggerFlag = cfg.TriggerMode == 1 && cfg.InnerSubFlow == 1;
    const uint16_t w = wordAt(frame, 12);
    switch (cmd) {
    case e4::E4CMD_RESET:
        sequence_ = 1;
        break;
    case e4::E4CMD_SINGLE:
        imageTick_ = GetTickCount32();
        // Trigger mode 5, and mode 1 with inner sub-flow 1, keep the line and state that free-sync
        // pushes set; other modes start clean.
        if (cfg.TriggerMode != 5 && !triggerFlag) {
            exposureLine_ = -1;
            freeSyncState_ = 0xFF;
        }
        amassingTime_ = w;
        expectImages(2);
        break;
    case e4::E4CMD_SEQUENCE:
        imageTick_ = GetTickCount32();
        exposureLine_ = -1;
        freeSyncState_ = 0xFF;
        break;
    case e4::E4CMD_STOP:
        onStopped();
        break;
    case e4::E4CMD_PREP:
        if (w == kProhibit) responses_.Clear();
        break;
    case e4::E4CMD_PREP_SINGLE_TIME:
    case 0x20:
    case e4::E4CMD_ACQ2:
    case e4::E4CMD_ACQ2_PREEXP:
        imageTick_ = GetTickCount32();
        exposureLine_ = -1;
        freeSyncState_ = 0xFF;
        if (w == kProhibit) {
            // A prohibit answer discards what is queued and leaves the delay untouched.
            responses_.Clear();
        } else if (!(w == kEnable && frame.ByteAt(11) == 1)) {
            // The word is a plain delay here: 0x01F4 sets 500. An enable marker with byte 11 at 1
            // is skipped, but 0x5A00 without that flag is taken as a delay of 23040.
            amassingTime_ = w;
            expectImages(cmd == 0x20 ? 1 : 2);
        }
        break;
    case 0x07:
        // With the mark cleared, a later replenish() posts nothing.
        replenishPending_ = false;
        break;
    case e4::E4CMD_PROCESS_ON_OFF:
        onOffPending_ = false;
        break;
    case e4::E4CMD_SLEEP:
    case e4::E4CMD_WAKEUP:
        if (frame.ByteAt(12) == 0x1A) responses_.Clear();
        break;
    case 0x69: {
        const uint8_t a = frame.ByteAt(12), b = frame.ByteAt(13);
        // The order of the tests matters: a zero first byte wins over flag 0x40, and the flag wins
        // over the value 3. Bytes 03 40 therefore post 204, not 192.
        if (a == 0)
            PostFsm(138);
        else if (b & 0x40)
            PostFsm(204, 1, 0);
        else if (a == 3) {
            lastIdRequest_ = true;
            PostFsm(192);
        } else {
            PostFsm(138);
        }
        break;
    }
    case e4::E4CMD_UPLOAD_LOCAL_OFFLINE_IMG:
        // A stop answer ends the stop command; the upload's own watchdog stop leaves the
        // upload (of a range, or of one image fetched by its id) to its verdict.
        if (frame.ByteAt(12) == 3 && tasks_->GetCurrentTask() != 2028 && tasks_->GetCurrentTask() != 2034)
            tasks_->EndTask(kTaskSucceeded, 0);
        break;
    default:
        break;
    }
}

// The panel stopped a sequence: an ordinary sequence ends at once; a dynamic template's
// sequence goes on to its template flow, or ends when the flow was aborted (the offset
// template's own stop comes after its mode has ended).
void CDetectorE4::onStopped() {
    // Reached both from the answer to a stop and from the panel's later finish push. The abort
    // mark is only read here, not cleared, so the step that handles the abort still finds it.
    const int32_t mode = AcquireModeId();
    if (mode == 3) {
        PostFsm(36);
        ChangeDetectorState(kStateReady);
    } else if (mode == 10) {
        if (transactionAbort_) PostFsm(55);
    } else if (mode == 11) {
        PostFsm(transactionAbort_ ? 55 : 177);
    } else if (mode == 12 || mode == 13) {
        PostFsm(transactionAbort_ ? 55 : 178);
    }
}

void CDetectorE4::fileAckForm(const CE4Response &frame) {
    CDataBlock block = frame.ToAckBlock();
    // The conversion can yield a block without data, which is not filed.
    if (block.data) fileExposureAnswer(std::move(block));
}

void CDetectorE4::replenish() {
    // The exchange makes one pending replenishment post event 31 once, even if several finish
    // pushes call this.
    if (replenishPending_.exchange(false)) PostFsm(31);
}

// ---- pushes ---------------------------------------------------------------------------------

void CDetectorE4::onPush(const CE4Response &frame) {
    const uint8_t code = frame.Cmd();
    const uint8_t b0 = frame.ByteAt(10), b1 = frame.ByteAt(11);
    CLog *log = GetLog();
    // The text goes in as an argument, not as the format string, so a percent sign in it would be
    // printed as it is.
    auto say = [log](const char16_t *text) {
        if (log) log->info(u"%s", WString(text));
    };
    const e4::DRConfig cfg = UserConfig();
    const bool triggerFlag = cfg.TriggerMode == 1 && cfg.InnerSubFlow == 1;
    // Read once before the switch, so the cases compare against the task that was running when the
    // push came in.
    const int32_t task = tasks_->GetCurrentTask();
    switch (code) {
    case e4::E4CMD_SLEEP:
        if (b0 == 0x1A) {
            const int32_t state = FsmState();
            if (state != 7 && state != 103) PostFsm(102);
        } else if (b0 == 0xA1) {
            sleepTick_ = GetTickCount32();
            PostFsm(103);
            // The state first: a host that hears the task's end finds it.
            ChangeDetectorState(kStateSleeping);
            if (task == kTaskCmdSleep) tasks_->EndTask(kTaskSucceeded, 0);
        } else if (b0 == 0xA2) {
            PostFsm(234);
            ChangeDetectorState(kStateReady);
            if (task == kTaskCmdSleep) tasks_->EndTask(kTaskFailed, kAckSleepWakeFailed);
        }
        break;
    case e4::E4CMD_WAKEUP:
        if (b0 == 0xA1) {
            sleepTick_ = GetTickCount32();
            PostFsm(105);
            ChangeDetectorState(kStateReady);
            if (task == 5) tasks_->EndTask(kTaskSucceeded, 0);
        }
        break;
    case e4::E4CMD_PREP_SINGLE_TIME:
        onPrepPush(frame, cfg);
        break;
    case e4::E4CMD_UPLOAD_LOCAL_OFFLINE_IMG:
        // Only a first byte of 4 marks upload progress; other pushes under this command have no
        // effect here.
        if (b0 == 4) onUploadPush(frame);
        break;
    case e4::E4CMD_ACQ2:
    case e4::E4CMD_ACQ2_PREEXP: {
        // The push carries its delay word at byte 10, while the answer to the same command has it
        // at byte 12.
        const uint16_t d = wordAt(frame, 10);
        amassingTime_ = d;
        if (log) log->info(u"CDetectorE4::SyncExp: Get Delay Time(%d)", static_cast<int>(d));
        fireTimed(1008, nullptr, d, 0);
        expectImages(2);
        break;
    }
    case 0x30:  // heartbeat
        // A heartbeat shows that the command channel works, so a channel still recorded as down is
        // set up again.
        if (getInt(kAttrConnStateCmdCh) == 0) OnCommandChannelState(1);
        if (b0 == 0x0C) {
            setInt(kAttrHallSensorValue, b1);
        } else if (b0 == 0x27) {
            const int old = getInt(kAttrGcuOnlineState);
            if (old != b1) {
                if (log) log->info(u"CDetectorE4::PERIPHERAL GCU State Change from %d to %d", old, static_cast<int>(b1));
                setInt(kAttrGcuOnlineState, b1);
            }
        } else if (b0 == 0x61 || b0 == 0x63) {
            uint8_t block[kWifiStatusSize] = {};
            // Stops 2 bytes before the frame's end; what a short frame lacks stays zero. A 20-byte
            // frame fills 7 bytes, from offsets 11 to 17.
            for (uint32_t i = 0; i < sizeof block && 11 + i + 2 < frame.FrameLength(); ++i) block[i] = frame.ByteAt(11 + i);
            if (b0 == 0x61) {
                UpdateWifiStatus(block);
            } else {
                applyPowerStatus(block);
                // The fifth status byte selects sleeping or ready, but it is applied only from
                // connection state 3 upwards.
                if (GetConnState() >= 3) ChangeDetectorState(block[4] ? kStateSleeping : kStateReady, true);
            }
        } else if (b0 == 0x78 && b1 != 0xFF && frame.ByteAt(12) != 0xFF) {
            if (CAttr *t = GetAttrById(kAttrRdResultT1))
                t->SetFloat(static_cast<float>(static_cast<int16_t>(wordAt(frame, 11)) * 0.01));
        }
        return;  // heartbeats are not logged
    case 0x50:
        if (b0 == 1) {
            say(u"CDetectorE4::FreeSync: Exposure Prohibit");
            fireTimed(1004, nullptr, 0, 0);
            ChangeDetectorState(kStateBusy);
        } else if (b0 == 2) {
            say(u"CDetectorE4::FreeSync: Image possible exist vibration");
            fireTimed(2, u"Image possible exist vibration", 31, 0);
        } else if (b1 == 1) {
            // Tested before the case of a zero first byte, so bytes 00 01 report a mistaken
            // trigger and start no acquisition.
            say(u"CDetectorE4::FreeSync: Exposure Enable (Mistaken trigger)");
            fireTimed(1009, nullptr, 0, 0);
            ChangeDetectorState(kStateReady);
        } else if (b0 == 0) {
            const uint16_t v = wordAt(frame, 12);
            // The same word has two meanings: in sub-flow 2 it is the delay, otherwise it is the
            // exposure line and the delay comes from the configuration.
            if (cfg.FreesyncSubFlow == 2) {
                amassingTime_ = v;
                if (log) log->info(u"CDetectorE4::FFNR:Acq Delay Time %d", static_cast<int>(v));
            } else {
                exposureLine_ = v;
                if (log) log->info(u"CDetectorE4::FreeSync: ELO %d", static_cast<int>(v));
                amassingTime_ = cfg.SetDelayTime;
            }
            ChangeDetectorState(kStateBusy);
            beginAutomaticAcquisition(29);
            expectImages(2);
        }
        break;
    case 0x51:
        if (b0 == 0x1A) {
            initialising_ = true;
            say(u"CDetectorE4::Start of the initialization process");
            ChangeDetectorState(kStateBusy);
        } else if (b0 == 0xA1) {
            initialising_ = false;
            say(u"CDetectorE4::End of the initialization process");
            ChangeDetectorState(kStateReady);
        }
        break;
    case 0xC6:
        say(b0 == 0   ? u"CDetectorE4::Stitching Flow Success Exist."
            : b0 == 1 ? u"CDetectorE4::Stitching Flow Timeout."
            : b0 == 2 ? u"CDetectorE4::Stitching Flow network broken."
                      : u"CDetectorE4::Stitching Flow Other ERROR.");
        if (b0 == 1) fireTimed(1017, nullptr, 0, 0);
        // Posted whatever the result was; a timeout additionally sends notice 1017.
        PostFsm(207);
        break;
    case 0xE1:
        if (b0 == 0) {
            const uint32_t done = frame.Le32At(11), total = frame.Le32At(15);
            // The product is taken in 64 bits because 32 would overflow once more than 42949672
            // units are done. 30 of 120 gives 25, and a zero total gives 0.
            SetProgress(total ? static_cast<int>(static_cast<uint64_t>(done) * 100 / total) : 0);
            if (getInt(kAttrFwUpdateProgress) == 100) PostFsm(219);
        } else if (b0 == 1) {
            PostFsm(85);
            tasks_->EndTask(kTaskSucceeded, 0);
            say(u"CDetectorE4::Firmware downloading Succeed.");
        } else if (b0 == 2) {
            PostFsm(221);
            ChangeDetectorState(kStateReady);
            tasks_->EndTask(kTaskFailed, kAckUpgradeError);
            say(u"CDetectorE4::Firmware downloading Failed.");
        }
        break;
    case 0xEB:
        onAsyncFinished(frame);
        break;
    case 0xF0: {
        if (b0 == 1) {
            freeSyncState_ = 1;
        } else if (b0 == 2) {
            // A 2 that follows a 1 gives state 3, while a 2 on its own gives 2. Sub-flow 4, or
            // trigger mode 1 with inner sub-flow 1, overrides both with 4.
            uint8_t next = freeSyncState_ == 1 ? 3 : 2;
            if (cfg.FreesyncSubFlow == 4 || triggerFlag) next = 4;
            freeSyncState_ = next;
        }
        const uint16_t line = wordAt(frame, 19);
        // 0xFFFF: the panel found the exposure itself and names no line.
        exposureLine_ = line == 0xFFFF ? -1 : line;
        if (log) log->info(u"CDetectorE4::FreeSync3: ELO %d", static_cast<int>(line));
        amassingTime_ = cfg.SetDelayTime;
        // Trigger mode 1 starts no automatic acquisition here; products 51 and 52 get the delay as
        // a notice instead.
        if (cfg.TriggerMode == 1) {
            const int32_t x = GetClearAcqDelayTime(false);
            if (cfg.ProductNo == 51 || cfg.ProductNo == 52) fireTimed(1008, nullptr, x, 0);
        } else {
            ChangeDetectorState(kStateBusy);
            beginAutomaticAcquisition(29);
        }
        break;
    }
    case 0xFE: {
        const uint16_t w = wordAt(frame, 10);
        if (w == kProhibit) {
            say(u"CDetectorE4::SyncExp: Exposure Prohibit");
            fireTimed(1004, nullptr, 0, 0);
        } else if (w == kEnable) {
            const int32_t x = GetClearAcqDelayTime(true);
            // The finish limit covers the delay as well as the image wait, so a delay of 500
            // extends it by 500 ms.
            acqFinishTimeoutMs_ = static_cast<uint32_t>(x) + imageWaitMs();
            say(u"CDetectorE4::SyncExp: Exposure Enable");
            fireTimed(1005, nullptr, x, 0);
        }
        break;
    }
    default:
        PostFsm(6);
        break;
    }
    if (log) log->debug(u"CDetectorE4::detector push cmd:0x%02x", static_cast<int>(code));
}

// Byte 10 names the command that has finished and byte 11 qualifies how. An unlisted command is
// ignored.
void CDetectorE4::onAsyncFinished(const CE4Response &frame) {
    const uint8_t finished = frame.ByteAt(10), b1 = frame.ByteAt(11);
    CLog *log = GetLog();
    const int32_t task = tasks_->GetCurrentTask();
    const int product = UserConfig().ProductNo;
    switch (finished) {
    case e4::E4CMD_RESET:
        sequence_ = 1;
        PostFsm(15);
        if (log) log->info(u"%s", WString(u"CDetectorE4::Detector finish RESET..."));
        break;
    case e4::E4CMD_SINGLE:
    case e4::E4CMD_PREP_SINGLE_TIME:
        if (product == 42 || product == 53) delayReceived_ = true;
        // For these tasks the finish drives the flow through event 206 and is not filed as an
        // exposure answer.
        if (task == 1018 || (finished == e4::E4CMD_PREP_SINGLE_TIME && task == 1015 && getInt(kAttrCurrentTransaction) == 5))
            PostFsm(206);
        else
            fileAckForm(frame);
        replenish();
        break;
    case e4::E4CMD_STOP:
        onStopped();
        break;
    case e4::E4CMD_ACQ2:
    case e4::E4CMD_ACQ2_PREEXP:
        syncPending_ = false;
        syncDelayReceived_ = true;
        // Only 0xB2 and 0x8E are failures. Event 155 carries the finished command along with the
        // error, and a pending replenishment follows in either case.
        if (b1 == 0xB2) {
            if (log) log->info(u"CDetectorE4[ERR]::[cmd:%x]Acquire Image failed exception", static_cast<int>(finished));
            PostFsm(155, finished, kAckExecuteTimeout);
        } else if (b1 == 0x8E) {
            if (log)
                log->info(u"CDetectorE4[ERR]::[cmd:%x]Transfer Image Timeout and Abort by Detector", static_cast<int>(finished));
            PostFsm(155, finished, kErrTaskTimeout);
        }
        replenish();
        break;
    case e4::E4CMD_CORRECTIONFILE_UPDATE:
    case e4::E4CMD_READ_SPECIFIED_FILE:
        onFileTransferFinished(finished, b1);
        break;
    case e4::E4CMD_UPLOAD_LOCAL_OFFLINE_IMG:
        // Other values of byte 11 do not mark the end of the upload.
        if (b1 != 0x80) break;
        if (task == 2028) {
            // The failure mark changes the log text only; event 219 is posted either way.
            if (log)
                log->info(u"%s", WString(fileTransferState_ == 2 ? u"CDetectorE4::Offline image upload failed"
                                                                 : u"CDetectorE4::Offline image upload finished"));
            PostFsm(219);
        } else if (task == 2034) {
            PostFsm(228);
        }
        break;
    case 0x66:
        // Leaves out 10 leading and 2 trailing bytes: a 30-byte frame passes 18. A frame of 12
        // bytes or fewer passes 0, where the subtraction could wrap.
        PublishAccessPointList(frame.Frame() + 10, frame.FrameLength() > 12 ? frame.FrameLength() - 12u : 0u);
        PostFsm(113);
        break;
    case 0xEC:
        if (b1 == 1 || b1 == 2) {
            busyEndedByExposure_ = false;
            initialising_ = true;
            if (log) log->debug(b1 == 1 ? u"%s" : u"%s", WString(b1 == 1 ? u"CDetectorE4::FPD Busy state 1..." : u"CDetectorE4::FPD Busy state 2..."));
            // The allowance adds up over the reports: from 3000, state 1 makes 13000 and a
            // following state 2 makes 28000. The finish sets it back to 3000.
            busyAllowanceMs_ += b1 == 1 ? 10000 : 15000;
            busyTick_ = GetTickCount32();
            if (b1 == 2) {
                static const int32_t quiet[] = {14, 15, 18, 35, 67, 68, 104};
                const int32_t state = FsmState();
                // Outside the listed states, busy state 2 is run as task 3020. The mark in
                // automaticTask_ is what lets the finish branch close that task.
                if (std::find(std::begin(quiet), std::end(quiet), state) == std::end(quiet)) {
                    if (task != 3020) tasks_->BeginTask(3020, true);
                    ChangeDetectorState(kStateBusy);
                    automaticTask_ = 3020;
                    // A new generation is under way, so its finish must not be discarded as that
                    // of one given up earlier.
                    staleGeneration_ = false;
                }
            }
            PostFsm(54);
        } else if (b1 == 0) {
            initialising_ = false;
            if (log) log->debug(u"%s", WString(u"CDetectorE4::FPD Busy state finish."));
            busyAllowanceMs_ = 3000;
            // The end of a generation already given up at its time limit: whatever runs now
            // is not its task.
            if (staleGeneration_.exchange(false)) {
                if (log)
                    log->info(u"%s", WString(u"CDetectorE4::Busy finish of a pre-offset template generation given up before, ignored."));
                break;
            }
            // While task 3020 is marked, the test stops before the exchange, so its finish is
            // processed and the exposure mark stays set. Otherwise the mark is used up and one
            // finish is ignored.
            if (automaticTask_ != 3020 && busyEndedByExposure_.exchange(false)) {
                if (log) log->info(u"%s", WString(u"CDetectorE4::Busy finish after an exposure ended the busy state, ignored."));
                break;
            }
            if (replenishPending_.exchange(false))
                PostFsm(31);
            else
                PostFsm(55);
            // Taking the mark and zeroing it together means that a repeated finish cannot end the
            // task a second time.
            if (automaticTask_.exchange(0) == 3020) {
                PostFsm(55);
                ChangeDetectorState(kStateReady);
                const uint8_t b2 = frame.ByteAt(12);
                // A payload of two bytes or fewer has no status byte and counts as success, and so
                // does a status other than 0xC4 and 0xB2.
                if (frame.PayloadLength() <= 2) {
                    progress_ = 100;
                    tasks_->EndTask(kTaskSucceeded, 0);
                } else if (b2 == 0xC4) {
                    tasks_->EndTask(kTaskFailed, kAckTemplateNotReady);
                    if (log) log->info(u"%s", WString(u"CDetectorE4::Hw generate pre-offset template failed error"));
                } else if (b2 == 0xB2) {
                    tasks_->EndTask(kTaskFailed, kAckExecuteTimeout);
                    if (log) log->info(u"%s", WString(u"CDetectorE4::Hw generate pre-offset template failed b2 error"));
                } else {
                    progress_ = 100;
                    tasks_->EndTask(kTaskSucceeded, 0);
                }
            }
        } else if (b1 == 0xF0) {
            const uint8_t start = frame.ByteAt(12), total = frame.ByteAt(13);
            if (log)
                log->debug(u"CDetectorE4::Transaction progress startFrame:%d, TotalFrames:%d,DelayTime:%d.",
                           static_cast<int>(start), static_cast<int>(total), static_cast<int>(frame.Le16At(14)));
            if (total > 0)
                progress_ = (90 / total) * start;
            else if (log)
                log->debug(u"%s", WString(u"CDetectorE4::Transaction progress TotalFrames illegal."));
        }
        break;
    default:
        break;
    }
}

// ---- image header owner -------------------------------------------------------------------

void CDetectorE4::PostImageMessage(int msg, uint32_t word1, uint32_t word2) {
    PostFsmII(msg, static_cast<int32_t>(word1), static_cast<int32_t>(word2));
}

void CDetectorE4::FireAmassingTime(int32_t value) { fireTimed(1008, nullptr, value, 0); }

int CDetectorE4::WriteData(const uint8_t *bytes, uint32_t count) {
    IFpdConnection *conn = Connection();
    // With no connection the caller gets 0, as if no bytes had been written.
    return conn ? conn->WriteData(bytes, static_cast<int>(count)) : 0;
}

void CDetectorE4::HeaderLog(int level, const WString &text) {
    CLog *log = GetLog();
    if (!log) return;
    if (level == 0)
        log->debug(u"%s", text);
    else
        log->info(u"%s", text);
}

}  // namespace fpd
