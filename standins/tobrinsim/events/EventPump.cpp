/*
 * Runs one worker thread over a queue of timed events. The constructor starts the thread, Queue
 * adds an event with its due time, and Run alternates between calling the poll function and
 * delivering one due event, sleeping up to 5 ms when none is due. The mutex guards the queue and
 * the stop flag. Stop sets the flag and wakes the thread, and events still queued then are
 * dropped.
 */
#include "tobrinsim/EventPump.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tobrinsim {

using Clock = std::chrono::steady_clock;

struct EventPump::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<Clock::time_point, PumpEvent>> events;
    bool stop = false;
    Deliver deliver;
    Poll poll;
    std::thread worker;
};

namespace {

void Run(EventPump::State &s) {
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!s.stop) {
        lock.unlock();
        // Polling happens with the mutex released, because a poll function may call Queue, which
        // takes the same mutex.
        if (s.poll) s.poll();
        lock.lock();
        if (s.stop) break;
        const auto now = Clock::now();
        // Takes the first due event in queue order, not the one with the earliest due time, so
        // events queued in turn with equal delays keep their order.
        auto ready = std::find_if(s.events.begin(), s.events.end(), [now](const auto &e) { return e.first <= now; });
        if (ready == s.events.end()) {
            s.wake.wait_for(lock, std::chrono::milliseconds(5));
            continue;
        }
        PumpEvent event = std::move(ready->second);
        s.events.erase(ready);
        lock.unlock();
        s.deliver(event);
        lock.lock();
    }
}

}  // namespace

EventPump::EventPump(Deliver deliver, Poll poll) : state_(std::make_shared<State>()) {
    state_->deliver = std::move(deliver);
    state_->poll = std::move(poll);
    // The thread keeps the state alive, so a pump stopped from inside a delivery ends cleanly.
    std::shared_ptr<State> keep = state_;
    state_->worker = std::thread([keep] { Run(*keep); });
}

EventPump::~EventPump() { Stop(); }

void EventPump::Queue(PumpEvent event, int delayMs) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->events.emplace_back(Clock::now() + std::chrono::milliseconds(delayMs), std::move(event));
    }
    state_->wake.notify_all();
}

void EventPump::Stop() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->stop && !state_->worker.joinable()) return;
        state_->stop = true;
    }
    state_->wake.notify_all();
    if (!state_->worker.joinable()) return;
    if (state_->worker.get_id() == std::this_thread::get_id()) {
        state_->worker.detach();  // stopped from inside a delivery: the thread ends after it
    } else {
        state_->worker.join();
    }
}

}  // namespace tobrinsim
