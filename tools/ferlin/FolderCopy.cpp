#include "FolderCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
        if (overwrite && QFileInfo::exists(to))
            QFile::remove(to);
        if (!QFile::copy(entry.filePath(), to))
            return false;
    }
    return true;
}
