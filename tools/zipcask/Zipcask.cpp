#include "Zipcask.h"

#include <cstdio>

#include "CorrectionTemplates.h"

bool fileunzip(std::string zip, std::string dir, std::string &why)
{
    QString error;
    // The folder names no sensor: the templates are judged with the base of the work folder it
    // lies in, and their sensor is the caller's to compare.
    const QString folder = QString::fromLocal8Bit(dir.c_str());
    const bool ok = unpackCorrectionPackage(QString::fromLocal8Bit(zip.c_str()), folder,
                                            judgeOfCorrectionFolder(folder, QString()), error);
    why = ok ? std::string() : error.toStdString();
    return ok;
}

bool fileunzip(std::string zip, std::string dir)
{
    std::string why;
    const bool ok = fileunzip(std::move(zip), std::move(dir), why);
    if (!ok)
        std::fprintf(stderr, "%s\n", why.c_str());
    return ok;
}
