/*
 * Reaches the scanner on the second controller through a table of library calls and one device
 * object kept from constructor to destructor. enumerate finds the scanner and leaves it open;
 * write and read then move frames, and close ends the session. The data calls report success
 * through ok and do nothing while the transport is not available.
 */
#include "ostralink/Communication.h"

namespace {
constexpr int kTimeoutMs = 500;
constexpr int kPacket = 1024;
constexpr int kOutTransfer = 512;
}  // namespace

Communication::Communication(const OstraControllerApi *api, OstraLogSink log, QObject *parent)
    : QObject(parent), api_(api), log_(std::move(log))
{
    if (api_ != nullptr)
        device_ = api_->create();
}

Communication::~Communication()
{
    if (api_ != nullptr && device_ != nullptr) {
        api_->close(device_);
        api_->destroy(device_);
    }
}

void Communication::log(const QString &line) const
{
    if (log_)
        log_("Communication.cpp", line);
}

bool Communication::nameIsOstra()
{
    char name[256] = {};
    return api_->deviceName(device_, name, int(sizeof name)) != 0 && QString::fromUtf8(name).contains(QLatin1String("Ostra"));
}

void Communication::enumerate(QList<USBDeviceData> &out)
{
    if (!available())
        return;
    const int count = api_->deviceCount(device_);
    for (int i = 0; i < count; ++i) {
        // A scanner found earlier is only asked whether it is still open; open is tried while
        // opened_ is false, so after the start or after close.
        const bool open = opened_ ? api_->isOpen(device_) != 0 : api_->open(device_, i) != 0;
        if (open && nameIsOstra()) {
            USBDeviceData data;
            // OstraUSB and kovo2Communication test for this fixed name to take the controller
            // path. The search ends at the first match, so at most one such entry is added.
            data.attributes.SerialNumber = QStringLiteral("Ostra_CY");
            out.append(data);
            opened_ = true;
            return;
        }
    }
}

bool Communication::isPresent()
{
    if (!available())
        return false;
    // A fresh open is the proof of presence: the device is reset, closed and searched for again,
    // and on true it stays open.
    api_->reset(device_);
    api_->close(device_);
    const int count = api_->deviceCount(device_);
    for (int i = 0; i < count; ++i)
        if (api_->open(device_, i) != 0 && nameIsOstra())
            return true;
    return false;
}

void Communication::close()
{
    opened_ = false;
    if (!available())
        return;
    api_->reset(device_);
    api_->close(device_);
}

void Communication::read(bool &ok, int &length, QByteArray &out)
{
    ok = false;
    if (!available())
        return;
    unsigned char buffer[kPacket];
    int got = kPacket;
    if (api_->bulkIn(device_, buffer, &got, kTimeoutMs) != 0 && got > 0 && got <= kPacket) {
        ok = true;
        length = got;
        out.append(reinterpret_cast<const char *>(buffer), got);
    } else {
        log(QStringLiteral("read(),length = %1").arg(got));
    }
}

void Communication::write(bool &ok, const QByteArray &frame)
{
    ok = false;
    if (!available())
        return;
    QByteArray transfer = frame.left(kOutTransfer);
    // Each transfer is 512 bytes long: a 12-byte frame is followed by 500 zeros.
    transfer.append(QByteArray(kOutTransfer - transfer.size(), '\0'));
    ok = api_->bulkOut(device_, reinterpret_cast<const unsigned char *>(transfer.constData()), kOutTransfer, kTimeoutMs) != 0;
    if (!ok)
        log(QStringLiteral("write(),length = %1").arg(kOutTransfer));
}
