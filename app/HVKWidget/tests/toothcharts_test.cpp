/*
 * Checks the adult and child tooth charts as widgets of their own, without the popup that holds
 * both. Ids such as "u3" or "d14" combine a jaw with a position; they lead to buttons and labels
 * by object name, and joined by underscores they form the location strings. The selection is read
 * back from the colour of the button pictures, and reports are read from signal spies. Further
 * tests pin down the labels in each numbering code, the text for a location string, and the layout
 * at several widths.
 */
#include "HVKWidget/adulttooth.h"
#include "HVKWidget/childtooth.h"
#include "HVKWidget/toothnumbering.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// True when the tooth button wears its selected (teal) picture.
bool wearsSelected(QWidget *chart, const QString &id)
{
    auto *button = chart->findChild<QPushButton *>("pushButton_" + id);
    // The scan runs row by row from the top left and judges by the first fully opaque pixel.
    // Partly transparent edge pixels are passed over because their colour is not reliable, and a
    // picture without an opaque pixel counts as not selected.
    const QImage img = button->icon().pixmap(button->iconSize()).toImage();
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() == 255)
                return c.green() > c.red() + 100;  // teal, not grey-blue
        }
    }
    return false;
}

// The result keeps the order of the ids passed in, so comparisons do not depend on the order of
// selection.
QStringList selectedIds(QWidget *chart, const QStringList &ids)
{
    QStringList out;
    for (const QString &id : ids) {
        if (wearsSelected(chart, id))
            out << id;
    }
    return out;
}

QString labels(QWidget *chart, const QStringList &ids)
{
    QStringList texts;
    for (const QString &id : ids)
        texts << chart->findChild<QLabel *>("label_" + id)->text();
    return texts.join(',');
}

QStringList row(const char *jaw, std::initializer_list<int> positions)
{
    QStringList ids;
    for (int n : positions)
        ids << QString(jaw) + QString::number(n);
    return ids;
}

const std::initializer_list<int> kAll = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Positions that have a primary tooth: ten in each jaw, without 1, 4, 5, 12, 13 and 16.
const std::initializer_list<int> kChild = {2, 3, 6, 7, 8, 9, 10, 11, 14, 15};

// Copies the recorded arguments into a plain list, so that a whole run of signals can be compared
// at once, order included.
QList<QVariantList> reports(const QSignalSpy &spy)
{
    QList<QVariantList> out;
    for (const auto &args : spy)
        out << args;
    return out;
}

}  // namespace

TEST(AdultTooth, LabelsInEachCode)
{
    AdultTooth chart(nullptr);
    const QStringList upper = row("u", kAll), lower = row("d", kAll);
    // A new chart shows the Palmer digits.
    EXPECT_EQ(labels(&chart, upper), "8,7,6,5,4,3,2,1,1,2,3,4,5,6,7,8");
    struct Row {
        const char *code, *upper, *lower;
    };
    // For an upper position n, FDI gives 19 - n up to 8 and n + 12 from 9 on, so 3 is 16 and 9 is
    // 21. UNS gives n above and 33 - n below, so d1 is 32. Palmer counts outwards from the middle.
    // Palmer comes last because a new chart already shows it, and here it has to replace other
    // labels.
    const Row rows[] = {
        {"FDI", "18,17,16,15,14,13,12,11,21,22,23,24,25,26,27,28", "48,47,46,45,44,43,42,41,31,32,33,34,35,36,37,38"},
        {"UNS", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", "32,31,30,29,28,27,26,25,24,23,22,21,20,19,18,17"},
        {"Palmer", "8,7,6,5,4,3,2,1,1,2,3,4,5,6,7,8", "8,7,6,5,4,3,2,1,1,2,3,4,5,6,7,8"},
    };
    for (const Row &r : rows) {
        chart.setToothCode(r.code);
        EXPECT_EQ(labels(&chart, upper), r.upper) << r.code;
        EXPECT_EQ(labels(&chart, lower), r.lower) << r.code;
    }
    chart.ReceiveToothCode("FDI");
    chart.ReceiveToothCode("fdi");  // not a code: labels stay
    chart.ReceiveToothCode("");
    EXPECT_EQ(labels(&chart, upper), QString(rows[0].upper));
}

TEST(ChildTooth, LabelsInEachCode)
{
    ChildTooth chart(nullptr);
    const QStringList upper = row("u", kChild), lower = row("d", kChild);
    EXPECT_EQ(labels(&chart, upper), "A,B,C,D,E,F,G,H,I,J");
    EXPECT_EQ(labels(&chart, lower), "T,S,R,Q,P,O,N,M,L,K");
    struct Row {
        const char *code, *upper, *lower;
    };
    // The child chart starts with the UNS letters, where the adult chart starts with Palmer, so
    // UNS is the row tried last. Its ten labels skip the missing positions: u3 is 54 in FDI and
    // the next one, u6, is 53.
    const Row rows[] = {
        {"FDI", "55,54,53,52,51,61,62,63,64,65", "85,84,83,82,81,71,72,73,74,75"},
        {"Palmer", "E,D,C,B,A,A,B,C,D,E", "E,D,C,B,A,A,B,C,D,E"},
        {"UNS", "A,B,C,D,E,F,G,H,I,J", "T,S,R,Q,P,O,N,M,L,K"},
    };
    for (const Row &r : rows) {
        chart.setToothCode(r.code);
        EXPECT_EQ(labels(&chart, upper), r.upper) << r.code;
        EXPECT_EQ(labels(&chart, lower), r.lower) << r.code;
    }
    chart.ReceiveToothCode("Fdi");
    EXPECT_EQ(labels(&chart, upper), "A,B,C,D,E,F,G,H,I,J");
    // Only the primary teeth have buttons and labels.
    EXPECT_EQ(chart.findChildren<QPushButton *>().size(), 20);
    EXPECT_EQ(chart.findChild<QPushButton *>("pushButton_u1"), nullptr);
}

TEST(ToothCharts, ShownTextFollowsTheStringInTheCurrentCode)
{
    AdultTooth adult(nullptr);
    ChildTooth child(nullptr);
    struct Row {
        bool adult;
        const char *location, *fdi, *uns, *palmer;
    };
    // The text follows the order of the string, so "d16_u1" names the lower tooth first. Empty
    // parts and parts that name no tooth of the chart are skipped: on the child chart "u1_u2"
    // leaves only u2, which is 55, A or E.
    const Row rows[] = {
        {true, "u3_d14", "16 36", "3 19", "6 6"},
        {true, "d16_u1", "38 18", "17 1", "8 8"},
        {true, "", "", "", ""},
        {true, "U3_x_", "", "", ""},
        {true, "u3__u5", "16 14", "3 5", "6 4"},
        {false, "u2_d15", "55 75", "A K", "E E"},
        {false, "u1", "", "", ""},
        {false, "u1_u2", "55", "A", "E"},
    };
    for (const Row &r : rows) {
        QWidget *chart = r.adult ? static_cast<QWidget *>(&adult) : &child;
        for (const auto &[code, expected] : {std::pair<const char *, const char *>{"FDI", r.fdi}, {"UNS", r.uns},
                                             {"Palmer", r.palmer}}) {
            QString text;
            if (r.adult) {
                adult.setToothCode(code);
                text = adult.getToothText(r.location);
            } else {
                child.setToothCode(code);
                text = child.getToothText(r.location);
            }
            EXPECT_EQ(text, QString(expected)) << r.location << " " << code;
            (void)chart;
        }
    }
}

TEST(AdultTooth, PressTogglesAndReports)
{
    AdultTooth chart(nullptr);
    QSignalSpy pressed(&chart, &AdultTooth::SendPressed);
    auto *u3 = chart.findChild<QPushButton *>("pushButton_u3");
    chart.show();
    // A press (not a release) toggles the tooth at a point of its silhouette.
    QTest::mousePress(u3, Qt::LeftButton, {}, QPoint(u3->width() / 2, u3->height() / 2));
    EXPECT_TRUE(wearsSelected(&chart, "u3"));
    QTest::mouseRelease(u3, Qt::LeftButton, {}, QPoint(u3->width() / 2, u3->height() / 2));
    QTest::mouseClick(u3, Qt::LeftButton, {}, QPoint(u3->width() / 2, u3->height() / 2));
    EXPECT_FALSE(wearsSelected(&chart, "u3"));
    // A press and a later click give two reports, so the releases add none. Both read the same,
    // because a report names the tooth and not whether it is now selected.
    ASSERT_EQ(pressed.count(), 2);
    EXPECT_EQ(pressed.at(0), QVariantList({"Adult", "u3"}));
    EXPECT_EQ(pressed.at(1), QVariantList({"Adult", "u3"}));
    // The selected picture has the same size; the button follows it.
    EXPECT_EQ(u3->size(), QSize(25, 41));
}

TEST(AdultTooth, OnlyTheSilhouetteTakesThePress)
{
    AdultTooth chart(nullptr);
    chart.resize(500, 197);
    chart.show();
    QSignalSpy pressed(&chart, &AdultTooth::SendPressed);
    auto *d1 = chart.findChild<QPushButton *>("pushButton_d1");
    ASSERT_FALSE(d1->mask().isEmpty());
    const QPoint corner = d1->geometry().topLeft() + QPoint(0, d1->height() - 1);  // root side, outside
    const QPoint middle = d1->geometry().center();
    // The mask is in the button's own coordinates, so the chart point is shifted by the button's
    // position first.
    EXPECT_FALSE(d1->mask().contains(corner - d1->pos()));
    EXPECT_NE(chart.childAt(corner), d1);
    EXPECT_EQ(chart.childAt(middle), d1);
    // A press where the picture is transparent reaches the chart, not the tooth.
    QWidget *target = chart.childAt(corner) ? chart.childAt(corner) : &chart;
    // QTest delivers the event straight to the widget it is given, so the widget under the point
    // has to be found with childAt(), which respects the masks.
    QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(&chart, corner));
    EXPECT_EQ(pressed.count(), 0);
}

TEST(AdultTooth, SelectFromString)
{
    AdultTooth chart(nullptr);
    const QStringList all = ToothNumbering::adultIds();
    QSignalSpy pressed(&chart, &AdultTooth::SendPressed);

    // Each valid part of the string toggles its tooth, so a tooth named twice is selected and
    // deselected again, with a report each time.
    chart.ReceiveToothLocation("u1_u1");
    EXPECT_TRUE(selectedIds(&chart, all).isEmpty());
    EXPECT_EQ(pressed.count(), 2);

    chart.ReceiveToothLocation("u1_d16");
    EXPECT_EQ(selectedIds(&chart, all), QStringList({"u1", "d16"}));
    pressed.clear();
    // A new string replaces the old selection rather than adding to it. d16 is therefore reported
    // twice, once when it is cleared and once when it is selected again, although it ends up as
    // before.
    chart.ReceiveToothLocation("d16");
    EXPECT_EQ(selectedIds(&chart, all), QStringList({"d16"}));
    // Deselect the old teeth in chart order, then select the string's.
    EXPECT_EQ(reports(pressed), QList<QVariantList>({{"Adult", "u1"}, {"Adult", "d16"}, {"Adult", "d16"}}));

    pressed.clear();
    // No part names a tooth, since case matters and position 40 does not exist; what remains is
    // the clearing of d16.
    chart.ReceiveToothLocation("U3_x__u40");
    EXPECT_TRUE(selectedIds(&chart, all).isEmpty());
    EXPECT_EQ(reports(pressed), QList<QVariantList>({{"Adult", "d16"}}));

    chart.ReceiveToothLocation("u5_u2_d3");
    pressed.clear();
    // The string named u5 before u2, but clearing goes in chart order and reports u2 first.
    chart.ReceiveToothLocation("");
    EXPECT_TRUE(selectedIds(&chart, all).isEmpty());
    EXPECT_EQ(reports(pressed), QList<QVariantList>({{"Adult", "u2"}, {"Adult", "u5"}, {"Adult", "d3"}}));

    // Relabelling keeps the selection.
    chart.ReceiveToothLocation("u7");
    chart.setToothCode("UNS");
    EXPECT_EQ(selectedIds(&chart, all), QStringList({"u7"}));
}

TEST(ChildTooth, SelectFromStringIgnoresAdultOnlyTeeth)
{
    ChildTooth chart(nullptr);
    QSignalSpy pressed(&chart, &ChildTooth::SendPressed);
    // u1 has no button on this chart, so it is dropped without a report and without stopping the
    // rest of the string.
    chart.ReceiveToothLocation("u1_u2");
    EXPECT_EQ(selectedIds(&chart, ToothNumbering::childIds()), QStringList({"u2"}));
    EXPECT_EQ(reports(pressed), QList<QVariantList>({{"Child", "u2"}}));
    chart.setToothCode("FDI");
    EXPECT_EQ(chart.getToothText("u1_u2"), "55");
    chart.ReceiveToothLocation("u1");
    EXPECT_TRUE(selectedIds(&chart, ToothNumbering::childIds()).isEmpty());
    EXPECT_EQ(chart.findChild<QPushButton *>("pushButton_u2")->styleSheet(), "QPushButton{border:0px;}");
}

TEST(ToothCharts, SwitchButtons)
{
    AdultTooth adult(nullptr);
    ChildTooth child(nullptr);
    QSignalSpy fromAdult(&adult, &AdultTooth::SendPatientTypeClicked);
    QSignalSpy fromChild(&child, &ChildTooth::SendPatientTypeClicked);
    // The button for the chart's own type must stay silent; only the one for the other type asks
    // for a switch, with a lower case word.
    adult.findChild<QToolButton *>("toolButton_adult")->click();
    child.findChild<QToolButton *>("toolButton_child")->click();
    EXPECT_EQ(fromAdult.count(), 0);
    EXPECT_EQ(fromChild.count(), 0);
    adult.findChild<QToolButton *>("toolButton_child")->click();
    child.findChild<QToolButton *>("toolButton_adult")->click();
    ASSERT_EQ(fromAdult.count(), 1);
    ASSERT_EQ(fromChild.count(), 1);
    EXPECT_EQ(fromAdult.at(0).at(0).toString(), "child");
    EXPECT_EQ(fromChild.at(0).at(0).toString(), "adult");
    EXPECT_EQ(adult.findChild<QToolButton *>("toolButton_adult")->toolTip(), "Adult");
    EXPECT_EQ(child.findChild<QToolButton *>("toolButton_child")->toolTip(), "Child");
}

TEST(AdultTooth, DisabledTeethStillFollowTheString)
{
    AdultTooth chart(nullptr);
    chart.show();
    chart.disableAllButtons();
    for (QPushButton *b : chart.findChildren<QPushButton *>())
        EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(chart.findChild<QToolButton *>("toolButton_child")->isEnabled());
    auto *u4 = chart.findChild<QPushButton *>("pushButton_u4");
    // Qt does not pass mouse input to a disabled widget, so the press has no effect. Selecting by
    // string does not go through the mouse and still works, and the switch buttons are
    // QToolButtons that stay enabled.
    QTest::mousePress(u4, Qt::LeftButton, {}, QPoint(u4->width() / 2, u4->height() / 2));
    EXPECT_FALSE(wearsSelected(&chart, "u4"));
    chart.ReceiveToothLocation("u4");
    EXPECT_TRUE(wearsSelected(&chart, "u4"));
    QSignalSpy switched(&chart, &AdultTooth::SendPatientTypeClicked);
    chart.findChild<QToolButton *>("toolButton_child")->click();
    EXPECT_EQ(switched.count(), 1);
}

TEST(AdultTooth, GeometryFollowsTheWidth)
{
    AdultTooth chart(nullptr);
    EXPECT_EQ(chart.minimumSize(), QSize(470, 197));
    EXPECT_EQ(chart.maximumHeight(), 197);
    auto x = [&](const char *name) { return chart.findChild<QWidget *>(name)->x(); };
    // A hidden widget receives its resize event only when it is shown, so the positions are read
    // after show().
    chart.resize(470, 197);
    chart.show();
    EXPECT_EQ(x("pushButton_u1"), 49);
    EXPECT_EQ(x("pushButton_d1"), 39);
    EXPECT_EQ(x("label_u1"), 49);
    EXPECT_EQ(x("label_d1"), 49);
    EXPECT_EQ(x("toolButton_adult"), 410);
    EXPECT_EQ(x("toolButton_child"), 410);
    EXPECT_EQ(x("label_2"), 410);
    EXPECT_EQ(x("label"), 4);
    chart.resize(671, 197);
    EXPECT_EQ(x("pushButton_u16"), 540);
    EXPECT_EQ(x("pushButton_d16"), 540);
    EXPECT_EQ(x("pushButton_u1"), 60);
    EXPECT_EQ(x("pushButton_d1"), 50);
    EXPECT_EQ(x("label_d8"), 290);
    EXPECT_EQ(x("toolButton_adult"), 611);
    // The right side label does not keep a fixed distance from the edge as the switch buttons do:
    // it is 470 - 410 = 60 at the minimum width and 671 - 581 = 90 here.
    EXPECT_EQ(x("label_2"), 581);
    EXPECT_EQ(chart.findChild<QWidget *>("toolButton_child")->pos(), QPoint(611, 120));
    EXPECT_EQ(chart.findChild<QWidget *>("pushButton_u1")->geometry(), QRect(60, 20, 29, 46));
    EXPECT_EQ(chart.findChild<QWidget *>("pushButton_d1")->geometry(), QRect(50, 90, 36, 44));
    EXPECT_EQ(chart.findChild<QWidget *>("label_d1")->geometry(), QRect(60, 160, 21, 21));
}

// The side labels stay readable beside the outermost teeth, whatever the chart's width and the
// language's text ("L" in English, two Han characters on two lines in Chinese).
template <class Chart>
void expectSideLabelsClearOfTheTeeth()
{
    // Inside a page, as the program places it: a child's resize is laid out at once.
    QWidget page;
    Chart chart(&page);
    page.resize(1500, 197);
    page.show();
    for (int width : {470, 671, 1075, 1078, 1400}) {
        chart.resize(width, 197);
        // Confirms that the layout for this width has been applied before any overlap is measured;
        // otherwise the checks below would run on old positions.
        ASSERT_EQ(chart.template findChild<QWidget *>("toolButton_adult")->x(), width - 60);
        for (const char *side : {"label", "label_2"}) {
            auto *label = chart.template findChild<QLabel *>(side);
            for (const QString &text : {QString("L"), QString("R"), QString::fromUtf8("左\n侧")}) {
                label->setText(text);
                // Measures where the style draws the text within the label, since the label's box
                // may be larger than its text. Shifting by the label's position makes the
                // rectangle comparable with the geometry of the teeth.
                const QRect drawn = label->style()
                                        ->itemTextRect(label->fontMetrics(), label->contentsRect(),
                                                       int(label->alignment()), true, text)
                                        .translated(label->pos());
                for (auto *tooth : chart.template findChildren<QPushButton *>())
                    EXPECT_FALSE(drawn.intersects(tooth->geometry()))
                        << side << " at width " << width << " under " << tooth->objectName().toStdString() << " text "
                        << drawn.left() << ".." << drawn.right() << " tooth " << tooth->x() << ".."
                        << tooth->geometry().right();
            }
        }
    }
}

TEST(ToothCharts, SideLabelsAreNotCoveredByTheOutermostTeeth)
{
    // A failed ASSERT ends only the call it happens in, so the child chart is still checked after
    // a failure on the adult one.
    expectSideLabelsClearOfTheTeeth<AdultTooth>();
    expectSideLabelsClearOfTheTeeth<ChildTooth>();
}

TEST(ChildTooth, GeometryFollowsTheWidth)
{
    ChildTooth chart(nullptr);
    EXPECT_EQ(chart.size(), QSize(506, 197));
    EXPECT_EQ(chart.minimumSize(), QSize(470, 197));
    auto x = [&](const char *name) { return chart.findChild<QWidget *>(name)->x(); };
    chart.resize(500, 197);
    chart.show();
    EXPECT_EQ(x("label_2"), 390);
    EXPECT_EQ(x("pushButton_u2"), 75);
    EXPECT_EQ(x("toolButton_adult"), 440);
    // One pixel more changes the right label's distance from the edge from 110 to 120, so it moves
    // left although the chart grows: 500 - 110 = 390, but 501 - 120 = 381. At 671 the distance is
    // still 120, which gives 551.
    chart.resize(501, 197);
    EXPECT_EQ(x("label_2"), 381);
    chart.resize(671, 197);
    EXPECT_EQ(x("pushButton_u15"), 520);
    EXPECT_EQ(x("label_u15"), 520);
    // Lower teeth and their labels share the same x here, while on the adult chart d1 begins 10
    // pixels to the left of its label.
    EXPECT_EQ(x("pushButton_d2"), 87);
    EXPECT_EQ(x("label_d2"), 87);
    EXPECT_EQ(x("label_2"), 551);
    EXPECT_EQ(chart.findChild<QWidget *>("toolButton_child")->pos(), QPoint(611, 120));
    EXPECT_EQ(chart.findChild<QWidget *>("pushButton_u6")->geometry(), QRect(191, 40, 16, 50));
    EXPECT_EQ(chart.findChild<QWidget *>("label_d15")->geometry(), QRect(520, 170, 16, 16));
}
