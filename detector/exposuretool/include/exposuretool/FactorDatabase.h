// "BaseFunctions.db" in the work folder: preset grays and doses, sensitivity factors and the
// per-kV correction factors. Every statement is prepared; kV and values are bound, table and
// column names come only from the fixed kind table.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace fpd {
class CppSQLite3DB;
}

namespace exposuretool {

struct FactorRow {
    float p1 = 0, p2 = 0;
    int32_t p3 = 0;
};

// The fixed table of the stored form: 28 values from 1 to 9, kept for good (files depend on it).
extern const std::array<int, 28> kFactorCodeTable;
// The stored form of a factor row at a kV, and back.
FactorRow EncodeFactorRow(int kv, const FactorRow &row);
FactorRow DecodeFactorRow(int kv, const FactorRow &stored);

class FactorDatabase {
public:
    static constexpr const char *kFileName = "BaseFunctions.db";
    static constexpr int kBusyTimeoutMs = 60000;

    // Throws std::runtime_error "InVaild DataBase File." for a file that is no factor database,
    // or the SQLite text when opening fails; a missing file leaves the object not open.
    explicit FactorDatabase(const std::string &folder);
    ~FactorDatabase();
    FactorDatabase(const FactorDatabase &) = delete;
    FactorDatabase &operator=(const FactorDatabase &) = delete;

    bool IsOpen() const { return opened_; }
    const std::string &Folder() const { return folder_; }

    // The table of a kind (empty outside 1-10); a missing factor table is created when asked.
    std::string TableName(int kind, bool createMissing);
    static std::string ColumnName(int kind);
    bool CreateFactorTable(const std::string &name);
    // The exact statement a created factor table gets.
    static std::string FactorTableSchema(const std::string &name);

    void ReadFactorRows(int kind, std::map<int, FactorRow> &rows);
    void ReadFloatColumn(int kind, std::map<int, float> &values);
    void ReadGrayColumn(int kind, std::map<int, uint16_t> &values);
    void WriteFactorRow(int kind, int kv, float p1, float p2, int32_t p3);
    void WriteIntValue(int kind, int kv, int value);
    void WriteFloatValue(int kind, int kv, float value);
    void DeleteRow(int kv, int kind);
    void DeleteAll(int kind);

private:
    template <class Value> void WriteValue(int kind, int kv, Value value);
    template <class Map, class Get> void ReadColumn(int kind, Map &values, Get get);

    std::string folder_;
    std::unique_ptr<fpd::CppSQLite3DB> db_;
    bool opened_ = false;
};

}  // namespace exposuretool
