// The dynamic coefficient file: load with its shape checks, save, and the record lookup.
#include "morvane/DynamicCoefficientFile.h"

#include <cstring>

namespace morvane {
namespace {

const fpd::WString kTypeTag = u"dynamic coeff";
enum : int { kOk = 0, kBadFile = 16 };

// Put together byte by byte, lowest first, so the result does not depend on the host's byte order:
// bytes 01 02 00 00 give 0x0201, which is 513.
uint32_t U32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void PutU32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

float F32(const uint8_t *p) {
    const uint32_t bits = U32(p);
    float f;
    // Copying the bits avoids reading a uint32_t through a float pointer, which the aliasing rules
    // forbid.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void PutF32(uint8_t *p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    PutU32(p, bits);
}

}  // namespace

CDynamicCoefficientFile::CDynamicCoefficientFile() {
    SetFileType(kTypeTag);
    blocks.resize(1);
}

const fpd::CDataBlock &CDynamicCoefficientFile::GetCoefficients() {
    if (blocks.empty()) blocks.resize(1);
    return blocks[0];
}

void CDynamicCoefficientFile::SetCoefficients(const fpd::CDataBlock &block) {
    if (blocks.empty()) blocks.resize(1);
    blocks[0] = block;
}

bool CDynamicCoefficientFile::wellFormed() const {
    // A block of length 0 passes too, since 0 % kRecordBytes is 0; it simply holds no record.
    return GetFileType() == kTypeTag && blocks.size() == 1 && blocks[0].length % kRecordBytes == 0;
}

int CDynamicCoefficientFile::checked(int code) const {
    // A failed load keeps its own code, and the shape is looked at after a successful one. On
    // kBadFile the loaded blocks stay in the object.
    if (code != kOk) return code;
    return wellFormed() ? kOk : kBadFile;
}

int CDynamicCoefficientFile::LoadFromFile(const fpd::WString &path) { return checked(CFpdFileBase::LoadFromFile(path)); }

int CDynamicCoefficientFile::LoadFromFile(const std::string &path) { return checked(CFpdFileBase::LoadFromFile(path)); }

int CDynamicCoefficientFile::SaveCoefficients(const fpd::WString &path) {
    if (!wellFormed()) return kBadFile;
    return SaveToFile(path, true);
}

// record is both key and result: pga and binning are read from it, and a match overwrites all of
// it. Without a match it stays as it was. Of duplicate records the first wins.
bool CDynamicCoefficientFile::FindCoefficients(DynamicCoefficients &record) const {
    if (blocks.empty() || !blocks[0].data) return false;
    const fpd::CDataBlock &b = blocks[0];
    // A tail shorter than one record is not decoded.
    for (uint32_t at = 0; at + kRecordBytes <= b.length; at += kRecordBytes) {
        const uint8_t *r = b.data + at;
        if (U32(r) == record.pga && U32(r + 4) == record.binning) {
            record = Decode(r);
            return true;
        }
    }
    return false;
}

// Fixed offsets: four words at 0 to 15, lag at 16 to 47, ghostEnable at 48, ghost at 52 to 67,
// postGhost at 68 to 83. The buffer must take 84 bytes, and Decode has to use the same offsets.
void CDynamicCoefficientFile::Encode(const DynamicCoefficients &c, uint8_t *bytes) {
    PutU32(bytes, c.pga);
    PutU32(bytes + 4, c.binning);
    PutU32(bytes + 8, c.referenceInterval);
    PutU32(bytes + 12, c.lagEnable);
    for (int i = 0; i < 8; ++i) PutF32(bytes + 16 + 4 * i, c.lag[i]);
    PutU32(bytes + 48, c.ghostEnable);
    for (int i = 0; i < 4; ++i) PutF32(bytes + 52 + 4 * i, c.ghost[i]);
    for (int i = 0; i < 4; ++i) PutF32(bytes + 68 + 4 * i, c.postGhost[i]);
}

DynamicCoefficients CDynamicCoefficientFile::Decode(const uint8_t *bytes) {
    DynamicCoefficients c;
    c.pga = U32(bytes);
    c.binning = U32(bytes + 4);
    c.referenceInterval = U32(bytes + 8);
    c.lagEnable = U32(bytes + 12);
    for (int i = 0; i < 8; ++i) c.lag[i] = F32(bytes + 16 + 4 * i);
    c.ghostEnable = U32(bytes + 48);
    for (int i = 0; i < 4; ++i) c.ghost[i] = F32(bytes + 52 + 4 * i);
    for (int i = 0; i < 4; ++i) c.postGhost[i] = F32(bytes + 68 + 4 * i);
    return c;
}

}  // namespace morvane
