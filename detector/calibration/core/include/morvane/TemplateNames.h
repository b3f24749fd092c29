#pragma once
// Names and folders of the calibration templates. One naming function per template kind
// serves both the writer and the reader of a template (the core's correction methods and
// the portable engine), so they always agree.
//
// A name is  prefix [_L<left>T<top>] _<width>x<height> infix tail TFT-suffix extension
//   - full-frame names leave out the L/T part; short names (product 128) keep only
//     prefix, tail, TFT suffix and extension;
//   - the TFT suffix is "_t<n>" ("_t%d" in pattern mode, empty for TFT 0) and always comes
//     right before the extension ("offset_3072x3072_freesync_t2.off").
// Templates stored with the TFT suffix before the tail ("offset_3072x3072_t2_freesync.off",
// "defectfct") are still found: ResolveStoredTemplate tries that spelling when the written
// one is missing.
#include <cstddef>
#include <cstdint>
#include <string>

namespace morvane {

struct NamingContext {
    std::string folder;  // template folder with its trailing separator
    int width = 0, height = 0;
    int left = 0, top = 0;
    int fullWidth = 0, fullHeight = 0;
    bool subWindow = false;   // the image is a sub-window of the full frame
    int tftNumber = 0;        // 1-based; 0 when TFTs are not grouped
    bool shortNames = false;  // product 128: no sizes, defect extension ".fct"
    bool pattern = false;     // TFT suffix as the literal "_t%d"
    bool nameOnly = false;    // a sub-window name without looking at the disk
};

std::string TftSuffix(int tftNumber, bool pattern);

// Work folders: "<workDir>Correct/<subset or Default>/" and "<workDir>Correct/Default/".
std::string WithTrailingSeparator(const std::string &path);
std::string TemplateFolder(const std::string &workDir, const std::string &subset);
std::string DefaultFolder(const std::string &workDir);

// One piece of a name besides the sizes.
struct NameParts {
    std::string prefix;  // "offset", "gain", ...
    std::string infix;   // after the sizes (exposure mode and interval); left out of short names
    std::string tail;    // "_freesync", "_matrix", "_2000", "_b1_p3"
    std::string ext;     // ".off", ".gn", ".fac.gn", ".dft", ".fct", "" ...
};

// The full-frame, sub-window and short spellings of one name.
std::string FullFrameName(const NamingContext &c, const NameParts &p);
std::string SubWindowName(const NamingContext &c, const NameParts &p, int left, int top);
std::string ShortName(const NamingContext &c, const NameParts &p);
// Short name, else full frame when no sub-window, else the sub-window name when name-only
// or when it exists on disk, else the full-frame name. Paths include the folder.
std::string ChooseSubWindowOrFullFrame(const NamingContext &c, const NameParts &p);

enum class OffsetVariant { Standard, Plain, V2000, FreeSync, ExposureMode, Matrix };
struct OffsetChoice {
    bool plain = false, v2000 = false, freeSync = false, matrix = false;
    uint32_t expMode = 0;
    uint32_t interval = 0;
};
OffsetVariant ChooseOffsetVariant(const OffsetChoice &o);
NameParts OffsetParts(OffsetVariant v, uint32_t expMode, uint32_t interval);

// Template paths (folder + name). secondary, when given, gets the matching "_2000" name of
// a matrix offset.
std::string OffsetTemplatePath(const NamingContext &c, const OffsetChoice &o, std::string *secondary = nullptr);
std::string GainTemplatePath(const NamingContext &c);
std::string DefectTemplatePath(const NamingContext &c);
std::string RegistrationTemplatePath(const NamingContext &c);

enum class DefaultDefectMap { Factory, UserEdit, Merge };
// "factory_defect_<w>x<h><tft>.dft" and the like, in the default folder; never a pattern.
std::string DefaultDefectMapPath(const std::string &defaultFolder, DefaultDefectMap kind, int width, int height,
                                 int tftNumber, bool shortNames);

// "<templateFolder>gainframes/<index>.gnf".
std::string GainFramePath(const std::string &templateFolder, int index);

int ClassifyImageFlow(int product, int triggerMode, int prepCapMode, bool flag, int expMode);

// Left and top of a sub-window template, read from its file name ("_L<digits>T<digits>_");
// false for a full-frame name.
bool ReadLeftTopFromName(const std::string &path, int &left, int &top);

// Copies a path as UTF-16 into a caller's buffer of room characters (260 for the
// interface's path getters): 0, or 20 with an empty text when it does not fit with its
// terminating zero. Nothing is cut and nothing is written past the buffer.
int CopyPathToBuffer(const std::string &path, char16_t *buffer, std::size_t room = 260);

// The path to read: path itself when it exists, else the other spelling when that exists,
// else path.
std::string ResolveStoredTemplate(const std::string &path);
// The other spelling (TFT suffix before the tail, "fct" without its dot); empty when none.
std::string OtherSpelling(const std::string &path);

}  // namespace morvane
