#pragma once
// Where the update server is: "Updater.ini" beside the program, or the INI file named by
// the environment variable QUILLON_UPDATER_CONFIG.
//   [Server]
//   Address=http://127.0.0.1:8091   base address; the list is <Address>/aiplugin/ota-list.json
//   TimeoutMs=30000                 a request that transfers nothing for this long fails
//   MaxArchiveBytes=N               a download longer than this ends as failed (never more
//                                   than an update archive can have, the default)
//   DownloadLimitMs=1800000         a request (the list or the archive) that has not finished
//                                   this long after it was sent ends as failed
#include <QString>
#include <QtGlobal>

struct UpdaterSettings
{
    QString address = QStringLiteral("http://127.0.0.1:8091");
    int timeoutMs = 30000;
    int downloadLimitMs = 1800000;
    qint64 maxArchiveBytes;

    UpdaterSettings();
    static QString filePath();
    static UpdaterSettings load();
};
