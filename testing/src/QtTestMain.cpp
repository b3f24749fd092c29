// Test main for tests that need a QApplication (widgets, event loops, sockets).
#include <QApplication>
#include <gtest/gtest.h>

#include "quillon/testing/ModalGuard.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform plug-in never frees the screen it makes here (with the screen's
    // cursor): what the application's construction allocates is left out of the leak check, and
    // only that, so a leak of ours stays reported wherever its stack passes through the plug-in.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    QApplication app(argc, argv);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    ::testing::InitGoogleTest(&argc, argv);
    quillon::testing::installModalGuard();
    return RUN_ALL_TESTS();
}
