/*
 * Checks that utf8Cut keeps the longest prefix of whole characters that fits a byte limit, using
 * characters of two, three and four bytes.
 */
#include <gtest/gtest.h>

#include "quillon/platform/Utf8Cut.h"

using quillon::platform::utf8Cut;

TEST(Utf8Cut, CutsAtACharacterBoundary)
{
    const std::string ae = "\xC3\xA4";              // 2 bytes
    const std::string zhong = "\xE4\xB8\xAD";       // 3 bytes
    const std::string tooth = "\xF0\x9F\xA6\xB7";   // 4 bytes
    struct Case {
        const char *name;
        std::string text;
        std::size_t max;
        std::string cut;
    };
    // Limits count bytes, not characters. With three 3-byte characters and a limit of 7, two fill
    // 6 bytes and the third would end at 9, so 6 remain.
    const Case cases[] = {
        {"short text kept", "abc", 511, "abc"},
        {"ASCII cut at the limit", std::string(600, 'a'), 511, std::string(511, 'a')},
        {"two-byte character across the limit", std::string(510, 'a') + ae, 511, std::string(510, 'a')},
        {"two-byte character ending at the limit", std::string(509, 'a') + ae + "b", 511, std::string(509, 'a') + ae},
        {"three-byte characters", zhong + zhong + zhong, 7, zhong + zhong},
        {"four-byte character across the limit", "a" + tooth, 3, "a"},
        {"nothing fits", zhong, 2, ""},
        {"no room", "abc", 0, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(utf8Cut(c.text, c.max), c.cut) << c.name;
        // Holds the limit even if an expected text in the table were itself too long.
        EXPECT_LE(utf8Cut(c.text, c.max).size(), c.max) << c.name;
    }
}
