#pragma once
// The records a Kovo link hands upwards: one message of a device with its images, and the
// hotspot state passed along with the messages.
#include <QMetaType>
#include <QString>
#include <QVector>

// Message types from the device and the result codes the link adds.
enum KovoMessageType {
    DEVICE_READY = 16,
    DEVICE_OPENED = 17,
    DEVICE_COLLECTING = 18,
    DEVICE_RECV_DATA_SUCCESSED = 19,      // one encoded image
    DEVICE_RECV_HEADED_DATA_SUCCESSED = 20,  // image head, then one encoded image
    DEVICE_RECV_STORED_DATA_SUCCESSED = 21,  // stored images, records of type 22
    DEVICE_STORED_RECORD = 22,
    DEVICE_SearchVersion = 23,
    DEVICE_DownLoadUpgradePackage = 24,
    DEVICE_ResendUpgradePackage = 25,
    DEVICE_UpgradeProgress = 26,
    DEVICE_UpgradeFinished = 27,
    DEVICE_VersionAnswer = 28,
    DEVICE_CONNECT_ERROR = 1001,
    DEVICE_Resend_IMAGE_TimeOut = 1002,
    DEVICE_SyncTimeOut = 1003,
    DEVICE_OpenTimeOut = 1004,
    DEVICE_Idle = 1005,
    DEVICE_IMAGE_LOST = 1006,  // an image cut or sent without its bytes did not come when asked for again
    DEVICE_IMAGE_REFUSED = 1007,  // an image message longer than its kind can carry: refused, the reason in refusal
};

struct KovoImageData {
    QByteArray data;
    float measurementFactor = 0.02f;
    QString imageTime;  // "yyyy-MM-dd hh:mm:ss" for stored images, else empty
    // The received message when data is a view of it (keeps data's bytes alive); else empty.
    QByteArray message;
};

struct KovoUpgradePackage {
    int language = 0;
    QString currVersion;
    QString newVersion;
};

struct KovoInfo {
    QString ip;
    int port = 0;
    int msgType = DEVICE_Idle;
    QVector<KovoImageData> images;
    KovoUpgradePackage upgradePackage;
    int progress = 0;  // 1/10000
    // A stored-image message (21) with records that could not be read: images holds those
    // that could, and the device was not told that it may drop its stored images.
    bool incomplete = false;
    // Why the images of a message that was refused (DEVICE_IMAGE_REFUSED) cannot be kept.
    QString refusal;
};

struct WIFIDataInfo {
    int state = 18;
    QString text = QStringLiteral("null");
};

Q_DECLARE_METATYPE(KovoInfo)
Q_DECLARE_METATYPE(QVector<KovoInfo>)
Q_DECLARE_METATYPE(WIFIDataInfo)
