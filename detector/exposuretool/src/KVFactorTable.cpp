#include "exposuretool/KVFactorTable.h"

#include <cstdlib>
#include <stdexcept>

#include "exposuretool/Format.h"

namespace exposuretool {

namespace {

constexpr int kBackupKind = 5;
constexpr int kMinKv = 40, kMaxKv = 160;

int ToInt(const std::string &text) { return std::atoi(text.c_str()); }
float ToFloat(const std::string &text) { return float(std::atof(text.c_str())); }
bool IsFactorParameter(int parameter) { return parameter == 3 || parameter == 4; }

}  // namespace

int KindOfParameter(int parameter, bool dynamic, bool cable) {
    switch (parameter) {
    case 1: return 1;
    case 2: return 2;
    case 3: return !dynamic ? 3 : cable ? 7 : 8;
    case 4: return !dynamic ? 6 : cable ? 9 : 10;
    case 5: return 4;
    default: return 0;
    }
}

std::string ValidateRow(int parameter, const std::string &kv, const std::string &value, const std::string &p2,
                        const std::string &p3) {
    if (kv.empty()) return "Expect KV is empty.";
    if (value.empty()) return "correction factor is empty.";
    if (IsFactorParameter(parameter)) {
        if (p2.empty()) return "correction factor 2 is empty.";
        if (p3.empty()) return "correction factor 3 is empty.";
    }
    const int k = ToInt(kv);
    if (k < kMinKv || k > kMaxKv) return "KV Invalid.";
    const float v = ToFloat(value);
    if ((parameter == 2 && (v < 1e-6f || v > 100.f)) || (parameter == 1 && (ToInt(value) < 400 || ToInt(value) > 65535)) ||
        (parameter == 5 && (v < 1e-6f || v > 3000.f)))
        return "Value Invalid.";
    return std::string();
}

std::string KVFactorTable::OpenDatabase(const std::string &folder) {
    db_.reset();
    try {
        db_ = std::make_unique<FactorDatabase>(folder);
        return std::string();
    } catch (const std::exception &) {
        return "Load BaseFile failed.";
    }
}

void KVFactorTable::LoadTable(const std::string &folder) {
    if (!baseLoaded) return;
    if (!db_ && !OpenDatabase(folder).empty()) return;
    grays.clear();
    values.clear();
    factors.clear();
    if (kind == 1) db_->ReadGrayColumn(1, grays);
    else if (kind == 2 || kind == 4) db_->ReadFloatColumn(kind, values);
    else if (kind == 3 || (kind >= 5 && kind <= 10)) db_->ReadFactorRows(kind, factors);
}

void KVFactorTable::BuildList() {
    listShown = true;
    rows_.clear();
    int index = 1;
    if (parameter == 1) {
        for (const auto &[kv, gray] : grays)
            rows_.push_back({std::to_string(index++), Format("%d", kv), Format("%d", int(gray))});
    } else if (parameter == 2 || parameter == 5) {
        for (const auto &[kv, value] : values)
            rows_.push_back({std::to_string(index++), Format("%d", kv), Format("%f", double(value))});
    } else if (IsFactorParameter(parameter)) {
        for (const auto &[kv, row] : factors) {
            const FactorRow shown = encodedView ? EncodeFactorRow(kv, row) : row;
            rows_.push_back({std::to_string(index++), Format("%d", kv), Format("%f", double(shown.p1)),
                             Format("%f", double(shown.p2)), Format("%d", shown.p3)});
        }
    }
}

bool KVFactorTable::CanEdit(int column) const {
    if (IsFactorParameter(parameter) && encodedView) return false;
    if (column <= 0) return false;
    return !(parameter == 4 && column == 1);
}

void KVFactorTable::WriteEntry(int targetKind, int kv) {
    if (!db_) return;
    if (targetKind == 1) db_->WriteIntValue(1, kv, grays[kv]);
    else if (targetKind == 2 || targetKind == 4) db_->WriteFloatValue(targetKind, kv, values[kv]);
    else db_->WriteFactorRow(targetKind, kv, factors[kv].p1, factors[kv].p2, factors[kv].p3);
}

void KVFactorTable::WriteMap(int targetKind) {
    if (targetKind == 1) {
        for (const auto &entry : grays) WriteEntry(targetKind, entry.first);
    } else if (targetKind == 2 || targetKind == 4) {
        for (const auto &entry : values) WriteEntry(targetKind, entry.first);
    } else {
        for (const auto &entry : factors) WriteEntry(targetKind, entry.first);
    }
}

std::string KVFactorTable::CommitEdit(int row, int column, const std::string &text, bool &changed) {
    changed = false;
    if (row < 0 || row >= int(rows_.size()) || !CanEdit(column) || column >= int(rows_[size_t(row)].size()))
        return std::string();
    std::vector<std::string> &cells = rows_[size_t(row)];
    if (cells[size_t(column)] == text) return std::string();
    std::vector<std::string> edited = cells;
    edited[size_t(column)] = text;
    const bool factor = IsFactorParameter(parameter);
    const std::string refusal =
        ValidateRow(parameter, edited[1], edited[2], factor ? edited[3] : "-", factor ? edited[4] : "-");
    if (!refusal.empty()) return refusal;
    const int oldKv = ToInt(cells[1]), kv = ToInt(edited[1]);
    if (column == 1) {
        for (size_t i = 0; i < rows_.size(); ++i)
            if (int(i) != row && rows_[i][1] == text) return "KV exsit.";
        if (db_) db_->DeleteRow(oldKv, kind);
        grays.erase(oldKv);
        values.erase(oldKv);
        factors.erase(oldKv);
    }
    if (kind == 1) grays[kv] = uint16_t(ToInt(edited[2]));
    else if (!factor) values[kv] = ToFloat(edited[2]);
    else factors[kv] = FactorRow{ToFloat(edited[2]), ToFloat(edited[3]), int32_t(ToInt(edited[4]))};
    WriteEntry(kind, kv);
    cells = edited;
    changed = true;
    return std::string();
}

std::string KVFactorTable::Add(const std::string &kvText) {
    if (!listShown) return "Please load correction factor first.";
    if (!IsFactorParameter(parameter)) return "Not support in current factor.";
    const int kv = ToInt(kvText);
    if (factors.count(kv)) return "KV already existed.";
    factors[kv] = FactorRow{1.f, 0.f, 0};
    WriteEntry(kind, kv);
    BuildList();
    return std::string();
}

std::string KVFactorTable::Delete(int row, bool selected) {
    if (!listShown) return "Please load correction factor first.";
    if (!selected || row < 0 || row >= int(rows_.size())) return "Please select item first.";
    const int kv = ToInt(rows_[size_t(row)][1]);
    if (db_) db_->DeleteRow(kv, kind);
    if (parameter == 1) grays.erase(kv);
    else if (IsFactorParameter(parameter)) factors.erase(kv);
    else values.erase(kv);
    BuildList();
    return std::string();
}

std::string KVFactorTable::Cover() {
    if (!db_) return std::string();
    db_->DeleteAll(kind);
    WriteMap(kind);
    return "Local factor covered.";
}

std::string KVFactorTable::Backup() {
    if (!db_ || parameter != 3) return std::string();
    db_->DeleteAll(kBackupKind);
    WriteMap(kBackupKind);
    return "Correction Factor backup finished.";
}

std::string KVFactorTable::Recovery() {
    if (!db_ || parameter != 3) return std::string();
    if (baseLoaded) {
        grays.clear();
        values.clear();
        factors.clear();
        db_->ReadFactorRows(kBackupKind, factors);
    }
    BuildList();
    // The user table, also when a dynamic table is shown.
    db_->DeleteAll(3);
    WriteMap(3);
    return "Factor recovery finished.";
}

void KVFactorTable::StoreAsFactory() {
    if (!db_) return;
    db_->DeleteAll(6);
    WriteMap(6);
}

}  // namespace exposuretool
