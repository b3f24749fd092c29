// CPU time against wall time while the library waits for a 3 s exposure answer from rqsim,
// and the same for a spinning wait on the port's queue, for comparison.
//   rq_wait_cpu [--check] RQSIM_PROGRAM
// Exits 1 when the library's ratio is above 0.05. --check (the tests' run): one exposure answered
// after 300 ms, its figure printed and not judged, no spinning comparison.
#include "RqSimProcess.h"
#include "quillon/platform/SerialPort.h"
#include "rq/RQDetector.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <thread>

namespace {

std::atomic<int> g_last{0};
std::atomic<bool> g_seen[16];
int onEvent(int e)
{
    g_last = e;
    if (e >= 0 && e < 16)
        g_seen[e] = true;
    return 0;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool waitFor(int event, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!g_seen[event] && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return g_seen[event];
}

}  // namespace

int main(int argc, char **argv)
{
    const bool check = argc > 1 && std::string(argv[1]) == "--check";
    if (argc < 2 + (check ? 1 : 0)) {
        std::fprintf(stderr, "usage: rq_wait_cpu [--check] RQSIM_PROGRAM\n");
        return 2;
    }
    const char *simProgram = argv[check ? 2 : 1];
    char tmpl[] = "/tmp/rqcpuXXXXXX";
    const std::string dir = mkdtemp(tmpl);
    setenv("QUILLON_SERIAL_DIR", dir.c_str(), 1);
    std::ofstream(dir + "/DetectorCfg.ini") << "[Detector_setting]\nimagewidth=20\nimageHeigth=10\nimagebit=16\n";
    RqSimProcess sim(simProgram, dir + "/COM7",
                     {"--width", "20", "--height", "10", "--bits", "16", "--expose-delay", check ? "300" : "3000"});
    RegisterEventCallBack(onEvent);
    if (!RQD_InitDetector(dir.c_str()) || !waitFor(1, std::chrono::seconds(5))) {
        std::fprintf(stderr, "no link\n");
        return 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    RQD_SetCalibrationEnable(0);
    const double cpu0 = cpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    if (!RQD_Expose() || !waitFor(5, std::chrono::seconds(10))) {
        std::fprintf(stderr, "no exposure answer\n");
        return 2;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double ratio = (cpuSeconds() - cpu0) / wall;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    RQD_ReleaseDetector();

    // The spinning form: query the queue without sleeping for 3 s.
    quillon::platform::SerialPort port;
    double spin = -1;
    if (!check && port.open(dir + "/COM7")) {
        const double c0 = cpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - w0 < std::chrono::seconds(3) && port.queued() < 512) {
        }
        spin = (cpuSeconds() - c0) / std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    }
    std::printf("exposure wait: %.2f s wall, CPU/wall %.4f (limit 0.05)\nspinning wait: CPU/wall %.4f\n", wall, ratio, spin);
    const bool simulatorClean = sim.stop();
    std::remove((dir + "/DetectorCfg.ini").c_str());
    std::remove((dir + "/COM7.frames.log").c_str());
    rmdir(dir.c_str());
    if (!simulatorClean)
        return 2;
    return check || ratio <= 0.05 ? 0 : 1;
}
