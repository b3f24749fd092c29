/*
 * Checks how the typed MAC boxes and IP addresses turn into text and back, then writes a
 * configuration through a binding loaded over the simulated core. The simulator's attributes and
 * call journal show what arrived there.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "exposuretool/TobrinBinding.h"
#include "exposuretool/UserRomConfig.h"
#include "trevisim/Panel.h"

namespace exposuretool {
namespace {

TEST(UserRomTexts, MacBoxes) {
    EXPECT_EQ(MacText({"a", "1B", "0", "ff", "20", "7"}), "0A1B00FF2007");
    // Two digits per box: "123" keeps its last two, "F" is padded to 0F, and empty or non-hex
    // boxes become 00.
    EXPECT_EQ(MacText({"", "zz", "123", "-", "F", "10"}), "000023000F10");
    EXPECT_EQ(MacBoxes("0A1B00FF2007"), (std::array<std::string, 6>{"0A", "1B", "00", "FF", "20", "07"}));
    EXPECT_EQ(MacBoxes(""), (std::array<std::string, 6>{}));
}

TEST(UserRomTexts, Addresses) {
    EXPECT_EQ(IpFromText("192.168.10.7"), 0xC0A80A07u);
    EXPECT_EQ(IpText(0xC0A80A07u), "192.168.10.7");
    EXPECT_EQ(IpText(IpFromText("")), "0.0.0.0");
    EXPECT_EQ(IpText(IpFromText("1.2")), "1.2.0.0");
}

// The plain callback finds the binding through this pointer, which is cleared before the binding
// goes out of scope.
CTobrinBinding *gRomBinding = nullptr;
void OnRomEvent(int, int event, int, const char *, int param, int code, int, void *) {
    if (gRomBinding) gRomBinding->OnTaskResult(event, param, code);
}

TEST(UserRomWrite, AttributesThenTheRomWrite) {
    trevisim::Reset();
    setenv("QUILLON_MODULE_PATH", TREVISIM_DIR, 1);
    CTobrinBinding binding;
    ASSERT_EQ(binding.Load(), 0);
    ASSERT_EQ(binding.CreateObject(".", &OnRomEvent), 0);
    gRomBinding = &binding;
    EXPECT_EQ(WriteUserRomConfig(binding, 0, {"a", "1B", "0", "ff", "20", "7"}, -5), "Config modified");
    EXPECT_EQ(trevisim::AttrText(kAttrSrcIp), "0.0.0.0");
    EXPECT_EQ(trevisim::AttrText(kAttrSrcMac), "0A1B00FF2007");
    EXPECT_EQ(trevisim::AttrInt(kAttrIntegrateTime), -5);
    // The ROM command is the last call, after the attributes it is to store.
    EXPECT_EQ(trevisim::Journal().back().id, kCmdWriteUserROM);
    trevisim::FailCommand(kCmdWriteUserROM, 32);
    EXPECT_EQ(WriteUserRomConfig(binding, 0x7F000001u, {}, 0),
              "Can not setup TCP|UDP connection, or connection broken");
    gRomBinding = nullptr;
}

}  // namespace
}  // namespace exposuretool
