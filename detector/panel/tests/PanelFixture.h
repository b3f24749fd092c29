#pragma once
// A work folder for E4 detector objects whose connection is a fake that records every write,
// and helpers to build the panel's answer frames.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/filesystem.hpp>
#include <fstream>
#include <map>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "fpd/core/DriverExports.h"
#include "fpd/panel/DetectorE4.h"

using Bytes = std::vector<uint8_t>;

// Events the detector raised to its host.
struct HostEvent {
    int event, param, error;
    bool operator==(const HostEvent &o) const { return event == o.event && param == o.param && error == o.error; }
    bool operator!=(const HostEvent &o) const { return !(*this == o); }
};
// An image the detector delivered: its event, size, pixels and integer or text properties.
struct HostImage {
    int event = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint16_t> pixels;
    std::map<uint32_t, int> ints;
    std::map<uint32_t, std::string> texts;
};
struct HostEvents {
    // The wide texts that events 12, 13 and 14 carry as data.
    static std::vector<std::u16string> &documents() {
        static std::vector<std::u16string> v;
        return v;
    }
    static std::vector<HostImage> &images() {
        static std::vector<HostImage> v;
        return v;
    }
    static std::mutex &lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<HostEvent> &list() {
        static std::vector<HostEvent> v;
        return v;
    }
    static int callback(int, int event, int, const char *, int param, int error, int length, void *data) {
        std::lock_guard<std::mutex> g(lock());
        list().push_back({event, param, error});
        if ((event == 12 || event == 13 || event == 14) && data && length >= 2)
            documents().emplace_back(static_cast<const char16_t *>(data), size_t(length / 2 - 1));
        if (event == 1014 && data && length > 0)
            blobs().emplace_back(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + length);
        if (event >= 1001 && event <= 1012 && data && length == int(sizeof(fpd::FpdImageRecord))) {
            const auto *r = static_cast<const fpd::FpdImageRecord *>(data);
            HostImage image;
            image.event = event;
            image.width = r->width;
            image.height = r->height;
            const auto *px = static_cast<const uint16_t *>(r->pixels);
            if (px) image.pixels.assign(px, px + size_t(r->width) * r->height);
            for (uint32_t i = 0; i < r->propertyCount; ++i) {
                const fpd::ImageProperty &p = r->properties[i];
                if (p.value.type == fpd::kValueText)
                    image.texts[p.id] = p.value.text;
                else
                    image.ints[p.id] = p.value.intValue;
            }
            images().push_back(std::move(image));
        }
        return 0;
    }
    // The bytes that the custom-ROM event 1014 carries.
    static std::vector<std::vector<uint8_t>> &blobs() {
        static std::vector<std::vector<uint8_t>> v;
        return v;
    }
    static std::vector<std::vector<uint8_t>> takeBlobs() {
        std::lock_guard<std::mutex> g(lock());
        std::vector<std::vector<uint8_t>> out;
        out.swap(blobs());
        return out;
    }
    static std::vector<std::u16string> takeDocuments() {
        std::lock_guard<std::mutex> g(lock());
        std::vector<std::u16string> out;
        out.swap(documents());
        return out;
    }
    static size_t imageCount() {
        std::lock_guard<std::mutex> g(lock());
        return images().size();
    }
    static std::vector<HostImage> takeImages() {
        std::lock_guard<std::mutex> g(lock());
        std::vector<HostImage> out;
        out.swap(images());
        return out;
    }
    static std::vector<HostEvent> take() {
        std::lock_guard<std::mutex> g(lock());
        std::vector<HostEvent> out;
        out.swap(list());
        return out;
    }
};

// Takes at most perCall bytes per write (all when 0); records each call.
class FakeConnection : public fpd::IFpdConnection {
public:
    struct Call {
        Bytes bytes;
        bool flag;
        bool broadcast;
    };
    bool connected = true;
    int perCall = 0;
    bool takeNothing = false;

    int Connect(int, const fpd::ConnAttrRecord *, fpd::IFpdConnDataSink *) override { return 0; }
    bool IsConnected() override { return connected; }
    void Close() override {}
    void Reset() override { ++resets; }
    int Write(const uint8_t *b, int n, bool flag) override { return take(b, n, flag, false); }
    int BroadcastWrite(const uint8_t *b, int n) override { return take(b, n, true, true); }
    int WriteData(const uint8_t *, int n) override { return n; }
    void SetLogLevel(int) override {}

    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> g(lock_);
        return calls_;
    }
    // The bytes of all calls joined.
    Bytes Written() {
        Bytes all;
        for (auto &c : Calls()) all.insert(all.end(), c.bytes.begin(), c.bytes.end());
        return all;
    }
    void Forget() {
        std::lock_guard<std::mutex> g(lock_);
        calls_.clear();
    }
    int resets = 0;

private:
    int take(const uint8_t *b, int n, bool flag, bool broadcast) {
        if (takeNothing) return 0;
        const int t = perCall > 0 && perCall < n ? perCall : n;
        std::lock_guard<std::mutex> g(lock_);
        calls_.push_back({Bytes(b, b + t), flag, broadcast});
        return t;
    }
    std::mutex lock_;
    std::vector<Call> calls_;
};

class E4UnderTest : public fpd::CDetectorE4 {
public:
    FakeConnection *fake = nullptr;
    bool realConnection = false;  // the loaded library's object instead of the fake
    // Files an answer as the receive path would, without its checks.
    bool File(const Bytes &frame) { return responses_.Push(fpd::CDataBlock(frame.data(), static_cast<uint32_t>(frame.size()))); }
    void Receive(const Bytes &frame) { OnData(frame.data(), static_cast<uint32_t>(frame.size())); }
    // True when an answer to cmd whose payload starts with the byte first is filed.
    bool Filed(uint8_t cmd, uint8_t first) {
        fpd::CDataBlock found;
        return responses_.FindFirst(
            [&](const fpd::CDataBlock &b) {
                if (!b.data) return false;
                fpd::e4::CE4Response answer(b.data, static_cast<uint16_t>(b.length));
                uint8_t v = 0;
                return answer.Cmd() == cmd && answer.ReadByte(v) && v == first;
            },
            found);
    }

    // Posts a marker behind every message queued so far. MarkerState() is the state the machine
    // was in when it came to the last marker, -1 until it has.
    void PostMarker() { PostFsm(++lastMarker_); }
    int MarkerState() const { return reachedMarker_ == lastMarker_ ? markerState_.load() : -1; }
    void OnUnhandledMessage(int state, int message) override {
        if (message > kMarkerBase) {
            markerState_ = state;
            reachedMarker_ = message;
            return;
        }
        fpd::CDetectorE4::OnUnhandledMessage(state, message);
    }

protected:
    fpd::IFpdConnection *Connection() const override { return realConnection ? fpd::CDetectorE4::Connection() : fake; }

private:
    static constexpr int kMarkerBase = 900000;  // no row takes these
    std::atomic<int> lastMarker_{kMarkerBase};
    std::atomic<int> reachedMarker_{0};
    std::atomic<int> markerState_{-1};
};

class PanelFixture : public ::testing::Test {
protected:
    boost::filesystem::path work;
    FakeConnection conn;
    E4UnderTest *det = nullptr;

    void SetUp() override {
        setenv("QUILLON_MODULE_PATH", PANEL_TEST_PEER_DIR ":" PANEL_CONNECTION_DIR, 1);
        work = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("e4det-%%%%-%%%%");
        boost::filesystem::create_directories(work);
        // The host adapter check's lock file is taken per test program, not across them.
        setenv("XDG_RUNTIME_DIR", work.string().c_str(), 1);
    }
    void TearDown() override {
        dumpLogOnFailure();
        if (det) fpd::DestroyDetectorObjT<E4UnderTest>(det);
        det = nullptr;
        boost::system::error_code ec;
        boost::filesystem::remove_all(work, ec);
    }
    void writeConfig(const std::string &extra, const std::string &connection) const {
        std::ofstream(work / "config.ini", std::ios::binary) << "[System]\nCfg_ConnImp=" << connection
                                                             << "\nCfg_CaliImp=PassCalibration\nCfg_LogLevel=0\n"
                                                             << extra;
    }
    // real: the connection library's object carries the requests instead of the fake.
    // T: the detector class made, E4UnderTest or a test's own class derived from it.
    template <class T = E4UnderTest> E4UnderTest *create(const std::string &extra = "", bool real = false) {
        writeConfig(extra, "FpdConnection");
        HostEvents::take();
        HostEvents::takeImages();
        HostEvents::takeDocuments();
        det = static_cast<E4UnderTest *>(fpd::CreateDetectorObjT<T>(
            (work.string() + "/").c_str(), &HostEvents::callback, 1, fpd::kAuthorityOem));
        if (det) {
            det->fake = &conn;
            det->realConnection = real;
        }
        return det;
    }
    // The messages of Detector.log, without time, level and thread; a message the log folded
    // into a count stands there as often as it was logged.
    std::vector<std::string> logLines() const {
        std::ifstream in(work / "Detector.log");
        std::vector<std::string> out;
        const std::string folded = "[the message above repeated ";
        for (std::string l; std::getline(in, l);) {
            size_t p = 0;
            for (int i = 0; i < 2 && p != std::string::npos; ++i) p = l.find("] ", p + 1);
            std::string message = p == std::string::npos ? l : l.substr(p + 2);
            if (message.rfind(folded, 0) == 0 && !out.empty()) {
                const std::string last = out.back();
                for (long n = std::atol(message.c_str() + folded.size()); n > 0; --n) out.push_back(last);
                continue;
            }
            out.push_back(std::move(message));
        }
        return out;
    }
    // Prints the driver's log when the test has failed so far.
    void dumpLogOnFailure() {
        if (!HasFailure()) return;
        std::ifstream in(work / "Detector.log");
        for (std::string l; std::getline(in, l);) std::printf("%s\n", l.c_str());
    }
    int logCount(const std::string &line) const {
        int n = 0;
        for (auto &l : logLines()) n += l == line;
        return n;
    }
};

// A safety bound of ms milliseconds widened by the factor QUILLON_TEST_TIME_SCALE gives (1 when
// unset), so that a slow machine widens every bound at once.
inline int Scaled(int ms) {
    static const double factor = [] {
        const char *text = std::getenv("QUILLON_TEST_TIME_SCALE");
        const double f = text ? std::atof(text) : 1.0;
        return f >= 1.0 ? f : 1.0;
    }();
    return static_cast<int>(ms * factor);
}

// Polls cond every 5 ms until it holds; false when the bound Scaled(ms) ran out first.
template <class F> bool WaitUntil(F cond, int ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Scaled(ms));
    for (;;) {
        if (cond()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// An answer of the panel: status and command code, payload from byte 12.
inline Bytes AckFrame(uint8_t seq, uint8_t status, uint8_t cmd, const Bytes &payload = {}) {
    Bytes f(14 + payload.size(), 0);
    const uint32_t len = static_cast<uint32_t>(payload.size()) + 5;
    f[0] = 0x55;
    f[1] = 0xAB;
    f[4] = 0x55;
    f[5] = static_cast<uint8_t>(len >> 8);
    f[6] = static_cast<uint8_t>(len);
    f[7] = seq;
    f[9] = status;
    f[10] = cmd;
    std::copy(payload.begin(), payload.end(), f.begin() + 12);
    f[f.size() - 1] = 0xAA;
    return f;
}

// A push frame: code at byte 9, payload from byte 10.
inline Bytes PushFrame(uint8_t code, const Bytes &payload) {
    Bytes f(12 + payload.size(), 0);
    const uint32_t len = static_cast<uint32_t>(f.size()) - 9;
    f[0] = 0x55;
    f[1] = 0xAB;
    f[2] = 0xA5;
    f[4] = 0x55;
    f[5] = static_cast<uint8_t>(len >> 8);
    f[6] = static_cast<uint8_t>(len);
    f[9] = code;
    std::copy(payload.begin(), payload.end(), f.begin() + 10);
    f[f.size() - 1] = 0xAA;
    return f;
}
