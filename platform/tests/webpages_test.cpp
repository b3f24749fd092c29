// Web pages under the loopback scope: outside addresses only reach the journal.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "quillon/platform/qt/WebPages.h"

// Both variables are set before the call, which must return false and leave its trace in the
// journal.
TEST(WebPages, OutsidePageUnderLoopbackScopeOnlyReachesTheJournal)
{
    QTemporaryDir dir;
    const QString journal = dir.filePath("journal.txt");
    qputenv("QUILLON_NET_SCOPE", "loopback");
    qputenv("QUILLON_WEB_JOURNAL", journal.toLocal8Bit());
    EXPECT_FALSE(quillon::platform::openWebPage(QUrl("https://downloads.example.com/software-download/customer.html")));
    QFile file(journal);
    // The test never creates the journal, so a successful open shows that the call did.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Comparing the whole content also rules out a second entry.
    EXPECT_EQ(file.readAll(),
              QByteArray("not opened (loopback scope): https://downloads.example.com/software-download/customer.html\n"));
    qunsetenv("QUILLON_WEB_JOURNAL");
}
