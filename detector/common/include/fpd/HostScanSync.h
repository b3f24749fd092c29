#pragma once
// The SDK core's further entry points beside the seven of HostApi.h: the enumeration pair, the
// detector scan and the syncbox calls, with the scan record the scan callback receives.
#include <cstddef>
#include <cstdint>

namespace fpd {

// One detector found by a scan: kind, name and address texts, each NUL-terminated.
struct ScanRecord {
    uint32_t kind;
    uint32_t reserved;
    char name[64];
    char address[64];
};
static_assert(sizeof(ScanRecord) == 136, "ScanRecord is 136 bytes");
static_assert(offsetof(ScanRecord, name) == 8 && offsetof(ScanRecord, address) == 72, "ScanRecord field offsets");

// Syncbox states of SyncBoxGetState.
enum SyncBoxState : int32_t { kSyncBoxReady = 1, kSyncBoxBusy = 2 };

}  // namespace fpd

extern "C" {

typedef void (*TobrinScanCallback)(const fpd::ScanRecord *record);

typedef int (*TobrinGetEnumItemsCountFn)(const char *enumName, int *count);
typedef int (*TobrinGetEnumItemListFn)(const char *enumName, int *values, int capacity);
typedef int (*TobrinScanOnceFn)(int kind);
typedef int (*TobrinRegisterScanNotifyFn)(TobrinScanCallback callback);
typedef int (*TobrinSyncBoxCreateFn)(int kind, int *boxId);
typedef int (*TobrinSyncBoxDestroyFn)(int boxId);
typedef int (*TobrinSyncBoxBindFn)(int boxId, int detector);
typedef int (*TobrinSyncBoxGetBindFn)(int boxId, int *bound);
typedef int (*TobrinSyncBoxGetTubeReadyTimeFn)(int boxId, int *timeMs);
typedef int (*TobrinSyncBoxSetTubeReadyTimeFn)(int boxId, int timeMs);
typedef int (*TobrinSyncBoxGetStateFn)(int boxId, int *state);

}  // extern "C"
