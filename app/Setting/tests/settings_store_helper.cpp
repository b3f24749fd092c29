// Another program of the suite storing settings: once a line comes on its standard input, it stores
// "key value" pairs in an INI file through the platform's store, as the TWAIN program, the tray and
// the tools do. Usage: settings_store_helper <file> <key> <value> [<key> <value> ...]
#include <QString>
#include <QVector>
#include <cstdio>

#include <quillon/platform/qt/StoredSettings.h>

int main(int argc, char **argv)
{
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
