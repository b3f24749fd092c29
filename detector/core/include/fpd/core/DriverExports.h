#pragma once
// The driver's two exports, written once over the detector class T (a CDetectorBase). A
// driver library defines them with FPD_DEFINE_DRIVER_EXPORTS(T).
#include <new>

#include "fpd/core/DetectorBase.h"

namespace fpd {

template <class T>
IDetector *CreateDetectorObjT(const char *workDir, DetectorEventCallback callback, int detectorId, int authority) {
    T *object = new (std::nothrow) T();
    if (!object) return nullptr;
    if (object->Initialize(workDir, callback, detectorId) != 0) {
        object->LeaveExitList();
        object->Shutdown();
        delete static_cast<iNotifyOutputImageSink *>(object);  // the reason is in Detector.log
        return nullptr;
    }
    if (CAttr *a = object->GetAttrById(kAttrAuthority)) a->SetInt(authority);
    return object;
}

template <class T> void DestroyDetectorObjT(IDetector *detector) {
    if (!detector) return;
    if (T *object = dynamic_cast<T *>(detector)) {
        object->LeaveExitList();
        object->Shutdown();  // while the whole object is there
        delete static_cast<iNotifyOutputImageSink *>(object);
    }
}

}  // namespace fpd

#define FPD_DEFINE_DRIVER_EXPORTS(T)                                                                          \
    extern "C" __attribute__((visibility("default"))) fpd::IDetector *CreateDetectorObj(                      \
        const char *workDir, DetectorEventCallback callback, int detectorId, int authority) {                  \
        return fpd::CreateDetectorObjT<T>(workDir, callback, detectorId, authority);                          \
    }                                                                                                         \
    extern "C" __attribute__((visibility("default"))) void DestroyDetectorObj(fpd::IDetector *detector) {     \
        fpd::DestroyDetectorObjT<T>(detector);                                                                \
    }
