#pragma once
// Detector events: notice records, listeners, the locked listener list and the event
// manager that raises numbered events to the host's callback.
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "fpd/SdkPort.h"

namespace fpd {

class CEventArgs {
public:
    CEventArgs() = default;
    CEventArgs(int32_t c, void *s) : code(c), subject(s) {}
    virtual ~CEventArgs() = default;
    int32_t code = 0;
    void *subject = nullptr;  // the changed attribute for attribute-change notices
};

class CGeneralEventArgs : public CEventArgs {
public:
    int32_t eventId = 0;
    int32_t level = 0;
    int32_t param = 0;
    int32_t error = 0;
    int32_t length = 0;
    void *data = nullptr;  // not owned
    WString text;
};

class IEventHandler {
public:
    virtual ~IEventHandler() = default;
    virtual void Handle(int32_t eventId, CEventArgs *args) = 0;
};

// Forwards to owner->member(args).
template <class T> class CGeneralEventHandlerT : public IEventHandler {
public:
    using Member = void (T::*)(CEventArgs *);
    CGeneralEventHandlerT(T *owner = nullptr, Member member = nullptr) : owner_(owner), member_(member) {}
    void Handle(int32_t, CEventArgs *args) override {
        if (owner_ && member_) (owner_->*member_)(args);
    }

private:
    T *owner_;
    Member member_;
};

// Forwards to owner->member(eventId, args).
template <class T> class CEventHandlerT : public IEventHandler {
public:
    using Member = void (T::*)(int32_t, CEventArgs *);
    CEventHandlerT(T *owner = nullptr, Member member = nullptr) : owner_(owner), member_(member) {}
    void Handle(int32_t eventId, CEventArgs *args) override {
        if (owner_ && member_) (owner_->*member_)(eventId, args);
    }

private:
    T *owner_;
    Member member_;
};

// A locked list of listeners (not owned). Notify holds the (recursive) lock for the whole
// pass, so deliveries from different threads are serialised and a listener may raise a
// nested notice on its own thread.
class CHTEvent {
public:
    CHTEvent() = default;
    // A list that holds its owner's own listener from the start, before any thread sees it.
    explicit CHTEvent(IEventHandler *first) : listeners_{first} {}
    void Add(IEventHandler *h);
    void Remove(IEventHandler *h);
    void Notify(int32_t eventId, CEventArgs *args);
    std::size_t Count() const;

private:
    mutable CSectionLock lock_;
    std::vector<IEventHandler *> listeners_;
};

class CEventManager {
public:
    CEventManager() = default;
    virtual ~CEventManager() = default;
    void AddHandler(IEventHandler *h) { listeners_.Add(h); }
    void RemoveHandler(IEventHandler *h) { listeners_.Remove(h); }
    int Dispatch(CGeneralEventArgs *args);

protected:
    explicit CEventManager(IEventHandler *own) : listeners_(own) {}
    CHTEvent listeners_;
};

struct EventInfo {
    int32_t id;
    int32_t level;
    WString text;  // stored with a quote mark at each end
};

// The host's event function: detector id, event id, level, text (UTF-8, valid during the
// call), param, error, length, data.
using DetectorEventCallback = int (*)(int detectorId, int eventId, int level, const char *text, int param, int error,
                                      int length, void *data);

class CFpdEventManager : public CEventManager {
public:
    CFpdEventManager();
    ~CFpdEventManager() override;

    // 0, or 7 when the id is not in the event table. A null text takes the table's text.
    int FireEvent(int32_t id, const char16_t *text, int32_t param, int32_t error, void *data, int32_t length);
    int FireTaskSucceed(int32_t cmdId) { return FireEvent(4, u"Task succeed", cmdId, 0, nullptr, 0); }
    int FireTaskFailed(int32_t cmdId, int32_t error) { return FireEvent(5, u"Task failed", cmdId, error, nullptr, 0); }
    int FireTaskCanceled(int32_t cmdId) { return FireEvent(6, u"Task canceled", cmdId, 0, nullptr, 0); }

    void SetHostCallback(DetectorEventCallback cb, int32_t hostValue) {
        hostValue_ = hostValue;
        callback_ = cb;
    }
    const std::map<int32_t, EventInfo> &Table() const { return table_; }

    void OnEvent(CEventArgs *args);

private:
    void InitEventTable();

    std::map<int32_t, EventInfo> table_;
    int32_t hostValue_ = 0;
    CGeneralEventHandlerT<CFpdEventManager> ownListener_;
    DetectorEventCallback callback_ = nullptr;
};

}  // namespace fpd
