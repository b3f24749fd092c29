/*
 * Keeps a list of scanned detectors in order of first sighting, one per name. A repeated name
 * refreshes its tick but not its address. One mutex guards the list, and readers get a copy.
 */
#include "exposuretool/FoundList.h"

#include <cstring>

namespace exposuretool {

void FoundList::OnScanRecord(const fpd::ScanRecord *record, uint64_t tick) {
    if (!record || record->kind != 0) return;
    // strnlen stops at the field's end if no terminator is found.
    const std::string name(record->name, strnlen(record->name, sizeof record->name));
    const std::string address(record->address, strnlen(record->address, sizeof record->address));
    std::lock_guard<std::mutex> lock(mutex_);
    for (FoundDetector &entry : entries_) {
        if (entry.name == name) {
            entry.lastSeen = tick;
            return;
        }
    }
    entries_.push_back({name, tick, record->kind, address});
}

void FoundList::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

std::vector<FoundDetector> FoundList::Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

}  // namespace exposuretool
