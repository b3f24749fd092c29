#pragma once
// For a test that hands this program's settings or remembered logins to the background writers
// and then lets a peer read the files: another program it starts, or a plain read of the file.
// Such a reader does not see what is still pending, so the test waits for it to be down first.
#include "Tools/BackgroundWrite.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <quillon/testing/TestSupport.h>

namespace quillon::testing {

// Success once every write handed over so far is on disk; a failure names a writer that did not
// end within the (scaled) bound, or each write that failed.
inline ::testing::AssertionResult handedWritesAreOnDisk()
{
    QStringList failures;
    if (!BackgroundWrite::waitAll(scaledMs(30000), &failures))
        return ::testing::AssertionFailure() << "a background writer did not end within "
                                             << scaledMs(30000) << " ms";
    if (!failures.isEmpty())
        return ::testing::AssertionFailure() << "not written: " << failures.join("; ").toStdString();
    return ::testing::AssertionSuccess();
}

}  // namespace quillon::testing
