#pragma once
// The wireless side of the workstation: adapters with their kind and hardware address, the
// probe that sends a frame and reads one reply, and the access point (hosted-network command
// texts, the access-point advertiser, the system version the hotspot code switches on).
//
// Adapters come from QUILLON_FAKE_ADAPTERS (a JSON file, re-read at every call) when it is set,
// else from the system. The access point is reached only through a backend named by
// QUILLON_SOFTAP (the folder of a simulated access point); without one the version is Other and
// nothing is opened. QUILLON_NET_SCOPE=loopback applies to every listing and probe here.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace quillon::platform {

enum class AdapterKind { Other = 0, Ethernet = 6, Wireless = 71 };

struct KindAdapter {
    QString name;
    AdapterKind kind = AdapterKind::Other;
    QByteArray hardwareAddress;  // the address bytes (may be empty)
    bool loopback = false;
    QStringList ipv4;            // dotted IPv4 addresses, "0.0.0.0" when none is assigned yet
};

struct AdapterListing {
    bool readable = false;       // false: the list cannot be read
    QList<KindAdapter> adapters;
};

// The adapters with kind and hardware address, scope applied. Under the loopback scope an
// adapter that holds an assigned address outside 127.0.0.0/8 is left out; 0.0.0.0 is kept.
AdapterListing kindAdapters();

// Parses the fake adapter file's JSON: {"error": bool, "adapters": [{"name", "kind":
// "wireless"|"ethernet"|"other", "loopback": bool, "mac": "00-1A-2B-..", "addresses": [..]}]}.
// Text that is not such an object reads as a list that cannot be read.
AdapterListing parseFakeAdapters(const QByteArray &json);
// Hardware address text with '-' or ':' between byte pairs -> bytes ("" for anything else).
QByteArray parseHardwareAddress(const QString &text);

// Connects to (address, port) within connectMs, sends frame and receives once (at most 1024
// bytes) with ioMs for each. connected is false when no connection was made; reply holds what
// arrived (empty on time-out, error or close).
struct ExchangeResult {
    bool connected = false;
    QByteArray reply;
};
ExchangeResult tcpExchange(const QString &address, quint16 port, const QByteArray &frame, int connectMs,
                           int ioMs);
using ExchangeFunction = std::function<ExchangeResult(const QString &, quint16, const QByteArray &, int, int)>;
// Installs a fake used instead of real connections; the scope check still applies first.
void setTcpExchange(ExchangeFunction exchange);

// The system version the hotspot code chooses its means by.
enum class HotspotOs { Win7, Win8, Win8_1, Win10, Other };
HotspotOs hotspotOs();

// Hands one hosted-network command text to the backend (never to a shell). False when there
// is no backend, it did not answer within timeoutMs, or it refused the text.
bool runHostedNetworkCommand(const QString &text, int timeoutMs);

// The access-point program's advertiser. Events arrive on a thread of the advertiser's own.
class ApAdvertiser {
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

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace quillon::platform
