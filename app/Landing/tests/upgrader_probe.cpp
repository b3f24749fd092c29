// A program that starts the upgrader script as the main program does and ends at once.
// Arguments: the data root, the log file, the script's bound in ms.
#include <QCoreApplication>
#include <QStringList>

#include "Global/Global.h"
#include "Main/StartUp.h"
#include "Tools/MyLogger.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4)
        return 2;
    Global::setDataRoot(args[1]);
    setLogFilePaths(QString(), args[2], args[2], args[2]);
    qInstallMessageHandler(logMessageHandler);
    return StartUp::startUpgrader(args[3].toInt()) ? 0 : 1;
}
