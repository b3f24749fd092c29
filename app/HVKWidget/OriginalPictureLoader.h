#pragma once
// Downloads original pictures off the GUI thread, one download per address at a time: asking
// again while it runs joins it. Whoever asked and is still there when it ends takes the
// picture from the finished signal and keeps it in its patient cache; the loader holds no cache.
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QThread;
class Service;

class OriginalPictureLoader : public QObject
{
    Q_OBJECT
public:
    // Made on first use; lives on the GUI thread as long as the program.
    static OriginalPictureLoader *instance();

    // Starts downloading url with a copy of the client (or joins the download of url that
    // runs). False for an empty address.
    bool request(const Service &service, const QString &url);
    bool isPending(const QString &url) const { return m_pending.contains(url); }
    int pendingCount() const { return m_pending.size(); }

signals:
    // A download ended; picture is null when nothing usable came.
    void finished(QString url, QImage picture);

private:
    explicit OriginalPictureLoader(QObject *parent = nullptr);
    void done(const QString &url, const QImage &picture);
    // When the application object goes, downloads still running are ended and waited for: a
    // worker left running while the program unloads crashes it.
    static void endDownloads();

    QSet<QString> m_pending;
    QList<QPointer<QThread>> m_workers;
};
