#pragma once
// Texts of generated files: UTF-8 (ISO_IR 192) fitted to the value representation of their
// attribute, and the anatomy an intra-oral image shows by its tooth numbers.
#include <string>
#include <vector>

class DcmTagKey;

namespace brixdcm {

// The text as UTF-8: well-formed characters kept, every other byte taken as the ISO 8859-1
// character of its value.
std::string asUtf8(const std::string &bytes);

// Whether every byte of the text belongs to a well-formed UTF-8 character.
bool isUtf8(const std::string &bytes);

// The first characters of a UTF-8 text that fit in maxBytes bytes.
std::string cutUtf8(const std::string &text, std::size_t maxBytes);

// The value for the attribute tag: UTF-8, every value of a multi-valued text (and every
// component group of a person name) cut at a character boundary to the longest value its
// value representation allows.
std::string fitToVr(const DcmTagKey &tag, const std::string &value);

struct CodedEntry {
    std::string value, scheme, meaning;
};

// What the teeth of an intra-oral image say about its anatomy. The teeth are two-digit FDI
// numbers (ISO 3950) separated by blanks; numbers that name no tooth are ignored.
struct IntraoralAnatomy {
    std::string imageLaterality;       // R, L, or B (both sides, or sides unknown)
    CodedEntry region;                 // maxilla, mandible, or the jaw region
    std::vector<CodedEntry> structures;  // the teeth, or the tooth structure when none is known
};
IntraoralAnatomy intraoralAnatomy(const std::string &teeth);

}  // namespace brixdcm
