// The panel's own correction templates: the template list, the template information read
// before a correction option or a defect template upload is applied, the panel's pre-offset
// template generation and the template selector.
#include "fpd/panel/E4HwTemplates.h"

#include <tinyxml.h>

#include <algorithm>
#include <vector>

#include "fpd/panel/DetectorE4.h"
#include "fpd/panel/E4DeviceInfo.h"

namespace fpd {

namespace {

// A list payload is a 5-byte head followed by 33-byte items, each a 32-byte date and then one
// index byte. In the head, byte 1 is the type, byte 2 the in-use flag, byte 3 the active index and
// byte 4 the item count.
constexpr size_t kListHead = 5, kItemSize = 33, kDateSize = 32;
constexpr uint8_t kTypeDefect = 4;
constexpr uint32_t kTemplateAckMs = 3000;
constexpr uint32_t kHwGenLimitMs = 270000;
constexpr uint32_t kGridBit = 0x1000000;
constexpr int32_t kCmdSetCorrectOption = 6, kCmdUploadCaliFile = 3018, kCmdSelectCaliFile = 3019,
                  kCmdHwGenTemplate = 3020;
constexpr int32_t kErrNoTemplateInfo = 21, kErrTemplateMismatch = 15;
constexpr int32_t kEventCorrectionDataMismatch = 2007;

// Bytes beyond the end, or of a null payload, read as 0, so head fields can be fetched before the
// length is checked.
uint8_t byteAt(const uint8_t *payload, size_t length, size_t i) { return payload && i < length ? payload[i] : 0; }

// The items that lie wholly within the payload.
size_t wholeItems(const uint8_t *payload, size_t length) {
    const size_t n = byteAt(payload, length, 4);
    if (length < kListHead) return 0;
    // The announced count is capped by what arrived: a count of 3 in 80 bytes gives (80 - 5) / 33
    // = 2 items.
    return std::min(n, (length - kListHead) / kItemSize);
}

// A date that fills all 32 bytes has no terminator, so the scan is bounded by the field and stops
// short of the index byte.
std::string itemDate(const uint8_t *item) {
    size_t n = 0;
    while (n < kDateSize && item[n]) ++n;
    return std::string(reinterpret_cast<const char *>(item), n);
}

void addText(TiXmlElement *parent, const char *name, const std::string &value) {
    auto *e = new TiXmlElement(name);
    // TinyXML parents own the nodes linked to them, so nothing allocated here is deleted by hand.
    e->LinkEndChild(new TiXmlText(value.c_str()));
    parent->LinkEndChild(e);
}

}  // namespace

std::string HwTemplateListXml(const uint8_t *payload, size_t length) {
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto *root = new TiXmlElement("HWCalibrationFileList");
    doc.LinkEndChild(root);
    const uint8_t type = byteAt(payload, length, 1), inUse = byteAt(payload, length, 2),
                  active = byteAt(payload, length, 3);
    // Other type values leave the Type element in place with empty text.
    const std::string typeText = type == 2 || type == 4 || type == 5 ? std::to_string(type) : std::string();
    for (size_t i = 0, n = wholeItems(payload, length); i < n; ++i) {
        const uint8_t *item = payload + kListHead + kItemSize * i;
        const uint8_t index = item[kDateSize];
        auto *file = new TiXmlElement("FileItem");
        addText(file, "Type", typeText);
        addText(file, "Index", std::to_string(index));
        // Only the item whose index equals the head's active index can be "in use" or "enable";
        // the in-use flag decides between the two.
        addText(file, "Activity", index != active ? "disable" : inUse ? "in use" : "enable");
        addText(file, "GenDate", itemDate(item));
        root->LinkEndChild(file);
    }
    return PrintXml(doc);
}

// Index 0 stands for the active template named in the head. On false, date is left untouched,
// which lets the caller keep its earlier value; an empty payload also ends there, because its type
// reads as 0.
bool HwDefectTemplateDate(const uint8_t *payload, size_t length, int index, std::string &date) {
    if (index == 0) index = byteAt(payload, length, 3);
    if (byteAt(payload, length, 1) != kTypeDefect) return false;
    for (size_t i = 0, n = wholeItems(payload, length); i < n; ++i) {
        const uint8_t *item = payload + kListHead + kItemSize * i;
        if (item[kDateSize] != index) continue;
        date = itemDate(item);
        return true;
    }
    return false;
}

// ---- the selector ---------------------------------------------------------------------------

bool CFpdTemplateSelector::Select(uint8_t type, uint8_t index) {
    // Recorded before the send, so it names the latest attempt even when SendCmd fails.
    lastOperation_ = kOpSelect;
    if (CLog *log = d_->GetLog()) log->warn(u"CDetectorE4::Select FPD Template fileIndex:%d!", static_cast<int>(index));
    e4::CE4Request_ManageFile request(kOpSelect, type, index);
    return d_->SendCmd(request);
}

bool CFpdTemplateSelector::TurnOnTemplate(uint8_t type, bool on) {
    lastOperation_ = kOpSwitch;
    if (CLog *log = d_->GetLog()) log->warn(u"%s", WString(u"CDetectorE4::TrunOn FPD Template !"));
    // The field that carries the template index in Select carries the switch here, 1 for on and 0
    // for off.
    e4::CE4Request_ManageFile request(kOpSwitch, type, on ? 1 : 0);
    return d_->SendCmd(request);
}

bool CDetectorE4::SelectFpdTemplate(uint8_t type, uint8_t index) { return templateSelector_.Select(type, index); }

// ---- answers --------------------------------------------------------------------------------

bool CDetectorE4::templateListAnswer(std::vector<uint8_t> &payload) {
    CDataBlock block;
    payload.clear();
    if (!responses_.FindFirst(
            [](const CDataBlock &b) {
                return b.data && e4::CE4Response(b.data, static_cast<uint16_t>(b.length)).Cmd() == e4::E4CMD_MANAGE_FILE;
            },
            block))
        return false;
    e4::CE4Response answer(block.data, static_cast<uint16_t>(block.length));
    payload.resize(answer.PayloadLength());
    if (!payload.empty() && !answer.ReadPayload(payload.data(), static_cast<uint16_t>(payload.size()))) payload.clear();
    return true;
}

// Polled step shared by the template waits: 1 means acknowledged with the panel's code in result,
// 0 means still waiting, -1 means timed out. The acknowledgement is checked before the clock, so
// one found after the limit still counts. The waited time is set only when there is no
// acknowledgement.
int CDetectorE4::templateAckWait(uint8_t cmd, int &result, uint32_t &waited) {
    result = kAckNone;
    const bool acknowledged = CheckAck(cmd, result);
    ackWait_.Advance(1, acknowledged);
    if (acknowledged) return 1;
    waited = GetTickCount32() - ackWait_.stepTick;
    // With an added delay of 500 ms, 3500 ms is still waiting and 3501 ms is a time-out.
    return waited <= kTemplateAckMs + static_cast<uint32_t>(subjoinDelayTime_) ? 0 : -1;
}

// Leaves the detector busy even when the send fails, so each caller has to restore the state
// itself. The acknowledgement queue is cleared before sending; clearing it afterwards could
// discard the answer to this request.
bool CDetectorE4::sendTemplateList() {
    ChangeDetectorState(kStateBusy);
    ClearAckQueue();
    e4::CE4Request_ManageFile list(1, static_cast<uint8_t>(stagedFileType_), 0);
    return SendCmd(list);
}

void CDetectorE4::BuildHWCalibrationFileListXml(const uint8_t *payload, size_t length) {
    // The event gets a pointer into this local string, valid only until the function returns. Its
    // length is in bytes and includes the terminator: 10 characters give 22.
    const WString xml = StringToWString(HwTemplateListXml(payload, length));
    if (CFpdEventManager *events = GetEventManager())
        events->FireEvent(12, nullptr, byteAt(payload, length, 1), 0, const_cast<char16_t *>(xml.c_str()),
                          static_cast<int32_t>((xml.size() + 1) * 2));
}

// When no matching item is found, the stored date stays as it was, and that older date is what
// gets logged.
void CDetectorE4::GetHwDefectTemplateTime(int index) {
    std::vector<uint8_t> payload;
    templateListAnswer(payload);
    std::string date;
    WString stored;
    {
        CAutoLock g(configLock_);
        if (fpd::HwDefectTemplateDate(payload.data(), payload.size(), index, date)) hwDefectDate_ = StringToWString(date);
        // Copied under the lock so that logging can run after the lock is released.
        stored = hwDefectDate_;
    }
    if (CLog *log = GetLog()) log->debug(u"CDetector:Hardware dft template create time:%s.", stored);
}

WString CDetectorE4::HwDefectTemplateDate() const {
    CAutoLock g(configLock_);
    return hwDefectDate_;
}

// ---- the template list ----------------------------------------------------------------------

int CDetectorE4::StartReadTemplateList() {
    if (sendTemplateList()) return 1;
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    ChangeDetectorState(restingState());
    if (CLog *log = GetLog()) log->warn(u"%s", WString(u"CDetectorE4::read template file list failed!"));
    return 0;
}

// Returns 0 while waiting and 1 once the task has ended, whether it succeeded or failed.
int CDetectorE4::WaitReadTemplateList() {
    int result = kAckNone;
    uint32_t waited = 0;
    const int rc = templateAckWait(e4::E4CMD_MANAGE_FILE, result, waited);
    if (rc == 0) return 0;
    if (rc < 0) {
        if (CLog *log = GetLog()) log->warn(u"CDetectorE4::Read file list failed from FPDs timeout:%d!", static_cast<int>(waited));
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        ChangeDetectorState(restingState());
        return 1;
    }
    // A refusal ends the task with the panel's own code and goes to ready, whereas a time-out goes
    // to the resting state.
    if (result != kAckOk) {
        PostFsm(94);
        tasks_->EndTask(kTaskFailed, result);
        ChangeDetectorState(kStateReady);
        return 1;
    }
    std::vector<uint8_t> payload;
    templateListAnswer(payload);
    // The list event is fired before the task is ended, so the host has the list by the time
    // success is reported.
    BuildHWCalibrationFileListXml(payload.data(), payload.size());
    tasks_->EndTask(kTaskSucceeded, 0);
    ChangeDetectorState(kStateReady);
    return 1;
}

// ---- the template information before a correction option ------------------------------------

int CDetectorE4::StartSetCorrectOptionWithTemplate() {
    // Clearing the date first keeps one from an earlier read from passing as the answer to this
    // one. The staged type makes sendTemplateList ask for defect templates.
    clearHwDefectDate();
    stagedFileType_ = kTypeDefect;
    PostFsm(135);
    return 1;
}

int CDetectorE4::StartReadTemplateInfo() {
    if (sendTemplateList()) return 1;
    // The task is not ended here, unlike in StartReadTemplateList; event 230 carries the flow on.
    ChangeDetectorState(restingState());
    PostFsm(230);
    if (CLog *log = GetLog()) log->warn(u"%s", WString(u"CDetectorE4::Try read template information failed!"));
    return 0;
}

int CDetectorE4::OnTemplateInfoSkipped() {
    // One copy serves both the event and the test, so they cannot see different options.
    const uint32_t requested = requestedOption_;
    PostFsm(107, static_cast<int32_t>(requested), 0);
    if (!(requested & 0x17)) ChangeDetectorState(kStateReady);
    return 1;
}

// The option goes on without the software grid removal; the host hears why.
void CDetectorE4::dropGridRemoval(int32_t reason) {
    // Built from the option now in force, not the requested one: a current 0x1000003 becomes 0x3.
    requestedOption_ = static_cast<uint32_t>(getInt(kAttrCurrentCorrectOption)) & ~kGridBit;
    PostFsm(107, static_cast<int32_t>(requestedOption_.load()), 0);
    fireTimed(kEventCorrectionDataMismatch, nullptr, reason, 0);
}

// One wait serves several commands, and the current task decides what follows. A time-out and a
// refusal are logged differently but then both count as unanswered. Each outcome except 0 returns
// 1, including a task that no case handles.
int CDetectorE4::WaitReadTemplateInfo() {
    int result = kAckNone;
    uint32_t waited = 0;
    const int rc = templateAckWait(e4::E4CMD_MANAGE_FILE, result, waited);
    if (rc == 0) return 0;
    CLog *log = GetLog();
    const bool answered = rc > 0 && result == kAckOk;
    if (rc < 0 && log) log->warn(u"CDetectorE4::Read template file list failed!.timeout:%d!", static_cast<int>(waited));
    if (rc > 0 && result != kAckOk && log) log->alarm(u"CDetectorE4::Can not get Hardware correct data, ErrorCode:%d", result);
    const uint32_t current = static_cast<uint32_t>(getInt(kAttrCurrentCorrectOption));
    switch (tasks_->GetCurrentTask()) {
    case kCmdSetCorrectOption: {
        if (!answered) {
            ChangeDetectorState(restingState());
            tasks_->EndTask(kTaskFailed, kErrNoTemplateInfo);
            break;
        }
        GetHwDefectTemplateTime(0);
        // Requesting 0x1 while the current option is 0 stays busy; the same request with a current
        // option of 0x2 goes to ready.
        const uint32_t requested = requestedOption_;
        PostFsm(107, static_cast<int32_t>(requested), 0);
        // A first hardware option keeps the panel busy for the steps that follow.
        if (requested == kGridBit || current != 0 || !(requested & 0x17)) ChangeDetectorState(kStateReady);
        break;
    }
    case kCmdUploadCaliFile:
        if (!answered) {
            dropGridRemoval(kErrNoTemplateInfo);
            break;
        }
        // The date is taken for the uploaded index, not the active one, unless mapIndex_ is 0.
        GetHwDefectTemplateTime(mapIndex_);
        // The comparison runs only when the grid bit and at least one of the two lowest bits are
        // set: 0x1000001 is checked, 0x1000004 is not. It needs the date read just above. After a
        // mismatch, event 86 still follows event 107.
        if ((current & kGridBit) && (current & 0x3) && ProofreadDefectTemplate() != 0)
            dropGridRemoval(kErrTemplateMismatch);
        PostFsm(86);
        break;
    case kCmdSetCaliSubset:
    case kCmdSelectCaliFile:
        if (!answered) {
            dropGridRemoval(kErrNoTemplateInfo);
            break;
        }
        GetHwDefectTemplateTime(0);
        // Here the check does not depend on the current option. Only a match ends the task at this
        // point; a mismatch goes on through event 107.
        if (ProofreadDefectTemplate() != 0) {
            dropGridRemoval(kErrTemplateMismatch);
        } else {
            ChangeDetectorState(kStateReady);
            tasks_->EndTask(kTaskSucceeded, 0);
        }
        break;
    default:
        break;
    }
    return 1;
}

// ---- the panel's pre-offset template generation ---------------------------------------------

int CDetectorE4::StartHwGenTemplate() {
    // Clears the mark that WaitHwGenTemplate leaves when it gives up, so a new run does not start
    // out as stale.
    staleGeneration_ = false;
    ChangeDetectorState(kStateBusy);
    ClearAckQueue();
    e4::CE4Request_HwGenPreOffsetTemplate request;
    if (SendCmd(request)) return 1;
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    ChangeDetectorState(restingState());
    if (CLog *log = GetLog()) log->warn(u"%s", WString(u"CDetectorE4::Hw Gen template failed!"));
    return 0;
}

// Returns 1 only when the panel accepted the command. 0 covers both waiting and failure; on
// failure, event 94 has been posted and the task ended.
int CDetectorE4::WaitHwGenTemplateAck() {
    int result = kAckNone;
    uint32_t waited = 0;
    const int rc = templateAckWait(e4::E4CMD_UPDATE_TEMPLATE, result, waited);
    if (rc == 0) return 0;
    if (rc > 0 && result == kAckOk) {
        lastDispatched_ = kCmdHwGenTemplate;
        ackWait_.Reset();
        // The generation limit runs from the acknowledgement, not from the send, so the wait for
        // the acknowledgement does not use it up.
        hwGenTick_ = GetTickCount32();
        return 1;
    }
    PostFsm(94);
    if (rc < 0) {
        if (CLog *log = GetLog()) log->warn(u"CDetectorE4::Hw Gen template failed, timeout:%d!", static_cast<int>(waited));
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        ChangeDetectorState(restingState());
    } else {
        tasks_->EndTask(kTaskFailed, result);
        ChangeDetectorState(kStateReady);
    }
    return 0;
}

int CDetectorE4::WaitHwGenTemplate() {
    // The limit is 270 seconds. Unsigned subtraction keeps this right when the tick counter wraps:
    // a start at 4294967000 and a reading of 1000 give 1296 ms.
    if (GetTickCount32() - hwGenTick_ <= kHwGenLimitMs) return 0;
    // Given up: the panel's busy finish may still come, and must not end a later task.
    automaticTask_ = 0;
    staleGeneration_ = true;
    ChangeDetectorState(kStateReady);
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    return 1;
}

// Only logs; neither the task nor the detector state is changed here.
int CDetectorE4::OnHwGenTemplateSucceed() {
    if (CLog *log = GetLog()) log->warn(u"%s", WString(u"CDetectorE4::Hw Gen template succeed!"));
    return 1;
}

}  // namespace fpd
