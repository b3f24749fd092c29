/*
 * Builds the product table in layers, catalogue rows first, then the extra rows, then the module's
 * own fields, so a later layer overwrites an earlier one.
 */
#include "morvane/ProductTable.h"

namespace morvane {
namespace {

// Rows the driver's catalogue does not hold, with the values known for them.
const fpd::ProductRow kExtraRows[] = {
    {152, u"Prd_FPD152", u"FPD152", 3072, 8704, 4, 4, 4, 4, 256, 256, 0, 139, 16, 8704, 6144, 1, 0, u"0", u"0"},
    {196, u"Prd_FPD196", u"FPD196", 8704, 3072, 0, 0, 0, 0, 256, 256, 0, 139, 16, 8704, 6144, 0, 0, u"0,1,2,3,5",
     u"0,8,9,11"},
};

}  // namespace

void CFpdProdManager::LoadProducts() {
    fpd::CFpdProdManager catalogue;
    catalogue.Initialize();
    // The cast assigns just the base part of the record, leaving the fields this module adds to
    // the steps below.
    for (const auto &entry : catalogue.Table()) static_cast<fpd::FpdProductInfo &>(table_[entry.first]) = entry.second;
    for (const fpd::ProductRow &r : kExtraRows) fpd::FillProductRecord(table_[r.no], r);
    // The module's own fields, where their values are known.
    for (auto &entry : table_) {
        FpdProductInfo &p = entry.second;
        p.furtherGate = 0;
        p.firstChannelBlock = p.lastChannelBlock = p.fullWidth == 2448 ? 200 : 0;
    }
    // Has to follow the loop, which sets both block fields of every product.
    if (auto it = table_.find(53); it != table_.end()) {
        it->second.firstChannelBlock = 214;
        it->second.lastChannelBlock = 213;
    }
    if (auto it = table_.find(11); it != table_.end()) it->second.furtherGate = it->second.gateEdge;
}

// Returns a pointer into table_, or null for an unknown number.
const FpdProductInfo *CFpdProdManager::Find(int32_t productNo) const {
    const auto it = table_.find(productNo);
    return it == table_.end() ? nullptr : &it->second;
}

}  // namespace morvane
