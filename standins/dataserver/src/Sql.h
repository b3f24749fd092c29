#pragma once
// A thin wrapper over the SQLite C interface.
#include <QString>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace dataserver {

struct SqlError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Statement {
public:
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, qint64 value);
    Statement &bind(int index, const QString &value);
    // Runs one step; true while a row is available.
    bool step();
    // Runs to completion.
    void run();
    qint64 integer(int column) const;
    QString text(int column) const;
    bool isNull(int column) const;

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

class Database {
public:
    explicit Database(const std::string &file);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    void exec(const char *sql);
    qint64 lastInsertId() const;
    sqlite3 *handle() const { return db_; }

private:
    sqlite3 *db_ = nullptr;
};

// Commits on commit(), rolls back when left without it. Transactions nest: an inner one commits
// with the outermost.
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    void commit();

private:
    Database &db_;
    bool done_ = false;
};

}  // namespace dataserver
