// The second controller's transport: one device object, at most one Ostra scanner.
#pragma once

#include "ostralink/ControllerApi.h"
#include "ostralink/OstraLinkOptions.h"
#include "ostralink/OstraUsbTypes.h"

#include <QByteArray>
#include <QList>
#include <QObject>

class Communication : public QObject
{
    Q_OBJECT
public:
    // api may be null: then no controller scanner is ever found.
    explicit Communication(const OstraControllerApi *api, OstraLogSink log = {}, QObject *parent = nullptr);
    ~Communication() override;

    // Adds the "Ostra_CY" record when an open device's name contains "Ostra".
    void enumerate(QList<USBDeviceData> &out);
    // Resets and closes the device, then answers whether an "Ostra" device opens again.
    bool isPresent();
    void close();
    // Up to 1024 bytes appended to out; ok when at least one byte came.
    void read(bool &ok, int &length, QByteArray &out);
    // One 512-byte transfer: the frame, then zero bytes.
    void write(bool &ok, const QByteArray &frame);

    bool available() const { return api_ != nullptr && device_ != nullptr; }

private:
    bool nameIsOstra();
    void log(const QString &line) const;

    const OstraControllerApi *api_;
    OstraCyDevice device_ = nullptr;
    bool opened_ = false;
    OstraLogSink log_;
};
