#pragma once
// The panel driver's table managers: attributes (found by id), errors, enums, products and
// commands.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fpd/EnumManager.h"
#include "fpd/Property.h"
#include "fpd/catalog/Attr.h"
#include "fpd/catalog/Events.h"

namespace fpd {

// ---- Attributes ------------------------------------------------------------------------
class CAttrManager {
public:
    static constexpr int kSlotCount = 6000;

    CPropertyT<std::vector<CAttr *> &> Attrs;
    CPropertyT<CHTEvent &> Event;

    CAttrManager();
    CAttrManager(const CAttrManager &) = delete;
    CAttrManager &operator=(const CAttrManager &) = delete;
    virtual ~CAttrManager();
    virtual void Initialize() = 0;

    // The attribute of an id, or null for an empty slot or an id outside the table.
    CAttr *GetAttr(int id) const;
    CAttr *&Slot(int id) { return slots_.at(static_cast<std::size_t>(id)); }
    void Clear();
    // Number of occupied slots, and their ids in ascending order.
    int Count() const;
    std::vector<int> Ids() const;
    // Lookup by name (exact), for tools and tests.
    CAttr *FindByName(const WString &name) const;

protected:
    std::vector<CAttr *> slots_;
    CHTEvent changeList_;
};

class CFpdAttrManager : public CAttrManager {
public:
    ~CFpdAttrManager() override;
    // Builds the attribute catalogue.
    void Initialize() override;
    void SetChangeNotifier();
    void ClearChangeNotifier();
    static void OnAttrChanged(CAttr *attr, void *context);
    // Replaces ranges from section [Attribute] of "ParamRange.ini"; false when the file
    // cannot be loaded.
    bool LoadValueRange(const WString &path);
};

// ---- Errors ------------------------------------------------------------------------------
struct ErrorInfo {
    int32_t code;
    WString description;  // stored with its quote marks
    WString remedy;       // stored with its quote marks ("\"\"" when empty)
};

class CErrorManager {
public:
    virtual ~CErrorManager() = default;
    virtual void Initialize() = 0;
    const ErrorInfo *Find(int32_t code) const;
    const std::map<int32_t, ErrorInfo> &Table() const { return table_; }

protected:
    std::map<int32_t, ErrorInfo> table_;
};

class CFpdErrorManager : public CErrorManager {
public:
    void Initialize() override;
};

// ---- Enums -------------------------------------------------------------------------------
class CFpdEnumManager : public CEnumManager {
public:
    void Initialize() override;
    const std::vector<EnumItem> *GetItems(const WString &name) const { return FindEnum(name); }
    // A value passes when the enum exists, has items, one item has the value, and the value
    // lies within min..max.
    bool IsValidValue(const WString &name, int32_t value, double min, double max) const;
    const std::map<WString, std::vector<EnumItem>> &Table() const { return enums_; }
};

// ---- Products ----------------------------------------------------------------------------
struct FpdProductInfo {
    int32_t productNo = 0;
    WString key;   // "Prd_" and the model name
    WString model;
    int32_t fullWidth = 0, fullHeight = 0;
    int32_t dummyTop = 0, dummyBottom = 0, dummyLeft = 0, dummyRight = 0;
    int32_t afeChSize = 0, gateSize = 0, gateEdge = 0;
    int32_t pixelSize = 0, bitDepth = 0;
    int32_t bytesPerPacket = 0, totalPackets = 0;
    int32_t reXferMode = 0, driveMode = 0;
    std::set<int32_t> binningModes, zoomModes;
};

// One row of a product table as the code writes it; the mode sets as lists ("0,1,129").
struct ProductRow {
    int32_t no;
    const char16_t *key, *model;
    int32_t width, height, dummyTop, dummyBottom, dummyLeft, dummyRight, afe, gateSize, gateEdge, pixelSize, bits,
        bytesPerPacket, packets, reXfer, drive;
    const char16_t *binning, *zoom;
};

// Sets every field of record from row.
void FillProductRecord(FpdProductInfo &record, const ProductRow &row);

// Comma-separated decimal numbers ("0,1,129") into an ordered set; empty pieces are skipped;
// false (set cleared) on a piece that is not an optionally signed decimal number.
bool FillModeSet(std::set<int32_t> &set, const std::string &text);

class CFpdProdManager {
public:
    virtual ~CFpdProdManager() = default;
    virtual void Initialize();
    const FpdProductInfo *Find(int32_t productNo) const;
    const std::map<int32_t, FpdProductInfo> &Table() const { return table_; }
    // Image size of a product for a binning and zoom mode; false when either is not accepted.
    bool ImageSize(int32_t productNo, int32_t binning, int32_t zoom, int32_t &width, int32_t &height) const;

private:
    std::map<int32_t, FpdProductInfo> table_;
};

// ---- Commands ----------------------------------------------------------------------------
struct CmdParamInfo {
    int32_t valueType;  // AttrValue type: 0 int, 1 float, 2 text
    int32_t kind;       // 1: the host passes the address of a data block
    int32_t hasEnum;
    float min;
    float max;
    WString name;
    WString enumName;
    int32_t format;  // 0 none, 1 range, 2 choice, 3 path, 4 IP
};

struct CmdEntry {
    int32_t id = 0;
    WString name;
    std::vector<CmdParamInfo> params;
};

class CFpdCmdManager {
public:
    virtual ~CFpdCmdManager() = default;
    virtual void Initialize();
    WString GetCmdName(int32_t id) const;
    const std::vector<CmdParamInfo> *FindCmdParams(int32_t id) const;
    const std::map<int32_t, CmdEntry> &Table() const { return table_; }
    // Replaces parameter ranges from section [CmdParameter] of "ParamRange.ini".
    bool LoadValueRange(const WString &path);

private:
    std::map<int32_t, CmdEntry> table_;
};

// Reads "min~max" as two whole decimal numbers; false for anything else.
bool ParseValueRange(const std::string &text, double &min, double &max);

}  // namespace fpd
