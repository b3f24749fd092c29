#pragma once
// Asks the data server once for the published Kovo firmware versions, on a thread of its own.
#include <QObject>
#include <vector>

#include "Records/KovoVersion.h"

class Service;

class CheckKovoVersionThread : public QObject
{
    Q_OBJECT
public:
    explicit CheckKovoVersionThread(Service *service);

signals:
    void SendKovoVersions(std::vector<KovoVersion> versions);

public slots:
    // Emits the list (empty when the request failed) and ends the thread it runs on.
    void run();

private:
    Service *service = nullptr;
};

Q_DECLARE_METATYPE(std::vector<KovoVersion>)
