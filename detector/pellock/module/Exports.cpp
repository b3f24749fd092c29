// The seven exports the SDK core binds by name; each makes sure the manager exists first.
#include "pellock/PellockApi.h"

#define PELLOCK_EXPORT extern "C" __attribute__((visibility("default")))

namespace api = pellock::api;

PELLOCK_EXPORT int InitLibrary(const uint8_t *block) { return api::Init(block); }
PELLOCK_EXPORT void UnInitLibrary() { api::UnInit(); }
PELLOCK_EXPORT int Invoke(int cmd, const void *params, int count) { return api::Invoke(cmd, params, count); }
PELLOCK_EXPORT int QueryTransactionProgress(int *progress) {
    const int value = api::Progress();
    if (progress) *progress = value;
    return 0;
}
PELLOCK_EXPORT int ScanDevice(const char *ip) { return api::ScanDevice(ip); }
PELLOCK_EXPORT int RegisterScanNotify(api::ScanNotify notify) { return api::RegisterScanNotify(notify); }
PELLOCK_EXPORT int RegisterTaskResultNotify(api::TaskResultNotify notify) {
    return api::RegisterTaskResultNotify(notify);
}
