// OstraDll: the Ostra scanners' USB link for host programs. Create it after the Qt application
// object, call run() once, then talk to the scanners through the four signals. The manager
// lives in the thread that called run(); its timers need that thread's event loop.
#pragma once

#include <ostralink/OstraUsbTypes.h>

#include <QObject>
#include <QStringList>
#include <QVector>

class OstraUSB;

class __attribute__((visibility("default"))) OstraDll : public QObject
{
    Q_OBJECT
public:
    // version: the software version number sent with every status query; checkIntervalMs and
    // checkCount drive the manager's device check.
    OstraDll(int version, int checkIntervalMs, int checkCount);
    ~OstraDll() override;

    // Builds the manager and wires the signals; a second call does nothing.
    void run();

signals:
    void SendGetUSBStatusFromOstra(const QStringList &names, const QVector<USBDeviceData> &results);
    void SendGetUSBStatus();
    void SendDelete_USBDevice(const QString &name, const QString &what);
    void SendControl(const QString &name, USBCliSendCommand command);

private:
    OstraUSB *manager_ = nullptr;
    int version_;
    int checkIntervalMs_;
    int checkCount_;
};
