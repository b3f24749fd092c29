/*
 * Keeps a table of fixed-size image records, hands out the ranges in which to request them, and
 * turns the filled slots into XML. Reset must come first, since it sets the record size that
 * StoreEntry copies and NextRange pages by. Lookups scan the slots for the wanted image ID at byte
 * 7 of a record. Slots are zero-based inside, while ranges, found positions and the XML index are
 * one-based.
 */
#include "fpd/panel/E4HistoricalImages.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>

#include "fpd/panel/E4DeviceData.h"

namespace fpd {

namespace {

uint32_t le32(const uint8_t *b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

std::string text(const uint8_t *b, size_t n) {
    size_t len = 0;
    while (len < n && b[len]) ++len;
    return std::string(reinterpret_cast<const char *>(b), len);
}

void addText(TiXmlElement *parent, const char *name, const std::string &value) {
    auto *e = new TiXmlElement(name);
    e->LinkEndChild(new TiXmlText(value.c_str()));
    parent->LinkEndChild(e);
}

}  // namespace

void CHistoricalImageList::Reset(int count, int mode) {
    // A negative count becomes an empty list, for which NextRange returns 0 at once.
    count_ = std::max(0, count);
    mode_ = mode;
    entries_.assign(static_cast<size_t>(count_), std::vector<uint8_t>());
    entrySize_ = mode == 2 ? 75 : mode == 3 ? 139 : 11;
    cursor_ = 0;
    // Whole records per 1400 bytes: 127 of 11 bytes, 18 of 75 or 10 of 139.
    pageSize_ = 1400 / entrySize_;
    active_ = true;
}

int CHistoricalImageList::StoreEntry(int position, const uint8_t *bytes) {
    if (!active_ || !bytes || position < 0 || position >= count_) return 0;
    // Reads entrySize_ bytes with no length to check against, so the caller must supply a full
    // record. A repeated position replaces the earlier one.
    entries_[static_cast<size_t>(position)].assign(bytes, bytes + entrySize_);
    return 1;
}

int CHistoricalImageList::NextRange(int &first, int &last) {
    if (cursor_ >= count_) return 0;
    first = cursor_;
    // With 300 records of 11 bytes, successive calls give 1-127, 128-254 and 255-300, then return
    // 0.
    last = std::min(cursor_ + pageSize_ - 1, count_ - 1);
    cursor_ = last + 1;
    const int n = last + 1 - first;
    ++first;
    ++last;
    return n;
}

const std::vector<uint8_t> *CHistoricalImageList::wantedEntry(int &position) const {
    // Slots not yet stored are empty and skipped; the first match wins if an ID repeats.
    for (size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i].empty() && le32(entries_[i].data() + 7) == wantedId_) {
            position = static_cast<int>(i) + 1;
            return &entries_[i];
        }
    position = -1;
    return nullptr;
}

int CHistoricalImageList::FindImageIndex() const {
    int position;
    wantedEntry(position);
    return position;
}

std::string CHistoricalImageList::CurrentIndexText() const {
    int position;
    const std::vector<uint8_t> *e = wantedEntry(position);
    return e ? std::to_string(static_cast<int32_t>(le32(e->data()))) : std::string();
}

std::string CHistoricalImageList::ToXml() const {
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto *root = new TiXmlElement("HistoricalImageList");
    doc.LinkEndChild(root);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const std::vector<uint8_t> &e = entries_[i];
        if (e.empty()) continue;
        const uint8_t *b = e.data();
        auto *item = new TiXmlElement("item");
        // The slot number is kept across gaps: if only slots 0 and 2 are filled, the indexes are 1
        // and 3.
        addText(item, "index", std::to_string(i + 1));
        addText(item, "ImageID", std::to_string(static_cast<int32_t>(le32(b + 7))));
        addText(item, "fileName", std::to_string(static_cast<int32_t>(le32(b))));
        addText(item, "fileTime", OfflineFileTimeText(le32(b)));
        addText(item, "delayTime", std::to_string(b[4] | b[5] << 8));
        addText(item, "imageAttr", std::to_string(b[6]));
        if (mode_ == 2 || mode_ == 3) addText(item, "PID", text(b + 11, 64));
        if (mode_ == 3) addText(item, "PNAME", text(b + 75, 64));
        root->LinkEndChild(item);
    }
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    doc.Accept(&printer);
    return printer.CStr();
}

}  // namespace fpd
