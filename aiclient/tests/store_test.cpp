/*
 * Checks the tooth numbering, the shared findings store, the grouping of finding names into one
 * record per tooth, and the texts and pictures derived from them. groupFindingsByTooth() turns
 * parallel lists of names and positions into a ToothFindingsList, the type that loadFindings()
 * takes into the store; countedDiagnosisText() and toothPicturePath() then report what the store
 * holds. The store is a single instance, so each test that uses it relies on finding no problems
 * in it once its ClientFolder exists.
 */
#include <gtest/gtest.h>

#include <QVariant>

#include "FindingsGrouping.h"
#include "TestFixtures.h"
#include "ToothProblemStore.h"

namespace {

ToothProblemStore &store() { return ToothProblemStore::instance(); }

}  // namespace

TEST(ToothNumbers, PermanentAndDeciduous)
{
    int permanent = 0, deciduous = 0;
    // Each bool adds 0 or 1, so the sums count the accepted numbers: four quadrants of 8 make 32
    // and four of 5 make 20. The range goes below zero so that a check which dropped the sign and
    // took -11 for 11 would raise the count.
    for (int n = -100; n < 200; ++n) {
        permanent += isPermanentTooth(n);
        deciduous += isDeciduousTooth(n);
        EXPECT_FALSE(isPermanentTooth(n) && isDeciduousTooth(n)) << n;
    }
    EXPECT_EQ(permanent, 32);
    EXPECT_EQ(deciduous, 20);
    // The first and last position of each quadrant: the tens digit is the quadrant, the units
    // digit the position in it.
    for (int n : {11, 18, 21, 28, 31, 38, 41, 48})
        EXPECT_TRUE(isPermanentTooth(n)) << n;
    for (int n : {51, 55, 61, 65, 71, 75, 81, 85})
        EXPECT_TRUE(isDeciduousTooth(n)) << n;
    // Values just outside the quadrants. 56 and 86 are position 6 in quadrants that end at 5, and
    // 91 would need a ninth quadrant.
    for (int n : {0, 10, 19, 20, 49, 50, 56, 86, 91, -11})
        EXPECT_FALSE(isPermanentTooth(n) || isDeciduousTooth(n)) << n;
}

TEST(ToothStore, FreshStoreHolds52MissingChartTeeth)
{
    ClientFolder folder;
    const QList<ToothFindings> teeth = store().allTeeth();
    // 32 permanent plus 20 deciduous teeth. The assertion also guards first() and last() below,
    // which need a list that is not empty.
    ASSERT_EQ(teeth.size(), 52);
    int kind0 = 0, kind1 = 0;
    for (const ToothFindings &tooth : teeth) {
        EXPECT_TRUE(tooth.missing);
        EXPECT_FALSE(tooth.unidentified);
        EXPECT_TRUE(tooth.problems.isEmpty() && tooth.customLabels.isEmpty());
        (tooth.kind == 0 ? kind0 : kind1) += 1;
        EXPECT_EQ(tooth.kind, isPermanentTooth(tooth.number) ? 0 : 1);
    }
    EXPECT_EQ(kind0, 32);
    EXPECT_EQ(kind1, 20);
    // allTeeth() begins at 11 and ends at 85, unlike chartOrderedTeeth(), whose permanent teeth
    // begin at 18.
    EXPECT_EQ(teeth.first().number, 11);
    EXPECT_EQ(teeth.last().number, 85);
    for (int n : {11, 51}) {
        EXPECT_TRUE(store().isMissing(n));
        EXPECT_FALSE(store().hasProblems(n));
        EXPECT_TRUE(store().problems(n).isEmpty());
    }
    EXPECT_EQ(store().record(51).kind, 1);
    EXPECT_EQ(store().record(11).kind, 0);
}

TEST(ToothStore, AddingToNumbersWithoutRecord)
{
    ClientFolder folder;
    EXPECT_TRUE(store().addProblem(-2, "Carious lesion"));
    // Adding the same problem again still returns true, but the record below holds it only once.
    EXPECT_TRUE(store().addProblem(-2, "Carious lesion"));
    const ToothFindings unidentified = store().record(-2);
    EXPECT_EQ(unidentified.number, -2);
    // A record created for a number off the chart gets kind 0, the kind of the permanent teeth, so
    // its problems are counted with theirs.
    EXPECT_EQ(unidentified.kind, 0);
    EXPECT_FALSE(unidentified.missing);
    EXPECT_TRUE(unidentified.unidentified);
    EXPECT_EQ(unidentified.problems, QStringList{"Carious lesion"});

    // A positive number off the chart is an unknown position of its own, never tooth 0.
    for (int number : {19, 99, 99999}) {
        EXPECT_TRUE(store().addProblem(number, "Cyst"));
        const ToothFindings unknown = store().record(number);
        EXPECT_EQ(unknown.number, number);
        EXPECT_TRUE(unknown.unidentified) << number;
        EXPECT_FALSE(unknown.missing) << number;
        EXPECT_EQ(unknown.problems, QStringList{"Cyst"});
    }
    EXPECT_FALSE(store().hasRecord(0));

    EXPECT_FALSE(store().isMissing(-2));
    // A number without a record is reported as missing, whereas -2 got a record with its first
    // problem and is present. Neither the query nor the failed clear creates a record for -77.
    EXPECT_TRUE(store().isMissing(-77));
    EXPECT_FALSE(store().clearProblems(-77));
    EXPECT_FALSE(store().hasRecord(-77));
}

TEST(ToothStore, RemovingAndClearing)
{
    ClientFolder folder;
    store().addProblem(11, "Cyst");
    store().addProblem(11, "Calculus");
    // Removing a problem the tooth does not have returns false and leaves the others in their
    // order. A number without a record, such as 99 below, gives false as well.
    EXPECT_FALSE(store().removeProblem(11, "Erosion"));
    EXPECT_EQ(store().problems(11), QStringList({"Cyst", "Calculus"}));
    EXPECT_TRUE(store().removeProblem(11, "Cyst"));
    EXPECT_EQ(store().problems(11), QStringList{"Calculus"});
    EXPECT_FALSE(store().removeProblem(99, "Calculus"));
    // Custom labels keep duplicates, unlike problems: two are added, one call removes one, and one
    // is left.
    store().addCustomLabel(11, "check");
    store().addCustomLabel(11, "check");
    store().removeCustomLabel(11, "check");
    EXPECT_EQ(store().customLabels(11), QStringList{"check"});
    // Only addProblem() creates a record for a number off the chart; a custom label for such a
    // number is dropped.
    store().addCustomLabel(99, "ignored");
    EXPECT_FALSE(store().hasRecord(99));

    store().addProblem(-1, "Cyst");
    // Tooth 11 now differs from a fresh one in its problem, its label and its missing flag, so
    // clearAll() has all three to put back.
    store().setMissing(11, false);
    store().clearAll();
    for (const ToothFindings &tooth : store().allTeeth()) {
        EXPECT_TRUE(tooth.missing) << tooth.number;
        EXPECT_TRUE(tooth.problems.isEmpty() && tooth.customLabels.isEmpty()) << tooth.number;
    }
    // The chart's teeth stay, emptied; the record of a number off the chart goes with its finding,
    // and comes back as it was with the next one.
    EXPECT_EQ(store().allTeeth().size(), 52);
    EXPECT_FALSE(store().hasRecord(-1));
    store().addProblem(-1, "Cyst");
    ASSERT_TRUE(store().hasRecord(-1));
    EXPECT_TRUE(store().record(-1).unidentified);
}

TEST(ToothStore, AddableProblemsKeepTheFixedOrder)
{
    ClientFolder folder;
    const QStringList all = {"Periapical Periodontitis", "Filling Material", "Gutta-percha", "Carious lesion",
                             "Restorative Crown",        "Endodontic File",  "Bridge",       "Implant"};
    // There is no record for -50, so nothing is filtered out and the whole list comes back.
    EXPECT_EQ(store().addableProblems(-50), all);
    store().addProblem(36, "Carious lesion");
    QStringList rest = all;
    rest.removeAll("Carious lesion");
    // List equality depends on order, so this also checks that the other seven keep their places.
    // The list is narrower than what the store accepts: "Cyst" can be added although it is not
    // offered here.
    EXPECT_EQ(store().addableProblems(36), rest);
}

TEST(ToothStore, ChartOrderAndCounts)
{
    ClientFolder folder;
    const QList<ToothFindings> permanent = store().chartOrderedTeeth(0);
    ASSERT_EQ(permanent.size(), 32);
    // The order goes quadrant by quadrant in blocks of eight. Quadrant 1 fills indices 0 to 7
    // starting from 18, index 8 opens quadrant 2 with 21, and index 16 opens the lower jaw with
    // 48. Quadrant 3 comes last and ends with 38.
    EXPECT_EQ(permanent.first().number, 18);
    EXPECT_EQ(permanent.at(8).number, 21);
    EXPECT_EQ(permanent.at(16).number, 48);
    EXPECT_EQ(permanent.last().number, 38);
    const QList<ToothFindings> deciduous = store().chartOrderedTeeth(1);
    ASSERT_EQ(deciduous.size(), 20);
    EXPECT_EQ(deciduous.first().number, 55);
    EXPECT_EQ(deciduous.last().number, 75);
    // A kind other than 0 and 1 has no chart, so the list is empty.
    EXPECT_TRUE(store().chartOrderedTeeth(2).isEmpty());

    store().addProblem(11, "Cyst");
    store().addProblem(36, "Cyst");
    store().addProblem(-1, "Cyst");
    store().addProblem(51, "Cyst");
    store().addProblem(51, "Calculus");
    // Teeth 11 and 36 and the off-chart record -1 make three; the cyst on 51 belongs to kind 1.
    EXPECT_EQ(store().problemCountsByKind(0), (QMap<QString, int>{{"Cyst", 3}}));
    EXPECT_EQ(store().problemCountsByKind(1), (QMap<QString, int>{{"Calculus", 1}, {"Cyst", 1}}));
}

TEST(ToothStore, LoadingSkipsStructuresAndMarksTeethPresent)
{
    ClientFolder folder;
    ToothFindingsList findings;
    findings.push_back(std::make_shared<ToothFindings>(36, 0, QStringList{"Carious lesion", "No Problem Tooth"}));
    // Structure names are not stored as problems, but they show that the tooth was seen. Tooth 11
    // therefore ends up present without problems, while 21, whose list is empty, stays missing.
    findings.push_back(std::make_shared<ToothFindings>(11, 0, QStringList{"Dentin", "Enamel", "Dental Pulp"}));
    findings.push_back(std::make_shared<ToothFindings>(21, 0, QStringList{}));
    findings.push_back(std::make_shared<ToothFindings>(-1, 2, QStringList{"Cyst"}));
    store().loadFindings(findings);
    EXPECT_EQ(store().problems(36), QStringList{"Carious lesion"});
    EXPECT_FALSE(store().isMissing(36));
    EXPECT_FALSE(store().isMissing(11));
    EXPECT_FALSE(store().hasProblems(11));
    EXPECT_TRUE(store().isMissing(21));
    EXPECT_FALSE(store().isMissing(-1));
    // The path depends on the state of the tooth in the store: a tooth with problems gets
    // "problem", a present one without any "toothshape", and a missing one "disable".
    EXPECT_EQ(toothPicturePath(36), ":/RightWidget/image/Selectteeth-36-problem.png");
    EXPECT_EQ(toothPicturePath(11), ":/RightWidget/image/Selectteeth-11-toothshape.png");
    EXPECT_EQ(toothPicturePath(21), ":/RightWidget/image/Selectteeth-21-disable.png");
}

TEST(Grouping, FindingsPerToothAndFirstSummary)
{
    ClientFolder folder("en_us");
    struct Record {
        int number;
        int kind;
        QStringList texts;
    };
    // names and positions are matched by index, and names beyond the end of positions are ignored,
    // as in the case with three names and one position. A name that is itself a number is skipped
    // along with its position. Records come out in ascending number order, so -1 precedes 16, and
    // numbers that are neither permanent nor deciduous get kind 2. Structures such as "Dentin"
    // become one "No Problem Tooth" text, which the summary leaves out.
    struct Case {
        QStringList names;
        QList<int> positions;
        QList<Record> records;
        QString summary;
    } cases[] = {
        {{"Dental Caries", "Dentin", "Dental Caries"}, {36, 36, 36}, {{36, 0, {"Carious lesion", "No Problem Tooth"}}},
         "Carious lesion"},
        {{"Dental Caries", "Dentin", "Dental Caries"}, {16, 16, -1},
         {{-1, 2, {"Carious lesion"}}, {16, 0, {"Carious lesion", "No Problem Tooth"}}}, "Carious lesion"},
        {{"Tooth Decay", "Enamel"}, {75, 19}, {{19, 2, {"No Problem Tooth"}}, {75, 1, {"Tooth Decay"}}}, "Tooth Decay"},
        {{"Cyst", "Calculus", "Dental calculus"}, {11}, {{11, 0, {"Cyst"}}}, "Cyst"},
        {{"36", "Cyst"}, {36, 21}, {{21, 0, {"Cyst"}}}, "Cyst"},
        {{}, {}, {}, ""},
    };
    for (const Case &c : cases) {
        // Starts out filled, so the case with empty lists proves that the function overwrites the
        // summary.
        QString summary = "stale";
        const ToothFindingsList teeth = groupFindingsByTooth(c.names, c.positions, summary);
        ASSERT_EQ(int(teeth.size()), c.records.size()) << c.names.join(',').toStdString();
        for (int i = 0; i < c.records.size(); ++i) {
            EXPECT_EQ(teeth.at(size_t(i))->number, c.records.at(i).number);
            EXPECT_EQ(teeth.at(size_t(i))->kind, c.records.at(i).kind);
            EXPECT_EQ(teeth.at(size_t(i))->problems, c.records.at(i).texts);
            // Grouping leaves the flag set even for teeth with findings; it is loadFindings() that
            // marks them present.
            EXPECT_TRUE(teeth.at(size_t(i))->missing);
        }
        EXPECT_EQ(summary, c.summary) << c.names.join(',').toStdString();
    }
}

TEST(Grouping, NumberedFindingLeavesThePositionListAligned)
{
    ClientFolder folder;
    const QList<int> positions = {36, 21, 36};
    QString summary;
    // The numeric name is skipped inside the function, yet the caller's list must keep all three
    // entries, because a lost one would shift later names onto the wrong tooth.
    groupFindingsByTooth({"36", "Cyst", "Calculus"}, positions, summary);
    EXPECT_EQ(positions, QList<int>({36, 21, 36}));
}

TEST(Grouping, SummaryOfManyTextsHasEachOnce)
{
    ClientFolder folder;
    QString summary;
    groupFindingsByTooth({"Dental Caries", "Cyst", "Dental Caries", "Dentin"}, {11, 12, 13, 14}, summary);
    QStringList parts = summary.split(", ");
    // Sorted so that the test does not depend on the order of the texts. "Dental Caries" occurs on
    // 11 and 13 but is listed once, and "Dentin" adds nothing.
    parts.sort();
    EXPECT_EQ(parts, QStringList({"Carious lesion", "Cyst"}));
}

TEST(DiagnosisText, CountedTextIsAscendingWithoutTrailingComma)
{
    ClientFolder folder;
    EXPECT_EQ(countedDiagnosisText(store()), "");
    store().addProblem(36, "Carious lesion");
    store().addProblem(51, "Carious lesion");
    store().addProblem(11, "Gutta-percha");
    store().addProblem(19, "Cyst");  // a default record has kind 0 and counts
    // Counts add up over both kinds, so 36 and 51 together give "Carious lesion 2". Entries are
    // ordered by name, not by count, and joined by a comma without a space.
    EXPECT_EQ(countedDiagnosisText(store()), "Carious lesion 2,Cyst 1,Gutta-percha 1");
}

TEST(DiagnosisText, WidgetShowsAgeSexAndTheText)
{
    ClientFolder folder("en_us");
    DiagnosisResultWidget widget(nullptr, SexPicture::Woman, 0, "Ann", "Carious lesion");
    // Age 0 is a real age and is shown, not treated as unset.
    EXPECT_EQ(widget.ageLabel()->text(), "0 years");
    EXPECT_EQ(widget.sexLabel()->property("picture").toString(), "sex_woman");
    EXPECT_FALSE(widget.sexLabel()->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(widget.diagnosisLabel()->text(), "Diagnosis:\n\nCarious lesion");
    widget.setDiagnosis("");
    // An empty diagnosis keeps the heading and the blank line after it.
    EXPECT_EQ(widget.diagnosisLabel()->text(), "Diagnosis:\n\n");
    DiagnosisResultWidget man(nullptr, SexPicture::Man, 41, "Bo", "");
    EXPECT_EQ(man.sexLabel()->property("picture").toString(), "sex_man");
    DiagnosisResultWidget unknown(nullptr, SexPicture::None, 41, "", "");
    EXPECT_TRUE(unknown.sexLabel()->pixmap(Qt::ReturnByValue).isNull());
}

TEST(DiagnosisText, AgeCarriesItsUnitInEachLanguage)
{
    {
        // The inner block destroys this folder before the next one is created, so the two language
        // settings never overlap.
        ClientFolder folder("en_us");
        EXPECT_EQ(DiagnosisResultWidget(nullptr, SexPicture::Man, 42, "Mira Holt", "").ageLabel()->text(), "42 years");
    }
    ClientFolder folder("zh_cn");
    EXPECT_EQ(DiagnosisResultWidget(nullptr, SexPicture::Man, 42, "", "").ageLabel()->text(), QString::fromUtf8("42岁"));
}
