#pragma once
// The simulated panel behind the simulated SDK core. It lives in its own shared library, so its
// state outlives every unload and reload of the core; tests drive it through these functions.
// Manual runs take the initial panel from QUILLON_TOBRINSIM_PANEL="SERIAL[:PERIOD_MS]": a plugged
// panel with that serial that exposes by itself every PERIOD_MS while connected.
#include <stdint.h>

#define TOBRINSIM_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Back to the start: unplugged, no faults, empty command log, trigger mode 1 threshold 100,
// gain total 5.
TOBRINSIM_EXPORT void tobrinsim_reset(void);

// Plugs a panel; its model is the serial's first two characters ("PF", "PE" or "PP").
TOBRINSIM_EXPORT void tobrinsim_plug(const char *serial);
TOBRINSIM_EXPORT void tobrinsim_unplug(void);
TOBRINSIM_EXPORT int tobrinsim_plugged(void);
// The plugged panel's serial (empty when none), copied into buffer of size bytes.
TOBRINSIM_EXPORT void tobrinsim_serial(char *buffer, int size);

// Trigger values held in the panel's user ROM.
TOBRINSIM_EXPORT void tobrinsim_set_trigger(int mode, int threshold);
TOBRINSIM_EXPORT void tobrinsim_trigger(int *mode, int *threshold);
TOBRINSIM_EXPORT void tobrinsim_set_gain_total(int frames);
TOBRINSIM_EXPORT int tobrinsim_gain_total(void);

// Image size of a model ("PF" 1300x1800, "PE" 1000x1500, "PP" 1200x1650); 0 for others.
TOBRINSIM_EXPORT int tobrinsim_model_size(const char *model, int *width, int *height);

// The seeded pixel generator of every simulated image.
TOBRINSIM_EXPORT void tobrinsim_generate(uint32_t seed, int width, int height, uint16_t *pixels);

// An exposure: the connected core sends event 7 (param1 1004), then event 1001 with the
// generator's image for seed and centreValue in tag 32788.
TOBRINSIM_EXPORT void tobrinsim_expose(uint32_t seed, int centreValue);
// Any event, delivered by the core that exists (connected or not).
TOBRINSIM_EXPORT void tobrinsim_push_event(int event, int param1, int param2);

// Faults.
enum TobrinSimCommandFault {
    TOBRINSIM_NORMAL = 0,     // ends with event 4 (or the command's own outcome)
    TOBRINSIM_FAIL_EVENT = 1, // ends with event 5 and the code
    TOBRINSIM_REFUSE = 2,     // Invoke returns the code
    TOBRINSIM_NEVER_END = 3,  // Invoke returns 1, no end event follows
    // Invoke returns 1 and the task ends with event 6, as when an exposure's acquisition takes its
    // place: before its work is done, or after it.
    TOBRINSIM_CANCEL = 4,
    TOBRINSIM_CANCEL_DONE = 5
};
TOBRINSIM_EXPORT void tobrinsim_fail_create(int times, int code);
// The standing fault of a command, met by every send.
TOBRINSIM_EXPORT void tobrinsim_fault_command(int command, int fault, int code);
// A fault for one send of the command: queued ones are met by its next sends in order, before the
// standing one.
TOBRINSIM_EXPORT void tobrinsim_fault_next(int command, int fault, int code);
TOBRINSIM_EXPORT void tobrinsim_set_event_delay(int milliseconds);
TOBRINSIM_EXPORT void tobrinsim_fail_get_attr(int code);  // 0: reads work again
// The driver's state machine (attribute 5006) and current task (5004) as the core reads them while
// connected; a state of -1 is the connection's own (Ready), task 0 none.
TOBRINSIM_EXPORT void tobrinsim_set_driver_state(int fsmState, int currentTask);
enum TobrinSimImageFault {
    TOBRINSIM_IMAGE_OK = 0,
    TOBRINSIM_IMAGE_NO_PIXELS = 1,
    TOBRINSIM_IMAGE_BYTES_PER_PIXEL = 2,
    TOBRINSIM_IMAGE_NO_CENTRE_TAG = 3,
    TOBRINSIM_IMAGE_ABSURD_SIZE = 4
};
TOBRINSIM_EXPORT void tobrinsim_set_image_fault(int fault);

// Commands the core received, oldest first, as "id" or "id:p1,p2" joined by ' '.
TOBRINSIM_EXPORT int tobrinsim_command_log(char *buffer, int size);

// Used by the core.
TOBRINSIM_EXPORT int tobrinsim_take_create_failure(void);
TOBRINSIM_EXPORT void tobrinsim_command_fault(int command, int *fault, int *code);
TOBRINSIM_EXPORT int tobrinsim_event_delay(void);
TOBRINSIM_EXPORT int tobrinsim_get_attr_failure(void);
TOBRINSIM_EXPORT int tobrinsim_image_fault(void);
TOBRINSIM_EXPORT void tobrinsim_driver_state(int *fsmState, int *currentTask);
TOBRINSIM_EXPORT void tobrinsim_log_command(int command, const int *values, int count);
// Next waiting exposure for a connected core (also the automatic ones); 0 when none.
TOBRINSIM_EXPORT int tobrinsim_take_exposure(uint32_t *seed, int *centreValue);
// Next waiting pushed event; 0 when none.
TOBRINSIM_EXPORT int tobrinsim_take_event(int *event, int *param1, int *param2);

#ifdef __cplusplus
}
#endif
