/*
 * Checks the remembered user list on disk, its merge with the server's users, and the password
 * lookup. The file test points the global data root at a temporary directory, writes, waits for
 * the background write, reads back, and resets the root as its last step. The merge and password
 * tests work on lists in memory, so they need neither a data root nor a wait.
 */
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Global/Global.h"
#include "Landing/UserMemory.h"
#include "Tools/BackgroundWrite.h"

namespace {
Doctor doctor(const QString &id, const QString &name, const QString &password, int userType = 0)
{
    Doctor d;
    d.id = id;
    d.name = name;
    d.password = password;
    d.userType = userType;
    return d;
}
}  // namespace

TEST(UserMemory, FileHoldsSortedStringMembersAndReadsBack)
{
    QTemporaryDir dir;
    Global::setDataRoot(dir.path());
    QList<DocEntry> docs{{"1", "1", "0", "Ann", "1"}, {"2", "0", "0", "Bob", ""}};
    ASSERT_TRUE(UserMemory::write(docs));
    QStringList failures;
    // The write may still be running when write() returns; opening the file before this wait could
    // find it absent or incomplete.
    ASSERT_TRUE(BackgroundWrite::waitAll(30000, &failures));
    ASSERT_EQ(failures, QStringList());
    QFile f(dir.path() + "/Config/Users.json");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // Fixes the member names, their alphabetical order and string values: the entry's second value
    // "1" comes out as flag and its third, "0", as autoLanding, so swapping the two would show.
    EXPECT_TRUE(text.startsWith("[\n    {\n        \"autoLanding\": \"0\",\n        \"flag\": \"1\",\n"
                                "        \"guid\": \"1\",\n        \"lastLogin\": \"1\",\n        \"name\": \"Ann\"\n"))
        << text.toStdString();
    QList<DocEntry> back;
    ASSERT_TRUE(UserMemory::read(back));
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[1].name, "Bob");
    EXPECT_EQ(back[1].lastLogin, "");

    // An emptied or damaged file reads as no entries.
    f.close();
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.close();
    // The list still holds two entries from the read above, so a failed read has to clear it as
    // well as return false.
    EXPECT_FALSE(UserMemory::read(back));
    EXPECT_TRUE(back.isEmpty());
    Global::setDataRoot(QString());
}

TEST(UserMemory, ServerUsersMergeWithTheirFirstSeenValuesAndTheLastLogin)
{
    QList<DocEntry> docs{{"2", "0", "1", "Bob", "1"}};
    const std::vector<Doctor> doctors{doctor("1", "Ann", "807193", 1), doctor("2", "Bob", "x"),
                                      doctor("3", "Cid", "y")};
    // The result is a position in the server's list, not in docs: Bob, who has the last login, is
    // at 1 in doctors but was at 0 in docs.
    EXPECT_EQ(UserMemory::mergeServerUsers(docs, doctors, "807193"), 1);
    ASSERT_EQ(docs.size(), 3);
    EXPECT_EQ(docs[1].guid, "1");
    EXPECT_EQ(docs[1].remember, "1") << "default staff password is remembered";
    EXPECT_EQ(docs[2].remember, "0");
    EXPECT_EQ(docs[2].lastLogin, "");

    // Moves the last-login mark from Bob to Cid; the count below fails if the old mark stays.
    UserMemory::markLogin(docs, "3", true, false, "Cid");
    int lastCount = 0;
    for (const DocEntry &e : docs)
        lastCount += e.lastLogin == "1";
    EXPECT_EQ(lastCount, 1);
    EXPECT_EQ(docs[2].lastLogin, "1");
    EXPECT_EQ(docs[2].remember, "1");
    EXPECT_EQ(UserMemory::mergeServerUsers(docs, doctors, "807193"), 2);
}

TEST(UserMemory, PasswordCheckIsExactAndCaseSensitive)
{
    const std::vector<Doctor> doctors{doctor("1", "Ann", "Secret", 1)};
    EXPECT_TRUE(UserMemory::checkPassword(doctors, "Ann", "Secret"));
    EXPECT_FALSE(UserMemory::checkPassword(doctors, "ann", "Secret"));
    EXPECT_FALSE(UserMemory::checkPassword(doctors, "Ann", "secret"));
    // A match returns the whole user; without one the returned user has an empty id, which callers
    // can test.
    EXPECT_EQ(UserMemory::findUser(doctors, "Ann", "Secret").id, "1");
    EXPECT_TRUE(UserMemory::findUser(doctors, "Ann", "x").id.isEmpty());
}
