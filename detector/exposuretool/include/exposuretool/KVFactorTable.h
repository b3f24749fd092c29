// The per-kV factor page's table: the parameter shown, its table kind, the maps kept in step
// with "BaseFunctions.db", the row texts of the list and the edits, additions, deletions,
// cover, backup and recovery. No widgets; every operation returns the text for the status line.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "exposuretool/FactorDatabase.h"

namespace exposuretool {

// Parameters 1-5 of the page: "Threshold Gray", "Threshold Dose", "Correction Factor",
// "Factory CorrFactor", "Sensitivity Factor".
int KindOfParameter(int parameter, bool dynamic, bool cable);
// The first failing check of a row's texts, or "" (P2 and P3 are checked for parameters 3 and 4).
std::string ValidateRow(int parameter, const std::string &kv, const std::string &value, const std::string &p2,
                        const std::string &p3);

class KVFactorTable {
public:
    int parameter = 0;
    int kind = 0;
    bool baseLoaded = false;
    bool listShown = false;
    bool encodedView = true;
    std::map<int, uint16_t> grays;
    std::map<int, float> values;
    std::map<int, FactorRow> factors;

    // Replaces the database by one on the folder; "Load BaseFile failed." when it raises.
    std::string OpenDatabase(const std::string &folder);
    void CloseDatabase() { db_.reset(); }
    bool HasDatabase() const { return db_ != nullptr; }
    bool DatabaseOpen() const { return db_ && db_->IsOpen(); }

    // Loads the kind's table into the maps (only once the base file was found).
    void LoadTable(const std::string &folder);
    // Rebuilds the row texts from the parameter's map: index, kV and its values.
    void BuildList();
    const std::vector<std::vector<std::string>> &RowTexts() const { return rows_; }
    void ClearRows() { rows_.clear(); }

    bool CanEdit(int column) const;
    // Commits a cell's new text; returns the refusal text or "" (changed tells whether it took).
    std::string CommitEdit(int row, int column, const std::string &text, bool &changed);
    std::string Add(const std::string &kvText);
    std::string Delete(int row, bool selected);
    std::string Cover();
    std::string Backup();
    std::string Recovery();
    // The correction factors sent as factory factors become the local factory table (kind 6).
    void StoreAsFactory();

private:
    void WriteEntry(int targetKind, int kv);
    void WriteMap(int targetKind);

    std::unique_ptr<FactorDatabase> db_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace exposuretool
