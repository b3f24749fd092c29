/*
 * Wraps the SQLite C API in connection, statement and query objects that turn failing result codes
 * into exceptions. A connection compiles SQL into a statement, and a query walks the result rows
 * of one. The first step is made when a query is created, so eof() is valid at once and nextRow()
 * makes the later steps. A query made from a statement borrows its handle, while one made straight
 * from the connection owns and finalizes it. A null handle marks an object that was moved from,
 * finalized or not opened.
 */
#include "fpd/CppSQLite3.h"

#include <sqlite3.h>

#include <cstdio>
#include <utility>

namespace fpd {

namespace {

// The connection's message can name the table or column concerned; the fixed text for rc stands in
// when there is no connection.
[[noreturn]] void ThrowDb(sqlite3 *db, int rc) {
    throw CppSQLite3Exception(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}
[[noreturn]] void ThrowOwn(const char *text) { throw CppSQLite3Exception(kCppSQLiteError, text); }

}  // namespace

// Code 5 with the text "database is locked" becomes "SQLITE_BUSY[5]: database is locked".
CppSQLite3Exception::CppSQLite3Exception(int code, const std::string &text) : code_(code) {
    message_ = std::string(CodeName(code)) + "[" + std::to_string(code) + "]: " + text;
}

// Matches primary result codes. An extended code such as SQLITE_IOERR_READ falls to the default,
// and the number in the message still identifies it.
const char *CppSQLite3Exception::CodeName(int code) {
    switch (code) {
    case SQLITE_OK: return "SQLITE_OK";
    case SQLITE_ERROR: return "SQLITE_ERROR";
    case SQLITE_INTERNAL: return "SQLITE_INTERNAL";
    case SQLITE_PERM: return "SQLITE_PERM";
    case SQLITE_ABORT: return "SQLITE_ABORT";
    case SQLITE_BUSY: return "SQLITE_BUSY";
    case SQLITE_LOCKED: return "SQLITE_LOCKED";
    case SQLITE_NOMEM: return "SQLITE_NOMEM";
    case SQLITE_READONLY: return "SQLITE_READONLY";
    case SQLITE_INTERRUPT: return "SQLITE_INTERRUPT";
    case SQLITE_IOERR: return "SQLITE_IOERR";
    case SQLITE_CORRUPT: return "SQLITE_CORRUPT";
    case SQLITE_NOTFOUND: return "SQLITE_NOTFOUND";
    case SQLITE_FULL: return "SQLITE_FULL";
    case SQLITE_CANTOPEN: return "SQLITE_CANTOPEN";
    case SQLITE_PROTOCOL: return "SQLITE_PROTOCOL";
    case SQLITE_EMPTY: return "SQLITE_EMPTY";
    case SQLITE_SCHEMA: return "SQLITE_SCHEMA";
    case SQLITE_TOOBIG: return "SQLITE_TOOBIG";
    case SQLITE_CONSTRAINT: return "SQLITE_CONSTRAINT";
    case SQLITE_MISMATCH: return "SQLITE_MISMATCH";
    case SQLITE_MISUSE: return "SQLITE_MISUSE";
    case SQLITE_NOLFS: return "SQLITE_NOLFS";
    case SQLITE_AUTH: return "SQLITE_AUTH";
    case SQLITE_FORMAT: return "SQLITE_FORMAT";
    case SQLITE_RANGE: return "SQLITE_RANGE";
    case SQLITE_NOTADB: return "SQLITE_NOTADB";
    case SQLITE_ROW: return "SQLITE_ROW";
    case SQLITE_DONE: return "SQLITE_DONE";
    case kCppSQLiteError: return "CPPSQLITE_ERROR";
    default: return "UNKNOWN_ERROR";
    }
}

// ---- query ----

CppSQLite3Query::CppSQLite3Query(sqlite3 *db, sqlite3_stmt *stmt, bool eof, bool ownsStatement)
    : db_(db), stmt_(stmt), eof_(eof), owns_(ownsStatement), columns_(sqlite3_column_count(stmt)) {}

CppSQLite3Query::CppSQLite3Query(CppSQLite3Query &&o) noexcept
    : db_(o.db_), stmt_(std::exchange(o.stmt_, nullptr)), eof_(o.eof_), owns_(o.owns_), columns_(o.columns_) {}

CppSQLite3Query &CppSQLite3Query::operator=(CppSQLite3Query &&o) noexcept {
    if (this != &o) {
        // An owned statement must go before its handle is overwritten, or it would leak and keep
        // close() from succeeding. A borrowed one is left to its CppSQLite3Statement.
        if (owns_ && stmt_) sqlite3_finalize(stmt_);
        db_ = o.db_;
        stmt_ = std::exchange(o.stmt_, nullptr);
        eof_ = o.eof_;
        owns_ = o.owns_;
        columns_ = o.columns_;
    }
    return *this;
}

CppSQLite3Query::~CppSQLite3Query() {
    // The result is ignored: it repeats the error of a failed step, and a destructor must not
    // throw.
    if (owns_ && stmt_) sqlite3_finalize(stmt_);
}

void CppSQLite3Query::check() const {
    if (!stmt_) ThrowOwn("Null Virtual Machine pointer");
}

// SQLite leaves reading a column outside the row undefined, so the range is tested here first.
void CppSQLite3Query::checkIndex(int index) const {
    check();
    if (index < 0 || index >= columns_) ThrowOwn("Invalid field index requested");
}

bool CppSQLite3Query::eof() const {
    check();
    return eof_;
}

// Call it while eof() is false: a step on a finished statement starts it over, and eof_ is not
// cleared here.
void CppSQLite3Query::nextRow() {
    check();
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_DONE) eof_ = true;
    else if (rc != SQLITE_ROW) ThrowDb(db_, rc);
}

int CppSQLite3Query::numFields() const {
    check();
    return columns_;
}

// The comparison is case-sensitive and the first of two equal names wins. The search is linear, so
// look an index up once before a loop over many rows.
int CppSQLite3Query::fieldIndex(const std::string &name) const {
    check();
    for (int i = 0; i < columns_; ++i) {
        const char *column = sqlite3_column_name(stmt_, i);
        if (column && name == column) return i;
    }
    ThrowOwn("Invalid field name requested");
}

int CppSQLite3Query::fieldDataType(int index) const {
    checkIndex(index);
    return sqlite3_column_type(stmt_, index);
}

std::string CppSQLite3Query::getStringField(int index, const std::string &nullValue) const {
    // The type is asked before the value is read, because a conversion by a column call can change
    // what sqlite3_column_type reports.
    if (fieldDataType(index) == SQLITE_NULL) return nullValue;
    const auto *text = sqlite3_column_text(stmt_, index);
    // The byte count is taken after the text, so it is the length of the UTF-8 form; NUL bytes
    // inside the value are kept.
    return std::string(reinterpret_cast<const char *>(text), size_t(sqlite3_column_bytes(stmt_, index)));
}

int CppSQLite3Query::getIntField(int index, int nullValue) const {
    if (fieldDataType(index) == SQLITE_NULL) return nullValue;
    // A stored value wider than 32 bits loses its upper bits here; getInt64Field keeps them.
    return sqlite3_column_int(stmt_, index);
}

int64_t CppSQLite3Query::getInt64Field(int index, int64_t nullValue) const {
    if (fieldDataType(index) == SQLITE_NULL) return nullValue;
    return sqlite3_column_int64(stmt_, index);
}

double CppSQLite3Query::getFloatField(int index, double nullValue) const {
    if (fieldDataType(index) == SQLITE_NULL) return nullValue;
    return sqlite3_column_double(stmt_, index);
}

void CppSQLite3Query::finalize() {
    if (stmt_ && owns_) {
        const int rc = sqlite3_finalize(stmt_);
        // Cleared before the throw, so that the destructor does not finalize the same handle
        // again.
        stmt_ = nullptr;
        if (rc != SQLITE_OK) ThrowDb(db_, rc);
    }
    stmt_ = nullptr;
}

// ---- statement ----

CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement &&o) noexcept
    : db_(o.db_), stmt_(std::exchange(o.stmt_, nullptr)) {}

CppSQLite3Statement &CppSQLite3Statement::operator=(CppSQLite3Statement &&o) noexcept {
    if (this != &o) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = o.db_;
        stmt_ = std::exchange(o.stmt_, nullptr);
    }
    return *this;
}

CppSQLite3Statement::~CppSQLite3Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

void CppSQLite3Statement::check() const {
    if (!stmt_) ThrowOwn("Null Virtual Machine pointer");
}

void CppSQLite3Statement::checkBind(int rc) const {
    if (rc != SQLITE_OK) ThrowDb(db_, rc);
}

void CppSQLite3Statement::bind(int position, int value) {
    check();
    checkBind(sqlite3_bind_int(stmt_, position, value));
}
void CppSQLite3Statement::bind(int position, int64_t value) {
    check();
    checkBind(sqlite3_bind_int64(stmt_, position, value));
}
void CppSQLite3Statement::bind(int position, double value) {
    check();
    checkBind(sqlite3_bind_double(stmt_, position, value));
}
void CppSQLite3Statement::bind(int position, const std::string &value) {
    check();
    // SQLITE_TRANSIENT makes SQLite take its own copy, so value may end before the statement runs.
    // Positions count from 1.
    checkBind(sqlite3_bind_text(stmt_, position, value.data(), int(value.size()), SQLITE_TRANSIENT));
}
void CppSQLite3Statement::bindNull(int position) {
    check();
    checkBind(sqlite3_bind_null(stmt_, position));
}

// Steps once, so a statement that returns rows also passes and its rows are dropped.
int CppSQLite3Statement::execDML() {
    check();
    sqlite3_reset(stmt_);  // a statement run before runs again with its bound values
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        sqlite3_reset(stmt_);
        ThrowDb(db_, rc);
    }
    // SQLite counts the rows of the latest INSERT, UPDATE or DELETE, so a CREATE TABLE leaves the
    // count of an earlier statement.
    const int changed = sqlite3_changes(db_);
    // Ends the run, so that locks are released and new values can be bound; binding to a statement
    // still in progress fails.
    sqlite3_reset(stmt_);
    return changed;
}

// The query shares this statement's handle. It must not outlive the statement, and running or
// resetting the statement again moves the query's rows away.
CppSQLite3Query CppSQLite3Statement::execQuery() {
    check();
    sqlite3_reset(stmt_);
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_DONE) return CppSQLite3Query(db_, stmt_, true, false);
    if (rc == SQLITE_ROW) return CppSQLite3Query(db_, stmt_, false, false);
    sqlite3_reset(stmt_);
    ThrowDb(db_, rc);
}

void CppSQLite3Statement::reset() {
    check();
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bound values; clearing them makes each parameter NULL until it is
    // bound again.
    sqlite3_clear_bindings(stmt_);
}

void CppSQLite3Statement::finalize() {
    if (!stmt_) return;
    const int rc = sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    if (rc != SQLITE_OK) ThrowDb(db_, rc);
}

// ---- connection ----

CppSQLite3DB::~CppSQLite3DB() {
    // The v2 call accepts statements that are still alive and frees the connection after the last
    // of them is finalized, whereas close() reports them.
    if (db_) sqlite3_close_v2(db_);
}

void CppSQLite3DB::open(const std::string &path, int busyTimeoutMs, bool create) {
    openWith(path, busyTimeoutMs, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0));
}

void CppSQLite3DB::openReadOnly(const std::string &path, int busyTimeoutMs) {
    openWith(path, busyTimeoutMs, SQLITE_OPEN_READONLY);
}

void CppSQLite3DB::openWith(const std::string &path, int busyTimeoutMs, int flags) {
    // The earlier connection goes first. If it cannot be closed this throws and it stays open; if
    // the new open fails, the object is left closed.
    close();
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The message belongs to the handle, so it is copied before the close. A failed open
        // usually still yields a handle, which must be closed too.
        const std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw CppSQLite3Exception(rc, text);
    }
    db_ = db;
    sqlite3_busy_timeout(db_, busyTimeoutMs);
}

void CppSQLite3DB::close() {
    if (!db_) return;
    // SQLite refuses while statements are unfinalized. db_ is kept then, so the caller can
    // finalize them and close again.
    if (sqlite3_close(db_) != SQLITE_OK) ThrowOwn("Unable to close database");
    db_ = nullptr;
}

void CppSQLite3DB::check() const {
    if (!db_) ThrowOwn("Database not open");
}

CppSQLite3Statement CppSQLite3DB::compileStatement(const std::string &sql) {
    check();
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) ThrowDb(db_, rc);
    // Blank text or a lone comment compiles without an error and yields no statement.
    if (!stmt) ThrowOwn("Empty statement");
    return CppSQLite3Statement(db_, stmt);
}

CppSQLite3Query CppSQLite3DB::execQuery(const std::string &sql) {
    check();
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) ThrowDb(db_, rc);
    if (!stmt) ThrowOwn("Empty statement");
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return CppSQLite3Query(db_, stmt, true, true);
    if (rc == SQLITE_ROW) return CppSQLite3Query(db_, stmt, false, true);
    // Finalizing can change the connection's message, so it is saved first.
    const std::string text = sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    throw CppSQLite3Exception(rc, text);
}

int CppSQLite3DB::execDML(const std::string &sql) {
    CppSQLite3Statement statement = compileStatement(sql);
    return statement.execDML();
}

bool CppSQLite3DB::tableExists(const std::string &name) {
    CppSQLite3Statement statement = compileStatement("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?");
    // Binding the name keeps a quote character in it from breaking the SQL.
    statement.bind(1, name);
    CppSQLite3Query query = statement.execQuery();
    return !query.eof() && query.getIntField(0) > 0;
}

}  // namespace fpd
