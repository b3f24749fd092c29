// TobrinRun: one command line drives a detector through the SDK core Tobrin.so.
//   TobrinRun WORKDIR [--wait MS] CMD[:P1,P2,...] ...
// Creates the detector from WORKDIR, invokes each command with its integer parameters (waiting
// for the command's task to end when it answers 1), prints every event, and writes each image
// event as a 16-bit PGM file "image-<n>.pgm" in the current folder.
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "fpd/HostCore.h"
#include "fpd/Records.h"

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
std::vector<int> g_ended;  // commands whose task ended
int g_images = 0;

void writePgm(const fpd::FpdImageRecord &image) {
    if (!image.pixels || image.bytesPerPixel != 2 || image.width == 0 || image.height == 0) return;
    const std::string name = "image-" + std::to_string(++g_images) + ".pgm";
    FILE *f = std::fopen(name.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P5\n%u %u\n65535\n", image.width, image.height);
    const auto *px = static_cast<const uint16_t *>(image.pixels);
    std::vector<uint8_t> row(image.width * 2);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {  // PGM samples are big-endian
            const uint16_t v = px[y * image.width + x];
            row[2 * x] = static_cast<uint8_t>(v >> 8);
            row[2 * x + 1] = static_cast<uint8_t>(v);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
    std::printf("  wrote %s (%ux%u)\n", name.c_str(), image.width, image.height);
}

void onEvent(int detectorId, int event, int level, const char *text, int param, int error, int length, void *data) {
    std::lock_guard<std::mutex> g(g_lock);
    std::printf("event %d (detector %d, level %d): %s param=%d error=%d\n", event, detectorId, level,
                text ? text : "", param, error);
    if ((event == 1001 || event == 1002 || event == 1012) && data && length >= static_cast<int>(sizeof(fpd::FpdImageRecord)))
        writePgm(*static_cast<const fpd::FpdImageRecord *>(data));
    if (event == 4 || event == 5 || event == 6) g_ended.push_back(param);
    std::fflush(stdout);
    g_changed.notify_all();
}

int usage() {
    std::fprintf(stderr, "usage: TobrinRun WORKDIR [--wait MS] CMD[:P1,P2,...] ...\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    const std::string self = argv[0];
    const std::string folder = self.find('/') == std::string::npos ? std::string("./") : self.substr(0, self.rfind('/') + 1);
    fpd::HostCore core((folder + "Tobrin.so").c_str());
    if (!core.loaded()) core = fpd::HostCore("Tobrin.so");
    if (!core.loaded()) {
        std::fprintf(stderr, "cannot load Tobrin.so: %s\n", dlerror());
        return 1;
    }
    const auto create = core.create;
    const auto destroy = core.destroy;
    const auto invoke = core.invoke;
    const auto errInfo = core.getErrInfo;
    if (!core.ok()) {
        std::fprintf(stderr, "Tobrin.so lacks its entry points\n");
        return 1;
    }
    int handle = 0;
    const int created = create(argv[1], &onEvent, &handle);
    if (created != 0) {
        fpd::ErrInfo e{};
        errInfo(created, &e);
        std::fprintf(stderr, "Create failed: %d %s\n", created, e.text);
        return 1;
    }
    int waitMs = 30000;
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--wait" && i + 1 < argc) {
            waitMs = std::atoi(argv[++i]);
            continue;
        }
        const size_t colon = arg.find(':');
        const int cmd = std::atoi(arg.substr(0, colon).c_str());
        std::vector<fpd::CmdParam> params;
        if (colon != std::string::npos) {
            size_t at = colon + 1;
            while (at <= arg.size()) {
                const size_t comma = arg.find(',', at);
                fpd::CmdParam p{};
                p.kind = fpd::kParamValue;
                p.value.intValue = std::atoi(arg.substr(at, comma - at).c_str());
                params.push_back(p);
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
        }
        size_t ended;
        {
            std::lock_guard<std::mutex> g(g_lock);
            ended = g_ended.size();
        }
        const int rc = invoke(handle, cmd, params.empty() ? nullptr : params.data(), static_cast<int>(params.size()));
        fpd::ErrInfo e{};
        errInfo(rc, &e);
        std::printf("Invoke %d -> %d %s\n", cmd, rc, rc == 1 ? "(task pending)" : e.text);
        std::fflush(stdout);
        if (rc == 1) {
            std::unique_lock<std::mutex> g(g_lock);
            const bool done = g_changed.wait_for(g, std::chrono::milliseconds(waitMs), [&] {
                for (size_t k = ended; k < g_ended.size(); ++k)
                    if (g_ended[k] == cmd) return true;
                return false;
            });
            if (!done) {
                std::printf("command %d: no end within %d ms\n", cmd, waitMs);
                status = 1;
            }
        } else if (rc != 0) {
            status = 1;
        }
    }
    destroy(handle);
    return status;
}
