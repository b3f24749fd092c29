// The SDK's log files: bounded by the size the log settings give, with one older file kept, and
// a message that repeats the last one folded into a count.
#include <gtest/gtest.h>
#include <halvex/CLog.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

struct LogFiles : ::testing::Test {
    fs::path folder;
    void SetUp() override {
        folder = fs::temp_directory_path() / fs::unique_path("halvex-%%%%-%%%%");
        fs::create_directories(folder);
    }
    void TearDown() override {
        boost::system::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::u16string logPath() const {
        const std::string p = (folder / "Detector.log").string();
        return std::u16string(p.begin(), p.end());
    }
    void settings(const std::string &lines) const {
        std::ofstream(folder / "config.ini") << "[System]\nCfg_LogLevel=0\n[Log]\n" << lines;
    }
    // The messages of a log file, without time, level and thread.
    std::vector<std::string> messages(const std::string &name = "Detector.log") const {
        std::ifstream in(folder / name);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) {
            size_t p = 0;
            for (int i = 0; i < 2 && p != std::string::npos; ++i) p = l.find("] ", p + 1);
            out.push_back(p == std::string::npos ? l : l.substr(p + 2));
        }
        return out;
    }
    uintmax_t size(const std::string &name) const {
        boost::system::error_code ec;
        const uintmax_t n = fs::file_size(folder / name, ec);
        return ec ? 0 : n;
    }
};

void write(CLog &log, int level, const std::string &text) {
    const std::u16string wide(text.begin(), text.end());
    log.Write(level, wide.c_str());
}

// A burst of distinct lines: the file stays within the bound the settings give (the default one
// when they give none or one that is no usable size), and the older file is the only other.
TEST_F(LogFiles, BurstStaysWithinTheBound) {
    struct Case {
        const char *settings;
        uintmax_t bound;
    };
    const Case cases[] = {
        {"MaxFileSize=65536\n", 65536},
        {"", 10485760},
        {"MaxFileSize=abc\n", 10485760},
        {"MaxFileSize=100\n", 10485760},
        {"MaxFileSize=99999999999\n", 10485760},
        {"MaxFileSize=131072\n", 131072},
    };
    const std::string body(80, 'x');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        fs::remove(folder / "Detector.log");
        fs::remove(folder / "Detector.log.1");
        settings(c.settings);
        {
            CLog log(logPath());
            log.SetPriority(CLog::Debug);
            for (int i = 0; i < 20000; ++i) write(log, CLog::Info, "CDetectorE4::Image header frameNo:" + std::to_string(i) + body);
        }
        const uintmax_t line = 160;  // one line of the burst, with its prefix
        EXPECT_LE(size("Detector.log"), c.bound + line);
        EXPECT_LE(size("Detector.log.1"), c.bound + line);
        EXPECT_FALSE(fs::exists(folder / "Detector.log.2"));
        const std::vector<std::string> last = messages();
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(last.back(), "CDetectorE4::Image header frameNo:19999" + body);
        // 20000 lines of about 140 bytes pass the small bounds only.
        EXPECT_EQ(fs::exists(folder / "Detector.log.1"), c.bound < 1000000);
        if (c.bound < 1000000) {
            EXPECT_GE(size("Detector.log.1"), c.bound);
        }
    }
}

// A message that repeats the last one (same level and text) more than ten times in a row is
// counted: the count follows when another message comes and when the log ends; with folding
// off every message is written.
TEST_F(LogFiles, RepeatedMessagesAreFolded) {
    for (const bool fold : {true, false}) {
        SCOPED_TRACE(fold);
        fs::remove(folder / "Detector.log");
        settings(fold ? "" : "FoldRepeats=0\n");
        {
            CLog log(logPath());
            for (int i = 0; i < 15; ++i) write(log, CLog::Info, "A");
            write(log, CLog::Warn, "A");
            for (int i = 0; i < 12; ++i) {
                write(log, CLog::Info, "B");
                write(log, CLog::Debug, "B");  // below the priority: neither written nor counted
            }
            write(log, CLog::Info, "A");
            write(log, CLog::Info, "A");
            for (int i = 0; i < 11; ++i) write(log, CLog::Always, "C");
        }
        const std::string more = "[the message above repeated ";
        std::vector<std::string> expected;
        auto run = [&](const std::string &m, int n) {
            for (int i = 0; i < n; ++i) expected.push_back(m);
        };
        if (fold) {
            run("A", 10);
            expected.push_back(more + "5 more times]");
            run("A", 1);
            run("B", 10);
            expected.push_back(more + "2 more times]");
            run("A", 2);
            run("C", 10);
            expected.push_back(more + "1 more times]");
        } else {
            run("A", 16);
            run("B", 12);
            run("A", 2);
            run("C", 11);
        }
        EXPECT_EQ(messages(), expected);
    }
}

// Two logs of one file (the driver's and its connection library's): a rotation by one moves
// the other on to the new file, and both stay within the bound.
TEST_F(LogFiles, TwoWritersOfOneFileShareTheBound) {
    settings("MaxFileSize=65536\n");
    {
        CLog a(logPath()), b(logPath());
        for (int i = 0; i < 4000; ++i) {
            write(a, CLog::Info, "driver line " + std::to_string(i) + std::string(40, 'a'));
            write(b, CLog::Info, "connection line " + std::to_string(i) + std::string(40, 'b'));
        }
    }
    EXPECT_LE(size("Detector.log"), 65536u + 200);
    EXPECT_LE(size("Detector.log.1"), 65536u + 200);
    const std::vector<std::string> last = messages();
    ASSERT_GE(last.size(), 2u);
    EXPECT_EQ(last[last.size() - 2], "driver line 3999" + std::string(40, 'a'));
    EXPECT_EQ(last.back(), "connection line 3999" + std::string(40, 'b'));
}

}  // namespace
