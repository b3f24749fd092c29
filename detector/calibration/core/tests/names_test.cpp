/*
 * Checks template naming, image flow classification and path copying against tables of literal
 * expected results. Tests whose outcome depends on which files exist work in a temporary folder
 * and create files between checks, so the order of their steps matters. The others compare strings
 * or numbers only.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "morvane/TemplateNames.h"

using namespace morvane;

namespace {

// Describes an 800x600 window at left 100, top 200 in a 1408x1764 frame. The two sizes differ, so
// an expected name shows at once which composer produced it.
NamingContext subWindow(const std::string &folder) {
    NamingContext c;
    c.folder = folder;
    c.width = 800;
    c.height = 600;
    c.left = 100;
    c.top = 200;
    c.fullWidth = 1408;
    c.fullHeight = 1764;
    c.subWindow = true;
    c.tftNumber = 2;
    return c;
}

// Expects the path to begin with the folder and removes that many characters without comparing
// them.
std::string strip(const std::string &path, const std::string &folder) { return path.substr(folder.size()); }

}  // namespace

TEST(TemplateNames, SubWindowOrFullFrame) {
    TempDir dir;
    const std::string folder = dir.path.string() + "/";
    NamingContext c = subWindow(folder);
    EXPECT_EQ(strip(GainTemplatePath(c), folder), "gain_1408x1764_t2.gn");  // no sub-window file
    // With nameOnly set the sub-window name is expected although its file has not been created
    // yet.
    c.nameOnly = true;
    EXPECT_EQ(strip(GainTemplatePath(c), folder), "gain_L100T200_800x600_t2.gn");
    c.nameOnly = false;
    // The context is the same as in the first check; only the new file moves the result from the
    // full-frame name to the sub-window name.
    writeFile(folder + "gain_L100T200_800x600_t2.gn", "x");
    EXPECT_EQ(strip(GainTemplatePath(c), folder), "gain_L100T200_800x600_t2.gn");
    // an image equal to the full frame always takes the full-frame name
    c.subWindow = false;
    EXPECT_EQ(strip(GainTemplatePath(c), folder), "gain_1408x1764_t2.gn");
    c.pattern = true;
    // The 3 must not show up in the expected name, because pattern mode keeps the placeholder.
    c.tftNumber = 3;
    EXPECT_EQ(strip(GainTemplatePath(c), folder), "gain_1408x1764_t%d.gn");
    // Pattern is still on here, which shows that a zero number removes the suffix before the
    // placeholder is considered.
    c.tftNumber = 0;
    EXPECT_EQ(strip(GainTemplatePath(c), folder), "gain_1408x1764.gn");
    // registration has no fall-back
    c = subWindow(folder);
    EXPECT_EQ(strip(RegistrationTemplatePath(c), folder), "registration_L100T200_800x600_t2.rgt");
}

TEST(TemplateNames, OffsetVariants) {
    // The early rows start with every option set and then switch off the strongest one each time,
    // which walks through the priority plain, v2000, freeSync, exposure mode, matrix. The step
    // from 130 to 127 clears bit 0x80 and so uncovers the matrix variant. The later rows repeat
    // the variants with short names, where 130 and 500 vanish from the name.
    const struct {
        OffsetChoice choice;
        bool shortNames;
        const char *primary, *secondary;
    } cases[] = {
        {{}, false, "offset_3072x3072_t2.off", ""},
        {{true, true, true, true, 0x80, 5}, false, "offset_3072x3072_t2.off", ""},
        {{false, true, true, true, 0x80, 5}, false, "offset_3072x3072_2000_t2.off", ""},
        {{false, false, true, true, 0x80, 5}, false, "offset_3072x3072_freesync_t2.off", ""},
        {{false, false, false, true, 130, 500}, false, "offset_3072x3072_130_500_t2.off", ""},
        {{false, false, false, true, 127, 500}, false, "offset_3072x3072_matrix_t2.kp", "offset_3072x3072_2000_t2.off"},
        {{}, true, "offset_t2.off", ""},
        {{false, false, false, false, 130, 500}, true, "offset_t2.off", ""},
        {{false, true, false, false, 0, 0}, true, "offset_2000_t2.off", ""},
        {{false, false, true, false, 0, 0}, true, "offset_freesync_t2.off", ""},
        {{false, false, false, true, 0, 0}, true, "offset_matrix_t2.kp", "offset_2000_t2.off"},
    };
    for (const auto &k : cases) {
        NamingContext c;
        c.folder = "/w/Correct/S1/";
        c.width = c.height = c.fullWidth = c.fullHeight = 3072;
        c.tftNumber = 2;
        c.shortNames = k.shortNames;
        // Fresh for each row, so it stays empty unless the call writes it; only the matrix rows
        // expect a secondary name.
        std::string second;
        EXPECT_EQ(OffsetTemplatePath(c, k.choice, &second), std::string("/w/Correct/S1/") + k.primary);
        EXPECT_EQ(second.empty() ? "" : strip(second, c.folder), k.secondary) << k.primary;
    }
}

TEST(TemplateNames, DefectNamesAndDefaultMaps) {
    NamingContext c;
    c.folder = "/w/Correct/Default/";
    c.width = c.fullWidth = 1408;
    c.height = c.fullHeight = 1764;
    EXPECT_EQ(DefectTemplatePath(c), "/w/Correct/Default/defect_1408x1764.dft");
    c.shortNames = true;
    // With short names the sizes go away and the extension changes from ".dft" to ".fct" as well.
    c.tftNumber = 1;
    EXPECT_EQ(DefectTemplatePath(c), "/w/Correct/Default/defect_t1.fct");

    // The default folder is built from a path without a trailing slash and the next one from a
    // path with it; both must end up with a single separator. An empty work folder has to stay
    // relative.
    const std::string def = DefaultFolder("/w");
    EXPECT_EQ(def, "/w/Correct/Default/");
    EXPECT_EQ(TemplateFolder("/w/", "S1"), "/w/Correct/S1/");
    EXPECT_EQ(TemplateFolder("", ""), "Correct/Default/");
    EXPECT_EQ(DefaultDefectMapPath(def, DefaultDefectMap::Factory, 3072, 3072, 2, false),
              def + "factory_defect_3072x3072_t2.dft");
    // A number of 0 leaves the suffix out of the default map name.
    EXPECT_EQ(DefaultDefectMapPath(def, DefaultDefectMap::UserEdit, 3072, 3072, 0, false),
              def + "useredit_defect_3072x3072.dft");
    EXPECT_EQ(DefaultDefectMapPath(def, DefaultDefectMap::Merge, 800, 600, 1, false), def + "merge_defect_800x600_t1.dft");
    EXPECT_EQ(DefaultDefectMapPath(def, DefaultDefectMap::Factory, 3072, 3072, 2, true), def + "factory_defect_t2.fct");
    EXPECT_EQ(GainFramePath("/w/Correct/S1/", 7), "/w/Correct/S1/gainframes/7.gnf");
}

TEST(TemplateNames, ClassifyImageFlow) {
    // Columns are product, trigger mode, prepCapMode, flag, expMode and the expected flow.
    // Neighbouring rows often differ in one input to pin a branch: 160 gives 1 with the flag at
    // expMode 0 but 2 at expMode 4, and product 10 at trigger 3 drops from 1 to 0 when prepCapMode
    // goes from 1 to 0.
    const struct {
        int product, trigger, prep;
        bool flag;
        int exp, kind;
    } cases[] = {
        {24, 0, 0, true, 0, 1},     {24, 3, 1, false, 0, 3},   {24, 1, 0, false, 0, 2},
        {109, 3, 1, true, 0, 1},    {109, 3, 1, false, 0, 2},  {160, 0, 0, true, 0, 1},
        {160, 2, 1, false, 0, 3},   {160, 1, 1, false, 0, 2},  {160, 0, 0, true, 4, 2},
        {187, 0, 0, true, 1, 0},    {6, 3, 1, true, 4, 2},     {48, 3, 1, true, 0, 0},
        {294, 5, 0, true, 4, 2},    {61, 3, 1, true, 128, 0},  {98, 3, 1, true, 129, 1},
        {10, 3, 1, true, 0, 1},     {32, 3, 1, false, 0, 3},   {10, 3, 1, false, 0, 2},
        {10, 3, 0, true, 0, 0},     {10, 5, 0, false, 0, 4},   {51, 1, 0, true, 0, 1},
        {52, 1, 0, false, 0, 2},    {10, 1, 0, true, 0, 0},    {10, 2, 1, true, 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClassifyImageFlow(c.product, c.trigger, c.prep, c.flag, c.exp), c.kind)
            << c.product << " " << c.trigger << " " << c.prep << " " << c.flag << " " << c.exp;
}

TEST(TemplateNames, LeftAndTopComeFromTheFileNameOnly) {
    // Covers both kinds of separator and a name whose top value has no digits, which must count as
    // not found.
    const struct {
        const char *path;
        bool found;
        int left, top;
    } cases[] = {
        {"/w/Correct/Default/gain_L100T200_800x600_t2.gn", true, 100, 200},
        {"/Lab/L5T6/Correct/S/defect_L12T34_800x600.dft", true, 12, 34},
        {"/Lab/L5T6_x/Correct/S/defect_800x600.dft", false, 0, 0},
        {"C:\\Lab\\defect_L1T2_8x6.dft", true, 1, 2},
        {"defect_L1T_8x6.dft", false, 0, 0},
    };
    for (const auto &c : cases) {
        // Starting from zero lets the rows without a match also confirm that a failed search
        // leaves both outputs alone.
        int left = 0, top = 0;
        EXPECT_EQ(ReadLeftTopFromName(c.path, left, top), c.found) << c.path;
        EXPECT_EQ(left, c.left) << c.path;
        EXPECT_EQ(top, c.top) << c.path;
    }
}

TEST(TemplateNames, StoredTemplatesUnderTheOtherSpellingStillLoad) {
    // An empty second column marks a name without another spelling. The file names differ from row
    // to row, so files written for one row cannot affect the next in the shared folder.
    const struct {
        const char *written, *other;
    } cases[] = {
        {"offset_3072x3072_freesync_t2.off", "offset_3072x3072_t2_freesync.off"},
        {"offset_3072x3072_matrix_t%d.kp", "offset_3072x3072_t%d_matrix.kp"},
        {"gain_3072x3072_b1_p3_t2.fac.gn", "gain_3072x3072_t2_b1_p3.fac.gn"},
        {"defect_t2.fct", "defect_t2fct"},
        {"defect.fct", "defectfct"},
        {"gain_3072x3072_t2.gn", ""},
    };
    TempDir dir;
    const std::string folder = dir.path.string() + "/";
    for (const auto &c : cases) {
        EXPECT_EQ(OtherSpelling(folder + c.written), *c.other ? folder + c.other : "") << c.written;
        if (!*c.other) continue;
        EXPECT_EQ(ResolveStoredTemplate(folder + c.written), folder + c.written);  // neither exists
        // The alternative file is created first and the requested one second. That order proves
        // the fallback while only the alternative exists, and then that the requested spelling
        // takes over once both do.
        writeFile(folder + c.other, "x");
        EXPECT_EQ(ResolveStoredTemplate(folder + c.written), folder + c.other);
        writeFile(folder + c.written, "x");
        EXPECT_EQ(ResolveStoredTemplate(folder + c.written), folder + c.written);
    }
}

TEST(TemplateNames, PathsIntoA260CharacterBuffer) {
    // The longest accepted path is 259 units, which with its terminator fills 260. A path of 260
    // is the first to be refused, and an empty path counts as a success.
    const struct {
        size_t length;
        int result;
    } cases[] = {{259, 0}, {260, 20}, {400, 20}, {0, 0}};
    for (const auto &c : cases) {
        // The array has one element more than the function may use. Filling it with '#' makes a
        // missing terminator or a write past the end visible.
        char16_t buffer[261];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(CopyPathToBuffer(std::string(c.length, 'p'), buffer), c.result) << c.length;
        const std::u16string got(buffer);
        // A refused path must leave an empty string, not the first part of the path.
        EXPECT_EQ(got, c.result == 0 ? std::u16string(c.length, u'p') : std::u16string()) << c.length;
        EXPECT_EQ(buffer[260], u'#');  // nothing past the buffer
    }
    // The text takes three UTF-16 units and the terminator the fourth, an exact fit. Counting its
    // five UTF-8 bytes instead would refuse it.
    char16_t small[4];
    EXPECT_EQ(CopyPathToBuffer("/\u63a2/", small, 4), 0);  // one UTF-16 unit for the character
    EXPECT_EQ(std::u16string(small), u"/\u63a2/");
}
