/*
 * Runs a table-driven state machine on one thread, fed by a message queue that other threads post
 * to. Init checks and copies the tables, takes over the data block and enters the start state. Run
 * then loops: it receives a message or a timed tick, offers it to the global state's rows and then
 * to the current state's, and a row that fires runs the exit and enter actions. postLock_ guards
 * the data_ pointer for posters and status readers, while the loop works on the block without it,
 * so Uninit may run only after the loop has ended.
 */
#include "fpd/core/Fsm.h"

#include <algorithm>
#include <cstdlib>

namespace fpd {

namespace {
WString cutName(const char16_t *name) {
    WString s = name ? WString(name) : WString();
    s.resize(Utf16CutLength(s.data(), s.size(), FsmData::kNameChars));
    return s;
}

// The table must end with a FSM_TABLE_END row, as the count stops nowhere else.
template <class Row> size_t rowCount(const Row *rows) {
    size_t n = 0;
    while (rows[n].state != FSM_TABLE_END) ++n;
    return n;
}
}  // namespace

CFsm::~CFsm() { Uninit(); }

// Each check comes before the first write to data, so a failed call leaves the block untouched and
// still the caller's. After success the machine owns it and Uninit deletes it, so it must come
// from new.
bool CFsm::Init(FsmData *data, const char16_t *fsmName, const char16_t *instanceName, const FsmEneTable *eneTable,
                const FsmTransTable *transTable, void *context, uint32_t startState, uint32_t pollMs,
                uint32_t payloadSize, uint32_t stateCount, uint32_t executionWarningMs) {
    if (!data) return false;
    if (!transTable || !transTable->rows) {
        log(u"Init FSM Failed. Transition Table can not be null.");
        return false;
    }
    if (IsInitialized()) {
        log(u"Init FSM Failed. Already Initialized.");
        return false;
    }
    // The 8 bytes added below give slots of 16 to 512 bytes: the smallest holds a PostMsgEx
    // message and the largest is the most FsmMsgQueue accepts.
    if (payloadSize < 8 || payloadSize > 504) {
        log(u"Init FSM Failed. Payload size %u is outside 8 to 504.", payloadSize);
        return false;
    }
    // Every state a table names must have an index slot; the global state is never current.
    const size_t transCount = rowCount(transTable->rows);
    const size_t eneCount = eneTable && eneTable->rows ? rowCount(eneTable->rows) : 0;
    bool valid = startState < stateCount && startState != FSM_STATE_GLOBAL;
    for (size_t i = 0; valid && i < transCount; ++i) {
        const FsmTransEntry &r = transTable->rows[i];
        // A global row may name its own state as target, because dispatch reads that as staying
        // put.
        valid = r.state < stateCount && r.next < stateCount && (r.next != FSM_STATE_GLOBAL || r.state == r.next);
    }
    for (size_t i = 0; valid && i < eneCount; ++i) valid = eneTable->rows[i].state < stateCount;
    if (!valid) {
        log(u"Init FSM Failed. The tables name a state outside 0 to %u or the global state as a target.",
            stateCount - 1);
        return false;
    }

    data->stop = false;
    // Status is 1 while Init fills the block, 2 when idle, 3 while the loop runs and 0 once Uninit
    // begins.
    data->status = 1;
    data->fsmName = cutName(fsmName);
    data->instanceName = cutName(instanceName);
    data->eneTableName = eneTable ? cutName(eneTable->name) : WString();
    data->transTableName = cutName(transTable->name);
    data->context = context;
    data->executionWarning = executionWarningMs;
    data->slotSize = payloadSize + 8;
    data->queue.reset(new FsmMsgQueue(data->fsmName.c_str(), data->slotSize));
    data->received.reset(new FsmMsgBuffer(data->slotSize));
    data->sending.reset(new FsmMsgBuffer(data->slotSize));

    data->maxExecution = data->maxInterval = 0;
    data->maxExecutionState = data->maxIntervalState = int32_t(startState);
    data->maxExecutionTime.SetNow();
    data->maxIntervalTime = data->maxExecutionTime;
    data->maxExecutionMessage = 1;
    data->currentState = data->previousState = int32_t(startState);
    data->lastMessage = 1;
    data->stateEntryTick = GetTickCount32();
    data->pendingMessage = FSM_MSG_NONE;
    data->pollInterval = std::max<uint32_t>(pollMs, 10);

    // Group the rows by state in the order of each state's first row; a state's rows keep
    // their table order.
    data->transRows.clear();
    // Rows for states 3, 5, 3 are stored as 3, 3, 5, so dispatch can start at a state's first row
    // and stop at the first row of another state. The end row stops it after the last group.
    std::vector<uint32_t> order;
    for (size_t i = 0; i < transCount; ++i)
        if (std::find(order.begin(), order.end(), transTable->rows[i].state) == order.end())
            order.push_back(transTable->rows[i].state);
    for (uint32_t s : order)
        for (size_t i = 0; i < transCount; ++i)
            if (transTable->rows[i].state == s) data->transRows.push_back(transTable->rows[i]);
    data->transRows.push_back({FSM_TABLE_END, 0, nullptr, 0});
    data->eneRows.assign(eneCount ? eneTable->rows : nullptr, eneCount ? eneTable->rows + eneCount : nullptr);

    data->transIndex.assign(stateCount, nullptr);
    data->eneIndex.assign(stateCount, nullptr);
    // The indexes hold pointers into transRows and eneRows, so both vectors must be complete here
    // and must not grow afterwards.
    for (const FsmTransEntry &r : data->transRows)
        if (r.state != FSM_TABLE_END && !data->transIndex[r.state]) data->transIndex[r.state] = &r;
    for (const FsmEneEntry &r : data->eneRows)
        if (!data->eneIndex[r.state]) data->eneIndex[r.state] = &r;

    {
        // The block is published last and under the lock, so a poster sees either no machine or a
        // fully built one.
        CAutoLock g(postLock_);
        data->marker = FSM_MAGIC;
        data_ = data;
    }
    data->status = 2;
    // The start state's action may post before the loop runs; its messages wait in the queue. The
    // lock is released by now because posting takes it.
    enter(startState);
    return true;
}

bool CFsm::IsInitialized() const {
    CAutoLock g(postLock_);
    return data_ != nullptr;
}

// This and the getters below hold postLock_ so that Uninit cannot delete the block while they read
// it. Without a machine they return a neutral value.
int32_t CFsm::GetPendingMsg() const {
    CAutoLock g(postLock_);
    return data_ ? data_->pendingMessage : FSM_MSG_NONE;
}

int32_t CFsm::CurrentState() const {
    CAutoLock g(postLock_);
    return data_ ? data_->currentState.load() : 0;
}

int32_t CFsm::Status() const {
    CAutoLock g(postLock_);
    return data_ ? data_->status.load() : 0;
}

bool CFsm::StopRequested() const {
    CAutoLock g(postLock_);
    return data_ && data_->stop;
}

// Returns whether a stop had been requested before. The flag is set before the message is posted,
// so a loop woken from Receive dispatches that message and then sees the flag.
bool CFsm::RequestStop() {
    bool already;
    {
        CAutoLock g(postLock_);
        if (!data_) return false;
        already = data_->stop.exchange(true);
    }
    PostMsg(0);
    return already;
}

// All posters share the one sending buffer, so it must be filled and pushed under the same lock.
// The length sets how many bytes Push copies: 8 for a plain message, 16 with data and dataEx.
// Without a machine the message is dropped.
void CFsm::post(uint32_t length, int32_t id, int32_t data, int32_t dataEx) {
    CAutoLock g(postLock_);
    if (!data_ || data_->marker != FSM_MAGIC || !data_->queue) return;
    FsmMsg *m = data_->sending->Msg();
    m->length = length;
    m->id = id;
    m->data = data;
    m->dataEx = dataEx;
    data_->queue->Push(*data_->sending);
}

void CFsm::PostMsg(int32_t id) { post(8, id, 0, 0); }

void CFsm::PostMsgEx(int32_t id, int32_t data, int32_t dataEx) { post(16, id, data, dataEx); }

// Does nothing without a machine, so a second call or the destructor after it is harmless. The
// loop keeps its own pointer to the block, so it must have returned first.
void CFsm::Uninit() {
    CAutoLock g(postLock_);
    if (!data_ || data_->marker != FSM_MAGIC) return;
    data_->marker = 0;
    data_->status = 0;
    data_->queue.reset();
    data_->sending.reset();
    data_->received.reset();
    delete data_;
    data_ = nullptr;
}

uint32_t CFsm::Run(void *fsm) {
    auto *self = static_cast<CFsm *>(fsm);
    return self ? self->loop() : 0;
}

uint32_t CFsm::loop() {
    if (!data_) {
        log(u"FSM not initialized");
        return 0;
    }
    if (data_->marker != FSM_MAGIC) {
        log(u"invalid FSM structure");
        return 0;
    }
    int32_t idle = 2;
    // Changing 2 to 3 in one atomic step lets a single thread into the loop; a second caller finds
    // 3 and returns.
    if (!data_->status.compare_exchange_strong(idle, 3)) {
        log(u"FSM not idle and can not run");
        return 0;
    }
    FsmData *d = data_;
    uint32_t lastTick = GetTickCount32();
    uint32_t lastEnd = lastTick;
    log(u"FSM Start Loop");
    // A wake-up queued ahead of messages runs after them: a tick's action that posted its
    // state's way out must not run again before that message is dispatched. It runs after the
    // messages that waited when it was taken, not after later ones: a steady stream does not hold it.
    bool tickOwed = false;
    int32_t owedAfter = 0;
    while (!d->stop) {
        uint32_t wait = 0xFFFFFFFF;
        if (d->pollInterval != FSM_NO_TICKS) {
            const uint32_t now = GetTickCount32();
            // With an interval of 100 and the last tick 30 ms ago the wait is 70; an overdue tick
            // waits 1. When the tick counter wraps, the difference turns huge and counts as
            // overdue.
            const uint32_t elapsed = uint32_t(std::abs(int64_t(now) - int64_t(lastTick)));
            wait = elapsed < d->pollInterval ? d->pollInterval - elapsed : 1;
        }
        int32_t id;
        if (waiting_) waiting_(d->context);
        if (wait == 0xFFFFFFFF) {
            // No ticks: wait until a message arrives.
            do {
                // The 60 second timeout only goes round again, and so does a posted wake-up. A
                // stop request ends the wait.
                id = d->queue->Receive(*d->received, 60000);
            } while (id == FSM_MSG_TICK && !d->stop);
            if (id == FSM_MSG_TICK) continue;
        } else if (tickOwed && owedAfter <= 0) {
            // The received buffer holds a later message by now, so the owed tick is written into
            // it again.
            d->received->Msg()->id = FSM_MSG_TICK;
            d->received->Msg()->length = 8;
            id = FSM_MSG_TICK;
            tickOwed = false;
        } else {
            id = d->queue->Receive(*d->received, tickOwed ? 0 : wait);
            if (id == FSM_MSG_TICK) {
                // A wake-up taken while one is owed joins it.
                const int32_t waiting = int32_t(d->queue->Count());
                // With a tick, A and B queued, taking the tick gives 2: A and B are dispatched,
                // then the tick, and a C posted meanwhile comes after it.
                owedAfter = tickOwed ? std::min(owedAfter, waiting) : waiting;
                tickOwed = owedAfter > 0;
                if (tickOwed) continue;
            } else if (tickOwed) {
                --owedAfter;
            }
        }
        const uint32_t start = GetTickCount32();
        checkIntervalTime(lastEnd, start);
        if (id == FSM_MSG_TICK) {
            lastTick = start;
        } else {
            d->lastMessage = id;
        }
        // A transition made by a global row uses up the message, so the new state's rows do not
        // see it.
        if (dispatch(FSM_STATE_GLOBAL) != 1) dispatch(uint32_t(d->currentState.load()));
        if (settled_ && d->queue->Count() == 0) settled_(d->context);
        lastEnd = GetTickCount32();
        checkExecutionTime(start, lastEnd);
    }
    d->status = 2;
    log(u"FSM Stop Loop");
    return 0;
}

// Returns 1 after a transition, 2 for a message the state has no row for, otherwise 0. A matching
// row that stays put does not end the scan, so the guards of several rows can run for one message.
int CFsm::dispatch(uint32_t state) {
    FsmData *d = data_;
    if (state >= d->transIndex.size()) return 0;
    const FsmTransEntry *row = d->transIndex[state];
    if (!row) return 0;
    const int32_t id = d->received->Msg()->id;
    bool silent = state == FSM_STATE_GLOBAL || id == FSM_MSG_TICK;
    for (; row->state == state; ++row) {
        if (row->message != FSM_MSG_ANY && row->message != id) continue;
        silent = true;
        // A guard doubles as the row's action: it runs even where next means staying, and
        // returning 0 refuses the transition.
        if (row->guard && row->guard(d) == 0) continue;
        if (row->next == 0 || row->next == state) continue;
        transition(row->next);
        return 1;
    }
    if (silent) return 0;
    if (id == 0) return 2;
    // A message that a global row names counts as known even if that row's guard refused it, so it
    // is not reported.
    if (const FsmTransEntry *g = d->transIndex.size() > FSM_STATE_GLOBAL ? d->transIndex[FSM_STATE_GLOBAL] : nullptr)
        for (; g->state == FSM_STATE_GLOBAL; ++g)
            if (g->message == id || g->message == FSM_MSG_ANY) return 2;
    if (unhandled_) unhandled_(d->context, int(state), id);
    log(u"No transition behavior for state %d received message %d ", int(state), id);
    return 2;
}

void CFsm::exit(uint32_t state) {
    if (state < data_->eneIndex.size())
        if (const FsmEneEntry *e = data_->eneIndex[state])
            if (e->exit) e->exit(data_);
}

void CFsm::enter(uint32_t state) {
    if (state >= data_->eneIndex.size()) return;
    const FsmEneEntry *e = data_->eneIndex[state];
    if (!e) return;
    if (e->enter) e->enter(data_);
    // The message goes through the queue, so it is dispatched in a later round, after the enter
    // action has finished.
    if (e->post != FSM_MSG_NONE) PostMsg(e->post);
}

void CFsm::transition(uint32_t next) {
    FsmData *d = data_;
    // Exit actions still see the old current state and enter actions the new one. A global row
    // that targets the current state exits and enters it again.
    exit(FSM_STATE_GLOBAL);
    exit(uint32_t(d->currentState.load()));
    d->previousState = d->currentState;
    d->currentState = int32_t(next);
    d->stateEntryTick = GetTickCount32();
    enter(FSM_STATE_GLOBAL);
    enter(next);
}

void CFsm::checkExecutionTime(uint32_t start, uint32_t end) {
    FsmData *d = data_;
    // Unsigned subtraction stays right when the counter wraps. Only a new maximum gets as far as
    // the warning: with a setting of 50, times of 60, 55 and 70 log twice.
    const uint32_t t = end - start;
    if (t <= d->maxExecution) return;
    d->maxExecution = t;
    d->maxExecutionState = d->currentState;
    d->maxExecutionMessage = d->lastMessage;
    d->maxExecutionTime.SetNow();
    if (t > d->executionWarning)
        log(u"FSM %s, the execution time is %d, the setting is %d", d->instanceName, int(t), int(d->executionWarning));
}

void CFsm::checkIntervalTime(uint32_t previousEnd, uint32_t start) {
    FsmData *d = data_;
    const uint32_t t = start - previousEnd;
    if (t <= d->maxInterval) return;
    d->maxInterval = t;
    d->maxIntervalState = d->currentState;
    d->maxIntervalTime.SetNow();
    // An interval of 100 warns above 1000 ms. The product is 64 bits wide so that a large interval
    // cannot overflow it.
    if (uint64_t(t) > 10ull * d->pollInterval)
        log(u"FSM %s, the interval time is %d, the setting is %d", d->instanceName, int(t), int(d->pollInterval));
}

}  // namespace fpd
