#pragma once
// A small wrapper over SQLite 3: a connection, prepared statements with bound values, and the
// rows of a query. Errors are thrown as CppSQLite3Exception ("<code name>[<code>]: <text>").
#include <cstdint>
#include <exception>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace fpd {

constexpr int kCppSQLiteError = 1000;

class CppSQLite3Exception : public std::exception {
public:
    CppSQLite3Exception(int code, const std::string &text);
    int errorCode() const { return code_; }
    const std::string &errorMessage() const { return message_; }
    const char *what() const noexcept override { return message_.c_str(); }
    // "SQLITE_BUSY" and the other standard names, "CPPSQLITE_ERROR" for 1000, else "UNKNOWN_ERROR".
    static const char *CodeName(int code);

private:
    int code_;
    std::string message_;
};

// The rows of one statement; positioned on the first row (or at its end) when made.
class CppSQLite3Query {
public:
    CppSQLite3Query() = default;
    CppSQLite3Query(sqlite3 *db, sqlite3_stmt *stmt, bool eof, bool ownsStatement);
    CppSQLite3Query(CppSQLite3Query &&other) noexcept;
    CppSQLite3Query &operator=(CppSQLite3Query &&other) noexcept;
    CppSQLite3Query(const CppSQLite3Query &) = delete;
    CppSQLite3Query &operator=(const CppSQLite3Query &) = delete;
    ~CppSQLite3Query();

    bool eof() const;
    void nextRow();
    int numFields() const;
    int fieldIndex(const std::string &name) const;
    // SQLite's type number: 1 integer, 2 float, 3 text, 4 blob, 5 NULL.
    int fieldDataType(int index) const;
    bool fieldIsNull(int index) const { return fieldDataType(index) == 5; }
    std::string getStringField(int index, const std::string &nullValue = std::string()) const;
    int getIntField(int index, int nullValue = 0) const;
    int64_t getInt64Field(int index, int64_t nullValue = 0) const;
    double getFloatField(int index, double nullValue = 0.0) const;
    void finalize();

private:
    void check() const;
    void checkIndex(int index) const;

    sqlite3 *db_ = nullptr;
    sqlite3_stmt *stmt_ = nullptr;
    bool eof_ = true;
    bool owns_ = false;
    int columns_ = 0;
};

// A prepared statement; values are bound by 1-based position.
class CppSQLite3Statement {
public:
    CppSQLite3Statement() = default;
    CppSQLite3Statement(sqlite3 *db, sqlite3_stmt *stmt) : db_(db), stmt_(stmt) {}
    CppSQLite3Statement(CppSQLite3Statement &&other) noexcept;
    CppSQLite3Statement &operator=(CppSQLite3Statement &&other) noexcept;
    CppSQLite3Statement(const CppSQLite3Statement &) = delete;
    CppSQLite3Statement &operator=(const CppSQLite3Statement &) = delete;
    ~CppSQLite3Statement();

    void bind(int position, int value);
    void bind(int position, int64_t value);
    void bind(int position, double value);
    void bind(int position, const std::string &value);
    void bindNull(int position);
    // Runs a statement that returns no rows; the number of rows changed.
    int execDML();
    // The rows; valid while this statement lives and is not reset.
    CppSQLite3Query execQuery();
    // Ready to run again with new values.
    void reset();
    void finalize();

private:
    void check() const;
    void checkBind(int rc) const;

    sqlite3 *db_ = nullptr;
    sqlite3_stmt *stmt_ = nullptr;
};

class CppSQLite3DB {
public:
    CppSQLite3DB() = default;
    CppSQLite3DB(const CppSQLite3DB &) = delete;
    CppSQLite3DB &operator=(const CppSQLite3DB &) = delete;
    ~CppSQLite3DB();

    // Opens an existing file for reading and writing (create: make it when missing).
    void open(const std::string &path, int busyTimeoutMs, bool create = false);
    void openReadOnly(const std::string &path, int busyTimeoutMs);
    void close();
    bool isOpen() const { return db_ != nullptr; }

    CppSQLite3Statement compileStatement(const std::string &sql);
    CppSQLite3Query execQuery(const std::string &sql);
    int execDML(const std::string &sql);
    bool tableExists(const std::string &name);

private:
    void check() const;
    void openWith(const std::string &path, int busyTimeoutMs, int flags);
    sqlite3 *db_ = nullptr;
};

}  // namespace fpd
