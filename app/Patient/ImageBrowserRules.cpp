/*
 * Decides what the image browser asks the server for and which images it shows. filterCondition
 * turns combo indexes into query texts, while shows applies the same filters to a single image by
 * turning its stored texts back into combo indexes through sourceNumber and analysisNumber. The
 * two directions share the order of the combos, so a new entry has to be added to both. No state
 * is kept.
 */
#include "Patient/ImageBrowserRules.h"

#include <QDateTime>

#include "Records/Image.h"

namespace ImageBrowserRules {

QStringList filterCondition(const FilterInput &in)
{
    QString from, to;
    // With the time filter off both dates stay empty strings.
    if (in.timeFilter) {
        from = in.start.toString("yyyy/MM/dd");
        to = in.end.toString("yyyy/MM/dd");
    }
    QString source;
    if (in.edition == QLatin1String("3")) {
        static const char *const names[] = {"", "Sensor", "File Import", "Ostra"};
        if (in.sourceIndex >= 0 && in.sourceIndex < 4)
            source = names[in.sourceIndex];
    } else {
        // Index 0 is an empty text, meaning no source filter; an index outside the table leaves
        // the source empty too.
        static const char *const names[] = {"", "Kovo", "Sensor", "File Import", "Ostra"};
        if (in.sourceIndex >= 0 && in.sourceIndex < 5)
            source = names[in.sourceIndex];
    }
    QString analysis;
    switch (in.analysisIndex) {
    case 0: break;
    case 1: analysis = "No Analysis"; break;
    case 2: analysis = "Excellent"; break;
    case 3: analysis = "Acceptable"; break;
    default: analysis = "UnAcceptable"; break;
    }
    QString tooth, patientType;
    // The tooth text is "1" for index 0, "0" for index 1 and the chart's ids otherwise; only the
    // last case sends a patient type.
    if (in.toothIndex == 0) {
        tooth = "1";
    } else if (in.toothIndex == 1) {
        tooth = "0";
    } else {
        tooth = in.toothSelection;
        patientType = in.chartPatientType;
    }
    return {from, to, source, analysis, tooth, patientType, QStringLiteral("desc")};
}

int sourceNumber(const QString &edition, const QString &source)
{
    // Stored sources may be in English or Chinese, so both spellings lead to the same number.
    const bool sensor = source == QLatin1String("Sensor") || source == QStringLiteral("传感器");
    const bool file = source == QLatin1String("File Import") || source == QStringLiteral("文件导入");
    if (edition == QLatin1String("3"))
        return sensor ? 1 : file ? 2 : source == QLatin1String("Ostra") ? 3 : 255;
    if (source == QLatin1String("Kovo"))
        return 1;
    return sensor ? 2 : file ? 3 : source == QLatin1String("Ostra") ? 4 : 255;
}

int analysisNumber(const QString &analysis)
{
    const QStringList grades{"No Analysis", "Excellent", "Acceptable", "UnAcceptable"};
    const int at = grades.indexOf(analysis);
    // Numbers start at 1 because combo index 0 filters nothing: "Excellent" is at position 1 and
    // gives 2.
    return at < 0 ? -1 : at + 1;
}

QDate dateOfTime(const QString &time)
{
    const QString text = time.trimmed();
    // fromString accepts a format only when it fits the whole text, so the forms with and without
    // a time are tried separately.
    for (const char *format : {"yyyy-MM-dd hh:mm:ss", "yyyy/MM/dd hh:mm:ss", "yyyy-MM-dd", "yyyy/MM/dd"}) {
        const QDateTime at = QDateTime::fromString(text, QLatin1String(format));
        if (at.isValid())
            return at.date();
    }
    return QDate();
}

QString formatImageTime(const QString &time)
{
    if (time.isEmpty())
        return time;
    const QStringList parts = time.split(QLatin1Char(' '));
    if (parts.size() != 2)
        return time;
    QString clock = parts[1];
    // Only the clock part is changed; hyphens in the date stay.
    clock.replace(QLatin1Char('-'), QLatin1Char(':'));
    return parts[0] + QLatin1Char(' ') + clock;
}

int pageCount(int total, int pageSize)
{
    if (pageSize <= 0)
        return 1;
    // A started page counts in full: 25 images at 10 a page make 3 pages, and 0 images still make
    // 1.
    const int pages = total / pageSize + (total % pageSize ? 1 : 0);
    return pages < 1 ? 1 : pages;
}

bool matchToothSelection(const QString &imageLocation, const QString &imagePatientType, const QString &selection,
                         const QString &chartPatientType)
{
    if (imagePatientType != chartPatientType || imageLocation.isEmpty() || selection.isEmpty())
        return false;
    // Whole ids are compared, so a selected "u11" does not match the tooth "u1".
    const QStringList chosen = selection.split(QLatin1Char('_'));
    for (const QString &tooth : imageLocation.split(QLatin1Char('_'))) {
        if (chosen.contains(tooth))
            return true;
    }
    return false;
}

bool shows(const Image &image, const ShowInput &in)
{
    // An image with a device text is hidden whatever the filters say.
    if (!image.device.isEmpty())
        return false;
    if (in.timeFilter) {
        const QDate day = dateOfTime(image.imageTime);
        // Both end days are included, and an image whose time cannot be read is kept.
        if (day.isValid() && (day < in.start || day > in.end))
            return false;
    }
    if (in.analysisIndex != 0 && in.analysisIndex != analysisNumber(image.imageAnalysis))
        return false;
    // An unknown source is numbered 255, which equals no combo index, so it shows only while the
    // source filter is off.
    if (in.sourceIndex != 0 && in.sourceIndex != sourceNumber(in.edition, image.source))
        return false;
    if (in.toothIndex == 1 && !image.toothLocation.isEmpty())
        return false;
    if (in.toothIndex == 2 &&
        !matchToothSelection(image.toothLocation, image.patientType, in.toothSelection, in.chartPatientType))
        return false;
    return true;
}

bool reloadsOn(const QString &notice)
{
    return notice == QLatin1String("addImageAndProcessings") || notice == QLatin1String("deleteImageLogic") ||
           notice == QLatin1String("addFullMouthImage") || notice == QLatin1String("deleteFullMouthImage");
}

}  // namespace ImageBrowserRules
