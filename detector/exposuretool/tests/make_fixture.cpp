// Writes tests/data/BaseFunctions.db, the committed factor database the tests read:
// exposuretool_make_fixture <folder>. The factor rows are stored in their encoded form.
#include <cstdio>
#include <string>

#include "exposuretool/FactorDatabase.h"
#include "fpd/CppSQLite3.h"

using exposuretool::FactorDatabase;

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string path = folder + "/" + FactorDatabase::kFileName;
    std::remove(path.c_str());
    {
        fpd::CppSQLite3DB db;
        db.open(path, 1000, true);
        db.execDML("CREATE TABLE ThresholdGray(KV INT NOT NULL, Gray INT NOT NULL)");
        db.execDML("CREATE TABLE ThresholdDose(KV INT NOT NULL, Dose FLOAT NOT NULL)");
        db.execDML("CREATE TABLE SensitivityFactor(KV INT NOT NULL, Factor FLOAT NOT NULL)");
        db.execDML(FactorDatabase::FactorTableSchema("CorrectionFactor"));
    }
    FactorDatabase db(folder);
    for (int i = 0; i < 13; ++i) {
        db.WriteIntValue(1, 40 + 10 * i, 1000 + 100 * i);
        db.WriteFloatValue(2, 40 + 10 * i, 0.5f + 0.25f * float(i));
    }
    db.WriteFloatValue(4, 70, 1.0f);
    db.WriteFloatValue(4, 80, 1.25f);
    db.WriteFactorRow(3, 40, 1.5f, -0.25f, 100);
    db.WriteFactorRow(3, 70, 2.0f, 0.5f, 200);
    db.WriteFactorRow(3, 100, 2.5f, 1.0f, 300);
    db.WriteFactorRow(5, 60, 3.0f, 0.0f, 7);
    return 0;
}
