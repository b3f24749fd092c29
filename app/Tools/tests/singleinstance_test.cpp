/*
 * Checks the message channel between two copies of the program and the wording of the
 * already-running notice. Two channel objects on one key stand for the copies: the first creates
 * the segment, the second writes into it, and the first signals the text when it checks. The
 * segment's leading byte is a flag, '0' while no message waits.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUuid>

#include "SingleApplication/SingleApplication.h"

namespace {
QString freshKey()
{
    // A random key keeps tests and parallel runs off each other's segments.
    return "quillon-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
}
}  // namespace

TEST(SingleInstanceTest, SecondCopyHandsItsMessageToTheFirst)
{
    const QString key = freshKey();
    SharedMessageChannel first(key);
    ASSERT_TRUE(first.isCreated());
    EXPECT_FALSE(first.isRunning());
    // The explicit length keeps the NUL in the comparison: flag '0', then an empty text.
    EXPECT_EQ(first.contents().left(2), QByteArray("0\0", 2));
    EXPECT_FALSE(first.sendMessage("ignored"));
    EXPECT_EQ(first.contents()[0], '0');

    SharedMessageChannel second(key);
    EXPECT_TRUE(second.isRunning());
    QSignalSpy spy(&first, &SharedMessageChannel::messageAvailable);
    first.checkForMessage();
    EXPECT_EQ(spy.count(), 0);  // idle
    EXPECT_TRUE(second.sendMessage(QString::fromUtf8("link C:/x/patdata.txt \xe4\xb8\xad")));
    first.checkForMessage();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), QString::fromUtf8("link C:/x/patdata.txt \xe4\xb8\xad"));
    EXPECT_EQ(first.contents()[0], '0');
    second.sendMessage("10");
    first.checkForMessage();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[1][0].toString(), "10");  // a shorter message after a longer one
}

TEST(SingleInstanceTest, OneByteSegmentCarriesTheFlagOnly)
{
    const QString key = freshKey();
    // One byte holds no text, so the message still arrives, but as an empty string.
    SharedMessageChannel first(key, 1);
    SharedMessageChannel second(key);
    EXPECT_EQ(first.contents(), QByteArray("0"));
    QSignalSpy spy(&first, &SharedMessageChannel::messageAvailable);
    EXPECT_TRUE(second.sendMessage("hello"));
    first.checkForMessage();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), "");
    EXPECT_EQ(first.contents(), QByteArray("0"));
}

TEST(SingleInstanceTest, NoticeByEdition)
{
    EXPECT_EQ(SingleApplication::runningNotice("2"), "Moxen is alreadly running!");
    EXPECT_EQ(SingleApplication::runningNotice("3"), "Kelvar is alreadly running!");
    EXPECT_EQ(SingleApplication::runningNotice("0"), "Quillon is alreadly running!");
    EXPECT_EQ(SingleApplication::programName(""), "Quillon");
}
