#pragma once
// What the exports forward to. Kept apart from the SDK core's host header, which declares a
// C function of the same name as one of our exports.
#include <cstdint>

namespace pellock::api {

using TaskResultNotify = void (*)(int event, int command, int param, int length, void *data);
using ScanNotify = void (*)(const uint8_t *record);

int Init(const uint8_t *block);
void UnInit();
// params: an array of the SDK core's 544-byte command parameter records.
int Invoke(int cmd, const void *params, int count);
int Progress();
int ScanDevice(const char *ip);
int RegisterScanNotify(ScanNotify notify);
int RegisterTaskResultNotify(TaskResultNotify notify);

}  // namespace pellock::api
