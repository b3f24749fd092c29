#pragma once
// The records of the data server (SQLite under the data folder) and its "/hvk" endpoints.
#include "FileStore.h"
#include "Sql.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

namespace dataserver {

struct Reply {
    int code = 1000;
    QJsonValue data{QJsonValue::Undefined};  // undefined: no "data" member
    QString message;         // "msg" of a failure
    QStringList notices;     // change notices to push on the web socket
};

class Store {
public:
    // dataDir holds "dataserver.sqlite" and the file store; address is "http://ip:port".
    Store(const QString &dataDir, const QString &address);

    // Runs one endpoint; path is the part after "/hvk" (for example "/clinic/query").
    Reply handle(const QString &path, const QByteArray &body);
    bool knows(const QString &path) const { return handlers_.count(path) != 0; }

    const FileStore &files() const { return files_; }

private:
    using Handler = std::function<Reply(const QJsonValue &)>;
    void createSchema();
    void registerHandlers();

    QString dataDir_;
    QString address_;
    Database db_;
    FileStore files_;
    std::map<QString, Handler> handlers_;
};

}  // namespace dataserver
