/*
 * Turns the platform monitor's device events into the DeviceChange signal. The node name goes to
 * the log only; the signal carries an empty name, as the receiver scans for devices itself. A
 * failed start is logged and leaves the listener without events.
 */
#include "ostralink/USBListener.h"

#include <quillon/platform/qt/DeviceChanges.h>

USBListener::USBListener(OstraLogSink log, QObject *parent)
    : QObject(parent), monitor_(new quillon::platform::DeviceChangeMonitor(this)), log_(std::move(log))
{
    connect(monitor_, &quillon::platform::DeviceChangeMonitor::deviceChanged, this,
            [this](bool arrived, const QString &node) {
                if (log_)
                    log_("USBListener.cpp", (arrived ? QStringLiteral("in device, name = ") : QStringLiteral("remove device, name = ")) + node);
                emit DeviceChange(arrived ? 1 : 0, QString());
            });
    if (!monitor_->start() && log_)
        log_("USBListener.cpp", QStringLiteral("registration failed"));
}

USBListener::~USBListener() = default;
