/*
 * Turns tooth ids and location strings into labels, picture names and simulated presses. parseId
 * checks an id and yields the position that indexes the label tables. No selection is kept here:
 * toggle takes a location string and returns the changed one, while shownText and pressButton
 * reach a chart's widgets through object names that contain the id.
 */
#include "HVKWidget/toothnumbering.h"

#include <QBitmap>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

// Stands outside the namespace because Q_INIT_RESOURCE declares the resource's init function where
// it is expanded; inside a namespace the name would not link.
static void initToothResources()
{
    Q_INIT_RESOURCE(hvktooth);
}

namespace ToothNumbering {

namespace {

const QString kSep = QStringLiteral("_");

// Adult labels by position 1..16 (index 0..15).
const char *const kUpperFdi[] = {"18", "17", "16", "15", "14", "13", "12", "11",
                                 "21", "22", "23", "24", "25", "26", "27", "28"};
// Runs in the same direction as the upper row, so d1 is 48 and d16 is 38.
const char *const kLowerFdi[] = {"48", "47", "46", "45", "44", "43", "42", "41",
                                 "31", "32", "33", "34", "35", "36", "37", "38"};
const int kPalmer[] = {8, 7, 6, 5, 4, 3, 2, 1, 1, 2, 3, 4, 5, 6, 7, 8};

// Child columns 1..10 sit on these positions.
const int kChildPositions[] = {2, 3, 6, 7, 8, 9, 10, 11, 14, 15};
// The child tables are indexed by column 0..9, not by position: position 6 is column 2, which
// gives 53 above and 83 below.
const char *const kChildUpperFdi[] = {"55", "54", "53", "52", "51", "61", "62", "63", "64", "65"};
const char *const kChildLowerFdi[] = {"85", "84", "83", "82", "81", "71", "72", "73", "74", "75"};
const char kChildUpperUns[] = "ABCDEFGHIJ";
// Runs backwards because the lettering continues from the end of the upper row: d15 is K and d2 is
// T.
const char kChildLowerUns[] = "TSRQPONMLK";
const char kChildPalmer[] = "EDCBAABCDE";

// Splits "u12" into jaw 'u' and position 12; false when it is no tooth id.
bool parseId(const QString &id, QChar *jaw, int *position)
{
    if (id.size() < 2 || (id.at(0) != QLatin1Char('u') && id.at(0) != QLatin1Char('d')))
        return false;
    const QString digits = id.mid(1);
    // Refusing a leading zero leaves one spelling per tooth; otherwise "u01" would pass as "u1".
    if (digits.startsWith(QLatin1Char('0')))
        return false;
    for (QChar c : digits) {
        // isDigit also accepts digits of other scripts, so the second test narrows it to 0..9.
        if (!c.isDigit() || c.unicode() > '9')
            return false;
    }
    bool ok = false;
    const int n = digits.toInt(&ok);
    // ok is false when a long row of digits overflows int. The outputs are written only after this
    // check, so a refused id leaves the caller's values alone.
    if (!ok || n < 1 || n > 16)
        return false;
    *jaw = id.at(0);
    *position = n;
    return true;
}

// Gives -1 for positions without a child tooth, such as 1 or 4.
int childColumn(int position)
{
    for (int k = 0; k < 10; ++k) {
        if (kChildPositions[k] == position)
            return k;
    }
    return -1;
}

}  // namespace

QString toggle(const QString &toothLocation, const QString &toothId)
{
    QString result;
    bool found = false;
    // The separator is written only once the result holds something, so no result starts with one.
    auto append = [&result](const QString &part) {
        if (result.isEmpty())
            result = part;
        else
            result += kSep + part;
    };
    const QStringList parts = toothLocation.split(kSep, Qt::KeepEmptyParts);
    for (const QString &part : parts) {
        // Whole parts are compared and every match is dropped: toggling u3 in "u3_d14_u3" gives
        // "d14".
        if (part == toothId)
            found = true;
        else
            append(part);
    }
    // An empty location splits into one empty part, which adds nothing, so the result is the id
    // alone.
    if (!found)
        append(toothId);
    return result;
}

bool isToothCode(const QString &code)
{
    return code == QLatin1String("FDI") || code == QLatin1String("UNS") || code == QLatin1String("Palmer");
}

QString toothCodeOf(const QStringList &baseSetting)
{
    const QString code = baseSetting.size() > 2 ? baseSetting.at(2) : QString();
    return isToothCode(code) ? code : QStringLiteral("Palmer");
}

QString adultLabel(const QString &toothId, const QString &code)
{
    QChar jaw;
    int n = 0;
    if (!parseId(toothId, &jaw, &n))
        return QString();
    const bool upper = jaw == QLatin1Char('u');
    if (code == QLatin1String("FDI"))
        return QString::fromLatin1(upper ? kUpperFdi[n - 1] : kLowerFdi[n - 1]);
    // The lower row counts down from 32: d1 is 33 - 1 = 32 and d16 is 17.
    if (code == QLatin1String("UNS"))
        return QString::number(upper ? n : 33 - n);
    if (code == QLatin1String("Palmer"))
        return QString::number(kPalmer[n - 1]);
    return QString();
}

QString childLabel(const QString &toothId, const QString &code)
{
    QChar jaw;
    int n = 0;
    if (!parseId(toothId, &jaw, &n))
        return QString();
    const int k = childColumn(n);
    // A valid adult id can still end here, since the child chart has only ten columns per jaw.
    if (k < 0)
        return QString();
    const bool upper = jaw == QLatin1Char('u');
    if (code == QLatin1String("FDI"))
        return QString::fromLatin1(upper ? kChildUpperFdi[k] : kChildLowerFdi[k]);
    if (code == QLatin1String("UNS"))
        return QString(QLatin1Char(upper ? kChildUpperUns[k] : kChildLowerUns[k]));
    if (code == QLatin1String("Palmer"))
        return QString(QLatin1Char(kChildPalmer[k]));
    return QString();
}

QStringList adultIds()
{
    QStringList ids;
    for (const char *jaw : {"u", "d"}) {
        for (int n = 1; n <= 16; ++n)
            ids << QLatin1String(jaw) + QString::number(n);
    }
    return ids;
}

QStringList childIds()
{
    QStringList ids;
    for (const char *jaw : {"u", "d"}) {
        for (int n : kChildPositions)
            ids << QLatin1String(jaw) + QString::number(n);
    }
    return ids;
}

QString shownText(const QWidget *chart, const QString &toothLocation)
{
    QString text;
    if (toothLocation.isEmpty())
        return text;
    const QStringList parts = toothLocation.split(kSep, Qt::KeepEmptyParts);
    for (const QString &part : parts) {
        // The text comes from the labels as they stand, so it follows the code last set on the
        // chart. With adult FDI labels "u3_d14" gives "16 36"; a part without a label is skipped.
        const QLabel *label = chart->findChild<QLabel *>(QStringLiteral("label_") + part);
        if (!label)
            continue;
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += label->text();
    }
    return text;
}

void pressButton(QWidget *chart, const QString &toothId)
{
    // Emitting the signal directly also reaches the slots of a disabled button, and neither
    // released nor clicked follows.
    if (QPushButton *button = chart->findChild<QPushButton *>(QStringLiteral("pushButton_") + toothId))
        emit button->pressed();
}

void applyPicture(QPushButton *button, const QString &picture, const QString &styleSheet)
{
    const QPixmap pixmap(picture);
    button->setStyleSheet(styleSheet);
    button->resize(pixmap.size());
    button->setIconSize(pixmap.size());
    button->setIcon(QIcon(pixmap));
    button->setMask(pixmap.mask());
}

void loadPictures()
{
    // The static initialiser registers the resource once, however many charts are created.
    static const bool loaded = (initToothResources(), true);
    Q_UNUSED(loaded);
}

QString unselectedPicture(const QString &toothId)
{
    return QStringLiteral("://images/tooth/%1.png").arg(toothId);
}

QString selectedPicture(const QString &toothId)
{
    QChar jaw;
    int n = 0;
    parseId(toothId, &jaw, &n);
    // The position is repeated after the id: u3 gives "u3_3.png".
    return QStringLiteral("://images/tooth/%1_%2.png").arg(toothId).arg(n);
}

}  // namespace ToothNumbering
