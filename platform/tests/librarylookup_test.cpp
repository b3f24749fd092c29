#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <QTemporaryDir>

#include "quillon/platform/LibraryLookup.h"

using quillon::platform::runtimeLibraryFolder;

TEST(LibraryLookup, ModulePathFirstThenFallbacks) {
    QTemporaryDir a, b, c;
    const std::string da = a.path().toStdString(), db = b.path().toStdString(), dc = c.path().toStdString();
    std::ofstream(db + "/Zelvant.so") << "x";
    std::ofstream(dc + "/Zelvant.so") << "x";
    ::setenv("QUILLON_MODULE_PATH", (da + ":" + db).c_str(), 1);
    EXPECT_EQ(runtimeLibraryFolder("Zelvant.dll", {dc}), db + "/");
    ::setenv("QUILLON_MODULE_PATH", da.c_str(), 1);
    EXPECT_EQ(runtimeLibraryFolder("Zelvant.dll", {"", dc + "/"}), dc + "/");
    EXPECT_EQ(runtimeLibraryFolder("Zelvant", {da}), "");
    ::unsetenv("QUILLON_MODULE_PATH");
    EXPECT_EQ(runtimeLibraryFolder("Zelvant.dll", {db}), db + "/");
}
