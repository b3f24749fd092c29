/*
 * Turns a tooth location such as "u12_d3_u9" into the texts of four quadrant labels.
 * fillToothLabels has the location split into groups, each non-empty group sorted and joined
 * again, and the result worded by an adult or child chart set to the numbering of the base
 * settings. Groups and labels are walked with one index, so their order must stay the same.
 */
#include "Diagnose/ToothLabels.h"

#include <QLabel>
#include <algorithm>
#include <memory>
#include <vector>

#include "HVKWidget/adulttooth.h"
#include "HVKWidget/childtooth.h"
#include "HVKWidget/toothnumbering.h"
#include "Setting/SettingStore.h"

std::array<QStringList, 4> splitToothQuadrants(const QString &toothLocation)
{
    std::array<QStringList, 4> groups;
    for (const QString &part : toothLocation.split(QLatin1Char('_'))) {
        for (int n = 1; n <= 16; ++n) {
            const int half = n <= 8 ? 0 : 1;
            // The whole part is compared, so "u12" is not taken for "u1", and "u0", "u17" or an
            // empty part match no n and fall out. For "u12" half is 1 and it lands in group 1;
            // "d3" lands in group 2 + 0.
            if (part == QStringLiteral("u%1").arg(n)) {
                groups[static_cast<size_t>(half)].append(part);
                break;
            }
            if (part == QStringLiteral("d%1").arg(n)) {
                groups[static_cast<size_t>(2 + half)].append(part);
                break;
            }
        }
    }
    return groups;
}

QString joinSortedTeeth(const QStringList &teeth)
{
    if (teeth.isEmpty())
        return QString();
    // Sorting numbers instead of ids puts 9 before 12: "u12" and "u9" give "u9_u12", where sorted
    // text would give "u12_u9".
    std::vector<unsigned> numbers;
    for (const QString &id : teeth)
        numbers.push_back(id.mid(1).toUInt());
    std::sort(numbers.begin(), numbers.end());
    const QString jaw = teeth.first().left(1);
    QStringList parts;
    for (unsigned n : numbers)
        parts.append(jaw + QString::number(n));
    return parts.join(QLatin1Char('_'));
}

void fillToothLabels(const QString &showFlag, const QString &patientType, const QString &toothLocation,
                     QLabel *upperLeft, QLabel *upperRight, QLabel *lowerLeft, QLabel *lowerRight,
                     QWidget *toothWidget)
{
    QLabel *const labels[] = {upperLeft, upperRight, lowerLeft, lowerRight};
    if (showFlag == QLatin1String("1")) {
        for (QLabel *label : labels) {
            if (label)
                label->clear();
        }
        const QStringList base = SettingStore().GetBaseSetting();
        if (!toothLocation.isEmpty() && !base.isEmpty()) {
            if (toothWidget)
                toothWidget->show();
            const QString code = ToothNumbering::toothCodeOf(base);
            std::unique_ptr<ToothChartBase> chart;
            if (patientType == QLatin1String("Adult"))
                chart = std::make_unique<AdultTooth>();
            else
                chart = std::make_unique<ChildTooth>();
            chart->setToothCode(code);
            const std::array<QStringList, 4> groups = splitToothQuadrants(toothLocation);
            for (size_t g = 0; g < groups.size(); ++g) {
                if (!groups[g].isEmpty() && labels[g])
                    labels[g]->setText(chart->getToothText(joinSortedTeeth(groups[g])));
            }
            // Leaves before the hide below. Labels are already cleared when flag "1" comes without
            // a location; with another flag they keep their text.
            return;
        }
    }
    if (toothWidget)
        toothWidget->hide();
}
