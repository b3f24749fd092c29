#include "Zipcask.h"

#include <cstdio>

#include "ConfinedZip.h"

bool fileunzip(std::string zip, std::string dir)
{
    QString error;
    const bool ok = extractZipConfined(QString::fromLocal8Bit(zip.c_str()), QString::fromLocal8Bit(dir.c_str()),
                                       ArchiveKind::CorrectionPackage, error, true);
    if (!ok)
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return ok;
}
