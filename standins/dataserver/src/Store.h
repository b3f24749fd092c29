#pragma once
// The records of the data server (SQLite under the data folder) and its "/hvk" endpoints.
#include "FileStore.h"
#include "Sql.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <mutex>

namespace dataserver {

struct Reply {
    int code = 1000;
    QJsonValue data{QJsonValue::Undefined};  // undefined: no "data" member
    QString message;         // "msg" of a failure
    QStringList notices;     // change notices to push on the web socket
};

class StoreContext;
struct Route;

class Store {
public:
    // dataDir holds "dataserver.sqlite" and the file store; address is "http://ip:port".
    // strict: a request that lacks a key its endpoint always carries is refused (code 1002).
    Store(const QString &dataDir, const QString &address, bool strict = false);
    ~Store();

    // Runs one endpoint; path is the part after "/hvk" (for example "/clinic/query").
    // Safe to call from several threads: the calls run one at a time.
    Reply handle(const QString &path, const QByteArray &body);
    bool knows(const QString &path) const { return routes_.count(path) != 0; }

    const FileStore &files() const { return files_; }
    // The number of rows of each record table, as {"patient": N, ...} (test mode).
    QJsonObject rowCounts();

private:
    void createSchema();
    Reply addOnce(const Route &route, const QJsonValue &body, const QString &mark);
    Reply changeUnlessSuperseded(const Route &route, QJsonObject body);
    // Whether the record named in the answer of an add of path is still stored.
    bool markedRecordLive(const QString &path, const QJsonObject &answer);

    QString dataDir_;
    bool strict_;
    Database db_;
    FileStore files_;
    std::unique_ptr<StoreContext> context_;
    std::map<QString, std::unique_ptr<Route>> routes_;
    std::mutex mutex_;
};

}  // namespace dataserver
