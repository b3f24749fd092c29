/*
 * Runs CLog against a file in a temporary folder, then reads that file back and checks it line by
 * line. Each log that is read back is destroyed first, by delete or by the end of its block, so
 * the file is complete by then. A regular expression takes a line apart into time, level,
 * bracketed number and message.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

#include "TempDir.h"
#include "fpd/Log.h"
#include "fpd/Utils.h"

namespace {
// Splits at line feeds only: a carriage return stays at the end of its piece, and a final line
// feed adds no empty piece.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}
}  // namespace

TEST(DetectorLog, LevelsBelowThePriorityAreDroppedAlwaysIsKept) {
    TempDir dir;
    const std::string path = dir.file("Detector.log");
    auto *log = new CLog(fpd::StringToWString(path));
    log->debug(u"hidden %d", 1);  // default priority: info
    log->info(u"Initialize detector, ID = %d, work_dir = '%s'", 7, std::u16string(u"/w/\u63a2"));
    // At Error the warning is dropped, while alarm passes and is written with the level name
    // ERROR.
    log->SetPriority(CLog::Error);
    log->warn(u"hidden warn");
    log->alarm(u"SetAttr failed, Attr is not writable, AttrName = %s", u"Cfg_LogLevel");
    log->always(u"-------------- Invoke task started, Cmd = %s --------------", u"Cmd_SetLogLevel");
    log->SetPriority(CLog::Debug);
    log->debug(u"Target Frimware: \r\n%s", "v1");
    delete log;  // through the virtual destructor

    auto l = lines(readFile(path));
    ASSERT_EQ(l.size(), 5u);  // the last message holds a line break
    // Group 1 is the level and group 2 the message. The message part is [\s\S]* because a plain
    // dot does not match the carriage return that ends the fourth line.
    const std::regex prefix(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[(\w+)\] \[\d+\] ([\s\S]*)$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l[0], m, prefix));
    EXPECT_EQ(m[1], "INFO");
    EXPECT_EQ(m[2], u8"Initialize detector, ID = 7, work_dir = '/w/\u63a2'");
    ASSERT_TRUE(std::regex_match(l[1], m, prefix));
    EXPECT_EQ(m[1], "ERROR");
    EXPECT_EQ(m[2], "SetAttr failed, Attr is not writable, AttrName = Cfg_LogLevel");
    ASSERT_TRUE(std::regex_match(l[2], m, prefix));
    EXPECT_EQ(m[1], "ALWAYS");
    ASSERT_TRUE(std::regex_match(l[3], m, prefix));
    EXPECT_EQ(m[1], "DEBUG");
    EXPECT_EQ(m[2], "Target Frimware: \r");
    EXPECT_EQ(l[4], "v1");
}

TEST(DetectorLog, UnopenableFileAndConcurrentWriters) {
    TempDir dir;
    // The folder does not exist, so the log has no file to write to; the test passes if neither
    // the constructor nor the call throws or crashes.
    CLog bad(u"/nonexistent-folder/x/Detector.log");
    bad.always(u"dropped without a failure");

    const std::string path = dir.file("Detector.log");
    {
        CLog log(fpd::StringToWString(path));
        std::vector<std::thread> threads;
        // Four threads write 50 messages each through one log, which must give exactly 200 lines.
        // A message broken into by another thread would change the count or leave a line without
        // its level.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < 50; ++i) log.info(u"thread %d line %d", t, i);
            });
        for (auto &th : threads) th.join();
    }
    auto l = lines(readFile(path));
    EXPECT_EQ(l.size(), 200u);
    for (const auto &line : l) EXPECT_NE(line.find("[INFO]"), std::string::npos);
}

TEST(DetectorLog, MessagesFollowTheOneConversionRule) {
    TempDir dir;
    const std::string path = dir.file("Detector.log");
    {
        CLog log(fpd::StringToWString(path));
        log.info(u"wide %s", std::u16string(u"\U0001F600"));
        log.info(u"narrow %s", u8"\u00e9t\u00e9");
        log.info(u"narrow cut %s", "ok\xC3");                          // the argument converts to ""
        log.info(u"wide %s", std::u16string(1, char16_t(0xD800)));   // the message converts to ""
    }
    auto l = lines(readFile(path));
    ASSERT_EQ(l.size(), 4u);
    // The message group may be empty: a message that fails to convert still gets its line with
    // time and level.
    const std::regex prefix(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[INFO\] \[\d+\] (.*)$)");
    const std::string expected[] = {u8"wide \U0001F600", u8"narrow \u00e9t\u00e9", "narrow cut ", ""};
    for (std::size_t i = 0; i < 4; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l[i], m, prefix)) << l[i];
        EXPECT_EQ(m[1], expected[i]) << i;
    }
}
