/*
 * Turns an enumeration's name and a value into the matching item's name, using the table in
 * enums_.
 */
#include "fpd/EnumManager.h"

namespace fpd {

const std::vector<EnumItem> *CEnumManager::FindEnum(const WString &name) const {
    auto it = enums_.find(name);
    return it == enums_.end() ? nullptr : &it->second;
}

// When values repeat, the first item wins; out stays untouched on false.
bool CEnumManager::GetItemName(const WString &enumName, int32_t value, WString &out) const {
    const auto *items = FindEnum(enumName);
    if (!items || items->empty()) return false;
    for (const auto &item : *items) {
        if (item.value == value) {
            out = item.name;
            return true;
        }
    }
    return false;
}

}  // namespace fpd
