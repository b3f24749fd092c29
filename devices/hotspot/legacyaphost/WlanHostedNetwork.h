#pragma once
// The access-point advertiser of LegacyApHost and what it reports to its listener.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace quillon::platform {
class ApAdvertiser;
}

// The error every failed platform call raises: its message and its code.
class WlanHostedNetworkException : public std::exception {
public:
    WlanHostedNetworkException(std::string message, std::int32_t code) : m_message(std::move(message)), m_code(code) {}
    const char *what() const noexcept override { return m_message.c_str(); }
    std::int32_t code() const { return m_code; }

private:
    std::string m_message;
    std::int32_t m_code;
};

class IWlanHostedNetworkListener {
public:
    virtual ~IWlanHostedNetworkListener() = default;
    virtual void OnPeerConnected(const QString &remoteHostName) = 0;
    virtual void OnSoftApStarted() = 0;
    virtual void OnSoftApStopped(const QString &message) = 0;
    virtual void OnSoftApAborted(const QString &reason) = 0;
    virtual void OnAsyncMethodError(const QString &message) = 0;
    virtual void OnStatusText(const QString &text) = 0;
};

class WlanHostedNetworkAdvertiser {
public:
    WlanHostedNetworkAdvertiser();
    ~WlanHostedNetworkAdvertiser();

    // Whether the access-point backend can be reached.
    static bool backendAvailable();

    void setListener(IWlanHostedNetworkListener *listener) { m_listener = listener; }
    void setSsid(const QString &ssid) { m_ssid = ssid; }
    void setPassphrase(const QString &passphrase) { m_passphrase = passphrase; }

    // Opens the access point; throws WlanHostedNetworkException on failure.
    void Start();
    // Drops the publisher and every connected device.
    void Reset();

    // Platform events.
    void OnStatusChanged(int status, int reason);
    void OnConnectionRequested(const QString &peer);
    void OnDeviceError(int code);

    // Reason texts of an aborted advertisement (1 radio off, 2 resource in use, other).
    static QString abortReason(int reason);

private:
    std::unique_ptr<quillon::platform::ApAdvertiser> m_publisher;
    QStringList m_connectedDevices;
    std::optional<QString> m_ssid;
    std::optional<QString> m_passphrase;
    IWlanHostedNetworkListener *m_listener = nullptr;
};
