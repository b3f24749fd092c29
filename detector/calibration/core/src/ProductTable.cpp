#include "morvane/ProductTable.h"

#include <cerrno>
#include <cstdlib>

#include "fpd/catalog/Managers.h"

namespace morvane {
namespace {

// Rows the driver's catalogue does not hold, with the values known for them.
struct ExtraRow {
    int32_t no;
    const char16_t *key, *model;
    int32_t width, height, dummyTop, dummyBottom, dummyLeft, dummyRight, afe, gateSize, gateEdge, pixelSize, bits,
        bytesPerPacket, packets, reXfer, drive;
    const char *binning, *zoom;
};
const ExtraRow kExtraRows[] = {
    {152, u"Prd_FPD152", u"FPD152", 3072, 8704, 4, 4, 4, 4, 256, 256, 0, 139, 16, 8704, 6144, 1, 0, "0", "0"},
    {196, u"Prd_FPD196", u"FPD196", 8704, 3072, 0, 0, 0, 0, 256, 256, 0, 139, 16, 8704, 6144, 0, 0, "0,1,2,3,5",
     "0,8,9,11"},
};

}  // namespace

bool FillSetFromList(std::set<int32_t> &set, const std::string &text) {
    set.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string piece = text.substr(start, comma - start);
        start = comma + 1;
        if (piece.empty()) continue;
        std::size_t i = piece[0] == '+' || piece[0] == '-' ? 1 : 0;
        if (i == piece.size() || piece.find_first_not_of("0123456789", i) != std::string::npos) {
            set.clear();
            return false;
        }
        errno = 0;
        const long v = std::strtol(piece.c_str(), nullptr, 10);
        if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
            set.clear();
            return false;
        }
        set.insert(static_cast<int32_t>(v));
    }
    return true;
}

void CFpdProdManager::LoadProducts() {
    fpd::CFpdProdManager catalogue;
    catalogue.Initialize();
    for (const auto &entry : catalogue.Table()) {
        const fpd::FpdProductInfo &c = entry.second;
        FpdProductInfo &p = table_[c.productNo];
        p.productNo = c.productNo;
        p.key = c.key;
        p.model = c.model;
        p.fullWidth = c.fullWidth;
        p.fullHeight = c.fullHeight;
        p.dummyTop = c.dummyTop;
        p.dummyBottom = c.dummyBottom;
        p.dummyLeft = c.dummyLeft;
        p.dummyRight = c.dummyRight;
        p.afeChSize = c.afeChSize;
        p.gateSize = c.gateSize;
        p.gateEdge = c.gateEdge;
        p.pixelSize = c.pixelSize;
        p.bitDepth = c.bitDepth;
        p.bytesPerPacket = c.bytesPerPacket;
        p.totalPackets = c.totalPackets;
        p.reXferMode = c.reXferMode;
        p.driveMode = c.driveMode;
        p.binningModes = c.binningModes;
        p.zoomModes = c.zoomModes;
        p.furtherGate = p.firstChannelBlock = p.lastChannelBlock = 0;
    }
    for (const ExtraRow &r : kExtraRows) {
        FpdProductInfo &p = table_[r.no];
        p.productNo = r.no;
        p.key = r.key;
        p.model = r.model;
        p.fullWidth = r.width;
        p.fullHeight = r.height;
        p.dummyTop = r.dummyTop;
        p.dummyBottom = r.dummyBottom;
        p.dummyLeft = r.dummyLeft;
        p.dummyRight = r.dummyRight;
        p.afeChSize = r.afe;
        p.gateSize = r.gateSize;
        p.gateEdge = r.gateEdge;
        p.pixelSize = r.pixelSize;
        p.bitDepth = r.bits;
        p.bytesPerPacket = r.bytesPerPacket;
        p.totalPackets = r.packets;
        p.reXferMode = r.reXfer;
        p.driveMode = r.drive;
        FillSetFromList(p.binningModes, r.binning);
        FillSetFromList(p.zoomModes, r.zoom);
        p.furtherGate = p.firstChannelBlock = p.lastChannelBlock = 0;
    }
    // The module's own fields, where their values are known.
    for (auto &entry : table_) {
        FpdProductInfo &p = entry.second;
        if (p.fullWidth == 2448) p.firstChannelBlock = p.lastChannelBlock = 200;
    }
    if (auto it = table_.find(53); it != table_.end()) {
        it->second.firstChannelBlock = 214;
        it->second.lastChannelBlock = 213;
    }
    if (auto it = table_.find(11); it != table_.end()) it->second.furtherGate = it->second.gateEdge;
}

const FpdProductInfo *CFpdProdManager::Find(int32_t productNo) const {
    const auto it = table_.find(productNo);
    return it == table_.end() ? nullptr : &it->second;
}

}  // namespace morvane
