#include "Patient/CheckKovoVersionThread.h"

#include <QThread>

#include "SQLService/Service.h"

CheckKovoVersionThread::CheckKovoVersionThread(Service *service) : service(service)
{
    qRegisterMetaType<std::vector<KovoVersion>>("vector<KovoVersion>");
    qRegisterMetaType<std::vector<KovoVersion>>("std::vector<KovoVersion>");
}

void CheckKovoVersionThread::run()
{
    std::vector<KovoVersion> versions;
    if (service && service->checkKovoVersion(versions) != 1000)
        versions.clear();
    emit SendKovoVersions(versions);
    thread()->quit();
}
