#pragma once
// A product of the table for tests: 16-bit, one drive, one offset plane, no matrix names,
// no splice seam.
#include <algorithm>
#include <initializer_list>

#include "morvane/ProductTable.h"

inline int PlainTestProduct(int bitDepth = 16) {
    static const std::initializer_list<int> special = {24,  32,  37,  39,  41,  42,  45,  51,  52,  53,  59,  60,
                                                       61,  62,  72,  80,  85,  88,  91,  92,  93,  98,  101, 109,
                                                       123, 128, 150, 152, 153, 160, 166, 167, 173, 187, 196, 249,
                                                       255, 270, 272, 288};
    morvane::CFpdProdManager products;
    for (const auto &entry : products.Table()) {
        const morvane::FpdProductInfo &p = entry.second;
        if (p.bitDepth == bitDepth && p.driveMode == 0 &&
            std::find(special.begin(), special.end(), p.productNo) == special.end())
            return p.productNo;
    }
    return 0;
}
