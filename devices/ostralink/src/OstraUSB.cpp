/*
 * Finds the connected scanners, keeps one link object for each, and gathers their results when the
 * status is asked for. A timer and the USB listener lead to checkDevice, which compares the names
 * on both transports with the links in mMapThreads and adds or removes links. ReceiveGetUSBStatus
 * polls each link once and counts the silent polls per name in mapConnIPs; that count decides
 * whether a name is still listed, queried again or reported. All controller traffic goes through
 * the one comm_, which has to outlive the links.
 */
#include "ostralink/OstraUSB.h"

#include "ostralink/Communication.h"
#include "ostralink/Transports.h"
#include "ostralink/USBListener.h"
#include "ostralink/kovo2Communication.h"

#include <QThread>
#include <QTimer>

#include <cstring>
#include <vector>

namespace {
// Counted in silent polls of a busy link, not in time: ReceiveGetUSBStatus adds one per call.
constexpr int kDropAt = 60;
constexpr int kNoResponseAt = 120;
constexpr uint32_t kMaxBridgeNodes = 256;

QString nodeText(const char *text, size_t size)
{
    // strnlen stops at the end of the array, so a text that fills it without a terminating zero is
    // still read within bounds.
    return QString::fromLocal8Bit(text, int(strnlen(text, size))).trimmed();
}
}  // namespace

OstraUSB::OstraUSB(int versionNumber, int checkIntervalMs, int checkCount, const OstraLinkOptions &options,
                   QObject *parent)
    : QObject(parent), version_(versionNumber), checkIntervalMs_(checkIntervalMs), checkCount_(checkCount),
      options_(options), bridge_(loadOstraBridgeApi(options.bridgeLibrary, options.log))
{
    // Qt has to know these types by name before it can carry them in queued signals between
    // threads.
    qRegisterMetaType<USBDeviceData>("USBDeviceData");
    qRegisterMetaType<QVector<USBDeviceData>>("QVector<USBDeviceData>");
    qRegisterMetaType<USBCliSendCommand>("USBCliSendCommand");
    // Not a child: the listener stays on this thread when the manager moves to its worker.
    listener_ = new USBListener(options_.log);
    connect(listener_, &USBListener::DeviceChange, this, &OstraUSB::DeviceChange);
    comm_ = new Communication(loadOstraControllerApi(options_.controllerLibrary, options_.log), options_.log);
}

OstraUSB::~OstraUSB()
{
    for (kovo2Communication *l : mMapThreads) {
        // The controller is closed through the shared transport, a bridge scanner through its own
        // handle. Deleting a link does not close its handle, so the close comes first.
        if (l->isController())
            comm_->close();
        else
            l->closeFtdi();
        delete l;
    }
    mMapThreads.clear();
    // A QObject is to be deleted on the thread it lives on; from another thread the deletion is
    // left to the listener's own event loop.
    if (listener_->thread() == QThread::currentThread())
        delete listener_;
    else
        listener_->deleteLater();
    delete checkTimer_;
    delete comm_;
}

void OstraUSB::log(const QString &line) const
{
    if (options_.log)
        options_.log("OstraUSB.cpp", line);
}

bool OstraUSB::checkTimerActive() const
{
    return checkTimer_ != nullptr && checkTimer_->isActive();
}

kovo2Communication *OstraUSB::link(const QString &name) const
{
    for (kovo2Communication *l : mMapThreads)
        if (l->deviceData.attributes.SerialNumber == name)
            return l;
    return nullptr;
}

void OstraUSB::run()
{
    if (checkTimer_ == nullptr) {
        // Made here and not in the constructor, so that the timer belongs to the thread on which
        // run() is called. It has no parent; the destructor deletes it.
        checkTimer_ = new QTimer;
        connect(checkTimer_, &QTimer::timeout, this, &OstraUSB::check_TimerTimeOut);
    }
    ticks_ = 0;
    checkTimer_->start(checkIntervalMs_);
}

void OstraUSB::check_TimerTimeOut()
{
    checkDevice();
    ++ticks_;
    // Checking stops only once enough ticks have passed and a scanner is linked. With checkCount_
    // 5 and no scanner it goes on after tick 5 and stops at the first tick that ends with a link.
    if (ticks_ >= checkCount_ && !mMapThreads.isEmpty()) {
        ticks_ = 0;
        checkTimer_->stop();
    }
}

void OstraUSB::DeviceChange(int arrived, const QString &name)
{
    if (arrived != 0) {
        // An arrival only restarts the periodic checks, so a device that needs some time to show
        // up gets several tries. A removal is checked at once below.
        ticks_ = 0;
        if (checkTimer_ != nullptr && !checkTimer_->isActive())
            checkTimer_->start(checkIntervalMs_);
        return;
    }
    lastRemoved_ = name;
    checkDevice();
}

void OstraUSB::checkDevice()
{
    if (!checkAllowed_)
        return;
    // Keeps a nested call from changing the links while this check is under way.
    checkAllowed_ = false;
    QList<USBDeviceData> found;
    uint32_t count = 0;
    if (bridge_ != nullptr && bridge_->FT_CreateDeviceInfoList(&count) == OSTRA_BRIDGE_OK && count > 0) {
        // The node array is sized from this count, so the cap bounds the memory. The number filled
        // in is held against it again below, so the loop stays inside the array.
        count = std::min(count, kMaxBridgeNodes);
        std::vector<OstraBridgeNode> nodes(count);
        std::memset(nodes.data(), 0, nodes.size() * sizeof(OstraBridgeNode));
        uint32_t filled = count;
        if (bridge_->FT_GetDeviceInfoList(nodes.data(), &filled) == OSTRA_BRIDGE_OK) {
            for (uint32_t i = 0; i < std::min(filled, count); ++i) {
                USBDeviceData data;
                data.attributes.SerialNumber = nodeText(nodes[i].SerialNumber, sizeof nodes[i].SerialNumber);
                data.attributes.Description = nodeText(nodes[i].Description, sizeof nodes[i].Description);
                if (data.attributes.SerialNumber.contains(QLatin1String("Ostra")))
                    found.append(data);
            }
        }
    }
    comm_->enumerate(found);
    lastRemoved_.clear();

    // Names already linked are left alone, so a running scanner keeps its link through repeated
    // checks. A scanner whose open failed has no link and is tried again at the next check.
    for (const USBDeviceData &d : found)
        if (link(d.attributes.SerialNumber) == nullptr)
            addDevices(d);
    // The loop runs over a copy because removeDevices takes entries out of mMapThreads.
    const QList<kovo2Communication *> current = mMapThreads;
    for (kovo2Communication *l : current) {
        const QString name = l->deviceData.attributes.SerialNumber;
        bool present = false;
        for (const USBDeviceData &d : found)
            present = present || d.attributes.SerialNumber == name;
        if (!present) {
            log(QStringLiteral("checkDevice() ") + name);
            removeDevices(name);
        }
    }
    checkAllowed_ = true;
}

void OstraUSB::addDevices(const USBDeviceData &found)
{
    auto *l = new kovo2Communication(version_, comm_, bridge_, options_);
    // Has to be set before open, which reads the serial number from deviceData to choose the
    // transport and to compare the name.
    l->deviceData = found;
    l->deviceData.state.status = USBDEVICE_Idle;
    if (!l->open(found.attributes.SerialNumber, openNames_)) {
        log(QStringLiteral("open fail ") + found.attributes.SerialNumber);
        delete l;
        return;
    }
    mMapThreads.append(l);
    mapConnIPs.insert(found.attributes.SerialNumber, 0);
    log(QStringLiteral("addDevices add device ") + found.attributes.SerialNumber);
}

void OstraUSB::removeDevices(const QString &name)
{
    // The silence count goes together with the link; otherwise the name would still be walked in
    // the second half of ReceiveGetUSBStatus.
    mapConnIPs.remove(name);
    if (!mapConnIPs.isEmpty())
        log(QStringLiteral("mapConnIPs.remove %1").arg(mapConnIPs.first()));
    kovo2Communication *l = link(name);
    if (l == nullptr)
        return;
    if (name.contains(QLatin1String("Ostra_CY")))
        comm_->close();
    else
        l->closeFtdi();
    mMapThreads.removeOne(l);
    delete l;
    log(QStringLiteral("mMapThreads.erase(iter) = ") + name);
    // Losing a scanner starts the periodic checks afresh, so that it is found when it comes back.
    ticks_ = 0;
    if (checkTimer_ != nullptr && !checkTimer_->isActive())
        checkTimer_->start(checkIntervalMs_);
    log(QStringLiteral("removeDevices remove device ") + name);
}

void OstraUSB::ReceiveControl(const QString &name, USBCliSendCommand command)
{
    if (kovo2Communication *l = link(name))
        l->Control(command, 0);
}

void OstraUSB::ReceiveDelete_USBDevice(const QString &name, const QString &what)
{
    for (kovo2Communication *l : mMapThreads) {
        if (l->deviceData.attributes.SerialNumber == name) {
            log(QStringLiteral("(*iter)->deviceData.attributes.SerialNumber = %1, %2").arg(name, what));
            // The link is not removed here: reportDeleted queues a connection error, and
            // ReceiveGetUSBStatus removes the link when it takes that result.
            if (what == QLatin1String("delete"))
                l->reportDeleted();
            else if (what == QLatin1String("recv"))
                l->setBusy(true);
        } else if (what == QLatin1String("recv")) {
            // Choosing one scanner to receive takes the busy mark off the others, so their silence
            // is no longer counted.
            l->setBusy(false);
        }
    }
}

void OstraUSB::ReceiveGetUSBStatus()
{
    QVector<USBDeviceData> results;
    for (int i = 0; i < mMapThreads.size();) {
        kovo2Communication *l = mMapThreads.at(i);
        const QString name = l->deviceData.attributes.SerialNumber;
        USBDeviceData data;
        const bool got = l->GetDeviceData(data);
        if (got && data.state.status == USBDEVICE_CONNECT_ERROR) {
            l->reset();
            log(QStringLiteral("USBDEVICE_CONNECT_ERROR: %1 %2").arg(name).arg(mapConnIPs.value(name)));
            removeDevices(name);
            // The index stays, because the next link has moved into the place of the removed one.
            continue;
        }
        // operator[] adds a missing name with the count 0. Only a busy link without a result
        // counts up; a result or an idle link sets the count back.
        int &silent = mapConnIPs[name];
        if (got) {
            silent = 0;
            results.append(data);
        } else if (l->isBusy()) {
            ++silent;
        } else {
            silent = 0;
        }
        ++i;
    }

    QStringList names;
    for (auto it = mapConnIPs.cbegin(); it != mapConnIPs.cend(); ++it) {
        const QString &name = it.key();
        const int silent = it.value();
        kovo2Communication *l = link(name);
        if (silent < kDropAt) {
            names << name;
            // A busy scanner that stays silent is queried again at 10, 20, 30, 40 and 50 silent
            // polls, before the limit of 60 is reached.
            if (silent != 0 && silent % 10 == 0 && name.contains(QLatin1String("Ostra")))
                ReceiveControl(name, USBCLI_QUERY);
            continue;
        }
        // Idle links have their count set to 0 above, so they do not run into the limit; this
        // keeps the name listed if a large count meets a link that is not busy.
        if (l == nullptr || !l->isBusy()) {
            names << name;
            continue;
        }
        // A scanner silent in the middle of a scan stays listed; from 120 polls it is reported
        // as not responding.
        const int last = l->lastStatus();
        if (last == 17 || last == 20 || last == USBDEVICE_ImageReceived) {
            names << name;
            // The report is queued in the link and taken at the next poll, which sets the count
            // back to 0.
            if (silent >= kNoResponseAt)
                l->reportNoResponse();
            continue;
        }
        if (name.contains(QLatin1String("Ostra_CY"))) {
            log(QStringLiteral("GetDeviceData: %1 %2").arg(name).arg(silent));
            // At 60 and 61 silent polls the controller stays listed and is looked for by a fresh
            // open; if found, it is queried again. From 62 on the name is left out of the list,
            // while the link stays and a later result lists it again.
            if (silent == kDropAt || silent == kDropAt + 1) {
                names << name;
                if (comm_->isPresent())
                    ReceiveControl(name, USBCLI_QUERY);
            }
        }
    }
    emit SendGetUSBStatusFromOstra(names, results);
}
