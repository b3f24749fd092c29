#pragma once
// The calibration module's product table: the driver's product catalogue (one source of row
// data) with the three channel and gate fields the module adds, and the rows of the
// two-part panels. Products without known values are not in the table.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "fpd/SdkPort.h"

namespace morvane {

struct FpdProductInfo {
    int32_t productNo = 0;
    fpd::WString key;  // "Prd_" and the model name
    fpd::WString model;
    int32_t fullWidth = 0, fullHeight = 0;
    int32_t dummyTop = 0, dummyBottom = 0, dummyLeft = 0, dummyRight = 0;
    int32_t afeChSize = 0, gateSize = 0, gateEdge = 0;
    int32_t pixelSize = 0, bitDepth = 0;
    int32_t bytesPerPacket = 0, totalPackets = 0;
    int32_t reXferMode = 0, driveMode = 0;
    std::set<int32_t> binningModes, zoomModes;
    int32_t furtherGate = 0;                     // equals the gate edge where set
    int32_t firstChannelBlock = 0, lastChannelBlock = 0;
};

class CFpdProdManager {
public:
    CFpdProdManager() { LoadProducts(); }
    virtual ~CFpdProdManager() = default;
    // Fills (or rewrites in place) every row.
    virtual void LoadProducts();
    const FpdProductInfo *Find(int32_t productNo) const;
    const std::map<int32_t, FpdProductInfo> &Table() const { return table_; }

private:
    std::map<int32_t, FpdProductInfo> table_;
};

// Comma-separated decimal numbers ("0,1,129") into an ordered set; empty pieces are
// skipped; false (set cleared) on a piece that is not an optionally signed decimal number.
bool FillSetFromList(std::set<int32_t> &set, const std::string &text);

}  // namespace morvane
