/*
 * Drives the simulated scanners with text commands and wraps one manager so that a test can step
 * it poll by poll on its own thread. Commands go straight to the simulator's control function,
 * while scanner answers come back through a signal that each poll gives the event loop a chance to
 * deliver. The control function and the raw-scan root are shared by the whole process, so
 * testOptions() has to run before the raw-scan folder is read.
 */
#include "SimHarness.h"

#include <ostralink/kovo2Communication.h>

#include <QCoreApplication>
#include <QDir>

#include <dlfcn.h>

#include <cstdlib>

namespace ostratest {

namespace {
OstraUsbSimControlFn controlFn()
{
    // Looked up once per process; a failed load is kept as null too. The library is never closed,
    // so the pointer stays valid.
    static OstraUsbSimControlFn fn = [] {
        const std::string folder = std::string(QUILLON_SIM_BIN_DIR) + "/standins/ostrausb/";
        void *h = dlopen((folder + "ftd2xx.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        return h == nullptr ? nullptr : reinterpret_cast<OstraUsbSimControlFn>(dlsym(h, "OstraUsbSim_Control"));
    }();
    return fn;
}
}  // namespace

void useSimulator()
{
    // The final 1 overwrites a path set by an earlier test.
    setenv("QUILLON_MODULE_PATH", (std::string(QUILLON_SIM_BIN_DIR) + "/standins/ostrausb").c_str(), 1);
    sim("reset");
}

std::string sim(const std::string &line)
{
    OstraUsbSimControlFn fn = controlFn();
    return fn == nullptr ? std::string("error: no simulator") : std::string(fn(line.c_str()));
}

namespace {
QString gRoot;
}

QString rawScanFolder()
{
    return gRoot + QStringLiteral("/OstraSrcImage/");
}

QStringList rawScans()
{
    return QDir(rawScanFolder()).entryList(QDir::Files);
}

OstraLinkOptions testOptions()
{
    static int made = 0;
    OstraLinkOptions options;
    // The first call gives data1, the second data2, and the root moves along with it.
    gRoot = QDir::currentPath() + QStringLiteral("/data%1").arg(++made);
    options.rawScanRoot = gRoot;
    options.emptyReadPauseMs = 1;
    return options;
}

Manager::Manager(OstraLinkOptions options, int versionNumber, int checkIntervalMs, int checkCount)
    : usb(new OstraUSB(versionNumber, checkIntervalMs, checkCount, options))
{
    QObject::connect(usb.get(), &OstraUSB::SendGetUSBStatusFromOstra, usb.get(),
                     [this](const QStringList &n, const QVector<USBDeviceData> &r) {
                         names = n;
                         results = r;
                         seen += r;
                     });
}

Manager::~Manager() = default;

void Manager::poll()
{
    usb->ReceiveGetUSBStatus();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

bool Manager::pollUntil(int status, int limit)
{
    for (int i = 0; i < limit; ++i) {
        poll();
        for (const USBDeviceData &d : results)
            if (d.state.status == status)
                return true;
    }
    return false;
}

// The empty poll that ends the loop is itself the first silent one. The fault stays on afterwards.
void Manager::quiet(const QString &name)
{
    sim("fault " + name.toStdString() + " silent on");
    for (int i = 0; i < 5; ++i) {
        poll();
        if (results.isEmpty())
            return;
    }
}

kovo2Communication *Manager::link(const QString &name) const
{
    for (kovo2Communication *l : usb->links())
        if (l->deviceData.attributes.SerialNumber == name)
            return l;
    return nullptr;
}

}  // namespace ostratest
