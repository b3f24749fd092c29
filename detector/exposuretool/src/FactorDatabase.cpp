#include "exposuretool/FactorDatabase.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "fpd/CppSQLite3.h"

namespace exposuretool {

const std::array<int, 28> kFactorCodeTable{3, 7, 2, 9, 5, 1, 8, 4, 6, 2, 7, 3, 9, 1,
                                           5, 8, 2, 6, 4, 9, 3, 7, 1, 5, 8, 6, 2, 4};

namespace {

constexpr const char *kCheckTable = "CorrectionFactor";

bool Code(int kv, int &m, int &a) {
    const uint16_t g = uint16_t(kv / 10);
    if (g >= 28) return false;
    m = kFactorCodeTable[g];
    a = kFactorCodeTable[(g + 11) % 28];
    return true;
}

bool IsFactorKind(int kind) { return kind == 3 || (kind >= 5 && kind <= 10); }

// A float as the stored text form leaves it: six decimals.
double SixDecimals(float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", double(v));
    return std::strtod(text, nullptr);
}

void Report(const fpd::CppSQLite3Exception &e) { std::cerr << e.errorMessage() << std::endl; }

void Bind(fpd::CppSQLite3Statement &s, int position, int value) { s.bind(position, value); }
void Bind(fpd::CppSQLite3Statement &s, int position, float value) { s.bind(position, SixDecimals(value)); }

}  // namespace

FactorRow EncodeFactorRow(int kv, const FactorRow &row) {
    int m = 0, a = 0;
    if (!Code(kv, m, a)) return row;
    FactorRow out;
    out.p1 = row.p1 * float(m) + float(a);
    out.p2 = row.p2 * float(m) + float(a);
    out.p3 = int32_t(uint32_t(row.p3) * uint32_t(m) + uint32_t(a));
    return out;
}

FactorRow DecodeFactorRow(int kv, const FactorRow &stored) {
    int m = 0, a = 0;
    if (!Code(kv, m, a)) return stored;
    FactorRow out;
    out.p1 = (stored.p1 - float(a)) / float(m);
    out.p2 = (stored.p2 - float(a)) / float(m);
    out.p3 = int32_t((uint32_t(stored.p3) - uint32_t(a)) / uint32_t(m));
    return out;
}

FactorDatabase::FactorDatabase(const std::string &folder)
    : folder_(folder), db_(std::make_unique<fpd::CppSQLite3DB>()) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += kFileName;
    if (!std::ifstream(path, std::ios::binary).is_open()) return;
    try {
        fpd::CppSQLite3DB check;
        check.open(path, kBusyTimeoutMs);
        check.execQuery(std::string("select * from ") + kCheckTable).finalize();
        check.close();
    } catch (const fpd::CppSQLite3Exception &) {
        throw std::runtime_error("InVaild DataBase File.");
    }
    try {
        db_->open(path, kBusyTimeoutMs);
    } catch (const fpd::CppSQLite3Exception &e) {
        Report(e);
        throw std::runtime_error(e.errorMessage());
    }
    opened_ = true;
}

FactorDatabase::~FactorDatabase() {
    try {
        db_->close();
    } catch (const fpd::CppSQLite3Exception &) {
        // freed all the same
    }
}

std::string FactorDatabase::ColumnName(int kind) {
    switch (kind) {
    case 1: return "Gray";
    case 2: return "Dose";
    case 4: return "Factor";
    default: return std::string();
    }
}

std::string FactorDatabase::FactorTableSchema(const std::string &name) {
    return "CREATE TABLE " + name + "(KV INT  KEY   NOT NULL, Param1\r\rFLOAT NOT NULL, Param2\r\rFLOAT NOT NULL, " +
           "Param3\r\rINT NOT NULL); ";
}

bool FactorDatabase::CreateFactorTable(const std::string &name) {
    try {
        db_->execDML(FactorTableSchema(name));
        return true;
    } catch (const fpd::CppSQLite3Exception &e) {
        Report(e);
        return false;
    }
}

std::string FactorDatabase::TableName(int kind, bool createMissing) {
    static const char *const names[] = {"",
                                        "ThresholdGray",
                                        "ThresholdDose",
                                        "CorrectionFactor",
                                        "SensitivityFactor",
                                        "CorrectionFactorBAK",
                                        "FactoryCorrectionFactor",
                                        "DyCableCorrectionFactor",
                                        "DyWlessCorrectionFactor",
                                        "DyCableFacCorrectionFactor",
                                        "DyWlessFacCorrectionFactor"};
    if (kind < 1 || kind > 10) return std::string();
    const std::string name = names[kind];
    try {
        if (createMissing && IsFactorKind(kind) && !db_->tableExists(name)) CreateFactorTable(name);
    } catch (const fpd::CppSQLite3Exception &e) {
        Report(e);
    }
    return name;
}

void FactorDatabase::ReadFactorRows(int kind, std::map<int, FactorRow> &rows) {
    try {
        const std::string name = TableName(kind, true);
        if (name.empty()) return;
        auto query = db_->execQuery("select * from " + name);
        const int kv = query.eof() ? 0 : query.fieldIndex("KV");
        const int p1 = query.eof() ? 0 : query.fieldIndex("Param1");
        const int p2 = query.eof() ? 0 : query.fieldIndex("Param2");
        const int p3 = query.eof() ? 0 : query.fieldIndex("Param3");
        for (; !query.eof(); query.nextRow()) {
            FactorRow stored;
            stored.p1 = float(query.getFloatField(p1));
            stored.p2 = float(query.getFloatField(p2));
            stored.p3 = query.getIntField(p3);
            const int k = query.getIntField(kv);
            rows.emplace(k, DecodeFactorRow(k, stored));
        }
    } catch (const fpd::CppSQLite3Exception &e) {
        Report(e);
    }
}

template <class Map, class Get> void FactorDatabase::ReadColumn(int kind, Map &values, Get get) {
    try {
        const std::string name = TableName(kind, false);
        const std::string column = ColumnName(kind);
        if (name.empty() || column.empty()) return;
        auto query = db_->execQuery("select * from " + name);
        if (query.eof()) return;
        const int kv = query.fieldIndex("KV");
        const int value = query.fieldIndex(column);
        for (; !query.eof(); query.nextRow()) values.emplace(query.getIntField(kv), get(query, value));
    } catch (const fpd::CppSQLite3Exception &e) {
        Report(e);
    }
}

void FactorDatabase::ReadFloatColumn(int kind, std::map<int, float> &values) {
    ReadColumn(kind, values, [](fpd::CppSQLite3Query &q, int i) { return float(q.getFloatField(i)); });
}

void FactorDatabase::ReadGrayColumn(int kind, std::map<int, uint16_t> &values) {
    ReadColumn(kind, values, [](fpd::CppSQLite3Query &q, int i) {
        return uint16_t(uint32_t(int64_t(float(q.getInt64Field(i)))));
    });
}

void FactorDatabase::WriteFactorRow(int kind, int kv, float p1, float p2, int32_t p3) {
    try {
        const std::string name = TableName(kind, true);
        if (name.empty()) return;
        auto find = db_->compileStatement("select * from " + name + " where KV = ?");
        find.bind(1, kv);
        const bool found = !find.execQuery().eof();
        find.finalize();
        const FactorRow stored = EncodeFactorRow(kv, FactorRow{p1, p2, p3});
        auto write = db_->compileStatement(
            found ? "update " + name + " set KV = ?1, Param1 = ?2, Param2 = ?3, Param3 = ?4 where KV = ?1"
                  : "insert into " + name + "(KV, Param1, Param2, Param3) values (?1, ?2, ?3, ?4)");
        write.bind(1, kv);
        Bind(write, 2, stored.p1);
        Bind(write, 3, stored.p2);
        write.bind(4, stored.p3);
        write.execDML();
    } catch (const fpd::CppSQLite3Exception &e) {
        Report(e);
    }
}

template <class Value> void FactorDatabase::WriteValue(int kind, int kv, Value value) {
    try {
        const std::string name = TableName(kind, false);
        const std::string column = ColumnName(kind);
        if (name.empty() || column.empty()) return;
        auto find = db_->compileStatement("select * from " + name + " where KV = ?");
        find.bind(1, kv);
        const bool found = !find.execQuery().eof();
        find.finalize();
        auto write = db_->compileStatement(found ? "update " + name + " set " + column + " = ?2 where KV = ?1"
                                                 : "insert into " + name + "(KV, " + column + ") values (?1, ?2)");
        write.bind(1, kv);
        Bind(write, 2, value);
        write.execDML();
    } catch (const fpd::CppSQLite3Exception &e) {
        Report(e);
    }
}

void FactorDatabase::WriteIntValue(int kind, int kv, int value) { WriteValue(kind, kv, value); }
void FactorDatabase::WriteFloatValue(int kind, int kv, float value) { WriteValue(kind, kv, value); }

void FactorDatabase::DeleteRow(int kv, int kind) {
    try {
        const std::string name = TableName(kind, true);
        if (name.empty()) return;
        auto remove = db_->compileStatement("delete from " + name + " where KV = ?");
        remove.bind(1, kv);
        remove.execDML();
    } catch (const fpd::CppSQLite3Exception &e) {
        Report(e);
    }
}

void FactorDatabase::DeleteAll(int kind) {
    try {
        const std::string name = TableName(kind, true);
        if (!name.empty()) db_->execDML("delete from " + name);
    } catch (const fpd::CppSQLite3Exception &) {
        // ignored
    }
}

}  // namespace exposuretool
