/*
 * Builds the paths of calibration templates from a naming context and a set of name parts, and
 * finds stored files again under an alternative spelling. Callers pick a variant, turn it into
 * parts, and one of three composers joins folder, prefix, sizes, infix, tail, number suffix and
 * extension. The folder is joined as it stands, so it must already end in a separator. The disk is
 * consulted only to choose between a sub-window and a full-frame name and to resolve a stored
 * file. A separate decision table maps product and exposure settings to an image flow number.
 */
#include "morvane/TemplateNames.h"

#include <algorithm>
#include <regex>

#include <boost/filesystem.hpp>

#include "fpd/Text.h"

namespace morvane {
namespace {

std::string sizes(int w, int h) { return "_" + std::to_string(w) + "x" + std::to_string(h); }

// The error_code overload keeps a file system error from throwing; a path that cannot be examined
// counts as absent.
bool pathExists(const std::string &path) {
    boost::system::error_code ec;
    return boost::filesystem::exists(boost::filesystem::path(path), ec);
}

bool inList(int v, std::initializer_list<int> list) { return std::find(list.begin(), list.end(), v) != list.end(); }

// Both ends of a range belong to it, so {56, 56} matches exactly one value.
bool inRanges(int v, std::initializer_list<std::pair<int, int>> ranges) {
    for (const auto &r : ranges)
        if (v >= r.first && v <= r.second) return true;
    return false;
}

}  // namespace

// In pattern mode the literal "_t%d" is kept for a later substitution and the number itself is not
// shown. A number of zero or less yields no suffix, even in pattern mode.
std::string TftSuffix(int tftNumber, bool pattern) {
    if (tftNumber <= 0) return std::string();
    return pattern ? std::string("_t%d") : "_t" + std::to_string(tftNumber);
}

std::string WithTrailingSeparator(const std::string &path) {
    // An empty path stays empty; adding a separator would turn a relative location into the root
    // folder.
    if (path.empty() || path.back() == '/' || path.back() == '\\') return path;
    return path + '/';
}

std::string TemplateFolder(const std::string &workDir, const std::string &subset) {
    return WithTrailingSeparator(workDir) + "Correct/" + (subset.empty() ? std::string("Default") : subset) + "/";
}

std::string DefaultFolder(const std::string &workDir) { return TemplateFolder(workDir, std::string()); }

std::string FullFrameName(const NamingContext &c, const NameParts &p) {
    return c.folder + p.prefix + sizes(c.fullWidth, c.fullHeight) + p.infix + p.tail +
           TftSuffix(c.tftNumber, c.pattern) + p.ext;
}

std::string SubWindowName(const NamingContext &c, const NameParts &p, int left, int top) {
    return c.folder + p.prefix + "_L" + std::to_string(left) + "T" + std::to_string(top) + sizes(c.width, c.height) +
           p.infix + p.tail + TftSuffix(c.tftNumber, c.pattern) + p.ext;
}

// Leaves out sizes and infix but keeps the tail. A free-sync offset therefore stays distinct as
// "offset_freesync_t2.off", while an exposure-mode offset shortens to the same name as the
// standard one.
std::string ShortName(const NamingContext &c, const NameParts &p) {
    return c.folder + p.prefix + p.tail + TftSuffix(c.tftNumber, c.pattern) + p.ext;
}

// Short names take precedence over the sub-window setting. Otherwise a sub-window name is returned
// if its file exists or if only the name is wanted; with no such file the full-frame name is the
// fallback, so the result can change once a sub-window file is written.
std::string ChooseSubWindowOrFullFrame(const NamingContext &c, const NameParts &p) {
    if (c.shortNames) return ShortName(c, p);
    if (!c.subWindow) return FullFrameName(c, p);
    const std::string sub = SubWindowName(c, p, c.left, c.top);
    if (c.nameOnly || pathExists(sub)) return sub;
    return FullFrameName(c, p);
}

// The order is the priority when several options are set. Exposure mode needs bit 0x80: 130 has it
// and selects that variant, while 127 does not and falls through to the matrix test.
OffsetVariant ChooseOffsetVariant(const OffsetChoice &o) {
    if (o.plain) return OffsetVariant::Plain;
    if (o.v2000) return OffsetVariant::V2000;
    if (o.freeSync) return OffsetVariant::FreeSync;
    if (o.expMode & 0x80u) return OffsetVariant::ExposureMode;
    if (o.matrix) return OffsetVariant::Matrix;
    return OffsetVariant::Standard;
}

NameParts OffsetParts(OffsetVariant v, uint32_t expMode, uint32_t interval) {
    switch (v) {
    case OffsetVariant::V2000: return {"offset", "", "_2000", ".off"};
    case OffsetVariant::FreeSync: return {"offset", "", "_freesync", ".off"};
    case OffsetVariant::ExposureMode:
        return {"offset", "_" + std::to_string(expMode) + "_" + std::to_string(interval), "", ".off"};
    case OffsetVariant::Matrix: return {"offset", "", "_matrix", ".kp"};
    case OffsetVariant::Standard:
    case OffsetVariant::Plain: break;
    }
    return {"offset", "", "", ".off"};
}

// The secondary path is written only for the matrix variant, and names the matching "_2000" file.
// In the other cases the string keeps its old value, so callers should pass it in empty.
std::string OffsetTemplatePath(const NamingContext &c, const OffsetChoice &o, std::string *secondary) {
    const OffsetVariant v = ChooseOffsetVariant(o);
    const NameParts p = OffsetParts(v, o.expMode, o.interval);
    if (v == OffsetVariant::FreeSync || v == OffsetVariant::Matrix) {
        // full frame only
        if (v == OffsetVariant::Matrix && secondary) {
            const NameParts second = OffsetParts(OffsetVariant::V2000, 0, 0);
            *secondary = c.shortNames ? ShortName(c, second) : FullFrameName(c, second);
        }
        return c.shortNames ? ShortName(c, p) : FullFrameName(c, p);
    }
    return ChooseSubWindowOrFullFrame(c, p);
}

std::string GainTemplatePath(const NamingContext &c) { return ChooseSubWindowOrFullFrame(c, {"gain", "", "", ".gn"}); }

std::string DefectTemplatePath(const NamingContext &c) {
    return ChooseSubWindowOrFullFrame(c, {"defect", "", "", c.shortNames ? ".fct" : ".dft"});
}

// Unlike the gain and defect paths, a sub-window name is returned without looking at the disk, so
// the file it names may not exist.
std::string RegistrationTemplatePath(const NamingContext &c) {
    const NameParts p{"registration", "", "", ".rgt"};
    if (c.shortNames) return ShortName(c, p);
    return c.subWindow ? SubWindowName(c, p, c.left, c.top) : FullFrameName(c, p);
}

std::string DefaultDefectMapPath(const std::string &defaultFolder, DefaultDefectMap kind, int width, int height,
                                 int tftNumber, bool shortNames) {
    const char *prefix = kind == DefaultDefectMap::Factory    ? "factory_defect"
                         : kind == DefaultDefectMap::UserEdit ? "useredit_defect"
                                                              : "merge_defect";
    const std::string tft = TftSuffix(tftNumber, false);
    if (shortNames) return defaultFolder + prefix + tft + ".fct";
    return defaultFolder + prefix + sizes(width, height) + tft + ".dft";
}

std::string GainFramePath(const std::string &templateFolder, int index) {
    return templateFolder + "gainframes/" + std::to_string(index) + ".gnf";
}

// The first matching product group decides, so the order of the tests matters. The trigger mode
// switch is reached only by products that no earlier test has settled.
int ClassifyImageFlow(int product, int triggerMode, int prepCapMode, bool flag, int expMode) {
    const auto fallback = [&] { return triggerMode == 3 && prepCapMode == 1 ? 3 : 2; };
    if (inList(product, {24, 41, 42, 53, 85, 92, 93, 101, 123, 128, 150, 152, 153, 166, 167, 173, 270, 272, 288}))
        return flag ? 1 : fallback();
    if (product == 109) return flag ? 1 : 2;
    const bool triple = inList(product, {160, 187, 255});
    // These three products use the flag and trigger only when expMode is 0. With another expMode
    // they join the group below, where 4 gives 2 and other values give 0.
    if (triple && expMode == 0) {
        if (flag) return 1;
        return (triggerMode == 2 || triggerMode == 3) && prepCapMode == 1 ? 3 : 2;
    }
    if (triple ||
        inList(product, {6, 87, 90, 96, 97, 99, 100, 102, 104, 108, 117, 118, 125, 130, 131, 133, 142, 155, 156, 159,
                         161, 164, 165, 175, 177, 178, 188, 189, 191, 195, 196, 198, 202, 206, 215, 218, 220, 222, 228,
                         230, 232, 235, 239, 241, 252, 258, 260, 268, 274, 284, 285, 287, 293, 294}) ||
        inRanges(product, {{46, 50}, {56, 56}, {63, 66}, {68, 68}, {73, 75}, {135, 139}, {168, 171}, {180, 185},
                           {208, 210}, {248, 250}}))
        return expMode == 4 ? 2 : 0;
    // Products 61 and 98 go on to the trigger switch only with expMode 129: at trigger 3,
    // prepCapMode 1 and the flag set, 129 gives 1 and 128 gives 0.
    if ((product == 61 || product == 98) && expMode != 129) return 0;
    switch (triggerMode) {
    case 3:
        if (prepCapMode != 1) return 0;
        if (flag) return 1;
        return inList(product, {32, 37, 38, 45, 59, 62, 72}) ? 3 : 2;
    case 5: return 4;
    case 1:
        if (product == 51 || product == 52) return flag ? 1 : 2;
        return 0;
    default: return 0;
    }
}

// Only the part after the last slash or backslash is searched, so folder names cannot supply the
// numbers. On failure left and top are not written.
bool ReadLeftTopFromName(const std::string &path, int &left, int &top) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Nine digits at most keep stoi within a 32-bit int. The closing underscore is part of the
    // match, so a size or another part must follow the top value.
    static const std::regex lt("_L([0-9]{1,9})T([0-9]{1,9})_");
    std::smatch m;
    if (!std::regex_search(name, m, lt)) return false;
    left = std::stoi(m[1].str());
    top = std::stoi(m[2].str());
    return true;
}

// Swaps the tail and the number suffix, or adds or drops the dot before "fct".
// "offset_3072x3072_freesync_t2.off" becomes "offset_3072x3072_t2_freesync.off", and the same call
// turns it back. An empty result means the name has no other spelling.
std::string OtherSpelling(const std::string &path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = path.substr(folder.size());
    static const std::regex tailFirst("^(.*?)(_freesync|_matrix|_b[0-9]+_p[0-9]+)(_t(?:[0-9]+|%d))(\\..*)$");
    static const std::regex tftFirst("^(.*?)(_t(?:[0-9]+|%d))(_freesync|_matrix|_b[0-9]+_p[0-9]+)(\\..*)$");
    std::smatch m;
    if (std::regex_match(name, m, tailFirst) || std::regex_match(name, m, tftFirst))
        return folder + m[1].str() + m[3].str() + m[2].str() + m[4].str();
    // The dotted ending must be tested first, since ".fct" also ends in "fct" and would otherwise
    // gain a second dot.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".fct") == 0)
        return folder + name.substr(0, name.size() - 4) + "fct";
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "fct") == 0)
        return folder + name.substr(0, name.size() - 3) + ".fct";
    return std::string();
}

int CopyPathToBuffer(const std::string &path, char16_t *buffer, std::size_t room) {
    if (!buffer || room == 0) return 20;
    const std::u16string wide = fpd::StringToWString(path);
    // A text of exactly room units is refused because the terminator needs one more. Nothing is
    // shortened: a cut path could name a different file, so the buffer is emptied and 20 returned.
    if (wide.size() >= room) {
        buffer[0] = u'\0';
        return 20;
    }
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = u'\0';
    return 0;
}

// The requested spelling wins when both files exist. If neither does, the requested path comes
// back, so a returned path is no proof that the file is there.
std::string ResolveStoredTemplate(const std::string &path) {
    if (pathExists(path)) return path;
    const std::string other = OtherSpelling(path);
    if (!other.empty() && pathExists(other)) return other;
    return path;
}

}  // namespace morvane
