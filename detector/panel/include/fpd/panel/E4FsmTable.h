#pragma once
// The main state machine's transition rows as data, with the names of their actions, so that
// the table can be checked row by row.
#include <cstdint>
#include <string>
#include <vector>

namespace fpd {

struct E4TransRowInfo {
    uint32_t state;
    int32_t message;     // 0x7FFFFFFF for the tick
    std::string action;  // the handler's name; empty for a row without one, "?" for an unnamed one
    uint32_t next;       // 0: stay
};

// Rows of the main machine in table order.
std::vector<E4TransRowInfo> E4TransRows();

}  // namespace fpd
