#pragma once
// Settings page tests: an empty temporary data root, message boxes answered by the test, and
// helpers that read the INI files and run an action inside an event loop the program may end.
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <quillon/testing/ModalAnswer.h>
#include <quillon/testing/TestSupport.h>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

#include "Global/Global.h"
#include "Landing/ShellMessage.h"
#include "Setting/SettingStore.h"
#include "Main/StartUp.h"
#include "Tools/BackgroundWrite.h"

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << '[' << l.join('|').toStdString() << ']'; }

class PageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        Global::setDataRoot(root);
        Global::setLanguageList({"CH", "EN", "ALB", "XBY", "FR", "WKL", "TEQ", "BS", "PTY", "YN", "SLFK", "GER", "EY", "HSK", "BLY"});
        Global::setLanguageIndex(1);
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &title, const QString &text) {
            boxes << title + "|" + text;
            return answer;
        });
    }
    void TearDown() override
    {
        onDisk();
        ShellMessage::setWatcher(nullptr);
        Global::setDataRoot(QString());
        Global::setLanguageList({});
        Global::setLanguageIndex(0);
        StartUp::requestRelaunch(false);
    }

    QString path(const QString &relative) const { return root + '/' + relative; }
    QString config(const QString &file) const { return path("Config/" + file); }
    // What the program handed to its writers is on disk, as another program reads it.
    static void onDisk()
    {
        EXPECT_TRUE(BackgroundWrite::waitAll(quillon::testing::scaledMs(30000))) << "a settings writer did not end";
    }
    // The loop goes on until a save's answer holds (at most 30 s, scaled).
    static bool answered(const std::function<bool()> &holds)
    {
        return quillon::testing::waitUntil(holds, std::chrono::milliseconds(quillon::testing::scaledMs(30000)));
    }
    // A value as the file holds it now ("<none>" when absent).
    QString ini(const QString &file, const QString &key) const
    {
        onDisk();
        QSettings s(file.startsWith('/') ? file : config(file), QSettings::IniFormat);
        return s.contains(key) ? s.value(key).toString() : QStringLiteral("<none>");
    }
    void setIni(const QString &file, const QString &key, const QString &value) const
    {
        onDisk();
        QSettings s(file.startsWith('/') ? file : config(file), QSettings::IniFormat);
        s.setValue(key, value);
        s.sync();
        // A new time stamp, so the settings cache never takes the rewritten file for the one it read.
        static int counter = 0;
        QFile f(file.startsWith('/') ? file : config(file));
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::currentDateTime().addSecs(++counter), QFileDevice::FileModificationTime);
    }
    QByteArray bytes(const QString &file) const
    {
        onDisk();
        QFile f(file.startsWith('/') ? file : config(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Every file of the data root with its content.
    QMap<QString, QByteArray> snapshot() const
    {
        onDisk();
        QMap<QString, QByteArray> all;
        QDir d(root);
        std::function<void(const QString &)> walk = [&](const QString &folder) {
            for (const QFileInfo &fi : QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
                if (fi.isDir())
                    walk(fi.filePath());
                else
                    all.insert(d.relativeFilePath(fi.filePath()), bytes(fi.filePath()));
            }
        };
        walk(root);
        return all;
    }

    // Runs act inside the application's event loop; the exit code the program ended it with, or -1
    // when it went on. The application's own loop is used because it alone clears the quit state
    // that ending it leaves behind for later loops.
    // Whether a restart was asked for since the last call; the mark is cleared.
    static bool takeRelaunch()
    {
        const bool asked = StartUp::relaunchRequested();
        StartUp::requestRelaunch(false);
        return asked;
    }

    // With answered, the loop goes on after act until answered() holds (a save the writers answer).
    static int exitCodeOf(const std::function<void()> &act, const std::function<bool()> &answered = {})
    {
        QTimer start, stop;
        start.setSingleShot(true);
        stop.setSingleShot(true);
        QDeadlineTimer bound(quillon::testing::scaledMs(30000));
        QObject::connect(&stop, &QTimer::timeout, [&] {
            if (StartUp::relaunchRequested())
                return;  // the program is ending with its own code
            if (!answered || answered())
                QCoreApplication::exit(-1);
            else if (bound.hasExpired())
                QCoreApplication::exit(-2);
            else
                stop.start(10);
        });
        QObject::connect(&start, &QTimer::timeout, [&] {
            act();
            stop.start(0);
        });
        start.start(0);
        return QCoreApplication::exec();
    }

    // Acts on the next modal dialog of type T once its modal run has started and it takes input; one
    // that does not come, or stays up after act, fails the test and is rejected.
    template <class T>
    static void whenModal(std::function<void(T *)> act)
    {
        quillon::testing::answerModal<T>(std::move(act));
    }

    template <class T>
    static T *child(QWidget *parent, const char *name)
    {
        T *w = parent->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    void setEdition(const QString &edition) const { setIni("HVKOEM.ini", "Logo/logo", edition); }

    QTemporaryDir dir;
    QString root;
    QStringList boxes;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
};
