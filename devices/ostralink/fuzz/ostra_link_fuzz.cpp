// The link's status and scan-stream parsing on arbitrary bytes in arbitrary read chunks, over
// both transports. The first byte picks the transport, then each chunk is a length byte and
// that many bytes. Every result must be a scanner state or one of the link's result codes, and
// only a received scan carries an image.
#include <ostralink/Communication.h>
#include <ostralink/kovo2Communication.h>

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace {

// Bytes still to be delivered, one entry per chunk, drawn on by both fake transports. No entry is
// ever empty: the harness adds none, and takeChunk removes one as soon as it is used up.
std::deque<std::string> gChunks;
// Its address serves as a non-null handle for both transports; the value is not used.
int gDummy = 0;

// Never joins two chunks in one read, so the input decides where reads break. A chunk of 10 bytes
// read with room for 4 comes out as 4, 4 and 2.
size_t takeChunk(unsigned char *out, size_t capacity)
{
    if (gChunks.empty())
        return 0;
    std::string &front = gChunks.front();
    const size_t n = std::min(capacity, front.size());
    std::memcpy(out, front.data(), n);
    front.erase(0, n);
    if (front.empty())
        gChunks.pop_front();
    return n;
}

extern "C" {
OstraBridgeStatus fakeClose(OstraBridgeHandle) { return 0; }
OstraBridgeStatus fakeRead(OstraBridgeHandle, void *buffer, uint32_t toRead, uint32_t *got)
{
    *got = uint32_t(takeChunk(static_cast<unsigned char *>(buffer), toRead));
    return 0;
}
// Commands are accepted whole and dropped, so the replies depend on the input alone.
OstraBridgeStatus fakeWrite(OstraBridgeHandle, void *, uint32_t n, uint32_t *written)
{
    *written = n;
    return 0;
}
OstraBridgeStatus fakeReset(OstraBridgeHandle) { return 0; }
// Reports the front chunk only, so a reader that asks for just what is queued gets one chunk at a
// time.
OstraBridgeStatus fakeQueue(OstraBridgeHandle, uint32_t *rx)
{
    *rx = gChunks.empty() ? 0 : uint32_t(gChunks.front().size());
    return 0;
}
OstraBridgeStatus fakeOpen(void *, uint32_t, OstraBridgeHandle *h)
{
    *h = &gDummy;
    return 0;
}
OstraBridgeStatus fakeBitMode(OstraBridgeHandle, unsigned char, unsigned char) { return 0; }
OstraBridgeStatus fakeCount(uint32_t *n)
{
    *n = 0;
    return 0;
}
OstraBridgeStatus fakeList(OstraBridgeNode *, uint32_t *n)
{
    *n = 0;
    return 0;
}

OstraCyDevice cyCreate() { return &gDummy; }
void cyDestroy(OstraCyDevice) {}
int cyCount(OstraCyDevice) { return 1; }
int cyOpen(OstraCyDevice, int) { return 1; }
int cyIsOpen(OstraCyDevice) { return 1; }
int cyName(OstraCyDevice, char *name, int size)
{
    std::strncpy(name, "Ostra_CY", size_t(size) - 1);
    return 1;
}
int cyOut(OstraCyDevice, const unsigned char *, int, int) { return 1; }
// With no chunks left this reports 0 bytes and failure, as a read that timed out with nothing
// would.
int cyIn(OstraCyDevice, unsigned char *data, int *length, int)
{
    *length = int(takeChunk(data, size_t(*length)));
    return *length > 0 ? 1 : 0;
}
void cyReset(OstraCyDevice) {}
void cyClose(OstraCyDevice) {}
}

// The order must follow the members of OstraBridgeApi. fakeClose and fakeReset have the same type,
// so swapping them would still compile; the controller table below has such pairs too.
const OstraBridgeApi kBridge{fakeClose, fakeRead, fakeWrite, fakeReset, fakeQueue,
                             fakeOpen, fakeBitMode, fakeCount, fakeList};
const OstraControllerApi kController{cyCreate, cyDestroy, cyCount, cyOpen, cyIsOpen,
                                     cyName, cyOut, cyIn, cyReset, cyClose};

// The other codes, such as USBDEVICE_Idle or USBDEVICE_NoResponse, are not accepted as the result
// of a successful poll and end the run.
bool known(int status)
{
    return (status >= 16 && status <= 19) || status == USBDEVICE_ImageReceived
           || status == USBDEVICE_UnknownMessage || status == USBDEVICE_DataError || status == USBDEVICE_NoPlate;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Static, so that the application object outlives this call and serves all later inputs.
    static QCoreApplication app(*argc, *argv);
    QDir::setCurrent(QDir::tempPath());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    // Only the lowest bit counts: 2 picks the bridge, 3 the controller.
    const bool controller = (data[0] & 1) != 0;
    // The queue is global and inputs run in one process, so leftovers of the last input must go
    // first.
    gChunks.clear();
    // The bytes 00 03 41 42 43 05 44 give the bridge, a chunk "ABC" and, as the second length runs
    // past the end, a chunk "D". A length byte at the very end adds nothing.
    for (size_t at = 1; at < size;) {
        // A length byte of 0 stands for a long chunk, so whole scans fit in few chunks.
        const size_t want = data[at] == 0 ? 4096 : data[at];
        ++at;
        const size_t n = std::min(want, size - at);
        if (n > 0)
            gChunks.emplace_back(reinterpret_cast<const char *>(data + at), n);
        at += n;
    }

    OstraLinkOptions options;
    options.rawScanRoot = QDir::tempPath() + QStringLiteral("/ostra-link-fuzz");
    options.emptyReadPauseMs = 0;
    options.maxScanBytes = 256 * 1024;
    options.scanPauseMs = 0;  // the first silence before a trailer is a cut
    Communication comm(&kController);
    kovo2Communication link(1017, &comm, &kBridge, options);
    link.deviceData.attributes.SerialNumber = controller ? QStringLiteral("Ostra_CY") : QStringLiteral("Ostra0001");
    if (!link.open(link.deviceData.attributes.SerialNumber, {}))
        std::abort();
    // Polls until the chunks are used up, and at least twice, so that an input without chunks
    // still exercises silence.
    for (int polls = 0; !gChunks.empty() || polls < 2; ++polls) {
        USBDeviceData out;
        if (!link.GetDeviceData(out))
            continue;
        // The last condition demands an image exactly when the status is USBDEVICE_ImageReceived:
        // it fails both for a received scan without one and for any other status with one.
        if (!known(out.state.status) || out.images.size() > 1
            || out.images.isEmpty() != (out.state.status != USBDEVICE_ImageReceived))
            std::abort();
        if (!out.images.isEmpty() && (out.images[0].image.empty() || out.images[0].image.type() != CV_16UC1))
            std::abort();
    }
    return 0;
}
