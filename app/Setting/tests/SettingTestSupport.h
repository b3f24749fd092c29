#pragma once
// Fixture of the settings store tests: an empty temporary folder as the data root.
#include "Global/Global.h"
#include "Setting/SettingStore.h"
#include "Tools/BackgroundWrite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[' << l.join(QStringLiteral("|")).toStdString() << "] (" << l.size() << ')';
}

class SettingStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        Global::setDataRoot(root);
        Global::setLanguageList({});
        Global::setLanguageIndex(0);
    }
    void TearDown() override
    {
        settle();
        Global::setDataRoot(QString());
        Global::setLanguageList({});
        Global::setLanguageIndex(0);
    }

    // What the store handed over is on disk (or told as not stored); the failures since the last call.
    static QStringList settle()
    {
        QStringList failures;
        EXPECT_TRUE(BackgroundWrite::waitAll(30000, &failures)) << "the settings writer did not end";
        return failures;
    }

    QString path(const QString &relative) const { return root + '/' + relative; }
    bool exists(const QString &relative) const
    {
        settle();
        return QFileInfo::exists(path(relative));
    }

    QString text(const QString &relative) const
    {
        settle();
        QFile f(path(relative));
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("<missing>");
        return QString::fromUtf8(f.readAll());
    }

    void writeText(const QString &relative, const QByteArray &content) const
    {
        settle();
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.flush();
        // A distinct time stamp, so the settings class's file cache never takes a rewritten file
        // of the same size for the one it read before.
        static int counter = 0;
        f.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)).addSecs(++counter),
                      QFileDevice::FileModificationTime);
    }

    // Stores one value the way another program (or a hand edit through the settings class) would.
    void store(const QString &relative, const QString &key, const QVariant &value) const
    {
        settle();
        QSettings s(path(relative), QSettings::IniFormat);
        s.setValue(key, value);
        s.sync();
        ASSERT_EQ(s.status(), QSettings::NoError);
    }

    QTemporaryDir dir;
    QString root;
    SettingStore st;
};

// Result of any reader as a list of texts, so one table can hold every reader.
using Reader = std::function<QStringList(SettingStore &)>;
inline QStringList one(const QString &s) { return {s}; }
inline QStringList num(int v) { return {QString::number(v)}; }
