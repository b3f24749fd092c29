#pragma once
// Arrival and removal of USB devices, from the system's device manager (a udev monitor read
// on the thread that owns the object). Where the system offers no monitor, start() answers
// false and nothing is ever reported.
#include "quillon/platform/Export.h"
#include <QObject>
#include <QString>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace quillon::platform {

class QUILLON_PLATFORM_EXPORT DeviceChangeMonitor : public QObject {
    Q_OBJECT
public:
    explicit DeviceChangeMonitor(QObject *parent = nullptr);
    ~DeviceChangeMonitor() override;

    bool start();
    bool running() const { return notifier_ != nullptr; }

signals:
    // arrived: true for an attached device, false for a removed one; node: its system path.
    void deviceChanged(bool arrived, const QString &node);

private:
    void readEvents();
    udev *udev_ = nullptr;
    udev_monitor *monitor_ = nullptr;
    QSocketNotifier *notifier_ = nullptr;
};

}  // namespace quillon::platform
