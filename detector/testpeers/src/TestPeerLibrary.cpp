// A connection or calibration library for tests of the driver core: its object does
// nothing. Built with PEER_CALIBRATION for the calibration exports; PEER_NO_EXPORTS leaves
// the exports out and PEER_NULL_OBJECT makes the create export fail.
#include <atomic>

#define PEER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
struct DoNothing {
    int marker = 0x5EED;
};
std::atomic<int> g_live{0};
}  // namespace

#ifndef PEER_NO_EXPORTS
#ifdef PEER_CALIBRATION
#define PEER_CREATE CreateFpdCalibrationObj
#define PEER_DESTROY DestroyFpdCalibrationObj
#else
#define PEER_CREATE CreateFpdConnectionObj
#define PEER_DESTROY DestroyFpdConnectionObj
#endif

PEER_EXPORT void *PEER_CREATE() {
#ifdef PEER_NULL_OBJECT
    return nullptr;
#else
    ++g_live;
    return new DoNothing;
#endif
}

PEER_EXPORT void PEER_DESTROY(void *object) {
    if (!object) return;
    --g_live;
    delete static_cast<DoNothing *>(object);
}
#endif

// Objects made and not yet destroyed.
PEER_EXPORT int TestPeerLiveObjects() { return g_live.load(); }
