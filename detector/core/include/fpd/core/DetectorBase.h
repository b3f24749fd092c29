#pragma once
// The generic part of a detector object: managers, log, the connection and calibration
// libraries, host attribute and command access, the output image list and its return
// strategies. A protocol class derives from it and supplies InitAttributes, InitFsm,
// DoInvoke and AbortTransaction.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "fpd/Calibration.h"
#include "fpd/FpdFile.h"
#include "fpd/IDetector.h"
#include "fpd/Log.h"
#include "fpd/SafeRingQueue.h"
#include "fpd/Utils.h"
#include "fpd/catalog/ConfigManager.h"
#include "fpd/catalog/Events.h"
#include "fpd/catalog/Managers.h"
#include "fpd/core/Fsm.h"
#include "fpd/core/ImageOutput.h"
#include "fpd/core/ReturnImg.h"

namespace fpd {

class IFpdConnection;

// Attribute and command ids the core uses.
enum CoreAttrId : int {
    kAttrConnImp = 5,
    kAttrCaliImp = 6,
    kAttrLogLevel = 7,
    kAttrTimingOutput = 524,
    kAttrProdName = 1001,
    kAttrWorkDir = 5001,
    kAttrState = 5002,
    kAttrConnState = 5003,
    kAttrWidth = 5007,
    kAttrHeight = 5008,
    kAttrAuthority = 5011,
    kAttrCurrentCorrectOption = 5022,
    kAttrCorrectionPrepared = 5061,
    kAttrFromSerialNo = 3062,
    kAttrFromSerialNoW = 3562,
};
enum CoreCmdId : int {
    kCmdSetCaliSubset = 7,
    kCmdWriteUserRom = 2002,
    kCmdWriteFactoryRom = 2004,
    kCmdReadVtMap = 2005,
    kCmdWriteVtMap = 2006,
};
enum AuthorityMore : int32_t { kAuthorityFactoryConfig = 0x4000, kAuthorityWriteSN = 0x8000 };
enum DetectorState : int32_t { kStateUnknown = 0, kStateReady = 1, kStateBusy = 2, kStateSleeping = 3 };

// True when a correction flag word has an offset, a gain and a defect bit.
bool IsFullyCorrected(uint32_t flags);

// Holds one library loaded by name ("<Name>.so", found through QUILLON_MODULE_PATH, then
// beside the library that holds this code) until it is freed or destroyed.
class sysdll {
public:
    sysdll() = default;
    sysdll(const sysdll &) = delete;
    sysdll &operator=(const sysdll &) = delete;
    ~sysdll() { Free(); }
    // Throws std::runtime_error "Load library failed, error code:<errno>, <loader message>".
    void Load(const WString &fileName);
    void *Symbol(const char *name) const;
    void Free();
    bool Loaded() const { return handle_ != nullptr; }

private:
    void *handle_ = nullptr;
};

class CDetectorBase : public IDetector, public iNotifyOutputImageSink {
public:
    static constexpr int kOutputCapacity = 10;
    static constexpr uint32_t kImageCallbackWarnMs = 300;
    static constexpr int kSubsetPathLimit = 189;

    // Read-only views bound to the getters below.
    CPropertyT<int> Id;
    CPropertyT<CAttr *, int> Attr;
    CPropertyT<CLog *> Log;
    CPropertyT<int32_t> State;
    CPropertyT<int32_t> ConnState;
    CPropertyT<CFpdErrorManager *> ErrorManager;
    CPropertyT<CFpdProdManager *> ProdManager;
    CPropertyT<CFpdAttrManager *> AttrManager;
    CPropertyT<CFpdConfigManager *> ConfigManager;
    CPropertyT<CFpdEventManager *> EventManager;
    CPropertyT<CFpdCmdManager *> CmdManager;

    CDetectorBase();
    ~CDetectorBase() override;

    int Initialize(const char *workDir, DetectorEventCallback callback, int detectorId);
    void Destory();
    // Ends every thread that reaches into the object before any part of it is destroyed (a
    // derived class ends its own, then calls this): the driver's destroy export calls it first,
    // a destructor again, when it does nothing more. The base ends the image return.
    virtual void Shutdown();
    // Every object is ended (Shutdown, then Destory) when the program exits or the library is
    // unloaded with it still open, before the library's own statics its threads use go. The
    // destroy export takes it off that list first.
    void LeaveExitList();
    // Ends every object still open, as exit does.
    static void EndOpenObjects();

    // ---- IDetector ----
    void OnDeviceFound(const DeviceFoundRecord *) override {}
    int GetAttr(int attrId, AttrValue *value) override;
    int SetAttr(int attrId, const AttrValue *value) override;
    int Invoke(int cmdId, CmdParam *params, int count) override;
    int Abort() override;
    int GetAttrCount(int *count) override;
    int GetAttrIdList(int *ids, int count) override;
    int GetAttrInfo(int attrId, AttrInfo *info) override;
    int GetCmdCount(int *count) override;
    int GetCmdList(CmdInfo *list, int count) override;
    int GetCmdParamCount(int cmdId, int *count) override;
    int GetCmdParamInfo(int cmdId, CmdParamDesc *list, int count) override;
    int ApplyPendingReady() override;
    bool AlwaysTrue() override { return true; }
    bool CanOutputImage() override;
    void OnUnhandledMessage(int, int) override {}

    // ---- iNotifyOutputImageSink ----
    // Hands the oldest stored image to the host, then tells ImageOutput.
    bool OutputImage() override;
    bool IsEmpty() override { return images_.IsEmpty(); }
    int32_t GetCapacity() override { return kOutputCapacity; }
    bool PushImage(const CFpdImage16 &image, int32_t imageId) override { return images_.Push(image, imageId); }
    const CFpdImage16 *FrontImage(int32_t imageId) override { return images_.Front(imageId); }
    bool CopyFrontImage(CFpdImage16 &out) override { return images_.CopyFront(out); }

    // ---- for the protocol class and the rest of the driver ----
    bool PushOutputImage(const CFpdImage16 &image, int32_t imageId);
    // Waits until every stored image has been handed to the host and no image callback runs;
    // false when ms ran out first.
    bool WaitImagesOutput(uint32_t ms);
    // Drops the stored images not yet handed out; while an image callback runs it does not wait,
    // the list is emptied as that callback returns.
    void DiscardOutputImages();
    // Every stored image has been handed to the host and no image callback runs (never waits).
    bool ImagesOutput();
    // The output list has room for one more image now.
    bool OutputRoom() const { return !images_.IsFull(); }
    // An image was handed to the host (on the image-return thread, no lock held).
    virtual void ImageOutput() {}
    void SetDetectorState(int32_t state);
    void SetConnState(int32_t state);
    bool InitProductInfo(int32_t productNo);
    bool UpdateImageSize(int32_t productNo, int32_t binning, int32_t zoom);
    int ReadVtMap(CmdParam *params, int count);
    int WriteVtMap(CmdParam *params, int count);
    int LoadConnectionLibrary(const WString &fileName);
    int LoadCalibrationLibrary(const WString &fileName);
    // Sends the temporary defect frame index (file "<index + 1>.dff" of folder, copied into the
    // calibration object's temporary folder) to the host as an image.
    int LoadTemporaryDefectFile(const WString &folder, int32_t index);
    int CheckParamValue(float min, float max, const AttrValue &value, int32_t format, const WString &enumName) const;

    int GetId() const { return detectorId_; }
    CAttr *GetAttrById(int id) const { return attrs_ ? attrs_->GetAttr(id) : nullptr; }
    CLog *GetLog() const { return log_.get(); }
    int32_t GetState() const;
    int32_t GetConnState() const;
    CFpdErrorManager *GetErrorManager() const { return errors_.get(); }
    CFpdEnumManager *GetEnumManager() const { return enums_.get(); }
    CFpdProdManager *GetProdManager() const { return products_.get(); }
    CFpdAttrManager *GetAttrManager() const { return attrs_.get(); }
    CFpdConfigManager *GetConfigManager() const { return config_.get(); }
    CFpdEventManager *GetEventManager() const { return events_.get(); }
    CFpdCmdManager *GetCmdManager() const { return cmds_.get(); }
    void *GetConnectionObject() const { return connection_; }
    ICalibration *GetCalibrationObject() const { return calibration_; }
    CReturnImgSwitch *GetReturnSwitch() const { return returnSwitch_.get(); }
    const WString &WorkDir() const { return workDir_; }
    bool IsReadyPending() const { return readyPending_; }
    bool IsInitialized() const { return initialized_; }
    CVtMapFile &VtMap() { return vtMap_; }
    // The local time stamped on output images; the system clock unless a test sets one.
    void SetClock(std::function<DBTimeStamp()> clock) { clock_ = std::move(clock); }

protected:
    int32_t authority() const;
    // Destroys the calibration object now (its threads end); a derived detector calls it
    // while its own members, which the object calls back, are still whole.
    void ReleaseCalibrationObject();
    // Flat record of an image, with the correction check applied to its pixels.
    FpdImageRecord imageRecord(CFpdImage16 &image);
    void checkCorrection(FpdImageRecord &record, const CFpdImage16 &image);

    // The main state machine and its job; made by the protocol class in InitFsm.
    std::unique_ptr<CFsm> fsm_;
    std::unique_ptr<CJob> fsmJob_;
    CSectionLock cmdLock_;
    CSectionLock attrLock_;
    // Acknowledgement frames of the protocol layer.
    CSafeRingQueue<CDataBlock, 10> responses_;
    uint8_t requestSequence_ = 0;
    // Acknowledgement wait of the protocol layer: step, counter, result flag, two start ticks
    // and a second counter.
    uint32_t ackStep_ = 1;
    int32_t ackCounter_ = 0;
    bool ackFlag_ = false;
    uint32_t ackTick_ = GetTickCount32();
    uint32_t ackStartTick_ = ackTick_;
    int32_t ackLimit_ = 0;

private:
    // Loads lib and makes its object through createName; the two entry points are called through
    // their own types (T *create(), void destroy(T *)).
    template <class T>
    int loadLibrary(sysdll &lib, const WString &fileName, const char *createName, const char *destroyName,
                    const char16_t *what, T *&object, void (*&destroy)(T *));
    void logInvokeResult(const WString &cmdName, int rc);
    // OutputImage's work, under the output lock.
    bool outputFront(std::unique_lock<std::timed_mutex> &output);

    int detectorId_ = 0;
    sysdll connLib_;
    sysdll caliLib_;
    void (*destroyConnection_)(IFpdConnection *) = nullptr;
    void (*destroyCalibration_)(ICalibration *) = nullptr;
    std::unique_ptr<CLog> log_;
    IFpdConnection *connection_ = nullptr;
    ICalibration *calibration_ = nullptr;
    std::unique_ptr<CFpdErrorManager> errors_;
    std::unique_ptr<CFpdEnumManager> enums_;
    std::unique_ptr<CFpdProdManager> products_;
    std::unique_ptr<CFpdAttrManager> attrs_;
    std::unique_ptr<CFpdConfigManager> config_;
    std::unique_ptr<CFpdEventManager> events_;
    std::unique_ptr<CFpdCmdManager> cmds_;
    WString workDir_;
    CVtMapFile vtMap_;
    CFpdImageList<kOutputCapacity> images_;
    // Held while an image is handed out, so one image goes to the host once, whichever
    // strategy thread (or caller) asks; outputDone_ tells each removal.
    std::timed_mutex outputLock_;
    std::condition_variable_any outputDone_;
    // Set when the list is to be emptied while an image is with the host: the next hand-out
    // empties it instead.
    std::atomic<bool> discardOutput_{false};
    // An image callback runs (under the output lock).
    std::atomic<bool> handing_{false};
    std::unique_ptr<CReturnImgSwitch> returnSwitch_;
    std::atomic<bool> initialized_{false};
    std::atomic<bool> readyPending_{false};
    std::function<DBTimeStamp()> clock_;
};

// Installed as the main state machine's unhandled-message callback, the detector as context.
void DispatchUnhandledMessage(void *detector, int state, int message);

}  // namespace fpd
