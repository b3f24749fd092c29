// Simulated SDK core: the seven host entry points over the simulated panel.
// Each detector object has a worker thread that delivers every callback, never while a lock
// of the core is held, and none after Destroy has returned.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fpd/HostApi.h"
#include "tobrinsim/EventPump.h"
#include "tobrinsim/Panel.h"

namespace {


// Codes returned by the entry points or sent as param2 of a failed task's end event.
// kUnknownHandle also answers null arguments.
constexpr int kNoConfig = 13;
constexpr int kUnknownHandle = 14;
constexpr int kConnectFailed = 31;
constexpr int kNotConnected = 32;
constexpr int kCorrectionFilesMissing = 41;
constexpr int kUnknownAttribute = 51;
// The driver's state machine (attribute 5006): it takes commands, or no panel is connected.
constexpr int kFsmReady = 2, kFsmNotConnected = 7;

constexpr int kEventTaskSucceeded = 4;
constexpr int kEventTaskFailed = 5;
constexpr int kEventTaskCanceled = 6;
constexpr int kEventTaskStarted = 7;
constexpr int kEventImage = 1001;
constexpr int kCmdStartAcq = 1004;

using Event = tobrinsim::PumpEvent;
// Marks a queued event that deliver must expand into a full image record; an event of another kind
// goes to the host as plain numbers.
constexpr int kKindImage = 1;

// Minimal reader of the "[Group]" / "key=value" lines of config.ini.
std::map<std::string, std::string> readIni(const std::string &path)
{
    // Keys are stored as group/key, so "Cfg_X = 1" under [SDK] becomes SDK/Cfg_X with value 1;
    // before the first group header the bare key is used. A repeated key keeps its last value. A
    // file that cannot be opened gives an empty map.
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line, group;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF file in place; it would hide the closing
        // bracket of a group line and end up in values.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // Blanks go from the end of the key and the start of the value only. If a key is all
        // blanks, the search gives npos, npos + 1 wraps to 0 and the whole key is erased.
        key.erase(key.find_last_not_of(" \t") + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        values[group.empty() ? key : group + "/" + key] = value;
    }
    return values;
}

bool isFile(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// One simulated detector. Commands run on the caller's thread and change the state at once; what
// the host is to hear about them is queued on the pump, which later calls deliver.
class Detector
{
public:
    Detector(std::string workDir, TobrinEventCallback callback, std::map<std::string, std::string> config)
        : workDir_(std::move(workDir)), callback_(callback), config_(std::move(config))
    {
        // Created last in the constructor, as both functions use the other members, which must be
        // complete before the pump can call them.
        pump_ = std::make_unique<tobrinsim::EventPump>([this](const Event &e) { deliver(e); },
                                                       [this] { pollPanel(); });
    }

    ~Detector() { pump_->Stop(); }

    // Returns 0 when done at once, 1 when the task is pending and its end comes as an event, or
    // another code when refused. Connect, for instance, returns 1 even without a matching panel;
    // the 31 follows as param2 of event 5.
    int invoke(int command, const fpd::CmdParam *params, int count)
    {
        std::vector<int> values;
        // Only the integer of each parameter is kept; null params give an empty list whatever
        // count says.
        for (int i = 0; params && i < count; ++i)
            values.push_back(params[i].value.intValue);
        // Logged before the fault is looked up, so refused commands appear in the log too.
        tobrinsim_log_command(command, values.data(), int(values.size()));
        int fault = TOBRINSIM_NORMAL, code = 0;
        tobrinsim_command_fault(command, &fault, &code);
        if (fault == TOBRINSIM_REFUSE)
            return code;
        if (command == 1002) {  // Cmd_ClearAcq: an exposure at once, nothing to wait for
            queueExposure(1002u, 10000);
            return 0;
        }
        // The task is reported as pending, but it is not executed and no end event is queued, so
        // the host has to run into its own timeout.
        if (fault == TOBRINSIM_NEVER_END)
            return 1;
        // Both faults report a canceled task. With CANCEL_DONE the command has nevertheless taken
        // effect, and its result is dropped.
        if (fault == TOBRINSIM_CANCEL || fault == TOBRINSIM_CANCEL_DONE) {
            if (fault == TOBRINSIM_CANCEL_DONE)
                execute(command, values);
            Event canceled;
            canceled.event = kEventTaskCanceled;
            canceled.param1 = command;
            queue(canceled, tobrinsim_event_delay());
            return 1;
        }
        // A forced failure skips execute, so the detector's state stays as it was. In the normal
        // case the state has already changed before the end event is queued.
        const int result = fault == TOBRINSIM_FAIL_EVENT ? code : execute(command, values);
        Event end;
        end.event = result == 0 ? kEventTaskSucceeded : kEventTaskFailed;
        end.param1 = command;
        end.param2 = result;
        queue(end, tobrinsim_event_delay());
        return 1;
    }

    // The injected failure is checked first and leaves value untouched. Otherwise value is zeroed
    // even when the attribute turns out to be unknown.
    int getAttr(int attr, fpd::AttrValue *value)
    {
        if (const int failure = tobrinsim_get_attr_failure())
            return failure;
        std::memset(value, 0, sizeof *value);
        value->type = fpd::kValueInt;
        int mode = 0, threshold = 0;
        tobrinsim_trigger(&mode, &threshold);
        std::lock_guard<std::mutex> lock(mutex_);
        switch (attr) {
        case 3: {
            value->type = fpd::kValueText;
            char serial[64] = {};
            tobrinsim_serial(serial, sizeof serial);
            // Without a connection the serial number expected by config.ini is given, not that of
            // the panel.
            const std::string text = connected_ ? std::string(serial) : config_["TobrinSim/SerialNumber"];
            std::snprintf(value->text, sizeof value->text, "%s", text.c_str());
            return 0;
        }
        // 2019 and 2096 read what the panel holds, 2506 and 2564 what setAttr has stored. After
        // setting 2506 to 3 it reads back as 3 at once, but reaches the panel only with command
        // 2002.
        case 2019: value->intValue = mode; return 0;
        case 2096: value->intValue = threshold; return 0;
        case 2506: value->intValue = pendingMode_; return 0;
        case 2564: value->intValue = pendingThreshold_; return 0;
        // Gives 1 when the detector still counts as connected but the panel has been unplugged:
        // pulling the plug does not clear connected_.
        case 5003: value->intValue = connected_ && !tobrinsim_plugged() ? 1 : 0; return 0;
        case 5004:
        case 5006: {
            // The simulator can force a state: a negative one means no override and gives
            // kFsmReady. Without a connection the override is ignored and 5006 gives 7.
            int state = 0, task = 0;
            tobrinsim_driver_state(&state, &task);
            if (attr == 5004)
                value->intValue = connected_ ? task : 0;
            else
                value->intValue = !connected_ ? kFsmNotConnected : state >= 0 ? state : kFsmReady;
            return 0;
        }
        case 5030: value->intValue = tobrinsim_gain_total(); return 0;
        case 517: {  // Cfg_TotalAcqTimeout of the work folder's config.ini, 30000 when unset
            const std::string wait = config_["SDK/Cfg_TotalAcqTimeout"];
            value->intValue = wait.empty() ? 30000 : std::atoi(wait.c_str());
            return 0;
        }
        default: return kUnknownAttribute;
        }
    }

    // Stores pending values only, with or without a connection; the other attributes are refused.
    int setAttr(int attr, const fpd::AttrValue *value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (attr == 2506)
            pendingMode_ = value->intValue;
        else if (attr == 2564)
            pendingThreshold_ = value->intValue;
        else
            return kUnknownAttribute;
        return 0;
    }

private:
    std::string model() { return config_["TobrinSim/Model"]; }

    // The panel size is part of the name: width 10 and height 20 with gain_ and .gn give
    // Correct/Default/gain_10x20.gn below the work folder.
    std::string correctionFile(const char *prefix, const char *suffix)
    {
        int width = 0, height = 0;
        tobrinsim_model_size(model().c_str(), &width, &height);
        return workDir_ + "/Correct/Default/" + prefix + std::to_string(width) + "x" + std::to_string(height) + suffix;
    }

    int execute(int command, const std::vector<int> &values)
    {
        switch (command) {
        case 2: {  // Cmd_Connect
            char serial[64] = {};
            tobrinsim_serial(serial, sizeof serial);
            const bool plugged = tobrinsim_plugged() != 0;
            // Only the first two characters have to agree, so serial PE123 fits any model starting
            // with PE. The test for an empty model is needed because an empty serial would compare
            // equal to it.
            const bool modelMatches = std::strncmp(serial, model().c_str(), 2) == 0 && !model().empty();
            const bool serialMatches =
                config_["TobrinSim/SerialNumber"] == serial || config_["SDK/Cfg_AllowMismatchSN"] == "1";
            std::lock_guard<std::mutex> lock(mutex_);
            // Assigned on failure as well: a failed connect ends a connection that existed before.
            connected_ = plugged && modelMatches && serialMatches;
            return connected_ ? 0 : kConnectFailed;
        }
        case 3: {  // Cmd_Disconnect
            std::lock_guard<std::mutex> lock(mutex_);
            connected_ = false;
            return 0;
        }
        case 6:  // Cmd_SetCorrectOption
            // This option value needs both correction files for the current panel size; other
            // values, or none, succeed without looking.
            if (!values.empty() && values[0] == 0x160000)
                return isFile(correctionFile("gain_", ".gn")) && isFile(correctionFile("defect_", ".dft"))
                           ? 0
                           : kCorrectionFilesMissing;
            return 0;
        case 2002: {  // Cmd_WriteUserROM keeps the written trigger values
            std::lock_guard<std::mutex> lock(mutex_);
            if (!connected_)
                return kNotConnected;
            // Copies both pending values to the panel together, so one that was never set is
            // written as 0.
            tobrinsim_set_trigger(pendingMode_, pendingThreshold_);
            return 0;
        }
        case 3006: {  // Cmd_GainGeneration writes the gain file
            // The folder is not created here: if Correct/Default is missing, the stream fails to
            // open and the command gives kCorrectionFilesMissing. The defect file is not written,
            // so option 0x160000 still depends on it being there.
            std::ofstream out(correctionFile("gain_", ".gn"), std::ios::binary);
            out << "simulated gain template";
            return out ? 0 : kCorrectionFilesMissing;
        }
        default:
            return 0;
        }
    }

    void queue(Event event, int delayMs) { pump_->Queue(std::move(event), delayMs); }

    // Queues the started event ahead of its image. It names command 1004 even when the exposure
    // came from command 1002. Only seed and centre value are queued; the pixels are made at
    // delivery.
    void queueExposure(uint32_t seed, int centre)
    {
        Event started;
        started.event = kEventTaskStarted;
        started.param1 = kCmdStartAcq;
        queue(started, 0);
        Event image;
        image.event = kEventImage;
        image.kind = kKindImage;
        image.seed = seed;
        image.value = centre;
        queue(image, 0);
    }

    // Called by the pump to move what the simulator has waiting into the queue. Its events are
    // passed on with or without a connection.
    void pollPanel()
    {
        int event = 0, param1 = 0, param2 = 0;
        while (tobrinsim_take_event(&event, &param1, &param2)) {
            Event e;
            e.event = event;
            e.param1 = param1;
            e.param2 = param2;
            queue(e, 0);
        }
        bool connected;
        {
            // The flag is copied so that the lock is not held during the loop below. Without a
            // connection no exposure is taken from the simulator.
            std::lock_guard<std::mutex> lock(mutex_);
            connected = connected_;
        }
        uint32_t seed = 0;
        int centre = 0;
        while (connected && tobrinsim_take_exposure(&seed, &centre))
            queueExposure(seed, centre);
    }

    // Builds the image in pixels_ and hands the host a record on the stack that points to it and
    // to the tag. All three are good only during the callback, so the host must copy what it wants
    // to keep.
    void deliverImage(const Event &event)
    {
        int width = 0, height = 0;
        tobrinsim_model_size(model().c_str(), &width, &height);
        // An unset or unknown model would leave the size at zero and the image empty, so the size
        // of PE is used instead.
        if (width == 0)
            tobrinsim_model_size("PE", &width, &height);
        pixels_.resize(size_t(width) * size_t(height));
        tobrinsim_generate(event.seed, width, height, pixels_.data());
        fpd::ImageProperty tag {};
        tag.id = fpd::kImageTagCenterValue;
        tag.value.type = fpd::kValueInt;
        tag.value.intValue = event.value;
        fpd::FpdImageRecord record {};
        record.width = uint32_t(width);
        record.height = uint32_t(height);
        record.bytesPerPixel = 2;
        record.pixels = pixels_.data();
        record.propertyCount = 1;
        record.properties = &tag;
        // Faults are applied after the image is complete and alter only the record or its tag,
        // never the buffer. With the absurd size, the record claims far more pixels than pixels_
        // holds.
        switch (tobrinsim_image_fault()) {
        case TOBRINSIM_IMAGE_NO_PIXELS: record.pixels = nullptr; break;
        case TOBRINSIM_IMAGE_BYTES_PER_PIXEL: record.bytesPerPixel = 4; break;
        case TOBRINSIM_IMAGE_NO_CENTRE_TAG: tag.id = 32789; break;
        case TOBRINSIM_IMAGE_ABSURD_SIZE: record.width = 0x7FFFFFF0u; record.height = 0x7FFFFFF0u; break;
        default: break;
        }
        callback_(1, kEventImage, 0, "image", 0, 0, int(sizeof record), &record);
        // The buffer is the core's: reused at once once the host returns.
        std::fill(pixels_.begin(), pixels_.end(), uint16_t(0xA5A5));
    }

    // Runs on the pump's worker. Plain events carry an empty text rather than null, and no data.
    void deliver(const Event &event)
    {
        if (event.kind == kKindImage)
            deliverImage(event);
        else
            callback_(1, event.event, 0, "", event.param1, event.param2, 0, nullptr);
    }

    const std::string workDir_;
    const TobrinEventCallback callback_;
    // Not const because lookups use operator[], which inserts an empty string for a missing key;
    // unset keys therefore read as empty.
    std::map<std::string, std::string> config_;
    // Guards connected_ and the two pending values, which both the host's threads and the pump's
    // worker use. It is released before the host callback is called.
    std::mutex mutex_;
    bool connected_ = false;
    int pendingMode_ = 0;
    int pendingThreshold_ = 0;
    std::vector<uint16_t> pixels_;
    std::unique_ptr<tobrinsim::EventPump> pump_;  // last: stopped before the rest goes
};

// Guards the map and nextHandle, not the detectors themselves.
std::mutex detectorsMutex;
std::map<int, std::shared_ptr<Detector>> detectors;
int nextHandle = 1;

// Returns a shared copy, so the detector stays alive for the length of the call even if its handle
// is removed meanwhile, and the map's lock is not held while the detector works.
std::shared_ptr<Detector> find(int handle)
{
    std::lock_guard<std::mutex> lock(detectorsMutex);
    const auto it = detectors.find(handle);
    return it == detectors.end() ? nullptr : it->second;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int Create(const char *workDir, TobrinEventCallback callback, int *handle)
{
    // An injected failure comes before the argument checks. Each failing path returns before
    // *handle is written.
    if (const int failure = tobrinsim_take_create_failure())
        return failure;
    if (!workDir || !callback || !handle)
        return kUnknownHandle;
    const std::string folder(workDir);
    if (!isFile(folder + "/config.ini"))
        return kNoConfig;
    auto detector = std::make_shared<Detector>(folder, callback, readIni(folder + "/config.ini"));
    // The detector is fully built before it enters the map, so find cannot return a half-made one.
    // Numbers only count up, so a destroyed handle is not given to a later detector.
    std::lock_guard<std::mutex> lock(detectorsMutex);
    *handle = nextHandle++;
    detectors[*handle] = detector;
    return 0;
}

__attribute__((visibility("default"))) void Destroy(int handle)
{
    // Taken out of the map under the lock but released after it. Joining the worker with the lock
    // held could deadlock, as a host callback still running there may call GetAttr, which needs
    // the same lock in find. An unknown handle is ignored.
    std::shared_ptr<Detector> detector;
    {
        std::lock_guard<std::mutex> lock(detectorsMutex);
        const auto it = detectors.find(handle);
        if (it == detectors.end())
            return;
        detector = it->second;
        detectors.erase(it);
    }
    detector.reset();  // joins the worker: no callback after this
}

__attribute__((visibility("default"))) int GetAttr(int handle, int attrId, fpd::AttrValue *value)
{
    const auto detector = find(handle);
    // A null value gives the same code as an unknown handle.
    return detector && value ? detector->getAttr(attrId, value) : kUnknownHandle;
}

__attribute__((visibility("default"))) int SetAttr(int handle, int attrId, const fpd::AttrValue *value)
{
    const auto detector = find(handle);
    return detector && value ? detector->setAttr(attrId, value) : kUnknownHandle;
}

__attribute__((visibility("default"))) int Invoke(int handle, int cmdId, fpd::CmdParam *params, int count)
{
    const auto detector = find(handle);
    return detector ? detector->invoke(cmdId, params, count) : kUnknownHandle;
}

__attribute__((visibility("default"))) int Abort(int handle)
{
    // Checks the handle only: no queued event is withdrawn and no task is canceled.
    return find(handle) ? 0 : kUnknownHandle;
}

#ifndef TOBRINSIM_WITHOUT_ERRINFO
// Known codes get their text, others a numbered one: 99 gives "Error 99". snprintf cuts to the
// size of the field and terminates it. An unknown code still returns 0.
__attribute__((visibility("default"))) int GetErrInfo(int code, fpd::ErrInfo *info)
{
    if (!info)
        return kUnknownHandle;
    static const std::map<int, const char *> texts = {
        {kNoConfig, "No config.ini in the work folder"},
        {kUnknownHandle, "Unknown detector handle"},
        {kConnectFailed, "No matching panel to connect"},
        {kNotConnected, "Panel not connected"},
        {kCorrectionFilesMissing, "Correction files missing"},
        {kUnknownAttribute, "Unknown attribute"},
    };
    info->code = code;
    const auto it = texts.find(code);
    if (it != texts.end())
        std::snprintf(info->text, sizeof info->text, "%s", it->second);
    else
        std::snprintf(info->text, sizeof info->text, "Error %d", code);
    return 0;
}
#endif

}  // extern "C"
