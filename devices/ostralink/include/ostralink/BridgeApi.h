// The nine calls of the USB-FIFO bridge's driver library that the Ostra link uses, declared
// from their documented meaning. Every call returns 0 on success. The link resolves them by
// name from the driver library at run time; the scanner simulator exports the same names.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef void *OstraBridgeHandle;
typedef uint32_t OstraBridgeStatus;

enum : uint32_t {
    OSTRA_BRIDGE_OK = 0,
    OSTRA_BRIDGE_DEVICE_NOT_FOUND = 2,
    OSTRA_BRIDGE_IO_ERROR = 4,
    OSTRA_BRIDGE_OPEN_BY_SERIAL_NUMBER = 1,  // open flag
    OSTRA_BRIDGE_MODE_SYNC_FIFO = 0x40,      // bit mode
};

// One entry of the device list.
struct OstraBridgeNode {
    uint32_t Flags;
    uint32_t Type;
    uint32_t ID;
    uint32_t LocId;
    char SerialNumber[16];
    char Description[64];
    OstraBridgeHandle ftHandle;
};
static_assert(offsetof(OstraBridgeNode, SerialNumber) == 16, "node layout");
static_assert(offsetof(OstraBridgeNode, Description) == 32, "node layout");
static_assert(offsetof(OstraBridgeNode, ftHandle) == 96, "node layout");
static_assert(sizeof(OstraBridgeNode) == 104, "node layout");

typedef OstraBridgeStatus (*OstraFtClose)(OstraBridgeHandle);
typedef OstraBridgeStatus (*OstraFtRead)(OstraBridgeHandle, void *buffer, uint32_t toRead, uint32_t *got);
typedef OstraBridgeStatus (*OstraFtWrite)(OstraBridgeHandle, void *buffer, uint32_t toWrite, uint32_t *written);
typedef OstraBridgeStatus (*OstraFtResetDevice)(OstraBridgeHandle);
typedef OstraBridgeStatus (*OstraFtGetQueueStatus)(OstraBridgeHandle, uint32_t *rxBytes);
typedef OstraBridgeStatus (*OstraFtOpenEx)(void *arg, uint32_t flags, OstraBridgeHandle *handle);
typedef OstraBridgeStatus (*OstraFtSetBitMode)(OstraBridgeHandle, unsigned char mask, unsigned char mode);
typedef OstraBridgeStatus (*OstraFtCreateDeviceInfoList)(uint32_t *count);
typedef OstraBridgeStatus (*OstraFtGetDeviceInfoList)(OstraBridgeNode *list, uint32_t *count);
}

struct OstraBridgeApi {
    OstraFtClose FT_Close = nullptr;
    OstraFtRead FT_Read = nullptr;
    OstraFtWrite FT_Write = nullptr;
    OstraFtResetDevice FT_ResetDevice = nullptr;
    OstraFtGetQueueStatus FT_GetQueueStatus = nullptr;
    OstraFtOpenEx FT_OpenEx = nullptr;
    OstraFtSetBitMode FT_SetBitMode = nullptr;
    OstraFtCreateDeviceInfoList FT_CreateDeviceInfoList = nullptr;
    OstraFtGetDeviceInfoList FT_GetDeviceInfoList = nullptr;
};
