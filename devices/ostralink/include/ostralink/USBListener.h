// Tells the Ostra manager when any USB device arrives or goes: DeviceChange(1, "") or
// DeviceChange(0, ""). Lives on the thread that made it; its signal reaches the manager queued.
#pragma once

#include "ostralink/OstraLinkOptions.h"

#include <QObject>
#include <QString>

namespace quillon::platform {
class DeviceChangeMonitor;
}

class USBListener : public QObject
{
    Q_OBJECT
public:
    explicit USBListener(OstraLogSink log = {}, QObject *parent = nullptr);
    ~USBListener() override;

signals:
    void DeviceChange(int arrived, const QString &name);

private:
    quillon::platform::DeviceChangeMonitor *monitor_;
    OstraLogSink log_;
};
