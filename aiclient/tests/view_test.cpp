/*
 * Drives the film view as a user would, with clicks, wheel turns and tool bar calls, and checks
 * what it shows, stores and signals. A test usually builds a View, which writes a film into its
 * own folder, tells the tooth store which teeth are present and then builds the widget around
 * both. Film points are turned into viewport positions for the mouse, and results are read back
 * from the viewer, the film item, the cards and grabbed pixels. The tooth store and the display
 * parameters are shared through instance(), so tests set the entries they depend on, and set them
 * before the step that reads them.
 */
#include "AskedWork.h"
#include "CenterShowWidget.h"
#include "HoverCards.h"
#include "Look.h"
#include "MultiLayerParameters.h"
#include "ProblemList.h"
#include "TestFixtures.h"
#include "ToolBarWidget.h"
#include "ToothProblemStore.h"
#include "quillon/testing/ModalAnswer.h"
#include "quillon/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace {

QPainterPath box(int x, int y, int w, int h)
{
    QPainterPath path;
    path.addRect(x, y, w, h);
    return path;
}

// Class shown in the given colour and alpha, with both drawing switches as given.
void showClass(int findingClass, const QColor &color, int alpha)
{
    // Writes three entries under one class key in the shared parameters. The switches showOutline,
    // showStructure and showOriginImage are not touched here, so a test that depends on them sets
    // them itself.
    MultiLayerParameters &parameters = MultiLayerParameters::instance();
    parameters.visibleMap[findingClass] = true;
    parameters.colorMap[findingClass] = color;
    parameters.alphaMap[findingClass] = alpha;
}

// Parallel lists: entry i of each describes finding i, so the three must be equally long. A tooth
// above 0 is a chart number, a negative one stands for a finding without a known tooth, and class
// 0 is a finding that is neither drawn nor anchored.
struct Findings {
    QList<int> teeth;
    QList<int> classes;
    QList<FindingOutline> outlines;
};

// A 400 x 300 film with findings; the store knows the findings' teeth.
struct View {
    explicit View(const Findings &findings, QSize filmSize = QSize(400, 300))
    {
        film = writeFilm(folder.path(), filmSize.width(), filmSize.height());
        for (int i = 0; i < findings.teeth.size(); ++i) {
            // Negative numbers name no real tooth, so only positive ones are reported as present.
            // This happens before the widget is built, so that its construction already meets the
            // store in this state.
            if (findings.teeth[i] > 0)
                ToothProblemStore::instance().setMissing(findings.teeth[i], false);
        }
        widget = std::make_unique<CenterShowWidget>(nullptr, film, findings.teeth, findings.classes, findings.outlines);
    }
    ImageViewer *viewer() const { return widget->viewer(); }
    DentalFilmPixmapItem *item() const { return widget->viewer()->filmItem(); }
    // Presses and releases the mouse over film point p of the shown view.
    void click(const QPointF &p)
    {
        QWidget *port = viewer()->viewport();
        // p is in film pixels. The item's own turn, mirror and position come in with mapToScene,
        // the view's zoom and scrolling with mapFromScene, so the same p hits the same spot of the
        // film however it is shown. The events go to the viewport because a scroll area takes its
        // mouse input there.
        const QPoint at = viewer()->mapFromScene(item()->mapToScene(p));
        QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, at);
    }

    // Members are destroyed in reverse order, so the widget goes first and the folder with the
    // film file last. Keep the folder declared above the widget.
    ClientFolder folder;
    QString film;
    std::unique_ptr<CenterShowWidget> widget;
};

// Runs the event loop for the whole time, so timers and posted events are handled before the next
// check; a plain sleep would leave them waiting.
void settle(int ms) { QTest::qWait(ms); }

// The change a step made on screen: the linear part of before⁻¹ · after.
QTransform screenStep(const QTransform &before, const QTransform &after)
{
    // Qt multiplies row vectors, so the left factor acts first: the inverse takes a scene point
    // back to the film, and after brings it to where it lies now. The shift is dropped because a
    // turn may also move the film, which says nothing about its direction.
    const QTransform step = before.inverted() * after;
    return QTransform(step.m11(), step.m12(), step.m21(), step.m22(), 0, 0);
}

bool near(const QTransform &a, const QTransform &b)
{
    // The inverse and the product leave rounding errors in the last digits, so the four entries
    // are compared within a tolerance instead of exactly.
    return std::abs(a.m11() - b.m11()) < 1e-9 && std::abs(a.m12() - b.m12()) < 1e-9 &&
           std::abs(a.m21() - b.m21()) < 1e-9 && std::abs(a.m22() - b.m22()) < 1e-9;
}

}  // namespace

TEST(FilmView, StartZoomFitsTheFilmInto800Pixels)
{
    // The longer side decides: 1600 x 1200 gives 800 / 1600 = 0.5, 400 x 300 is enlarged to 800 /
    // 400 = 2, and 200 x 800 gives 1 because its height already fills the 800 pixels, though its
    // width alone would allow 4.
    const struct {
        QSize film;
        double zoom;
    } cases[] = {{{1600, 1200}, 0.5}, {{400, 300}, 2.0}, {{200, 800}, 1.0}};
    for (const auto &c : cases) {
        View view({}, c.film);
        EXPECT_DOUBLE_EQ(view.viewer()->zoomFactor(), c.zoom) << c.film.width();
        EXPECT_DOUBLE_EQ(view.viewer()->transform().m11(), c.zoom) << c.film.width();
    }
    ClientFolder folder;
    // A film that cannot be read still gives a usable view, with the neutral zoom of 1 and no
    // division by an empty size.
    CenterShowWidget missing(nullptr, folder.path() + "/absent.png", {}, {}, {});
    EXPECT_DOUBLE_EQ(missing.viewer()->zoomFactor(), 1.0);
    missing.resize(1840, 1000);  // an empty film is not fitted
    EXPECT_DOUBLE_EQ(missing.viewer()->zoomFactor(), 1.0);
}

TEST(FilmView, ResizeFitsCentresAndPlacesTheToolBar)
{
    View view({}, {2000, 1000});
    view.item()->setPos(37, 12);  // dragged
    view.widget->resize(1840, 1000);
    // Qt holds back the resize event of a hidden widget until it is shown, so the fitted values
    // are read only after this call.
    view.widget->show();
    EXPECT_DOUBLE_EQ(view.viewer()->zoomFactor(), 0.5);
    EXPECT_DOUBLE_EQ(view.viewer()->transform().m11(), 0.5);
    // Half of 2000 x 1000 to the left and above: the film's centre lies on the scene's origin
    // again, and the dragged position is gone.
    EXPECT_EQ(view.item()->pos(), QPointF(-1000, -500));
    EXPECT_EQ(view.widget->toolBar()->pos(), QPoint((1839 - 520 - 60) / 2, 8));
}

TEST(FilmView, ZoomStepsStoreAndApplyAsTheLimitsSay)
{
    // Each step is 0.1, and the stored zoom may run ahead of the shown scale. From 3.8, two
    // enlargements store 3.9 and then 4.0, but the view stays at 3.9; fifteen stop at a stored
    // 5.1, and one shrink then stores and shows 5.0. The wheel differs from the buttons at the low
    // end: from 0.25 it stores 0.15 and leaves the view alone, while the shrink button shows 0.15.
    const struct {
        double start;
        const char *steps;  // E enlarge, S shrink, U wheel up, D wheel down
        double stored;
        double shown;  // view scale; 0 = left as it was before the steps
    } cases[] = {
        {3.8, "E", 3.9, 3.9},
        {3.8, "EE", 4.0, 3.9},
        {3.8, "EEEEEEEEEEEEEEE", 5.1, 3.9},
        {3.8, "EEEEEEEEEEEEEEES", 5.0, 5.0},
        {1.0, "SSSSSSSS", 0.2, 0.2},
        {1.0, "SSSSSSSSSSS", 0.1, 0.1},
        {0.25, "SS", 0.15, 0.15},
        {3.95, "U", 4.05, 0},
        {3.95, "UD", 3.95, 3.95},
        {0.25, "D", 0.15, 0},
    };
    for (const auto &c : cases) {
        View view({});
        view.widget->resize(1840, 1000);
        view.widget->show();
        ImageViewer *viewer = view.viewer();
        viewer->setZoomFactor(c.start);
        // Read after setZoomFactor, so that whatever that call does to the view belongs to the
        // starting state and not to the steps.
        const double before = viewer->transform().m11();
        for (const char *s = c.steps; *s; ++s) {
            if (*s == 'E')
                viewer->onEnlargeClicked();
            else if (*s == 'S')
                viewer->onShrinkClicked();
            else {
                const QPoint at = viewer->viewport()->rect().center();
                // An angle delta of 120 is one notch of an ordinary wheel in Qt's eighths of a
                // degree; its sign gives the direction.
                QWheelEvent wheel(at, viewer->viewport()->mapToGlobal(at), QPoint(), QPoint(0, *s == 'U' ? 120 : -120),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(viewer->viewport(), &wheel);
            }
        }
        EXPECT_NEAR(viewer->zoomFactor(), c.stored, 1e-6) << c.start << c.steps;
        EXPECT_NEAR(viewer->transform().m11(), c.shown == 0 ? before : c.shown, 1e-6) << c.start << c.steps;
    }
}

TEST(FilmView, TurnsAndMirrorsActAsNamedOnScreen)
{
    // The y axis points down on screen, so a negative angle turns counter-clockwise, which is a
    // left turn to the user.
    const QTransform left = QTransform().rotate(-90), right = QTransform().rotate(90);
    const QTransform flipX = QTransform::fromScale(-1, 1), flipY = QTransform::fromScale(1, -1);
    // Tool bar clicks: L left, R right, V vertical mirror, H horizontal mirror.
    const struct {
        const char *clicks;
        QTransform lastOnScreen;
    } cases[] = {{"L", left}, {"R", right}, {"LHL", left}, {"RVR", right}, {"LV", flipY}, {"LH", flipX},
                 {"RRV", flipY}, {"HVL", left}};
    for (const auto &c : cases) {
        View view({});
        ToolBarWidget *bar = view.widget->toolBar();
        QTransform before;
        for (const char *s = c.clicks; *s; ++s) {
            // Overwritten before every click, so that after the loop only the last click is
            // judged. The earlier ones set up the hard cases: in LHL the film is mirrored when the
            // second left turn comes, and a mirror reverses the sense of a rotation applied
            // beneath it, yet the film must still turn left on screen.
            before = view.item()->sceneTransform();
            switch (*s) {
            case 'L': bar->onClickLeftTurn(); break;
            case 'R': bar->onClickRightTurn(); break;
            case 'V': bar->onClickVerticalMirror(); break;
            default: bar->onClickHorizontalMirror(); break;
            }
        }
        EXPECT_TRUE(near(screenStep(before, view.item()->sceneTransform()), c.lastOnScreen)) << c.clicks;
    }
    View view({});
    view.widget->toolBar()->onClickHorizontalMirror();
    view.widget->toolBar()->onClickLeftTurn();
    EXPECT_TRUE(view.viewer()->mirrored());
    view.widget->toolBar()->onClickReset();
    EXPECT_FALSE(view.viewer()->mirrored());
    EXPECT_TRUE(view.item()->transform().isIdentity());
}

// Where findings lie inside one another, hover and click take the same one, the innermost; of
// two of equal size the later, which is drawn on top. A click finds hidden and class 0 findings
// only where no drawn one lies.
TEST(FilmView, HoverAndClickTakeTheInnermostFinding)
{
    ClientFolder folder;
    resetDisplayMaps();
    showClass(3, Qt::red, 100);
    showClass(5, Qt::green, 100);
    showClass(9, Qt::blue, 100);
    // Classes 3, 5 and 9 were shown above; class 7 was not and so counts as hidden. The entries at
    // index 0 and 1 have the same size and overlap, for the rule on equal sizes, and the last one
    // has an empty path that no point can hit.
    const QList<LayerEntry> entries = {{11, 3, box(0, 0, 100, 100), "three", {}},
                                       {12, 5, box(50, 50, 100, 100), "five", {}},
                                       {15, 9, box(10, 10, 20, 20), "nine inside three", {}},
                                       {16, 9, box(0, 0, 200, 200), "nine around all", {}},
                                       {13, 7, box(300, 0, 50, 50), "hidden", {}},
                                       {14, 0, box(300, 100, 50, 50), "none", {}},
                                       {17, 7, box(60, 60, 10, 10), "hidden inside five", {}},
                                       {18, 3, QPainterPath(), "no outline", {}}};
    // click is an index into entries, with -1 for none. At (75, 75) entries 0 and 1 tie in size
    // and the later wins. At (65, 65) the smallest outline is the hidden one at index 6, but a
    // drawn finding lies there too, so the click takes index 1. At (320, 20) only a hidden finding
    // lies, so hover names nothing while the click takes index 4.
    const struct {
        QPointF at;
        const char *hover;
        int click;
    } cases[] = {{{5, 5}, "three", 0},         {{20, 20}, "nine inside three", 2}, {{75, 75}, "five", 1},
                 {{65, 65}, "five", 1},       {{120, 120}, "five", 1},            {{180, 180}, "nine around all", 3},
                 {{320, 20}, "", 4},          {{320, 120}, "", 5},                {{250, 250}, "", -1}};
    for (const auto &c : cases) {
        EXPECT_EQ(hoverNameAt(entries, c.at, MultiLayerParameters::instance()), QString(c.hover)) << c.at.x();
        EXPECT_EQ(findingAt(entries, c.at, MultiLayerParameters::instance()), c.click) << c.at.x();
    }
    // Hover goes by the visibility of the class and not by what is painted: with outline and
    // structure both off, the finding is still named.
    MultiLayerParameters::instance().showOutline = false;
    MultiLayerParameters::instance().showStructure = false;
    MultiLayerParameters::instance().showOriginImage = true;
    EXPECT_EQ(hoverNameAt(entries, {5, 5}, MultiLayerParameters::instance()), "three");
}

TEST(FilmView, ClickOpensTheCardForTheFindingsTooth)
{
    Findings findings{{36, -2, 37}, {3, 3, 3}, {box(10, 10, 40, 40), box(100, 10, 40, 40), box(200, 10, 40, 40)}};
    View view(findings);
    // A tooth is offered as a new place only while it is missing, so 46 must be marked missing to
    // appear in the card's list, while 37 has a finding and stays out.
    ToothProblemStore::instance().setMissing(46, true);
    view.widget->resize(1840, 1000);
    view.widget->show();
    settle(50);
    HoverWidget *card = view.viewer()->hoverCard();
    // The order matters: the second click must turn the card from its unidentified form into the
    // plain one, and the third, on bare film, must hide a card that is open. -999 is the current
    // tooth when no finding was hit.
    const struct {
        QPointF at;
        int tooth;
        bool unidentified;
    } cases[] = {{{120, 30}, -2, true}, {{30, 30}, 36, false}, {{300, 200}, -999, false}};
    for (const auto &c : cases) {
        view.click(c.at);
        settle(150);
        EXPECT_EQ(view.viewer()->currentTooth(), c.tooth) << c.at.x();
        EXPECT_EQ(card->isVisible(), c.tooth != -999) << c.at.x();
        if (c.tooth == -999)
            continue;
        EXPECT_EQ(card->toothButton()->isVisible(), c.unidentified);
        EXPECT_EQ(card->toothList()->isVisible(), !c.unidentified);
        EXPECT_EQ(card->toothList()->currentText(), "Mark Teeth");
        if (c.unidentified) {
            EXPECT_EQ(card->toothButton()->text(), "Unidentified Tooth: -2");
            QTest::mouseClick(card->toothButton(), Qt::LeftButton);
            EXPECT_TRUE(card->toothList()->isVisible());
            EXPECT_GT(card->toothList()->count(), 30);  // every known tooth above 0
        } else {
            EXPECT_EQ(card->fdiLabel()->text(), "FDI 36");
            QStringList offered;
            for (int i = 0; i < card->toothList()->count(); ++i)
                offered << card->toothList()->itemText(i);
            EXPECT_TRUE(offered.contains("46"));
            EXPECT_FALSE(offered.contains("37"));  // present teeth are not offered
        }
    }
}

TEST(FilmView, CardsStandLeftOfThePointNearTheScreensRightEdge)
{
    View view({{36}, {3}, {box(10, 10, 40, 40)}});
    ImageViewer *viewer = view.viewer();
    // The point is (x, 500) on a screen 1920 wide. At 100 everything opens to the right, the menu
    // at 100 + 285. At 1500 the card still fits, but the menu does not and goes to 1500 - 285 =
    // 1215. At 1800 the card itself goes left to 1800 - 285 = 1515, and menu and note move beyond
    // it to 1220 and 1230. The width is passed in, so the result does not hang on the display the
    // test runs on.
    const struct {
        int x;
        QPoint card, menu, note;
        bool cardLeft, sideLeft;
    } cases[] = {{100, {100, 440}, {385, 450}, {385, 550}, false, false},
                 {1500, {1500, 440}, {1215, 450}, {1215, 550}, false, true},
                 {1800, {1515, 440}, {1220, 450}, {1230, 550}, true, true}};
    for (const auto &c : cases) {
        viewer->showHoverCards(QPoint(c.x, 500), 1920);
        EXPECT_EQ(viewer->hoverCard()->pos(), c.card) << c.x;
        EXPECT_EQ(viewer->hoverMenu()->pos(), c.menu) << c.x;
        EXPECT_EQ(viewer->hoverNote()->pos(), c.note) << c.x;
        EXPECT_EQ(viewer->hoverCard()->leftOfPoint(), c.cardLeft) << c.x;
        EXPECT_EQ(viewer->hoverMenu()->leftOfPoint(), c.sideLeft) << c.x;
        EXPECT_EQ(viewer->hoverNote()->leftOfPoint(), c.sideLeft) << c.x;
    }
}

TEST(FilmView, CardButtonsToggleMenuAndNote)
{
    View view({{36}, {3}, {box(10, 10, 40, 40)}});
    ImageViewer *viewer = view.viewer();
    HoverWidget *card = viewer->hoverCard();
    // Menu and note exclude each other: opening the note closes the menu, and a second press on
    // the same button closes its card. The film view is not shown here, and Qt counts a child as
    // visible only with its ancestors, so the checks need both cards to be windows of their own.
    QTest::mouseClick(card->menuButton(), Qt::LeftButton);
    EXPECT_TRUE(viewer->hoverMenu()->isVisible());
    QTest::mouseClick(card->noteButton(), Qt::LeftButton);
    EXPECT_TRUE(viewer->hoverNote()->isVisible());
    EXPECT_FALSE(viewer->hoverMenu()->isVisible());
    QTest::mouseClick(card->noteButton(), Qt::LeftButton);
    EXPECT_FALSE(viewer->hoverNote()->isVisible());
    viewer->hoverMenu()->show();
    view.widget->toolBar()->onClickEnlarge();
    EXPECT_FALSE(viewer->hoverMenu()->isVisible());
}

TEST(FilmView, MenuAddAndCardCloseChangeStoreCaptionAndPanel)
{
    View view({{36}, {3}, {box(10, 10, 40, 40)}});
    ToothProblemStore &store = ToothProblemStore::instance();
    store.addProblem(36, "Dental Caries");
    view.widget->resize(1840, 1000);
    view.widget->show();
    QSignalSpy panel(view.widget.get(), &CenterShowWidget::toothLabelChange);
    view.click({30, 30});
    settle(150);
    HoverMenu *menu = view.viewer()->hoverMenu();
    ASSERT_FALSE(menu->chips()->chips().isEmpty());
    EXPECT_FALSE(store.addableProblems(36).contains("Dental Caries"));
    // Drops whatever the click itself caused, so that the two signals counted below come from the
    // two problems added, one each.
    panel.clear();
    menu->onLabelClicked("Filling Material");
    menu->onLabelClicked("Dental Crown");
    // The centre of the 40 x 40 box at (10, 10). Caption texts are keyed by this point and not by
    // the tooth, so the anchor is needed to look them up.
    const QPoint anchor = view.item()->anchors.at(36);
    EXPECT_EQ(anchor, QPoint(30, 30));
    EXPECT_EQ(view.item()->problemTexts.at(anchor), "Dental Caries,Filling Material,Dental Crown");
    ASSERT_EQ(panel.size(), 2);
    EXPECT_EQ(panel.at(0).at(0).toInt(), 36);
    settle(150);
    QStringList offered;
    for (CloseIconWidget *chip : menu->chips()->chips())
        offered << chip->text();
    EXPECT_FALSE(offered.contains("Dental Crown"));

    store.addProblem(36, "Dental Caries");  // a name listed twice goes at once
    view.viewer()->hoverCard()->labelCloseClicked("Dental Caries");
    EXPECT_EQ(store.problems(36), QStringList({"Filling Material", "Dental Crown"}));
    EXPECT_EQ(view.item()->problemTexts.at(anchor), "Filling Material,Dental Crown");
}

TEST(FilmView, NoteCardMarksAndRemovesCustomLabels)
{
    View view({{36}, {3}, {box(10, 10, 40, 40)}});
    ImageViewer *viewer = view.viewer();
    view.widget->resize(1840, 1000);
    view.widget->show();
    view.click({30, 30});
    settle(150);
    HoverNote *note = viewer->hoverNote();
    QSignalSpy marked(note, &HoverNote::markButtonClicked);
    note->onMarkClicked();  // empty box
    EXPECT_EQ(marked.size(), 0);
    // Text of spaces only is kept as it stands, unlike an empty box, and the same text may be
    // marked twice. The box must be empty again after each press.
    for (const char *text : {"check\nagain", "  ", "check\nagain"}) {
        note->textBox()->setPlainText(text);
        QTest::mouseClick(note->markButton(), Qt::LeftButton);
    }
    EXPECT_EQ(marked.size(), 3);
    EXPECT_TRUE(note->textBox()->toPlainText().isEmpty());
    const QPoint anchor = view.item()->anchors.at(36);
    EXPECT_EQ(view.item()->customTexts.at(anchor), "check\nagain,  ,check\nagain");
    note->labelCloseClicked("check\nagain");
    // Only the first of two equal labels goes, so the blank one now leads. This differs from
    // problems, where closing a name removes every entry of it.
    EXPECT_EQ(ToothProblemStore::instance().customLabels(36), QStringList({"  ", "check\nagain"}));
    EXPECT_EQ(view.item()->customTexts.at(anchor), "  ,check\nagain");
}

TEST(FilmView, MovingAFindingMovesTheToothAndItsAnchor)
{
    // Two findings on 36, one on 37 elsewhere, one unplaced.
    Findings findings{{36, 37, 36, -1},
                      {3, 3, 5, 3},
                      {box(10, 10, 40, 40), box(200, 100, 40, 40), box(60, 10, 20, 20), box(300, 200, 20, 20)}};
    View view(findings);
    ToothProblemStore &store = ToothProblemStore::instance();
    store.addProblem(36, "Dental Caries");
    store.addProblem(37, "Dental Crown");
    store.addCustomLabel(36, "recheck");
    // The store was changed directly after the view was built, so the captions have to be brought
    // up to date by hand before they are compared.
    view.viewer()->refreshToothLabels();
    view.widget->resize(1840, 1000);
    view.widget->show();
    const QPoint anchor36 = view.item()->anchors.at(36), anchor37 = view.item()->anchors.at(37);
    ASSERT_EQ(view.item()->problemTexts.at(anchor37), "Dental Crown");

    QSignalSpy panel(view.widget.get(), &CenterShowWidget::toothPosChange);
    // The panel moves the problems over before the emission returns.
    QObject::connect(view.widget.get(), &CenterShowWidget::toothPosChange, [&store](int from, int to, QStringList p) {
        for (const QString &name : p)
            store.addProblem(to, name);
        store.clearProblems(from);
    });
    view.click({70, 20});  // the second finding of 36
    settle(150);
    // Marks 37 as free to choose although a finding lies on it, so that the move merges two teeth.
    store.setMissing(37, true);
    view.viewer()->hoverCard()->onSelectIndex("37");

    QList<int> teeth;
    for (const LayerEntry &entry : view.widget->layers()->entries)
        teeth << entry.toothPos;
    // The move concerns the tooth, not the clicked finding: both findings of 36 go to 37, the one
    // already there stays, and the unplaced one keeps its -1.
    EXPECT_EQ(teeth, QList<int>({37, 37, 37, -1}));
    EXPECT_TRUE(store.isMissing(36));
    ASSERT_EQ(panel.size(), 1);
    EXPECT_EQ(panel.at(0).at(0).toInt(), 36);
    EXPECT_EQ(panel.at(0).at(1).toInt(), 37);
    EXPECT_EQ(panel.at(0).at(2).toStringList(), QStringList({"Dental Caries"}));
    // The slot connected above carries over problems only, so the custom label must have been
    // moved by the film view itself.
    EXPECT_EQ(store.customLabels(37), QStringList({"recheck"}));
    EXPECT_TRUE(store.customLabels(36).isEmpty());
    EXPECT_EQ(view.item()->anchors.count(36), 0u);
    // The merged tooth takes the place of the moved one, (30, 30), and gives up its own. In the
    // caption there, 37's own problem comes first and the moved one after it.
    EXPECT_EQ(view.item()->anchors.at(37), anchor36);
    EXPECT_EQ(view.item()->problemTexts.at(anchor36), "Dental Crown,Dental Caries");
    EXPECT_EQ(view.item()->customTexts.at(anchor36), "recheck");
    EXPECT_EQ(view.item()->problemTexts.count(anchor37), 0u);  // nothing stale at 37's old place
    EXPECT_EQ(view.viewer()->currentTooth(), 37);
    EXPECT_EQ(view.viewer()->hoverCard()->toothList()->currentText(), "Mark Teeth");
    EXPECT_EQ(view.viewer()->problemCaptions().size(), view.item()->problemTexts.size());
}

TEST(FilmView, AnchorsComeFromTheFirstFindingAndShiftWhenTaken)
{
    Findings findings{{36, 37, 36, 38}, {3, 3, 3, 0},
                      {box(10, 10, 40, 40), box(20, 20, 20, 20), box(100, 100, 10, 10), box(200, 200, 10, 10)}};
    View view(findings);
    // The first finding of 36 sets its anchor at (30, 30); its second one, centred at (105, 105),
    // changes nothing. The box of 37 has the same centre, 20 + 20 / 2 = 30, and since texts are
    // keyed by the anchor point, it steps aside to (31, 31).
    EXPECT_EQ(view.item()->anchors.at(36), QPoint(30, 30));
    EXPECT_EQ(view.item()->anchors.at(37), QPoint(31, 31));
    EXPECT_EQ(view.item()->anchors.count(38), 0u);  // class 0 places nothing
}

TEST(FilmView, CaptionsAreDrawnOnlyWithAnnotationOn)
{
    View view({{36}, {3}, {box(10, 10, 40, 40)}});
    ToothProblemStore::instance().addProblem(36, "Dental Caries");
    view.widget->resize(1840, 1000);
    view.widget->show();
    view.widget->onProblemUpdate(36);
    // The caption is worked out although annotations have not been switched on yet; the switch
    // decides only whether it is painted.
    ASSERT_EQ(view.viewer()->problemCaptions().size(), 1u);
    const QPoint at = view.viewer()->problemCaptions().begin()->first;
    const auto plate = [&view, at] {
        QImage image = view.viewer()->viewport()->grab().toImage();
        return image.pixelColor(at + QPoint(-5, -5));  // inside the plate, outside the film
    };
    view.item()->setPos(view.item()->pos() + QPointF(40, 40));
    view.item()->emitItemMoved();
    const QPoint moved = view.viewer()->problemCaptions().begin()->first;
    EXPECT_GT(moved.x(), at.x());  // the caption follows the film
    // The film goes back to where it was, so that the point captured in plate lies on the caption
    // again when the two pixels are compared. The signal is emitted by hand because no mouse drag
    // does it here.
    view.item()->setPos(view.item()->pos() - QPointF(40, 40));
    view.item()->emitItemMoved();
    const QColor off = plate();
    MultiLayerParameters::instance().showAnnotation = true;
    view.widget->onMultiLayerParameChange();
    const QColor on = plate();
    EXPECT_NE(on, off);
    EXPECT_LT(on.red(), off.red() + 1);  // translucent black darkens
}

TEST(FilmView, AnnotatedFilmIsRenderedAtOnceAtTheFilmsResolution)
{
    // Red at alpha 128 over grey 40 gives about 40 + 215 * 128 / 255 = 147 in red and 40 * 127 /
    // 255 = 20 in green and blue. The film is part of the picture whether showOriginImage is on or
    // off, and with outlines alone the inside stays grey.
    const struct {
        bool outline, structure, origin, visible;
        QColor centre;  // pixel inside the finding, film grey 40
    } cases[] = {{false, true, false, true, QColor(147, 20, 20)},
                 {false, true, true, true, QColor(147, 20, 20)},
                 {true, false, false, true, QColor(40, 40, 40)},
                 {false, true, false, false, QColor(40, 40, 40)},
                 {false, false, false, true, QColor(40, 40, 40)}};
    for (const auto &c : cases) {
        View view({{36, 36}, {9, 0}, {box(10, 10, 60, 60), box(80, 10, 10, 10)}});
        resetDisplayMaps();
        showClass(0, Qt::blue, 255);
        showClass(9, Qt::red, 128);
        MultiLayerParameters &parameters = MultiLayerParameters::instance();
        parameters.visibleMap[9] = c.visible;
        parameters.showOutline = c.outline;
        parameters.showStructure = c.structure;
        parameters.showOriginImage = c.origin;
        // Turning and zooming first shows that the copy does not depend on the view: it must still
        // be 400 x 300 with the findings at their film coordinates.
        view.viewer()->onLeftTurnClicked();
        view.viewer()->onEnlargeClicked();
        const QImage image = view.viewer()->grabAnnotatedImage().toImage();
        ASSERT_EQ(image.size(), QSize(400, 300));
        const QColor centre = image.pixelColor(40, 40);
        EXPECT_NEAR(centre.red(), c.centre.red(), 2) << c.outline << c.structure << c.origin << c.visible;
        EXPECT_NEAR(centre.green(), c.centre.green(), 2);
        EXPECT_EQ(image.pixelColor(85, 15), QColor(40, 40, 40));  // class 0 never drawn
        // (10, 40) lies on the left edge of the box. The line is opaque red, although the class
        // has an alpha of 128 for its filling.
        if (c.outline) {
            EXPECT_EQ(image.pixelColor(10, 40), QColor(Qt::red));
        }
    }
}

TEST(FilmView, SaveImageWritesTheAnnotatedFilm)
{
    View view({{36}, {9}, {box(10, 10, 60, 60)}});
    resetDisplayMaps();
    showClass(9, Qt::red, 128);
    MultiLayerParameters::instance().showOutline = false;
    const QString path = view.folder.path() + "/saved.png";
    // Set up before the download is clicked, because the dialog is modal and holds the caller
    // until it is answered.
    quillon::testing::answerModal<QFileDialog>([path](QFileDialog *dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Save Image");
        dialog->findChild<QLineEdit *>("fileNameEdit")->setText(path);
        // accept() is protected in QFileDialog but public in QDialog. The cast only opens the
        // access; being virtual, the call still runs the file dialog's own version.
        static_cast<QDialog *>(dialog)->accept();
    });
    view.widget->toolBar()->onClickDownload();
    // Written on the writer's thread as asked work.
    EXPECT_TRUE(quillon::testing::waitUntil([] { return AskedWork::instance().idle(); }, std::chrono::seconds(20)));
    const QImage saved(path);
    ASSERT_EQ(saved.size(), QSize(400, 300));
    EXPECT_NEAR(saved.pixelColor(40, 40).red(), 147, 2);
    EXPECT_EQ(saved.pixelColor(5, 5), QColor(40, 40, 40));
}

TEST(FilmView, ReAnalysisReplacesFindingsAndDropsCustomTexts)
{
    View view({{36, 37}, {3, 5}, {box(10, 10, 40, 40), box(100, 10, 40, 40)}});
    ToothProblemStore::instance().addCustomLabel(36, "note");
    // Puts the label on the film, so that there is a custom text for the new analysis to drop.
    view.item()->updateToothLabel(36);
    view.widget->resize(1840, 1000);
    view.widget->clearDetections();
    EXPECT_TRUE(view.widget->layers()->entries.isEmpty());
    view.widget->setDetections({38, 38}, {7, 7}, {box(200, 200, 20, 20), box(250, 200, 20, 20)});
    ASSERT_EQ(view.widget->layers()->entries.size(), 2);
    EXPECT_EQ(view.widget->layers()->entries[0].className, classDisplayName(7));
    // Tooth 36 has no finding any more but keeps its anchor, while 38 gets one from the first of
    // its two new findings, 200 + 20 / 2 = 210 in both directions.
    EXPECT_EQ(view.item()->anchors.at(36), QPoint(30, 30));  // anchors stay
    EXPECT_EQ(view.item()->anchors.at(38), QPoint(210, 210));
    EXPECT_TRUE(view.item()->customTexts.empty());
    EXPECT_EQ(objectRegistry::lookUp("ImageViewer"), view.viewer());
}
