/*
 * Covers the shared helpers: text conversion and cutting, formatting, splitting, paths and loaded
 * modules, tick arithmetic, validation, time stamps and data blocks. Most tests are tables or
 * lists of plain inputs and expected results. The text tests depend on each other's rules: cutting
 * never splits a character, because a text with a broken character converts to nothing at all.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "TempDir.h"
#include "fpd/Utils.h"

using namespace fpd;

TEST(TextConversion, Utf8AndUtf16RoundTrip) {
    // Holds characters of one, two, three and four UTF-8 bytes; the last one is a surrogate pair
    // in UTF-16.
    const WString w = u"Détecteur \u63a2\u6d4b\u5668 \U0001F600";
    const std::string n = WStringToString(w);
    EXPECT_EQ(n, u8"Détecteur \u63a2\u6d4b\u5668 \U0001F600");
    EXPECT_EQ(AnsiToWString(n.c_str()), w);
    // The text ends at its first zero byte, even though the string carries a longer length.
    EXPECT_EQ(StringToWString(std::string("ab\0cd", 5)), u"ab");
    EXPECT_EQ(AnsiToWString(nullptr), u"");
}

// One rule in both directions and in every user of the conversion: a text converts whole
// or yields "".
TEST(TextConversion, TextThatDoesNotConvertYieldsEmpty) {
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // without the gap, \x80 and b would become one escape.
    const struct {
        const char *name, *utf8;
    } narrow[] = {
        {"stray continuation byte", "a\x80" "b"},
        {"lead byte C0 (overlong)", "\xC0\xAF"},
        {"overlong 3-byte form", "\xE0\x80\xAF"},
        {"overlong 4-byte form", "\xF0\x80\x80\xAF"},
        {"encoded surrogate", "\xED\xA0\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"lead byte F5", "\xF5\x80\x80\x80"},
        {"byte FF", "x\xFF"},
        {"2-byte cut by the end", "ok\xC3"},
        {"3-byte cut by the end", "ok\xE6\x8E"},
        {"4-byte cut by the end", "ok\xF0\x9F\x98"},
        {"lead byte then ASCII", "\xE6" "a\x8E"},
    };
    for (const auto &c : narrow) {
        EXPECT_EQ(AnsiToWString(c.utf8), u"") << c.name;
        // Only the bad argument becomes empty; the text around it is kept.
        EXPECT_EQ(FormatWString(u"[%s]", c.utf8), u"[]") << c.name;
    }
    const struct {
        const char *name;
        WString utf16;
    } wide[] = {
        {"high surrogate then letter", WString(u"a") + char16_t(0xD800) + u"b"},
        {"high surrogate at the end", WString(u"a") + char16_t(0xDBFF)},
        {"low surrogate alone", WString(1, char16_t(0xDC00))},
        {"pair in reverse order", WString{char16_t(0xDC00), char16_t(0xD800)}},
        {"two high surrogates", WString{char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00)}},
    };
    for (const auto &c : wide) EXPECT_EQ(WStringToString(c.utf16), "") << c.name;
    // Edges that do convert.
    EXPECT_EQ(AnsiToWString("\xF4\x8F\xBF\xBF"), (WString{char16_t(0xDBFF), char16_t(0xDFFF)}));
    EXPECT_EQ(AnsiToWString("\xEF\xBF\xBF\xC2\x80"), (WString{char16_t(0xFFFF), char16_t(0x80)}));
    // This is U+10000, the lowest code point that needs a surrogate pair.
    EXPECT_EQ(WStringToString(WString{char16_t(0xD800), char16_t(0xDC00)}), "\xF0\x90\x80\x80");
}

TEST(TextConversion, CutsKeepWholeCharacters) {
    const struct {
        const char *name;
        std::string text;
        std::size_t max, expected;
    } cases[] = {
        {"fits", "abc", 3, 3},
        {"ASCII", "abcd", 2, 2},
        {"inside a 2-byte character", "a\xC3\xA9", 2, 1},
        {"before a 2-byte character", "a\xC3\xA9", 1, 1},
        {"inside a 3-byte character", "ab\xE6\x8E\xA2", 4, 2},
        {"inside a 4-byte character", "\xF0\x9F\x98\x80z", 3, 0},
        {"after a 4-byte character", "\xF0\x9F\x98\x80z", 4, 4},
        {"no UTF-8 at all", "\x80\x80\x80\x80\x80\x80", 5, 5},
    };
    // The result is the longest length up to max that does not end inside a character: in the
    // three-byte row, 4 would keep two of its bytes, so 2 comes back. Where stepping back finds no
    // character start, as in the last row, the plain limit is kept.
    for (const auto &c : cases) EXPECT_EQ(Utf8CutLength(c.text.data(), c.text.size(), c.max), c.expected) << c.name;

    const WString pair = WString(u"ab") + u"\U0001F600";
    // The text is four units long, a, b and a pair; three would keep only half of the pair.
    EXPECT_EQ(Utf16CutLength(pair.data(), pair.size(), 3), 2u);
    EXPECT_EQ(Utf16CutLength(pair.data(), pair.size(), 2), 2u);
    EXPECT_EQ(Utf16CutLength(pair.data(), pair.size(), 4), 4u);

    char field[8];
    // Filled with a visible letter, so a missing terminator would show up in the comparison.
    std::memset(field, 'x', sizeof field);
    // Eight bytes of room hold seven bytes of text and the terminator. The seventh byte would be
    // the first half of the last character, so six are copied.
    CopyTextField(field, sizeof field, "abcdef\xC3\xA9", 8);
    EXPECT_STREQ(field, "abcdef");
    CopyTextField(field, sizeof field, "\xE6\x8E\xA2\xE6\x8E\xA2\xE6\x8E\xA2", 9);
    EXPECT_STREQ(field, "\xE6\x8E\xA2\xE6\x8E\xA2");
}

TEST(TextFormat, WideFormatsWithTypedArguments) {
    EXPECT_EQ(FormatWString(u"ID = %d, work_dir = '%s'", 3, WString(u"/w/det")), u"ID = 3, work_dir = '/w/det'");
    EXPECT_EQ(FormatWString(u"%04d-%02d %x %u %s", 7, 5, 255u, 4000000000u, u"t"), u"0007-05 ff 4000000000 t");
    EXPECT_EQ(FormatWString(u"%s|%s", "narrow", std::string("std")), u"narrow|std");
    EXPECT_EQ(FormatWString(u"100%% %.2f", 1.5), u"100% 1.50");
    // A missing argument prints nothing; a number given for %s prints the number.
    EXPECT_EQ(FormatWString(u"a%db%s", 1), u"a1b");
    EXPECT_EQ(FormatWString(u"%s", 42), u"42");
    // Output is cut to 4095 characters, never inside a surrogate pair: the cut text still
    // converts.
    EXPECT_EQ(FormatWString(u"%s", WString(5000, u'x')).size(), 4095u);
    // 4094 letters and a pair make 4096 units. A cut at 4095 would fall between the halves, so the
    // pair is dropped whole.
    const WString cut = FormatWString(u"%s", WString(4094, u'x') + u"\U0001F600");
    EXPECT_EQ(cut, WString(4094, u'x'));
    // The precision counts UTF-16 units: three would take a, b and half of the pair, so only two
    // are printed.
    EXPECT_EQ(WStringToString(FormatWString(u"%.3s", u"ab\U0001F600")), "ab");
}

// An empty text leaves the output list as it was, while any other text replaces it. Separators
// alone therefore give an empty list, not the previous one.
TEST(TextSplit, DropsEmptyPiecesAndKeepsListForEmptyText) {
    std::vector<std::string> out;
    SplitString("0,1,129", ',', out);
    EXPECT_EQ(out, (std::vector<std::string>{"0", "1", "129"}));
    SplitString("", ',', out);
    // Still the three pieces of the call before.
    EXPECT_EQ(out.size(), 3u);
    SplitString(",a,,b,", ',', out);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b"}));
    SplitString(",,,", ',', out);
    EXPECT_TRUE(out.empty());
    std::vector<WString> w{u"keep"};
    SplitWideString(u"", u';', w);
    EXPECT_EQ(w, (std::vector<WString>{u"keep"}));
    SplitWideString(u";x;;y;", u';', w);
    EXPECT_EQ(w, (std::vector<WString>{u"x", u"y"}));
}

TEST(PathHelpers, Table) {
    // The functions share one signature, so one table serves them all. The rows fix the less
    // obvious cases: only one trailing separator is removed, the last path name is found only when
    // a slash follows it, and a dot in a folder name does not count as an extension.
    struct Case {
        WString (*fn)(const WString &);
        WString in, out;
    } cases[] = {
        {AppendPathSeparator, u"/data", u"/data/"},
        {AppendPathSeparator, u"/data/", u"/data/"},
        {AppendPathSeparator, u"C:\\data\\", u"C:\\data\\"},
        {AppendPathSeparator, u"", u""},
        {RemovePathSeparator, u"/a//", u"/a/"},
        {RemovePathSeparator, u"/a\\", u"/a"},
        {RemovePathSeparator, u"", u""},
        {GetLastPathName, u"/work/det01/", u"det01"},
        {GetLastPathName, u"det01", u""},
        {GetLastPathName, u"C:\\work\\det01", u""},
        {GetParentFolder, u"/a/b.txt", u"/a/"},
        {GetParentFolder, u"b.txt", u""},
        {GetFileName, u"/a/b.txt", u"b.txt"},
        {GetFileName, u"b.txt", u"b.txt"},
        {RemoveExtension, u"/a/b.tar.gz", u"/a/b.tar"},
        {RemoveExtension, u"/a.d/b", u"/a.d/b"},
        {RemoveExtension, u".ini", u""},
        {EnsureTrailingSlash, u"x\\", u"x\\"},
        {DirectoryOf, u"", u""},
        {FileNameOf, u"", u""},
    };
    // Narrowing unit by unit is enough for the failure message, since the inputs are plain ASCII.
    for (const auto &c : cases) EXPECT_EQ(c.fn(c.in), c.out) << std::string(c.in.begin(), c.in.end());
}

TEST(PathHelpers, FileSystemQueries) {
    TempDir dir;
    const WString root = StringToWString(dir.path.string());
    const WString nested = root + u"/a/b/c";
    EXPECT_FALSE(PathExists(nested));
    EXPECT_FALSE(CreateDirectories(nullptr));
    EXPECT_TRUE(CreateDirectories(nested.c_str()));
    // Folders that already exist count as success, so callers may repeat the call.
    EXPECT_TRUE(CreateDirectories(nested.c_str()));
    EXPECT_TRUE(PathExists(nested));

    const WString file = root + u"/f.bin";
    writeFile(dir.file("f.bin"), "12345");
    EXPECT_FALSE(CreateDirectories(file.c_str()));  // a file is in the way
    EXPECT_EQ(GetFileSize32(file.c_str()), 5u);
    // A missing file reports size 0, the same as an empty one.
    EXPECT_EQ(GetFileSize32((root + u"/none").c_str()), 0u);
    EXPECT_TRUE(CopyFileOverwrite(file, root + u"/g.bin"));
    // The second content is shorter than the first, so a copy that did not truncate the target
    // would leave old bytes behind it.
    writeFile(dir.file("f.bin"), "xy");
    EXPECT_TRUE(CopyFileOverwrite(file, root + u"/g.bin"));
    EXPECT_EQ(readFile(dir.file("g.bin")), "xy");
    EXPECT_FALSE(CopyFileOverwrite(root + u"/missing", root + u"/h.bin"));
    EXPECT_FALSE(CopyFileOverwrite(file, root + u"/no/such/dir/h.bin"));

    uint32_t mb = 12345;
    EXPECT_TRUE(GetDiskFreeMB(mb, root));
    int freeMb = -1;
    // On failure the output must keep its earlier value, here -1.
    EXPECT_FALSE(GetFreeSpaceMB(root + u"/does/not/exist", freeMb));
    EXPECT_EQ(freeMb, -1);
    EXPECT_GT(GetAvailableMemoryMB(), 0u);
}

TEST(PathHelpers, ModulePaths) {
    EXPECT_FALSE(ExecutablePath().empty());
    EXPECT_EQ(ModuleDirectory(), GetParentFolder(ExecutablePath()));
    // The library that holds this code is the test program itself (static library).
    EXPECT_EQ(ThisModulePath(), ExecutablePath());
    // The result is a full path beside the module, with the .dll ending replaced by .so.
    EXPECT_EQ(RuntimeLibraryBesideThisModule("Zelvant.dll"), WStringToString(ModuleDirectory()) + "Zelvant.so");
    EXPECT_TRUE(ModulePath(u"NoSuchLibrary.so").empty());
}

TEST(PathHelpers, ModuleLoadedFromAFolderOutsideTheSearchPath) {
    // Any small shared library will do; a copy under another name is loaded by its full path.
    void *z = dlopen("libz.so.1", RTLD_LAZY);
    ASSERT_NE(z, nullptr) << dlerror();
    link_map *map = nullptr;
    // The link map holds the full path of the file that was actually loaded, which the test cannot
    // know in advance.
    ASSERT_EQ(dlinfo(z, RTLD_DI_LINKMAP, &map), 0);
    TempDir dir;
    // The copy is made before dlclose because the path string belongs to the loader's entry for
    // that library.
    boost::filesystem::copy_file(map->l_name, dir.file("Probe.so"));
    dlclose(z);
    EXPECT_TRUE(ModulePath(u"Probe.so").empty());  // not loaded yet, and not loaded by the lookup
    void *probe = dlopen(dir.file("Probe.so").c_str(), RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(probe, nullptr) << dlerror();
    EXPECT_EQ(WStringToString(ModulePath(u"Probe.so")), dir.file("Probe.so"));
    // The module is also found by its name without the .so ending.
    EXPECT_EQ(WStringToString(ModuleDirectory(u"Probe")), dir.path.string() + "/");
    dlclose(probe);
}

TEST(Ticks, SpanAndElapsedWrap) {
    // The subtraction is unsigned, so it survives the counter's wrap: 0x10 - 0xFFFFFFF0 is 0x20,
    // or 32. With the end before the start, 50 - 100 becomes 0xFFFFFFCE.
    EXPECT_EQ(GetTickSpan(0xFFFFFFF0u, 0x10u), 32u);
    EXPECT_EQ(TickDiff(100u, 50u), 0xFFFFFFCEu);
    uint32_t now = 0x00000005u;
    // The source refers to a local variable, so it has to be removed before this test ends; a
    // later tick read would otherwise use a dead reference.
    SetTickSource([&] { return now; });
    // From 0xFFFFFFFB it takes 5 ticks to wrap to 0 and 5 more to reach 5.
    EXPECT_EQ(GetTickElapsed(0xFFFFFFFBu), 10u);
    now = 1000;
    EXPECT_EQ(ElapsedMs(400), 600u);
    SetTickSource(nullptr);
    const uint32_t a = GetTickCount32(), b = GetTickCount32();
    EXPECT_LT(GetTickSpan(a, b), 1000u);  // monotonic clock again
}

TEST(Validation, IpAddresses) {
    // The check is wider than strict dotted decimal: a leading plus and a zero-padded 010 pass.
    for (const char16_t *ok : {u"10.0.0.1", u"192.168.010.1", u"+1.2.3.4", u"255.255.255.255", u"0.0.0.0"})
        EXPECT_TRUE(IsValidIpAddress(ok)) << WStringToString(ok);
    // A first part of 00 fails although 0 and 010 pass, and so do a sign without digits, an empty
    // part, a trailing dot and a leading space.
    for (const char16_t *bad : {u"1.2.3", u"1.2.3.4.5", u"1.2.3.4.", u"00.1.2.3", u"-0.1.2.3", u"1.2.3.256", u"a.b.c.d",
                                u"1.2.3.+", u"1..2.3", u" 1.2.3.4", u"99999999999.1.1.1", u""})
        EXPECT_FALSE(IsValidIpAddress(bad)) << WStringToString(bad);
    EXPECT_FALSE(IsValidIpAddress(nullptr));
}

TEST(Validation, PathsAndRounding) {
    EXPECT_TRUE(IsValidPath(u"C:\\Data\\det01"));
    // An empty path passes, so callers that need one have to check for that themselves.
    EXPECT_TRUE(IsValidPath(u""));
    for (const char16_t *bad : {u"a;b", u"a*", u"[x", u"x]", u"<", u">", u"a|b", u"\"q\"", u"a,b", u"what?"})
        EXPECT_FALSE(IsValidPath(bad)) << WStringToString(bad);
    // Halves round away from zero in both directions.
    EXPECT_EQ(RoundToInt(2.5f), 3);
    EXPECT_EQ(RoundToInt(-2.5f), -3);
    EXPECT_EQ(RoundToInt(2.4999f), 2);
    EXPECT_EQ(RoundToInt(0.0f), 0);
}

TEST(TimeStamp, TextForms) {
    DBTimeStamp t("2021-03-04 05:06:07.089");
    EXPECT_EQ(t.year, 2021);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 4);
    EXPECT_EQ(t.hour, 5);
    EXPECT_EQ(t.minute, 6);
    EXPECT_EQ(t.second, 7);
    EXPECT_EQ(t.milliseconds, 89);
    EXPECT_EQ(t.ToString(), "2021-03-04 05:06:07.089");

    // Set beforehand to show that a failed parse clears the date and time fields but leaves this
    // one alone.
    t.dayOfWeek = 3;
    t.FromText("2021-03-04 05:06:07");  // 19 characters
    EXPECT_EQ(t.year + t.month + t.day + t.hour + t.minute + t.second + t.milliseconds, 0);
    EXPECT_EQ(t.dayOfWeek, 3);
    // The separator at position 10 has to be a space; the T makes the parse fail and zero the
    // fields.
    t.FromText("2021-03-04T05:06:07.089");  // wrong separator at 10
    EXPECT_EQ(t.year, 0);

    DBTimeStamp old;
    old.year = 987;
    old.month = 1;
    old.day = 2;
    EXPECT_EQ(FormatTimeStamp(old), "0987-01-02 00:00:00.000");

    DBTimeStamp now;
    now.SetFromIso("20240102T030405");
    EXPECT_EQ(now.ToString(), "2024-01-02 03:04:05.000");
    now.SetFromIso("20240102T030405.123456");
    // Microseconds are cut to milliseconds: 123456 becomes 123.
    EXPECT_EQ(now.milliseconds, 123);
    EXPECT_EQ(LocalTimeTextFromIso("20240102T030405.123456"), u"2024-01-02 03:04:05.123");
    // Without a fraction in the input this text has none either, unlike ToString, which prints
    // .000.
    EXPECT_EQ(LocalTimeTextFromIso("20240102T030405"), u"2024-01-02 03:04:05");
    // Both lengths are valid, 23 with milliseconds and 19 without, and the clock decides which one
    // appears.
    EXPECT_EQ(GetLocalTimeText().size() == 23 || GetLocalTimeText().size() == 19, true);
}

TEST(DataBlock, CopyResizeWrite) {
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CDataBlock a(bytes, 8);
    CDataBlock b(a);
    ASSERT_EQ(b.length, 8u);
    // A copy owns its own bytes, so the two blocks must not share a pointer.
    EXPECT_NE(b.data, a.data);
    EXPECT_EQ(std::memcmp(b.data, bytes, 8), 0);
    // Self-assignment must not release the bytes before they have been copied.
    b = b;
    EXPECT_EQ(std::memcmp(b.data, bytes, 8), 0);
    b = CDataBlock();
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.length, 0u);

    a.Resize(8);
    EXPECT_EQ(a.data[7], 8);  // same length keeps the bytes
    a.Resize(4);
    EXPECT_EQ(a.length, 4u);
    EXPECT_EQ(a.data[0], 0);  // another length gives zeros

    CDataBlock c(8);
    const uint8_t ten[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    // Write stores what fits and returns that number: 8 - 6 = 2 of the ten bytes. At offset 8, or
    // in an empty block, nothing fits and the result is 0.
    EXPECT_EQ(c.Write(6, ten, 10), 2u);
    EXPECT_EQ(c.data[5], 0);
    EXPECT_EQ(c.data[6], 9);
    EXPECT_EQ(c.Write(8, ten, 10), 0u);
    EXPECT_EQ(CDataBlock().Write(0, ten, 10), 0u);
    EXPECT_EQ(CDataBlock(0u).data, nullptr);
}
