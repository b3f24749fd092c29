/*
 * Runs one thread per address and tracks addresses in flight in a set. The worker queues its
 * picture back to the loader's thread, where done() clears the address and emits the result.
 */
#include "HVKWidget/OriginalPictureLoader.h"

#include <QCoreApplication>
#include <QThread>

#include "SQLService/Service.h"
#include "Tools/MyLogger.h"

OriginalPictureLoader::OriginalPictureLoader(QObject *parent) : QObject(parent) {}

OriginalPictureLoader *OriginalPictureLoader::instance()
{
    static OriginalPictureLoader *loader = [] {
        auto *made = new OriginalPictureLoader;
        // The first call may come from another thread; queued calls to done() run on the thread
        // the loader lives on.
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        qAddPostRoutine(&OriginalPictureLoader::endDownloads);
        return made;
    }();
    return loader;
}

bool OriginalPictureLoader::request(const Service &service, const QString &url)
{
    if (url.isEmpty())
        return false;
    if (m_pending.contains(url))
        return true;
    m_pending.insert(url);
    MyLogger::log_qInfo("OriginalPictureLoader", "download start", url);
    QThread *worker = QThread::create([this, service, url] {
        const QImage picture = service.loadImageFromUrl(url);
        QMetaObject::invokeMethod(this, [this, url, picture] { done(url, picture); }, Qt::QueuedConnection);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Pointers to deleted workers have turned null; dropping them keeps the list from growing.
    m_workers.removeAll(nullptr);
    m_workers.append(worker);
    worker->start();
    return true;
}

void OriginalPictureLoader::endDownloads()
{
    for (const QPointer<QThread> &worker : qAsConst(instance()->m_workers)) {
        if (!worker)
            continue;
        // Quitting the thread ends the event loop the download waits in.
        worker->quit();
        // The limit is per worker: three stuck downloads hold the exit for up to 15 seconds.
        if (!worker->wait(5000))
            MyLogger::log_qWarning("OriginalPictureLoader", "a download did not end with the program", QVariant());
    }
    instance()->m_workers.clear();
}

void OriginalPictureLoader::done(const QString &url, const QImage &picture)
{
    // Removed before the signal, so a slot may request the same address again at once.
    m_pending.remove(url);
    MyLogger::log_qInfo("OriginalPictureLoader", picture.isNull() ? "download failed" : "download end", url);
    emit finished(url, picture);
}
