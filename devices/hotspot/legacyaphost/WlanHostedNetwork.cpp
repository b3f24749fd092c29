#include "WlanHostedNetwork.h"

#include <quillon/platform/qt/HotspotPlatform.h>

using quillon::platform::ApAdvertiser;

namespace {
constexpr std::int32_t kClassNotRegistered = std::int32_t(0x80040154);
}

WlanHostedNetworkAdvertiser::WlanHostedNetworkAdvertiser() = default;

WlanHostedNetworkAdvertiser::~WlanHostedNetworkAdvertiser()
{
    if (m_publisher)
        m_publisher->stop();
    Reset();
}

bool WlanHostedNetworkAdvertiser::backendAvailable()
{
    ApAdvertiser probe;
    return probe.open();
}

void WlanHostedNetworkAdvertiser::Reset()
{
    m_publisher.reset();
    m_connectedDevices.clear();
}

void WlanHostedNetworkAdvertiser::Start()
{
    Reset();
    m_publisher = std::make_unique<ApAdvertiser>();
    if (!m_publisher->open())
        throw WlanHostedNetworkException("ActivateInstance for LegacyApHostAdvertisementPublisher failed",
                                         kClassNotRegistered);
    if (!m_ssid || !m_passphrase)
        throw WlanHostedNetworkException(!m_ssid ? "Get SSID for LegacyApHostLegacySettings failed"
                                                 : "Get Passphrase for LegacyApHostLegacySettings failed",
                                         kClassNotRegistered);
    ApAdvertiser::Handlers handlers;
    handlers.status = [this](ApAdvertiser::Status s, int reason) {
        OnStatusChanged(s == ApAdvertiser::Status::Started ? 1 : s == ApAdvertiser::Status::Stopped ? 2 : 3, reason);
    };
    handlers.peer = [this](const QString &peer) { OnConnectionRequested(peer); };
    handlers.error = [this](int code) { OnDeviceError(code); };
    const int code = m_publisher->publish(*m_ssid, *m_passphrase, handlers);
    if (code != 0)
        throw WlanHostedNetworkException("Start LegacyApHostAdvertisementPublisher failed", code);
}

QString WlanHostedNetworkAdvertiser::abortReason(int reason)
{
    switch (reason) {
    case 1:
        return QStringLiteral("Advertisement aborted, Wi-Fi radio is turned off");
    case 2:
        return QStringLiteral("Advertisement aborted, Resource In Use");
    default:
        return QStringLiteral("Advertisement aborted, unknown reason");
    }
}

void WlanHostedNetworkAdvertiser::OnStatusChanged(int status, int reason)
{
    if (!m_listener)
        return;
    switch (status) {
    case 1:
        m_listener->OnStatusText(QStringLiteral("Connection Listener is ready"));
        m_listener->OnSoftApStarted();
        break;
    case 2:
        m_listener->OnSoftApStopped(QStringLiteral("Advertisement stopped"));
        break;
    case 3:
        m_listener->OnSoftApAborted(abortReason(reason));
        break;
    default:
        break;
    }
}

void WlanHostedNetworkAdvertiser::OnConnectionRequested(const QString &peer)
{
    if (m_listener)
        m_listener->OnStatusText(QStringLiteral("Connection Requested..."));
    m_connectedDevices.append(peer);
    if (m_listener)
        m_listener->OnPeerConnected(peer);
}

void WlanHostedNetworkAdvertiser::OnDeviceError(int code)
{
    if (m_listener)
        m_listener->OnAsyncMethodError(QStringLiteral("From ID Async for LegacyApHostDevice failed: ")
                                       + QString::number(code));
}
