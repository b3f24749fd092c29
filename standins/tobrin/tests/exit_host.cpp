// A host of Tobrin.so that connects its detector, goes on for a while and ends without
// destroying it:
//   tobrin_exit_host CORE WORKDIR LINGER_MS
// Exits with 0 once connected (the core has to end the detector on its own), 3 when the
// connect failed, 1 when the core cannot be loaded or made.
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "fpd/HostCore.h"

namespace {

std::mutex g_lock;
std::condition_variable g_ended;
int g_end = 0;  // the connect's end event

void onEvent(int, int event, int, const char *, int param, int, int, void *) {
    if (param != 2 || (event != 4 && event != 5)) return;
    std::lock_guard<std::mutex> g(g_lock);
    g_end = event;
    g_ended.notify_all();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) return 2;
    const fpd::HostCore core(argv[1]);
    int handle = 0;
    if (!core.ok() || core.create(argv[2], &onEvent, &handle) != 0) return 1;
    if (core.invoke(handle, 2, nullptr, 0) != 1) return 3;
    std::unique_lock<std::mutex> g(g_lock);
    g_ended.wait_for(g, std::chrono::seconds(60), [] { return g_end != 0; });
    std::printf("connect ended with event %d\n", g_end);
    g.unlock();
    // The host's own work after the connect; the detector's threads run on meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
    return g_end == 4 ? 0 : 3;  // no Destroy
}
