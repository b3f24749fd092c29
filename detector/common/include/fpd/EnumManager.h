#pragma once
// Named enumerations of the driver: item lists by enumeration name (case-sensitive).
#include <cstdint>
#include <map>
#include <vector>

#include "fpd/SdkPort.h"

namespace fpd {

struct EnumItem {
    int32_t value;
    WString name;
    WString text;  // display text, stored with its quote marks
};

class CEnumManager {
public:
    virtual ~CEnumManager() = default;
    virtual void Initialize() = 0;

    const std::vector<EnumItem> *FindEnum(const WString &name) const;
    bool GetItemName(const WString &enumName, int32_t value, WString &out) const;

protected:
    std::map<WString, std::vector<EnumItem>> enums_;
};

}  // namespace fpd
