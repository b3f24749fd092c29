#pragma once
// e4sim: a simulated E4 panel on 127.0.0.0/8, written from the protocol's byte tables on its
// own (it shares no code with the host's protocol library). E4Sim is the whole panel for
// in-process use; the e4sim program wraps it, and E4SimProcess starts that program.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <csignal>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "simprocess/SimProcess.h"

namespace e4sim {

// The pixel at index (row x width + column) of frame number `frame`: a 16-bit value that
// tests compute the same way. Preview frames use the preview geometry's index.
inline uint16_t Pixel(uint32_t seed, uint32_t frame, uint32_t index) {
    uint32_t v = seed * 0x9E3779B1u + frame * 0x85EBCA77u + index * 0xC2B2AE3Du;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    return static_cast<uint16_t>(v);
}

// The field mode: a panel that sees a dark field when it is not exposed and a flat field of a
// dose when it is. A dark frame holds each pixel's fixed offset (6000 to 6063) plus a noise of 0
// to 7 that steps by three from frame number to frame number, an exposed frame one that steps by
// one (so that no two frames in a row read alike, nor their differences, as with a real panel's
// noise), and the dose scaled by the pixel's
// fixed response (96 % to 104 %, truncated). A few isolated pixels are defective: the dead ones
// never respond to a dose, the hot one reads 60000 always. Index as for Pixel, on the frame's own
// width and height (the preview's for a preview frame), dose 0 for a dark frame. An exposure's light
// frame is followed by its dark frame of the same number.
inline bool FieldDeadPixel(uint32_t index, uint32_t width, uint32_t height) {
    if (width < 16 || height < 16) return false;
    const uint32_t x = index % width, y = index / width;
    return (x == width / 4 && y == height / 4) || (x == width / 2 && y == height / 3) ||
           (x == 3 * width / 4 && y == 2 * height / 3) || (x == width / 3 && y == 3 * height / 4);
}
inline bool FieldHotPixel(uint32_t index, uint32_t width, uint32_t height) {
    return width >= 16 && height >= 16 && index == (height / 2) * width + width / 5;
}
inline uint16_t FieldPixel(uint32_t seed, uint32_t frame, uint32_t index, uint32_t width, uint32_t height,
                           uint32_t dose) {
    if (FieldHotPixel(index, width, height)) return 60000;
    const uint32_t offset = 6000u + (Pixel(seed, 0, index) & 63u);
    const uint32_t noise = (Pixel(seed + 2u, 0, index) + (dose ? 1u : 3u) * frame) & 7u;
    const uint32_t response = 96u + Pixel(seed + 1u, 0, index) % 9u;
    const uint32_t signal = FieldDeadPixel(index, width, height) ? 0u : dose * response / 100u;
    return static_cast<uint16_t>(std::min<uint32_t>(offset + noise + signal, 65535u));
}

struct Geometry {
    uint32_t width = 0, height = 0, bytesPerPacket = 0, packets = 0;
    int driveMode = 0;
    uint32_t previewFactor = 2;
    uint32_t PixelsPerPacket() const { return bytesPerPacket / 2; }
};
// The geometry of a product (false for a product the simulator does not know).
bool ProductGeometry(int product, Geometry &g);
// The products it knows, as "1, 6, 12, ...".
std::string KnownProducts();

struct Options {
    int product = 146;
    std::string serial = "SIM0000000001";
    uint32_t seed = 1;
    std::string bind = "127.0.0.1";
    uint16_t port = 0;  // command port, 0 for a free one; data is always the port after it
    std::string files = ".";  // the folder whose files the control line "upload" may offer
    int exposeEveryMs = 0;    // > 0: an automatic exposure this often while a host is connected
    int fieldDose = -1;       // >= 0: field mode, exposures at this dose (see FieldPixel)
    int triggerMode = 1;      // the configuration record's trigger mode (byte 58): 1 inner
};

// One frame the panel received.
struct Received {
    int channel;  // 0 command (TCP), 1 data, 2 UDP
    uint8_t cmd;
    uint8_t seq;
    uint32_t length;
    std::vector<uint8_t> bytes;  // empty for requests that carry credentials
};

class E4Sim {
public:
    explicit E4Sim(const Options &options);
    ~E4Sim();
    // Binds the four sockets; false (with a reason) for an address outside 127.0.0.0/8.
    bool Start(std::string &error);
    void Stop();

    uint16_t CommandPort() const { return ports_[0]; }
    uint16_t DataPort() const { return ports_[1]; }
    uint16_t UdpPort() const { return ports_[2]; }
    uint16_t ControlPort() const { return ports_[3]; }
    const Geometry &Geom() const { return geometry_; }
    std::string ListeningLine() const;

    // One control line -> one reply line ("ok ..." or "error ...").
    std::string Control(const std::string &line);

    std::vector<Received> ReceivedFrames();
    void ClearReceived();
    int WakeOnLanCount() const { return wakeOnLan_; }
    uint32_t ImagesSent() const { return imagesSent_; }
    // Blocks until count images were sent whole (end header echoed complete) or ms passed.
    bool WaitImagesDone(uint32_t count, int ms);
    // A client's socket is up before this side has accepted it: blocks until the simulator
    // holds the command client (and the data client when asked) or ms passed.
    bool WaitForClients(bool withData, int ms);

    // Files: the ones the host sent (step packet name -> type and bytes), and the one the panel
    // sends when the host asks for a file of this type (0xE7).
    struct StoredFile {
        uint16_t type = 0;
        std::vector<uint8_t> bytes;
    };
    std::map<std::string, StoredFile> ReceivedFiles();
    bool WaitForFile(const std::string &name, int ms);
    void SetUploadFile(uint16_t type, const std::string &name, const std::vector<uint8_t> &bytes);
    // With "ftp on" the panel also fetches a download from, and puts an upload to, the host's
    // FTP server its requests name: the files it fetched, by the name the request gave, and
    // the names it put.
    std::map<std::string, std::vector<uint8_t>> FtpFetched();
    std::vector<std::string> FtpStored();

private:
    struct Fault;
    struct ImageJob {
        uint8_t code;
        uint16_t frameNo;
        uint32_t imageId;
        uint8_t finish = 0;  // a finish push (0xEB) for this command follows the image
    };

    void commandLoop();
    void dataLoop();
    void udpLoop();
    void controlLoop();
    void imageLoop();
    void exposeLoop();
    void handleRequest(const uint8_t *frame, uint32_t length, int channel, const void *from);
    std::vector<uint8_t> ack(uint8_t seq, uint8_t status, uint8_t cmd, const std::vector<uint8_t> &payload);
    bool sendCommand(const std::vector<uint8_t> &bytes);
    bool sendData(const uint8_t *bytes, size_t n);
    void sendImages(const std::vector<ImageJob> &jobs);
    std::vector<uint8_t> header(uint8_t type, const ImageJob &job);
    std::vector<uint8_t> packet(const ImageJob &job, const Geometry &g, uint32_t p);
    // The pixel of an image at the index of its geometry, by the pixel mode.
    uint16_t pixelOf(const ImageJob &job, const Geometry &g, uint32_t index) const;
    void queueExposure(uint8_t code, int count);
    // Acquisition requests: the answers after the first and the images they start.
    void acquisitionAnswers(uint8_t cmd, uint8_t seq, const uint8_t *payload, uint32_t length);
    // One exposure: a preview (when enabled) and the full frame, then the finish push. A dark
    // frame (code 0x23) comes without a preview.
    void queueShot(uint8_t finish, uint8_t code = 0x22);
    void pushFinish(uint8_t cmd);
    // Notes an image the panel took (under mutex_): kept by id, and fresh inside the stitching flow.
    void keepImage(uint32_t id, uint16_t frameNo);
    // The answers about kept images: last id, image by id (queued into fetched), stitching
    // flow, fresh images, the extended offline list. False for another command.
    bool keptImageAnswer(uint8_t cmd, const uint8_t *p, uint32_t length, uint8_t &status, std::vector<uint8_t> &payload,
                         std::vector<ImageJob> &fetched);
    std::vector<uint8_t> offlineEntry(int index) const;
    // A scripted exposure the panel starts by itself ("aed", "outexp", "prep"). "aed" is sent as a
    // panel in its configured trigger mode sends an exposure it found itself (see automaticExposure).
    std::string automaticExposure(const std::string &kind);
    // A finish push (0xEB) with this payload.
    void pushAsync(const std::vector<uint8_t> &payload);
    // The list answer of the template file request for a file type (under mutex_).
    std::vector<uint8_t> templateList(uint8_t type);
    void logFrame(int channel, const uint8_t *frame, uint32_t length);
    // File step (0xAB67) and data (0xAB66) packets from the host; the panel's upload.
    void onFileStep(const uint8_t *packet);
    void onFileData(const uint8_t *packet);
    void startUpload(uint16_t type);
    // The FTP part of a download (0xE1, 0xE3) or upload (0xE7) request: 0, or the failure byte
    // of the 0xC3 answer.
    uint8_t ftpTransfer(uint8_t cmd, const uint8_t *payload, uint32_t length);
    // upload TYPE FILE [NAME]: a file of the files folder offered for uploads of the type.
    std::string uploadFromFolder(const std::vector<std::string> &words);
    void sendUploadData();
    void pushBytes(uint8_t code, const std::vector<uint8_t> &payload);
    void buildRecord();

    Options options_;
    Geometry geometry_;
    int listeners_[4] = {-1, -1, -1, -1};
    uint16_t ports_[4] = {0, 0, 0, 0};
    std::atomic<int> cmdClient_{-1}, dataClient_{-1};
    // Connections accepted on each channel so far (under mutex_, told by cv_): the host's data
    // connection of its command connection is taken once as many were accepted on both.
    uint64_t cmdAccepts_ = 0, dataAccepts_ = 0;
    // A client socket is closed only by the loop that accepted it; other threads shut it down
    // (which ends that loop's wait). Both under fdMutex_, so that no shutdown meets a number
    // that a close has already given back.
    std::mutex fdMutex_;
    void shutdownClient(std::atomic<int> &client);
    void closeClient(std::atomic<int> &client, int fd);
    std::atomic<bool> running_{false};
    std::vector<std::thread> threads_;

    static std::vector<uint8_t> panelTime(std::time_t when, bool universal);
    static std::vector<uint8_t> deviceInfo(uint8_t sub);
    std::mutex mutex_;  // state below
    std::condition_variable cv_;
    uint8_t user_[512] = {}, factory_[512] = {};
    uint8_t templateOn_[8] = {};  // hardware template switches by file type
    // Hardware template files by file type: index and generation date; the active index.
    std::map<uint8_t, std::vector<std::pair<uint8_t, std::string>>> templateFiles_;
    uint8_t templateActive_[8] = {};
    // Pre-offset template generation: milliseconds to the finish push (-1: it never comes)
    // and the result byte the finish push carries (0: none).
    int templateGenMs_ = 100;
    uint8_t templateGenResult_ = 0;
    std::vector<uint8_t> wifiConfig_ = std::vector<uint8_t>(718 + 182, 0);  // the Wi-Fi and network blocks last written
    bool scanListPending_ = false;             // the scan list follows the answer
    std::vector<uint8_t> customRom_;           // the custom user ROM (512 bytes)
    bool customRomReadOnly_ = false;           // writes are acknowledged but not kept
    int offlineReports_ = 0;                   // per-image reports after an upload request
    uint8_t offlineClearResult_ = 0;           // the answer byte of a clear
    std::string uploadRange_ = "none";         // "first last" of the last upload request
    int extendedCount_ = -1;                   // the extended offline list: entries (-1: plain list)
    uint8_t extendedMode_ = 1;                 // and its mode (entry size 11, 75 or 139)
    // Images the panel keeps: id to frame number (the pixels follow from it), and the stitching
    // images taken in the flow that the host has not fetched yet.
    std::map<uint32_t, uint16_t> kept_;
    std::deque<uint32_t> fresh_;
    bool stitching_ = false;
    bool offlineFinish_ = false;               // the finish push follows the reports
    // File transfers: the download being received, the files kept, the uploads on offer and
    // the one running, the step-1 answer (0 accept, 1 refuse).
    StoredFile incoming_;
    std::string incomingName_;
    uint32_t incomingSize_ = 0;
    std::map<std::string, StoredFile> files_;
    std::map<uint16_t, std::pair<std::string, std::vector<uint8_t>>> uploads_;
    uint16_t uploadType_ = 0;
    uint16_t downloadAnswer_ = 0;
    bool ftp_ = false;
    std::map<std::string, std::vector<uint8_t>> ftpFetched_;
    std::vector<std::string> ftpPut_;
    bool sleeping_ = false;
    int exposeEveryMs_ = 0;  // the period of the panel's own exposures (0: none)
    bool periodicExposure_ = false;  // one of those exposures is under way
    bool strict_ = false;
    bool synced_ = false;
    std::chrono::steady_clock::time_point syncedAt_;  // the host's last synchronisation
    uint8_t expectedSeq_ = 0;
    bool sequenceRunning_ = false;
    uint16_t frameNo_ = 0;
    uint32_t imageId_ = 0;
    std::deque<ImageJob> jobs_;
    std::vector<Received> received_;
    std::map<uint8_t, std::vector<std::string>> cmdFaults_;  // per command code
    std::vector<std::vector<std::string>> frameFaults_;      // one-shot, next image or answer
    std::deque<std::vector<uint8_t>> echoes_;
    std::atomic<int> wakeOnLan_{0};
    std::atomic<uint32_t> imagesSent_{0};
    // Acquisition: previews sent with each exposure, packets sent again on request, frames
    // left in a sequence (0: until stopped).
    // Function switches by number (2 outer exposure, 3 automatic sleep, 5 self capture).
    bool functions_[8] = {};
    bool preview_ = true;
    bool retransfer_ = true;
    bool windowLate_ = false;  // the window-end answer after the images instead of before
    int sequenceLeft_ = 0;
    // The template make flow the host entered (0xC5 with flow 2): its kind, 0 when none.
    int templateFlow_ = 0;
    std::atomic<int> fieldDose_{-1};  // the field mode's dose (-1: generator pixels)
    // The data channel's rate in bytes a second (0: as fast as the socket takes them), as over
    // a slow wireless link; under dataWrite_ the bytes sent since the rate was set and when.
    std::atomic<uint32_t> dataRate_{0};
    uint64_t rateBytes_ = 0;
    uint32_t rateOf_ = 0;
    std::chrono::steady_clock::time_point rateStart_;
    std::mutex cmdWrite_, dataWrite_;
};

// A sensor for a host of this process (tests): the panel of the product with the serial started
// on free loopback ports in the trigger mode, exposing by itself every exposeEveryMs (0: never),
// and the device search of hosts in this process pointed at its UDP port (QUILLON_NET_BROADCAST).
// Null, with a reason, when it cannot start.
std::unique_ptr<E4Sim> StartSensor(int product, const std::string &serial, int exposeEveryMs, std::string &error,
                                   int triggerMode = 1);

// The e4sim program on free loopback ports, for tests: started by Start, stopped by the
// destructor (its own child only, by process id).
class E4SimProcess {
public:
    static std::unique_ptr<E4SimProcess> Start(const std::string &program, int product, const std::string &serial,
                                               uint32_t seed, std::string &error,
                                               const std::vector<std::string> &more = {});
    std::string Control(const std::string &line) { return child_.Control(line); }
    // The panel stops answering (SIGSTOP) and goes on (SIGCONT); killed, as with its power cut.
    bool Pause() { return child_.Signal(SIGSTOP); }
    bool Resume() { return child_.Signal(SIGCONT); }
    void Kill() { child_.Kill(); }
    uint16_t CommandPort() const { return ports_[0]; }
    uint16_t DataPort() const { return ports_[1]; }
    uint16_t UdpPort() const { return ports_[2]; }
    uint16_t ControlPort() const { return ports_[3]; }

private:
    E4SimProcess() = default;
    simprocess::SimProcess child_;
    uint16_t ports_[4] = {};
};

}  // namespace e4sim
