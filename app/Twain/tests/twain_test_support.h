#pragma once
// The simulated TWAIN manager in a program folder of the test's own: the client finds it through
// QUILLON_MODULE_PATH, the test steers it through its control function.
#include <dlfcn.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

class TwainStandinFolder
{
public:
    // With the manager copied in, or an empty folder when withManager is false.
    explicit TwainStandinFolder(bool withManager = true)
    {
        const QString file = dir.path() + "/TWAIN_32.so";
        ::setenv("QUILLON_MODULE_PATH", dir.path().toLocal8Bit().constData(), 1);
        if (!withManager)
            return;
        if (!QFile::copy(QStringLiteral(TWAIN_STANDIN_FILE), file))
            ADD_FAILURE() << "cannot copy " << TWAIN_STANDIN_FILE;
        handle = ::dlopen(file.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            ADD_FAILURE() << ::dlerror();
            return;
        }
        controlFn = reinterpret_cast<int (*)(const char *, const char *)>(::dlsym(handle, "TwainStandinControl"));
        logFn = reinterpret_cast<const char *(*)()>(::dlsym(handle, "TwainStandinLog"));
        control("reset", "");
    }
    ~TwainStandinFolder()
    {
        if (handle != nullptr)
            ::dlclose(handle);
        ::unsetenv("QUILLON_MODULE_PATH");
    }

    void control(const char *key, const char *value)
    {
        ASSERT_TRUE(controlFn != nullptr);
        ASSERT_EQ(controlFn(key, value), 1) << key << "=" << value;
    }
    QString log() const { return logFn != nullptr ? QString::fromUtf8(logFn()) : QString(); }

private:
    QTemporaryDir dir;
    void *handle = nullptr;
    int (*controlFn)(const char *, const char *) = nullptr;
    const char *(*logFn)() = nullptr;
};
