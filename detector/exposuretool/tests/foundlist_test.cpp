/*
 * Checks how scan records turn into a list of found devices. Each record goes in with a time, and
 * Entries returns what was kept: kind 0 only, one entry per name.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "exposuretool/FoundList.h"

namespace exposuretool {
namespace {

fpd::ScanRecord Record(uint32_t kind, const char *name, const char *address) {
    fpd::ScanRecord r{};
    r.kind = kind;
    // The record starts zeroed and one byte less than the field is copied, so the text stays
    // terminated.
    std::strncpy(r.name, name, sizeof r.name - 1);
    std::strncpy(r.address, address, sizeof r.address - 1);
    return r;
}

TEST(FoundListTest, KindZeroOnlyAndOneEntryPerName) {
    FoundList list;
    const fpd::ScanRecord a = Record(0, "PanelA", "127.0.0.2");
    list.OnScanRecord(&a, 10);
    const fpd::ScanRecord other = Record(3, "Box", "127.0.0.3");
    list.OnScanRecord(&other, 11);
    const fpd::ScanRecord again = Record(0, "PanelA", "127.0.0.9");
    list.OnScanRecord(&again, 20);
    list.OnScanRecord(nullptr, 21);
    const auto entries = list.Entries();
    ASSERT_EQ(entries.size(), 1u);
    // The repeated name refreshes the time but keeps the first address. The null record is
    // ignored.
    EXPECT_EQ(entries[0].lastSeen, 20u);
    EXPECT_EQ(entries[0].address, "127.0.0.2");
}

TEST(FoundListTest, UnterminatedTextsStayWithinTheirFields) {
    fpd::ScanRecord r{};
    // With no terminator in either field, reading must stop at the field size of 64.
    std::memset(r.name, 'N', sizeof r.name);
    std::memset(r.address, 'A', sizeof r.address);
    FoundList list;
    list.OnScanRecord(&r, 1);
    const auto entries = list.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, std::string(64, 'N'));
    EXPECT_EQ(entries[0].address, std::string(64, 'A'));
}

}  // namespace
}  // namespace exposuretool
