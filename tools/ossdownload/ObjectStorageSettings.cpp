#include "ObjectStorageSettings.h"

#include "ossDownload.h"

#include <QCoreApplication>
#include <QSettings>

QString ObjectStorageSettings::filePath()
{
    const QString chosen = qEnvironmentVariable("QUILLON_OBJECTSTORE_CONFIG");
    return chosen.isEmpty() ? QCoreApplication::applicationDirPath() + "/Config/ObjectStorage.ini" : chosen;
}

ObjectStorageSettings ObjectStorageSettings::load(const QString &path)
{
    const QSettings file(path, QSettings::IniFormat);
    ObjectStorageSettings settings;
    settings.accessKeyId = file.value("Credentials/AccessKeyId").toString();
    settings.accessKeySecret = file.value("Credentials/AccessKeySecret").toString();
    settings.sensorPackageEndpoint = file.value("SensorPackage/Endpoint").toString();
    settings.sensorPackageBucket = file.value("SensorPackage/Bucket").toString();
    settings.calibrationBase1 = file.value("CalibrationFile/Base1").toString();
    settings.calibrationBase2 = file.value("CalibrationFile/Base2").toString();
    bool ok = false;
    const int pause = file.value("Download/RetryPauseMs").toInt(&ok);
    if (ok && pause >= 0)
        settings.retryPauseMs = pause;
    const int limit = file.value("Download/IdleLimitMs").toInt(&ok);
    if (ok && limit > 0)
        settings.idleLimitMs = limit;
    const int whole = file.value("Download/DownloadLimitMs").toInt(&ok);
    if (ok && whole > 0)
        settings.downloadLimitMs = whole;
    return settings;
}

void ObjectStorageSettings::apply() const
{
    ossDownload::setCredentials(accessKeyId.toStdString(), accessKeySecret.toStdString());
    ossDownload::setRetryPauseMs(retryPauseMs);
    ossDownload::setIdleLimitMs(idleLimitMs);
    ossDownload::setDownloadLimitMs(downloadLimitMs);
}
