#include "Zipcask.h"

#include "ConfinedZip.h"

bool fileunzip(std::string zip, std::string dir)
{
    QString error;
    return extractZipConfined(QString::fromLocal8Bit(zip.c_str()), QString::fromLocal8Bit(dir.c_str()), error, true);
}
