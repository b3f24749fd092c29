// Ferlin: copies the calibration files of every removable drive ("CalFile/3.0") into
// "Calibration/CorrectionFile/" of the program folder. No output; the exit code is always 0.
#include "FolderCopy.h"

#include <quillon/platform/Drives.h>

#include <QCoreApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString target = QCoreApplication::applicationDirPath() + "/Calibration/CorrectionFile/";
    for (const std::string &drive : quillon::platform::removableDrives()) {
        const QString source = QString::fromStdString(drive) + "/CalFile/3.0/";
        if (QDir(source).exists())
            copyFolder(source, target, true);
    }
    return 0;
}
