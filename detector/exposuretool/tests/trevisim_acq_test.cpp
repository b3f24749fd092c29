// The simulated core's acquisition and exposure-control answers, through the tool's binding.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "exposuretool/Factors.h"
#include "exposuretool/TobrinBinding.h"
#include "trevisim/Panel.h"

namespace exposuretool {
namespace {

struct Seen {
    int event = 0, param = 0;
    std::vector<uint8_t> data;
    ReceivedImage image;
    bool imageOk = false;
};

std::mutex gMutex;
std::condition_variable gCv;
std::vector<Seen> gSeen;
CTobrinBinding *gBinding = nullptr;

void OnEvent(int, int event, int, const char *, int param, int code, int length, void *data) {
    if (gBinding) gBinding->OnTaskResult(event, param, code);
    Seen s;
    s.event = event;
    s.param = param;
    if (event == 1001) s.imageOk = CopyImageEvent(data, length, s.image);
    else if (data && length > 0) s.data.assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + length);
    std::lock_guard<std::mutex> lock(gMutex);
    gSeen.push_back(std::move(s));
    gCv.notify_all();
}

class TreviSimAcq : public ::testing::Test {
protected:
    void SetUp() override {
        trevisim::Reset();
        {
            std::lock_guard<std::mutex> lock(gMutex);
            gSeen.clear();
        }
        setenv("QUILLON_MODULE_PATH", TREVISIM_DIR, 1);
        binding_ = std::make_unique<CTobrinBinding>();
        ASSERT_EQ(binding_->Load(), 0);
        ASSERT_EQ(binding_->CreateObject(".", &OnEvent), 0);
        gBinding = binding_.get();
    }
    void TearDown() override {
        binding_->DestroyObject();
        gBinding = nullptr;
        binding_.reset();
        unsetenv("QUILLON_MODULE_PATH");
    }
    // Waits for an event of the id and returns all events seen until then.
    std::vector<Seen> WaitFor(int event, int param) {
        std::unique_lock<std::mutex> lock(gMutex);
        gCv.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const Seen &s : gSeen)
                if (s.event == event && s.param == param) return true;
            return false;
        });
        return gSeen;
    }
    std::unique_ptr<CTobrinBinding> binding_;
};

TEST_F(TreviSimAcq, AcquisitionDeliversScriptedImageBeforeItsResult) {
    trevisim::ImageScript script;
    script.width = 20;
    script.height = 10;
    script.base = 4000;
    script.spread = 50;
    script.center = 4010;
    script.averageM = 321;
    script.marginLeft = 2;
    script.marginValue = 7;
    script.pixels.push_back({5, 6, 65000});
    trevisim::SetImage(script);
    for (int command : {1002, 1003}) {
        EXPECT_EQ(binding_->Invoke(command), 1);
        const std::vector<Seen> seen = WaitFor(4, command);
        size_t image = seen.size(), done = seen.size();
        for (size_t i = 0; i < seen.size(); ++i) {
            if (seen[i].event == 1001 && image == seen.size()) image = i;
            if (seen[i].event == 4 && seen[i].param == command) done = i;
        }
        ASSERT_LT(image, done) << command;
        const ReceivedImage &img = seen[image].image;
        ASSERT_TRUE(seen[image].imageOk);
        EXPECT_EQ(img.width, 20);
        EXPECT_EQ(img.center, 4010);
        EXPECT_EQ(img.averageM, std::vector<int>{321});
        EXPECT_EQ(img.pixels[6 * 20 + 5], 65000);
        EXPECT_EQ(img.pixels[3 * 20 + 1], 7);  // margin
        EXPECT_EQ(img.pixels, trevisim::RenderImage(script));
        for (int x = 2; x < 20; ++x) {
            if (x != 5) {
                EXPECT_NEAR(img.pixels[6 * 20 + x], 4000, 50);
            }
        }
        std::lock_guard<std::mutex> lock(gMutex);
        gSeen.clear();
    }
}

TEST_F(TreviSimAcq, CorrectOptionStoredOrRefused) {
    trevisim::SetAttrInt(5022, 0);
    EXPECT_EQ(binding_->InvokeCorrectOption(21), 1);
    WaitFor(4, 6);
    EXPECT_EQ(trevisim::AttrInt(5022), 21);
    trevisim::FailCommand(6, 1234);
    EXPECT_EQ(binding_->InvokeCorrectOption(22), 1);
    WaitFor(5, 6);
    EXPECT_EQ(trevisim::AttrInt(5022), 21);
}

TEST_F(TreviSimAcq, BlocksStoredAndAnsweredByteForByte) {
    std::vector<uint8_t> block(232);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
    EXPECT_EQ(binding_->ZorbRequestAndWait(1795, uint32_t(block.size()), block.data(), 10000), 0);
    std::vector<uint8_t> stored;
    ASSERT_TRUE(trevisim::ZorbBlock(1795, stored));
    EXPECT_EQ(stored, block);
    const auto journal = trevisim::Journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().blocks.at(0), block);
    // The query reads the stored block back, before its result.
    uint8_t zero = 0;
    EXPECT_EQ(binding_->ZorbRequestAndWait(2049, 1, &zero, 10000), 0);
    std::vector<Seen> seen = WaitFor(2019, 2049);
    bool answered = false;
    for (const Seen &s : seen)
        if (s.event == 2019 && s.param == 2049) answered = s.data == block;
    EXPECT_TRUE(answered);
    // A scripted answer wins; an unwritten table answers zeros of its size.
    trevisim::SetZorbAnswer(2055, {1, 2, 3});
    EXPECT_EQ(binding_->ZorbRequestAndWait(2055, 1, &zero, 10000), 0);
    EXPECT_EQ(binding_->ZorbRequestAndWait(2050, 1, &zero, 10000), 0);
    seen = WaitFor(2019, 2050);
    for (const Seen &s : seen) {
        if (s.event == 2019 && s.param == 2055) {
            EXPECT_EQ(s.data, (std::vector<uint8_t>{1, 2, 3}));
        }
        if (s.event == 2019 && s.param == 2050) {
            EXPECT_EQ(s.data, std::vector<uint8_t>(256, 0));
        }
    }
}

}  // namespace
}  // namespace exposuretool
