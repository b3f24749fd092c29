#include "quillon/platform/qt/FontSubstitutes.h"

#include <QFont>

namespace quillon::platform {

namespace {
const QStringList kSans = {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei")};
const QStringList kSerif = {QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                            QStringLiteral("WenQuanYi Zen Hei")};
}  // namespace

const QVector<FontSubstitute> &fontSubstituteTable()
{
    // Chinese and Latin names of a font are separate rows, since the lookup goes by name: "宋体" and
    // "SimSun" both lead to kSerif.
    static const QVector<FontSubstitute> table = {
        {QStringLiteral("Microsoft YaHei"), kSans},
        {QStringLiteral("微软雅黑"), kSans},
        {QStringLiteral("SimSun-ExtB"), kSerif},
        {QStringLiteral("SimSun"), kSerif},
        {QStringLiteral("宋体"), kSerif},
    };
    return table;
}

void installFontSubstitutes()
{
    for (const FontSubstitute &row : fontSubstituteTable())
        QFont::insertSubstitutions(row.family, row.substitutes);
}

}  // namespace quillon::platform
