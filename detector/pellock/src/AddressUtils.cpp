#include "pellock/AddressUtils.h"

#include <cstdlib>
#include <cstring>

namespace pellock {

void SplitText(std::string text, char separator, std::vector<std::string> &parts) {
    parts.clear();
    std::string piece;
    for (char c : text) {
        if (c == separator) {
            if (!piece.empty()) parts.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) parts.push_back(piece);
}

bool IsSameSubnet(const char *hostIp, const char *boxIp, const char *mask) {
    if (!hostIp || !boxIp || !mask) return false;
    if (std::strcmp(boxIp, "255.255.255.255") == 0 || std::strcmp(hostIp, "0.0.0.0") == 0) return true;
    std::vector<std::string> host, box, m;
    SplitText(hostIp, '.', host);
    SplitText(boxIp, '.', box);
    SplitText(mask, '.', m);
    for (size_t i = 0; i < host.size(); ++i) {
        if (i >= box.size() || i >= m.size()) return false;
        const long mi = std::atol(m[i].c_str());
        if ((mi & std::atol(host[i].c_str())) != (mi & std::atol(box[i].c_str()))) return false;
    }
    return true;
}

std::wstring DirectoryOfPath(const std::wstring &path) {
    const size_t at = path.find_last_of(L"\\/");
    if (at == std::wstring::npos) return std::wstring();
    return path.substr(0, at + 1);
}

}  // namespace pellock
