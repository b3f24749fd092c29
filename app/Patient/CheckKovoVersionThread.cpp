/*
 * Copies the client when constructed and later, in run(), makes one blocking request, emits the
 * result and stops the thread's event loop.
 */
#include "Patient/CheckKovoVersionThread.h"

#include <QThread>

#include "SQLService/Service.h"

CheckKovoVersionThread::CheckKovoVersionThread(const Service *service) : haveService(service != nullptr)
{
    if (service)
        worker = service->forWorker();
    // Queued signals look their argument types up by name, so both spellings are registered before
    // run() can emit.
    qRegisterMetaType<std::vector<KovoVersion>>("vector<KovoVersion>");
    qRegisterMetaType<std::vector<KovoVersion>>("std::vector<KovoVersion>");
}

void CheckKovoVersionThread::run()
{
    std::vector<KovoVersion> versions;
    // Any code but 1000 counts as failure, and entries already filled in are dropped.
    if (haveService && worker.checkKovoVersion(versions) != 1000)
        versions.clear();
    emit SendKovoVersions(versions);
    // thread() is the thread this object lives in, so it must have been moved to its worker thread
    // before run() is called.
    thread()->quit();
}
