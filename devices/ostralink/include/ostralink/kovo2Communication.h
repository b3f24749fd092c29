// One Ostra scanner's link: command frames out, status messages and the scan stream in, over
// the bridge or the second controller.
#pragma once

#include "ostralink/BridgeApi.h"
#include "ostralink/OstraLinkOptions.h"
#include "ostralink/OstraUsbTypes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVector>

#include <mutex>

class Communication;
class QTimer;

class kovo2Communication : public QObject
{
    Q_OBJECT
public:
    // bridge may be null (no bridge driver); comm is the shared controller transport.
    kovo2Communication(int versionNumber, Communication *comm, const OstraBridgeApi *bridge,
                       const OstraLinkOptions &options, QObject *parent = nullptr);
    ~kovo2Communication() override;

    bool open(const QString &name, const QStringList &names);
    void closeFtdi();
    bool Control(USBCliSendCommand command, int value);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    // One poll; true when a result was taken into out.
    bool GetDeviceData(USBDeviceData &out);
    void reportDeleted();
    void reportNoResponse();
    void reset();
    int lastStatus() const { return lastStatus_; }
    bool isController() const;

    USBDeviceData deviceData;

    // A status or command frame: [code][4][value], little-endian.
    static QByteArray frame(int command, int value);
    // "V<major>.<minor>.<patch>[.<build>]"; "V1.0.0" unless the major is 1.
    static QString versionText(const unsigned char bytes[4]);

public slots:
    void send_TimerTimeOut();
    void closeDose_TimerTimeOut();

private:
    void Read(bool &ok, int &length);
    void parse(int unit);
    enum class ScanEnd { Whole, Bad, Cut, TooLong };
    ScanEnd collectScan(QByteArray &stream, int unit);
    bool dropCutRest(QByteArray &buf, int unit);
    // True when the scan held a plate (its image is in deviceData).
    bool storeScan(const QByteArray &raw);
    void queueResult();
    void writeFrame(const QByteArray &frame);
    void log(const QString &line) const;

    int version_;
    Communication *comm_;
    const OstraBridgeApi *bridge_;
    OstraLinkOptions options_;
    QByteArray normalSendBuff;
    QList<QByteArray> specialSendBuffVec;
    QByteArray readData;
    QByteArray partial_;  // bytes short of a whole unit, kept for the next read
    OstraBridgeHandle ftHandle_ = nullptr;
    QList<USBDeviceData> results_;
    std::mutex mutex_;
    QTimer *sendTimer_;
    QTimer *closeDoseTimer_;
    bool reading_ = false;
    bool busy_ = false;
    bool versionParsed_ = false;
    bool cutRest_ = false;  // a scan was cut off: what is left of it may still come
    int emptyReads_ = 0;
    int lastStatus_ = USBDEVICE_Idle;
    QString rawFolder_;
};
