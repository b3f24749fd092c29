/*
 * Reads the download target from the "[Upgrade]" group and hands it to the downloader that
 * FetchWindow supplies; main() starts that downloader once the constructor has returned. Both of
 * its result signals end in close().
 */
#include "Widget.h"

#include "ossDownload.h"

#include <quillon/platform/Paths.h>

#include <QDir>
#include <QSettings>

Widget::Widget(QWidget *parent) : FetchWindow(parent)
{
    connect(download(), &ossDownload::ossInformationInt, this, &Widget::recOSSInformationInt);
    connect(download(), &ossDownload::ossInformationQstring, this, &Widget::recOSSInformationQstring);

    const QString root = QDir::currentPath();
    QSettings settings(root + "/Config/HVKUpgrade.ini", QSettings::IniFormat);
    settings.beginGroup("Upgrade");
    const QString endpoint = settings.value("Endpoint").toString();
    const QString bucket = settings.value("BucketName").toString();
    const QString object = settings.value("ObjectName").toString();
    const QString folder = root + "/UpgradeFetch/package/";
    // The object name is also the local file name: a name that leaves the folder downloads nothing.
    if (!object.isEmpty() && !quillon::platform::isPlainFileName(object.toStdString()))
        return;
    QDir().mkpath(folder);
    // All five strings go over as local 8-bit bytes. The folder already ends in a slash, so object
    // "kovo.bin" gives the target "UpgradeFetch/package/kovo.bin" below the working directory.
    download()->setDownloadInfo(endpoint.toLocal8Bit().toStdString(), bucket.toLocal8Bit().toStdString(),
                                object.toLocal8Bit().toStdString(), (folder + object).toLocal8Bit().toStdString(),
                                folder.toLocal8Bit().toStdString());
}

void Widget::recOSSInformationInt(int type)
{
    // Whatever the code, the window is closed; 0, -1 and -2 also hide it first.
    if (type == 0 || type == -1 || type == -2)
        hide();
    close();
}

void Widget::recOSSInformationQstring(QString)
{
    hide();
    close();
}
