// Simulated SDK core for the exposure-control tool: the eighteen entry points over the
// trevisim panel. Results of pending commands arrive as events 4 and 5 from each detector's
// own thread, never under a lock of the core, none after Destroy.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fpd/HostApi.h"
#include "fpd/HostScanSync.h"
#include "fpd/Utils.h"
#include "fpd/catalog/Managers.h"
#include "tobrinsim/EventPump.h"
#include "trevisim/Panel.h"

namespace {

constexpr int kNotInitialized = 6;
constexpr int kInvalidParamValue = 20;
constexpr int kConnectionBroken = 32;

constexpr int kEvtSucceeded = 4;
constexpr int kEvtFailed = 5;
constexpr int kEvtRegionData = 2017;
constexpr int kEvtRequestData = 2019;

constexpr int kCmdConnect = 2;
constexpr int kCmdSetCorrectOption = 6;
constexpr int kCmdClearAcq = 1002;
constexpr int kCmdAcq2 = 1003;
constexpr int kEvtImage = 1001;
constexpr int kAttrCorrectOption = 5022;
constexpr int kImageEventKind = 1;
constexpr int kTagCenter = 32788;
constexpr int kTagAverageM = 32797;
constexpr int kCmdDisconnect = 3;
constexpr int kCmdWriteWifi = 2023;
constexpr int kCmdReadWifi = 2024;
constexpr int kCmdSetRegions = 3051;
constexpr int kCmdZorbRequest = 3056;
constexpr int kCmdQueryRegions = 3069;

constexpr int kWifiFirstAttr = 4501;
constexpr int kWifiLastAttr = 4531;

constexpr int kReqReadSensitivity = 0x600;
constexpr int kReqSetSensitivity = 0x500;
constexpr int kReqQueryRegionMode = 0xB01;
constexpr int kReqSetRegionMode = 0xA01;

using tobrinsim::PumpEvent;

std::vector<uint8_t> BlockBytes(const fpd::CmdParam &p) {
    if (p.kind != fpd::kParamDataBlock || !p.data) return {};
    const auto *bytes = static_cast<const uint8_t *>(p.data);
    return std::vector<uint8_t>(bytes, bytes + p.dataLength);
}

// One created detector: a host callback and the pump whose worker thread makes the calls to it.
// Invoke runs the command on the caller's thread and only queues its events, while Poll and
// Deliver run on the worker.
class Detector {
public:
    explicit Detector(TobrinEventCallback callback) : callback_(callback) {
        pump_ = std::make_unique<tobrinsim::EventPump>([this](const PumpEvent &e) { Deliver(e); },
                                                       [this] { Poll(); });
    }
    // The pump's functions hold a plain pointer to this object, so the worker must be stopped
    // before any member goes. From inside the host's callback Stop cannot join; the worker then
    // leaves its loop once that callback returns.
    ~Detector() { pump_->Stop(); }

    // Returns 1 when the command is pending and its outcome is to come as an event; another value
    // is the final answer, with no event. With no fault set, kCmdConnect with nothing plugged
    // returns 1, then sends event 5 with param1 2 and param2 32.
    int Invoke(int command, fpd::CmdParam *params, int count) {
        trevisim::JournalEntry entry;
        entry.call = "Invoke";
        entry.id = command;
        for (int i = 0; params && i < count; ++i) {
            if (params[i].kind == fpd::kParamDataBlock) entry.blocks.push_back(BlockBytes(params[i]));
            else entry.ints.push_back(params[i].value.intValue);
        }
        trevisim::Record(entry);

        int code = 0, delayMs = 0;
        const trevisim::Fault fault = trevisim::CommandFault(command, code, delayMs);
        if (fault == trevisim::Fault::Refuse) return code;
        if (fault == trevisim::Fault::Silent) return 1;
        std::vector<PumpEvent> after, before;
        // Fail skips Execute, so the command changes nothing, while Synchronous runs it and then
        // returns the result without queueing any of its events.
        int result = fault == trevisim::Fault::Fail ? code : Execute(command, params, count, after, before);
        if (fault == trevisim::Fault::Synchronous) return result;
        // Images and request answers arrive before the command's result.
        for (PumpEvent &e : before) pump_->Queue(std::move(e), delayMs);
        PumpEvent end;
        end.event = result == 0 ? kEvtSucceeded : kEvtFailed;
        end.param1 = command;
        end.param2 = result;
        // Everything gets the same delay and the pump takes due events in queue order, so the host
        // sees before, end and after in that order.
        pump_->Queue(end, delayMs);
        for (PumpEvent &e : after) pump_->Queue(std::move(e), delayMs);
        return 1;
    }

private:
    // Applies the command at once, inside Invoke, so its effects are in place before the result
    // event arrives even when that event is delayed. Returns 0 or the code for event 5; unknown
    // commands succeed without effect.
    int Execute(int command, fpd::CmdParam *params, int count, std::vector<PumpEvent> &after,
                std::vector<PumpEvent> &before) {
        switch (command) {
        case kCmdSetCorrectOption:
            if (count < 1 || !params) return kInvalidParamValue;
            trevisim::SetAttrInt(kAttrCorrectOption, params[0].value.intValue);
            return 0;
        case kCmdClearAcq:
        case kCmdAcq2: {
            PumpEvent image;
            image.event = kEvtImage;
            image.kind = kImageEventKind;
            // Only the kind is queued. DeliverImage fetches the script at delivery, so a script
            // changed in the meantime is the one the host sees.
            before.push_back(std::move(image));
            return 0;
        }
        case kCmdConnect:
            if (!trevisim::Plugged()) return kConnectionBroken;
            trevisim::SetAttrInt(5002, 1);
            return 0;
        case kCmdDisconnect:
            trevisim::SetAttrInt(5002, 0);
            return 0;
        case kCmdWriteWifi: {
            // The detector keeps the Wi-Fi attributes as they are now.
            std::vector<uint8_t> stored;
            // The stored form is a run of records, each an int id followed by the raw bytes of its
            // AttrValue. Unreadable ids are skipped, which is why the id has to be stored beside
            // the value. kCmdReadWifi depends on this layout.
            for (int id = kWifiFirstAttr; id <= kWifiLastAttr; ++id) {
                fpd::AttrValue v{};
                if (!trevisim::ReadAttr(id, v)) continue;
                const auto *bytes = reinterpret_cast<const uint8_t *>(&v);
                stored.insert(stored.end(), reinterpret_cast<const uint8_t *>(&id),
                              reinterpret_cast<const uint8_t *>(&id) + sizeof id);
                stored.insert(stored.end(), bytes, bytes + sizeof v);
            }
            trevisim::StoreWifi(stored);
            return 0;
        }
        case kCmdReadWifi: {
            // The attributes again as the detector keeps them.
            const std::vector<uint8_t> stored = trevisim::Wifi();
            const size_t step = sizeof(int) + sizeof(fpd::AttrValue);
            // An incomplete record at the end is ignored, and empty storage changes nothing. The
            // fields are copied out with memcpy since records need not be aligned for their types.
            for (size_t at = 0; at + step <= stored.size(); at += step) {
                int id = 0;
                fpd::AttrValue v{};
                std::memcpy(&id, stored.data() + at, sizeof id);
                std::memcpy(&v, stored.data() + at + sizeof id, sizeof v);
                trevisim::StoreAttr(id, v);
            }
            return 0;
        }
        case kCmdSetRegions:
            if (count < 2) return kInvalidParamValue;
            trevisim::StoreRegions(params[0].value.intValue, BlockBytes(params[1]));
            return 0;
        case kCmdQueryRegions: {
            int angle = 0;
            uint16_t cellSize = 0;
            std::vector<uint8_t> mask;
            trevisim::RegionAnswer(angle, cellSize, mask);
            PumpEvent data;
            data.event = kEvtRegionData;
            data.param1 = angle;
            data.data.resize(2);
            // The payload is the two bytes of cellSize in the machine's byte order, then the mask,
            // so a 100-byte mask gives 102 bytes. The angle travels in param1.
            std::memcpy(data.data.data(), &cellSize, 2);
            data.data.insert(data.data.end(), mask.begin(), mask.end());
            // Goes into after, so the host sees event 4 first and then the region data.
            after.push_back(std::move(data));
            return 0;
        }
        case kCmdZorbRequest:
            // The list passed is before, though ZorbRequest calls its parameter after: request
            // answers reach the host ahead of event 4.
            return ZorbRequest(params, count, before);
        default:
            return 0;
        }
    }

    int ZorbRequest(fpd::CmdParam *params, int count, std::vector<PumpEvent> &after) {
        // The detector keeps the threshold and every factor block it is sent.
        if (count < 2) return kInvalidParamValue;
        const int code = params[0].value.intValue;
        fpd::CmdParam &block = params[1];
        switch (code) {
        case kReqReadSensitivity: {
            const float value = trevisim::Sensitivity();
            PumpEvent data;
            data.event = kEvtRequestData;
            data.param1 = kReqReadSensitivity;
            data.data.resize(4);
            std::memcpy(data.data.data(), &value, 4);
            after.push_back(std::move(data));
            return 0;
        }
        case kReqSetSensitivity: {
            if (!block.data || block.dataLength < 4) return kInvalidParamValue;
            float value = 0;
            std::memcpy(&value, block.data, 4);
            trevisim::SetSensitivity(value);
            return 0;
        }
        case kReqQueryRegionMode:
            // The mode is written straight into the caller's block during Invoke, with no data
            // event, so the block must be writable.
            if (!block.data || block.dataLength < 1) return kInvalidParamValue;
            *static_cast<uint8_t *>(block.data) = trevisim::RegionMode();
            return 0;
        case kReqSetRegionMode:
            if (!block.data || block.dataLength < 1) return kInvalidParamValue;
            trevisim::SetRegionMode(*static_cast<uint8_t *>(block.data));
            return 0;
        default:
            // Code 1800 is stored, and 2050 is answered with event 2019 carrying the code in
            // param1. Codes outside these ranges succeed without effect.
            if (code == 512 || (code >= 1793 && code <= 1802)) {
                trevisim::StoreZorbBlock(code, BlockBytes(block));
            } else if (code >= 2049 && code <= 2057) {
                PumpEvent data;
                data.event = kEvtRequestData;
                data.param1 = code;
                data.data = trevisim::ZorbAnswer(code);
                after.push_back(std::move(data));
            }
            return 0;
        }
    }

    // Runs on the pump's worker with the pump's mutex released, as Queue needs that mutex. It
    // drains the waiting events in one go and queues them without delay, behind those already
    // there.
    void Poll() {
        trevisim::PushedEvent pushed;
        while (trevisim::TakeEvent(pushed)) {
            PumpEvent e;
            e.event = pushed.event;
            e.param1 = pushed.param1;
            e.param2 = pushed.param2;
            e.data = std::move(pushed.data);
            pump_->Queue(std::move(e));
        }
    }

    void Deliver(const PumpEvent &e) {
        if (e.kind == kImageEventKind) return DeliverImage();
        // The host gets its own copy: the core's buffer is not the host's to keep.
        std::vector<uint8_t> data = e.data;
        // An empty payload is passed as a null pointer with length 0. The bytes are gone once the
        // callback has returned, so a host that needs them later must copy them.
        callback_(1, e.event, 0, "", e.param1, e.param2, int(data.size()), data.empty() ? nullptr : data.data());
    }

    // The scripted image as the image record, valid during the call.
    void DeliverImage() {
        const trevisim::ImageScript script = trevisim::Image();
        std::vector<uint16_t> pixels = trevisim::RenderImage(script);
        std::vector<fpd::ImageProperty> tags;
        if (script.withTags) {
            for (auto [id, value] : {std::pair{kTagCenter, script.center}, {kTagAverageM, script.averageM}}) {
                fpd::ImageProperty tag{};
                tag.id = uint32_t(id);
                tag.value.type = fpd::kValueInt;
                tag.value.intValue = value;
                tags.push_back(tag);
            }
        }
        // The record only points into pixels and tags, so both must be complete before their
        // addresses are taken and must outlive the callback. The length passed is that of the
        // record, not of the pixels.
        fpd::FpdImageRecord record{};
        record.width = uint32_t(script.width);
        record.height = uint32_t(script.height);
        record.bytesPerPixel = 2;
        record.pixels = pixels.empty() ? nullptr : pixels.data();
        record.propertyCount = uint32_t(tags.size());
        record.properties = tags.empty() ? nullptr : tags.data();
        callback_(1, kEvtImage, 0, "", 0, 0, int(sizeof record), &record);
    }

    const TobrinEventCallback callback_;
    std::unique_ptr<tobrinsim::EventPump> pump_;
};

std::mutex detectorsMutex;
std::map<int, std::shared_ptr<Detector>> detectors;
int nextHandle = 1;

// Hands out a shared reference, so a detector stays alive for the length of a call even if Destroy
// removes it from the map meanwhile.
std::shared_ptr<Detector> Find(int handle) {
    std::lock_guard<std::mutex> lock(detectorsMutex);
    const auto it = detectors.find(handle);
    return it == detectors.end() ? nullptr : it->second;
}

// Scan results come from a thread of their own.
std::mutex scanMutex;
TobrinScanCallback scanCallback = nullptr;
std::unique_ptr<tobrinsim::EventPump> scanPump;

void Journal(const char *call, int id, std::vector<int> ints = {}) {
    trevisim::JournalEntry entry;
    entry.call = call;
    entry.id = id;
    entry.ints = std::move(ints);
    trevisim::Record(entry);
}

// The one valid box id is 1, and only while the panel has a sync box; otherwise the result is 6.
int BoxCheck(int boxId) { return trevisim::SyncBoxPresent() && boxId == 1 ? 0 : kNotInitialized; }

}  // namespace

extern "C" {

// Handles count up from 1 and are not reused, so a handle kept past Destroy is not found again.
__attribute__((visibility("default"))) int Create(const char *workDir, TobrinEventCallback callback, int *handle) {
    Journal("Create", 0);
    if (!workDir || !callback || !handle) return kInvalidParamValue;
    auto detector = std::make_shared<Detector>(callback);
    std::lock_guard<std::mutex> lock(detectorsMutex);
    *handle = nextHandle++;
    detectors[*handle] = detector;
    return 0;
}

__attribute__((visibility("default"))) void Destroy(int handle) {
    Journal("Destroy", handle);
    std::shared_ptr<Detector> detector;
    {
        std::lock_guard<std::mutex> lock(detectorsMutex);
        const auto it = detectors.find(handle);
        if (it == detectors.end()) return;
        detector = it->second;
        detectors.erase(it);
    }
    // Released outside the lock because the destructor may wait for the worker, and a callback
    // running there may itself call in and need detectorsMutex; holding it here could deadlock.
    detector.reset();
}

__attribute__((visibility("default"))) int GetAttr(int handle, int attrId, fpd::AttrValue *value) {
    // An unknown handle and a null value give the same code, 6; 20 is left for an attribute that
    // cannot be read.
    if (!Find(handle) || !value) return kNotInitialized;
    return trevisim::ReadAttr(attrId, *value) ? 0 : kInvalidParamValue;
}

__attribute__((visibility("default"))) int SetAttr(int handle, int attrId, const fpd::AttrValue *value) {
    if (!Find(handle) || !value) return kNotInitialized;
    trevisim::JournalEntry entry;
    entry.call = "SetAttr";
    entry.id = attrId;
    entry.ints.push_back(value->intValue);
    if (value->type == fpd::kValueText)
        entry.blocks.emplace_back(value->text, value->text + strnlen(value->text, sizeof value->text));
    trevisim::Record(entry);
    trevisim::StoreAttr(attrId, *value);
    return 0;
}

__attribute__((visibility("default"))) int Invoke(int handle, int cmdId, fpd::CmdParam *params, int count) {
    const auto detector = Find(handle);
    return detector ? detector->Invoke(cmdId, params, count) : kNotInitialized;
}

// Only checks the handle: events already queued still arrive.
__attribute__((visibility("default"))) int Abort(int handle) { return Find(handle) ? 0 : kNotInitialized; }

__attribute__((visibility("default"))) int GetErrInfo(int code, fpd::ErrInfo *info) {
    if (!info) return kInvalidParamValue;
    static const fpd::CFpdErrorManager table = [] {
        fpd::CFpdErrorManager t;
        t.Initialize();
        return t;
    }();
    // Zeroing first guarantees a terminator, since the copy below leaves the last byte of text
    // alone.
    std::memset(info, 0, sizeof *info);
    info->code = code;
    const fpd::ErrorInfo *found = table.Find(code);
    std::string text = found ? fpd::WStringToString(found->description) : "Error " + std::to_string(code);
    // A description stored with surrounding quotes, such as "Timeout", comes out without them; the
    // length test keeps a lone quote as it is.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    std::strncpy(info->text, text.c_str(), sizeof info->text - 1);
    return 0;
}

__attribute__((visibility("default"))) int GetEnumItemsCount(const char *, int *count) {
    if (count) *count = 0;
    return 0;
}

__attribute__((visibility("default"))) int GetEnumItemList(const char *, int *, int) { return 0; }

__attribute__((visibility("default"))) int RegisterScanNotify(TobrinScanCallback callback) {
    Journal("RegisterScanNotify", 0);
    std::lock_guard<std::mutex> lock(scanMutex);
    scanCallback = callback;
    // The pump is created once and kept; registering again just swaps the callback, and a null
    // callback mutes delivery.
    if (!scanPump)
        scanPump = std::make_unique<tobrinsim::EventPump>([](const PumpEvent &e) {
            TobrinScanCallback notify;
            {
                // The callback is copied under the lock and called after its release, so it may
                // itself call ScanOnce or RegisterScanNotify.
                std::lock_guard<std::mutex> guard(scanMutex);
                notify = scanCallback;
            }
            if (!notify) return;
            fpd::ScanRecord record{};
            record.kind = uint32_t(e.param1);
            std::memcpy(&record, e.data.data(), std::min(e.data.size(), sizeof record));
            notify(&record);
        });
    return 0;
}

__attribute__((visibility("default"))) int ScanOnce(int kind) {
    Journal("ScanOnce", kind);
    std::lock_guard<std::mutex> lock(scanMutex);
    if (!scanPump) return 0;
    for (const trevisim::ScanEntry &s : trevisim::ScanEntries()) {
        fpd::ScanRecord record{};
        record.kind = s.kind;
        // The record starts zeroed and the copies stop one byte short, so long names and addresses
        // are cut but still terminated.
        std::strncpy(record.name, s.name.c_str(), sizeof record.name - 1);
        std::strncpy(record.address, s.address.c_str(), sizeof record.address - 1);
        PumpEvent e;
        e.data.resize(sizeof record);
        std::memcpy(e.data.data(), &record, sizeof record);
        scanPump->Queue(std::move(e));
    }
    return 0;
}

__attribute__((visibility("default"))) int SyncBoxCreate(int kind, int *boxId) {
    Journal("SyncBoxCreate", kind);
    if (!boxId) return kInvalidParamValue;
    if (!trevisim::SyncBoxPresent()) return kConnectionBroken;
    *boxId = 1;
    return 0;
}

__attribute__((visibility("default"))) int SyncBoxDestroy(int boxId) {
    Journal("SyncBoxDestroy", boxId);
    return BoxCheck(boxId);
}

__attribute__((visibility("default"))) int SyncBoxBind(int boxId, int detector) {
    // Journalled before the check, so calls with a bad id are recorded too.
    Journal("SyncBoxBind", boxId, {detector});
    if (const int r = BoxCheck(boxId)) return r;
    trevisim::SetSyncBoxBound(detector);
    return 0;
}

// The return value is the binding itself, not a status: a bad box id gives 0, the same as a stored
// 0.
__attribute__((visibility("default"))) int SyncBoxGetBind(int boxId, int *bound) {
    const int value = BoxCheck(boxId) == 0 ? trevisim::SyncBoxBound() : 0;
    if (bound) *bound = value;
    return value;
}

__attribute__((visibility("default"))) int SyncBoxGetTubeReadyTime(int boxId, int *timeMs) {
    const int value = BoxCheck(boxId) == 0 ? trevisim::SyncBoxTubeReady() : 0;
    if (timeMs) *timeMs = value;
    return value;
}

__attribute__((visibility("default"))) int SyncBoxSetTubeReadyTime(int boxId, int timeMs) {
    Journal("SyncBoxSetTubeReadyTime", boxId, {timeMs});
    if (const int r = BoxCheck(boxId)) return r;
    trevisim::SetSyncBoxTubeReady(timeMs);
    return 0;
}

#ifndef TREVISIM_WITHOUT_SYNCBOX_STATE
// Returns a status and leaves the caller's state untouched on failure, unlike SyncBoxGetBind and
// SyncBoxGetTubeReadyTime, which return their value.
__attribute__((visibility("default"))) int SyncBoxGetState(int boxId, int *state) {
    if (const int r = BoxCheck(boxId)) return r;
    if (state) *state = trevisim::SyncBoxState();
    return 0;
}
#endif

}  // extern "C"

// Stops the scan thread before the module goes.
__attribute__((destructor)) static void StopScanThread() {
    // Declared outside the block so that the pump is destroyed after scanMutex is released: its
    // worker takes that mutex during a delivery, and joining it under the lock could wait forever.
    std::unique_ptr<tobrinsim::EventPump> pump;
    {
        std::lock_guard<std::mutex> lock(scanMutex);
        pump = std::move(scanPump);
        scanCallback = nullptr;
    }
}
