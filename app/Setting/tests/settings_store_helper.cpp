// Another program of the suite storing settings: once a line comes on its standard input, it stores
// "key value" pairs in an INI file through the platform's store, as the TWAIN program, the tray and
// the tools do. Usage: settings_store_helper <file> <key> <value> [<key> <value> ...]
// Or a program stopped while it holds a lock of file (the folder's alone or shared, or the settings
// class's own): settings_store_helper --hold folder|shared|class <file>
#include <QLockFile>
#include <QString>
#include <QVector>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <quillon/platform/SettingsFileLock.h>
#include <quillon/platform/qt/StoredSettings.h>

namespace {

int holdStopped(const char *how, const char *file)
{
    using quillon::platform::SettingsFileLock;
    const bool shared = std::strcmp(how, "shared") == 0;
    SettingsFileLock folder(file, shared ? SettingsFileLock::Shared : SettingsFileLock::Exclusive);
    QLockFile classLock(QString::fromLocal8Bit(file) + QStringLiteral(".lock"));
    const bool held = std::strcmp(how, "class") == 0 ? classLock.tryLock(0) : folder.lock(0) && folder.held();
    if (!held)
        return 4;
    std::raise(SIGSTOP);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--hold") == 0)
        return holdStopped(argv[2], argv[3]);
    if (argc < 4 || argc % 2 != 0)
        return 2;
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 3;
    QVector<quillon::platform::SettingValue> values;
    for (int i = 2; i + 1 < argc; i += 2)
        values.append({QString::fromLocal8Bit(argv[i]), QString::fromLocal8Bit(argv[i + 1])});
    QString reason;
    if (!quillon::platform::storeIniSettings(QString::fromLocal8Bit(argv[1]), values, &reason)) {
        std::fprintf(stderr, "not stored: %s\n", reason.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
