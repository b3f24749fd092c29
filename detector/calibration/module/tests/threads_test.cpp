// The host's other thread calling the object while its image thread pushes the frames of a gain
// or pre-offset flow: each call sees a push whole, no frame is lost or comes back twice, and the
// flow ends with the template an undisturbed run of the same frames makes, or with none when the
// call ended the flow.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/filesystem.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include "TestProducts.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/DynamicCalibration.h"
#include "quillon/testing/TestSupport.h"
#include "testhost/CalibrationTestHost.h"

namespace fs = boost::filesystem;

namespace {

constexpr int kW = 16, kH = 12, kFrames = 3;
constexpr int kAttrCurrentOption = 5022;

// A host that can hold the next push inside, at its first read of the correction option or in
// its hand-back, until the test lets it go; or that calls the object back from that hand-back.
class HoldingHost : public morvane_test::CalibrationTestHost {
public:
    enum Where { kNowhere, kOptionRead, kHandBack };
    void ArmHold(Where where) { armed_ = where; }
    void ArmCallBack(std::function<void()> call) {
        callBack_ = std::move(call);
        callBackArmed_ = true;
    }
    void WaitInside() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return inside_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    bool GetAttr(int attrId, fpd::AttrValue *value) override {
        if (attrId == kAttrCurrentOption) HoldIfArmed(kOptionRead);
        return CalibrationTestHost::GetAttr(attrId, value);
    }
    int CorrectFinished(uint8_t ok, const uint16_t *pixels, int length, const fpd::FrameInfo *info,
                        int32_t reserved) override {
        HoldIfArmed(kHandBack);
        const int code = CalibrationTestHost::CorrectFinished(ok, pixels, length, info, reserved);
        if (callBackArmed_.exchange(false)) callBack_();
        return code;
    }

private:
    void HoldIfArmed(Where where) {
        Where expected = where;
        if (!armed_.compare_exchange_strong(expected, kNowhere)) return;
        std::unique_lock<std::mutex> lock(mutex_);
        inside_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return released_; });
    }
    std::atomic<Where> armed_{kNowhere};
    std::atomic<bool> callBackArmed_{false};
    std::function<void()> callBack_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool inside_ = false, released_ = false;
};

// The object with the address of the lock each of its operations runs under.
class ProbedCalibration : public morvane::CDynamicCalibration {
public:
    const void *OperationLock() const { return &objectLock_; }
};

// Whether thread tid of this process sleeps in a futex wait on the word at address (a
// mutex's futex word is its first).
bool SleepsOn(long tid, const void *address) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    std::string word;
    if (!(file >> number >> word) || number != SYS_futex) return false;
    return std::stoull(word, nullptr, 16) == reinterpret_cast<std::uintptr_t>(address);
}

std::vector<uint16_t> Frame(int k) {
    std::vector<uint16_t> pixels(kW * kH);
    for (int i = 0; i < kW * kH; ++i) pixels[size_t(i)] = uint16_t(1500 + 100 * k + i % 7 + (i / kW) % 3);
    return pixels;
}

enum class Moment { None, BeforeTheFirstPush, MidPush, InAHandBack, FromTheHandBack, AfterTheLastPush, Repeated };

struct Entry {
    const char *name;
    bool endsTheFlow;
    void (*call)(morvane::CCalibration &);
};

const Entry kEntries[] = {
    {"Abort", true, [](morvane::CCalibration &o) { o.Abort(); }},
    {"AbortGeneration", true, [](morvane::CCalibration &o) { o.AbortGeneration(); }},
    {"PrepareCorrection", true, [](morvane::CCalibration &o) { o.PrepareCorrection(0, 0, false); }},
    {"ResetImageArrivalMap", false, [](morvane::CCalibration &o) { o.ResetImageArrivalMap(); }},
    {"SetLogLevel", false, [](morvane::CCalibration &o) { o.SetLogLevel(4); }},
    {"SwitchSubset", false, [](morvane::CCalibration &o) { o.SwitchSubset(u"Other"); }},
    {"GetGainTemplatePath", false,
     [](morvane::CCalibration &o) {
         char16_t buffer[512] = {};
         o.GetGainTemplatePath(buffer);
     }},
};

struct Outcome {
    int generated = -1;
    std::vector<uint32_t> returned;  // frame numbers handed back, in order
    bool allOk = true;
    std::string templates;  // empty: no template in the work folder
    // A call made while a push was held: it returned before the push went on; it returned after.
    bool returnedWhileHeld = false, returnedAfterRelease = true;
};

class HostThreadsTest : public ::testing::Test {
protected:
    void SetUp() override { base = fs::temp_directory_path() / fs::unique_path("morvane-threads-%%%%-%%%%"); }
    void TearDown() override {
        boost::system::error_code ec;
        fs::remove_all(base, ec);
    }

    // gain: light frames, each handed back and selected; otherwise the pre-offset flow's dark
    // frames, kept and not handed back.
    Outcome Run(bool gain, const Entry *entry, Moment moment, const std::string &row) {
        const fs::path work = base / row;
        fs::create_directories(work / "Correct" / "Default");
        std::ofstream((work / "calib.ini").string())
            << "[gain]\nCfg_MaxGainPoints=1\nCfg_MaxGainFramesInPoint=" << kFrames
            << "\n[offset]\nCfg_PreOffsetTotalFrames=" << kFrames << "\n";
        HoldingHost host;
        host.Override(2001, PlainTestProduct());
        Outcome out;
        {
            ProbedCalibration object;
            object.SetFreeSpaceSource([](const std::string &, uint64_t &bytes) {
                bytes = uint64_t(1) << 40;
                return true;
            });
            const std::u16string dir = fpd::StringToWString(work.string());
            EXPECT_EQ(object.Init(&host, kW, kH, kW, kH, dir.c_str(), u"", 0), 0);
            EXPECT_EQ(object.PrepareCorrection(0, 0, false), 0);
            EXPECT_EQ(gain ? object.PrepareGainGeneration() : object.PreparePreOffsetGeneration(), 0);
            auto onHostThread = [&] { std::thread([&] { entry->call(object); }).join(); };
            std::atomic<bool> pushing{true};
            std::thread repeating;
            if (moment == Moment::BeforeTheFirstPush) onHostThread();
            if (moment == Moment::Repeated)
                repeating = std::thread([&] {
                    do entry->call(object);
                    while (pushing);
                });
            for (int k = 1; k <= kFrames; ++k) {
                const std::vector<uint16_t> pixels = Frame(k);
                fpd::FrameInfo info{};
                info.imageType = gain ? fpd::kFrameLight : fpd::kFrameDarkBefore;
                info.frameNumber = uint32_t(k);
                auto push = [&] { object.PushImage(pixels.data(), kW * kH * 2, &info); };
                if (k == 2 && moment == Moment::FromTheHandBack) {
                    host.ArmCallBack([&] { entry->call(object); });
                    push();
                } else if (k == 2 && (moment == Moment::MidPush || moment == Moment::InAHandBack)) {
                    host.ArmHold(moment == Moment::MidPush ? HoldingHost::kOptionRead : HoldingHost::kHandBack);
                    std::thread image(push);
                    host.WaitInside();
                    std::promise<long> started;
                    std::future<void> done = std::async(std::launch::async, [&] {
                        started.set_value(::syscall(SYS_gettid));
                        entry->call(object);
                    });
                    // The push stays held until the call has returned or sleeps on the object's
                    // lock: a call that does not wait is seen returning however slowly it runs.
                    const long caller = started.get_future().get();
                    const auto bound = std::chrono::steady_clock::now() +
                                       quillon::testing::scaled(std::chrono::milliseconds(10000));
                    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
                           !SleepsOn(caller, object.OperationLock()) && std::chrono::steady_clock::now() < bound) {
                    }
                    out.returnedWhileHeld = done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                    if (!out.returnedWhileHeld && !SleepsOn(caller, object.OperationLock()))
                        ADD_FAILURE() << "the call neither returned nor waited for the push";
                    host.Release();
                    image.join();
                    out.returnedAfterRelease =
                        done.wait_for(quillon::testing::scaled(std::chrono::milliseconds(10000))) ==
                        std::future_status::ready;
                    if (!out.returnedAfterRelease) ADD_FAILURE() << "the call never returned";
                    done.wait();
                } else {
                    push();
                }
                if (gain) object.SelectLatelyFrameForGain(0, k - 1);
            }
            pushing = false;
            if (repeating.joinable()) repeating.join();
            if (moment == Moment::AfterTheLastPush) onHostThread();
            out.generated = gain ? object.GenerateGainTemplate() : object.GeneratePreOffsetTemplate();
        }
        for (const auto &f : host.finished) {
            out.returned.push_back(f.info.frameNumber);
            out.allOk = out.allOk && f.ok;
        }
        // The template files the flow left (the kept frames of the selections are not templates):
        // their names and data blocks (the headers carry their creation times).
        for (fs::recursive_directory_iterator it(work), end; it != end; ++it) {
            if (!fs::is_regular_file(it->path()) || it->path().parent_path().filename() == "gainframes") continue;
            fpd::CGainTemplateFile gainFile;
            fpd::CCommonTemplateFile offsetFile;
            const std::string path = it->path().string();
            const std::vector<fpd::CDataBlock> *blocks = gainFile.LoadFromFile(path) == 0     ? &gainFile.blocks
                                                         : offsetFile.LoadFromFile(path) == 0 ? &offsetFile.blocks
                                                                                              : nullptr;
            if (!blocks) continue;
            out.templates += it->path().filename().string() + ":";
            for (const fpd::CDataBlock &b : *blocks)
                out.templates.append(reinterpret_cast<const char *>(b.data), b.length);
        }
        return out;
    }

    fs::path base;
};

// Every entry point at every moment, in the gain and the pre-offset flow: the host's call waits
// for the push inside and returns once it is done; every frame comes back once (in the
// pre-offset flow only those pushed after the flow ended); the flow ends with no template, or
// with the undisturbed run's template.
TEST_F(HostThreadsTest, ACallWhileImagesArePushedSeesEachPushWholeAndEndsWithTheUndisturbedTemplateOrNone) {
    const std::vector<uint32_t> allFrames = {1, 2, 3};
    const struct {
        Moment moment;
        const char *name;
        std::vector<uint32_t> afterTheEnd;  // frames pushed after an ending call
    } moments[] = {{Moment::BeforeTheFirstPush, "before the first push", {1, 2, 3}},
                   {Moment::MidPush, "mid-push", {3}},
                   {Moment::InAHandBack, "while a push hands its frame back", {3}},
                   {Moment::FromTheHandBack, "from the sink during a push", {3}},
                   {Moment::AfterTheLastPush, "after the last push", {}},
                   {Moment::Repeated, "repeated while pushing", {}}};
    int row = 0;
    for (const bool gain : {true, false}) {
        const Outcome reference = Run(gain, nullptr, Moment::None, "row" + std::to_string(++row));
        SCOPED_TRACE(gain ? "gain flow" : "pre-offset flow");
        ASSERT_EQ(reference.generated, 0);
        ASSERT_FALSE(reference.templates.empty()) << "no template was written";
        ASSERT_EQ(reference.returned, gain ? allFrames : std::vector<uint32_t>{});
        for (const Entry &entry : kEntries) {
            for (const auto &m : moments) {
                // Nothing is handed back in the pre-offset flow.
                if (!gain && (m.moment == Moment::InAHandBack || m.moment == Moment::FromTheHandBack)) continue;
                SCOPED_TRACE(std::string(entry.name) + ", " + m.name);
                const Outcome o = Run(gain, &entry, m.moment, "row" + std::to_string(++row));
                if (gain) {
                    EXPECT_EQ(o.returned, allFrames) << "a frame lost or handed back twice";
                } else if (!entry.endsTheFlow) {
                    EXPECT_EQ(o.returned, std::vector<uint32_t>{});
                } else if (m.moment == Moment::Repeated) {
                    // Those after the flow ended, whenever that was: the last ones, each once.
                    const std::size_t n = std::min(o.returned.size(), allFrames.size());
                    EXPECT_EQ(o.returned, std::vector<uint32_t>(allFrames.end() - std::ptrdiff_t(n), allFrames.end()));
                } else {
                    EXPECT_EQ(o.returned, m.afterTheEnd);
                }
                EXPECT_TRUE(o.allOk);
                EXPECT_FALSE(o.returnedWhileHeld) << "the call returned while a push was inside";
                EXPECT_TRUE(o.returnedAfterRelease);
                if (entry.endsTheFlow) {
                    EXPECT_EQ(o.generated, 5);
                    EXPECT_TRUE(o.templates.empty()) << "a template of an ended flow";
                } else {
                    EXPECT_EQ(o.generated, 0);
                    EXPECT_TRUE(o.templates == reference.templates) << "the template differs from the undisturbed one";
                }
            }
        }
    }
}

}  // namespace
