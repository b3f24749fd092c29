#pragma once
// The SDK core's host interface: the seven entry points hosts bind by name ("Create",
// "Destroy", "GetAttr", "SetAttr", "Invoke", "Abort", "GetErrInfo") and the records they
// exchange. Every record uses natural 64-bit alignment; sizes and offsets are fixed below.
#include <cstddef>
#include <cstdint>

#include "fpd/Records.h"

namespace fpd {

enum CmdParamKind : int32_t { kParamValue = 0, kParamDataBlock = 100 };

// One Invoke parameter; Invoke takes an array of them and a count.
struct CmdParam {
    int32_t kind;        // kParamValue or kParamDataBlock
    AttrValue value;     // type at 4, int at 8, float at 12, text at 16
    uint32_t dataLength; // data-block length in bytes
    void *data;          // the caller's data block
};
static_assert(sizeof(CmdParam) == 544, "CmdParam is 544 bytes in the 64-bit build");
static_assert(offsetof(CmdParam, value) == 4 && offsetof(CmdParam, dataLength) == 528 &&
                  offsetof(CmdParam, data) == 536,
              "CmdParam field offsets");

// Text of an error code.
struct ErrInfo {
    int32_t code;
    char text[512];
};
static_assert(sizeof(ErrInfo) == 516, "ErrInfo is 516 bytes");
static_assert(offsetof(ErrInfo, text) == 4, "ErrInfo text at 4");

// Event 1001 carries an FpdImageRecord; this tag holds the image's centre value.
constexpr uint32_t kImageTagCenterValue = 32788;

}  // namespace fpd

extern "C" {

// Host event callback: detector id, event, level, message, param1, param2, data length, data.
typedef void (*TobrinEventCallback)(int detectorId, int event, int level, const char *message,
                                    int param1, int param2, int dataLength, void *data);

typedef int (*TobrinCreateFn)(const char *workDir, TobrinEventCallback callback, int *handle);
typedef void (*TobrinDestroyFn)(int handle);
typedef int (*TobrinGetAttrFn)(int handle, int attrId, fpd::AttrValue *value);
typedef int (*TobrinSetAttrFn)(int handle, int attrId, const fpd::AttrValue *value);
typedef int (*TobrinInvokeFn)(int handle, int cmdId, fpd::CmdParam *params, int count);
typedef int (*TobrinAbortFn)(int handle);
typedef int (*TobrinGetErrInfoFn)(int code, fpd::ErrInfo *info);

// Declarations for the core's own definitions (hosts load the core by name instead).
int Create(const char *workDir, TobrinEventCallback callback, int *handle);
void Destroy(int handle);
int GetAttr(int handle, int attrId, fpd::AttrValue *value);
int SetAttr(int handle, int attrId, const fpd::AttrValue *value);
int Invoke(int handle, int cmdId, fpd::CmdParam *params, int count);
int Abort(int handle);
int GetErrInfo(int code, fpd::ErrInfo *info);

}  // extern "C"
