#pragma once
// Asks the data server once for the published Kovo firmware versions, on a thread of its own.
#include <QObject>
#include <vector>

#include "Records/KovoVersion.h"
#include "SQLService/Service.h"

class CheckKovoVersionThread : public QObject
{
    Q_OBJECT
public:
    // Asks with its own copy of the client (made here, on the caller's thread), so the page may go
    // while the ask is under way.
    explicit CheckKovoVersionThread(const Service *service);

signals:
    void SendKovoVersions(std::vector<KovoVersion> versions);

public slots:
    // Emits the list (empty when the request failed) and ends the thread it runs on.
    void run();

private:
    bool haveService = false;
    Service worker{nullptr};
};

Q_DECLARE_METATYPE(std::vector<KovoVersion>)
