#pragma once
// The detector ground's one UTF-8 / UTF-16 conversion and the rules for cutting text to a
// fixed length. Narrow text is UTF-8, wide text UTF-16.
//
// One rule for both directions: a text converts whole or not at all. Text that holds an
// invalid sequence (a stray continuation byte, an overlong form, an encoded surrogate, a
// value past U+10FFFF, a sequence cut off by the end of the text) or an unpaired surrogate
// yields an empty result.
#include <cstddef>
#include <string>

namespace fpd {

// UTF-8 -> UTF-16, ending at the first NUL.
std::u16string AnsiToWString(const char *text);
std::u16string StringToWString(const std::string &text);
// UTF-16 -> UTF-8.
std::string WStringToString(const std::u16string &text);

// Longest length <= max at which the n bytes at text can be cut without ending inside a
// UTF-8 character (n itself when n <= max).
std::size_t Utf8CutLength(const char *text, std::size_t n, std::size_t max);
// The same for UTF-16: never between the two halves of a surrogate pair.
std::size_t Utf16CutLength(const char16_t *text, std::size_t n, std::size_t max);
// Length of the n bytes at text without a character that the end cuts off (a field that a
// writer filled by cutting inside a character).
std::size_t Utf8CompleteLength(const char *text, std::size_t n);
// Copies the n bytes at text into a field of room bytes, cut at a character boundary so that
// a NUL always follows; the rest of the field is zeroed.
void CopyTextField(char *field, std::size_t room, const char *text, std::size_t n);

}  // namespace fpd
