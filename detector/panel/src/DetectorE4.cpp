// The E4 detector object: construction, attribute set-up and the connection callbacks.
#include "fpd/panel/DetectorE4.h"
#include "fpd/panel/E4AcquireMode.h"

#include <chrono>
#include <set>
#include <thread>

namespace fpd {

CDetectorE4::CDetectorE4() : mode_(std::make_shared<NormalAcquire>(this)) {}

CDetectorE4::~CDetectorE4() { CDetectorE4::Shutdown(); }

void CDetectorE4::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    // Connection callbacks return at once from here on.
    stop_ = true;
    {
        std::lock_guard<std::mutex> g(answerLock_);
        answerCame_.notify_all();
    }
    laterPosts_.Stop();
    // The machines end first (a handler that runs sees stop_ and returns; the command lock is
    // not held here, so one that waits for it goes on), then releasing control closes the
    // connection: the receive threads end while this object is whole.
    if (fsmJob_) fsmJob_->Stop();
    if (fsmIIJob_) fsmIIJob_->Stop();
    if (GetConnectionObject()) {
        ReleaseControl();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The calibration object hands corrected images back from its own thread: it ends while
    // the modes and buffers it reaches are still here.
    ReleaseCalibrationObject();
    CDetectorBase::Shutdown();
}

void CDetectorE4::setInt(int attrId, int value) {
    if (CAttr *a = GetAttrById(attrId)) a->SetInt(value);
}

WString CDetectorE4::taskName(int32_t cmdId) const {
    const CFpdCmdManager *cmds = GetCmdManager();
    return cmds ? cmds->GetCmdName(cmdId) : WString();
}

void CDetectorE4::TaskHost::TaskEvent(int32_t id, const char16_t *text, int32_t param, int32_t error) {
    if (CFpdEventManager *events = d_->GetEventManager()) events->FireEvent(id, text, param, error, nullptr, 0);
}

void CDetectorE4::TaskHost::TaskReplaced(int32_t cmdId, int32_t arriving) {
    // An acquisition replaced by another task (a reset, a disconnect, a power-off, a task the
    // panel began) ends as a cancel does. An exposure's acquisition that replaces the one before
    // has ended that one itself.
    if (cmdId != kTaskCmdStartAcq || arriving == kTaskCmdStartAcq) return;
    d_->acquisitionEnded();
    d_->automaticAcquisitionEnded(true);
}

int CDetectorE4::getInt(int attrId) const {
    const CAttr *a = GetAttrById(attrId);
    return a ? a->GetInt() : 0;
}

int CDetectorE4::InitAttributes() {
    bindConfigAttributes();
    bindDeviceInfoAttributes();
    FillCommandNames(cmdNames_);
    if (CAttr *a = GetAttrById(kAttrResetTimeout)) a->BindCell(&resetTimeout_);
    if (CAttr *a = GetAttrById(kAttrSubjoinDelayTime)) a->BindCell(&subjoinDelayTime_);

    setInt(kAttrRemotePort, 27888);
    setInt(kAttrFtpDownloadPort, 21000);
    setInt(kAttrFtpUploadPort, 21000);

    setInt(kAttrConnStateCmdCh, 0);
    setInt(kAttrConnStateImgCh, 0);
    SetConnState(0);

    if (CAttr *subset = GetAttrById(kAttrCurrentSubset)) {
        const CAttr *def = GetAttrById(kAttrDefaultSubset);
        WString name = def ? def->GetString() : WString();
        subset->SetString(name.empty() ? WString(u"Default") : name);
    }

    setInt(kAttrCurrentTransaction, 0);
    ChangeDetectorState(kStateUnknown);

    const int width = getInt(kAttrProdFullWidth);
    const int height = getInt(kAttrProdFullHeight);
    setInt(kAttrWidth, width);
    setInt(kAttrHeight, height);
    setInt(kAttrPrevWidth, width / static_cast<int>(previewFactor_));
    setInt(kAttrPrevHeight, height / static_cast<int>(previewFactor_));

    for (int id : {kAttrHallSensorValue, kAttrFdLifeTime, kAttrFdPowerOnCount, kAttrFdPowerOffCount}) setInt(id, 0);
    return 0;
}

bool CDetectorE4::CheckFrame(const uint8_t *data, uint32_t count, bool &complete, uint32_t &frameLength) {
    return e4::CheckFrame(data, count, static_cast<uint32_t>(getInt(kAttrProdDataBytesPerPacket)), previewFactor_,
                          complete, frameLength);
}

void CDetectorE4::OnCommandChannelState(int connected) {
    if (stop_) return;
    if (CLog *log = GetLog()) log->debug(u"CDetectorE4::Command Channel %s...", WString(connected ? u"Connected" : u"Break"));
    setInt(kAttrConnStateCmdCh, connected ? 1 : 0);
    if (connected) {
        SetConnState(4);
        return;
    }
    // A connect that is still connecting or initialising ends here as well: no later step of
    // it runs once the machine has left for NotConnected.
    static const std::set<int32_t> taskStates = {8, 11, 12, 21, 22, 23, 24, 25, 26, 27, 28, 40, 85, 88, 116, 117};
    commandChannelLost_ = true;
    staleGeneration_ = false;  // a panel met again reports no earlier generation
    if (taskStates.count(FsmState())) tasks_->EndTask(kTaskFailed, 30);
    cancelTemplateOnBreak();
    if (IFpdConnection *conn = Connection()) conn->Reset();
    SetDetectorState(kStateUnknown);
    SetConnState(0);
    PostFsm(158);
}

void CDetectorE4::OnImageChannelState(int state) {
    if (stop_) return;
    if (CLog *log = GetLog()) log->debug(u"CDetectorE4::Image Channel %s...", WString(state == 4 ? u"Connected" : u"Break"));
    const int old = getInt(kAttrConnStateImgCh);
    setInt(kAttrConnStateImgCh, state);
    // A transfer on the lost channel ends; a running send loop closes its file itself.
    if (state <= 2) fileTransfer_.Abort();
    SetConnState(getInt(kAttrConnStateCmdCh) != 0 && state > 2 ? 4 : 2);
    // The image channel machine takes images from the start of each connection.
    if (state > 2 && FsmIIState() == 7) PostFsmII(11);
    if (state > 2 || state == old) return;
    // An image on its way is lost with the channel.
    cancelTemplateOnBreak();
    PostFsmII(158);
}

}  // namespace fpd
