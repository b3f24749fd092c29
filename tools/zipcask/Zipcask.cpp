#include "Zipcask.h"

#include <cstdio>

#include "CorrectionTemplates.h"

bool fileunzip(std::string zip, std::string dir, std::string &why)
{
    QString error;
    const bool ok =
        unpackCorrectionPackage(QString::fromLocal8Bit(zip.c_str()), QString::fromLocal8Bit(dir.c_str()), error);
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
