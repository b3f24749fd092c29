// The simulated scanners for the link's tests: points the link at OstraUsbSim.so and drives
// its control function.
#pragma once

#include <ostralink/OstraUSB.h>
#include <ostrausbsim/OstraUsbSim.h>

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <string>

namespace ostratest {

// Sets QUILLON_MODULE_PATH to the simulator's folder and resets the simulator.
void useSimulator();
std::string sim(const std::string &line);

// One manager on the test thread, with its last poll's names and results.
struct Manager {
    explicit Manager(OstraLinkOptions options = {}, int versionNumber = 1017, int checkIntervalMs = 10, int checkCount = 3);
    ~Manager();
    // One poll cycle, then the link's queued sends.
    void poll();
    // Polls until a result with the status arrives (at most `limit` polls); true when it did.
    bool pollUntil(int status, int limit = 20);
    void check() { usb->check_TimerTimeOut(); }
    // Silences the scanner and polls until the answers on their way are taken: the next poll
    // is the second without an answer.
    void quiet(const QString &name);
    kovo2Communication *link(const QString &name) const;

    std::unique_ptr<OstraUSB> usb;
    QStringList names;
    QVector<USBDeviceData> results;
    QVector<USBDeviceData> seen;  // every result since the start
};

// Options for a test: raw scans under a fresh folder in the working folder, short pauses.
OstraLinkOptions testOptions();
// The files in the raw-scan folder of the last testOptions().
QStringList rawScans();
QString rawScanFolder();

}  // namespace ostratest
