#pragma once
// A scratch folder made for one test, holding one named file; both removed at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace exposuretool::testing {

class OneFileDirTest : public ::testing::Test {
protected:
    explicit OneFileDirTest(const char *fileName) : fileName_(fileName) {}
    void SetUp() override {
        char pattern[] = "/tmp/exposuretool-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/" + fileName_;
    }
    void TearDown() override {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    std::string fileName_, dir_, path_;
};

}  // namespace exposuretool::testing
