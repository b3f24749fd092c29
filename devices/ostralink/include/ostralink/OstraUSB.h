// The Ostra scanner manager: finds the scanners on both transports, keeps one link per scanner,
// polls them on request and decides which count as present. Lives on a worker thread of its
// own; talk to it through queued signals.
#pragma once

#include "ostralink/BridgeApi.h"
#include "ostralink/OstraLinkOptions.h"
#include "ostralink/OstraUsbTypes.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVector>

class Communication;
class QTimer;
class USBListener;
class kovo2Communication;

// The one class libOstraUsbLink.so exports.
#define OSTRAUSBLINK_EXPORT Q_DECL_EXPORT

class OSTRAUSBLINK_EXPORT OstraUSB : public QObject
{
    Q_OBJECT
public:
    // versionNumber: the software version number carried by every status query.
    OstraUSB(int versionNumber, int checkIntervalMs, int checkCount, const OstraLinkOptions &options = {},
             QObject *parent = nullptr);
    ~OstraUSB() override;

    USBListener *listener() const { return listener_; }
    const QList<kovo2Communication *> &links() const { return mMapThreads; }
    bool checkTimerActive() const;

signals:
    void SendGetUSBStatusFromOstra(const QStringList &names, const QVector<USBDeviceData> &results);

public slots:
    void run();
    void ReceiveGetUSBStatus();
    void ReceiveControl(const QString &name, USBCliSendCommand command);
    void ReceiveDelete_USBDevice(const QString &name, const QString &what);
    void DeviceChange(int arrived, const QString &name);
    void check_TimerTimeOut();

private:
    void checkDevice();
    void addDevices(const USBDeviceData &found);
    void removeDevices(const QString &name);
    kovo2Communication *link(const QString &name) const;
    void log(const QString &line) const;

    int version_;
    int checkIntervalMs_;
    int checkCount_;
    OstraLinkOptions options_;
    const OstraBridgeApi *bridge_;
    QList<kovo2Communication *> mMapThreads;
    QMap<QString, int> mapConnIPs;
    QTimer *checkTimer_ = nullptr;
    int ticks_ = 0;
    QString lastRemoved_;
    bool checkAllowed_ = true;
    USBListener *listener_;
    Communication *comm_;
    QStringList openNames_;
};
