#pragma once
// The panel's extended list of offline (historical) images, filled page by page: entries by
// position, the paging of the query, the lookup of an image id and the list as XML.
#include <cstdint>
#include <string>
#include <vector>

namespace fpd {

class CHistoricalImageList {
public:
    // Frees the entries and starts a list of count entries in this mode (entry size 75 for
    // mode 2, 139 for mode 3, else 11; page size 1400 / entry size).
    void Reset(int count, int mode);
    // 0 for a position outside the list or when it is not active; 1 when stored.
    int StoreEntry(int position, const uint8_t *bytes);
    // The next page, 1-based first and last; 0 when the list is through.
    int NextRange(int &first, int &last);
    // The 1-based position of the first entry with the wanted image id; -1 when none.
    int FindImageIndex() const;
    // The wanted image's file name (its file time in decimal); "" when none.
    std::string CurrentIndexText() const;
    // The "HistoricalImageList" document (UTF-8).
    std::string ToXml() const;

    bool Active() const { return active_; }
    int Count() const { return count_; }
    int Mode() const { return mode_; }
    int EntrySize() const { return entrySize_; }
    int PageSize() const { return pageSize_; }
    void SetWantedImageId(uint32_t id) { wantedId_ = id; }

private:
    const std::vector<uint8_t> *wantedEntry(int &position) const;

    bool active_ = false;
    int count_ = 0, mode_ = 0, pageSize_ = 0, cursor_ = 0, entrySize_ = 11;
    std::vector<std::vector<uint8_t>> entries_;  // empty: not stored
    uint32_t wantedId_ = 0;
};

}  // namespace fpd
