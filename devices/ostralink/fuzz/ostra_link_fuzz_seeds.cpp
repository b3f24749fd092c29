// Writes seeds for ostra_link_fuzz into the folder given: what the simulated scanner sends over
// a whole short scan (idle, plate in, plate read, scanning, the scan stream) on each transport,
// read by read, in the harness's framing (transport byte, then each read as length-prefixed
// chunks, a 0 length standing for 4096 bytes).
#include <ostralink/BridgeApi.h>
#include <ostralink/ControllerApi.h>
#include <ostrausbsim/OstraUsbSim.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The loaded simulator library. It is set in main before the first symbol call and never unloaded,
// so the function pointers taken from it stay valid.
void *gSim = nullptr;

// Ends the program if the name is missing, so callers need no null check. The cast is unchecked: F
// has to match the function's real signature.
template <typename F>
F symbol(const char *name)
{
    void *p = dlsym(gSim, name);
    if (p == nullptr) {
        std::fprintf(stderr, "simulator lacks %s\n", name);
        std::exit(1);
    }
    return reinterpret_cast<F>(p);
}

// One read's bytes as harness chunks.
void frame(std::string &out, const unsigned char *data, size_t n)
{
    // A length byte holds at most 255, and only a full 4096 has the short form 0. A read of 4500
    // bytes thus becomes pieces of 4096, 255 and 149.
    for (size_t at = 0; at < n;) {
        const size_t piece = n - at >= 4096 ? 4096 : std::min<size_t>(n - at, 255);
        out.push_back(char(piece == 4096 ? 0 : piece));
        out.append(reinterpret_cast<const char *>(data + at), piece);
        at += piece;
    }
}

// The code goes into the first four bytes, lowest byte first, and the rest stays zero: code 1 with
// size 12 gives 01 00 00 00 and eight more zeros.
std::vector<unsigned char> command(uint32_t code, size_t size)
{
    std::vector<unsigned char> f(size, 0);
    for (int i = 0; i < 4; ++i)
        f[size_t(i)] = static_cast<unsigned char>(code >> (8 * i));
    return f;
}

// The scanner's polls and commands of one scan: state, plate in, read plate, scan, stream.
const uint32_t kCommands[] = {1, 2, 1, 1, 1};

// Plays one scan over the bridge calls and returns it as a seed. An empty fault leaves the
// simulator's delivery as it is. The reset comes first because all sessions share one loaded
// simulator.
std::string bridgeSession(OstraUsbSimControlFn control, const std::string &fault)
{
    const auto open = symbol<OstraFtOpenEx>("FT_OpenEx");
    const auto write = symbol<OstraFtWrite>("FT_Write");
    const auto queue = symbol<OstraFtGetQueueStatus>("FT_GetQueueStatus");
    const auto read = symbol<OstraFtRead>("FT_Read");
    const auto close = symbol<OstraFtClose>("FT_Close");
    control("reset");
    control("add-bridge Ostra0001");
    control("rows Ostra0001 4");
    if (!fault.empty())
        control(("fault Ostra0001 " + fault + " on").c_str());
    char serial[] = "Ostra0001";
    OstraBridgeHandle h = nullptr;
    if (open(serial, OSTRA_BRIDGE_OPEN_BY_SERIAL_NUMBER, &h) != OSTRA_BRIDGE_OK)
        std::exit(1);
    // The transport byte, with its lowest bit clear for the bridge. It is built by count because a
    // "\0" literal would make an empty string.
    std::string out(1, '\0');
    for (uint32_t code : kCommands) {
        std::vector<unsigned char> f = command(code, 12);
        uint32_t n = 0;
        write(h, f.data(), uint32_t(f.size()), &n);
        // Empties the queue before the next command goes out. Each read asks for exactly what is
        // queued, so the seed keeps the read sizes the simulator produced.
        for (uint32_t rx = 0; queue(h, &rx) == OSTRA_BRIDGE_OK && rx > 0;) {
            std::vector<unsigned char> buffer(rx);
            uint32_t got = 0;
            read(h, buffer.data(), rx, &got);
            frame(out, buffer.data(), got);
        }
    }
    close(h);
    return out;
}

// The same scan over the controller calls. Commands are padded to 512 bytes here, against 12 on
// the bridge, and there is no queue count to ask for.
std::string controllerSession(OstraUsbSimControlFn control)
{
    const auto create = symbol<decltype(&OstraCy_Create)>("OstraCy_Create");
    const auto open = symbol<decltype(&OstraCy_Open)>("OstraCy_Open");
    const auto bulkOut = symbol<decltype(&OstraCy_BulkOut)>("OstraCy_BulkOut");
    const auto bulkIn = symbol<decltype(&OstraCy_BulkIn)>("OstraCy_BulkIn");
    const auto close = symbol<decltype(&OstraCy_Close)>("OstraCy_Close");
    const auto destroy = symbol<decltype(&OstraCy_Destroy)>("OstraCy_Destroy");
    control("reset");
    control("add-controller Ostra_CY");
    control("rows Ostra_CY 4");
    OstraCyDevice device = create();
    if (open(device, 0) != 1)
        std::exit(1);
    std::string out(1, '\1');
    for (uint32_t code : kCommands) {
        std::vector<unsigned char> f = command(code, 512);
        bulkOut(device, f.data(), int(f.size()), 100);
        unsigned char buffer[1024];
        // length is both the room offered and the count returned, so it is set back to the full
        // buffer before every read. The first read that fails ends the reply.
        for (int length = sizeof buffer; bulkIn(device, buffer, &length, 100) == 1; length = sizeof buffer)
            frame(out, buffer, size_t(length));
    }
    close(device);
    destroy(device);
    return out;
}

bool put(const std::string &path, const std::string &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    // A short write is remembered, not returned at once, so that the file still gets closed.
    // fclose is called first in the return because it flushes, and its failure counts as well.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ostra_link_fuzz_seeds FOLDER\n");
        return 2;
    }
    // RTLD_LOCAL keeps the simulator's names, which match those of the real driver library, out of
    // the global scope; they are reached through dlsym only.
    gSim = dlopen(OSTRA_USB_SIM, RTLD_NOW | RTLD_LOCAL);
    if (gSim == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const auto control = symbol<OstraUsbSimControlFn>("OstraUsbSim_Control");
    const std::string dir = argv[1];
    bool ok = put(dir + "/bridge-scan.bin", bridgeSession(control, ""));
    // &= does not short-circuit, so the remaining seeds are written even after one has failed; any
    // failure makes the exit code 1.
    ok &= put(dir + "/bridge-scan-split.bin", bridgeSession(control, "split"));
    ok &= put(dir + "/bridge-scan-triple.bin", bridgeSession(control, "triple"));
    ok &= put(dir + "/controller-scan.bin", controllerSession(control));
    return ok ? 0 : 1;
}
