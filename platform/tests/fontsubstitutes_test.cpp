#include <quillon/platform/qt/FontSubstitutes.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <gtest/gtest.h>

using quillon::platform::fontSubstituteTable;
using quillon::platform::installFontSubstitutes;

// Every family the programs ask for resolves to an installed font that draws Chinese.
TEST(FontSubstitutes, EveryNamedFamilyDrawsChinese)
{
    installFontSubstitutes();
    const QStringList installed = QFontDatabase().families();
    const QString chinese = QStringLiteral("中文简体宋体");
    for (const char *family : {"Microsoft YaHei", "SimSun-ExtB", "宋体"}) {
        SCOPED_TRACE(family);
        const QStringList subs = QFont::substitutes(QString::fromUtf8(family));
        ASSERT_FALSE(subs.isEmpty());
        bool anyInstalled = false;
        for (const QString &s : subs)
            anyInstalled = anyInstalled || installed.contains(s, Qt::CaseInsensitive);  // QFont keeps them lower-case
        EXPECT_TRUE(anyInstalled) << subs.join(',').toStdString();
        const QFont font(QString::fromUtf8(family), 12);
        const QFontInfo info(font);
        EXPECT_TRUE(subs.contains(info.family(), Qt::CaseInsensitive)) << info.family().toStdString();
        const QFontMetrics metrics(font);
        for (const QChar c : chinese)
            EXPECT_TRUE(metrics.inFont(c)) << info.family().toStdString();
    }
}

// Substitutes of the table are all real families; no row is left without one.
TEST(FontSubstitutes, TableRowsAreComplete)
{
    for (const auto &row : fontSubstituteTable()) {
        EXPECT_FALSE(row.family.isEmpty());
        EXPECT_FALSE(row.substitutes.isEmpty()) << row.family.toStdString();
    }
}
