#pragma once
// Pieces shared by the check, the search, the hotspot start-up and the tray program.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <quillon/platform/qt/NetAdapters.h>

namespace hotspot {

// Port of the Kovo devices.
constexpr quint16 kDevicePort = 12357;
// The default hotspot passphrase.
inline QString defaultPassphrase() { return QStringLiteral("kelp5870"); }

// The hotspot name made from an adapter's hardware address: each byte as two upper-case hex
// digits, the last digit dropped; "..." instead with threeDots; prefix "MoxenScanner@" for
// logo type "2", else "Kovo@". An address of more than 8 bytes counts by its first 8; an
// empty one gives the prefix alone.
QString makeSSID(const QByteArray &hardwareAddress, const QString &logoType, bool threeDots);

// The adapter's IPv4 address texts; "0.0.0.0" for an adapter that has none assigned.
QStringList ipv4Addresses(const quillon::platform::NetAdapter &adapter);

// Whether a reply to the probe frame is a device's: it begins with a message type of the device
// protocol (13, or 16 to 28), and when a length follows, the length is not negative.
bool isDeviceReply(const QByteArray &reply);

// First three dot-separated parts joined by "."; a text with fewer parts comes back whole.
QString networkSegment(const QString &ip);

// "<dataPath>/Wifi/wifi/win10/<name>", or the relative "Wifi/wifi/win10/<name>" for an empty
// data path.
QString wifiFile(const QString &dataPath, const QString &name);

// WIFI/passphrase of "<dataPath>/Wifi/wifi/win10/setting.ini", "kelp5870" when missing.
QString passphrase(const QString &dataPath);

// Log line under a tag: tag, message, value on the Qt info channel.
void log(const char *tag, const QString &message, const QString &value = QString());

}  // namespace hotspot
