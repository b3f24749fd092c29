#include "Widget.h"

#include "ObjectStorageSettings.h"
#include "ossDownload.h"

#include <Zipcask.h>
#include <quillon/platform/Paths.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "TarnFolders.h"

namespace platform = quillon::platform;

QString Widget::settingsFile()
{
    const QFileInfo stored(QString::fromStdString(platform::mapDrivePath("C:/Tessaly/TarnTWAINEXE/sensorconfig.ini")));
    return QString::fromStdString(platform::fileIgnoringCase(stored.path().toStdString(), "sensorConfig.ini"));
}

Widget::Widget(QWidget *parent) : FetchWindow(parent)
{
    connect(download(), &ossDownload::ossInformationInt, this, &Widget::recOSSInformationInt);
    connect(download(), &ossDownload::ossInformationQstring, this, &Widget::recOSSInformationQstring);

    const QSettings sensor(settingsFile(), QSettings::IniFormat);
    const QString id = sensor.value("SENSOR/ID", QString()).toString();
    QString path = sensor.value("SENSOR/Path", QString()).toString();
    // The ID becomes part of a path: anything but a plain file name counts as not set.
    if (!platform::isPlainFileName(id.toStdString()))
        path.clear();
    if (!path.isEmpty()) {
        // The folder with or without its last separator; the package goes into it.
        path = QDir::cleanPath(QString::fromStdString(platform::toSlashes(platform::mapDrivePath(path.toStdString()))));
        QDir().mkpath(path);
    }
    serial_ = id.endsWith(".zip") ? id.chopped(4) : id;
    objectKey_ = ("zip/" + id).toLocal8Bit();
    packageFile_ = (path.isEmpty() ? QString() : QDir(path).filePath(id)).toLocal8Bit();
    targetFolder_ = path.toLocal8Bit();
    if (!path.isEmpty()) {
        const ObjectStorageSettings storage = ObjectStorageSettings::load();
        download()->setDownloadInfo(storage.sensorPackageEndpoint.toLocal8Bit().toStdString(),
                                    storage.sensorPackageBucket.toLocal8Bit().toStdString(),
                                    objectKey_.toStdString(), packageFile_.toStdString(), targetFolder_.toStdString());
    }
}

void Widget::finish(const QString &text)
{
    hide();
    showMessage(nullptr, "About", text);
    close();
}

void Widget::recOSSInformationInt(int type)
{
    QString why;
    if (type == 0)
        finish(unpack(why) ? tr("The download was successful. Please reconnect the device.")
                           : tr("Unzip failed") + (why.isEmpty() ? QString() : "\n" + why));
    else if (type == -1)
        finish(tr("Poor network"));
    else if (type == -2)
        finish(tr("Path not set"));
    else
        close();
}

void Widget::recOSSInformationQstring(QString type)
{
    finish(downloadErrorText(type));
}

bool Widget::unpack(QString &why)
{
    const QString package = QString::fromLocal8Bit(packageFile_);
    // All or nothing: the folder keeps its old files when the package does not unpack whole.
    const bool ok = installStaged(
        QString::fromLocal8Bit(targetFolder_),
        [&](const QString &staging) {
            std::string refusal;
            const FolderFiles before(staging);
            if (!fileunzip(packageFile_.toStdString(), staging.toLocal8Bit().toStdString(), refusal)) {
                why = QString::fromStdString(refusal);
                return false;
            }
            // The unpacker knows no sensor: the templates the package wrote that were made on
            // another one are refused here.
            why = correctionTemplatesFault(before.writtenSince(), judgeOfCorrectionFolder(staging, serial_));
            return why.isEmpty();
        },
        &why);
    if (!ok)
        QFile::remove(package);  // a package that does not unpack is not kept
    return ok;
}
