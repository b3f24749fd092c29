// The calls of the second USB controller's transport that the Ostra link uses. Our library
// OstraCyUsb.so implements them over libusb; the scanner simulator exports the same names.
// A device object is made once and reused across opens; results are 1 for success, 0 else.
#pragma once

extern "C" {

typedef void *OstraCyDevice;

OstraCyDevice OstraCy_Create(void);
void OstraCy_Destroy(OstraCyDevice);
int OstraCy_DeviceCount(OstraCyDevice);
int OstraCy_Open(OstraCyDevice, int index);
int OstraCy_IsOpen(OstraCyDevice);
// The product name of the open device, NUL-terminated and cut to size; 0 when none is open.
int OstraCy_DeviceName(OstraCyDevice, char *name, int size);
// Sends all `length` bytes (no partial transfer) within timeoutMs.
int OstraCy_BulkOut(OstraCyDevice, const unsigned char *data, int length, int timeoutMs);
// Reads up to *length bytes within timeoutMs; *length becomes the count read (partial allowed).
int OstraCy_BulkIn(OstraCyDevice, unsigned char *data, int *length, int timeoutMs);
void OstraCy_Reset(OstraCyDevice);
void OstraCy_Close(OstraCyDevice);
}

struct OstraControllerApi {
    decltype(&OstraCy_Create) create = nullptr;
    decltype(&OstraCy_Destroy) destroy = nullptr;
    decltype(&OstraCy_DeviceCount) deviceCount = nullptr;
    decltype(&OstraCy_Open) open = nullptr;
    decltype(&OstraCy_IsOpen) isOpen = nullptr;
    decltype(&OstraCy_DeviceName) deviceName = nullptr;
    decltype(&OstraCy_BulkOut) bulkOut = nullptr;
    decltype(&OstraCy_BulkIn) bulkIn = nullptr;
    decltype(&OstraCy_Reset) reset = nullptr;
    decltype(&OstraCy_Close) close = nullptr;
};
