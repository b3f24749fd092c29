// The manager's name tables, progress rule and state-change log lines.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fpd/Text.h"
#include "pellock/PellockManager.h"

using namespace pellock;

namespace {

// Reads the log as bytes and returns it whole. If the file cannot be opened the result is an empty
// string, so the checks that look for a line fail, while a check that a line is absent passes.
std::string logText(const PellockManager &m) {
    std::ifstream in(fpd::WStringToString(m.LogPath()), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(PellockManagerTables, NamesAreQuotedAndUnknownIdsAreNumbers) {
    PellockManager m;
    EXPECT_EQ(m.Commands().GetName(1), u"\"Cmd_Create\"");
    EXPECT_EQ(m.Commands().GetName(99), u"99");
    EXPECT_EQ(m.GetStateName(PELLOCK_STS_READY), u"STS_READY");
    EXPECT_EQ(m.Invoke(99, nullptr, 0), 0);
    EXPECT_EQ(m.State(), PELLOCK_STS_NULL);
}

TEST(PellockManagerProgress, RangeAndLogLines) {
    PellockManager m;
    // The rows run in order on one manager, so a refused value shows the one kept before it: 101
    // and -2 both leave the earlier 50. The lowest accepted value here is -1 and the highest is
    // 100.
    struct { int value, kept; } cases[] = {{50, 50}, {101, 50}, {-2, 50}, {-1, -1}, {95, 95}, {100, 100}, {0, 0}};
    for (auto c : cases) {
        m.SetProgress(c.value);
        EXPECT_EQ(m.Progress(), c.kept) << c.value;
    }
    const std::string log = logText(m);
    EXPECT_NE(log.find("PellockE4::Invalid progress value(101)."), std::string::npos);
    EXPECT_NE(log.find("PellockE4::Invalid progress value(-2)."), std::string::npos);
    EXPECT_NE(log.find("PellockE4::Progress update: 95"), std::string::npos);
    // -1 is stored as progress, yet it must not produce an update line.
    EXPECT_EQ(log.find("PellockE4::Progress update: -1"), std::string::npos);
}

TEST(PellockManagerStates, ChangeLogLines) {
    PellockManager m;
    m.SetState(PELLOCK_STS_FINDING);
    m.SetState(PELLOCK_STS_FINDED);
    m.SetState(PELLOCK_STS_FINDED);
    // 77 is passed as a bare number. The search for the error line below looks at the log as a
    // whole and does not tell which of the four calls wrote it.
    m.SetState(77);
    const std::string log = logText(m);
    EXPECT_NE(log.find("PellockE4::State changed from STS_FINDING to STS_FINDED"), std::string::npos);
    EXPECT_NE(log.find("PellockE4::State changed but log error"), std::string::npos);
}
