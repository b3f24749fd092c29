#pragma once
// Address and path helpers of the control-box library.
#include <string>
#include <vector>

namespace pellock {

// Whether host and box lie in one subnet under the dotted mask; "0.0.0.0" as host or
// "255.255.255.255" as box always do. Pieces are read as their leading decimal numbers.
bool IsSameSubnet(const char *hostIp, const char *boxIp, const char *mask);
// The pieces between separators, empty ones dropped; parts is cleared first.
void SplitText(std::string text, char separator, std::vector<std::string> &parts);
// Everything up to and including the last '\' or '/'; empty when there is none.
std::wstring DirectoryOfPath(const std::wstring &path);

}  // namespace pellock
