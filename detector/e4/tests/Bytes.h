/*
 * Parses whitespace-separated hex tokens into bytes and prints bytes as uppercase pairs that parse
 * back unchanged.
 */
#pragma once
// Byte helpers for the protocol tests: hex text <-> bytes.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace e4test {

inline std::vector<uint8_t> Hex(const std::string &text) {
    std::vector<uint8_t> out;
    std::istringstream in(text);
    // A token that starts with no hex digit makes stoul throw.
    std::string item;
    while (in >> item) out.push_back(static_cast<uint8_t>(std::stoul(item, nullptr, 16)));
    return out;
}

inline std::string ToHex(const uint8_t *b, size_t n) {
    std::string s;
    // Holds a space, two digits and the terminating null.
    char t[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(t, sizeof t, i ? " %02X" : "%02X", b[i]);
        s += t;
    }
    return s;
}

}  // namespace e4test
