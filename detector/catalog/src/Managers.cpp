/*
 * Holds the lookup tables of the catalog: attributes, errors, enums, products and commands.
 * Attributes sit in a vector indexed by their id and are owned by the manager; the other tables
 * are maps searched by key. A change of an attribute travels through a static callback to the
 * manager's change list, where other parts listen. Range files in INI form can replace the limits
 * of attributes and command parameters, and both loaders use ParseValueRange for that.
 */
#include <cstdlib>
#include <cstring>

#include "fpd/IniParser.h"
#include "fpd/Utils.h"
#include "fpd/catalog/Managers.h"

namespace fpd {

// ---- Attribute manager ---------------------------------------------------------------------

CAttrManager::CAttrManager() : slots_(kSlotCount, nullptr) {
    // Both properties reach the members through the captured this at each access, so they show the
    // current state and hold only while the manager stays at its address.
    Attrs.Bind([this]() -> std::vector<CAttr *> & { return slots_; });
    Event.Bind([this]() -> CHTEvent & { return changeList_; });
}

CAttrManager::~CAttrManager() { Clear(); }

// The id is the index itself. Ids without an attribute and ids outside the vector both give null;
// after Clear that is each id.
CAttr *CAttrManager::GetAttr(int id) const {
    if (id < 0 || id >= static_cast<int>(slots_.size())) return nullptr;
    return slots_[static_cast<std::size_t>(id)];
}

// Pointers handed out earlier by GetAttr or FindByName are invalid afterwards. The vector shrinks
// to zero slots and does not return to empty ones.
void CAttrManager::Clear() {
    for (CAttr *a : slots_) delete a;
    slots_.clear();
}

int CAttrManager::Count() const {
    int n = 0;
    for (CAttr *a : slots_) n += a != nullptr;
    return n;
}

std::vector<int> CAttrManager::Ids() const {
    std::vector<int> ids;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i]) ids.push_back(static_cast<int>(i));
    return ids;
}

// Compares the exact name, slot by slot; with equal names the lowest id would win.
CAttr *CAttrManager::FindByName(const WString &name) const {
    for (CAttr *a : slots_)
        if (a && a->name() == name) return a;
    return nullptr;
}

// The attributes are deleted later, in the base destructor, so they are first cut off from this
// object, which they hold as callback context.
CFpdAttrManager::~CFpdAttrManager() { ClearChangeNotifier(); }

// Reaches only attributes that exist at the time of the call, so the table must be filled first.
void CFpdAttrManager::SetChangeNotifier() {
    for (CAttr *a : slots_)
        if (a && !a->name().empty()) a->SetChangeNotifier(&CFpdAttrManager::OnAttrChanged, this);
}

void CFpdAttrManager::ClearChangeNotifier() {
    for (CAttr *a : slots_)
        if (a && !a->name().empty()) a->SetChangeNotifier(nullptr, nullptr);
}

void CFpdAttrManager::OnAttrChanged(CAttr *attr, void *context) {
    if (!attr || !context) return;
    // The event id is 0 for each attribute; listeners tell them apart by the subject. The
    // arguments are valid only during the call.
    CEventArgs args(0, attr);
    static_cast<CFpdAttrManager *>(context)->changeList_.Notify(0, &args);
}

namespace {

// A whole decimal floating-point number: sign, digits with an optional point, exponent.
bool parseNumber(const std::string &s, double &out) {
    // The scan comes before strtod because strtod alone also takes leading blanks, hex, inf and
    // trailing text. "5.", ".5" and "1e3" pass; ".", "1e" and " 10" fail.
    std::size_t i = 0, n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
        if (exp == 0) return false;
    }
    if (i != n) return false;
    out = std::strtod(s.c_str(), nullptr);
    return true;
}

}  // namespace

// min and max are written only when both numbers are valid. "-5~5" gives -5 and 5, since '~'
// leaves the minus sign free.
bool ParseValueRange(const std::string &text, double &min, double &max) {
    if (text.empty()) return false;
    std::vector<std::string> pieces;
    SplitString(text, '~', pieces);
    if (pieces.size() != 2) return false;
    double a, b;
    if (!parseNumber(pieces[0], a) || !parseNumber(pieces[1], b)) return false;
    min = a;
    max = b;
    return true;
}

bool CFpdAttrManager::LoadValueRange(const WString &path) {
    CIniParser ini;
    if (!ini.Load(WStringToString(path))) return false;
    for (CAttr *a : slots_) {
        if (!a) continue;
        std::string value;
        if (!ini.GetString("Attribute", WStringToString(a->name()), value)) continue;
        double lo, hi;
        // A missing key or a text that is no range leaves the built-in limits. Only the limits
        // change here, not the attribute's value.
        if (ParseValueRange(value, lo, hi)) a->SetRange(lo, hi);
    }
    return true;
}

// ---- Errors ----------------------------------------------------------------------------------

const ErrorInfo *CErrorManager::Find(int32_t code) const {
    auto it = table_.find(code);
    return it == table_.end() ? nullptr : &it->second;
}

// ---- Enums -------------------------------------------------------------------------------------

bool CFpdEnumManager::IsValidValue(const WString &name, int32_t value, double min, double max) const {
    const auto *items = FindEnum(name);
    if (!items || items->empty()) return false;
    bool member = false;
    for (const auto &item : *items) member = member || item.value == value;
    return member && value >= min && value <= max;
}

// ---- Products ----------------------------------------------------------------------------------

const FpdProductInfo *CFpdProdManager::Find(int32_t productNo) const {
    auto it = table_.find(productNo);
    return it == table_.end() ? nullptr : &it->second;
}

bool CFpdProdManager::ImageSize(int32_t productNo, int32_t binning, int32_t zoom, int32_t &width,
                                int32_t &height) const {
    const FpdProductInfo *p = Find(productNo);
    if (!p || !p->binningModes.count(binning) || !p->zoomModes.count(zoom)) return false;
    // Keeps the divisor below between 1 and 4, whatever the product table lists; a binning of -1
    // would divide by zero.
    if (binning < 0 || binning > 3) return false;
    // Binning 0 keeps the full size and 3 gives a quarter of each side, rounded down: 4302 becomes
    // 1075.
    const int32_t w = p->fullWidth / (binning + 1), h = p->fullHeight / (binning + 1);
    static const struct {
        int32_t zoom, w, h;
    } windows[] = {{1, 1024, 640}, {2, 1024, 320}, {3, 1024, 4},   {4, 1024, 2},
                   {5, 1024, 1},   {6, 512, 512},  {7, 256, 256}, {11, 1024, 1024}};
    if (zoom == 0) {
        width = w;
        height = h;
        return true;
    }
    for (const auto &win : windows) {
        if (win.zoom != zoom) continue;
        // Windows have a fixed size and must fit the binned image. A 2048 x 2048 product at
        // binning 1 has 1024 x 1024 and takes zoom 11; at binning 3 it has 512 x 512, which
        // refuses zoom 11 but takes zoom 6.
        if (win.w > w || win.h > h) return false;
        width = win.w;
        height = win.h;
        return true;
    }
    return false;
}

// ---- Commands ----------------------------------------------------------------------------------

WString CFpdCmdManager::GetCmdName(int32_t id) const {
    auto it = table_.find(id);
    if (it != table_.end()) return it->second.name;
    return StringToWString(std::to_string(id));
}

const std::vector<CmdParamInfo> *CFpdCmdManager::FindCmdParams(int32_t id) const {
    auto it = table_.find(id);
    return it == table_.end() ? nullptr : &it->second.params;
}

bool CFpdCmdManager::LoadValueRange(const WString &path) {
    CIniParser ini;
    if (!ini.Load(WStringToString(path))) return false;
    for (auto &kv : table_) {
        for (auto &p : kv.second.params) {
            if (p.valueType == kValueText) continue;
            std::string value;
            // The key joins command and parameter name with a dot, because different commands may
            // use the same parameter name.
            if (!ini.GetString("CmdParameter", WStringToString(kv.second.name + u"." + p.name), value)) continue;
            double lo, hi;
            if (ParseValueRange(value, lo, hi)) {
                // The limits are stored as float, which holds whole numbers exactly up to
                // 16777216.
                p.min = static_cast<float>(lo);
                p.max = static_cast<float>(hi);
            }
        }
    }
    return true;
}

}  // namespace fpd
