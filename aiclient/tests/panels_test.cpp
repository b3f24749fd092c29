/*
 * Drives the side bar, colour picker, flow layout, tooth charts, problem chips and tooth lists by
 * clicks and direct calls, then checks what the widgets show and store. Two shared instances carry
 * state between widgets and tests: MultiLayerParameters holds visibility, alpha and colour by
 * class number, ToothProblemStore holds problems and the missing mark by tooth number. Side bar
 * tests create NoNotice before the bar. Chart, card and list tests change the store first and then
 * call the widget's update method themselves with the number of the tooth.
 */
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QSignalSpy>
#include <QTest>

#include "ColorWidget.h"
#include "quillon/widgets/FlowLayout.h"
#include "Look.h"
#include "MultiLayerParameters.h"
#include "ProblemList.h"
#include "Sidebar.h"
#include "TestFixtures.h"
#include "ToothChart.h"
#include "UserNotice.h"

namespace {

MultiLayerParameters &parameters() { return MultiLayerParameters::instance(); }

// The side bar opens the notice by itself unless "NoPrompt" is set; panel tests keep it shut.
struct NoNotice {
    // The folder is removed together with this object, so it has to outlive the side bar under
    // test; the tests declare it before the bar.
    QTemporaryDir config;
    NoNotice()
    {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        setNoticeNoPrompt(true);
    }
};

class FixedItem : public QWidget
{
public:
    FixedItem(int w, int h) : m_size(w, h) {}
    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

private:
    QSize m_size;
};

// Hovers over the close mark and presses it, without a release: the chip acts on the press. The
// second move is sent straight to the chip, so its handler has run with no button held before the
// press comes, whatever the cursor move did on the platform.
void pressCloseMark(CloseIconWidget *chip)
{
    QTest::mouseMove(chip, chip->closeMarkRect().center());
    QMouseEvent move(QEvent::MouseMove, chip->closeMarkRect().center(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(chip, &move);
    QTest::mousePress(chip, Qt::LeftButton, Qt::NoModifier, chip->closeMarkRect().center());
}

}  // namespace

TEST(DisplayParameters, ResetKeepsTheSwitches)
{
    ClientFolder folder;
    parameters().visibleMap[3] = true;
    parameters().alphaMap[3] = 7;
    parameters().colorMap[3] = Qt::red;
    parameters().showOriginImage = true;
    resetDisplayMaps();
    // Asking with true as the fallback makes a class without an entry fail, so this also proves
    // that the reset wrote an entry for each class from 0 to 14. A missing alpha would read 0, not
    // 255.
    for (int c = 0; c < 15; ++c) {
        EXPECT_FALSE(parameters().visibleMap.value(c, true));
        EXPECT_EQ(parameters().alphaMap.value(c), 255);
        EXPECT_EQ(parameters().colorMap.value(c), classDefaultColor(c));
    }
    EXPECT_FALSE(parameters().visibleMap.contains(15));
    EXPECT_TRUE(parameters().showOriginImage);
}

TEST(SideBar, ClassListShowsOnlyLegendRowsOfTheResult)
{
    ClientFolder folder;
    NoNotice quiet;
    // 9 comes twice, and 0 and 1 have no legend row, so rows are expected for 9 and 14 alone.
    ParameSettingSidebar bar(nullptr, {9, 9, 1, 0, 14});
    BottomWidget *legend = bar.bottomWidget();
    for (int c = 2; c <= 14; ++c) {
        const bool shown = c == 9 || c == 14;
        // The bar is never shown, so isVisible() would be false throughout; isHidden() tells
        // whether the row itself was hidden.
        EXPECT_EQ(!legend->checkBoxOf(c)->isHidden(), shown) << c;
        EXPECT_EQ(!legend->sliderOf(c)->isHidden(), shown) << c;
        if (shown) {
            EXPECT_TRUE(legend->checkBoxOf(c)->isChecked());
            EXPECT_EQ(legend->sliderOf(c)->slider()->value(), 125);
            EXPECT_TRUE(parameters().visibleMap.value(c));
            EXPECT_EQ(parameters().alphaMap.value(c), 125);
        }
    }
    for (int c : {0, 1}) {
        EXPECT_FALSE(parameters().visibleMap.value(c));
        EXPECT_EQ(parameters().alphaMap.value(c), 255);
    }
    EXPECT_EQ(objectRegistry::lookUp("BottomWidget"), legend);
    EXPECT_EQ(legend->legendColors(),
              (QMap<QString, QColor>{{"Bridge", QColor(120, 200, 123)}, {"Carious Lesion", QColor(60, 125, 90)}}));
}

TEST(SideBar, SliderAndCheckBoxWriteTheParameters)
{
    ClientFolder folder;
    NoNotice quiet;
    ParameSettingSidebar bar(nullptr, {5});
    QSignalSpy alpha(&bar, &ParameSettingSidebar::alphaMapChange);
    QSignalSpy hide(&bar, &ParameSettingSidebar::hideHover);
    QSignalSpy visible(&bar, &ParameSettingSidebar::visibleMapChange);
    Slider *slider = bar.bottomWidget()->sliderOf(5)->slider();
    // The row starts at 125, so this is a real change and is reported once; setting the value the
    // slider already had would emit nothing.
    slider->setValue(200);
    EXPECT_EQ(parameters().alphaMap.value(5), 200);
    EXPECT_EQ(alpha.count(), 1);
    EXPECT_EQ(hide.count(), 1);
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(slider->value(), 205);
    EXPECT_EQ(parameters().alphaMap.value(5), 205);

    bar.bottomWidget()->checkBoxOf(5)->click();
    EXPECT_FALSE(parameters().visibleMap.value(5));
    EXPECT_EQ(visible.count(), 1);
    // The row stays although its class is switched off, otherwise the user could not switch it
    // back on.
    EXPECT_FALSE(bar.bottomWidget()->checkBoxOf(5)->isHidden());
}

TEST(SideBar, OriginalImageTakesLabelsAlongOnlyWhenAsked)
{
    ClientFolder folder;
    NoNotice quiet;
    ParameSettingSidebar bar(nullptr, {});
    TopWidget *top = bar.topWidget();
    QSignalSpy origin(&bar, &ParameSettingSidebar::originVisibleChange);
    QSignalSpy annotation(&bar, &ParameSettingSidebar::annotationVisibleChange);
    EXPECT_TRUE(parameters().showOutline && parameters().showStructure);
    EXPECT_FALSE(parameters().showAnnotation || parameters().showOriginImage);

    top->originalButton()->click();
    EXPECT_TRUE(parameters().showOriginImage);
    EXPECT_FALSE(parameters().showAnnotation);
    top->originalButton()->click();
    EXPECT_FALSE(parameters().showOriginImage);
    EXPECT_FALSE(parameters().showAnnotation);
    EXPECT_FALSE(top->labelBox()->isChecked());

    top->labelBox()->click();
    EXPECT_TRUE(parameters().showAnnotation);
    // With labels on, showing the original image takes them off and unchecks the box; the next
    // press has to remember that and put both back.
    top->originalButton()->click();
    EXPECT_TRUE(parameters().showOriginImage);
    EXPECT_FALSE(parameters().showAnnotation);
    EXPECT_FALSE(top->labelBox()->isChecked());
    top->originalButton()->click();
    EXPECT_TRUE(parameters().showAnnotation);
    EXPECT_TRUE(top->labelBox()->isChecked());
    // Four presses of the original button give four signals. The label box changed three times,
    // once by its own click and twice through the original button, but just the click is reported.
    EXPECT_EQ(origin.count(), 4);
    EXPECT_EQ(annotation.count(), 1);
}

// The button only asks for the analysis: the findings (the store) stay until a new one has come.
TEST(SideBar, ReAnalysisAsksAndResetsSwitchesAndRows)
{
    ClientFolder folder;
    NoNotice quiet;
    ParameSettingSidebar bar(nullptr, {9, 6});
    ToothProblemStore::instance().addProblem(36, "Cyst");
    ToothProblemStore::instance().setMissing(36, false);
    QSignalSpy reAnalyze(&bar, &ParameSettingSidebar::reAnalyze);
    bar.topWidget()->labelBox()->click();
    bar.topWidget()->structureBox()->click();
    bar.topWidget()->reAnalyzeButton()->click();
    EXPECT_EQ(reAnalyze.count(), 1);
    EXPECT_FALSE(ToothProblemStore::instance().isMissing(36));
    EXPECT_EQ(ToothProblemStore::instance().problems(36), QStringList{"Cyst"});

    // Marks a colour on row 9, which the next class list leaves out, to see that the reset also
    // reaches a row about to be hidden.
    ColorWidget *picker = bar.bottomWidget()->sliderOf(9)->colorButton()->picker();
    picker->setChecked(3);
    // Switches and maps go back to their defaults before the new class list is applied. The map
    // reset sets visibility to false for classes 0 to 14, so run after the list it would switch
    // off class 6, which was just listed.
    bar.resetParameters();
    resetDisplayMaps();
    bar.updateClassList({6});
    EXPECT_FALSE(parameters().showAnnotation);
    EXPECT_TRUE(parameters().showStructure);
    EXPECT_TRUE(bar.topWidget()->structureBox()->isChecked());
    EXPECT_TRUE(bar.bottomWidget()->sliderOf(9)->isHidden());
    EXPECT_FALSE(parameters().visibleMap.value(9));
    EXPECT_FALSE(bar.bottomWidget()->sliderOf(6)->isHidden());
    for (ColorItemWidget *item : picker->items())
        EXPECT_FALSE(item->isMarked());
}

TEST(SideBar, PickedColourReachesRowAndLegendWithoutSignal)
{
    ClientFolder folder;
    NoNotice quiet;
    ParameSettingSidebar bar(nullptr, {8});
    QSignalSpy visible(&bar, &ParameSettingSidebar::visibleMapChange);
    QSignalSpy alpha(&bar, &ParameSettingSidebar::alphaMapChange);
    SliderWidget *row = bar.bottomWidget()->sliderOf(8);
    ColorWidget *picker = row->colorButton()->picker();
    QTest::mouseClick(picker->items().at(2), Qt::LeftButton);
    const QColor picked("#3E66AC");
    EXPECT_EQ(row->colorButton()->color(), picked);
    EXPECT_EQ(row->slider()->fillColor(), picked);
    EXPECT_EQ(parameters().colorMap.value(8), picked);
    EXPECT_EQ(bar.bottomWidget()->legendColors().value("Filling Material"), picked);
    EXPECT_EQ(visible.count() + alpha.count(), 0);
}

TEST(SideBar, ColourButtonOpensAndClosesItsPicker)
{
    ClientFolder folder;
    NoNotice quiet;
    ParameSettingSidebar bar(nullptr, {8});
    bar.show();
    ColorPushButton *button = bar.bottomWidget()->sliderOf(8)->colorButton();
    QTest::mouseClick(button, Qt::RightButton);
    EXPECT_FALSE(button->picker()->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->picker()->isVisible());
    // Ten pixels right of the button's top right pixel: a button at (100, 50) that is 20 wide ends
    // at x = 119, so the picker opens at (129, 50).
    EXPECT_EQ(button->picker()->pos(), button->mapToGlobal(button->rect().topRight()) + QPoint(10, 0));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->picker()->isVisible());
}

TEST(ColourPicker, GridAndMarks)
{
    ClientFolder folder;
    const QStringList colors = ColorPushButton::pickerColors();
    // Expected places for a palette of 20 colours: five columns give four full rows; 0 means no
    // wrapping, one row that ends in column 19; three columns give six full rows and two items
    // left over, so the last one is at row 6, column 1.
    struct Case {
        int columns;
        int rows;
        int lastRow;
        int lastColumn;
    } cases[] = {{5, 4, 3, 4}, {0, 1, 0, 19}, {3, 7, 6, 1}};
    for (const Case &c : cases) {
        ColorWidget picker(colors, "#FF00FF", c.columns, nullptr);
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        picker.grid()->getItemPosition(picker.grid()->count() - 1, &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(row, c.lastRow) << c.columns;
        EXPECT_EQ(column, c.lastColumn) << c.columns;
        EXPECT_EQ(picker.grid()->rowCount(), c.rows) << c.columns;
        for (ColorItemWidget *item : picker.items())
            EXPECT_FALSE(item->isMarked());
    }

    ColorWidget picker(colors, "#13B778", 5, nullptr);
    EXPECT_TRUE(picker.items().at(7)->isMarked());
    QSignalSpy changed(&picker, &ColorWidget::colorChanged);
    QTest::mouseClick(picker.items().at(7), Qt::LeftButton);
    QTest::mouseClick(picker.items().at(7), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.last().first().value<QColor>(), QColor("#13B778"));
    picker.clearChecked();
    // With the marks cleared, a right click sets the mark too, and on the clicked item alone.
    QTest::mouseClick(picker.items().at(12), Qt::RightButton);
    for (int i = 0; i < picker.items().size(); ++i)
        EXPECT_EQ(picker.items().at(i)->isMarked(), i == 12) << i;
}

TEST(FlowLayoutRows, WrapAtTheLastColumn)
{
    // The space is 100 wide, columns 0 to 99. A further item stays in the row when its left edge
    // plus its width is below 99: 49 + 49 = 98 stays, 49 + 50 = 99 wraps. An item wider than the
    // space, such as 150, still goes into the first row, with no empty row before it.
    struct Case {
        QList<int> widths;
        QList<QPoint> positions;
        int height;
    } cases[] = {
        {{49, 50}, {QPoint(0, 0), QPoint(0, 10)}, 20},
        {{49, 49}, {QPoint(0, 0), QPoint(49, 0)}, 10},
        {{150, 20}, {QPoint(0, 0), QPoint(0, 10)}, 20},
        {{30, 30, 30, 30}, {QPoint(0, 0), QPoint(30, 0), QPoint(60, 0), QPoint(0, 10)}, 20},
    };
    for (const Case &c : cases) {
        QWidget owner;
        auto *layout = new FlowLayout(&owner, 0, 0, 0);
        layout->setWrap(FlowLayout::Wrap::AtLastColumn);
        QList<QWidget *> items;
        for (int w : c.widths) {
            items.append(new FixedItem(w, 10));
            layout->addWidget(items.last());
        }
        layout->setGeometry(QRect(0, 0, 100, 100));
        for (int i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items.at(i)->geometry().topLeft(), c.positions.at(i)) << i;
            EXPECT_EQ(items.at(i)->width(), c.widths.at(i));
        }
        EXPECT_EQ(layout->heightForWidth(100), c.height);
    }
}

TEST(FlowLayoutRows, EmptyLayoutAndIndexesOutOfRange)
{
    QWidget owner;
    auto *layout = new FlowLayout(&owner, 7, 2, 2);
    EXPECT_EQ(layout->heightForWidth(100), 14);
    layout->addWidget(new FixedItem(10, 10));
    EXPECT_EQ(layout->itemAt(-1), nullptr);
    EXPECT_EQ(layout->itemAt(1), nullptr);
    // Taking at an index out of range returns null and must leave the item count as it was.
    EXPECT_EQ(layout->takeAt(-1), nullptr);
    EXPECT_EQ(layout->takeAt(1), nullptr);
    EXPECT_EQ(layout->count(), 1);
    // 10 plus a margin of 7 on each side; the spacing of 2 adds nothing with a single item.
    EXPECT_EQ(layout->minimumSize(), QSize(24, 24));
    EXPECT_TRUE(layout->hasHeightForWidth());
    EXPECT_EQ(layout->expandingDirections(), Qt::Orientations());
}

TEST(ToothChartPictures, FollowMissingProblemAndShape)
{
    ClientFolder folder;
    ToothProblemStore &store = ToothProblemStore::instance();
    // Sets up three states: 16 is present with a problem, 11 is present without one, and 18 is
    // left untouched, which counts as missing and gets the disable picture.
    store.addProblem(16, "Cyst");
    store.setMissing(16, false);
    store.setMissing(11, false);
    ToothGroupWidget chart(nullptr);
    chart.buildConstantChart();
    QMap<int, QString> shown;
    for (ToothWidget *cell : chart.cells())
        shown[cell->number()] = cell->iconPath();
    EXPECT_EQ(shown.size(), 32);
    EXPECT_EQ(chart.cells().first()->number(), 18);
    EXPECT_EQ(chart.cells().at(16)->number(), 48);
    EXPECT_EQ(shown[16], ":/RightWidget/image/Selectteeth-16-problem.png");
    EXPECT_EQ(shown[11], ":/RightWidget/image/Selectteeth-11-toothshape.png");
    EXPECT_EQ(shown[18], ":/RightWidget/image/Selectteeth-18-disable.png");
    // QPixmap stays null when a resource is absent or unreadable, so a path that matches no
    // picture is caught here.
    for (const QString &path : shown)
        EXPECT_FALSE(QPixmap(path).isNull()) << path.toStdString();

    store.clearProblems(16);
    chart.onUpdateIcon(16);
    EXPECT_EQ(chart.cells().at(2)->iconPath(), ":/RightWidget/image/Selectteeth-16-toothshape.png");

    ToothGroupWidget milk(nullptr);
    milk.buildMilkChart();
    ASSERT_EQ(milk.cells().size(), 20);
    EXPECT_EQ(milk.cells().at(10)->number(), 85);
}

TEST(CurrentTooth, CardTextsAndUpdates)
{
    ClientFolder folder("en_us");
    ToothProblemStore &store = ToothProblemStore::instance();
    store.setMissing(11, false);
    store.addProblem(36, "Cyst");
    store.setMissing(36, false);
    CurrentToothWidget card(nullptr);
    // A missing tooth and a healthy one each get a single chip with a status text. The order
    // matters: 36 comes last and is the tooth the card holds during the updates below, so the
    // update for 11 must leave its chip alone.
    struct Case {
        int number;
        QStringList texts;
    } cases[] = {{18, {"Missing Tooth"}}, {11, {"Healthy Tooth"}}, {36, {"Cyst"}}};
    for (const Case &c : cases) {
        card.onToothEnter(c.number);
        QStringList texts;
        for (CloseIconWidget *chip : card.problemList()->chips()) {
            texts.append(chip->text());
            EXPECT_FALSE(chip->removable());
        }
        EXPECT_EQ(texts, c.texts) << c.number;
        EXPECT_EQ(card.numberLabel()->text(), QString::number(c.number));
    }
    store.addProblem(11, "Calculus");
    card.onUpdateProblem(11);
    EXPECT_EQ(card.problemList()->chips().first()->text(), "Cyst");
    store.clearProblems(36);
    // Updating the held tooth after its last problem went leaves no chip at all, whereas entering
    // a healthy tooth shows "Healthy Tooth".
    card.onUpdateProblem(36);
    // Widgets given to deleteLater() go when their deferred delete event is handled. No event loop
    // is running here, so those events are sent by hand before the chips are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(card.problemList()->chips().isEmpty());
}

TEST(Chips, DuplicatedChipCloseMarkRemovesBothAndEveryStoreEntry)
{
    ClientFolder folder;
    ToothProblemStore &store = ToothProblemStore::instance();
    store.addProblem(36, "Cyst");
    ProblemListWidget list(36, {"Cyst", "Calculus", "Cyst"}, true);
    list.resize(400, 200);
    list.show();
    QSignalSpy update(&list, &ProblemListWidget::updateProblem);
    QSignalSpy face(&list, &ProblemListWidget::problemWidgetClicked);
    CloseIconWidget *second = list.chips().at(2);
    // One press removes both "Cyst" chips, reports it once with the tooth number and takes the
    // text out of the store. The chips are fetched from the list again afterwards, since the
    // pressed one is no longer among them.
    pressCloseMark(second);
    EXPECT_EQ(update.count(), 1);
    EXPECT_EQ(update.first().first().toInt(), 36);
    EXPECT_EQ(face.count(), 0);
    ASSERT_EQ(list.chips().size(), 1);
    EXPECT_EQ(list.chips().first()->text(), "Calculus");
    EXPECT_FALSE(store.problems(36).contains("Cyst"));

    // A press away from the mark only reports the text.
    CloseIconWidget *chip = list.chips().first();
    QTest::mousePress(chip, Qt::LeftButton, Qt::NoModifier, QPoint(2, chip->height() - 2));
    EXPECT_EQ(face.count(), 1);
    EXPECT_EQ(list.chips().size(), 1);
}

TEST(Chips, NotRemovableChipsOnlyReportTheText)
{
    ClientFolder folder;
    ToothProblemStore::instance().addProblem(36, "Cyst");
    ProblemListWidget list(36, {"Cyst"}, false);
    list.resize(300, 100);
    list.show();
    QSignalSpy face(&list, &ProblemListWidget::problemWidgetClicked);
    // The same press on the mark's place as in the test above: on a chip that is not removable it
    // counts as a click on the text, and the store keeps its entry.
    pressCloseMark(list.chips().first());
    EXPECT_EQ(face.count(), 1);
    EXPECT_EQ(ToothProblemStore::instance().problems(36), QStringList{"Cyst"});
}

TEST(Chips, LongTextsWrapAfterEvery24Characters)
{
    EXPECT_EQ(wrappedProblemText(QString(24, 'a')), QString(24, 'a'));
    EXPECT_EQ(wrappedProblemText(QString(25, 'a')), QString(24, 'a') + '\n' + 'a');
    EXPECT_EQ(wrappedProblemText(QString(50, 'a')), QString(24, 'a') + '\n' + QString(24, 'a') + '\n' + "aa");
    // A full last line gets no break after it: 48 characters give one break, while 50 give two.
    EXPECT_EQ(wrappedProblemText(QString(48, 'a')), QString(24, 'a') + '\n' + QString(24, 'a'));
}

TEST(ToothListGroups, RowsFromFindingsAndUpdates)
{
    ClientFolder folder("en_us");
    ToothProblemStore &store = ToothProblemStore::instance();
    ToothFindingsList findings;
    findings.push_back(std::make_shared<ToothFindings>(36, 0, QStringList{"Cyst", "Dentin"}));
    findings.push_back(std::make_shared<ToothFindings>(75, 1, QStringList{"Calculus"}));
    store.loadFindings(findings);
    store.addProblem(36, "Dentin");  // as a later edit could list it
    ToothList list(nullptr, findings);
    // The groups go by kind: 0 for permanent, 1 for milk and 2 for unknown teeth. A kind without a
    // group, such as 3, gives null.
    EXPECT_EQ(list.groupOfKind(3), nullptr);
    GroupDropDownWidget *permanent = list.groupOfKind(0);
    ASSERT_TRUE(permanent->hasTooth(36));
    ProblemListWidget *row = permanent->content()->rows().first().problems;
    EXPECT_EQ(row->chips().size(), 1);
    EXPECT_EQ(row->width(), 220);
    EXPECT_EQ(permanent->title()->titleLabel()->text(), "Tooth List: Constant");
    GroupDropDownWidget *unknown = list.groupOfKind(2);
    EXPECT_TRUE(unknown->isHidden());
    EXPECT_TRUE(unknown->isEmpty());

    // A negative number is a tooth of the unknown group. The update is sent twice to show that a
    // tooth already held gets no second row.
    store.addProblem(-1, "Cyst");
    list.onUpdateProblem(-1);
    list.onUpdateProblem(-1);
    ASSERT_NE(unknown->content(), nullptr);
    EXPECT_EQ(unknown->content()->rows().size(), 1);
    EXPECT_EQ(unknown->content()->rows().first().number, -1);
    EXPECT_EQ(unknown->content()->headerLabels().size(), 2);

    // Teeth that became missing lose their rows; an emptied group reports empty.
    store.clearAll();
    list.onUpdateProblem(36);
    EXPECT_FALSE(permanent->hasTooth(36));
    EXPECT_TRUE(permanent->isEmpty());
    list.resetGroups({});
    EXPECT_TRUE(permanent->isHidden());
}

TEST(ToothListGroups, AResetFillsAGroupThatStartedEmpty)
{
    ClientFolder folder("en_us");
    ToothList list(nullptr, {});
    QSignalSpy hide(&list, &ToothList::hideHover);
    ToothFindingsList findings;
    findings.push_back(std::make_shared<ToothFindings>(54, 1, QStringList{"Calculus"}));
    ToothProblemStore::instance().loadFindings(findings);
    list.resetGroups(findings);
    GroupDropDownWidget *milk = list.groupOfKind(1);
    ASSERT_TRUE(milk->hasTooth(54));
    EXPECT_FALSE(milk->isHidden());
    QTest::mouseClick(milk->content(), Qt::LeftButton);
    EXPECT_EQ(hide.size(), 1);
}

// A group builds rows for its first teeth only and says how many more it does not list, in the
// window's language; a tooth past the rows counts as held (no second entry for it), a row that
// goes gives its place to the first tooth not listed, and a missing tooth is no longer counted.
TEST(ToothListGroups, TeethPastTheRowsAreCountedAndTakeThePlaceOfRowsThatGo)
{
    // The cases are built from the limit, so they hold if it changes: exactly at it, one past it
    // for the singular text and three past it for the plural.
    constexpr int Rows = GroupContentWidget::MaxRows;
    const struct {
        const char *language;
        int teeth;
        const char *note;  // of the teeth past the rows; "" for none
    } cases[] = {
        {"en_us", Rows, ""},
        {"en_us", Rows + 1, "1 more tooth is not listed"},
        {"en_us", Rows + 3, "3 more teeth are not listed"},
        {"zh_cn", Rows + 3, "另有 3 颗牙未列出"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.teeth);
        ClientFolder folder(c.language);
        ToothProblemStore &store = ToothProblemStore::instance();
        ToothFindingsList findings;
        // Tooth k is numbered -k and is of kind 2, so the rows hold -1 to -Rows and the remaining
        // teeth are past them.
        for (int k = 1; k <= c.teeth; ++k)
            findings.push_back(std::make_shared<ToothFindings>(-k, 2, QStringList{"Cyst"}));
        store.loadFindings(findings);
        ToothList list(nullptr, findings);
        GroupDropDownWidget *unknown = list.groupOfKind(2);
        GroupContentWidget *content = unknown->content();
        ASSERT_NE(content, nullptr);
        ASSERT_EQ(content->rows().size(), Rows);
        EXPECT_EQ(content->rows().last().number, -Rows);
        // The list is never shown, so visibility is asked relative to it: would the note be seen
        // if the list were.
        EXPECT_EQ(content->unlistedNote()->isVisibleTo(&list), *c.note != 0);
        if (*c.note == 0)
            continue;
        EXPECT_EQ(content->unlistedNote()->text(), QString::fromUtf8(c.note));
        const int past = c.teeth - Rows;
        EXPECT_TRUE(unknown->hasTooth(-c.teeth));
        list.onUpdateProblem(-c.teeth);
        EXPECT_EQ(content->unlistedTeeth().size(), past);
        if (past < 3)
            continue;

        // Tooth -1 moved away: its row goes to -(Rows + 1); the last tooth moved away: no longer counted.
        store.setMissing(-1, true);
        // Both teeth are marked before the single update for -1. With N rows the unlisted teeth
        // are -(N + 1), -(N + 2) and -(N + 3): the first moves into the free row, the last is
        // dropped as missing, and one remains.
        store.setMissing(-c.teeth, true);
        list.onUpdateProblem(-1);
        ASSERT_EQ(content->rows().size(), Rows);
        EXPECT_FALSE(unknown->hasTooth(-1));
        EXPECT_EQ(content->rows().last().number, -(Rows + 1));
        EXPECT_EQ(content->unlistedTeeth().size(), past - 2);
        EXPECT_EQ(content->unlistedNote()->text(), translate("GroupContentWidget", "1 more tooth is not listed"));
        // The store still has both teeth as missing, but the count is 3 again, because a reset
        // goes by the findings it is given. The content widget has to survive the reset, as its
        // pointer is used afterwards.
        list.resetGroups(findings);
        EXPECT_EQ(content->unlistedTeeth().size(), past);
    }
}
