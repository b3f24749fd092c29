/*
 * Pins down how CIniParser reads, looks up, changes and saves ini text, including what it does
 * with malformed lines. Most tests write a small file into a temporary folder, load it, and
 * compare lookups or the exact bytes of a saved file. Sections and comments are addressed by index
 * in order of first appearance, names without regard to case. The last two tests cover the two
 * backup rules, which differ in whether a ".bak" remains after a save.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "fpd/IniParser.h"

using fpd::CIniParser;

namespace {
// A missing key is reported with its section and name but does not stop the test; the caller then
// gets an empty string.
std::string get(const CIniParser &ini, const std::string &s, const std::string &k) {
    std::string v;
    EXPECT_TRUE(ini.GetString(s, k, v)) << s << "/" << k;
    return v;
}
}  // namespace

TEST(IniParser, LinesAreTakenAsTheyStand) {
    TempDir dir;
    const std::string p = dir.file("a.ini");
    // The first key stands before any heading and so opens the empty-named section at index 0. A
    // semicolon before the equals sign starts a comment, one after it belongs to the value, and a
    // heading runs to its last closing bracket.
    writeFile(p,
              "key=1\r\n"
              "[S]\n"
              "a=b=c\n"
              "x;y=z\n"
              "x=y;z\n"
              "key = 5\n"
              "  ; note\n"
              "   \n"
              "[a]b]\n"
              "[abc\n"
              "]x[\n"
              "[]\n"
              "n=  12abc\n"
              "t=abc\n"
              "#hash\n"
              "plain text line\n");
    CIniParser ini;
    ASSERT_TRUE(ini.Load(p));
    // "[]" adds no fourth entry, because it goes back to the section that the leading key opened.
    EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"", "S", "a]b"}));
    EXPECT_EQ(get(ini, "", "key"), "1");
    EXPECT_EQ(get(ini, "S", "a"), "b=c");
    EXPECT_EQ(get(ini, "S", "x"), "y;z");
    EXPECT_EQ(get(ini, "S", "key "), " 5");  // untrimmed key and value
    std::string v;
    EXPECT_FALSE(ini.GetString("S", "key", v));
    EXPECT_EQ(v, "");
    EXPECT_EQ(ini.Comments(1), (std::vector<std::string>{"y=z", " note"}));
    // "[abc" and "]x[" are ignored, so the keys after "[]" land in the empty-named section.
    // Text after the digits, or no digits at all: no number, the caller's value stays.
    int n = -1;
    EXPECT_FALSE(ini.GetInt("", "n", n));
    EXPECT_FALSE(ini.GetInt("", "t", n));
    EXPECT_EQ(n, -1);
    EXPECT_EQ(ini.Comments(0), (std::vector<std::string>{"hash"}));
    int untouched = 77;
    EXPECT_FALSE(ini.GetInt("S", "missing", untouched));
    EXPECT_EQ(untouched, 77);
    double d = 1.5;
    EXPECT_FALSE(ini.GetDouble("nope", "x", d));
    EXPECT_EQ(d, 1.5);
}

// Integers read as written: a whole decimal number within int, blanks around it allowed; any
// other text is refused as no number or out of range, and the caller's default stays.
TEST(IniParser, IntegersReadAsWritten) {
    using V = CIniParser::IntValue;
    // The value counts only for kOk rows; the others carry a 0 that is never expected back.
    struct Case {
        const char *text;
        V read;
        int value;
    };
    // 4294967396 is 2^32 + 100 and would pass as 100 if cut to 32 bits; the 30-digit row does not
    // fit 64 bits either. The smallest int is written as a difference because 2147483648 alone
    // does not fit an int.
    const Case cases[] = {
        {"5", V::kOk, 5},
        {"  12 \t", V::kOk, 12},
        {"-7", V::kOk, -7},
        {"+3", V::kOk, 3},
        {"007", V::kOk, 7},
        {"2147483647", V::kOk, 2147483647},
        {"-2147483648", V::kOk, -2147483647 - 1},
        {"2147483648", V::kOutOfRange, 0},
        {"-2147483649", V::kOutOfRange, 0},
        {"99999999999", V::kOutOfRange, 0},
        {"4294967396", V::kOutOfRange, 0},
        {"123456789012345678901234567890", V::kOutOfRange, 0},
        {"abc", V::kNotANumber, 0},
        {"12abc", V::kNotANumber, 0},
        {"", V::kNotANumber, 0},
        {"  ", V::kNotANumber, 0},
        {"-", V::kNotANumber, 0},
        {"0x10", V::kNotANumber, 0},
        {"1 2", V::kNotANumber, 0},
        {"1.5", V::kNotANumber, 0},
        {"- 5", V::kNotANumber, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        CIniParser ini;
        ini.SetString("S", "k", c.text, true);
        // 4321 appears nowhere in the table, so finding it afterwards proves that nothing was
        // written.
        int out = 4321;
        std::string text;
        EXPECT_EQ(ini.ReadInt("S", "k", out, &text), c.read);
        // The raw text is handed back with its blanks even when the number is refused.
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(out, c.read == V::kOk ? c.value : 4321);
        int kept = 4321;
        EXPECT_EQ(ini.GetInt("S", "k", kept), c.read == V::kOk);
        EXPECT_EQ(kept, c.read == V::kOk ? c.value : 4321);
        bool flag = true;
        EXPECT_EQ(ini.GetBool("S", "k", flag), c.read == V::kOk);
        EXPECT_EQ(flag, c.read == V::kOk ? c.value != 0 : true);
    }
    // A key that is absent gives kMissing, whereas a present key with empty text gives
    // kNotANumber.
    CIniParser empty;
    int out = 9;
    EXPECT_EQ(empty.ReadInt("S", "k", out), V::kMissing);
    EXPECT_EQ(out, 9);
}

TEST(IniParser, RepeatedSectionsAndKeysMatchWithoutCase) {
    TempDir dir;
    const std::string p = dir.file("b.ini");
    // The second heading reopens the first section: "port=2" replaces the value of "Port", and "B"
    // is appended. The spelling seen first is the one kept.
    writeFile(p, "[System]\nPort=1\nA=x\n[Other]\nq=1\n[SYSTEM]\nport=2\nB=y\n");
    CIniParser ini;
    ASSERT_TRUE(ini.Load(p));
    EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"System", "Other"}));
    EXPECT_EQ(ini.Keys(0), (std::vector<std::string>{"Port", "A", "B"}));
    EXPECT_EQ(get(ini, "system", "PORT"), "2");
    // A name differing in a non-letter byte is another name.
    std::string v;
    EXPECT_FALSE(ini.GetString("System_", "Port", v));
}

TEST(IniParser, SaveWritesNormalisedContentAndReloadsIt) {
    TempDir dir;
    const std::string p = dir.file("c.ini");
    writeFile(p, ";head\n#head2\n[S]\nk=1\n#after keys\n");
    CIniParser ini;
    ASSERT_TRUE(ini.Load(p));
    EXPECT_TRUE(ini.SetString("S", "k", "2", true));
    // With false as the last argument a missing key or section is not created; SetInt below
    // creates section "T" by itself.
    EXPECT_FALSE(ini.SetString("S", "new", "x", false));
    EXPECT_FALSE(ini.SetString("T", "new", "x", false));
    EXPECT_TRUE(ini.SetInt("T", "i", -7));
    EXPECT_TRUE(ini.SetDouble("T", "d", 2));
    ASSERT_TRUE(ini.Save(p));
    // Comments are written directly under their heading, so "after keys" moves ahead of "k", and
    // "#" becomes ";". The head comments and each section end with a blank line, and doubles get
    // six decimals.
    EXPECT_EQ(readFile(p), ";head\r\n;head2\r\n\r\n[S]\r\n;after keys\r\nk=2\r\n\r\n[T]\r\ni=-7\r\nd=2.000000\r\n\r\n");
    EXPECT_FALSE(boost::filesystem::exists(p + ".bak"));

    CIniParser again;
    ASSERT_TRUE(again.Load(p));
    EXPECT_EQ(again.HeadComments(), (std::vector<std::string>{"head", "head2"}));
    EXPECT_EQ(get(again, "T", "d"), "2.000000");
    EXPECT_EQ(get(again, "S", "k"), "2");

    // Saving an object without content still replaces the file, leaving it empty.
    CIniParser empty;
    ASSERT_TRUE(empty.Save(p));
    EXPECT_EQ(readFile(p), "");
}

TEST(IniParser, EmptyNamedSectionIsWrittenAsBrackets) {
    TempDir dir;
    const std::string p = dir.file("d.ini");
    writeFile(p, "key=1\n[S]\nk=2\n");
    CIniParser ini;
    ASSERT_TRUE(ini.Load(p));
    ASSERT_TRUE(ini.Save(p));
    // Keys from before the first heading come back under "[]", which loads into the same
    // empty-named section.
    EXPECT_EQ(readFile(p), "[]\r\nkey=1\r\n\r\n[S]\r\nk=2\r\n\r\n");
}

TEST(IniParser, CommentsOnlyAndUnopenableFiles) {
    TempDir dir;
    const std::string p = dir.file("e.ini");
    writeFile(p, ";one\n\n#two\n");
    CIniParser ini;
    // False here means that no section was found, not that reading failed: the comments are kept.
    EXPECT_FALSE(ini.Load(p));
    EXPECT_EQ(ini.HeadComments(), (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(ini.Load(dir.file("missing.ini")));
    // A file that cannot be opened leaves the earlier content in place.
    EXPECT_EQ(ini.HeadComments().size(), 2u);
    // Only line feeds end lines.
    writeFile(p, "[A]\rk=1\r");
    // The whole file is one line, so "k=1" after the bracket is lost instead of becoming a key.
    CIniParser cr;
    ASSERT_TRUE(cr.Load(p));
    EXPECT_EQ(cr.SectionNames(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(cr.Keys(0).size(), 0u);
}

TEST(IniParser, DriverSaveGoesThroughBakAndLeavesTargetOnFailure) {
    TempDir dir;
    const std::string p = dir.file("config.ini");
    writeFile(p, "[S]\nk=old\n");
    CIniParser ini;
    ini.SetString("S", "k", "new", true);
    // The ".bak" cannot be created: a folder of that name is in the way.
    boost::filesystem::create_directory(p + ".bak");
    EXPECT_FALSE(ini.Save(p));
    // The target keeps its old bytes because the backup step fails before it is touched.
    EXPECT_EQ(readFile(p), "[S]\nk=old\n");
    boost::filesystem::remove(p + ".bak");
    // The failed save did not lose the values in memory, so the same object can simply save again.
    EXPECT_TRUE(ini.Save(p));
    EXPECT_EQ(readFile(p), "[S]\r\nk=new\r\n\r\n");
    EXPECT_FALSE(boost::filesystem::exists(p + ".bak"));
    // Saving into a folder that does not exist fails.
    EXPECT_FALSE(ini.Save(dir.file("no/such/config.ini")));
}

TEST(IniParser, CalibrationRuleKeepsACopyAndRestoresIt) {
    TempDir dir;
    const std::string p = dir.file("calib.ini");
    writeFile(p, "[calib]\nGain=3\n");
    CIniParser ini(CIniParser::BackupRule::KeepCopy);
    ASSERT_TRUE(ini.Load(p));
    ini.SetString("calib", "Gain", "4", true);
    ASSERT_TRUE(ini.Save(p, true));
    // The plain line feeds show that the backup is the file as it was before the save, not a
    // rewritten form.
    EXPECT_EQ(readFile(p + ".bak"), "[calib]\nGain=3\n");
    EXPECT_EQ(readFile(p), "[calib]\r\nGain=4\r\n\r\n");

    // A damaged file (no section) is replaced by its backup and parsed again.
    writeFile(p, ";damaged\n");
    CIniParser restored(CIniParser::BackupRule::KeepCopy);
    // Loading finds no section, copies the ".bak" over the file and parses again. The gain is
    // therefore 3 from the backup, not the 4 saved last, and the comment from the damaged text is
    // gone.
    ASSERT_TRUE(restored.Load(p));
    EXPECT_EQ(get(restored, "CALIB", "gain"), "3");
    EXPECT_TRUE(restored.HeadComments().empty());
    EXPECT_EQ(readFile(p), "[calib]\nGain=3\n");

    // Without a backup the result stays false.
    writeFile(dir.file("x.ini"), ";c\n");
    CIniParser none(CIniParser::BackupRule::KeepCopy);
    EXPECT_FALSE(none.Load(dir.file("x.ini")));
    EXPECT_EQ(none.HeadComments(), (std::vector<std::string>{"c"}));

    // Parsing two files into one object merges them.
    writeFile(dir.file("y.ini"), "[other]\nz=1\n[calib]\nExtra=2\n");
    // Parse adds to what is already held: "Extra" joins the existing "calib" at index 0, "other"
    // becomes index 1, and the path moves to the file parsed last.
    ASSERT_TRUE(restored.Parse(dir.file("y.ini")));
    EXPECT_EQ(restored.GetSectionCount(), 2);
    EXPECT_EQ(get(restored, "calib", "Extra"), "2");
    EXPECT_EQ(restored.Path(), dir.file("y.ini"));
    float f = 0;
    bool b = false;
    EXPECT_TRUE(restored.GetFloat("calib", "Gain", f));
    EXPECT_FLOAT_EQ(f, 3.0f);
    EXPECT_TRUE(restored.GetBool("other", "z", b));
    EXPECT_TRUE(b);
    int idx = -1;
    EXPECT_TRUE(restored.FindSection("OTHER", idx));
    EXPECT_EQ(idx, 1);
    // Only indexes 0 and 1 exist, so a comment for section 5 is refused.
    EXPECT_FALSE(restored.AddComment(5, "x"));
    restored.Clear();
    EXPECT_EQ(restored.GetSectionCount(), 0);
}
