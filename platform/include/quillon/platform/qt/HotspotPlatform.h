#pragma once
// The wireless side of the workstation: the probe that sends a frame and reads one reply, and
// the access point (hosted-network command texts, the access-point advertiser, the system
// version the hotspot code switches on). Adapters with their kind come from NetAdapters.h.
//
// The access point is reached only through a backend named by QUILLON_SOFTAP (the folder of a
// simulated access point); without one the version is Other and nothing is opened.
// QUILLON_NET_SCOPE=loopback applies to every probe here.
#include "quillon/platform/Export.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace quillon::platform {

// Connects to (address, port) within connectMs, sends frame and receives once (at most 1024
// bytes) with ioMs for each. connected is false when no connection was made; reply holds what
// arrived (empty on time-out, error or close).
struct ExchangeResult {
    bool connected = false;
    QByteArray reply;
};
QUILLON_PLATFORM_EXPORT ExchangeResult tcpExchange(const QString &address, quint16 port, const QByteArray &frame,
                                                   int connectMs, int ioMs);
using ExchangeFunction = std::function<ExchangeResult(const QString &, quint16, const QByteArray &, int, int)>;
// Installs a fake used instead of real connections; the scope check still applies first.
QUILLON_PLATFORM_EXPORT void setTcpExchange(ExchangeFunction exchange);

// The system version the hotspot code chooses its means by.
enum class HotspotOs { Win7, Win8, Win8_1, Win10, Other };
QUILLON_PLATFORM_EXPORT HotspotOs hotspotOs();

// Hands one hosted-network command text to the backend (never to a shell). False when there
// is no backend, it did not answer within timeoutMs, or it refused the text.
QUILLON_PLATFORM_EXPORT bool runHostedNetworkCommand(const QString &text, int timeoutMs);

// The backend speaks in lines. takeBackendLine takes the first whole line (without its '\n')
// off the front of what has arrived: Line when one was there, More while the bytes so far end
// inside a line, TooLong once a line runs past kBackendLineLimit bytes (the backend is then
// broken: nothing more is read from it).
constexpr int kBackendLineLimit = 4096;
enum class BackendLine { Line, More, TooLong };
QUILLON_PLATFORM_EXPORT BackendLine takeBackendLine(QByteArray &arrived, QByteArray &line);

// The access-point program's advertiser. Events arrive on a thread of the advertiser's own.
class QUILLON_PLATFORM_EXPORT ApAdvertiser {
public:
    enum class Status { Started, Stopped, Aborted };
    struct Handlers {
        std::function<void(Status, int reason)> status;  // reason: 1 radio off, 2 in use, other
        std::function<void(const QString &peer)> peer;
        std::function<void(int code)> error;
    };
    ApAdvertiser();
    ~ApAdvertiser();
    ApAdvertiser(const ApAdvertiser &) = delete;
    ApAdvertiser &operator=(const ApAdvertiser &) = delete;

    // Opens the backend; false when there is none or it cannot be reached.
    bool open();
    // Publishes ssid with passphrase; events go to handlers. Returns 0, or the backend's error
    // code when the start failed.
    int publish(const QString &ssid, const QString &passphrase, Handlers handlers);
    // Stops publishing (also done by the destructor).
    void stop();
    // Hands one event line of the backend to handlers, as the advertiser's thread does.
    static void deliver(const QByteArray &event, const Handlers &handlers);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace quillon::platform
