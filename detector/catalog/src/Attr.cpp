#include "fpd/catalog/Attr.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "fpd/Utils.h"

namespace fpd {

uint32_t ToPublicValueType(int32_t dataType) {
    switch (dataType) {
    case kTypeFloat:
    case kTypeDouble: return kValueFloat;
    case kTypeString: return kValueText;
    default: return kValueInt;
    }
}

namespace {
// A cell is read by the host's threads while the machines write it: four bytes at once, as one
// atomic access where the cell is aligned for it.
void readCell(const void *cell, void *out) {
    if (reinterpret_cast<uintptr_t>(cell) % alignof(uint32_t) == 0) {
        const uint32_t v = __atomic_load_n(static_cast<const uint32_t *>(cell), __ATOMIC_RELAXED);
        std::memcpy(out, &v, 4);
    } else {
        std::memcpy(out, cell, 4);
    }
}
void writeCell(void *cell, const void *in) {
    if (reinterpret_cast<uintptr_t>(cell) % alignof(uint32_t) == 0) {
        uint32_t v;
        std::memcpy(&v, in, 4);
        __atomic_store_n(static_cast<uint32_t *>(cell), v, __ATOMIC_RELAXED);
    } else {
        std::memcpy(cell, in, 4);
    }
}
void plainReadInt(void *cell, int &out) {
    if (cell) readCell(cell, &out);
}
void plainWriteInt(void *cell, int v) {
    if (cell) writeCell(cell, &v);
}
void plainReadFloat(void *cell, float &out) {
    if (cell) readCell(cell, &out);
}
void plainWriteFloat(void *cell, float v) {
    if (cell) writeCell(cell, &v);
}
}  // namespace

CAttr::CAttr()
    : cell_(&cell32_), readInt_(plainReadInt), writeInt_(plainWriteInt), readFloat_(plainReadFloat),
      writeFloat_(plainWriteFloat) {
    Id.Bind([this] { return id_; });
    Group.Bind([this] { return group_; });
    DataType.Bind([this] { return type_; });
    Scale.Bind([this] { return scale_; });
    Precision.Bind([this] { return precision_; });
    Access.Bind([this] { return access_; });
    Format.Bind([this] { return format_; });
    Min.Bind([this] { return min_; });
    Max.Bind([this] { return max_; });
    Default.Bind([this] { return default_; });
    Section.Bind([this]() -> const WString & { return section_; });
    Name.Bind([this]() -> const WString & { return name_; });
    DisplayName.Bind([this]() -> const WString & { return displayName_; });
    Description.Bind([this]() -> const WString & { return description_; });
    Unit.Bind([this]() -> const WString & { return unit_; });
    EnumName.Bind([this]() -> const WString & { return enumName_; });
    ValuePtr.Bind([this] { return cell_; });
}

void CAttr::Init(int id, EAttrType group, EAttrDataType type, EAttrAccess access, EAttrScale scale,
                 EAttrPrecision precision, int format, double min, double max, double def, const WString &section,
                 const WString &name, const WString &displayName, const WString &description, const WString &unit,
                 const WString &enumName) {
    id_ = id;
    group_ = group;
    type_ = type;
    access_ = access;
    scale_ = scale;
    precision_ = precision;
    format_ = format;
    min_ = min;
    max_ = max;
    default_ = def;
    section_ = section;
    name_ = name;
    displayName_ = displayName;
    description_ = description;
    unit_ = unit;
    enumName_ = enumName;
    switch (type_) {
    case kTypeDouble:
        cell_ = &cellDouble_;
        cellDouble_ = def;
        break;
    case kTypeString:
        cell_ = &stringValue_;
        if (format_ == kFormatIp) stringValue_ = u"0.0.0.0";
        else if (format_ == kFormatPath) stringValue_ = u"C:\\placeholder";
        break;
    case kTypeFloat: {
        cell_ = &cell32_;
        float f = static_cast<float>(def);
        std::memcpy(&cell32_, &f, 4);
        break;
    }
    default: {
        cell_ = &cell32_;
        int v = RoundToInt(static_cast<float>(def));
        std::memcpy(&cell32_, &v, 4);
        break;
    }
    }
}

int CAttr::GetInt() const {
    switch (type_) {
    case kTypeInt:
    case kTypeEnum: {
        int v = 0;
        if (readInt_) readInt_(cell_, v);
        return v;
    }
    case kTypeFloat: {
        float f = 0;
        readFloat_(cell_, f);
        return static_cast<int>(f);
    }
    case kTypeDouble: return static_cast<int>(GetDouble());
    default: return 0;
    }
}

float CAttr::GetFloat() const {
    switch (type_) {
    case kTypeInt:
    case kTypeEnum: return static_cast<float>(GetInt());
    case kTypeFloat: {
        float f = 0;
        readFloat_(cell_, f);
        return f;
    }
    case kTypeDouble: return static_cast<float>(GetDouble());
    default: return 0;
    }
}

double CAttr::GetDouble() const {
    switch (type_) {
    case kTypeInt:
    case kTypeEnum: return GetInt();
    case kTypeFloat: return GetFloat();
    case kTypeDouble: {
        CAutoLock g(lock_);
        return cell_ ? *static_cast<const double *>(cell_) : 0.0;
    }
    default: return 0;
    }
}

WString CAttr::GetString() const {
    if (type_ != kTypeString || !cell_) return WString();
    CAutoLock g(lock_);
    return *static_cast<const WString *>(cell_);
}

void CAttr::notify() {
    if (notifier_) notifier_(this, notifierContext_);
}

void CAttr::SetInt(int v) {
    bool changed = false;
    switch (type_) {
    case kTypeInt:
    case kTypeEnum: {
        if (!writeInt_) return;  // computed attribute
        int old = GetInt();
        writeInt_(cell_, v);
        changed = old != v;
        break;
    }
    case kTypeFloat: {
        float old = GetFloat();
        float f = static_cast<float>(v);
        writeFloat_(cell_, f);
        changed = std::fabs(old - f) >= 1e-8f;
        break;
    }
    case kTypeDouble: SetDouble(v); return;
    default: return;
    }
    if (changed) notify();
}

void CAttr::SetFloat(float v) {
    switch (type_) {
    case kTypeInt:
    case kTypeEnum: SetInt(static_cast<int>(v)); return;
    case kTypeFloat: {
        float old = GetFloat();
        writeFloat_(cell_, v);
        if (std::fabs(old - v) >= 1e-8f) notify();
        return;
    }
    case kTypeDouble: SetDouble(v); return;
    default: return;
    }
}

void CAttr::SetDouble(double v) {
    switch (type_) {
    case kTypeInt:
    case kTypeEnum: SetInt(static_cast<int>(v)); return;
    case kTypeFloat: SetFloat(static_cast<float>(v)); return;
    case kTypeDouble: {
        double old = GetDouble();
        {
            CAutoLock g(lock_);
            if (cell_) *static_cast<double *>(cell_) = v;
        }
        if (std::fabs(old - v) >= 1e-16) notify();
        return;
    }
    default: return;
    }
}

void CAttr::SetString(const WString &v) {
    if (type_ != kTypeString || !cell_) return;
    WString old = GetString();
    {
        CAutoLock g(lock_);
        *static_cast<WString *>(cell_) = v;
    }
    if (old != v) notify();
}

void CAttr::SetAnsiString(const char *text) { SetString(AnsiToWString(text)); }
void CAttr::SetWideString(const char16_t *text) { SetString(text ? WString(text) : WString()); }

void CAttr::ToAttrValue(AttrValue &out) const {
    switch (type_) {
    case kTypeFloat:
        out.type = kValueFloat;
        out.floatValue = GetFloat();
        break;
    case kTypeDouble:
        out.type = kValueFloat;
        out.floatValue = static_cast<float>(GetDouble());
        break;
    case kTypeString: {
        out.type = kValueText;
        std::string s = WStringToString(GetString());
        CopyTextField(out.text, sizeof out.text, s.data(), s.size());
        break;
    }
    default:
        out.type = kValueInt;
        out.intValue = GetInt();
        break;
    }
}

void SetAttrFromValue(const AttrValue &value, CAttr &attr) {
    switch (attr.dataType()) {
    case kTypeFloat: attr.SetFloat(value.floatValue); break;
    case kTypeDouble: attr.SetDouble(value.floatValue); break;
    case kTypeString: attr.SetString(AnsiToWString(std::string(value.text, strnlen(value.text, sizeof value.text)).c_str())); break;
    default: attr.SetInt(value.intValue); break;
    }
}

}  // namespace fpd
