#pragma once
// The detector's source IP, MAC and integrate time in its user ROM: the texts as the page shows
// and writes them, and the write that makes the detector store them.
#include <array>
#include <cstdint>
#include <string>

namespace exposuretool {

class CTobrinBinding;

constexpr int kAttrSrcIp = 2518;
constexpr int kAttrSrcMac = 2519;
constexpr int kAttrIntegrateTime = 2510;

// Six hexadecimal boxes to "0A1B00FF2007": each box's low byte; empty or not hexadecimal gives 00.
std::string MacText(const std::array<std::string, 6> &boxes);
// The twelve characters split into the six boxes.
std::array<std::string, 6> MacBoxes(const std::string &text);
// "a.b.c.d" to a host-order address and back; parts beyond 255 or missing read as 0.
uint32_t IpFromText(const std::string &text);
std::string IpText(uint32_t address);

// Sets the three attributes (their results ignored), then Cmd_WriteUserROM with its wait;
// the status text: "Config modified" or the core's text for the failure.
std::string WriteUserRomConfig(CTobrinBinding &binding, uint32_t ip, const std::array<std::string, 6> &mac,
                               int integrateTime);

}  // namespace exposuretool
