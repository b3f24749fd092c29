// Builds CountryChannels.db from its SQL script: make_country_db SCRIPT OUTPUT.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// Runs the script against a temporary file beside the output and renames it into place only after
// every statement has succeeded, so a failing script leaves an earlier output untouched. Exit code
// 2 means wrong arguments, 1 a failed read, open, script or rename.
int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_country_db SCRIPT OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make_country_db: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream script;
    script << in.rdbuf();
    const std::string output = argv[2];
    const std::string temporary = output + ".tmp";
    // Tables left by an interrupted run would otherwise still be there when the script starts.
    std::remove(temporary.c_str());
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "make_country_db: %s\n", db ? sqlite3_errmsg(db) : "cannot open");
        // A failed open usually still yields a handle that must be closed; closing null does
        // nothing.
        sqlite3_close(db);
        return 1;
    }
    char *error = nullptr;
    const int rc = sqlite3_exec(db, script.str().c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) std::fprintf(stderr, "make_country_db: %s\n", error ? error : sqlite3_errstr(rc));
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK || std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
