#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "exposuretool/NameTables.h"
#include "exposuretool/TobrinBinding.h"
#include "trevisim/Panel.h"

namespace exposuretool {
namespace {

CTobrinBinding *gBinding = nullptr;
std::atomic<int> gScanned{0};
char gScanName[64];

void OnEvent(int, int event, int, const char *, int param1, int param2, int, void *) {
    if (gBinding) gBinding->OnTaskResult(event, param1, param2);
}

void OnScan(const fpd::ScanRecord *record) {
    std::memcpy(gScanName, record->name, sizeof gScanName);
    ++gScanned;
}

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildNameTables();
        trevisim::Reset();
        setenv("QUILLON_MODULE_PATH", TREVISIM_DIR, 1);
    }
    void TearDown() override {
        gBinding = nullptr;
        unsetenv("QUILLON_MODULE_PATH");
    }
    // A loaded binding with a created object.
    std::unique_ptr<CTobrinBinding> Connected() {
        auto binding = std::make_unique<CTobrinBinding>();
        EXPECT_EQ(binding->Load(), 0);
        EXPECT_EQ(binding->CreateObject(".", &OnEvent), 0);
        EXPECT_GT(binding->Handle(), 0);
        gBinding = binding.get();
        return binding;
    }
};

TEST(NameTables, KnownAndUnknownIds) {
    BuildNameTables();
    EXPECT_EQ(CommandName(3056), u"Cmd_Zorb_Request");
    EXPECT_EQ(CommandName(10001), u"Cmd_Debug_ReadCRC");
    EXPECT_EQ(CommandName(9999), u"NoDefine");
    EXPECT_EQ(EventName(2017), u"Evt_ZorbActiveRegionData");
    EXPECT_EQ(EventName(1007), u"NoDefine");
}

TEST_F(BindingTest, LoadCodes) {
    struct Case {
        const char *path;
        int expected;
    } cases[] = {
        {"/nonexistent-folder", kErrModuleMissing},
        {TREVISIM_NO_STATE_DIR, kErrEntryMissing},
        {TREVISIM_DIR, 0},
    };
    for (const Case &c : cases) {
        setenv("QUILLON_MODULE_PATH", c.path, 1);
        CTobrinBinding binding;
        EXPECT_EQ(binding.Load(), c.expected) << c.path;
        EXPECT_EQ(binding.IsLoaded(), c.expected == 0) << c.path;
    }
}

TEST_F(BindingTest, RealCoreLoadsAndHasNoSyncBox) {
    setenv("QUILLON_MODULE_PATH", TOBRIN_DIR, 1);
    CTobrinBinding binding;
    ASSERT_EQ(binding.Load(), 0);
    int box = 0, state = 0;
    EXPECT_EQ(binding.syncBoxCreate(0, &box), kErrEntryMissing);
    EXPECT_EQ(binding.syncBoxGetState(box, &state), kErrEntryMissing);
    EXPECT_EQ(binding.ErrorText(kErrEntryMissing), "Function not implemented.");
}

TEST_F(BindingTest, UnloadedBindingCallsNothing) {
    CTobrinBinding binding;
    EXPECT_EQ(binding.Invoke(kCmdConnect), kErrNotLoaded);
    EXPECT_EQ(binding.InvokeAndWait(kCmdConnect, 100), kErrNotLoaded);
    EXPECT_EQ(binding.SetAttrInt(5002, 1), kErrNotLoaded);
    EXPECT_EQ(binding.SetAttrText(5001, "x"), kErrNotLoaded);
    char area[512];
    std::memset(area, 'x', sizeof area);
    EXPECT_EQ(binding.GetAttr(5001, area), kErrNotLoaded);
    EXPECT_EQ(area[0], 0);
    EXPECT_TRUE(trevisim::Journal().empty());
}

TEST_F(BindingTest, WaitsForPendingResultsOnly) {
    auto binding = Connected();
    trevisim::CompleteAtOnce(kCmdWriteUserROM);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(binding->InvokeAndWait(kCmdWriteUserROM, 5000), 0);
    // Half the wait it was given: a result already there is not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));

    trevisim::SilenceCommand(kCmdDisconnect);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(binding->InvokeAndWait(kCmdDisconnect, 300), kErrWaitTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    trevisim::FailCommand(kCmdZorbRequest, 1013);
    EXPECT_EQ(binding->ZorbRequestAndWait(0xC50500, 0, nullptr, 5000), 1013);
    EXPECT_EQ(binding->ErrorText(1013), "The operation is not supported in current mode");

    trevisim::DelayCommand(kCmdConnect, 200);
    EXPECT_EQ(binding->InvokeAndWait(kCmdConnect, 5000), 0);
    EXPECT_EQ(binding->GetAttrInt(5002), 1);
}

TEST_F(BindingTest, ResultOfAnotherCommandIsStoredButDoesNotWake) {
    auto binding = Connected();
    trevisim::SilenceCommand(kCmdWriteUserROM);
    std::thread other([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        trevisim::PushEvent(kEvtTaskFailed, kCmdConnect, 32);
    });
    EXPECT_EQ(binding->InvokeAndWait(kCmdWriteUserROM, 500), kErrWaitTimeout);
    other.join();
    EXPECT_EQ(binding->Result(), 32);
    EXPECT_EQ(binding->PendingCommand(), kCmdWriteUserROM);
}

TEST_F(BindingTest, AttributesAndTexts) {
    auto binding = Connected();
    trevisim::SetAttrText(5001, "/work/dir");
    trevisim::SetAttrFloat(501, 2.5f);
    char area[512];
    ASSERT_EQ(binding->GetAttr(501, area), 0);
    float f = 0;
    std::memcpy(&f, area, 4);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(binding->GetAttrText(5001), "/work/dir");
    // A failed read leaves an empty text, not what the area held.
    std::memset(area, 'x', sizeof area);
    EXPECT_NE(binding->GetAttr(7777, area), 0);
    EXPECT_EQ(area[0], 0);
    EXPECT_EQ(area[511], 0);
    EXPECT_EQ(binding->SetAttrText(5001, nullptr), kErrNullText);
    EXPECT_EQ(binding->SetAttrText(5001, "/other"), 0);
    EXPECT_EQ(trevisim::AttrText(5001), "/other");
}

TEST_F(BindingTest, RegionBlockAndSensitivityTravelAsParameters) {
    auto binding = Connected();
    uint8_t block[kRegionBlockBytes] = {};
    block[0] = 0xC0;
    block[1] = 0x02;
    block[2] = 1;
    EXPECT_EQ(binding->InvokeSetRegionsAndWait(block, 90, 5000), 0);
    int value = 0;
    std::vector<uint8_t> stored;
    ASSERT_TRUE(trevisim::LastRegions(value, stored));
    EXPECT_EQ(value, 90);
    ASSERT_EQ(stored.size(), size_t(kRegionBlockBytes));
    EXPECT_EQ(std::memcmp(stored.data(), block, kRegionBlockBytes), 0);

    uint8_t kv[2] = {70, 0};
    EXPECT_EQ(binding->ReadSensitivity(kv), 1);
    const auto journal = trevisim::Journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().id, kCmdZorbRequest);
    EXPECT_EQ(journal.back().ints, std::vector<int>{kZorbReadSensitivity});
    const std::vector<std::vector<uint8_t>> sent = {{70, 0}};
    EXPECT_EQ(journal.back().blocks, sent);
}

TEST_F(BindingTest, MakeBindingRegistersTheScanCallback) {
    std::unique_ptr<CTobrinBinding> binding;
    setenv("QUILLON_MODULE_PATH", "/nonexistent-folder", 1);
    EXPECT_EQ(MakeBinding(nullptr, &OnScan, binding), kErrModuleMissing);
    EXPECT_EQ(binding, nullptr);
    setenv("QUILLON_MODULE_PATH", TREVISIM_DIR, 1);
    ASSERT_EQ(MakeBinding(nullptr, &OnScan, binding), 0);
    ASSERT_NE(binding, nullptr);
    trevisim::SetScanEntries({{1, "TreviPanel", "127.0.0.9"}});
    gScanned = 0;
    binding->scanOnce(0);
    for (int i = 0; i < 200 && gScanned == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(gScanned, 1);
    EXPECT_STREQ(gScanName, "TreviPanel");
}

}  // namespace
}  // namespace exposuretool
