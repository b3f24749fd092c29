/*
 * Wraps one template container and reaches its header fields and data blocks through small numeric
 * ids, so that callers need not know where a given kind keeps a field. Create picks the container
 * type for a kind and must come before Load, SaveAs or field access, which otherwise fail; Close
 * drops it so that Create can run again. The getters and setters share the offset functions, which
 * answer -1 for a field the kind lacks. Block functions hand out pointers into the container,
 * which stays the owner.
 */
#include "portable/DataFile.h"

#include <cstring>

namespace fpd::portable {
namespace {

bool commonKind(uint32_t k) { return k == kFileOffset || k == kFileGainFrames || k == kFileDefectFrames || k == kFileLag2; }

// Gain targets are 16-bit words spaced 4 bytes apart: index 3 lies at 424 + 4 * 3 = 436 and the
// last, 63, at 676.
constexpr uint32_t kTargetBase = 424;
constexpr uint32_t kTargetCount = 64;

}  // namespace

bool DataFileWithHeaderBySdkTemplate::Create(uint32_t kind) {
    if (container_ || kind < kFileOffset || kind > kFileLag2) return false;
    static const char16_t *const tags[] = {u"offset", u"gain", u"defect", u"gain frames", u"defect frames", u"lag2"};
    switch (kind) {
    case kFileGain: container_ = std::make_unique<CGainTemplateFile>(); break;
    case kFileDefect: container_ = std::make_unique<CDefectTemplateFile>(); break;
    default: container_ = std::make_unique<CCommonTemplateFile>(); break;
    }
    // The table is indexed by kind - 1, so the kinds must run from 1 in exactly the order of the
    // tags.
    container_->SetTypeTag(tags[kind - 1]);
    container_->blocks.resize(kind == kFileDefect ? 4 : kind == kFileDefectFrames ? 2 : 1);
    kind_ = kind;
    return true;
}

void DataFileWithHeaderBySdkTemplate::Close() {
    container_.reset();
    kind_ = 0;
    path_.clear();
}

bool DataFileWithHeaderBySdkTemplate::Load(const std::string &path) {
    // Cleared first, so that after a failed load Save refuses instead of writing over the earlier
    // file.
    path_.clear();
    if (!container_) return false;
    // The plain container load: the kind of the file is not checked here.
    if (container_->CFpdFileBase::LoadFromFile(path) != kOk) return false;
    path_ = path;
    return true;
}

// Writes back to the path of the last successful Load; SaveAs does not change that path.
bool DataFileWithHeaderBySdkTemplate::Save(bool stampTime) { return !path_.empty() && SaveAs(path_, stampTime); }

bool DataFileWithHeaderBySdkTemplate::SaveAs(const std::string &path, bool stampTime) {
    if (!container_) return false;
    // The flag blocks are derived data: each save replaces blocks 1 to 3 with new ones sized for
    // the current width and height before RecomputeLineFlags runs, so flags written there by hand
    // do not survive.
    if (kind_ == kFileDefect) {
        auto *defect = static_cast<CDefectTemplateFile *>(container_.get());
        const uint32_t w = defect->GetWidth(), h = defect->GetHeight();
        defect->blocks.resize(4);
        defect->blocks[1] = CDataBlock(h);
        defect->blocks[2] = CDataBlock(w);
        defect->blocks[3] = CDataBlock(w);
        defect->RecomputeLineFlags();
    }
    return container_->CFpdFileBase::SaveToFile(path, stampTime) == kOk;
}

// The same id moves with the kind: id 2 is byte 411 in a common file, 412 in a gain file and 410
// in a defect file.
int DataFileWithHeaderBySdkTemplate::ByteOffset(uint32_t id) const {
    if (!container_) return -1;
    const bool common = commonKind(kind_), gain = kind_ == kFileGain, defect = kind_ == kFileDefect;
    switch (id) {
    case 1: return common || gain ? 406 : 407;
    case 2: return common ? 411 : gain ? 412 : 410;
    case 3: return common || gain ? 407 : 408;
    case 4: return common ? 416 : gain ? 417 : 411;
    case 5: return common ? 410 : -1;
    case 6: return defect ? 406 : -1;
    case 7: return defect ? 409 : -1;
    case 8: return gain ? 1021 : -1;
    case 9: return gain ? 1020 : -1;
    case 10: return defect ? 416 : -1;
    case 11: return defect ? 417 : -1;
    default: return -1;
    }
}

int DataFileWithHeaderBySdkTemplate::WordOffset(uint32_t id) const {
    if (!container_) return -1;
    switch (id) {
    case 1: return 398;
    case 2: return 400;
    case 3: return 402;
    case 4: return 404;
    case 5: return commonKind(kind_) ? 408 : -1;
    case 6: return kind_ == kFileGain ? 408 : -1;
    case 7: return kind_ == kFileGain ? 410 : -1;
    default: return -1;
    }
}

int DataFileWithHeaderBySdkTemplate::DwordOffset(uint32_t id, bool forWrite) const {
    if (!container_) return -1;
    // A defect file offers a single dword, id 2 at 412, for writing; the read path passes forWrite
    // as false and gets -1.
    if (kind_ == kFileDefect) return forWrite && id == 2 ? 412 : -1;
    const bool gain = kind_ == kFileGain;
    switch (id) {
    case 1: return gain ? 413 : 412;
    case 2: return gain ? 418 : 417;
    case 3: return gain ? 1016 : -1;
    default: return -1;
    }
}

// Zero stands for both a stored 0 and a missing field; GetByteField tells them apart.
uint8_t DataFileWithHeaderBySdkTemplate::GetByte(uint32_t id) const {
    uint8_t v = 0;
    return GetByteField(v, id) ? v : 0;
}

bool DataFileWithHeaderBySdkTemplate::GetByteField(uint8_t &out, uint32_t id) const {
    const int off = ByteOffset(id);
    if (off < 0) return false;
    out = container_->header[off];
    if (id == 6) out = out ? 1 : 0;
    return true;
}

bool DataFileWithHeaderBySdkTemplate::SetByteField(uint8_t value, uint32_t id) {
    const int off = ByteOffset(id);
    if (off < 0) return false;
    // Id 6 is reduced to 0 or 1 on both write and read, so callers can compare it with a plain 1
    // even if the header byte holds 255.
    container_->header[off] = id == 6 ? (value ? 1 : 0) : value;
    return true;
}

uint16_t DataFileWithHeaderBySdkTemplate::GetWord(uint32_t id) const {
    uint16_t v = 0;
    return GetWordField(v, id) ? v : 0;
}

bool DataFileWithHeaderBySdkTemplate::GetWordField(uint16_t &out, uint32_t id) const {
    const int off = WordOffset(id);
    if (off < 0) return false;
    out = container_->GetU16(static_cast<uint32_t>(off));
    return true;
}

bool DataFileWithHeaderBySdkTemplate::SetWordField(uint16_t value, uint32_t id) {
    const int off = WordOffset(id);
    if (off < 0) return false;
    // Ids 6 and 7 pass through the container's own setters; the offset found above then only
    // proves that the file is a gain file.
    if (id == 6)
        container_->SetGainTargetLevel(value);
    else if (id == 7)
        container_->SetGainImageCount(value);
    else
        container_->SetU16(static_cast<uint32_t>(off), value);
    return true;
}

uint32_t DataFileWithHeaderBySdkTemplate::GetDword(uint32_t id) const {
    uint32_t v = 0;
    return GetDwordField(v, id) ? v : 0;
}

bool DataFileWithHeaderBySdkTemplate::GetDwordField(uint32_t &out, uint32_t id) const {
    const int off = DwordOffset(id, false);
    if (off < 0) return false;
    out = container_->GetU32(static_cast<uint32_t>(off));
    return true;
}

bool DataFileWithHeaderBySdkTemplate::SetDwordField(uint32_t value, uint32_t id) {
    const int off = DwordOffset(id, true);
    if (off < 0) return false;
    container_->SetU32(static_cast<uint32_t>(off), value);
    return true;
}

uint16_t DataFileWithHeaderBySdkTemplate::GetTarget(uint32_t size, uint32_t index) const {
    uint16_t v = 0;
    return GetTargetField(v, size, index) ? v : 0;
}

bool DataFileWithHeaderBySdkTemplate::GetTargetField(uint16_t &out, uint32_t size, uint32_t index) const {
    if (!container_ || kind_ != kFileGain || size != 1 || index >= kTargetCount) return false;
    out = container_->GetU16(kTargetBase + 4 * index);
    return true;
}

bool DataFileWithHeaderBySdkTemplate::SetTargetField(uint16_t value, uint32_t size, uint32_t index) {
    if (!container_ || kind_ != kFileGain || size != 1) return false;
    // An index of 64 or more writes nothing but still returns true, whereas GetTargetField returns
    // false for it.
    if (index < kTargetCount) container_->SetU16(kTargetBase + 4 * index, value);
    return true;
}

bool DataFileWithHeaderBySdkTemplate::SetTextField(const std::string &text, uint32_t id) {
    if (!container_ || id != 1) return false;
    container_->SetSerialNumber(text);
    return true;
}

uint64_t DataFileWithHeaderBySdkTemplate::GetBlockLength(uint32_t index) const {
    if (!container_ || index >= container_->blocks.size()) return 0;
    return container_->blocks[index].length;
}

uint8_t *DataFileWithHeaderBySdkTemplate::GetBlockData(uint32_t index) const {
    if (!container_ || index >= container_->blocks.size()) return nullptr;
    return container_->blocks[index].data;
}

bool DataFileWithHeaderBySdkTemplate::WriteBlock(const void *source, uint64_t length, uint32_t index,
                                                 uint64_t position) {
    if (!container_ || !source || index >= container_->blocks.size()) return false;
    CDataBlock &b = container_->blocks[index];
    uint64_t end = 0;
    // The sum is checked for 64-bit wrap before the bounds, since a wrapped end could look small.
    // Writing 5 bytes at 10 fits a 15-byte block; at 11 it fails, as a write never grows a block.
    if (__builtin_add_overflow(position, length, &end) || end > 0xFFFFFFFFull || end > b.length || !b.data)
        return false;
    std::memcpy(b.data + position, source, static_cast<std::size_t>(length));
    return true;
}

bool DataFileWithHeaderBySdkTemplate::GetBlock(CDataBlock *&out, uint32_t index, bool create) {
    if (!container_) return false;
    auto &blocks = container_->blocks;
    if (index >= blocks.size()) {
        // Creation only appends: with two blocks, index 2 adds one and index 3 fails. Appending
        // may move the block objects, so pointers from earlier GetBlock calls must not be kept
        // across it.
        if (!create || index != blocks.size()) return false;
        blocks.emplace_back();
    }
    out = &blocks[index];
    return true;
}

bool DataFileWithHeaderBySdkTemplate::ResizeBlock(uint64_t length, uint8_t **outData, uint32_t index, bool create) {
    CDataBlock *b = nullptr;
    if (!GetBlock(b, index, create)) return false;
    b->Resize(static_cast<uint32_t>(length));
    if (outData) *outData = b->data;
    return true;
}

}  // namespace fpd::portable
