#pragma once
// The calibration module's product table: the driver's product catalogue (one source of row
// data) with the three channel and gate fields the module adds, and the rows of the
// two-part panels. Products without known values are not in the table.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "fpd/SdkPort.h"
#include "fpd/catalog/Managers.h"

namespace morvane {

// The catalogue's record and the three fields the module adds.
struct FpdProductInfo : fpd::FpdProductInfo {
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
inline bool FillSetFromList(std::set<int32_t> &set, const std::string &text) { return fpd::FillModeSet(set, text); }

}  // namespace morvane
