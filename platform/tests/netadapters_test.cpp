#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <cstdlib>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "quillon/platform/qt/NetAdapters.h"

using namespace quillon::platform;

namespace {

struct ScopeGuard {
    ~ScopeGuard()
    {
        setAdapterSource({});
        setArpSource({});
        setTcpProbe({});
        ::setenv("QUILLON_NET_SCOPE", "loopback", 1);
    }
};

NetAdapter adapter(const QString &name, bool loopback, QList<AdapterAddress> addresses)
{
    NetAdapter a;
    a.name = name;
    a.up = a.running = a.canBroadcast = a.canMulticast = true;
    a.loopback = loopback;
    a.addresses = addresses;
    return a;
}

}  // namespace

TEST(NetAdapters, LoopbackScopeKeepsOnlyLoopbackAdaptersAndAddresses)
{
    ScopeGuard guard;
    setAdapterSource([] {
        return QList<NetAdapter>{
            adapter("lo", true, {{"127.0.0.1", "255.0.0.0", true}, {"::1", "", false}}),
            adapter("eth0", false, {{"192.168.1.20", "255.255.255.0", true}}),
            adapter("fake0", false, {{"127.1.0.7", "255.255.255.0", true}}),
            adapter("mixed", false, {{"127.1.0.8", "255.255.255.0", true}, {"10.0.0.2", "255.0.0.0", true}}),
        };
    });
    ::setenv("QUILLON_NET_SCOPE", "loopback", 1);
    QStringList names;
    for (const NetAdapter &a : networkAdapters())
        names << a.name + ":" + QString::number(a.addresses.size());
    EXPECT_EQ(names, (QStringList{"lo:1", "fake0:1"}));

    ::setenv("QUILLON_NET_SCOPE", "open", 1);
    EXPECT_EQ(networkAdapters().size(), 4);
}

TEST(NetAdapters, SystemListUnderLoopbackScopeHasOnlyLoopback)
{
    ScopeGuard guard;
    ::setenv("QUILLON_NET_SCOPE", "loopback", 1);
    for (const NetAdapter &a : networkAdapters())
        for (const AdapterAddress &address : a.addresses)
            EXPECT_TRUE(address.ip.startsWith("127.")) << address.ip.toStdString();
}

TEST(NetAdapters, HardwareAddressTable)
{
    EXPECT_EQ(parseHardwareAddress("00-1A-2B-3C-4D-5E"), QByteArray::fromHex("001A2B3C4D5E"));
    EXPECT_EQ(parseHardwareAddress("00:1a:2b:3c:4d:5e"), QByteArray::fromHex("001A2B3C4D5E"));
    EXPECT_EQ(parseHardwareAddress("AB"), QByteArray::fromHex("AB"));
    EXPECT_TRUE(parseHardwareAddress("").isEmpty());
    EXPECT_TRUE(parseHardwareAddress("00-1A-2").isEmpty());
    EXPECT_TRUE(parseHardwareAddress("01-02-03-04-05-06-07-08-09").isEmpty());
    EXPECT_TRUE(parseHardwareAddress("zz-00").isEmpty());
}

TEST(NetAdapters, FakeFileIsReReadAndScoped)
{
    ScopeGuard guard;
    ::setenv("QUILLON_NET_SCOPE", "loopback", 1);
    QTemporaryDir dir;
    const QString file = dir.path() + "/adapters.json";
    qputenv("QUILLON_FAKE_ADAPTERS", file.toLocal8Bit());
    auto write = [&](const QByteArray &json) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    };
    EXPECT_FALSE(adapterListing().readable);  // no file yet
    write(R"({"error": false, "adapters": [
        {"name": "lo", "kind": "other", "loopback": true, "addresses": ["127.0.0.1"]},
        {"name": "wlan0", "kind": "wireless", "mac": "00-1A-2B-3C-4D-5E", "addresses": ["0.0.0.0"]},
        {"name": "wlan1", "kind": "wireless", "mac": "00-1A-2B-3C-4D-5F", "addresses": ["192.168.137.1"]},
        {"name": "eth0", "kind": "ethernet", "mac": "02-00-00-00-00-01", "addresses": ["127.9.0.1"]}]})");
    AdapterListing l = adapterListing();
    ASSERT_TRUE(l.readable);
    ASSERT_EQ(l.adapters.size(), 3);  // the adapter outside the scope is hidden
    EXPECT_EQ(l.adapters[1].name, "wlan0");
    EXPECT_EQ(l.adapters[1].kind, AdapterKind::Wireless);
    EXPECT_EQ(l.adapters[1].hardwareBytes, QByteArray::fromHex("001A2B3C4D5E"));
    EXPECT_EQ(l.adapters[1].hardwareAddress, "00:1A:2B:3C:4D:5E");
    ASSERT_EQ(l.adapters[1].addresses.size(), 1);
    EXPECT_EQ(l.adapters[1].addresses[0].ip, "0.0.0.0");
    EXPECT_EQ(l.adapters[2].kind, AdapterKind::Ethernet);
    EXPECT_EQ(l.adapters[0].kind, AdapterKind::Other);
    EXPECT_EQ(int(AdapterKind::Wireless), 71);
    EXPECT_EQ(int(AdapterKind::Ethernet), 6);
    EXPECT_EQ(networkAdapters().size(), 3);  // the plain list reads the same file

    // the file is re-read at every call
    write(R"({"error": false, "adapters": [
        {"name": "lo", "kind": "other", "loopback": true, "addresses": ["127.0.0.1"]}]})");
    EXPECT_EQ(adapterListing().adapters.size(), 1);

    // an installed source comes before the file
    setAdapterSource([] { return QList<NetAdapter>{adapter("src0", false, {{"127.2.0.1", "255.255.255.0", true}})}; });
    ASSERT_EQ(networkAdapters().size(), 1);
    EXPECT_EQ(networkAdapters()[0].name, "src0");
    setAdapterSource({});

    write(R"({"error": true, "adapters": []})");
    EXPECT_FALSE(adapterListing().readable);
    EXPECT_TRUE(networkAdapters().isEmpty());
    write("not json");
    EXPECT_FALSE(adapterListing().readable);
    qunsetenv("QUILLON_FAKE_ADAPTERS");
}

TEST(NetAdapters, SystemLoopbackIsReadableAndNotEthernet)
{
    ScopeGuard guard;
    ::setenv("QUILLON_NET_SCOPE", "loopback", 1);
    const AdapterListing l = adapterListing();
    ASSERT_TRUE(l.readable);
    bool sawLoopback = false;
    for (const NetAdapter &a : l.adapters) {
        if (!a.loopback)
            continue;
        sawLoopback = true;
        EXPECT_EQ(a.kind, AdapterKind::Other) << a.name.toStdString();  // ARPHRD_LOOPBACK
    }
    EXPECT_TRUE(sawLoopback);
}

TEST(ArpTable, ParsesLinuxTable)
{
    const QString text =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "192.168.1.5      0x1         0x2         00:1a:2b:3c:4d:5e     *        eth0\n"
        "192.168.1.9      0x1         0x0         00:00:00:00:00:00     *        eth0\n"
        "10.0.0.1         0x1         0x6         AA:BB:CC:DD:EE:FF     *        eth1\n";
    const ArpTable t = parseProcNetArp(text);
    ASSERT_EQ(t.size(), 2);
    EXPECT_EQ(t.value("192.168.1.5"), "00-1a-2b-3c-4d-5e");
    EXPECT_EQ(t.value("10.0.0.1"), "AA-BB-CC-DD-EE-FF");
}

TEST(ArpTable, ParsesWindowsShapedOutput)
{
    const QString text =
        "\r\nInterface: 192.168.1.20 --- 0xb\r\n"
        "  Internet Address      Physical Address      Type\r\n"
        "  192.168.1.1           00-11-22-33-44-55     dynamic   \r\n"
        "  192.168.1.5           00-1a-2b-3c-4d-5e     dynamic   \r\n"
        "  192.168.1.7           0a:1b:2c:3d:4e:5f     dynamic   \r\n"
        "  224.0.0.22            01-00-5e-00-00-16     static    \r\n"
        "\r\nInterface: 10.0.0.4 --- 0xc\r\n"
        "  Internet Address      Physical Address      Type\r\n"
        "  192.168.1.5           ff-ff-ff-ff-ff-ff     static    \r\n";
    const ArpTable t = parseArpOutput(text);
    EXPECT_EQ(t.value("192.168.1.1"), "00-11-22-33-44-55");
    EXPECT_EQ(t.value("192.168.1.5"), "00-1a-2b-3c-4d-5e");  // the first MAC stays
    EXPECT_EQ(t.value("192.168.1.7"), "0a-1b-2c-3d-4e-5f");  // ":" stored as "-"
    EXPECT_EQ(t.value("224.0.0.22"), "01-00-5e-00-00-16");
    EXPECT_FALSE(t.contains("192.168.1.20"));
    // An address already listed is not remembered again, so the MAC after it goes to the
    // interface address still remembered.
    EXPECT_EQ(t.value("10.0.0.4"), "ff-ff-ff-ff-ff-ff");
    EXPECT_EQ(t.size(), 5);
}

TEST(ArpTable, LoopbackScopeDropsForeignEntries)
{
    ScopeGuard guard;
    setArpSource([] { return ArpTable{{"127.0.0.2", "0a-00-00-00-00-02"}, {"192.168.1.5", "00-1a-2b-3c-4d-5e"}}; });
    ::setenv("QUILLON_NET_SCOPE", "loopback", 1);
    EXPECT_EQ(arpTable().keys(), QStringList{"127.0.0.2"});
}

TEST(TcpProbe, ConnectsOnLoopbackAndRefusesForeignTargets)
{
    ScopeGuard guard;
    ::setenv("QUILLON_NET_SCOPE", "loopback", 1);
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    EXPECT_TRUE(tcpProbe("127.0.0.1", server.serverPort(), 3000));
    server.close();
    // A port bound and held without listening: refused, and no other program can take it meanwhile.
    const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr *>(&address), &length), 0);
    EXPECT_FALSE(tcpProbe("127.0.0.1", ntohs(address.sin_port), 3000));
    ::close(held);

    int calls = 0;
    setTcpProbe([&](const QString &, quint16, int) { ++calls; return true; });
    EXPECT_FALSE(tcpProbe("192.168.1.1", 8003, 3000));
    EXPECT_FALSE(tcpProbe("example.org", 8003, 3000));
    EXPECT_TRUE(tcpProbe("127.1.0.9", 8003, 3000));
    EXPECT_EQ(calls, 1);
}
