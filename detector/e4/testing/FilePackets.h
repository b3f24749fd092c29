#pragma once
// File step (512 bytes) and data (32786 bytes) packets as the panel sends them, for tests,
// the fuzz harnesses and the simulator.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace e4files {

inline uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t *p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }
inline void Put16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t *p, uint32_t v) {
    Put16(p, static_cast<uint16_t>(v));
    Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// step 1 open, 2 complete, 3 cancel; direction 1 request, 2 response.
inline std::vector<uint8_t> StepPacket(uint16_t step, uint16_t direction, uint16_t result, uint16_t type = 2,
                                       uint32_t size = 0, const std::string &name = std::string()) {
    std::vector<uint8_t> p(512, 0);
    Put16(&p[0], 0xAB67);
    Put16(&p[2], step);
    Put16(&p[4], 512);
    Put16(&p[6], direction);
    Put16(&p[8], result);
    Put16(&p[10], 0xAB66);
    Put16(&p[12], type);
    Put32(&p[14], size);
    Put32(&p[18], size / 32768 + (size % 32768 ? 1 : 0));
    Put32(&p[22], 32768);
    std::memcpy(&p[26], name.data(), std::min<size_t>(name.size(), 256));
    Put16(&p[510], 0xFFFF);
    return p;
}

// count data bytes of value fill, zeros after them.
inline std::vector<uint8_t> DataPacket(uint32_t number, uint32_t count, uint8_t fill, uint16_t type = 0) {
    std::vector<uint8_t> p(32786, 0);
    Put16(&p[0], 0xAB66);
    Put16(&p[2], type);
    Put32(&p[4], 32786);
    Put32(&p[8], number);
    Put32(&p[12], count);
    std::memset(&p[16], fill, std::min<uint32_t>(count, 32768));
    Put16(&p[32784], 0xFFFF);
    return p;
}

}  // namespace e4files
