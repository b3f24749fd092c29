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
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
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
    worker->start();
    return true;
}

void OriginalPictureLoader::done(const QString &url, const QImage &picture)
{
    m_pending.remove(url);
    MyLogger::log_qInfo("OriginalPictureLoader", picture.isNull() ? "download failed" : "download end", url);
    emit finished(url, picture);
}
