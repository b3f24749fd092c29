#include "FolderCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "quillon/platform/qt/WholeFiles.h"

bool copyFolder(const QString &source, const QString &destination, bool overwrite)
{
    const QDir target(destination);
    if (!target.exists() && !QDir().mkdir(destination))
        return false;
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString to = target.filePath(entry.fileName());
        if (entry.isDir()) {
            if (!copyFolder(entry.filePath(), to, overwrite))
                return false;
            continue;
        }
        // An existing file is replaced only by a whole copy, so a failed copy leaves the older one.
        if (!overwrite && QFileInfo::exists(to))
            return false;
        if (!quillon::platform::copyWholeFile(entry.filePath(), to))
            return false;
    }
    return true;
}
