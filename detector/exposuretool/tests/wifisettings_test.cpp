/*
 * Checks the wireless settings from the channel table through the form's refusals to the write
 * itself. The write tests load the binding over the simulated core and read the result from its
 * attributes and call journal. A static event handler passes task results back to the binding, so
 * the fixture has to publish its pointer before the core object is created.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "exposuretool/TobrinBinding.h"
#include "exposuretool/WifiSettings.h"
#include "fpd/Log.h"
#include "trevisim/Panel.h"

namespace exposuretool {
namespace {

TEST(WifiChannelsTest, TableRows) {
    struct Case {
        const char *country;
        int band, bandwidth;
        std::vector<int> channels;
    } cases[] = {
        {"KR", 0, 1, {}},
        {"KR", 0, 2, {}},
        {"US", 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"JP", 0, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"CN", 1, 2, {153, 161}},
        {"RU", 1, 0, {36, 40, 44, 48, 149, 153, 157, 161, 165}},
        {"WW", 0, 2, {5, 6, 7, 8, 9, 10, 11}},
    };
    const auto &countries = WifiCountries();
    ASSERT_EQ(countries.size(), size_t(kCountryCount));
    // The whole list is compared, so order counts too. KR has no channels in band 0 at bandwidth 1
    // or 2, which is a valid empty row.
    for (const Case &c : cases) {
        const int index = int(std::find(countries.begin(), countries.end(), c.country) - countries.begin());
        EXPECT_EQ(WifiChannels(index, c.band, c.bandwidth), c.channels) << c.country << c.band << c.bandwidth;
    }
    EXPECT_TRUE(WifiChannels(12, 0, 0).empty());
}

// The checks run in the order country, bandwidth, channel, and the first failure gives the text.
// Index 0 is refused for KR at bandwidth 1 but accepted at bandwidth 0.
TEST(WifiChannelsTest, MissingSelectionsAreRefused) {
    WifiForm form;
    EXPECT_EQ(WifiFormRefusal(form), "Invalid Country Code!");
    form.country = 6;  // KR
    EXPECT_EQ(WifiFormRefusal(form), "Invalid Bandwidth!");
    form.bandwidth = 1;
    form.channelIndex = 0;
    EXPECT_EQ(WifiFormRefusal(form), "Invalid Channel!");
    form.bandwidth = 0;
    EXPECT_EQ(WifiFormRefusal(form), "");
}

class WifiWriteTest : public ::testing::Test {
protected:
    static void OnEvent(int, int event, int, const char *, int param, int code, int, void *) {
        if (binding_) binding_->OnTaskResult(event, param, code);
    }
    // The log is made before the binding that keeps using it, and binding_ is set before
    // CreateObject so that early events find their target.
    void SetUp() override {
        trevisim::Reset();
        setenv("QUILLON_MODULE_PATH", TREVISIM_DIR, 1);
        log_ = std::make_unique<CLog>(u"ExposureTool.log");
        owned_ = std::make_unique<CTobrinBinding>(log_.get());
        binding_ = owned_.get();
        ASSERT_EQ(owned_->Load(), 0);
        ASSERT_EQ(owned_->CreateObject(".", &OnEvent), 0);
    }
    // The binding goes before its log. Resetting an empty pointer does nothing, so a test may
    // already have released both.
    void TearDown() override {
        owned_.reset();
        binding_ = nullptr;
        log_.reset();
    }
    // Ids come back once each and sorted, so repeated writes and their order do not show here.
    std::set<int> WrittenAttrs() {
        std::set<int> ids;
        for (const auto &e : trevisim::Journal())
            if (e.call == "SetAttr") ids.insert(e.id);
        return ids;
    }
    static CTobrinBinding *binding_;
    std::unique_ptr<CLog> log_;
    std::unique_ptr<CTobrinBinding> owned_;
};
CTobrinBinding *WifiWriteTest::binding_ = nullptr;

TEST_F(WifiWriteTest, RouterModeWritesOnlyProfileZero) {
    WifiForm form;
    form.apMode = false;
    form.ssid = "clinic";
    form.key = "s3cret-key";
    form.country = 9, form.band = 0, form.bandwidth = 0, form.channelIndex = 20;  // past the row's end
    EXPECT_EQ(WriteWifiSettings(*owned_, form, 0), "Wifi settings modified");
    EXPECT_EQ(WrittenAttrs(), (std::set<int>{4503, 4504, 4505, 4506, 4507, 4508, 4509, 4510, 4511, 4512, 4513}));
    EXPECT_EQ(trevisim::AttrInt(kWifiClientCount), 1);
    EXPECT_EQ(trevisim::AttrInt(kWifiClientCurrent), 0);
    EXPECT_EQ(trevisim::AttrText(kWifiClientKey0), "s3cret-key");
    EXPECT_EQ(trevisim::AttrInt(kWifiApMode), 0);
    // Index 20 lies beyond the eleven US channels of band 0, and the write settles on channel 1.
    EXPECT_EQ(trevisim::AttrInt(kWifiChannel), 1);
    const auto journal = trevisim::Journal();
    ASSERT_GE(journal.size(), 2u);
    // Command 2023 must come directly before 2024, with both after the attribute writes.
    EXPECT_EQ(journal[journal.size() - 2].id, 2023);
    EXPECT_EQ(journal.back().id, 2024);
    // Releasing the log closes its file, so the text read below is complete. It must not contain
    // the key.
    owned_.reset();
    binding_ = nullptr;
    log_.reset();
    std::ifstream in("ExposureTool.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("s3cret-key"), std::string::npos);
}

TEST_F(WifiWriteTest, ApModeAndARefusedWrite) {
    WifiForm form;
    form.ssid = "panel-ap";
    form.key = "k";
    form.country = 0, form.band = 1, form.bandwidth = 1, form.channelIndex = 1;
    trevisim::FailCommand(2023, 1013);
    // The refused command decides the text, yet the attributes were already set by then, as the
    // following checks show.
    EXPECT_EQ(WriteWifiSettings(*owned_, form, 0), "The operation is not supported in current mode");
    EXPECT_EQ(trevisim::AttrInt(kWifiApMode), 1);
    EXPECT_EQ(trevisim::AttrText(kWifiApSsid), "panel-ap");
    EXPECT_EQ(trevisim::AttrInt(kWifiChannel), 157);
    EXPECT_EQ(trevisim::AttrInt(kWifiFrequency), 1);
    EXPECT_EQ(WrittenAttrs().count(kWifiClientCount), 0u);
}

}  // namespace
}  // namespace exposuretool
