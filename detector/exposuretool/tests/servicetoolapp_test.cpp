#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "exposuretool/ServiceToolApp.h"
#include "fpd/Log.h"
#include "trevisim/Panel.h"

namespace exposuretool {
namespace {

TEST(PageRules, ConnectionAndCorrectionRun) {
    struct Case {
        Page page;
        int state;
        bool correction;
        PageSwitch expected;
    } cases[] = {
        {Page::Diagnosis, 0, false, PageSwitch::Ignore}, {Page::Factor, 0, false, PageSwitch::Ignore},
        {Page::SyncBox, 0, false, PageSwitch::Show},     {Page::Connection, 0, false, PageSwitch::Show},
        {Page::Diagnosis, 2, false, PageSwitch::Show},   {Page::Factor, 1, false, PageSwitch::Show},
        {Page::Diagnosis, 1, true, PageSwitch::Show},    {Page::Connection, 1, true, PageSwitch::Refuse},
        {Page::SyncBox, 1, true, PageSwitch::Refuse},    {Page::Factor, 1, true, PageSwitch::Refuse},
        {Page::Wireless, 0, false, PageSwitch::Ignore},  {Page::Config, 1, true, PageSwitch::Refuse},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecidePageSwitch(c.page, c.state, c.correction), c.expected)
            << int(c.page) << " " << c.state << " " << c.correction;
}

TEST(StatusLineTest, StampBeforeTheText) {
    const boost::posix_time::ptime t(boost::gregorian::date(2026, 3, 7), boost::posix_time::time_duration(9, 5, 4));
    EXPECT_EQ(StatusLine(t, "Device is break"), "2026/3/7 09:05:04:Device is break");
    EXPECT_EQ(StatusLine(t, ""), "2026/3/7 09:05:04:");
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        trevisim::Reset();
        setenv("QUILLON_MODULE_PATH", TREVISIM_DIR ":" QUENBY_DIR, 1);
        log_ = std::make_unique<CLog>(u"ExposureTool.log");
        app_ = std::make_unique<CServiceToolApp>(log_.get());
        app_->SetPoster([this](int message, int wparam) {
            std::lock_guard<std::mutex> lock(postedMutex_);
            posted_.emplace_back(message, wparam);
        });
    }
    void TearDown() override {
        app_.reset();
        log_.reset();
        unsetenv("QUILLON_MODULE_PATH");
    }
    void Connect() {
        ASSERT_EQ(MakeBinding(log_.get(), [](const fpd::ScanRecord *) {}, app_->binding), 0);
        ASSERT_EQ(app_->binding->CreateObject(".", &CServiceToolApp::SdkCallback), 0);
        ASSERT_EQ(app_->binding->InvokeAndWait(kCmdConnect, 5000), 0);
        app_->connectionState = 1;
    }
    bool WaitForStatus(const std::string &text) {
        for (int i = 0; i < 300; ++i) {
            if (app_->Status() == text) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool Posted(int message, int wparam) {
        std::lock_guard<std::mutex> lock(postedMutex_);
        for (const auto &p : posted_)
            if (p.first == message && p.second == wparam) return true;
        return false;
    }
    std::string LogText() {
        log_.reset();
        std::ifstream in("ExposureTool.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::unique_ptr<CLog> log_;
    std::unique_ptr<CServiceToolApp> app_;
    std::mutex postedMutex_;
    std::vector<std::pair<int, int>> posted_;
};

TEST_F(AppTest, UnplugAndTheCoresReconnection) {
    trevisim::SetAttrInt(2124, 17);
    Connect();
    app_->LinkWatch();
    EXPECT_EQ(app_->connectionState, 1);
    trevisim::Unplug();
    app_->LinkWatch();
    EXPECT_EQ(app_->connectionState, 2);
    EXPECT_EQ(app_->Status(), "Device is break");
    EXPECT_TRUE(Posted(kMsgStatus, 0));
    trevisim::Replug();
    EXPECT_TRUE(WaitForStatus("Connection recovery"));
    EXPECT_EQ(app_->connectionState, 1);
    EXPECT_EQ(app_->dynamicFactor, 1);
}

TEST_F(AppTest, EventsOutsideTheTableAreLoggedAsNoDefine) {
    app_->OnSdkEvent(1, 1007, 0, "", 0, 0, 0, nullptr);
    app_->OnSdkEvent(1, 4, 0, "", 9999, 0, 0, nullptr);
    const std::string text = LogText();
    EXPECT_NE(text.find("receive event[1007]:NoDefine"), std::string::npos) << text;
    EXPECT_NE(text.find("event[4]:Evt_TaskResult_Succeed, command[9999]:NoDefine"), std::string::npos) << text;
}

TEST_F(AppTest, RegionDataFromTheCoreLandsInTheCells) {
    Connect();
    GeometryInput in;
    in.product = 11, in.width = 2816, in.height = 3528, in.pitch = 1;
    in.gate = 600, in.cell = 704, in.top = 564, in.bottom = 564, in.gridShown = true;
    app_->cells.SetupGeometry(in);
    std::vector<uint8_t> mask(24, 0);
    mask[3] = 1;
    trevisim::SetRegionAnswer(180, 704, mask);
    ASSERT_EQ(app_->binding->InvokeAndWait(kCmdQueryZorbActiveRegions, 5000), 0);
    for (int i = 0; i < 300 && !Posted(kMsgAngle, 180); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(Posted(kMsgAngle, 180));
    uint8_t display[kMaskBytes], detector[kMaskBytes];
    app_->cells.DisplayMask(display);
    app_->cells.DetectorMask(detector);
    EXPECT_EQ(display[3], 1);
    EXPECT_EQ(detector[3], 0);
    EXPECT_EQ(detector[23 - 3], 1);  // turned back by 180 degrees
}

TEST_F(AppTest, RequestDataOnlyUpdatesVisiblePages) {
    PageHooks hooks;
    float received = 0;
    bool visible = false;
    hooks.connectionVisible = [&visible] { return visible; };
    hooks.connectionRequestData = [&received](int code, const uint8_t *data, int length) {
        if (code == 1536 && length >= 4) std::memcpy(&received, data, 4);
    };
    app_->SetHooks(hooks);
    const float value = 1234.5f;
    app_->OnSdkEvent(1, 2019, 0, "", 1536, 0, 4, &value);
    EXPECT_EQ(app_->Status(), "Receive request data.");
    EXPECT_FALSE(Posted(kMsgStatus, 0));
    EXPECT_EQ(received, 0.f);
    visible = true;
    app_->OnSdkEvent(1, 2019, 0, "", 1536, 0, 4, &value);
    EXPECT_TRUE(Posted(kMsgStatus, 0));
    EXPECT_EQ(received, 1234.5f);
}

}  // namespace
}  // namespace exposuretool
