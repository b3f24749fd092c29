/*
 * Keeps one record of a simulated panel and exposes it through C functions, some for a test to
 * script it and some for a core to read it. Each exported function that touches the record holds
 * its mutex for the whole access, and none calls another while holding it, which matters because
 * the mutex is not recursive. Exposures and pushed events wait in queues until a take function
 * removes them. The size table and the pixel generator use no shared state.
 */
#include "tobrinsim/Panel.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace {

struct Exposure {
    uint32_t seed;
    int centre;
};
struct PushedEvent {
    int event, param1, param2;
};
struct CommandFault {
    int fault, code;
};

struct Panel {
    std::mutex mutex;
    bool plugged = false;
    std::string serial;
    int triggerMode = 1;
    int triggerThreshold = 100;
    int gainTotal = 5;
    int createFailures = 0;
    int createCode = 0;
    std::map<int, CommandFault> commandFaults;
    std::map<int, std::deque<CommandFault>> nextFaults;  // met once each, before the standing one
    int eventDelay = 0;
    int getAttrFailure = 0;
    int driverState = -1, driverTask = 0;  // -1: the state of the connection
    int imageFault = TOBRINSIM_IMAGE_OK;
    std::string log;
    std::deque<Exposure> exposures;
    std::deque<PushedEvent> events;
    int autoPeriod = 0;
    uint32_t autoSeed = 1;
    std::chrono::steady_clock::time_point lastAuto = std::chrono::steady_clock::now();

    Panel()
    {
        // A setting of "PF123:500" plugs panel PF123 with an automatic exposure every 500 ms.
        // Without a colon the whole text is the serial and the period stays 0, which turns
        // automatic exposures off; an empty serial leaves the panel unplugged.
        if (const char *initial = std::getenv("QUILLON_TOBRINSIM_PANEL")) {
            const std::string text(initial);
            const size_t colon = text.find(':');
            serial = text.substr(0, colon);
            plugged = !serial.empty();
            if (colon != std::string::npos)
                autoPeriod = std::atoi(text.c_str() + colon + 1);
        }
    }
};

// The record is built on the first call, so the environment variable is read once, and the
// language makes that first construction thread-safe.
Panel &panel()
{
    static Panel instance;
    return instance;
}

void copyText(const std::string &text, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    // One byte is kept for the terminator: "PF123" into a buffer of 4 gives "PF1".
    const size_t n = std::min(text.size(), size_t(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

extern "C" {

void tobrinsim_reset(void)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.plugged = false;
    p.serial.clear();
    p.triggerMode = 1;
    p.triggerThreshold = 100;
    p.gainTotal = 5;
    // createCode can stay as it is, because it is read only while createFailures is above zero.
    p.createFailures = 0;
    p.commandFaults.clear();
    p.nextFaults.clear();
    p.eventDelay = 0;
    p.getAttrFailure = 0;
    p.driverState = -1;
    p.driverTask = 0;
    p.imageFault = TOBRINSIM_IMAGE_OK;
    p.log.clear();
    p.exposures.clear();
    p.events.clear();
    p.autoPeriod = 0;
}

void tobrinsim_plug(const char *serial)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.plugged = true;
    p.serial = serial ? serial : "";
}

void tobrinsim_unplug(void)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    // The serial, queued exposures and faults stay; tobrinsim_serial hides the old serial while
    // nothing is plugged.
    p.plugged = false;
}

int tobrinsim_plugged(void)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.plugged ? 1 : 0;
}

void tobrinsim_serial(char *buffer, int size)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    copyText(p.plugged ? p.serial : std::string(), buffer, size);
}

void tobrinsim_set_trigger(int mode, int threshold)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.triggerMode = mode;
    p.triggerThreshold = threshold;
}

void tobrinsim_trigger(int *mode, int *threshold)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (mode)
        *mode = p.triggerMode;
    if (threshold)
        *threshold = p.triggerThreshold;
}

void tobrinsim_set_gain_total(int frames)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.gainTotal = frames;
}

int tobrinsim_gain_total(void)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.gainTotal;
}

int tobrinsim_model_size(const char *model, int *width, int *height)
{
    struct Size {
        const char *model;
        int width, height;
    };
    static const Size sizes[] = {{"PF", 1300, 1800}, {"PE", 1000, 1500}, {"PP", 1200, 1650}};
    for (const Size &s : sizes) {
        // Just the first two characters are compared, so a whole serial such as "PF123" also finds
        // its model. A null model falls through to size 0 by 0.
        if (model && std::strncmp(model, s.model, 2) == 0) {
            *width = s.width;
            *height = s.height;
            return 1;
        }
    }
    *width = 0;
    *height = 0;
    return 0;
}

void tobrinsim_generate(uint32_t seed, int width, int height, uint16_t *pixels)
{
    // A smooth ramp with noise from a small xorshift generator.
    uint32_t state = seed * 2654435761u + 0x9E3779B9u;
    // Xorshift maps 0 to 0, so a zero state would give no noise at all.
    if (state == 0)
        state = 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The noise adds 0 to 1023: pixel (2, 3) has base 6040 and lands between 6040 and
            // 7063. The state advances once per pixel in row order, so the same seed with another
            // width gives a different noise pattern.
            const uint32_t base = 6000u + uint32_t(x + y) * 8u;
            pixels[size_t(y) * size_t(width) + size_t(x)] = uint16_t((base + (state & 0x3FFu)) & 0xFFFFu);
        }
    }
}

void tobrinsim_expose(uint32_t seed, int centreValue)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.exposures.push_back({seed, centreValue});
}

void tobrinsim_push_event(int event, int param1, int param2)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.events.push_back({event, param1, param2});
}

void tobrinsim_fail_create(int times, int code)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.createFailures = times;
    p.createCode = code;
}

void tobrinsim_fault_command(int command, int fault, int code)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    // Removing the entry is what makes the command normal again; faults queued by
    // tobrinsim_fault_next are left alone.
    if (fault == TOBRINSIM_NORMAL)
        p.commandFaults.erase(command);
    else
        p.commandFaults[command] = {fault, code};
}

// Queueing TOBRINSIM_NORMAL has a use: it lets one send through despite a standing fault.
void tobrinsim_fault_next(int command, int fault, int code)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.nextFaults[command].push_back({fault, code});
}

void tobrinsim_set_event_delay(int milliseconds)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.eventDelay = milliseconds;
}

void tobrinsim_fail_get_attr(int code)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.getAttrFailure = code;
}

void tobrinsim_set_driver_state(int fsmState, int currentTask)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.driverState = fsmState;
    p.driverTask = currentTask;
}

void tobrinsim_driver_state(int *fsmState, int *currentTask)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    *fsmState = p.driverState;
    *currentTask = p.driverTask;
}

void tobrinsim_set_image_fault(int fault)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.imageFault = fault;
}

// Returns the full length of the log even when the copy was cut short, so a result of size or more
// means text is missing from the buffer.
int tobrinsim_command_log(char *buffer, int size)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    copyText(p.log, buffer, size);
    return int(p.log.size());
}

int tobrinsim_take_create_failure(void)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.createFailures <= 0)
        return 0;
    // With times 2 and code 9, successive calls return 9, 9 and then 0.
    --p.createFailures;
    return p.createCode;
}

void tobrinsim_command_fault(int command, int *fault, int *code)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    // With a queued TOBRINSIM_REFUSE and a standing TOBRINSIM_FAIL_EVENT, the first read gets the
    // refusal and later ones the failure. Reading consumes the queued fault, so the core must ask
    // once per send.
    std::deque<CommandFault> &next = p.nextFaults[command];
    if (!next.empty()) {
        *fault = next.front().fault;
        *code = next.front().code;
        next.pop_front();
        return;
    }
    const auto it = p.commandFaults.find(command);
    *fault = it == p.commandFaults.end() ? TOBRINSIM_NORMAL : it->second.fault;
    *code = it == p.commandFaults.end() ? 0 : it->second.code;
}

int tobrinsim_event_delay(void)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.eventDelay;
}

int tobrinsim_get_attr_failure(void)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.getAttrFailure;
}

int tobrinsim_image_fault(void)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.imageFault;
}

void tobrinsim_log_command(int command, const int *values, int count)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.log.empty())
        p.log += ' ';
    p.log += std::to_string(command);
    // Command 6 with values 3 and 4 is appended as "6:3,4", and with a count of 0 as "6".
    for (int i = 0; i < count; ++i)
        p.log += (i == 0 ? ':' : ',') + std::to_string(values[i]);
}

int tobrinsim_take_exposure(uint32_t *seed, int *centreValue)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    // Exposures queued while unplugged are kept and handed out after the next plug.
    if (!p.plugged)
        return 0;
    if (!p.exposures.empty()) {
        *seed = p.exposures.front().seed;
        *centreValue = p.exposures.front().centre;
        p.exposures.pop_front();
        return 1;
    }
    const auto now = std::chrono::steady_clock::now();
    if (p.autoPeriod > 0 && now - p.lastAuto >= std::chrono::milliseconds(p.autoPeriod)) {
        // Counting restarts from now and not from the missed due time, so after a gap of 1600 ms
        // at a period of 500 ms one exposure follows, not three.
        p.lastAuto = now;
        *seed = p.autoSeed++;
        *centreValue = 10000;
        return 1;
    }
    return 0;
}

int tobrinsim_take_event(int *event, int *param1, int *param2)
{
    Panel &p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    // Unlike exposures, pushed events are handed out whether or not a panel is plugged.
    if (p.events.empty())
        return 0;
    *event = p.events.front().event;
    *param1 = p.events.front().param1;
    *param2 = p.events.front().param2;
    p.events.pop_front();
    return 1;
}

}  // extern "C"
