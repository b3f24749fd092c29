/*
 * Builds the updater's settings from built-in defaults, over which load() lays the INI values that
 * are usable. A number that does not parse or is not positive leaves its default in place.
 */
#include "UpdaterSettings.h"

#include "UpdateArchive.h"

#include <QCoreApplication>
#include <QSettings>

QString UpdaterSettings::filePath()
{
    const QString overridden = qEnvironmentVariable("QUILLON_UPDATER_CONFIG");
    // An empty variable counts as unset.
    if (!overridden.isEmpty())
        return overridden;
    return QCoreApplication::applicationDirPath() + "/Updater.ini";
}

UpdaterSettings::UpdaterSettings() : maxArchiveBytes(maxUpdateArchiveBytes()) {}

UpdaterSettings UpdaterSettings::load()
{
    UpdaterSettings settings;
    QSettings file(filePath(), QSettings::IniFormat);
    settings.address = file.value("Server/Address", settings.address).toString();
    while (settings.address.endsWith('/'))
        settings.address.chop(1);
    bool ok = false;
    const int timeout = file.value("Server/TimeoutMs", settings.timeoutMs).toInt(&ok);
    if (ok && timeout > 0)
        settings.timeoutMs = timeout;
    const int limit = file.value("Server/DownloadLimitMs", settings.downloadLimitMs).toInt(&ok);
    if (ok && limit > 0)
        settings.downloadLimitMs = limit;
    const qint64 bound = file.value("Server/MaxArchiveBytes", settings.maxArchiveBytes).toLongLong(&ok);
    // The file can lower the archive bound but not raise it.
    if (ok && bound > 0)
        settings.maxArchiveBytes = qMin(bound, maxUpdateArchiveBytes());
    return settings;
}
