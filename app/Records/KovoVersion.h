#pragma once
// One published firmware version of a Kovo wireless device.
#include <QMap>
#include <QMetaType>
#include <QString>

class KovoVersion
{
public:
    KovoVersion() = default;

    int id = 0;              // "id"
    QString version;         // "version"
    QString filename;        // "filename"
    QString bucket;          // "bucket"
    QString downloadUrl;     // "downloadUrl"
    int downloadCount = 0;   // "downloadCount"
    int releaseState = 0;    // "releaseState"
    int latestFlag = 0;      // "latestFlag"
    QString createTime;      // "createTime"
    QString md5;             // "md5"
    QString endpoint;        // "endpoint"
    QMap<int, QString> info; // "upgradeInfoList": "lang" -> "info"
};

Q_DECLARE_METATYPE(KovoVersion)
