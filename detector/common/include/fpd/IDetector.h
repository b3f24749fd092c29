#pragma once
// The detector object's host interface and the panel driver's two exports. The SDK core
// loads the driver by name, binds "CreateDetectorObj" and "DestroyDetectorObj" and reaches
// everything else through IDetector and the event callback it hands over.
#include "fpd/DetectorRecords.h"
#include "fpd/HostApi.h"

namespace fpd {

// Bits of the authority mask given at creation.
enum AuthorityBits : int32_t {
    kAuthorityRawImage = 0x1,
    kAuthorityUserDetConfig = 0x2,
    kAuthorityOem = 0x7FFF,
};

// The operations keep this order; the interface has no virtual destructor, so an object is
// only ever deleted by the library that made it (DestroyDetectorObj).
class IDetector {
public:
    virtual void OnDeviceFound(const DeviceFoundRecord *record) = 0;
    virtual int GetAttr(int attrId, AttrValue *value) = 0;
    virtual int SetAttr(int attrId, const AttrValue *value) = 0;
    // 0 done, 1 pending (the end arrives as a task event), else an error code.
    virtual int Invoke(int cmdId, CmdParam *params, int count) = 0;
    virtual int Abort() = 0;
    virtual int GetAttrCount(int *count) = 0;
    virtual int GetAttrIdList(int *ids, int count) = 0;
    virtual int GetAttrInfo(int attrId, AttrInfo *info) = 0;
    virtual int GetCmdCount(int *count) = 0;
    virtual int GetCmdList(CmdInfo *list, int count) = 0;
    virtual int GetCmdParamCount(int cmdId, int *count) = 0;
    virtual int GetCmdParamInfo(int cmdId, CmdParamDesc *list, int count) = 0;
    virtual int ApplyPendingReady() = 0;
    virtual int InitAttributes() = 0;
    virtual int InitFsm() = 0;
    virtual int DoInvoke(int cmdId, CmdParam *params, int count) = 0;
    virtual int AbortTransaction() = 0;
    virtual bool AlwaysTrue() = 0;
    virtual bool CanOutputImage() = 0;
    virtual void OnUnhandledMessage(int state, int message) = 0;

protected:
    ~IDetector() = default;
};

}  // namespace fpd

extern "C" {

// The driver's event callback: detector id, event, level, text, param, error, data length,
// data. Text and data are valid only during the call; the result is not used.
typedef int (*DetectorEventCallback)(int detectorId, int event, int level, const char *text, int param, int error,
                                     int length, void *data);

// CreateDetectorObj(work folder, callback, detector id, authority mask): the object, or null
// when it could not be initialised (the reason is in the work folder's Detector.log).
typedef fpd::IDetector *(*CreateDetectorObjFn)(const char *workDir, DetectorEventCallback callback, int detectorId,
                                               int authority);
typedef void (*DestroyDetectorObjFn)(fpd::IDetector *detector);

}  // extern "C"
