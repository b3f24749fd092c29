#pragma once
// Font families the programs name that Debian does not ship, and the installed families that
// stand in for them, so that Chinese texts never show as boxes.
#include "quillon/platform/Export.h"
#include <QString>
#include <QStringList>
#include <QVector>

namespace quillon::platform {

struct FontSubstitute {
    QString family;           // the family the code asks for
    QStringList substitutes;  // installed families, best first
};

// The one table: interface sans, report cell and print serif.
QUILLON_PLATFORM_EXPORT const QVector<FontSubstitute> &fontSubstituteTable();

// Registers every row of the table with QFont; call once after the application object exists.
QUILLON_PLATFORM_EXPORT void installFontSubstitutes();

}  // namespace quillon::platform
