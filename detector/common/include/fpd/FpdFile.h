#pragma once
// The detector-file container shared by the panel driver and the calibration module:
// a 1024-byte header followed by data blocks, each behind a 16-byte head {u32 length,
// 12 zero bytes}. Every multi-byte field is little-endian. Block data may be stored
// scrambled (header word at 1022).
//
// Header: 0 u16 0x4949 | 2 creation time (32) | 34 file type (64) | 98 u16 aux word A |
// 100 aux text A (32) | 132 aux text B (256) | 388 u32 header size | 392 u32 data size |
// 396 u16 block count | 398 u16 product | 400 u16 aux word B | 402 u16 width |
// 404 u16 height | 406..1021 kind fields | 1022 u16 scrambled.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fpd/Property.h"
#include "fpd/SdkPort.h"
#include "fpd/Utils.h"

namespace fpd {

// The scrambler's key: 53 printable ASCII characters, one value for every module.
extern const char kFpdFileScramblerKey[];
constexpr uint32_t kFpdFileScramblerKeyLength = 53;

// Chunk layout of a scrambled block of n bytes: chunk count m = 53 mod n (53 for n > 53),
// chunk size c = n / m, the rest an unpermuted tail. m == 0 (n = 1, n = 53) or n == 0:
// the block is stored plain.
struct ScrambleLayout {
    uint32_t chunks = 0;
    uint32_t chunkSize = 0;
    uint32_t tail = 0;
};
ScrambleLayout GetScrambleLayout(uint32_t n);
void ScrambleBytes(const uint8_t *plain, uint8_t *out, uint32_t n);
void UnscrambleBytes(const uint8_t *stored, uint8_t *out, uint32_t n);

class CFpdFileBase {
public:
    static constexpr uint32_t kHeaderSize = 1024;
    enum Offset : uint32_t {
        kOffMagic = 0, kOffCreateTime = 2, kOffFileType = 34, kOffAuxWordA = 98, kOffAuxTextA = 100,
        kOffAuxTextB = 132, kOffHeaderSize = 388, kOffDataSize = 392, kOffBlockCount = 396,
        kOffProductNo = 398, kOffAuxWordB = 400, kOffWidth = 402, kOffHeight = 404, kOffKindFields = 406,
        kOffSerial = 952, kOffScrambled = 1022,
    };

    // Header properties, in table order.
    CPropertyT<uint16_t> FileMagic;
    CPropertyT<DBTimeStamp> CreateTime;
    CPropertyT<WString> TypeTag;
    CPropertyT<WString> AuxTextA;
    CPropertyT<WString> AuxTextB;
    CPropertyT<uint16_t> AuxWordA;
    CPropertyT<uint32_t> HeaderSize;
    CPropertyT<uint32_t> DataSize;
    CPropertyT<uint16_t> ProductNo;
    CPropertyT<uint16_t> AuxWordB;
    CPropertyT<uint16_t> Width;
    CPropertyT<uint16_t> Height;
    CPropertyT<uint16_t> Scrambled;
    CPropertyT<std::vector<CDataBlock> *> Blocks;

    uint8_t header[kHeaderSize];
    std::vector<CDataBlock> blocks;

    CFpdFileBase();
    CFpdFileBase(const CFpdFileBase &other);
    CFpdFileBase &operator=(const CFpdFileBase &other);
    virtual ~CFpdFileBase();

    // Results: 0, 11 cannot open, 16 too short or inconsistent, 37 write failure. A failed save
    // leaves the system's reason in errno.
    virtual int LoadFromBuffer(const void *bytes, uint32_t length);
    virtual int LoadFromFile(const WString &path);
    virtual int LoadFromFile(const std::string &path);
    virtual int LoadHeader(const WString &path);
    virtual int SaveToFile(const WString &path, bool stamp);
    virtual int SaveToFile(const std::string &path, bool stamp);
    virtual int SaveToFileRaw(const WString &path);
    virtual void EncodeBlock(const uint8_t *plain, uint8_t *out, uint32_t length);
    virtual void DecodeBlock(const uint8_t *stored, uint8_t *out, uint32_t length);
    void ScrambleBlock(const uint8_t *s, uint8_t *d, uint32_t n) { EncodeBlock(s, d, n); }
    void UnscrambleBlock(const uint8_t *s, uint8_t *d, uint32_t n) { DecodeBlock(s, d, n); }

    WString GetFileType() const;
    void SetFileType(const WString &type);
    WString GetTypeTag() const { return GetFileType(); }
    void SetTypeTag(const WString &type) { SetFileType(type); }
    void SetCreateTime(const DBTimeStamp &t);

    uint16_t GetU16(uint32_t offset) const;
    void SetU16(uint32_t offset, uint16_t v);
    uint32_t GetU32(uint32_t offset) const;
    void SetU32(uint32_t offset, uint32_t v);
    WString GetText(uint32_t offset, uint32_t width) const;
    void SetText(uint32_t offset, uint32_t width, const WString &text);

    uint16_t GetWidth() const { return GetU16(kOffWidth); }
    uint16_t GetHeight() const { return GetU16(kOffHeight); }
    uint16_t GetProductNo() const { return GetU16(kOffProductNo); }
    void SetProductNo(uint16_t v) { SetU16(kOffProductNo, v); }
    uint16_t GetBlockCount() const { return GetU16(kOffBlockCount); }

    // Kind fields written by the template makers.
    void SetGainImageCount(uint16_t count);  // capped at 64
    uint16_t GetGainImageCount() const { return GetU16(410); }
    void SetGainTargetLevel(uint16_t level) { SetU16(408, level); }
    void SetSequenceInterval(uint32_t v) { SetU32(412, v); }
    void SetTftWord(uint32_t v) { SetU32(417, v); }
    uint32_t GetTftWord() const { return GetU32(417); }
    void SetGainSequenceInterval(uint32_t v) { SetU32(413, v); }
    void SetGainTftWord(uint32_t v) { SetU32(418, v); }
    void SetDefectTftWord(uint32_t v) { SetU32(412, v); }
    // Detector serial number at 952: zero-filled, then at most 64 bytes of the text.
    void SetSerialNumber(const std::string &serial);
    // The second block, or null when there are fewer than two.
    CDataBlock *GetSecondBlock() { return blocks.size() < 2 ? nullptr : &blocks[1]; }

protected:
    template <class Reader> int loadBlocks(uint64_t total, Reader &&read);
    int save(const std::string &path, bool stamp);
    bool writeTo(std::FILE *f);

private:
    void bindProperties();
};

// A container of one or more plain blocks (offset, frame files, lag ...).
class CCommonTemplateFile : public CFpdFileBase {
public:
    explicit CCommonTemplateFile(const WString &type = WString());
    ~CCommonTemplateFile() override = default;
    int SetImage(int width, int height, const void *bytes, uint32_t length);
    int SetBlocks(int width, int height, const void *const *sources, uint32_t count, uint32_t length);
    int WriteBlockRange(uint32_t index, const void *source, uint32_t count, uint32_t offset);
};

// Gain template: type "gain", block 0 holds image count x width x height 16-bit values.
class CGainTemplateFile : public CFpdFileBase {
public:
    // Driver: a loaded gain file needs its type and one block. Calibration module: block 0
    // must also hold every image of the header's geometry.
    enum class LoadCheck { TypeAndBlock, TypeBlockAndLength };
    explicit CGainTemplateFile(LoadCheck check = LoadCheck::TypeAndBlock);
    ~CGainTemplateFile() override = default;
    using CFpdFileBase::LoadFromFile;
    int LoadFromFile(const WString &path) override;
    int Create(int width, int height, uint32_t length);
    int WriteImage(uint32_t index, const void *bytes, uint32_t length);

private:
    LoadCheck check_;
};

// Marks rows and columns of a defect map (W x H bytes, nonzero = defective) whose defect
// count exceeds percent (0: 5) of their length. See CDefectTemplateFile.
void MarkDefectLines(uint8_t *map, int width, int height, int percent, bool halves, bool fill, bool singlePass,
                     int *countOut, uint8_t *rowFlags, uint8_t *colFlags, uint8_t *bottomColFlags);

// Defect template: type "defect", blocks: map (W x H), row flags (H), column flags (W),
// bottom-half column flags (W). Header byte 406 halves flag, 409 line percent.
class CDefectTemplateFile : public CFpdFileBase {
public:
    CDefectTemplateFile();
    ~CDefectTemplateFile() override = default;
    using CFpdFileBase::LoadFromFile;
    using CFpdFileBase::SaveToFile;
    int SaveToFile(const WString &path, bool stamp) override;
    // Driver's load: type "defect" and exactly 4 blocks.
    virtual int LoadFromFile(const WString &path, bool recompute);
    // Calibration module's load: type "defect" and at least 4 blocks.
    int LoadDefect(const WString &path, bool recompute);
    int Create(int width, int height, const uint8_t *map, const uint8_t *rows, const uint8_t *cols,
               const uint8_t *bottomCols);
    // False (nothing changed) when a block is shorter than the header's geometry needs.
    bool RecomputeLineFlags();

    WString sourcePath;
    int32_t defectCount = 0;

private:
    int loadChecked(const WString &path, bool recompute, bool exactlyFour);
};

// Firmware package: type "firmware packages", exactly 16 blocks; block 5 carries the target
// image (u32 length at 262, image from 266); descriptive text from header byte 410.
class CFirmwarePackFile : public CFpdFileBase {
public:
    static constexpr uint32_t kBlockCount = 16;
    CFirmwarePackFile();
    ~CFirmwarePackFile() override = default;
    using CFpdFileBase::LoadFromFile;
    int LoadFromFile(const WString &path) override;
    virtual int SaveChecked(const WString &path);
    int GetTargetInfo(const uint8_t *&blockData, const uint8_t *&imageStart) const;
    // The block of a firmware type (its low byte): 1-4 -> 0-3, 16 -> 4, 19 and 240 -> 5,
    // 20 -> 8; null for other types or when the list does not hold 16 blocks.
    const CDataBlock *GetBlockByType(int type) const;
    // The same checks as above on the block of a firmware type.
    int GetTargetInfo(int type, const uint8_t *&blockData, const uint8_t *&imageStart) const;
    CPropertyT<const uint8_t *> TargetDescriptor;

private:
    bool kindOk() const;
};

// VT map: type "vt", one block whose length is a multiple of 12.
class CVtMapFile : public CFpdFileBase {
public:
    CVtMapFile();
    ~CVtMapFile() override = default;
    using CFpdFileBase::LoadFromFile;
    int LoadFromFile(const WString &path) override;
    virtual int SaveChecked(const WString &path);

private:
    bool kindOk() const;
};

}  // namespace fpd
