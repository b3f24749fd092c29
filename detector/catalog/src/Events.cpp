/*
 * Delivers events to registered handlers and passes the detector's general events on to the host's
 * callback. FireEvent looks the id up in a table for its level and default text, fills an argument
 * object and hands it to Dispatch, which notifies the listener list; the manager's own listener
 * leads to OnEvent, which calls the host. Delivery is synchronous, in the thread that fires the
 * event. The argument object lives on the stack of FireEvent, so handlers must not keep a pointer
 * to it.
 */
#include <algorithm>

#include "fpd/Utils.h"
#include "fpd/catalog/Events.h"

namespace fpd {

// The list stores the bare pointer and does not own the handler, which must be removed before it
// is destroyed. A handler added twice is called twice.
void CHTEvent::Add(IEventHandler *h) {
    CAutoLock g(lock_);
    listeners_.push_back(h);
}

// Takes out the first match only, so a handler added twice stays registered once. An unknown
// handler changes nothing.
void CHTEvent::Remove(IEventHandler *h) {
    CAutoLock g(lock_);
    auto it = std::find(listeners_.begin(), listeners_.end(), h);
    if (it != listeners_.end()) listeners_.erase(it);
}

void CHTEvent::Notify(int32_t eventId, CEventArgs *args) {
    // The lock is held while the handlers run, so Add and Remove from another thread wait until
    // the delivery ends.
    CAutoLock g(lock_);
    // The size is read again at every step: a listener may add or remove listeners.
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
        // Access by index still works when Add makes the vector reallocate. A handler added during
        // the delivery goes to the end and receives this same event.
        if (IEventHandler *h = listeners_[i]) h->Handle(eventId, args);
    }
}

std::size_t CHTEvent::Count() const {
    CAutoLock g(lock_);
    return listeners_.size();
}

int CEventManager::Dispatch(CGeneralEventArgs *args) {
    listeners_.Notify(args->eventId, args);
    return 0;
}

namespace {
// Level 0 is information, 1 a warning and 2 an error, as the first three rows show. The ids have
// gaps, such as 1007 and 1015, so they are looked up in a map. The quotation marks belong to the
// text and reach the host with it.
const struct {
    int32_t id, level;
    const char16_t *text;
} kEventRows[] = {
    {1, 0, u"\"General Info\""},
    {2, 1, u"\"General Warn\""},
    {3, 2, u"\"General Error\""},
    {4, 0, u"\"Task succeed\""},
    {5, 2, u"\"Task failed\""},
    {6, 1, u"\"Task been canceled\""},
    {7, 0, u"\"Task is started which is not emitted by user command, outer or AED image acquiring will trigger this event.\""},
    {8, 0, u"\"Request scanner to start a broadcast scanning\""},
    {9, 0, u"\"Image file upload result notify\""},
    {10, 0, u"\"Template file upload result notify\""},
    {11, 0, u"\"Template file download result notify\""},
    {12, 0, u"\"Return hardware calibration template list\""},
    {13, 0, u"\"Return hardware WiFi scan list\""},
    {14, 0, u"\"Return hardware historical image list\""},
    {15, 0, u"\"Return time difference between detector and PC in seconds\""},
    {16, 0, u"\"Return living time from detector in seconds\""},
    {17, 0, u"\"Notify that current transaction was aborted\""},
    {1001, 0, u"\"Image received\""},
    {1002, 0, u"\"Preview image received\""},
    {1003, 1, u"\"Acqusition operation time out(equal: Possiable Image Loss)\""},
    {1004, 0, u"\"Exposure prohibit\""},
    {1005, 0, u"\"Exposure enable\""},
    {1006, 0, u"\"Exposure timeout\""},
    {1008, 0, u"\"Pixel base amassing time,typically from previous clear operation to current acquisition\""},
    {1009, 1, u"\"Mistaken trigger in FreeSync mode\""},
    {1010, 1, u"\"Warn that image transfer speed low, usually at wireless connection.\""},
    {1011, 1, u"\"Warn that currently acquiring image abandoned because bad network situation\""},
    {1012, 0, u"\"Retransfered image received after break and re-connecting\""},
    {1013, 0, u"\"Return the image ID while invoking Cmd_QueryLastImageID\""},
    {1014, 0, u"\"Return the customized data while invoking Cmd_ReadCustomROM\""},
    {1016, 0, u"\"Inform the system that the acquisition of post-offset dark image is finished\""},
    {1017, 0, u"\"If two stitching exposures time out, the detector will exit the stitching workflow and back to normal workflow\""},
    {1018, 0, u"\"Return remain images that haven't been transferred. If all the images have been transferred, then nFirstImageID and nFreshImageCount will be \"0\"\""},
    {1019, 0, u"\"Return the customized data while invoking Cmd_ReadCustomData\""},
    {2001, 0, u"\"Report Process info while connecting\""},
    {2002, 2, u"\"Communication failed\""},
    {2003, 1, u"\"Temperature too high\""},
    {2004, 1, u"\"Fps too high or too low\""},
    {2005, 1, u"\"Low battery warn\""},
    {2006, 1, u"\"Calibration template file over due\""},
    {2007, 1, u"\"The correct data of software and hardware not match, for example:Software defect template create time not same as Software defect template create time\""},
    {2008, 0, u"\"Notify user after new defect map generated if new defect points are found.\""},
};
}  // namespace

// The manager's own listener is in its list from the start and goes with it: neither takes the
// list's lock, which a delivery holds while the host's callback runs (and may call a command).
CFpdEventManager::CFpdEventManager() : CEventManager(&ownListener_), ownListener_(this, &CFpdEventManager::OnEvent) {
    InitEventTable();
}

CFpdEventManager::~CFpdEventManager() { table_.clear(); }

void CFpdEventManager::InitEventTable() {
    for (const auto &row : kEventRows) table_[row.id] = EventInfo{row.id, row.level, row.text};
}

// Returns 7 for an id that is not in the table, without notifying anyone. FireEvent(1003, nullptr,
// ...) sends level 1 and the text of that row.
int CFpdEventManager::FireEvent(int32_t id, const char16_t *text, int32_t param, int32_t error, void *data,
                                int32_t length) {
    auto it = table_.find(id);
    if (it == table_.end()) return 7;
    CGeneralEventArgs args;
    args.eventId = id;
    args.level = it->second.level;
    args.param = param;
    args.error = error;
    args.length = length;
    args.data = data;
    // Only a null text selects the default; an empty string is delivered as empty. data is passed
    // on as a bare pointer and is not freed here.
    args.text = text ? WString(text) : it->second.text;
    return Dispatch(&args);
}

void CFpdEventManager::OnEvent(CEventArgs *args) {
    // The cast gives null for null arguments and for other argument types, which are ignored.
    auto *ev = dynamic_cast<CGeneralEventArgs *>(args);
    if (!callback_ || !ev) return;
    // The converted text lives until this method returns, so the host must copy what it wants to
    // keep.
    const std::string text = WStringToString(ev->text);
    callback_(hostValue_, ev->eventId, ev->level, text.c_str(), ev->param, ev->error, ev->length, ev->data);
}

}  // namespace fpd
