/*
 * Turns udev's USB events into deviceChanged signals. start() builds a chain of udev context,
 * monitor and socket notifier; the notifier then drives readEvents() from the event loop of the
 * object's thread, so without a running loop nothing is reported.
 */
#include "quillon/platform/qt/DeviceChanges.h"

#include <QSocketNotifier>

#include <libudev.h>

namespace quillon::platform {

DeviceChangeMonitor::DeviceChangeMonitor(QObject *parent) : QObject(parent) {}

DeviceChangeMonitor::~DeviceChangeMonitor()
{
    // The notifier watches the monitor's descriptor, so it goes before the monitor that closes it.
    delete notifier_;
    if (monitor_ != nullptr)
        udev_monitor_unref(monitor_);
    if (udev_ != nullptr)
        udev_unref(udev_);
}

bool DeviceChangeMonitor::start()
{
    if (running())
        return true;
    udev_ = udev_new();
    if (udev_ == nullptr)
        return false;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0
        || udev_monitor_enable_receiving(monitor_) < 0) {
        // Back to null, so that a later start() can try afresh and the destructor releases nothing
        // twice.
        if (monitor_ != nullptr)
            udev_monitor_unref(monitor_);
        monitor_ = nullptr;
        udev_unref(udev_);
        udev_ = nullptr;
        return false;
    }
    notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
    return true;
}

void DeviceChangeMonitor::readEvents()
{
    // One wake-up may stand for several events; the loop takes them until none is left.
    while (udev_device *device = udev_monitor_receive_device(monitor_)) {
        const char *action = udev_device_get_action(device);
        const char *path = udev_device_get_devpath(device);
        const QString node = QString::fromLocal8Bit(path != nullptr ? path : "");
        const QString what = QString::fromLatin1(action != nullptr ? action : "");
        // The action and path strings belong to the device, hence the copies made before this
        // release. Actions other than "add" and "remove", such as "change", are dropped.
        udev_device_unref(device);
        if (what == QLatin1String("add"))
            emit deviceChanged(true, node);
        else if (what == QLatin1String("remove"))
            emit deviceChanged(false, node);
    }
}

}  // namespace quillon::platform
