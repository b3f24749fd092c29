/*
 * Keeps one record per tooth number in a single map shared by the program, and derives icon names,
 * chart order and statistics from it. Findings come in through loadFindings() or through single
 * edits, and the widgets read them back by number. Writing a problem or the missing flag creates
 * an absent record, while the queries never do. The code takes no lock around the map, so calls
 * have to stay on one thread.
 */
#include "ToothProblemStore.h"

#include "Look.h"

#include <QRunnable>
#include <QThreadPool>

// The tens digit is the quadrant and the units digit the position in it: 18 is quadrant 1, tooth
// 8. 19 fails on the tooth and 118 on the quadrant, which would be 11.
bool isPermanentTooth(int number)
{
    const int quadrant = number / 10, tooth = number % 10;
    return number > 0 && quadrant >= 1 && quadrant <= 4 && tooth >= 1 && tooth <= 8;
}

// Quadrants 5 to 8 have five teeth each, so 55 passes and 56 does not.
bool isDeciduousTooth(int number)
{
    const int quadrant = number / 10, tooth = number % 10;
    return number > 0 && quadrant >= 5 && quadrant <= 8 && tooth >= 1 && tooth <= 5;
}

QString missingIconName(int number) { return QStringLiteral("Selectteeth-%1-disable.png").arg(number); }
QString problemIconName(int number) { return QStringLiteral("Selectteeth-%1-problem.png").arg(number); }
QString toothShapeIconName(int number) { return QStringLiteral("Selectteeth-%1-toothshape.png").arg(number); }
QString toothIconPath(const QString &fileName) { return QStringLiteral(":/RightWidget/image/%1").arg(fileName); }

// Missing wins over problems, and problems win over the plain shape. A number without a record
// counts as missing and gets the disabled picture.
QString toothPicturePath(int number)
{
    const ToothProblemStore &store = ToothProblemStore::instance();
    if (store.isMissing(number))
        return toothIconPath(missingIconName(number));
    if (store.hasProblems(number))
        return toothIconPath(problemIconName(number));
    return toothIconPath(toothShapeIconName(number));
}

// The order is that of the screen: the first half is the upper row from left to right, the second
// half the lower one. ToothGroupWidget splits the list in the middle, so both halves must stay
// equally long.
QList<int> chartNumbers(int kind)
{
    if (kind == 0)
        return {18, 17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27, 28,
                48, 47, 46, 45, 44, 43, 42, 41, 31, 32, 33, 34, 35, 36, 37, 38};
    if (kind == 1)
        return {55, 54, 53, 52, 51, 61, 62, 63, 64, 65, 85, 84, 83, 82, 81, 71, 72, 73, 74, 75};
    return {};
}

ToothProblemStore &ToothProblemStore::instance()
{
    // Constructed at the first call, and C++ guarantees that this happens once.
    static ToothProblemStore store;
    return store;
}

ToothProblemStore::ToothProblemStore() { resetForTests(); }

// Despite its name this is also the normal start state: the constructor and clearAll() both rely
// on it to create the chart's records.
void ToothProblemStore::resetForTests()
{
    m_teeth.clear();
    for (int kind = 0; kind < 2; ++kind) {
        for (int number : chartNumbers(kind))
            m_teeth.insert(number, ToothFindings(number, kind, {}));
    }
}

// The reference points into the map and must not be kept across a call that empties it, such as
// clearAll().
ToothFindings &ToothProblemStore::recordFor(int number)
{
    auto found = m_teeth.find(number);
    if (found == m_teeth.end()) {
        // A number the chart does not hold (0 and below, or the server's 99) is an unknown
        // position of its own, never a record of tooth 0.
        ToothFindings record(number, isDeciduousTooth(number) ? 1 : 0, {});
        // For 99 both tests fail: the record keeps kind 0 and is told apart by its unidentified
        // flag.
        if (!isPermanentTooth(number) && !isDeciduousTooth(number)) {
            record.missing = false;
            record.unidentified = true;
        }
        found = m_teeth.insert(number, record);
    }
    return *found;
}

// A text already listed is not added again, and the result is true in that case as well.
bool ToothProblemStore::addProblem(int number, const QString &text)
{
    ToothFindings &tooth = recordFor(number);
    if (!tooth.problems.contains(text))
        tooth.problems.append(text);
    return true;
}

// Returns true just when something was removed, and never creates a record.
bool ToothProblemStore::removeProblem(int number, const QString &text)
{
    auto found = m_teeth.find(number);
    if (found == m_teeth.end() || !found->problems.contains(text))
        return false;
    found->problems.removeAll(text);
    return true;
}

// True means that the number has a record, even if its list was empty already.
bool ToothProblemStore::clearProblems(int number)
{
    auto found = m_teeth.find(number);
    if (found == m_teeth.end())
        return false;
    found->problems.clear();
    return true;
}

QStringList ToothProblemStore::problems(int number) const { return m_teeth.value(number).problems; }

bool ToothProblemStore::hasProblems(int number) const
{
    auto found = m_teeth.constFind(number);
    return found != m_teeth.constEnd() && !found->problems.isEmpty();
}

bool ToothProblemStore::isMissing(int number) const
{
    auto found = m_teeth.constFind(number);
    // No record means missing, so callers need not check first whether the number is known.
    return found == m_teeth.constEnd() || found->missing;
}

void ToothProblemStore::setMissing(int number, bool missing) { recordFor(number).missing = missing; }

// Unlike addProblem(), this ignores a number without a record and lets the same text occur twice.
// removeCustomLabel() then takes away one copy per call.
void ToothProblemStore::addCustomLabel(int number, const QString &text)
{
    auto found = m_teeth.find(number);
    if (found != m_teeth.end())
        found->customLabels.append(text);
}

void ToothProblemStore::removeCustomLabel(int number, const QString &text)
{
    auto found = m_teeth.find(number);
    if (found != m_teeth.end())
        found->customLabels.removeOne(text);
}

QStringList ToothProblemStore::customLabels(int number) const { return m_teeth.value(number).customLabels; }

QStringList ToothProblemStore::addableProblems(int number) const
{
    // Built at the first call and kept, so the translation has to be in place before then.
    static const QStringList addable = [] {
        QStringList texts;
        for (const char *name : {"Periapical Periodontitis", "Filling Material", "Cervical Loop", "Dental Caries",
                                 "Dental Crown", "Endodontic File", "Fixed Bridge", "Dental Implant"})
            texts.append(translate(QStringLiteral("Global"), QString::fromLatin1(name)));
        return texts;
    }();
    // Texts are compared in their translated form, so a problem drops out of the offer just when
    // it was stored with the same wording.
    const QStringList listed = problems(number);
    QStringList result;
    for (const QString &text : addable) {
        if (!listed.contains(text))
            result.append(text);
    }
    return result;
}

void ToothProblemStore::clearAll()
{
    // The chart's teeth stay, emptied; a record of any other number goes with its findings. Many
    // records take long to free: a worker frees them.
    auto *gone = new QMap<int, ToothFindings>;
    // The swap moves the old records out without copying them and leaves m_teeth empty for the
    // refill. From here on the worker's map shares nothing with m_teeth.
    gone->swap(m_teeth);
    resetForTests();
    QThreadPool::globalInstance()->start(QRunnable::create([gone] { delete gone; }));
}

// Adds to what is already stored. For a fresh set of findings, clearAll() has to come first.
void ToothProblemStore::loadFindings(const ToothFindingsList &findings)
{
    static const QStringList notProblems = {QStringLiteral("Dentin"), QStringLiteral("Enamel"),
                                            QStringLiteral("Dental Pulp"), QStringLiteral("No Problem Tooth")};
    for (const auto &tooth : findings) {
        // A tooth without any text is passed over, and its missing flag stays as it was.
        if (!tooth || tooth->problems.isEmpty())
            continue;
        for (const QString &text : tooth->problems) {
            if (!notProblems.contains(text))
                addProblem(tooth->number, text);
        }
        // Runs even if all texts were filtered out: a tooth listed with just Enamel ends up
        // present and without problems, so it gets the plain shape picture.
        setMissing(tooth->number, false);
    }
}

// QMap returns its values by ascending key, so this is number order and not chart order.
QList<ToothFindings> ToothProblemStore::allTeeth() const { return m_teeth.values(); }

QList<ToothFindings> ToothProblemStore::chartOrderedTeeth(int kind) const
{
    QList<ToothFindings> teeth;
    for (int number : chartNumbers(kind)) {
        auto found = m_teeth.constFind(number);
        // Each chart position gives one entry, 32 for kind 0 and 20 for kind 1. A default record
        // fills a gap, so an index in the result matches the same index in chartNumbers().
        teeth.append(found != m_teeth.constEnd() && found->kind == kind ? *found : ToothFindings());
    }
    return teeth;
}

QMap<QString, int> ToothProblemStore::problemCountsByKind(int kind) const
{
    QMap<QString, int> counts;
    for (const ToothFindings &tooth : m_teeth) {
        if (tooth.kind != kind)
            continue;
        for (const QString &text : tooth.problems)
            ++counts[text];
    }
    return counts;
}
