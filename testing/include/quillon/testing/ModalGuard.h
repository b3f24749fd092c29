// Modal windows that a test does not answer end the test with a failure instead of a hang.
#pragma once

namespace quillon::testing {

// In a program whose guard is on (QUILLON_TEST_MODAL_GUARD=1, set by the program's build entry), a
// modal window that is up while the running test has not said it answers modals is a failure naming
// its class and title, and the window is closed so that its modal run returns.
// The running test answers the modal windows that come from now until its end.
void expectModals();

// True while the guard watches the running test (on and not taken off by expectModals).
bool modalsGuarded();

// Installs the guard in a program with an application object (done by the Qt test main).
void installModalGuard();

}  // namespace quillon::testing
