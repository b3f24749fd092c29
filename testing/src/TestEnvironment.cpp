// Compiled into every test program: sets the test environment before main() runs, so a test
// behaves the same under ctest, from the shell or in a debugger.
//
// Code that works with an empty data root reads and writes relative to the current directory.
// ctest runs the cases of one program side by side in one folder, and a run by hand starts in
// the source tree, so every test process works in its own fresh temporary folder, removed at exit.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <system_error>
#include <unistd.h>

// How the helpers that end the programs a test starts (standins/simprocess) fail the running test.
extern "C" void quillon_test_failure(const char *text) { ADD_FAILURE() << text; }

namespace {
struct TestEnvironment {
    TestEnvironment()
    {
        setenv("QUILLON_NET_SCOPE", "loopback", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("QUILLON_BIN_DIR", QUILLON_TEST_BIN_DIR, 0);
        setenv("QUILLON_SOURCE_DIR", QUILLON_TEST_SOURCE_DIR, 0);

        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        std::string pattern = (error ? std::filesystem::path("/tmp") : base) / "quillon-test-XXXXXX";
        if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
            perror("test environment: temporary working folder");
            std::abort();
        }
        workFolder = pattern;
        owner = getpid();
    }
    ~TestEnvironment()
    {
        if (getpid() != owner)  // a forked child leaves the folder to its parent
            return;
        std::error_code error;
        std::filesystem::current_path(std::filesystem::temp_directory_path(error), error);
        std::filesystem::remove_all(workFolder, error);
    }
    TestEnvironment(const TestEnvironment &) = delete;
    TestEnvironment &operator=(const TestEnvironment &) = delete;

    std::filesystem::path workFolder;
    pid_t owner = 0;
};
const TestEnvironment environment;
}  // namespace
