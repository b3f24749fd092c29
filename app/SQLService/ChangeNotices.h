#pragma once
// The data server's change notices (a kind and a value) as the notice socket of one client
// hears them, for the pages that act on them themselves (the diagnosis page and the report
// editor follow images deleted on another workstation). GUI thread.
#include <QObject>
#include <QString>

class ChangeNotices : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void relay(const QString &kind, const QString &value) { emit notice(kind, value); }
    // The notice socket is connected (again): notices sent while it was down were missed.
    void relayConnected() { emit connected(); }

signals:
    void notice(QString kind, QString value);
    void connected();
};
