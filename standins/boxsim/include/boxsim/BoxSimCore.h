#pragma once
// A simulated control box on a loopback UDP port: answers discovery, sequence sync, ROM
// read and write, the closing request and keep-alives, with faults scripted per command
// and per count.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "simprocess/SimProcess.h"

namespace boxsim {

struct Options {
    std::string bind = "127.0.0.1";
    int port = 6666;  // 0: any free port
    std::string serial;
    std::string version = "1.0.0.0";
    std::string dongleVersion = "1.0.0.0";
    int echoPort = -1;  // UDP echo requests (44-byte ICMP form); -1: none, 0: any free port
    uint8_t discoveryPushByte = 0;  // 0: discovery answered as acknowledgement; 0x75/0x80: pushed form
    std::string secondSerial;       // a second box answering every discovery (from its own socket)
};

// What the box does with one request.
struct Fault {
    enum Kind { None, Status, Silent, Slow, Foreign, BadMagic, BadByte4, Short, ReadResult };
    Kind kind = None;
    uint8_t status = 0x80;  // Status: the status byte sent
    uint8_t seq = 0;        // Status: the sequence byte sent (0: the request's)
    int value = 0;          // Slow: ms; Foreign: packets before the answer; ReadResult: the byte after 0D
};

class BoxSimCore {
public:
    BoxSimCore() = default;
    ~BoxSimCore() { Stop(); }
    BoxSimCore(const BoxSimCore &) = delete;
    BoxSimCore &operator=(const BoxSimCore &) = delete;

    // Binds the loopback address; false with a reason for any address outside 127.0.0.0/8 and for
    // an address and port another socket holds ("bind failed: Address already in use").
    bool Start(const Options &options, std::string *error = nullptr);
    void Stop();
    int Port() const { return port_; }
    int EchoPort() const { return echoPort_; }
    int EchoRequests() const { return echoes_; }

    // The nth (1-based, counted since the last Reset) request of a command meets the fault.
    void Script(uint8_t command, int nth, const Fault &fault);
    void SetUp(bool up) { up_ = up; }
    // After a whole microcontroller image (type 19) the box is down for downMs, then up with
    // ROM bytes 36-39 (the dongle version) set to these four (unless `keepUp`).
    void SetUpgradeOutcome(int downMs, const std::vector<uint8_t> &dongleBytes36, bool keepUp = false);
    // The image of the last upgrade as reassembled, and the packets received for it.
    std::vector<uint8_t> UpgradeImage() const;
    int UpgradeType() const { return upgradeType_; }
    bool Up() const { return up_; }
    void Reset();

    std::vector<uint8_t> Rom() const;
    void SetRom(const std::vector<uint8_t> &rom);
    int Received(uint8_t command) const;
    int KeepAlives() const { return keepAlives_; }
    int Closings() const { return closings_; }
    int E5Acks() const { return e5Acks_; }
    // Every request frame received, in order.
    std::vector<std::vector<uint8_t>> Requests() const;

    // The ROM record the options describe.
    static std::vector<uint8_t> MakeRom(const Options &options, const std::string &address);

    // One line of the control protocol, answered with one line ("ok ..." or "error ..."):
    //   up | down | reset | rom [HEX] | received CMD
    //   fault CMD NTH status HEX [SEQ] | silent | slow MS | foreign N | badmagic | badbyte4 | short | readresult N
    // CMD, HEX and SEQ are hexadecimal bytes, NTH, MS and N decimal.
    std::string Control(const std::string &line);

private:
    void serve();
    void echo();
    void handle(const uint8_t *data, int length, const void *from, unsigned fromLength);
    void reply(const std::vector<uint8_t> &frame, const void *from, unsigned fromLength);

    Options options_;
    int fd_ = -1;
    int port_ = 0;
    int echoFd_ = -1;
    int echoPort_ = 0;
    std::atomic<int> echoes_{0};
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> up_{true};
    mutable std::mutex lock_;
    std::vector<uint8_t> rom_;
    std::map<uint8_t, int> received_;
    std::map<std::pair<uint8_t, int>, Fault> script_;
    std::vector<std::vector<uint8_t>> requests_;
    std::atomic<int> keepAlives_{0};
    std::atomic<int> closings_{0};
    std::atomic<int> e5Acks_{0};
    int secondFd_ = -1;
    std::atomic<int> upgradeType_{0};
    uint32_t upgradeLength_ = 0;
    std::vector<uint8_t> image_;
    std::vector<bool> imageHave_;
    int downMs_ = 1000;
    std::vector<uint8_t> dongleAfter_;
    bool keepUp_ = false;
    std::thread restart_;
};

// The program boxsim run for a test: started on a free port of a loopback address with a
// control port, stopped (SIGTERM, then waited for) when destroyed.
class BoxSimProcess {
public:
    // Null with the reason in `error` when the program does not start or print its ports.
    static std::unique_ptr<BoxSimProcess> Start(const std::string &program, const Options &options,
                                                std::string &error);

    int Port() const { return port_; }
    int EchoPort() const { return echoPort_; }
    // Sends one control line and returns the answer line ("error ..." when the program is gone).
    std::string Control(const std::string &line) { return child_.Control(line); }

private:
    BoxSimProcess() = default;
    simprocess::SimProcess child_;
    int port_ = 0;
    int echoPort_ = 0;
};

}  // namespace boxsim
