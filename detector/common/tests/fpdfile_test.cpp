/*
 * Tests the container file format and the template, firmware and map files built on it, both
 * through the classes and byte by byte. Most inputs come from rawContainer, which can also declare
 * sizes and counts that do not match its contents, so loaders are tried without relying on the
 * code that saves. The expected results are numeric codes: 0 for success, 11 when a file cannot be
 * opened or its folder is missing, 16 for malformed content, 20 for refused arguments and 37 for a
 * failed write. Files live in a TempDir that is removed when the test ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempDir.h"
#include "fpd/FpdFile.h"

using namespace fpd;

namespace {

// The casts to uint8_t keep bytes of 0x80 and above from being sign-extended into the upper half.
uint16_t u16At(const std::string &b, std::size_t off) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[off]) | static_cast<uint8_t>(b[off + 1]) << 8);
}
uint32_t u32At(const std::string &b, std::size_t off) {
    return u16At(b, off) | static_cast<uint32_t>(u16At(b, off + 2)) << 16;
}

// A container image built by hand: header fields and blocks as given.
std::string rawContainer(const std::vector<std::string> &blocks, const std::string &type, uint16_t scrambled = 0,
                         int dataSizeDelta = 0, int declaredBlocks = -1) {
    // The header is 1024 bytes; what is not set below stays zero, including width and height at
    // 402 and 404, which some tests patch in later.
    std::string h(1024, '\0');
    h[0] = 'I';
    h[1] = 'I';
    std::memcpy(&h[34], type.data(), std::min<std::size_t>(type.size(), 64));
    uint32_t data = 0;
    // Each block costs a 16-byte head plus its data, so blocks "abc" and "de" declare 16 + 3 + 16
    // + 2 = 37 bytes before the delta.
    for (const auto &b : blocks) data += 16 + static_cast<uint32_t>(b.size());
    data += dataSizeDelta;
    // Writes n bytes, lowest first, whatever the host's byte order.
    auto put = [&](std::size_t off, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) h[off + i] = static_cast<char>(v >> (8 * i));
    };
    put(388, 1024, 4);
    put(392, data, 4);
    // A negative declaredBlocks means the true count; any other value is stored as given, to build
    // headers that disagree with the data.
    put(396, declaredBlocks < 0 ? blocks.size() : declaredBlocks, 2);
    put(1022, scrambled, 2);
    std::string out = h;
    for (const auto &b : blocks) {
        std::string head(16, '\0');
        // Only the first four bytes of a block head carry the length; the other twelve stay zero.
        for (int i = 0; i < 4; ++i) head[i] = static_cast<char>(b.size() >> (8 * i));
        out += head + b;
    }
    return out;
}

WString w(const std::string &s) { return StringToWString(s); }

}  // namespace

// Saves one object with a distinct value in each field and compares raw offsets, so a field that
// moves or changes byte order is noticed even if saving and loading would still agree.
TEST(FpdFileHeader, FieldsLandAtTheirOffsets) {
    TempDir dir;
    CFpdFileBase f;
    f.TypeTag.Set(u"gain");
    f.AuxTextA.Set(u"auxA");
    f.AuxTextB.Set(u"auxB");
    f.AuxWordA.Set(0x1234);
    f.ProductNo.Set(0x5678);
    f.AuxWordB.Set(0x9ABC);
    f.Width.Set(3072);
    f.Height.Set(2048);
    DBTimeStamp t("2021-03-04 05:06:07.089");
    f.CreateTime.Set(t);
    const uint8_t one[3] = {1, 2, 3};
    f.blocks.emplace_back(one, 3);
    // An empty block still takes a 16-byte head in the file, which is why the expected size ends
    // in a second 16.
    f.blocks.emplace_back();
    ASSERT_EQ(f.SaveToFileRaw(w(dir.file("h.fpd"))), 0);
    const std::string b = readFile(dir.file("h.fpd"));
    ASSERT_EQ(b.size(), 1024u + 16 + 3 + 16);
    EXPECT_EQ(u16At(b, 0), 0x4949);
    // The time text has 23 characters in a field of 32, so nine zero bytes must follow.
    EXPECT_EQ(b.substr(2, 32), std::string("2021-03-04 05:06:07.089") + std::string(9, '\0'));
    EXPECT_EQ(b.substr(34, 5), std::string("gain\0", 5));
    EXPECT_EQ(u16At(b, 98), 0x1234);
    EXPECT_EQ(b.substr(100, 5), std::string("auxA\0", 5));
    EXPECT_EQ(b.substr(132, 5), std::string("auxB\0", 5));
    EXPECT_EQ(u32At(b, 388), 1024u);
    EXPECT_EQ(u32At(b, 392), 16u + 3 + 16);
    EXPECT_EQ(u16At(b, 396), 2);
    EXPECT_EQ(u16At(b, 398), 0x5678);
    EXPECT_EQ(u16At(b, 400), 0x9ABC);
    EXPECT_EQ(u16At(b, 402), 3072);
    EXPECT_EQ(u16At(b, 404), 2048);
    EXPECT_EQ(u16At(b, 1022), 0);
    EXPECT_EQ(u32At(b, 1024), 3u);
    EXPECT_EQ(b.substr(1028, 12), std::string(12, '\0'));
    EXPECT_EQ(b.substr(1040, 3), std::string("\1\2\3", 3));
    // The second head starts after the first block's head and 3 data bytes: 1024 + 16 + 3 = 1043.
    // Blocks follow each other without padding.
    EXPECT_EQ(u32At(b, 1043), 0u);

    CFpdFileBase g;
    ASSERT_EQ(g.LoadFromFile(w(dir.file("h.fpd"))), 0);
    EXPECT_EQ(g.CreateTime.Get().ToString(), "2021-03-04 05:06:07.089");
    EXPECT_EQ(g.GetFileType(), u"gain");
    EXPECT_EQ(g.Width.Get(), 3072);
    ASSERT_EQ(g.Blocks.Get()->size(), 2u);
    EXPECT_EQ(g.blocks[1].length, 0u);
    // The Blocks property can be read but not replaced; setting it throws.
    EXPECT_THROW(g.Blocks.Set(nullptr), std::runtime_error);
}

TEST(FpdFileHeader, EmptyContainerIs1024BytesAndTextsAreCut) {
    TempDir dir;
    CFpdFileBase f;
    // The second argument asks for the creation time to be stamped, both in the file and in the
    // object.
    ASSERT_EQ(f.SaveToFile(w(dir.file("e.fpd")), true), 0);
    const std::string b = readFile(dir.file("e.fpd"));
    ASSERT_EQ(b.size(), 1024u);
    EXPECT_EQ(u32At(b, 392), 0u);
    EXPECT_EQ(u16At(b, 396), 0);
    // Stamped: the current local time with milliseconds.
    EXPECT_EQ(b[6], '-');
    // The text starts at offset 2, so its first dash, index 4, is byte 6 and the decimal point,
    // index 19, is byte 21.
    EXPECT_EQ(b[21], '.');
    EXPECT_NE(f.CreateTime.Get().year, 0);

    // 70 characters for a field of 64: the text fills it completely and has no terminator, so
    // reading has to stop at the field width.
    f.SetFileType(WString(70, u't'));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(f.header + 34), 64), std::string(64, 't'));
    EXPECT_EQ(f.header[98], 0);  // the next field is untouched
    EXPECT_EQ(f.GetFileType(), WString(64, u't'));
}

TEST(FpdFileHeader, TextsAreCutAtACharacterBoundary) {
    // Each text is one byte short of its field, then a character of 2, 3 or 4 bytes.
    const struct {
        const char *name;
        uint32_t offset, width;
        WString character;
    } cases[] = {
        {"type, 2 bytes", 34, 64, u"\u00e9"},
        {"aux A, 3 bytes", 100, 32, u"\u63a2"},
        {"aux B, 4 bytes", 132, 256, u"\U0001F600"},
        {"aux A, 4 bytes", 100, 32, u"\U0001F600"},
    };
    for (const auto &c : cases) {
        CFpdFileBase f;
        // With a width of 64 this is 63 letters; a 2-byte character would need bytes 64 and 65, so
        // it has to go as a whole.
        const WString kept(c.width - 1, u'a');
        // The trailing "b" would fit the one byte left, but must not move up into the place of the
        // dropped character.
        f.SetText(c.offset, c.width, kept + c.character + u"b");
        EXPECT_EQ(f.GetText(c.offset, c.width), kept) << c.name;
        EXPECT_EQ(f.header[c.offset + c.width - 1], 0) << c.name;

        // A field that an older writer cut inside the character keeps the text before it.
        const std::string bytes = WStringToString(kept + c.character);
        // Copies exactly the field width, so the last byte is the first byte of a split character,
        // and GetText has to drop it.
        std::memcpy(f.header + c.offset, bytes.data(), c.width);
        EXPECT_EQ(f.GetText(c.offset, c.width), kept) << c.name;
    }
    CFpdFileBase f;
    f.SetFileType(WString(10, u'x') + u"\u00e9");  // fits: nothing is cut
    EXPECT_EQ(f.GetFileType(), WString(10, u'x') + u"\u00e9");
}

TEST(FpdFileLoad, Codes) {
    TempDir dir;
    CFpdFileBase f;
    // A missing file and a missing target folder both give 11, unlike content that can be opened
    // but not accepted.
    EXPECT_EQ(f.LoadFromFile(w(dir.file("missing.fpd"))), 11);
    EXPECT_EQ(f.SaveToFile(w(dir.file("no/dir/x.fpd")), false), 11);

    // The empty block in the middle shows that a length of 0 does not end the list. The whole file
    // is 1024 + 3 x 16 + 8 = 1080 bytes.
    const std::string good = rawContainer({"abc", "", "defgh"}, "offset");
    struct Case {
        const char *name;
        std::string bytes;
        int code;
        std::size_t blocksKept;
    } cases[] = {
        {"whole", good, 0, 3},
        {"one byte short", good.substr(0, good.size() - 1), 16, 0},
        {"short header", std::string(1023, 'I'), 16, 0},
        {"trailing bytes ignored", good + "zz", 0, 3},
        {"magic not checked", "XX" + good.substr(2), 0, 3},
        {"data size beyond end", rawContainer({"abc"}, "x", 0, 1), 16, 0},
        // Block count larger than the blocks present, data size consistent with what is there.
        {"block past end", rawContainer({"abc", "de"}, "x", 0, 0, 3), 16, 2},
    };
    for (const auto &c : cases) {
        const std::string p = dir.file("c.fpd");
        writeFile(p, c.bytes);
        CFpdFileBase file;
        // Starts with seven blocks so that leftovers from before the load would show up in the
        // count.
        file.blocks.resize(7);
        EXPECT_EQ(file.LoadFromFile(w(p)), c.code) << c.name;
        // Applies to the row whose third block is missing: the two blocks read before the failure
        // stay in the object.
        if (c.bytes.size() >= 1024 && c.code == 16 && c.blocksKept) {
            EXPECT_EQ(file.blocks.size(), c.blocksKept) << c.name;
        }
        CFpdFileBase mem;
        // The same bytes go through the buffer loader, which must return the same code as the file
        // loader.
        EXPECT_EQ(mem.LoadFromBuffer(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.code) << c.name;
        if (c.code == 0) {
            ASSERT_EQ(mem.blocks.size(), c.blocksKept);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(mem.blocks[2].data), mem.blocks[2].length), "defgh");
        }
    }
    // A declared block length far past the end is refused without reading past the buffer.
    std::string huge = rawContainer({"abc"}, "x");
    // Turns the length 3 into 0x7F0000FF, far more than the buffer holds.
    huge[1024] = '\xff';
    huge[1027] = '\x7f';
    CFpdFileBase mem;
    EXPECT_EQ(mem.LoadFromBuffer(huge.data(), static_cast<uint32_t>(huge.size())), 16);
    EXPECT_TRUE(mem.blocks.empty());
}

TEST(FpdFileLoad, HeaderOnly) {
    TempDir dir;
    CFpdFileBase f;
    f.blocks.resize(2);
    EXPECT_EQ(f.LoadHeader(w(dir.file("missing.fpd"))), 11);
    // One byte less than a full header.
    writeFile(dir.file("short.fpd"), std::string(1023, 'x'));
    EXPECT_EQ(f.LoadHeader(w(dir.file("short.fpd"))), 16);
    writeFile(dir.file("h.fpd"), rawContainer({"abc"}, "defect"));
    ASSERT_EQ(f.LoadHeader(w(dir.file("h.fpd"))), 0);
    EXPECT_EQ(f.GetFileType(), u"defect");
    // The count comes from the header field, so it says 1 while the object still holds its two
    // earlier blocks.
    EXPECT_EQ(f.GetBlockCount(), 1);
    EXPECT_EQ(f.blocks.size(), 2u);  // the block list is not touched
}

TEST(FpdFileSave, WriteFailureGives37) {
    // Writes to /dev/full fail for lack of space although opening it works, which separates code
    // 37 from code 11.
    if (!boost::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    CFpdFileBase f;
    f.blocks.emplace_back(100000u);
    EXPECT_EQ(f.SaveToFile(std::string("/dev/full"), false), 37);
}

TEST(FpdFileSave, FailedSaveKeepsThePreviousFile) {
    TempDir dir;
    const std::string path = dir.file("offset.off");
    CFpdFileBase old;
    // The old file has 1024 + 16 + 64 = 1104 bytes, while the one the child tries to write is far
    // over the 4096-byte limit.
    old.blocks.emplace_back(std::string(64, 'o').data(), 64u);
    ASSERT_EQ(old.SaveToFile(path, false), 0);
    const std::string before = readFile(path);

    // A child with a small file-size limit: the write fails with EFBIG instead of a signal.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The limit is set in the child only, so the rest of the test program can still write large
    // files.
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        CFpdFileBase big;
        big.blocks.emplace_back(100000u);
        // Passes the save result to the parent as the exit status. _exit runs no destructors, so
        // the child's copy of dir does not delete the folder the parent still examines.
        _exit(big.SaveToFile(path, true));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 37);
    EXPECT_EQ(readFile(path), before);
    // The folder must hold the old file and nothing else, so a failed save may not leave a partial
    // or temporary file behind.
    std::vector<std::string> names;
    for (const auto &e : boost::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"offset.off"});
}

TEST(FpdFileSave, ReplacesTheFileAndKeepsItsMode) {
    TempDir dir;
    const std::string path = dir.file("gain.gn");
    CFpdFileBase f;
    // The three saves use blocks of 10, 20 and 5 bytes, so the file size alone tells which content
    // is stored.
    f.blocks.emplace_back(std::string(10, 'a').data(), 10u);
    ASSERT_EQ(f.SaveToFile(path, false), 0);
    // Set with chmod, which the umask does not affect, so the mode to expect after the next save
    // is known exactly.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    f.blocks[0] = CDataBlock(std::string(20, 'b').data(), 20u);
    ASSERT_EQ(f.SaveToFile(path, false), 0);
    EXPECT_EQ(readFile(path).size(), 1024u + 16 + 20);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(f.SaveToFile(dir.file("missing/x.gn"), false), 11);
    // through a link: the linked file is replaced, the link stays a link
    ASSERT_EQ(::symlink(path.c_str(), dir.file("link.gn").c_str()), 0);
    f.blocks[0] = CDataBlock(std::string(5, 'c').data(), 5u);
    ASSERT_EQ(f.SaveToFile(dir.file("link.gn"), false), 0);
    EXPECT_TRUE(boost::filesystem::is_symlink(dir.file("link.gn")));
    // Read through the original path: the data must have reached the linked file, 1024 + 16 + 5
    // bytes.
    EXPECT_EQ(readFile(path).size(), 1024u + 16 + 5);
}

TEST(FpdFileHeader, SerialNumberAndSecondBlock) {
    CFpdFileBase f;
    // Fills the 64-byte field and six bytes behind it, so both missing zero fill and a write past
    // the end become visible.
    std::memset(f.header + 952, 'z', 70);
    f.SetSerialNumber("SN-1");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(f.header + 952), 5), std::string("SN-1\0", 5));
    EXPECT_EQ(f.header[952 + 63], 0);
    EXPECT_EQ(f.header[952 + 64], 'z');  // the next field is untouched
    // 63 letters and a 2-byte character make 65 bytes for a field of 64; the character is dropped
    // whole and the last byte is 0.
    f.SetSerialNumber(std::string(63, 's') + "\u00e9");  // cut before a split character
    EXPECT_EQ(std::string(reinterpret_cast<char *>(f.header + 952), 64), std::string(63, 's') + '\0');
    // Text longer than the field fills all 64 bytes, without a terminator.
    f.SetSerialNumber(std::string(80, 'q'));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(f.header + 952), 64), std::string(64, 'q'));

    // Null is returned for an empty list and for a single block, so callers need a check before
    // using the result.
    EXPECT_EQ(f.GetSecondBlock(), nullptr);
    f.blocks.resize(1);
    EXPECT_EQ(f.GetSecondBlock(), nullptr);
    f.blocks.resize(2);
    EXPECT_EQ(f.GetSecondBlock(), &f.blocks[1]);
}

TEST(Scrambler, ChunkCountsOfThePart) {
    struct Case {
        // In rows with chunks, chunks x size + tail gives n again: for 1000 bytes, 53 x 18 = 954
        // and a tail of 46. Rows with 0 chunks describe data that is stored unchanged.
        uint32_t n, chunks, size, tail;
    } cases[] = {{10, 3, 3, 1}, {100, 53, 1, 47}, {1000, 53, 18, 46}, {1, 0, 0, 0}, {53, 0, 0, 0},
                 {0, 0, 0, 0},  {2, 1, 2, 0},     {54, 53, 1, 1},     {106, 53, 2, 0}};
    for (const auto &c : cases) {
        ScrambleLayout l = GetScrambleLayout(c.n);
        EXPECT_EQ(l.chunks, c.chunks) << c.n;
        EXPECT_EQ(l.chunkSize, c.size) << c.n;
        EXPECT_EQ(l.tail, c.tail) << c.n;
    }
    // The key length equals the highest chunk count in the table, so changing the key's length
    // would change the layout of stored files.
    EXPECT_EQ(std::strlen(kFpdFileScramblerKey), 53u);
}

TEST(Scrambler, RoundTripsForManyLengths) {
    // Tries each length up to 120, which covers the change of layout between 53 and 54 bytes, then
    // goes on in steps of 37.
    for (uint32_t n = 1; n <= 600; n += (n < 120 ? 1 : 37)) {
        std::vector<uint8_t> plain(n), stored(n), back(n);
        for (uint32_t i = 0; i < n; ++i) plain[i] = static_cast<uint8_t>(i * 31 + 7);
        ScrambleBytes(plain.data(), stored.data(), n);
        UnscrambleBytes(stored.data(), back.data(), n);
        EXPECT_EQ(back, plain) << n;
        // A length without chunks must come out equal to its input, and UnscrambleBytes must know
        // that from the length alone.
        if (GetScrambleLayout(n).chunks == 0) {
            EXPECT_EQ(stored, plain) << n;  // stored plain in both directions
        } else if (n > 8) {
            // No difference is demanded for chunked data of 8 bytes or less.
            EXPECT_NE(stored, plain) << n;
        }
    }
}

TEST(Scrambler, ScrambledFileStoresTransformedBlocksAndLoadsPlain) {
    TempDir dir;
    CCommonTemplateFile f(u"offset");
    std::string pixels(1000, '\0');
    std::iota(pixels.begin(), pixels.end(), 0);
    // 20 x 25 pixels at 2 bytes each are the 1000 bytes passed.
    ASSERT_EQ(f.SetImage(20, 25, pixels.data(), 1000), 0);
    f.blocks.emplace_back("x", 1);  // one byte: no chunk, stored plain
    f.Scrambled.Set(1);
    ASSERT_EQ(f.SaveToFile(w(dir.file("s.fpd")), false), 0);
    const std::string b = readFile(dir.file("s.fpd"));
    // The data of the first block starts at 1024 + 16 = 1040; only the data is transformed, and
    // the heads stay readable.
    EXPECT_NE(b.substr(1040, 1000), pixels);
    EXPECT_EQ(b.substr(1040 + 1000 + 16, 1), "x");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(f.blocks[0].data), 1000), pixels);  // the object stays plain

    CCommonTemplateFile g;
    ASSERT_EQ(g.LoadFromFile(w(dir.file("s.fpd"))), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(g.blocks[0].data), 1000), pixels);
    CFpdFileBase m;
    // The buffer loader has to undo the scrambling just as the file loader does.
    ASSERT_EQ(m.LoadFromBuffer(b.data(), static_cast<uint32_t>(b.size())), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(m.blocks[1].data), 1), "x");
}

TEST(CommonTemplate, SetImageBlocksAndRanges) {
    CCommonTemplateFile f(u"lag");
    EXPECT_EQ(f.GetFileType(), u"lag");
    EXPECT_EQ(f.blocks.size(), 1u);
    const uint8_t px[4] = {1, 2, 3, 4};
    // A zero dimension and a null source are both refused with 20.
    EXPECT_EQ(f.SetImage(0, 1, px, 4), 20);
    EXPECT_EQ(f.SetImage(1, 1, nullptr, 4), 20);
    // Extra blocks are added on purpose: SetImage must reduce the list to the single image block.
    f.blocks.resize(3);
    EXPECT_EQ(f.SetImage(2, 1, px, 4), 0);
    EXPECT_EQ(f.blocks.size(), 1u);
    EXPECT_EQ(f.GetWidth(), 2);
    // The null entry stands for a block without source data; it is created with the requested
    // length and filled with zeros.
    const void *src[2] = {px, nullptr};
    // A block length of 0 is refused, while the same call with 4 succeeds.
    EXPECT_EQ(f.SetBlocks(2, 1, src, 2, 0), 20);
    EXPECT_EQ(f.SetBlocks(2, 1, src, 2, 4), 0);
    ASSERT_EQ(f.blocks.size(), 2u);
    EXPECT_EQ(f.blocks[0].data[3], 4);
    EXPECT_EQ(f.blocks[1].data[3], 0);
    // The offset 1 applies to source and block alike: px[1] and px[2] land in data[1] and data[2].
    EXPECT_EQ(f.WriteBlockRange(1, px, 2, 1), 0);
    EXPECT_EQ(f.blocks[1].data[1], 2);
    EXPECT_EQ(f.blocks[1].data[2], 3);
    // Only blocks 0 and 1 exist, so index 2 is refused.
    EXPECT_EQ(f.WriteBlockRange(2, px, 2, 0), 20);
}

TEST(GainTemplate, CountCapCreateAndLoaders) {
    TempDir dir;
    CGainTemplateFile g;
    EXPECT_EQ(g.GetGainImageCount(), 1);
    // A count above 64 is stored as 64, not rejected.
    g.SetGainImageCount(100);
    EXPECT_EQ(g.GetGainImageCount(), 64);
    g.SetGainImageCount(2);
    EXPECT_EQ(g.Create(0, 4, 0), 20);
    ASSERT_EQ(g.Create(4, 3, 0), 0);
    // Two images of 4 x 3 pixels at 2 bytes: 48 bytes in a single block, so image 1 starts at byte
    // 24.
    EXPECT_EQ(g.blocks[0].length, 2u * 4 * 3 * 2);
    const uint16_t img[12] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    // Indexes start at 0, so with two images index 2 is out of range.
    EXPECT_EQ(g.WriteImage(2, img, 24), 20);
    EXPECT_EQ(g.WriteImage(1, img, 100), 0);  // cut at the block end
    EXPECT_EQ(g.blocks[0].data[24], 7);
    EXPECT_EQ(g.blocks[0].data[0], 0);
    g.SetGainTargetLevel(0x1111);
    g.SetGainSequenceInterval(0xAABBCCDD);
    g.SetGainTftWord(0x01020304);
    EXPECT_EQ(g.header[408], 0x11);
    // The lowest byte of the value is expected at 413, as 0x04 is at 418 for the next one.
    EXPECT_EQ(g.header[413], 0xDD);
    EXPECT_EQ(g.header[418], 0x04);
    ASSERT_EQ(g.SaveToFile(w(dir.file("g.fpd")), true), 0);

    // One byte short of count x width x height x 2: the driver loads it, the module refuses it.
    g.blocks[0].Resize(47);
    ASSERT_EQ(g.SaveToFile(w(dir.file("short.fpd")), true), 0);
    EXPECT_EQ(CGainTemplateFile().LoadFromFile(w(dir.file("short.fpd"))), 0);
    // The check level is chosen at construction: the default accepts the 47-byte block, while this
    // level requires the full 48.
    CGainTemplateFile strict(CGainTemplateFile::LoadCheck::TypeBlockAndLength);
    EXPECT_EQ(strict.LoadFromFile(w(dir.file("short.fpd"))), 16);
    EXPECT_EQ(strict.LoadFromFile(w(dir.file("g.fpd"))), 0);

    // The type must match exactly; other case, an extra letter, a trailing space and a mere prefix
    // are all refused.
    for (const char *type : {"Gain", "gains", "gain ", "gai"}) {
        writeFile(dir.file("t.fpd"), rawContainer({"ab"}, type));
        EXPECT_EQ(CGainTemplateFile().LoadFromFile(w(dir.file("t.fpd"))), 16) << type;
    }
    writeFile(dir.file("none.fpd"), rawContainer({}, "gain"));
    // The right type is not enough; a gain file without a block is malformed too.
    EXPECT_EQ(CGainTemplateFile().LoadFromFile(w(dir.file("none.fpd"))), 16);
    EXPECT_EQ(CGainTemplateFile().LoadFromFile(w(dir.file("missing.fpd"))), 11);
    writeFile(dir.file("tiny.fpd"), "gain");
    EXPECT_EQ(CGainTemplateFile().LoadFromFile(w(dir.file("tiny.fpd"))), 16);
}

TEST(GainTemplate, CreateRefusesABlockPast4GiB) {
    CGainTemplateFile g;
    // The true product is 549739036800; in 32 bits it would become 4278190208, which looks like a
    // valid length.
    g.SetGainImageCount(64);
    // 64 x 65535 x 65535 x 2 bytes wraps in 32 bits; the header stays as it was.
    EXPECT_EQ(g.Create(65535, 65535, 0), 20);
    EXPECT_EQ(g.GetWidth(), 0);
    EXPECT_EQ(g.blocks[0].length, 0u);
    // The same object can still be used after the refusal: 64 x 300 x 200 x 2 = 7680000 bytes.
    EXPECT_EQ(g.Create(300, 200, 0), 0);
    EXPECT_EQ(g.blocks[0].length, 64u * 300 * 200 * 2);
}

TEST(DefectTemplate, LineMarkingThresholds) {
    // 100 x 100, percent 0 (5 %): a row with 6 defects is marked, one with 5 is not.
    std::vector<uint8_t> map(100 * 100, 0);
    // Defects sit three columns apart, so no column collects more than two and only the row rule
    // is tested.
    for (int x = 0; x < 6; ++x) map[10 * 100 + x * 3] = 1;
    for (int x = 0; x < 5; ++x) map[20 * 100 + x * 3] = 1;
    std::vector<uint8_t> rows(100), cols(100);
    int count = 0;
    // Filling is off in this call, so the count is just the 6 + 5 defects put in.
    MarkDefectLines(map.data(), 100, 100, 0, false, false, false, &count, rows.data(), cols.data(), nullptr);
    EXPECT_EQ(rows[10], 255);
    EXPECT_EQ(rows[20], 0);
    EXPECT_EQ(count, 11);

    // Filling a marked row can push columns over; marking repeats until stable.
    std::vector<uint8_t> m2(10 * 10, 0);
    for (int x = 0; x < 10; ++x) m2[0 * 10 + x] = 1;  // row 0 full: marked (threshold 0)
    // Filling is on here. Row 0 gives each column one defect, more than the threshold of 0, so all
    // columns are filled and the whole map ends up marked.
    MarkDefectLines(m2.data(), 10, 10, 0, false, true, false, &count, rows.data(), cols.data(), nullptr);
    // With 10 pixels and 5 %, thresholds are 0: every row and column with one defect is marked.
    EXPECT_EQ(count, 100);

    // Halves: H = 101 gives a top half of 50 rows and thresholds floor(50 x f).
    std::vector<uint8_t> m3(20 * 101, 0);
    for (int y = 0; y < 3; ++y) m3[y * 20 + 5] = 1;        // top column 5: 3 > floor(50 * 0.05) = 2
    for (int y = 50; y < 52; ++y) m3[y * 20 + 7] = 1;      // bottom column 7: 2, not over 2
    for (int y = 60; y < 63; ++y) m3[y * 20 + 9] = 1;      // bottom column 9: 3
    // Columns get separate flags for the upper and lower half, so a column can be marked in one
    // half only, as columns 5 and 9 show. Row 50 already counts as lower half.
    std::vector<uint8_t> top(20), bottom(20), r3(101);
    MarkDefectLines(m3.data(), 20, 101, 0, true, false, false, &count, r3.data(), top.data(), bottom.data());
    EXPECT_EQ(top[5], 255);
    EXPECT_EQ(bottom[5], 0);
    EXPECT_EQ(top[7] | bottom[7], 0);
    EXPECT_EQ(bottom[9], 255);
    EXPECT_EQ(top[9], 0);
}

TEST(DefectTemplate, CreateSaveLoadAndDriverChecks) {
    TempDir dir;
    const int W = 40, H = 40;
    std::vector<uint8_t> map(W * H, 0), rows(H, 0), cols(W, 0);
    for (int x = 0; x < 3; ++x) map[5 * W + x] = 1;  // 3 > floor(40 * 0.05) = 2: row 5 is a line
    // A single defect away from row 5; it stays a point and must not mark its own row or column.
    map[30 * W + 30] = 1;
    CDefectTemplateFile d;
    EXPECT_EQ(d.Create(0, H, map.data(), rows.data(), cols.data(), nullptr), 20);
    EXPECT_EQ(d.Create(W, H, map.data(), nullptr, cols.data(), nullptr), 20);
    ASSERT_EQ(d.Create(W, H, map.data(), rows.data(), cols.data(), nullptr), 0);
    EXPECT_EQ(d.header[406], 0);
    // The fourth block gets its full width even though no data was passed for it.
    EXPECT_EQ(d.blocks[3].length, static_cast<uint32_t>(W));
    const std::string stored = dir.file("d.fpd");
    ASSERT_EQ(d.SaveToFile(w(stored), true), 0);  // recomputes line flags first
    EXPECT_EQ(d.blocks[1].data[5], 255);
    // Row 5 is filled with 40 defects and the single one remains, so 41. Column 30 now has two,
    // which is not more than the threshold of 2.
    EXPECT_EQ(d.defectCount, W + 1);

    // Without recompute the stored blocks stay; with it, flagged lines are filled.
    CFpdFileBase raw;
    ASSERT_EQ(raw.LoadFromFile(w(stored)), 0);
    raw.blocks[1].data[5] = 0;
    std::memset(raw.blocks[0].data + 5 * W, 0, W);
    // Puts back the three original defects without the line flag, so only a load that recomputes
    // can produce the flag and the filled row.
    for (int x = 0; x < 3; ++x) raw.blocks[0].data[5 * W + x] = 1;
    ASSERT_EQ(raw.SaveToFileRaw(w(stored)), 0);
    CDefectTemplateFile plain;
    ASSERT_EQ(plain.LoadFromFile(w(stored), false), 0);
    EXPECT_EQ(plain.blocks[1].data[5], 0);
    EXPECT_EQ(plain.blocks[0].data[5 * W + 10], 0);
    // The defect count belongs to the recompute step and stays 0 without it.
    EXPECT_EQ(plain.defectCount, 0);
    CDefectTemplateFile recomputed;
    ASSERT_EQ(recomputed.LoadFromFile(w(stored), true), 0);
    EXPECT_EQ(recomputed.blocks[1].data[5], 255);
    EXPECT_EQ(recomputed.blocks[0].data[5 * W + 10], 255);
    EXPECT_EQ(recomputed.sourcePath, w(stored));

    // Block counts: exactly four for the driver, four or more for the module.
    for (int n : {3, 5}) {
        std::vector<std::string> blocks(n, std::string(40, '\0'));
        writeFile(dir.file("n.fpd"), rawContainer(blocks, "defect"));
        CDefectTemplateFile t;
        EXPECT_EQ(t.LoadFromFile(w(dir.file("n.fpd")), false), 16) << n;
        EXPECT_EQ(t.LoadDefect(w(dir.file("n.fpd")), false), n >= 4 ? 0 : 16) << n;
        EXPECT_EQ(t.LoadFromFile(w(dir.file("n.fpd"))), 0) << n;  // the container's own load
    }
    writeFile(dir.file("t.fpd"), rawContainer({"a", "b", "c", "d"}, "defects"));
    CDefectTemplateFile t;
    EXPECT_EQ(t.LoadFromFile(w(dir.file("t.fpd")), false), 16);
    EXPECT_EQ(t.LoadFromFile(w(dir.file("gone.fpd")), false), 11);
    // sourcePath is set even when the load fails, so it does not prove that a file was read.
    EXPECT_EQ(t.sourcePath, w(dir.file("gone.fpd")));

    // Blocks shorter than the geometry: refused when asked to recompute, never overrun.
    std::string shortMap = rawContainer({std::string(10, '\1'), "", "", ""}, "defect");
    // Sets width and height to 40 in the header, so the map should have 1600 bytes but has 10.
    shortMap[402] = 40;
    shortMap[404] = 40;
    writeFile(dir.file("short.fpd"), shortMap);
    CDefectTemplateFile s;
    EXPECT_EQ(s.LoadFromFile(w(dir.file("short.fpd")), true), 16);
    // Without recompute nothing indexes the map by width and height, so the same file loads.
    EXPECT_EQ(s.LoadFromFile(w(dir.file("short.fpd")), false), 0);
}

TEST(FirmwarePack, BlocksAndTarget) {
    TempDir dir;
    CFirmwarePackFile fresh;
    EXPECT_EQ(fresh.blocks.size(), 16u);
    EXPECT_EQ(fresh.GetU16(98), 1);
    // A new pack has its 16 blocks, but they hold no target data yet, so asking for the target
    // gives 16.
    const uint8_t *block = nullptr, *image = nullptr;
    EXPECT_EQ(fresh.GetTargetInfo(block, image), 16);
    EXPECT_EQ(fresh.TargetDescriptor.Get(), fresh.header + 406);
    ASSERT_EQ(fresh.SaveChecked(w(dir.file("fw.pkg"))), 0);

    // Builds a target block: the image length is stored low byte first at 262 to 265, and the
    // image begins at 266.
    auto target = [](uint32_t blockLen, uint32_t imageLen) {
        std::string b(blockLen, '\0');
        if (blockLen >= 266)
            for (int i = 0; i < 4; ++i) b[262 + i] = static_cast<char>(imageLen >> (8 * i));
        for (uint32_t i = 266; i < blockLen; ++i) b[i] = static_cast<char>('a' + i % 26);
        return b;
    };
    // The rows sit on the limits: 265 bytes cannot hold the length field, 266 is enough for an
    // empty image, and 300 leaves room for exactly 34 bytes. In the last row, 266 + 0xFFFFFFFF
    // would wrap to 265 in 32 bits and seem to fit.
    struct Case {
        uint32_t blockLen, imageLen;
        int code;
    } cases[] = {{265, 0, 16}, {266, 0, 0}, {300, 34, 0}, {300, 35, 16}, {300, 0xFFFFFFFF, 16}};
    for (const auto &c : cases) {
        std::vector<std::string> blocks(16);
        blocks[5] = target(c.blockLen, c.imageLen);
        std::string file = rawContainer(blocks, "firmware packages");
        // Offset 410 is four bytes into the descriptor at 406, and the 9 bytes include the
        // terminator that the string comparison needs.
        std::memcpy(&file[410], "FW 1.2.3", 9);
        writeFile(dir.file("p.pkg"), file);
        CFirmwarePackFile p;
        ASSERT_EQ(p.LoadFromFile(w(dir.file("p.pkg"))), 0);
        EXPECT_EQ(p.GetTargetInfo(block, image), c.code) << c.blockLen << "/" << c.imageLen;
        if (c.code == 0) {
            EXPECT_EQ(image, block + 266);
            EXPECT_STREQ(reinterpret_cast<const char *>(p.TargetDescriptor.Get() + 4), "FW 1.2.3");
        }
    }
    // The pack must have exactly 16 blocks. The refused blocks stay in the object, so saving and
    // the target query fail as well.
    for (int n : {15, 17}) {
        writeFile(dir.file("n.pkg"), rawContainer(std::vector<std::string>(n), "firmware packages"));
        CFirmwarePackFile p;
        EXPECT_EQ(p.LoadFromFile(w(dir.file("n.pkg"))), 16);
        EXPECT_EQ(p.SaveChecked(w(dir.file("m.pkg"))), 16);
        EXPECT_EQ(p.GetTargetInfo(block, image), 16);
    }
    // Neither a shortened type nor one in other case is accepted.
    for (const char *type : {"firmware package", "Firmware Packages"}) {
        writeFile(dir.file("t.pkg"), rawContainer(std::vector<std::string>(16), type));
        EXPECT_EQ(CFirmwarePackFile().LoadFromFile(w(dir.file("t.pkg"))), 16) << type;
    }
}

TEST(VtMap, TypeBlockAndLengthChecks) {
    TempDir dir;
    writeFile(dir.file("vt"), rawContainer({std::string(24, 'v')}, "vt"));
    EXPECT_EQ(CVtMapFile().LoadFromFile(w(dir.file("vt"))), 0);
    // One byte more than the accepted 24 makes the block length invalid.
    writeFile(dir.file("vt"), rawContainer({std::string(25, 'v')}, "vt"));
    CVtMapFile bad;
    EXPECT_EQ(bad.LoadFromFile(w(dir.file("vt"))), 16);
    EXPECT_EQ(bad.blocks[0].length, 25u);  // the content stays in memory
    // SaveChecked refuses what the load refused, so bad content kept in memory is not written out
    // by it.
    EXPECT_EQ(bad.SaveChecked(w(dir.file("vt2"))), 16);
}
