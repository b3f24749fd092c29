#pragma once
// One attribute of the panel driver: a typed value with its description (id, group, value
// type, access, format, range, default and six texts). Code inside the driver writes any
// attribute freely; access, range and format are checked by the host-facing operations.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "fpd/Property.h"
#include "fpd/Records.h"
#include "fpd/SdkPort.h"

namespace fpd {

enum EAttrType : int32_t { kAttrOther = 0, kAttrConfig = 1, kAttrDevice = 2 };
enum EAttrDataType : int32_t { kTypeInt = 0, kTypeFloat = 1, kTypeDouble = 2, kTypeString = 3, kTypeEnum = 4 };
enum EAttrAccess : int32_t { kAccessNone = 0, kAccessRead = 1, kAccessWrite = 2 };
enum EAttrScale : int32_t { kScale0 = 0, kScale1 = 1 };
enum EAttrPrecision : int32_t { kPrecision0 = 0, kPrecision1 = 1 };
enum EAttrFormat : int32_t { kFormatNone = 0, kFormatNumber = 1, kFormatSwitch = 2, kFormatPath = 3, kFormatIp = 4,
                             kFormatSerialNo = 6 };

// AttrValue type of an attribute value type: float and double 1, string 2, others 0.
uint32_t ToPublicValueType(int32_t dataType);

class CAttr {
public:
    using ReadIntFn = void (*)(void *cell, int &out);
    using WriteIntFn = void (*)(void *cell, int value);
    using ReadFloatFn = void (*)(void *cell, float &out);
    using WriteFloatFn = void (*)(void *cell, float value);
    using ChangeNotifier = void (*)(CAttr *attr, void *context);

    CPropertyT<int> Id;
    CPropertyT<EAttrType> Group;
    CPropertyT<EAttrDataType> DataType;
    CPropertyT<EAttrScale> Scale;
    CPropertyT<EAttrPrecision> Precision;
    CPropertyT<EAttrAccess> Access;
    CPropertyT<int> Format;
    CPropertyT<double> Min;
    CPropertyT<double> Max;
    CPropertyT<double> Default;
    CPropertyT<const WString &> Section;
    CPropertyT<const WString &> Name;
    CPropertyT<const WString &> DisplayName;
    CPropertyT<const WString &> Description;
    CPropertyT<const WString &> Unit;
    CPropertyT<const WString &> EnumName;
    CPropertyT<void *> ValuePtr;

    CAttr();
    CAttr(const CAttr &) = delete;
    CAttr &operator=(const CAttr &) = delete;
    virtual ~CAttr() = default;

    void Init(int id, EAttrType group, EAttrDataType type, EAttrAccess access, EAttrScale scale,
              EAttrPrecision precision, int format, double min, double max, double def, const WString &section,
              const WString &name, const WString &displayName, const WString &description, const WString &unit,
              const WString &enumName);

    int GetInt() const;
    float GetFloat() const;
    double GetDouble() const;
    WString GetString() const;
    void SetInt(int v);
    void SetFloat(float v);
    void SetDouble(double v);
    void SetString(const WString &v);
    void SetAnsiString(const char *text);
    void SetWideString(const char16_t *text);
    void ToAttrValue(AttrValue &out) const;

    // Description fields.
    int id() const { return id_; }
    EAttrType group() const { return group_; }
    EAttrDataType dataType() const { return type_; }
    EAttrAccess access() const { return access_; }
    int format() const { return format_; }
    double min() const { return min_; }
    double max() const { return max_; }
    const WString &name() const { return name_; }
    const WString &section() const { return section_; }
    const WString &enumName() const { return enumName_; }
    // Range replaced from "ParamRange.ini".
    void SetRange(double min, double max) {
        min_ = min;
        max_ = max;
    }
    std::atomic<bool> persist{false};  // set by the configuration manager

    // Value binding: the owner may point the value at a variable of its own (a 32-bit cell for
    // int, enum and float, a double for double, a WString for string) and replace the integer
    // accessors; a null integer write function makes integer writes do nothing.
    void *valueCell() const { return cell_; }
    void BindCell(void *cell) { cell_ = cell; }
    void SetIntFunctions(ReadIntFn read, WriteIntFn write) {
        readInt_ = read;
        writeInt_ = write;
    }
    void SetChangeNotifier(ChangeNotifier fn, void *context) {
        notifier_ = fn;
        notifierContext_ = context;
    }

private:
    void notify();

    int id_ = 0;
    EAttrType group_ = kAttrOther;
    EAttrDataType type_ = kTypeInt;
    EAttrAccess access_ = kAccessNone;
    EAttrScale scale_ = kScale0;
    EAttrPrecision precision_ = kPrecision0;
    int format_ = 0;
    double min_ = 0, max_ = 0, default_ = 0;
    WString section_, name_, displayName_, unit_, description_, enumName_;

    void *cell_ = nullptr;
    uint32_t cell32_ = 0;
    double cellDouble_ = 0;
    WString stringValue_;
    ReadIntFn readInt_;
    WriteIntFn writeInt_;
    ReadFloatFn readFloat_;
    WriteFloatFn writeFloat_;
    mutable CSectionLock lock_;
    ChangeNotifier notifier_ = nullptr;
    void *notifierContext_ = nullptr;
};

// Stores a host value into an attribute by the attribute's own value type.
void SetAttrFromValue(const AttrValue &value, CAttr &attr);

}  // namespace fpd
