#pragma once
// The workstation's side of the Kovo wireless devices: keeps the hotspot (or the configured
// network) up, searches the network's /24 segment for devices on port 12357 and hands out the
// state, the hotspot name and the answering addresses.
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

#if defined(HOTSPOTMODE_LIBRARY)
#define HOTSPOTMODE_EXPORT Q_DECL_EXPORT
#else
#define HOTSPOTMODE_EXPORT Q_DECL_IMPORT
#endif

class QTimer;
class MyCheckWirelessThread;
class MySearchDeviceThread;

// State codes of WIFIData::state.
enum HotspotState {
    HOTSPOT_UP = 16,          // a wireless adapter holds a listed hotspot address
    HOTSPOT_OPEN_FAILED = 17, // the hotspot could not be opened, or the adapters cannot be read
    HOTSPOT_NO_ADAPTER = 18,  // no wireless adapter
    NETWORK_FOUND = 20,       // connect types 1 and 2: an adapter address matches
    NETWORK_MISSING = 21,     // connect types 1 and 2: no match for more than 10 checks
    NETWORK_SEARCHING = 22,   // no match yet
};

struct WIFIData {
    int state = NETWORK_SEARCHING;
    QString ssid = QStringLiteral("null");
    QStringList deviceIPs;  // in answer order
};

class HOTSPOTMODE_EXPORT HotspotMode : public QObject {
    Q_OBJECT
public:
    HotspotMode();
    ~HotspotMode() override;

    // Called once, on the thread that will own the object. connectType: 0 open a hotspot, 1 a
    // listed workstation address, 2 a listed /24 segment. maxThreadCount: probes at once.
    // connectOnly: a bare connect instead of the probe frame.
    void init(QString dataPath, QString logoType, int connectType, int maxThreadCount, bool connectOnly);
    // A copy of the current record; callable from any thread.
    WIFIData getWifiState();
    // Drops the address from the list; the next search pass probes it again.
    void removeIP(QString ip);

signals:
    void sig_removeIP(QString ip);

private slots:
    void slot_CheckWirelessTimer();
    void slot_mySearchDeviceThreadDone();
    void slot_checkWifi(int state, QString ssid, QString ip);
    void slot_addIP(QString ip);

private:
    QString getNetworkSegment(QString ip);
    void startPass();

    MyCheckWirelessThread *m_checkThread = nullptr;
    MySearchDeviceThread *m_searchThread = nullptr;
    QTimer *m_checkTimer = nullptr;
    QByteArray m_qstrPath;
    QString m_qstrlogoType;
    WIFIData m_wifiData;
    bool m_searching = false;
    bool m_passDue = false;  // a pass ended; the next one starts at the next check tick
    QReadWriteLock m_lock;
};
