/*
 * Two independent jobs share this code: turning arbitrary bytes into UTF-8 that fits an attribute,
 * and deriving coded anatomy from tooth numbers. For text, fitToVr converts with asUtf8 first, so
 * that the cutting helpers can rely on well-formed characters, then splits at the delimiters and
 * cuts each piece by itself. utf8Length is the one judge of well-formedness behind both isUtf8 and
 * asUtf8. For anatomy, intraoralAnatomy parses the numbers, lets toothEntry code them and sums up
 * sides and jaws. Nothing is kept between calls.
 */
#include "DicomText.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctag.h"
#include "dcmtk/dcmdata/dcvr.h"

#include <set>
#include <sstream>

namespace brixdcm {

namespace {

// Length of the well-formed UTF-8 character at text[i], or 0.
std::size_t utf8Length(const std::string &text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    std::size_t n = 0;
    unsigned min = 0;
    if (c < 0x80)
        return 1;
    // C0 and C1 could only start overlong two-byte forms, and 80 to BF are continuation bytes, so
    // all of these fall through to 0.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > text.size())
        return 0;
    // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or
    // four bytes. E2 82 AC starts as 2, then becomes 0x82 and 0x20AC.
    unsigned code = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // The minimum refuses overlong forms such as E0 80 80, which the lead byte alone does not
    // reveal. The upper bound stops F4 90 80 80, which decodes to 0x110000.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

std::string cutValues(const std::string &value, char separator, std::size_t maxBytes)
{
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = value.find(separator, start);
        // The limit counts for each value without its separator, and empty values keep their
        // place: "ABCDE\FG" cut to 3 bytes gives "ABC\FG".
        out += cutUtf8(value.substr(start, end == std::string::npos ? std::string::npos : end - start), maxBytes);
        if (end == std::string::npos)
            return out;
        out += separator;
        start = end + 1;
    }
}

// The values of a multi-valued text; VRs whose value may hold a backslash are one value.
bool backslashSeparates(DcmEVR vr)
{
    return vr != EVR_LT && vr != EVR_ST && vr != EVR_UT && vr != EVR_UR;
}

}  // namespace

bool isUtf8(const std::string &bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8Length(bytes, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string asUtf8(const std::string &bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8Length(bytes, i);
        if (n > 0) {
            out.append(bytes, i, n);
            i += n;
        } else {
            // Only bytes from 0x80 up get here, as ASCII has length 1. E9 becomes C3 A9. One byte
            // is consumed, so the next one is tried as the start of a character again.
            const unsigned char c = static_cast<unsigned char>(bytes[i++]);
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string cutUtf8(const std::string &text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // text[end] is the first byte dropped; while it is a continuation byte, the cut would split a
    // character. With 61 C3 A9 and a limit of 2, end moves from 2 to 1 and "a" remains.
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string fitToVr(const DcmTagKey &tag, const std::string &value)
{
    const std::string text = asUtf8(value);
    const DcmVR vr(DcmTag(tag).getEVR());
    const std::size_t limit = vr.getMaxValueLength();
    // Representations that are not strings, or whose limit is zero or at least 0xFFFFFFFE, get the
    // conversion but no cut.
    if (!vr.isaString() || limit == 0 || limit >= 0xFFFFFFFEu)
        return text;
    if (vr.getEVR() == EVR_PN) {
        // Each value, and in it each of the three component groups.
        std::string out;
        std::size_t start = 0;
        while (true) {
            const std::size_t end = text.find('\\', start);
            out += cutValues(text.substr(start, end == std::string::npos ? std::string::npos : end - start), '=',
                             limit);
            if (end == std::string::npos)
                return out;
            out += '\\';
            start = end + 1;
        }
    }
    // Where a backslash is ordinary text, the limit covers the whole string, not the parts between
    // backslashes.
    return backslashSeparates(vr.getEVR()) ? cutValues(text, '\\', limit) : cutUtf8(text, limit);
}

namespace {

const char *const kPermanentNames[] = {"central incisor", "lateral incisor", "canine", "first premolar",
                                       "second premolar", "first molar", "second molar", "third molar"};
const char *const kPrimaryNames[] = {"central incisor", "lateral incisor", "canine", "first molar",
                                     "second molar"};

// The code of one tooth: quadrant 1 to 4 permanent (upper right, upper left, lower left, lower
// right), 5 to 8 primary in the same order.
bool toothEntry(int quadrant, int tooth, CodedEntry &out)
{
    const bool primary = quadrant >= 5;
    const int q = primary ? quadrant - 4 : quadrant;
    // Quadrants 0 and 9 fail here too, because they map to 0 and 5.
    if (q < 1 || q > 4 || tooth < 1 || tooth > (primary ? 5 : 8))
        return false;
    const bool upper = q <= 2, right = q == 1 || q == 4;
    int code = 0;
    if (primary) {
        // Upper right, upper left, lower left, lower right: each from its central incisor.
        static const int kFirst[] = {54610, 54660, 54760, 54710};
        // Tooth 63 is quadrant 6, so q is 2 and the code is 54660 + 20 = 54680.
        code = kFirst[q - 1] + 10 * (tooth - 1);
    } else {
        // Numbered around the arch from the upper right third molar to the lower right one.
        const int universal = q == 1 ? 9 - tooth : q == 2 ? 8 + tooth : q == 3 ? 25 - tooth : 24 + tooth;
        // Tooth 36 gives 25 - 6 = 19 and so 54210 + 180 = 54390; the arch runs from 18 as 1 to 48
        // as 32.
        code = 54210 + 10 * (universal - 1);
    }
    std::ostringstream meaning;
    meaning << (primary ? "Deciduous " : "") << (upper ? (primary ? "maxillary" : "Maxillary")
                                                       : (primary ? "mandibular" : "Mandibular"))
            << (right ? " right " : " left ") << (primary ? kPrimaryNames : kPermanentNames)[tooth - 1] << " tooth";
    out = {"T-" + std::to_string(code), "SRT", meaning.str()};
    return true;
}

}  // namespace

IntraoralAnatomy intraoralAnatomy(const std::string &teeth)
{
    IntraoralAnatomy a;
    bool upper = false, lower = false, right = false, left = false;
    std::set<int> seen;
    std::istringstream in(teeth);
    std::string number;
    while (in >> number) {
        if (number.size() != 2 || number[0] < '1' || number[0] > '8' || number[1] < '1' || number[1] > '8')
            continue;
        const int quadrant = number[0] - '0', tooth = number[1] - '0';
        CodedEntry entry;
        // toothEntry runs first, so a number like 56, whose digits pass the test above but which
        // names no primary tooth, is not recorded as seen. A repeated number adds no second
        // structure.
        if (!toothEntry(quadrant, tooth, entry) || !seen.insert(quadrant * 10 + tooth).second)
            continue;
        a.structures.push_back(entry);
        const int q = quadrant >= 5 ? quadrant - 4 : quadrant;
        (q <= 2 ? upper : lower) = true;
        (q == 1 || q == 4 ? right : left) = true;
    }
    // The class knows no unpaired laterality: teeth of both sides, or of sides unknown, are "B".
    a.imageLaterality = right && !left ? "R" : left && !right ? "L" : "B";
    // Teeth in both jaws and no recognised teeth at all end in the same general region.
    if (upper && !lower)
        a.region = {"70925003", "SCT", "Maxilla"};
    else if (lower && !upper)
        a.region = {"91609006", "SCT", "Mandible"};
    else
        a.region = {"661005", "SCT", "Jaw region"};
    if (a.structures.empty())
        a.structures.push_back({"38199008", "SCT", "Tooth structure"});
    return a;
}

}  // namespace brixdcm
