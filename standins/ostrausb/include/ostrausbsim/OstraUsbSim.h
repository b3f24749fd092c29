// Test control of the simulated Ostra scanners in OstraUsbSim.so. Tests resolve the function
// from the loaded library (it is the library the link loads under both transport names).
//
// Lines:
//   reset                          no devices, no faults
//   add-bridge NAME | add-controller NAME
//   remove NAME | arrive NAME      the device leaves or comes back (fresh, closed, idle)
//   fault NAME WHAT on|off         WHAT: bad-trailer, unknown-type, silent, triple, split,
//                                  endless, no-plate (unknown-type, triple and split act once)
//   version NAME A B C D           version bytes of the status messages (default 1 2 3 255)
//   send NAME TYPE                 queues a status message of TYPE now
//   rows NAME N                    rows of the 1000-pixel scan (default 900)
//   picture NAME plate|faint|empty what the scans show (ostra::scannerScene): an exposed plate
//                                  (default), an under-exposed one hardly above the background,
//                                  or no plate
//   plate NAME W H X Y [ANGLE]     the plate's size and place in the field, turned by ANGLE degrees
//                                  about its centre; "plate NAME scanner": the scanner's plate
//                                  (ostra::scannerPlate, the default: two fifths of the field)
//   second-plate NAME W H X Y      a second plate, not turned, beside the first; "... none": none
//   cut NAME BYTES                 the next scan stream stops after BYTES bytes, its rest never sent
//   pause NAME BYTES MS            the next scan stream stops after BYTES bytes for MS ms, then goes on
//   frames NAME                    answers the commands received: "code:value ..." in order
//   state NAME                     answers the scanner's state number
// The answer is "ok", the asked text, or "error: ..."; it stays valid until the next call.
// A program that loads the simulator by name gets lines from the environment, run once before its
// first device list (or the first control line):
// OSTRAUSBSIM_CONTROL="add-bridge Ostra0001;picture Ostra0001 faint" (separated by ';').
#pragma once

extern "C" {
typedef const char *(*OstraUsbSimControlFn)(const char *line);
const char *OstraUsbSim_Control(const char *line);
}
