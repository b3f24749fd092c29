#pragma once
// The simulated cores' event machinery: a worker thread that delivers queued events when due,
// polls its source between deliveries, never calls out under its own lock, and calls nothing
// once Stop (or destruction) has returned, also when stopped from inside a delivery.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tobrinsim {

struct PumpEvent {
    int event = 0, param1 = 0, param2 = 0;
    int kind = 0;           // the core's own tag (0: a plain callback event)
    uint32_t seed = 0;      // the core's own values for kinds it defines
    int value = 0;
    std::vector<uint8_t> data;
};

class EventPump {
public:
    using Deliver = std::function<void(const PumpEvent &)>;
    using Poll = std::function<void()>;

    EventPump(Deliver deliver, Poll poll = {});
    ~EventPump();
    EventPump(const EventPump &) = delete;
    EventPump &operator=(const EventPump &) = delete;

    void Queue(PumpEvent event, int delayMs = 0);
    void Stop();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tobrinsim
