#pragma once
// Deployment settings of the object-storage downloads: "Config/ObjectStorage.ini" beside the
// programs, or the file QUILLON_OBJECTSTORE_CONFIG names.
#include <QString>

struct ObjectStorageSettings {
    QString accessKeyId;
    QString accessKeySecret;
    QString sensorPackageEndpoint;  // [SensorPackage] Endpoint
    QString sensorPackageBucket;    // [SensorPackage] Bucket
    QString calibrationBase1;       // [CalibrationFile] Base1
    QString calibrationBase2;       // [CalibrationFile] Base2
    int retryPauseMs = 1000;        // [Download] RetryPauseMs
    int idleLimitMs = 180000;       // [Download] IdleLimitMs: a download that receives nothing this long ends
    int downloadLimitMs = 1800000;  // [Download] DownloadLimitMs: a download not done after this long ends

    // The file the programs read.
    static QString filePath();
    static ObjectStorageSettings load(const QString &path = filePath());
    // Hands credentials, the retry pause and both limits to ossDownload.
    void apply() const;
};
