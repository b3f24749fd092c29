// LegacyApHost SSID: opens the workstation's access point under SSID and holds it for 24 hours.
#include "SimpleConsole.h"

#include <QApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT end the hold, and a notice box shown meanwhile: the program ends as at the
// end of its hold, with 0. Also when they come while it starts.
std::mutex g_consoleMutex;
SimpleConsole *g_console = nullptr;
bool g_stopAsked = false;
int g_stopPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const int saved = errno;
    const char one = 1;
    if (::write(g_stopPipe[1], &one, 1) < 0) {
    }
    errno = saved;
}

void endHoldOnStopSignals()
{
    if (::pipe2(g_stopPipe, O_CLOEXEC) != 0)
        return;
    std::thread([] {
        char one = 0;
        while (::read(g_stopPipe[0], &one, 1) != 1)
            if (errno != EINTR)
                return;
        std::lock_guard<std::mutex> lock(g_consoleMutex);
        g_stopAsked = true;
        if (g_console) {
            g_console->stop();
            // Ends the box's loop if one is shown, and any shown later.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                                      Qt::QueuedConnection);
        }
    }).detach();
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char **argv)
{
    endHoldOnStopSignals();
    if (!WlanHostedNetworkAdvertiser::backendAvailable()) {
        std::printf("Failed to initialize Windows Runtime\n");
        return 1;
    }
    QApplication app(argc, argv);
    {
        SimpleConsole console(QCoreApplication::applicationDirPath());
        {
            std::lock_guard<std::mutex> lock(g_consoleMutex);
            if (g_stopAsked)
                return 0;
            g_console = &console;
        }
        const QStringList args = QCoreApplication::arguments();
        if (args.size() > 1)
            console.StartSoftAp(args.at(1));
        std::lock_guard<std::mutex> lock(g_consoleMutex);
        g_console = nullptr;
    }
    return 0;
}
