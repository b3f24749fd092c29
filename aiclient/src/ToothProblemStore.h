#pragma once
// What the client knows about every tooth: listed findings, presence, dentition, labels.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

bool isPermanentTooth(int number);
bool isDeciduousTooth(int number);

struct ToothFindings {
    int number = 0;
    QStringList problems;
    int kind = 0;  // 0 permanent, 1 deciduous, 2 unknown
    bool missing = true;
    bool unidentified = false;
    QStringList customLabels;

    ToothFindings() = default;
    ToothFindings(int number, int kind, const QStringList &problems) : number(number), problems(problems), kind(kind) {}
};
using ToothFindingsList = std::vector<std::shared_ptr<ToothFindings>>;

// Resource names of a chart tooth's pictures.
QString missingIconName(int number);
QString problemIconName(int number);
QString toothShapeIconName(int number);
QString toothIconPath(const QString &fileName);

class ToothProblemStore
{
public:
    static ToothProblemStore &instance();

    bool addProblem(int number, const QString &text);
    bool removeProblem(int number, const QString &text);
    bool clearProblems(int number);
    QStringList problems(int number) const;
    bool hasProblems(int number) const;
    bool isMissing(int number) const;
    void setMissing(int number, bool missing);
    void addCustomLabel(int number, const QString &text);
    void removeCustomLabel(int number, const QString &text);
    QStringList customLabels(int number) const;
    QStringList addableProblems(int number) const;
    void clearAll();
    void loadFindings(const ToothFindingsList &findings);
    QList<ToothFindings> allTeeth() const;
    // Every record by number, without a copy.
    const QMap<int, ToothFindings> &teeth() const { return m_teeth; }
    bool hasRecord(int number) const { return m_teeth.contains(number); }
    ToothFindings record(int number) const { return m_teeth.value(number); }

    // Chart teeth of one kind in chart order; empty for kinds other than 0 and 1.
    QList<ToothFindings> chartOrderedTeeth(int kind) const;
    QMap<QString, int> problemCountsByKind(int kind) const;

    // Back to the 52 fresh chart records (tests only).
    void resetForTests();

private:
    ToothProblemStore();
    ToothFindings &recordFor(int number);

    QMap<int, ToothFindings> m_teeth;
};

// The chart's tooth numbers in chart order: kind 0 (32 numbers) or 1 (20 numbers).
QList<int> chartNumbers(int kind);
// Picture of a tooth by the rule missing / listed findings / healthy.
QString toothPicturePath(int number);
