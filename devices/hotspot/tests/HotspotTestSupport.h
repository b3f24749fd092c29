#pragma once
// Test helpers: a segment of our own in 127.0.0.0/8, the simulated access point, simulated
// devices (each ended with the test, an unclean end failing it) and the data folder with
// IPsetting.ini.
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <quillon/testing/TestProcess.h>

namespace hotspottest {

// "127.a.b": a /24 segment derived from the process id, so parallel tests never share one.
QString ownSegment();

// The data folder: <tmp>/data with Wifi/wifi/win10/.
struct DataDir {
    QTemporaryDir tmp;
    QString path() const { return tmp.path() + QStringLiteral("/data"); }
    QString wifiDir() const { return path() + QStringLiteral("/Wifi/wifi/win10"); }
    DataDir();
    // Writes IPsetting.ini groups: keys "WirelessIPs/IP0" etc.
    void writeIps(const QList<QPair<QString, QString>> &values);
    void writePassphrase(const QString &passphrase);
};

// SoftApSim in its own folder; sets QUILLON_SOFTAP and QUILLON_FAKE_ADAPTERS while it lives.
class SoftAp {
public:
    explicit SoftAp(const QStringList &args);
    ~SoftAp();
    bool running() const { return m_ok; }
    QString dir() const { return m_dir.path(); }
    QString adapterFile() const { return m_dir.path() + QStringLiteral("/adapters.json"); }
    // Runs "SoftApSim --dir DIR ctl <words>"; true when answered ok.
    bool ctl(const QStringList &words) const;
    // The log lines starting with prefix.
    QStringList log(const QString &prefix = QString()) const;

private:
    QTemporaryDir m_dir;
    quillon::testing::TestProcess m_process{QStringLiteral("SoftApSim")};
    bool m_ok = false;
};

// KovoSim with devices "127.a.b.c=device|zero|close|silent|slow|http" on port 12357.
class KovoSim {
public:
    explicit KovoSim(const QStringList &devices);
    bool running() const { return m_ok; }

private:
    quillon::testing::TestProcess m_process{QStringLiteral("KovoSim")};
    bool m_ok = false;
};

// The path of a built program.
QString program(const QString &name);

}  // namespace hotspottest
