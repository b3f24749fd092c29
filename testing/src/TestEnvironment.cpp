// Compiled into every test program: sets the test environment before main() runs, so a test
// behaves the same under ctest, from the shell or in a debugger.
#include <cstdlib>

namespace {
struct TestEnvironment {
    TestEnvironment()
    {
        setenv("QUILLON_NET_SCOPE", "loopback", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("QUILLON_BIN_DIR", QUILLON_TEST_BIN_DIR, 0);
        setenv("QUILLON_SOURCE_DIR", QUILLON_TEST_SOURCE_DIR, 0);
    }
};
const TestEnvironment environment;
}  // namespace
