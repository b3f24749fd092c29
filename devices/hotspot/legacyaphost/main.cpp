// LegacyApHost SSID: opens the workstation's access point under SSID and holds it for 24 hours.
#include "SimpleConsole.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    if (!WlanHostedNetworkAdvertiser::backendAvailable()) {
        std::printf("Failed to initialize Windows Runtime\n");
        return 1;
    }
    QApplication app(argc, argv);
    {
        SimpleConsole console(QCoreApplication::applicationDirPath());
        const QStringList args = QCoreApplication::arguments();
        if (args.size() > 1)
            console.StartSoftAp(args.at(1));
    }
    return 0;
}
