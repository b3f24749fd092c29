/*
 * Reads, edits and writes a file made of a fixed-size header and a run of blocks, each behind a
 * 16-byte head that begins with its length. The header is kept as raw bytes, and the getters,
 * setters and bound properties work directly on them, so there is no second copy to keep in step.
 * Loads from files and from memory meet in loadBlocks, and saves meet in save and writeTo; a
 * header word decides whether block data passes through the scrambler. The gain, defect, firmware
 * and vt classes add checks of the type text and the blocks. A failed load can leave header and
 * blocks partly replaced, so use the object only after kOk.
 */
#include "fpd/FpdFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace fpd {

// ---- Scrambler --------------------------------------------------------------------------

ScrambleLayout GetScrambleLayout(uint32_t n) {
    ScrambleLayout l;
    // Returns first because the modulo below would divide by zero.
    if (n == 0) return l;
    // The count is below n, so a chunk has at least one byte. With a key length of 20, n = 6 gives
    // 2 chunks of 3 bytes and no tail, n = 30 gives 20 chunks of 1 byte and a tail of 10, and n =
    // 5 gives no chunks at all.
    l.chunks = kFpdFileScramblerKeyLength % n;
    if (l.chunks == 0) return l;
    l.chunkSize = n / l.chunks;
    l.tail = n - l.chunks * l.chunkSize;
    return l;
}

namespace {

// Keystream of a block of n bytes and the chunk order (p[r] = source chunk of rank r).
void keystream(uint32_t n, std::vector<uint8_t> &ks, std::vector<uint32_t> &order, const ScrambleLayout &l) {
    const auto *key = reinterpret_cast<const uint8_t *>(kFpdFileScramblerKey);
    const uint32_t L = kFpdFileScramblerKeyLength;
    unsigned s = 0;
    for (uint32_t i = 0; i < L; ++i) s += key[i];
    s %= 256;
    ks.assign(n, 0);
    // A block shorter than the key uses only the first n key bytes.
    const uint32_t first = std::min(L, n);
    // Sum of the squares of the latest L keystream bytes, from which the bytes past the key's
    // length are derived.
    long long t = 0;
    for (uint32_t j = 0; j < first; ++j) {
        // The key must hold no zero byte, since n is divided by each one used. Because n takes
        // part, blocks of different lengths can get different keystreams.
        uint64_t v = static_cast<uint64_t>(key[j]) * j + n / key[j] + s;
        ks[j] = static_cast<uint8_t>(v % 256);
        t += static_cast<long long>(ks[j]) * ks[j];
    }
    // Each new byte comes from the running sum: t = 700 gives 700 / 7 + 1 = 101. Its square then
    // enters the sum and the square of the byte L places back leaves, so the window stays L bytes
    // wide.
    for (uint32_t k = L; k < n; ++k) {
        ks[k] = static_cast<uint8_t>((t / 7 + 1) % 256);
        t += static_cast<long long>(ks[k]) * ks[k] - static_cast<long long>(ks[k - L]) * ks[k - L];
    }
    order.resize(l.chunks);
    for (uint32_t i = 0; i < l.chunks; ++i) order[i] = i;
    // Chunks are ranked by the first keystream bytes, one for each chunk: 9, 4, 9 gives the order
    // 1, 0, 2. The sort must be stable, because reading has to rebuild exactly the order used in
    // writing even where bytes are equal.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return ks[a] < ks[b]; });
}

}  // namespace

// Moves whole chunks and XORs them on the way. The two buffers must not overlap, since a chunk may
// be written where another has yet to be read.
void ScrambleBytes(const uint8_t *plain, uint8_t *out, uint32_t n) {
    if (n == 0 || !plain || !out) return;
    ScrambleLayout l = GetScrambleLayout(n);
    if (l.chunks == 0) {  // no chunk can be formed: stored plain
        std::memmove(out, plain, n);
        return;
    }
    std::vector<uint8_t> ks;
    std::vector<uint32_t> order;
    keystream(n, ks, order, l);
    for (uint32_t r = 0; r < l.chunks; ++r) {
        const uint32_t src = order[r] * l.chunkSize, dst = r * l.chunkSize;
        // The keystream goes by the position in the plain data, not by the place the chunk is
        // moved to; UnscrambleBytes relies on this.
        for (uint32_t b = 0; b < l.chunkSize; ++b) out[dst + b] = plain[src + b] ^ ks[src + b];
    }
    // The tail is too short for a chunk and stays in place, only XORed.
    for (uint32_t i = l.chunks * l.chunkSize; i < n; ++i) out[i] = plain[i] ^ ks[i];
}

// Inverse of ScrambleBytes for the same n: stored chunk r returns to place order[r], and the
// keystream is indexed by that destination. Here too the buffers must not overlap.
void UnscrambleBytes(const uint8_t *stored, uint8_t *out, uint32_t n) {
    if (n == 0 || !stored || !out) return;
    ScrambleLayout l = GetScrambleLayout(n);
    if (l.chunks == 0) {
        std::memmove(out, stored, n);
        return;
    }
    std::vector<uint8_t> ks;
    std::vector<uint32_t> order;
    keystream(n, ks, order, l);
    for (uint32_t r = 0; r < l.chunks; ++r) {
        const uint32_t dst = order[r] * l.chunkSize, src = r * l.chunkSize;
        for (uint32_t b = 0; b < l.chunkSize; ++b) out[dst + b] = stored[src + b] ^ ks[dst + b];
    }
    for (uint32_t i = l.chunks * l.chunkSize; i < n; ++i) out[i] = stored[i] ^ ks[i];
}

// ---- Container ----------------------------------------------------------------------------

CFpdFileBase::CFpdFileBase() {
    std::memset(header, 0, sizeof header);
    SetU16(kOffMagic, 0x4949);
    SetU32(kOffHeaderSize, kHeaderSize);
    bindProperties();
}

// The properties are bound afresh, not copied: their functions hold the address of the object they
// serve, and copied ones would read and write the other object's header.
CFpdFileBase::CFpdFileBase(const CFpdFileBase &other) : blocks(other.blocks) {
    std::memcpy(header, other.header, sizeof header);
    bindProperties();
}

// The properties need no rebinding, as they already refer to this object's own header and blocks.
CFpdFileBase &CFpdFileBase::operator=(const CFpdFileBase &other) {
    if (this != &other) {
        std::memcpy(header, other.header, sizeof header);
        blocks = other.blocks;
    }
    return *this;
}

CFpdFileBase::~CFpdFileBase() = default;

// Ties each property to its header field through this object's address. Each constructor must call
// it, and an object must not be moved in memory by a raw byte copy.
void CFpdFileBase::bindProperties() {
    auto u16 = [this](CPropertyT<uint16_t> &p, uint32_t off) {
        p.Bind([this, off] { return GetU16(off); }, [this, off](const uint16_t &v) { SetU16(off, v); });
    };
    auto u32 = [this](CPropertyT<uint32_t> &p, uint32_t off) {
        p.Bind([this, off] { return GetU32(off); }, [this, off](const uint32_t &v) { SetU32(off, v); });
    };
    auto text = [this](CPropertyT<WString> &p, uint32_t off, uint32_t width) {
        p.Bind([this, off, width] { return GetText(off, width); },
               [this, off, width](const WString &v) { SetText(off, width, v); });
    };
    u16(FileMagic, kOffMagic);
    CreateTime.Bind([this] { return DBTimeStamp(WStringToString(GetText(kOffCreateTime, 32))); },
                    [this](const DBTimeStamp &t) { SetCreateTime(t); });
    TypeTag.Bind([this] { return GetFileType(); }, [this](const WString &v) { SetFileType(v); });
    text(AuxTextA, kOffAuxTextA, 32);
    text(AuxTextB, kOffAuxTextB, 256);
    u16(AuxWordA, kOffAuxWordA);
    u32(HeaderSize, kOffHeaderSize);
    u32(DataSize, kOffDataSize);
    u16(ProductNo, kOffProductNo);
    u16(AuxWordB, kOffAuxWordB);
    u16(Width, kOffWidth);
    u16(Height, kOffHeight);
    u16(Scrambled, kOffScrambled);
    // Hands out a pointer to the live vector, so changes made through it change this object.
    Blocks.Bind([this] { return &blocks; });
}

// The low byte comes first on any machine: bytes 0x34, 0x12 read as 0x1234. The offset is not
// checked, so off + 1 must lie inside the header.
uint16_t CFpdFileBase::GetU16(uint32_t off) const {
    return static_cast<uint16_t>(header[off] | (header[off + 1] << 8));
}

void CFpdFileBase::SetU16(uint32_t off, uint16_t v) {
    header[off] = static_cast<uint8_t>(v);
    header[off + 1] = static_cast<uint8_t>(v >> 8);
}

uint32_t CFpdFileBase::GetU32(uint32_t off) const {
    return static_cast<uint32_t>(header[off]) | static_cast<uint32_t>(header[off + 1]) << 8 |
           static_cast<uint32_t>(header[off + 2]) << 16 | static_cast<uint32_t>(header[off + 3]) << 24;
}

void CFpdFileBase::SetU32(uint32_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

WString CFpdFileBase::GetText(uint32_t off, uint32_t width) const {
    // A field filled to its end may have been cut inside a character: that character is
    // dropped, the text before it kept.
    const char *p = reinterpret_cast<const char *>(header + off);
    // The search for the NUL is bounded, because a full field has none.
    std::size_t n = strnlen(p, width);
    if (n == width) n = Utf8CompleteLength(p, n);
    return AnsiToWString(std::string(p, n).c_str());
}

void CFpdFileBase::SetText(uint32_t off, uint32_t width, const WString &text) {
    // The field needs no NUL when the text fills it; a longer text is cut at a character
    // boundary so that it still reads back.
    std::string s = WStringToString(text);
    // Clearing the whole field first removes the rest of a longer earlier text. With a width of
    // 32, 31 ASCII letters and a two-byte character make 33 bytes, of which the 31 letters are
    // stored.
    std::memset(header + off, 0, width);
    std::memcpy(header + off, s.data(), Utf8CutLength(s.data(), s.size(), width));
}

WString CFpdFileBase::GetFileType() const { return GetText(kOffFileType, 64); }
void CFpdFileBase::SetFileType(const WString &type) { SetText(kOffFileType, 64, type); }

void CFpdFileBase::SetCreateTime(const DBTimeStamp &t) {
    std::string s = t.ToString();
    std::memset(header + kOffCreateTime, 0, 32);
    std::memcpy(header + kOffCreateTime, s.data(), std::min<std::size_t>(s.size(), 32));
}

// Counts above 64 are stored as 64, so 100 becomes 64. CGainTemplateFile takes its block size and
// index limit from this count.
void CFpdFileBase::SetGainImageCount(uint16_t count) { SetU16(410, std::min<uint16_t>(count, 64)); }

void CFpdFileBase::EncodeBlock(const uint8_t *plain, uint8_t *out, uint32_t length) { ScrambleBytes(plain, out, length); }
void CFpdFileBase::DecodeBlock(const uint8_t *stored, uint8_t *out, uint32_t length) { UnscrambleBytes(stored, out, length); }

// Reads the header and the blocks through read(offset, destination, count) over a source
// of total bytes. Nothing is read past the source's end.
template <class Reader> int CFpdFileBase::loadBlocks(uint64_t total, Reader &&read) {
    if (total < kHeaderSize) return kInvalidFileFormat;
    if (!read(0, header, kHeaderSize)) return kInvalidFileFormat;
    // The sum is made in 64 bits, so a large size field cannot wrap past the test. Extra bytes
    // after the announced data are accepted.
    if (total < static_cast<uint64_t>(kHeaderSize) + GetU32(kOffDataSize)) return kInvalidFileFormat;
    // The old blocks go only here, but the header has been replaced by this point.
    blocks.clear();
    const bool scrambled = GetU16(kOffScrambled) != 0;
    const uint32_t count = GetU16(kOffBlockCount);
    uint64_t pos = kHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t head[16];
        // The head must fit before it is read. Only its first four bytes, the length, are used.
        if (pos + 16 > total || !read(pos, head, 16)) return kInvalidFileFormat;
        const uint32_t len = static_cast<uint32_t>(head[0]) | static_cast<uint32_t>(head[1]) << 8 |
                             static_cast<uint32_t>(head[2]) << 16 | static_cast<uint32_t>(head[3]) << 24;
        // Tested before memory is reserved, so that a damaged length cannot ask for up to 4 GiB
        // that the source does not hold.
        if (total < pos + 16 + len) return kInvalidFileFormat;
        CDataBlock block;
        if (len > 0) {
            block.Resize(len);
            if (!scrambled) {
                if (!read(pos + 16, block.data, len)) return kInvalidFileFormat;
            } else {
                // Unscrambling moves chunks and cannot work in place, hence the second buffer.
                std::unique_ptr<uint8_t[]> tmp(new uint8_t[len]);
                if (!read(pos + 16, tmp.get(), len)) return kInvalidFileFormat;
                DecodeBlock(tmp.get(), block.data, len);
            }
        }
        blocks.push_back(std::move(block));
        // A block of 100 bytes moves the position by 116, an empty one by 16.
        pos += 16 + static_cast<uint64_t>(len);
    }
    return kOk;
}

// The bytes are copied into header and blocks, so the caller's buffer may go afterwards.
int CFpdFileBase::LoadFromBuffer(const void *bytes, uint32_t length) {
    if (!bytes) return kInvalidFileFormat;
    const auto *src = static_cast<const uint8_t *>(bytes);
    return loadBlocks(length, [src](uint64_t off, void *dst, uint32_t n) {
        // Needs no bounds test of its own, because loadBlocks compares each range with total
        // before asking for it.
        std::memcpy(dst, src + off, n);
        return true;
    });
}

namespace {
// Closes the file on every return path of the loaders.
struct FileCloser {
    void operator()(std::FILE *f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
}  // namespace

int CFpdFileBase::LoadFromFile(const WString &path) {
    std::string narrow = WStringToString(path);
    // Covers an empty path and one that converts to nothing.
    if (narrow.empty()) return kOpenFileFailed;
    return LoadFromFile(narrow);
}

int CFpdFileBase::LoadFromFile(const std::string &path) {
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) return kOpenFileFailed;
    // The size is found by seeking to the end, so a source that cannot seek is refused.
    if (fseeko(f.get(), 0, SEEK_END) != 0) return kInvalidFileFormat;
    off_t size = ftello(f.get());
    if (size < 0) return kInvalidFileFormat;
    std::FILE *fp = f.get();
    return loadBlocks(static_cast<uint64_t>(size), [fp](uint64_t off, void *dst, uint32_t n) {
        // Seeks before each read and counts a short read as a failure, so a file that shrinks
        // meanwhile is reported.
        return fseeko(fp, static_cast<off_t>(off), SEEK_SET) == 0 && std::fread(dst, 1, n, fp) == n;
    });
}

int CFpdFileBase::LoadHeader(const WString &path) {
    std::string narrow = WStringToString(path);
    if (narrow.empty()) return kOpenFileFailed;
    FilePtr f(std::fopen(narrow.c_str(), "rb"));
    if (!f) return kOpenFileFailed;
    uint8_t buf[kHeaderSize];
    // Read into a local buffer first, so that a file that is too short leaves the header as it
    // was. The blocks are not touched and may belong to an earlier load.
    if (std::fread(buf, 1, kHeaderSize, f.get()) != kHeaderSize) return kInvalidFileFormat;
    std::memcpy(header, buf, kHeaderSize);
    return kOk;
}

void CFpdFileBase::SetSerialNumber(const std::string &serial) {
    std::memset(header + kOffSerial, 0, 64);
    // Up to 64 bytes are kept, cut at a character boundary; a serial that fills the field has no
    // NUL behind it.
    std::memcpy(header + kOffSerial, serial.data(), Utf8CutLength(serial.data(), serial.size(), 64));
}

bool CFpdFileBase::writeTo(std::FILE *f) {
    const bool scrambled = GetU16(kOffScrambled) != 0;
    bool ok = std::fwrite(header, 1, kHeaderSize, f) == kHeaderSize;
    std::vector<uint8_t> tmp;
    for (std::size_t i = 0; ok && i < blocks.size(); ++i) {
        const CDataBlock &b = blocks[i];
        uint8_t head[16] = {0};
        // The length goes into the first four bytes, low byte first as loadBlocks reads it; the
        // other twelve stay zero.
        for (int k = 0; k < 4; ++k) head[k] = static_cast<uint8_t>(b.length >> (8 * k));
        ok = std::fwrite(head, 1, 16, f) == 16;
        if (!ok || b.length == 0) continue;
        if (!scrambled) {
            ok = std::fwrite(b.data, 1, b.length, f) == b.length;
        } else {
            tmp.resize(b.length);
            // Encoded into a separate buffer, so the blocks in memory stay plain and can be used
            // after the save.
            EncodeBlock(b.data, tmp.data(), b.length);
            ok = std::fwrite(tmp.data(), 1, b.length, f) == b.length;
        }
    }
    // Pushes buffered data out, so that a full disk shows up here and fsync in save finds
    // everything written.
    if (std::fflush(f) != 0) ok = false;
    return ok;
}

namespace {
// The umask without changing it (umask(2) would race with other threads creating files).
mode_t processUmask() {
    std::FILE *f = std::fopen("/proc/self/status", "r");
    // This value holds when the file cannot be opened or has no Umask line.
    unsigned mask = 022;
    if (f) {
        char line[128];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
        std::fclose(f);
    }
    return static_cast<mode_t>(mask);
}
}  // namespace

// A regular file is replaced whole: the data goes to a temporary file in the same folder,
// which is synced and renamed over the target, so a failed save leaves the old file as it
// was. Anything else (a device) is written in place.
int CFpdFileBase::save(const std::string &path, bool stamp) {
    if (path.empty()) return kOpenFileFailed;
    // These fields are brought up to date before writing, because writeTo puts the header out as
    // it stands. They stay changed in memory even if the save fails.
    SetU32(kOffHeaderSize, kHeaderSize);
    SetU16(kOffBlockCount, static_cast<uint16_t>(blocks.size()));
    if (stamp) {
        DBTimeStamp now;
        now.SetNow();
        SetCreateTime(now);
    }
    uint32_t dataSize = 0;
    // Each block counts with its 16-byte head: lengths 100 and 0 give 116 + 16 = 132.
    for (const auto &b : blocks) dataSize += b.length + 16;
    SetU32(kOffDataSize, dataSize);

    // A link is followed: the file it names is replaced, the link stays.
    std::string target = path;
    // Fails for a file that does not exist yet, and target then keeps the given path.
    if (char *real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    // The system's reason of the first failed call, given back in errno.
    int reason = 0;
    // Clean-up calls such as fclose and unlink may overwrite errno, so the first reason is held
    // and put back on return.
    const auto failed = [&reason](int code) {
        if (reason == 0) reason = errno;
        errno = reason;
        return code;
    };
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    // Renaming over a device would put a regular file in its place.
    if (exists && !S_ISREG(st.st_mode)) {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) return failed(kOpenFileFailed);
        bool ok = writeTo(f);
        if (!ok) reason = errno;
        if (std::fclose(f) != 0) ok = false;
        return ok ? kOk : failed(kNotEnoughDiskSpace);
    }
    // The same folder means the same file system, where rename replaces the target in one step.
    // mkstemp fills in the X characters, so it needs a writable string.
    std::string tmpPath = target + ".XXXXXX";
    const int fd = ::mkstemp(&tmpPath[0]);
    if (fd < 0) return failed(kOpenFileFailed);
    mode_t mode = 0;
    // mkstemp creates the file for its owner alone. A replaced file passes on its permissions, and
    // a new one gets the usual ones: 0666 with a umask of 022 gives 0644.
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode = 0666 & ~processUmask();
    }
    ::fchmod(fd, mode);
    std::FILE *f = ::fdopen(fd, "wb");
    // Until fdopen succeeds the descriptor must be closed by hand; afterwards fclose closes it.
    if (!f) {
        reason = errno;
        ::close(fd);
        ::unlink(tmpPath.c_str());
        return failed(kOpenFileFailed);
    }
    // Synced before the rename, so that a crash cannot leave the target's name on data that never
    // reached the disk. It has to come before fclose, which ends the descriptor.
    bool ok = writeTo(f) && ::fsync(fd) == 0;
    if (!ok) reason = errno;
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        // Records errno when fclose was the first call to fail, before unlink can change it; an
        // earlier reason is kept.
        failed(0);
        ::unlink(tmpPath.c_str());
        return failed(kNotEnoughDiskSpace);
    }
    if (::rename(tmpPath.c_str(), target.c_str()) != 0) {
        reason = errno;
        ::unlink(tmpPath.c_str());
        return failed(kOpenFileFailed);
    }
    return kOk;
}

int CFpdFileBase::SaveToFile(const WString &path, bool stamp) { return save(WStringToString(path), stamp); }
int CFpdFileBase::SaveToFile(const std::string &path, bool stamp) { return save(path, stamp); }
// Keeps the creation time in the header; sizes and block count are still refreshed.
int CFpdFileBase::SaveToFileRaw(const WString &path) { return save(WStringToString(path), false); }

// ---- Common templates ------------------------------------------------------------------------

CCommonTemplateFile::CCommonTemplateFile(const WString &type) {
    if (!type.empty()) SetFileType(type);
    blocks.resize(1);
}

// Replaces all blocks by one copy of the image. The length is not compared with width and height,
// so it has to be right for the pixel format.
int CCommonTemplateFile::SetImage(int width, int height, const void *bytes, uint32_t length) {
    if (width < 1 || height < 1 || !bytes) return kInvalidParamValue;
    SetU16(kOffWidth, static_cast<uint16_t>(width));
    SetU16(kOffHeight, static_cast<uint16_t>(height));
    blocks.resize(1);
    blocks[0] = CDataBlock(bytes, length);
    return kOk;
}

int CCommonTemplateFile::SetBlocks(int width, int height, const void *const *sources, uint32_t count, uint32_t length) {
    if (width < 1 || height < 1 || count == 0 || length == 0) return kInvalidParamValue;
    SetU16(kOffWidth, static_cast<uint16_t>(width));
    SetU16(kOffHeight, static_cast<uint16_t>(height));
    blocks.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        blocks[i].Resize(length);
        // Each source given must hold length bytes; a null one is skipped and its block keeps what
        // Resize left.
        if (sources && sources[i]) std::memcpy(blocks[i].data, sources[i], length);
    }
    return kOk;
}

// The offset counts in source as well as in the block, so source must point to the start of the
// whole block's data. Offset 100 and count 50 copy source bytes 100 to 149 to the same places in
// the block.
int CCommonTemplateFile::WriteBlockRange(uint32_t index, const void *source, uint32_t count, uint32_t offset) {
    if (!source || index >= blocks.size()) return kInvalidParamValue;
    // The caller keeps the range inside the block; a range past its end is cut there.
    blocks[index].Write(offset, static_cast<const uint8_t *>(source) + offset, count);
    return kOk;
}

// ---- Gain templates -----------------------------------------------------------------------------

CGainTemplateFile::CGainTemplateFile(LoadCheck check) : check_(check) {
    // One image by default. Another count must be set before Create, which sizes the block by it.
    SetU16(410, 1);
    blocks.resize(1);
}

int CGainTemplateFile::LoadFromFile(const WString &path) {
    int rc = CFpdFileBase::LoadFromFile(path);
    if (rc != kOk) return rc;
    if (GetFileType() != u"gain" || blocks.empty()) return kInvalidFileFormat;
    if (check_ == LoadCheck::TypeBlockAndLength) {
        uint64_t need = 0;
        // Two bytes for each pixel of each image: one image of 3072 x 3072 needs 18874368 bytes. A
        // longer block passes. Without this check mode the length is not looked at.
        if (!CheckedProduct({GetGainImageCount(), GetWidth(), GetHeight(), 2}, need) || blocks[0].length < need)
            return kInvalidFileFormat;
    }
    return kOk;
}

int CGainTemplateFile::Create(int width, int height, uint32_t length) {
    const uint16_t w = static_cast<uint16_t>(width), h = static_cast<uint16_t>(height);
    if (w == 0 || h == 0) return kInvalidParamValue;
    // A length of 0 asks for the size to be worked out: 2 images of 1000 x 1000 take 4000000
    // bytes.
    if (length == 0) {
        uint64_t need = 0;
        if (!CheckedProduct({GetGainImageCount(), w, h, 2}, need) || need > UINT32_MAX)
            return kInvalidParamValue;  // a block holds less than 4 GiB
        length = static_cast<uint32_t>(need);
    }
    SetU16(kOffWidth, w);
    SetU16(kOffHeight, h);
    SetFileType(u"gain");
    if (blocks.empty()) blocks.resize(1);
    // A new block replaces the old one, so images written earlier are gone; WriteImage comes after
    // Create.
    blocks[0] = CDataBlock(length);
    return kOk;
}

int CGainTemplateFile::WriteImage(uint32_t index, const void *bytes, uint32_t length) {
    if (static_cast<uint8_t>(index) >= GetGainImageCount() || blocks.empty()) return kInvalidParamValue;
    // Images lie one behind the other: with 1000 x 1000 pixels, index 2 starts at byte 4000000.
    uint64_t off = static_cast<uint64_t>(GetWidth()) * GetHeight() * static_cast<uint8_t>(index) * 2;
    if (off >= blocks[0].length) return kOk;
    blocks[0].Write(static_cast<uint32_t>(off), bytes, length);
    return kOk;
}

// ---- Defect templates ---------------------------------------------------------------------------

void MarkDefectLines(uint8_t *map, int width, int height, int percent, bool halves, bool fill, bool singlePass,
                     int *countOut, uint8_t *rowFlags, uint8_t *colFlags, uint8_t *bottomColFlags) {
    // Marks rows and columns that hold more nonzero pixels than a threshold. With fill, marked
    // lines are set to 255 throughout, which can push crossing lines over their threshold, so
    // passes repeat until the number of defects stops growing. Filling never clears a pixel, so
    // this ends.
    if (!map || width <= 0 || height <= 0) return;
    const std::size_t W = static_cast<std::size_t>(width), H = static_cast<std::size_t>(height);
    // A percent of 0 stands for 5 percent.
    const float f = percent ? static_cast<float>(percent) / 100.0f : 0.05f;
    // Rounded down, and a line must exceed it: a width of 1000 at 5 percent gives 50, so a row is
    // marked from 51 defects on.
    const int tr = static_cast<int>(static_cast<float>(width) * f);
    const int tc = static_cast<int>(static_cast<float>(height) * f);
    const std::size_t htop = H / 2;
    // Both halves use the threshold of the upper one. With an odd height the lower half has one
    // row more: 5 rows split into 2 and 3.
    const int th = static_cast<int>(static_cast<float>(htop) * f);
    auto nonzero = [&] {
        std::size_t n = 0;
        for (std::size_t i = 0; i < W * H; ++i) n += map[i] != 0;
        return static_cast<int>(n);
    };
    int count = nonzero();
    int sum = count;
    std::vector<int> rows(H), colsTop(W), colsBottom(W);
    std::vector<uint8_t> rowMark(H), topMark(W), bottomMark(W);
    for (;;) {
        // Counts start anew in each pass and are finished before anything is filled, so a filled
        // row affects the columns only in the next pass.
        std::fill(rows.begin(), rows.end(), 0);
        std::fill(colsTop.begin(), colsTop.end(), 0);
        std::fill(colsBottom.begin(), colsBottom.end(), 0);
        for (std::size_t y = 0; y < H; ++y) {
            const uint8_t *line = map + y * W;
            // With halves, each column is counted separately above and below the middle and can be
            // marked in one half alone.
            auto &cols = halves && y >= htop ? colsBottom : colsTop;
            for (std::size_t x = 0; x < W; ++x) {
                if (line[x]) {
                    ++rows[y];
                    ++cols[x];
                }
            }
        }
        for (std::size_t y = 0; y < H; ++y) {
            rowMark[y] = rows[y] > tr ? 255 : 0;
            if (rowFlags) rowFlags[y] = rowMark[y];
            if (fill && rowMark[y]) std::memset(map + y * W, 255, W);
        }
        for (std::size_t x = 0; x < W; ++x) {
            if (halves) {
                topMark[x] = colsTop[x] > th ? 255 : 0;
                bottomMark[x] = colsBottom[x] > th ? 255 : 0;
                if (colFlags) colFlags[x] = topMark[x];
                if (bottomColFlags) bottomColFlags[x] = bottomMark[x];
                if (fill) {
                    if (topMark[x])
                        for (std::size_t y = 0; y < htop; ++y) map[y * W + x] = 255;
                    if (bottomMark[x])
                        for (std::size_t y = htop; y < H; ++y) map[y * W + x] = 255;
                }
            } else {
                topMark[x] = colsTop[x] > tc ? 255 : 0;
                if (colFlags) colFlags[x] = topMark[x];
                if (fill && topMark[x])
                    for (std::size_t y = 0; y < H; ++y) map[y * W + x] = 255;
            }
        }
        // Rebuilds the map from the marks alone, so single defect pixels outside marked lines are
        // cleared. It needs all the flag outputs in use.
        if (fill && singlePass && rowFlags && colFlags && (!halves || bottomColFlags)) {
            for (std::size_t y = 0; y < H; ++y) {
                const uint8_t *marks = halves && y >= htop ? bottomMark.data() : topMark.data();
                for (std::size_t x = 0; x < W; ++x) map[y * W + x] = rowMark[y] || marks[x] ? 255 : 0;
            }
        }
        sum = nonzero();
        // Without fill the map does not change, the sums are equal and one pass is enough.
        if (sum > count && !singlePass) {
            count = sum;
            continue;
        }
        break;
    }
    if (countOut) *countOut = sum;
}

// The blocks are the pixel map, the row flags, the column flags and the column flags of the lower
// half.
CDefectTemplateFile::CDefectTemplateFile() { blocks.resize(4); }

bool CDefectTemplateFile::RecomputeLineFlags() {
    const uint32_t w = GetWidth(), h = GetHeight();
    // A nonzero byte here means that columns are judged per half, and only then is the fourth
    // block needed.
    const bool halves = header[406] != 0;
    if (w == 0 || h == 0 || blocks.size() < 4) return false;
    uint64_t mapSize = 0;
    // Each block must cover the header's geometry, because MarkDefectLines works on bare pointers.
    // On false neither the blocks nor defectCount have changed.
    if (!CheckedProduct({w, h}, mapSize) || blocks[0].length < mapSize || blocks[1].length < h ||
        blocks[2].length < w || (halves && blocks[3].length < w))
        return false;
    int count = 0;
    // Runs with fill and repeated passes, so the map itself is altered: pixels of marked lines
    // become 255. Byte 409 of the header is the percentage.
    MarkDefectLines(blocks[0].data, static_cast<int>(w), static_cast<int>(h), header[409], halves, true, false, &count,
                    blocks[1].data, blocks[2].data, halves ? blocks[3].data : nullptr);
    defectCount = count;
    return true;
}

int CDefectTemplateFile::SaveToFile(const WString &path, bool stamp) {
    // When the blocks do not fit the geometry the flags stay as they are, and the file is written
    // all the same.
    RecomputeLineFlags();
    return CFpdFileBase::SaveToFile(path, stamp);
}

int CDefectTemplateFile::loadChecked(const WString &path, bool recompute, bool exactlyFour) {
    // Set before the load, so it names the last path tried even if that failed.
    sourcePath = path;
    int rc = CFpdFileBase::LoadFromFile(path);
    if (rc != kOk) return rc;
    if (GetFileType() != u"defect") return kInvalidFileFormat;
    if (exactlyFour ? blocks.size() != 4 : blocks.size() < 4) return kInvalidFileFormat;
    // Blocks too short for the header's geometry cannot be marked: such a file is refused.
    if (recompute && !RecomputeLineFlags()) return kInvalidFileFormat;
    return kOk;
}

int CDefectTemplateFile::LoadFromFile(const WString &path, bool recompute) { return loadChecked(path, recompute, true); }
// Unlike LoadFromFile, accepts files with more than four blocks.
int CDefectTemplateFile::LoadDefect(const WString &path, bool recompute) { return loadChecked(path, recompute, false); }

// Copies the caller's arrays, which must hold width x height, height, width and, if given, width
// bytes. The flags are stored as passed; saving through SaveToFile recomputes them.
int CDefectTemplateFile::Create(int width, int height, const uint8_t *map, const uint8_t *rows, const uint8_t *cols,
                                const uint8_t *bottomCols) {
    const uint16_t w = static_cast<uint16_t>(width), h = static_cast<uint16_t>(height);
    if (w == 0 || h == 0 || !map || !rows || !cols) return kInvalidParamValue;
    SetU16(kOffWidth, w);
    SetU16(kOffHeight, h);
    SetFileType(u"defect");
    header[406] = bottomCols ? 1 : 0;
    blocks.resize(4);
    // The product fits in 32 bits even at the largest size: 65535 x 65535 = 4294836225.
    blocks[0] = CDataBlock(map, static_cast<uint32_t>(w) * h);
    blocks[1] = CDataBlock(rows, h);
    blocks[2] = CDataBlock(cols, w);
    // A block of the column width is stored even without lower-half flags, since LoadFromFile
    // insists on four.
    blocks[3] = bottomCols ? CDataBlock(bottomCols, w) : CDataBlock(w);
    return kOk;
}

// ---- Firmware packages ---------------------------------------------------------------------------

CFirmwarePackFile::CFirmwarePackFile() {
    // Block count and type text are set here so that a new package passes kindOk.
    blocks.resize(kBlockCount);
    SetFileType(u"firmware packages");
    SetU16(kOffAuxWordA, 1);
    TargetDescriptor.Bind([this] { return static_cast<const uint8_t *>(header + 406); });
}

bool CFirmwarePackFile::kindOk() const {
    return GetFileType() == u"firmware packages" && blocks.size() == kBlockCount;
}

int CFirmwarePackFile::LoadFromFile(const WString &path) {
    int rc = CFpdFileBase::LoadFromFile(path);
    if (rc != kOk) return rc;
    return kindOk() ? kOk : kInvalidFileFormat;
}

// The kind is tested before the file is touched, so a package of the wrong shape leaves an
// existing file alone.
int CFirmwarePackFile::SaveChecked(const WString &path) {
    if (!kindOk()) return kInvalidFileFormat;
    return SaveToFile(path, true);
}

int CFirmwarePackFile::GetTargetInfo(const uint8_t *&blockData, const uint8_t *&imageStart) const {
    return GetTargetInfo(19, blockData, imageStart);
}

const CDataBlock *CFirmwarePackFile::GetBlockByType(int type) const {
    if (blocks.size() != kBlockCount) return nullptr;
    int index = -1;
    // Only the low byte of the type counts: 0x113 ends in 0x13, which is 19, and selects index 5.
    // Index 8 is the highest used, so kBlockCount must stay above 8.
    switch (type & 0xFF) {
    case 1: case 2: case 3: case 4: index = (type & 0xFF) - 1; break;
    case 16: index = 4; break;
    case 19: case 240: index = 5; break;
    case 20: index = 8; break;
    default: return nullptr;
    }
    return &blocks[index];
}

// Reads a 32-bit image length at bytes 262 to 265, low byte first; the image begins at byte 266. A
// length of 1000 thus needs a block of at least 1266 bytes. The pointers lead into the block and
// hold until the blocks change; on failure they are not set.
int CFirmwarePackFile::GetTargetInfo(int type, const uint8_t *&blockData, const uint8_t *&imageStart) const {
    const CDataBlock *block = GetBlockByType(type);
    if (!block) return kInvalidFileFormat;
    const CDataBlock &b = *block;
    if (b.length < 266) return kInvalidFileFormat;
    const uint32_t len = static_cast<uint32_t>(b.data[262]) | static_cast<uint32_t>(b.data[263]) << 8 |
                         static_cast<uint32_t>(b.data[264]) << 16 | static_cast<uint32_t>(b.data[265]) << 24;
    // Added in 64 bits, so that a length near 4 GiB cannot wrap and pass.
    if (static_cast<uint64_t>(b.length) < 266ull + len) return kInvalidFileFormat;
    blockData = b.data;
    imageStart = b.data + 266;
    return kOk;
}

// ---- VT map ----------------------------------------------------------------------------------------

CVtMapFile::CVtMapFile() {
    SetFileType(u"vt");
    blocks.resize(1);
}

bool CVtMapFile::kindOk() const {
    // The data comes in units of 12 bytes: 36 bytes pass and 40 do not. An empty block passes too,
    // so a new map can be saved.
    return GetFileType() == u"vt" && blocks.size() == 1 && blocks[0].length % 12 == 0;
}

int CVtMapFile::LoadFromFile(const WString &path) {
    int rc = CFpdFileBase::LoadFromFile(path);
    if (rc != kOk) return rc;
    // The base load accepts any type, so the kind is tested only after it; on failure the foreign
    // contents remain in the object.
    return kindOk() ? kOk : kInvalidFileFormat;
}

int CVtMapFile::SaveChecked(const WString &path) {
    if (!kindOk()) return kInvalidFileFormat;
    return SaveToFile(path, true);
}

}  // namespace fpd
