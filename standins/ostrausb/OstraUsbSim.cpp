// Simulated Ostra scanners behind both transport interfaces of the Ostra USB link: bridge
// devices (the driver library's nine calls) and controller devices (OstraCyUsb's calls). A
// scanner answers each command frame at once by queueing its reply; replies wait in chunks,
// each chunk being what one read can see.
#include "ostrausbsim/OstraUsbSim.h"

#include <ostra/ScanGenerator.h>
#include <ostralink/BridgeApi.h>
#include <ostralink/ControllerApi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kTrailerGood = 0xCCCCCCCCu;
constexpr uint32_t kTrailerBad = 0xA5A5A5A5u;
constexpr int kPacket = 1024;
constexpr int kAfterScan = 0;  // scan sent: silent until acknowledged

// What one read can see: a chunk, visible once the pause before it (counted from when the
// chunk before it was taken) has passed.
struct Chunk {
    explicit Chunk(std::string b, int pause = 0) : bytes(std::move(b)), pauseMs(pause) {}
    std::string bytes;
    int pauseMs = 0;
    bool armed = false;
    std::chrono::steady_clock::time_point visibleAt;
};

struct Device {
    std::string name;
    bool controller = false;
    bool present = true;
    bool open = false;
    unsigned char version[4] = {1, 2, 3, 255};
    int state = 16;
    int rows = 900;
    ostra::ScannerPicture picture = ostra::ScannerPicture::Plate;
    cv::Rect plate;  // empty: the scanner's plate (ostra::scannerPlate)
    double plateAngle = 0;
    cv::Rect secondPlate;  // empty: none
    int marginTop = 0, marginBottom = 0;  // bright margin rows at the scan's top and bottom
    int grain = -1;  // the amplitude of the plate's grain; -1: the scene's
    cv::Rect band;   // a patch read at bandLevel (a bright band at the top of the range); empty: none
    int bandLevel = 65535;
    bool badTrailer = false, silent = false, endless = false, noPlate = false;
    bool unknownOnce = false, tripleOnce = false, splitOnce = false;
    bool streaming = false;  // endless filler after the scan head
    // The next scan stream stops after breakAt bytes: for good (breakMs < 0) or for breakMs.
    long breakAt = -1;
    int breakMs = -1;
    std::deque<Chunk> chunks;
    std::vector<std::pair<uint32_t, uint32_t>> frames;
};

std::mutex gMutex;
std::vector<std::unique_ptr<Device>> gDevices;

struct ControllerHandle {
    Device *device = nullptr;
};

Device *find(const std::string &name)
{
    for (auto &d : gDevices)
        if (d->name == name)
            return d.get();
    return nullptr;
}

Device *valid(void *handle)
{
    for (auto &d : gDevices)
        if (d.get() == handle)
            return d.get();
    return nullptr;
}

void put32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
}

std::string status(const Device &d, uint32_t type)
{
    std::string m;
    put32(m, type);
    put32(m, 4);
    m.append(reinterpret_cast<const char *>(d.version), 4);
    if (d.controller)
        m.resize(kPacket, '\0');
    return m;
}

std::string scanStream(const Device &d)
{
    ostra::PlateScene scene = ostra::scannerScene(d.rows, d.picture, d.plate, d.plateAngle);
    scene.secondPlate = d.secondPlate;
    scene.brightRowsTop = d.marginTop;
    scene.brightRowsBottom = d.marginBottom;
    if (d.grain >= 0)
        scene.noise = d.grain;
    cv::Mat scan = ostra::drawScan(scene);
    const cv::Rect band = d.band & cv::Rect(0, 0, scan.cols, scan.rows);
    if (!band.empty())
        scan(band).setTo(d.bandLevel);
    const QByteArray stream = ostra::encodeScanStream(scan);
    std::string s(stream.constData(), size_t(stream.size()));
    if (d.endless)
        return s.substr(0, 64);
    put32(s, d.badTrailer ? kTrailerBad : kTrailerGood);
    put32(s, 0);
    return s;
}

void queue(Device &d, const std::string &bytes, int pauseMs = 0)
{
    if (bytes.empty())
        return;
    if (d.controller) {
        for (size_t at = 0; at < bytes.size(); at += kPacket)
            d.chunks.emplace_back(bytes.substr(at, kPacket), at == 0 ? pauseMs : 0);
    } else {
        d.chunks.emplace_back(bytes, pauseMs);
    }
}

void push(Device &d, const std::string &bytes)
{
    d.chunks.emplace_back(bytes);
}

// The scan stream, broken off as the device's next break says.
void queueScan(Device &d)
{
    const std::string stream = scanStream(d);
    const long at = d.breakAt;
    const int ms = d.breakMs;
    d.breakAt = -1;
    if (at < 0 || at >= long(stream.size())) {
        queue(d, stream);
        return;
    }
    queue(d, stream.substr(0, size_t(at)));
    if (ms >= 0)
        queue(d, stream.substr(size_t(at)), std::max(ms, 1));
}

void answer(Device &d, uint32_t type)
{
    std::string reply = status(d, d.unknownOnce ? 0x33 : type);
    d.unknownOnce = false;
    if (d.tripleOnce && !d.controller) {
        d.tripleOnce = false;
        push(d, status(d, 16) + status(d, 16) + reply);
        return;
    }
    if (d.splitOnce && !d.controller) {
        d.splitOnce = false;
        push(d, reply.substr(0, 11));
        push(d, reply.substr(11));
        return;
    }
    push(d, reply);
}

void command(Device &d, uint32_t code, uint32_t value)
{
    d.frames.emplace_back(code, value);
    if (d.silent)
        return;
    switch (code) {
    case 1:
        if (d.state == 18 && !d.noPlate) {
            d.state = 19;
            answer(d, 19);
        } else if (d.state == 19) {
            d.state = 17;
            answer(d, 17);
        } else if (d.state == 17) {
            d.state = kAfterScan;
            queueScan(d);
            d.streaming = d.endless;
        } else if (d.state != kAfterScan) {
            answer(d, uint32_t(d.state));
        }
        break;
    case 2:
        d.state = 18;
        answer(d, 18);
        break;
    case 3:
    case 4:
        d.state = 16;
        d.streaming = false;
        answer(d, 16);
        break;
    default:
        break;
    }
}

void receive(Device &d, const unsigned char *data, size_t size)
{
    if (size < 12)
        return;
    uint32_t w[3];
    for (int i = 0; i < 3; ++i)
        w[i] = uint32_t(data[i * 4]) | uint32_t(data[i * 4 + 1]) << 8 | uint32_t(data[i * 4 + 2]) << 16
               | uint32_t(data[i * 4 + 3]) << 24;
    command(d, w[0], w[2]);
}

// Bytes one read can see now.
size_t available(Device &d)
{
    if (d.chunks.empty() && d.streaming)
        push(d, std::string(d.controller ? kPacket : 4096, '\x11'));
    if (d.chunks.empty())
        return 0;
    Chunk &front = d.chunks.front();
    if (front.pauseMs > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (!front.armed) {
            front.armed = true;
            front.visibleAt = now + std::chrono::milliseconds(front.pauseMs);
        }
        if (now < front.visibleAt)
            return 0;
    }
    return front.bytes.size();
}

size_t take(Device &d, unsigned char *out, size_t capacity)
{
    if (available(d) == 0)
        return 0;
    std::string &front = d.chunks.front().bytes;
    const size_t n = std::min(capacity, front.size());
    std::memcpy(out, front.data(), n);
    front.erase(0, n);
    if (front.empty())
        d.chunks.pop_front();
    return n;
}

void comeBack(Device &d)
{
    d.present = true;
    d.open = false;
    d.state = 16;
    d.streaming = false;
    d.chunks.clear();
}

std::string control(const std::string &line)
{
    std::istringstream in(line);
    std::string verb, name;
    in >> verb >> name;
    if (verb == "reset") {
        gDevices.clear();
        return "ok";
    }
    if (verb == "add-bridge" || verb == "add-controller") {
        if (name.empty() || find(name) != nullptr)
            return "error: name";
        auto d = std::make_unique<Device>();
        d->name = name;
        d->controller = verb == "add-controller";
        gDevices.push_back(std::move(d));
        return "ok";
    }
    Device *d = find(name);
    if (d == nullptr)
        return "error: no device " + name;
    if (verb == "remove") {
        d->present = false;
        d->open = false;
        d->chunks.clear();
        d->streaming = false;
    } else if (verb == "arrive") {
        comeBack(*d);
    } else if (verb == "fault") {
        std::string what, onOff;
        in >> what >> onOff;
        const bool on = onOff != "off";
        if (what == "bad-trailer") d->badTrailer = on;
        else if (what == "unknown-type") d->unknownOnce = on;
        else if (what == "silent") d->silent = on;
        else if (what == "triple") d->tripleOnce = on;
        else if (what == "split") d->splitOnce = on;
        else if (what == "endless") { d->endless = on; if (!on) d->streaming = false; }
        else if (what == "no-plate") d->noPlate = on;
        else return "error: fault " + what;
    } else if (verb == "version") {
        for (unsigned char &b : d->version) {
            int v = 0;
            in >> v;
            b = static_cast<unsigned char>(v);
        }
    } else if (verb == "send") {
        uint32_t type = 0;
        in >> type;
        answer(*d, type);
    } else if (verb == "rows") {
        int rows = 0;
        in >> rows;
        if (rows < 1)
            return "error: rows";
        d->rows = rows;
    } else if (verb == "picture") {
        std::string what;
        in >> what;
        if (what == "plate") d->picture = ostra::ScannerPicture::Plate;
        else if (what == "faint") d->picture = ostra::ScannerPicture::Faint;
        else if (what == "empty") d->picture = ostra::ScannerPicture::Empty;
        else return "error: picture " + what;
    } else if (verb == "plate") {
        std::string first;
        in >> first;
        if (first == "scanner") {
            d->plate = {};
            d->plateAngle = 0;
            return "ok";
        }
        int w = 0, h = 0, x = -1, y = -1;
        double angle = 0;
        std::istringstream rest(first);
        rest >> w;
        in >> h >> x >> y;
        if (!(in >> angle))
            angle = 0;
        if (w < 1 || h < 1 || x < 0 || y < 0)
            return "error: plate";
        d->plate = {x, y, w, h};
        d->plateAngle = angle;
    } else if (verb == "margins") {
        int top = -1, bottom = -1;
        in >> top >> bottom;
        if (top < 0 || bottom < 0)
            return "error: margins";
        d->marginTop = top;
        d->marginBottom = bottom;
    } else if (verb == "grain") {
        int grain = -2;
        in >> grain;
        if (grain < -1)
            return "error: grain";
        d->grain = grain;
    } else if (verb == "band") {
        std::string first;
        in >> first;
        if (first == "none") {
            d->band = {};
            return "ok";
        }
        int x = -1, y = -1, w = 0, h = 0, level = 65535;
        std::istringstream(first) >> x;
        in >> y >> w >> h;
        // An optional level, the top of the range without one.
        if (!(in >> level))
            level = 65535;
        if (w < 1 || h < 1 || x < 0 || y < 0 || level < 0 || level > 65535)
            return "error: band";
        d->band = {x, y, w, h};
        d->bandLevel = level;
    } else if (verb == "second-plate") {
        std::string first;
        in >> first;
        if (first == "none") {
            d->secondPlate = {};
            return "ok";
        }
        int w = 0, h = 0, x = -1, y = -1;
        std::istringstream(first) >> w;
        in >> h >> x >> y;
        if (w < 1 || h < 1 || x < 0 || y < 0)
            return "error: second-plate";
        d->secondPlate = {x, y, w, h};
    } else if (verb == "cut" || verb == "pause") {
        long at = -1;
        int ms = -1;
        in >> at;
        if (verb == "pause")
            in >> ms;
        if (at < 0 || (verb == "pause" && ms < 0))
            return "error: " + verb;
        d->breakAt = at;
        d->breakMs = ms;
    } else if (verb == "frames") {
        std::string out;
        for (const auto &f : d->frames)
            out += (out.empty() ? "" : " ") + std::to_string(f.first) + ":" + std::to_string(f.second);
        return out;
    } else if (verb == "state") {
        return std::to_string(d->state);
    } else {
        return "error: verb " + verb;
    }
    return "ok";
}

void copyText(char *to, size_t size, const std::string &from)
{
    std::memset(to, 0, size);
    std::memcpy(to, from.data(), std::min(size - 1, from.size()));
}

// Control lines from the environment, run once before the first call that lists or opens a
// device, so a program that loads the simulator by name (the main program on the run road) gets
// its scanners and faults: OSTRAUSBSIM_CONTROL="add-bridge Ostra0001;picture Ostra0001 faint".
// Called with gMutex held.
void controlFromEnvironment()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const char *lines = std::getenv("OSTRAUSBSIM_CONTROL");
    if (lines == nullptr)
        return;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line, ';');)
        if (!line.empty())
            control(line);
}

}  // namespace

SIM_EXPORT const char *OstraUsbSim_Control(const char *line)
{
    static std::string result;  // read by the caller until its next call
    std::lock_guard<std::mutex> lock(gMutex);
    controlFromEnvironment();
    result = control(line != nullptr ? line : "");
    return result.c_str();
}

// ---- bridge driver calls ----

SIM_EXPORT OstraBridgeStatus FT_CreateDeviceInfoList(uint32_t *count)
{
    std::lock_guard<std::mutex> lock(gMutex);
    controlFromEnvironment();
    uint32_t n = 0;
    for (auto &d : gDevices)
        n += (!d->controller && d->present) ? 1 : 0;
    *count = n;
    return OSTRA_BRIDGE_OK;
}

SIM_EXPORT OstraBridgeStatus FT_GetDeviceInfoList(OstraBridgeNode *list, uint32_t *count)
{
    std::lock_guard<std::mutex> lock(gMutex);
    uint32_t n = 0;
    for (auto &d : gDevices) {
        if (d->controller || !d->present || n >= *count)
            continue;
        OstraBridgeNode &node = list[n++];
        std::memset(&node, 0, sizeof node);
        node.Flags = d->open ? 1 : 0;
        node.Type = 8;
        node.ID = 0x04036014;
        node.LocId = n;
        copyText(node.SerialNumber, sizeof node.SerialNumber, d->name);
        copyText(node.Description, sizeof node.Description, "Ostra Scanner");
    }
    *count = n;
    return OSTRA_BRIDGE_OK;
}

SIM_EXPORT OstraBridgeStatus FT_OpenEx(void *arg, uint32_t flags, OstraBridgeHandle *handle)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (flags != OSTRA_BRIDGE_OPEN_BY_SERIAL_NUMBER || arg == nullptr)
        return OSTRA_BRIDGE_DEVICE_NOT_FOUND;
    Device *d = find(static_cast<const char *>(arg));
    if (d == nullptr || d->controller || !d->present || d->open)
        return OSTRA_BRIDGE_DEVICE_NOT_FOUND;
    d->open = true;
    *handle = d;
    return OSTRA_BRIDGE_OK;
}

SIM_EXPORT OstraBridgeStatus FT_Close(OstraBridgeHandle handle)
{
    std::lock_guard<std::mutex> lock(gMutex);
    Device *d = valid(handle);
    if (d == nullptr)
        return OSTRA_BRIDGE_IO_ERROR;
    d->open = false;
    return OSTRA_BRIDGE_OK;
}

SIM_EXPORT OstraBridgeStatus FT_ResetDevice(OstraBridgeHandle handle)
{
    std::lock_guard<std::mutex> lock(gMutex);
    Device *d = valid(handle);
    return d != nullptr && d->present ? OSTRA_BRIDGE_OK : OSTRA_BRIDGE_IO_ERROR;
}

SIM_EXPORT OstraBridgeStatus FT_SetBitMode(OstraBridgeHandle handle, unsigned char, unsigned char mode)
{
    std::lock_guard<std::mutex> lock(gMutex);
    Device *d = valid(handle);
    return d != nullptr && d->present && mode == OSTRA_BRIDGE_MODE_SYNC_FIFO ? OSTRA_BRIDGE_OK : OSTRA_BRIDGE_IO_ERROR;
}

SIM_EXPORT OstraBridgeStatus FT_GetQueueStatus(OstraBridgeHandle handle, uint32_t *rxBytes)
{
    std::lock_guard<std::mutex> lock(gMutex);
    Device *d = valid(handle);
    if (d == nullptr || !d->present || !d->open)
        return OSTRA_BRIDGE_IO_ERROR;
    *rxBytes = uint32_t(available(*d));
    return OSTRA_BRIDGE_OK;
}

SIM_EXPORT OstraBridgeStatus FT_Read(OstraBridgeHandle handle, void *buffer, uint32_t toRead, uint32_t *got)
{
    std::lock_guard<std::mutex> lock(gMutex);
    Device *d = valid(handle);
    *got = 0;
    if (d == nullptr || !d->present || !d->open)
        return OSTRA_BRIDGE_IO_ERROR;
    *got = uint32_t(take(*d, static_cast<unsigned char *>(buffer), toRead));
    return OSTRA_BRIDGE_OK;
}

SIM_EXPORT OstraBridgeStatus FT_Write(OstraBridgeHandle handle, void *buffer, uint32_t toWrite, uint32_t *written)
{
    std::lock_guard<std::mutex> lock(gMutex);
    Device *d = valid(handle);
    *written = 0;
    if (d == nullptr || !d->present || !d->open)
        return OSTRA_BRIDGE_IO_ERROR;
    receive(*d, static_cast<const unsigned char *>(buffer), toWrite);
    *written = toWrite;
    return OSTRA_BRIDGE_OK;
}

// ---- controller calls ----

namespace {
std::vector<Device *> presentControllers()
{
    std::vector<Device *> out;
    for (auto &d : gDevices)
        if (d->controller && d->present)
            out.push_back(d.get());
    return out;
}

Device *openController(OstraCyDevice handle)
{
    auto *h = static_cast<ControllerHandle *>(handle);
    if (h == nullptr || h->device == nullptr)
        return nullptr;
    Device *d = valid(h->device);
    return d != nullptr && d->present && d->open ? d : nullptr;
}
}  // namespace

SIM_EXPORT OstraCyDevice OstraCy_Create(void)
{
    return new ControllerHandle;
}

SIM_EXPORT void OstraCy_Destroy(OstraCyDevice handle)
{
    delete static_cast<ControllerHandle *>(handle);
}

SIM_EXPORT int OstraCy_DeviceCount(OstraCyDevice)
{
    std::lock_guard<std::mutex> lock(gMutex);
    controlFromEnvironment();
    return int(presentControllers().size());
}

SIM_EXPORT int OstraCy_Open(OstraCyDevice handle, int index)
{
    std::lock_guard<std::mutex> lock(gMutex);
    auto *h = static_cast<ControllerHandle *>(handle);
    const auto list = presentControllers();
    if (h == nullptr || index < 0 || index >= int(list.size()))
        return 0;
    h->device = list[size_t(index)];
    h->device->open = true;
    return 1;
}

SIM_EXPORT int OstraCy_IsOpen(OstraCyDevice handle)
{
    std::lock_guard<std::mutex> lock(gMutex);
    return openController(handle) != nullptr ? 1 : 0;
}

SIM_EXPORT int OstraCy_DeviceName(OstraCyDevice handle, char *name, int size)
{
    std::lock_guard<std::mutex> lock(gMutex);
    Device *d = openController(handle);
    if (d == nullptr || name == nullptr || size <= 0)
        return 0;
    copyText(name, size_t(size), d->name);
    return 1;
}

SIM_EXPORT int OstraCy_BulkOut(OstraCyDevice handle, const unsigned char *data, int length, int)
{
    std::lock_guard<std::mutex> lock(gMutex);
    Device *d = openController(handle);
    if (d == nullptr || length != 512)
        return 0;
    receive(*d, data, size_t(length));
    return 1;
}

SIM_EXPORT int OstraCy_BulkIn(OstraCyDevice handle, unsigned char *data, int *length, int)
{
    std::lock_guard<std::mutex> lock(gMutex);
    Device *d = openController(handle);
    const int capacity = *length;
    *length = 0;
    if (d == nullptr || capacity <= 0)
        return 0;
    *length = int(take(*d, data, size_t(capacity)));
    return *length > 0 ? 1 : 0;
}

SIM_EXPORT void OstraCy_Reset(OstraCyDevice handle)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (Device *d = openController(handle))
        d->chunks.clear();
}

SIM_EXPORT void OstraCy_Close(OstraCyDevice handle)
{
    std::lock_guard<std::mutex> lock(gMutex);
    auto *h = static_cast<ControllerHandle *>(handle);
    if (h == nullptr)
        return;
    if (Device *d = valid(h->device))
        d->open = false;
    h->device = nullptr;
}
