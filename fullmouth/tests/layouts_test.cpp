/*
 * Runs the same tests over twelve layout libraries, using a table of slot titles and capture
 * orders and an adapter that hides the differing classes. Each test makes a new layout, finds its
 * window by object name and acts on the slot widgets inside; results are read from the layout's
 * sig_DLL signals, the slots' looks and the grabbed pictures. In most tests init comes before any
 * picture is shown, as a host would do it. Separate tests at the end cover what concerns single
 * layouts, the translations and the data record.
 */
#include "Tavlo0.h"
#include "Tavlo1.h"
#include "Tavlo10.h"
#include "Tavlo11.h"
#include "Tavlo12.h"
#include "Tavlo2.h"
#include "Tavlo3.h"
#include "Tavlo4.h"
#include "Tavlo5.h"
#include "Tavlo6.h"
#include "Tavlo7.h"
#include "Tavlo8.h"
#include "fmshowimage.h"

#include <quillon/testing/TestSupport.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Uniform access to one layout object, whatever its class.
struct Layout {
    // Tests hold a layout through this base, so the virtual destructor is needed for the wrapped
    // object to be destroyed as well.
    virtual ~Layout() = default;
    virtual QObject *object() = 0;
    virtual void init(FullMouthData data) = 0;
    virtual void show() = 0;
    virtual void showImage(QString name, QImage image) = 0;
    virtual QImage getPreView() = 0;
    virtual void setNote(QString name, QString note) = 0;
};

// Holds a T by value and forwards each call to it. T needs no special base class except QObject,
// only methods with these names that accept these arguments.
template <class T>
struct LayoutOf : Layout {
    T t;
    QObject *object() override { return &t; }
    void init(FullMouthData data) override { t.init(data); }
    void show() override { t.show(); }
    void showImage(QString name, QImage image) override { t.showImage(name, image); }
    QImage getPreView() override { return t.getPreView(); }
    void setNote(QString name, QString note) override { t.setNote(name, note); }
};

// One row of the table. The number builds the window's names: 4 gives the object name "FM4" and
// the title "FMS4".
struct Case {
    const char *library;
    int number;
    // Slot n has the title at index n - 1, and the length of the list is the layout's slot count.
    QStringList titles;      // by slot number
    // Holds each slot number once; after the last the selection goes back to the first.
    QList<int> captureOrder;  // slot numbers in capture order
    // A factory in place of a layout keeps the row copyable and gives each test an object of its
    // own.
    std::function<std::unique_ptr<Layout>()> make;
};

// For layouts captured in slot order: numberOrder(4) gives 1, 2, 3, 4.
QList<int> numberOrder(int count)
{
    QList<int> order;
    for (int n = 1; n <= count; ++n)
        order << n;
    return order;
}

// The template argument is fixed here, so that factories for different classes fit the same member
// of Case.
template <class T>
std::function<std::unique_ptr<Layout>()> maker()
{
    return [] { return std::unique_ptr<Layout>(new LayoutOf<T>); };
}

// The titles in the source language; they also serve as keys when the translated titles are
// checked.
const QString BW1 = "Bite-Wing 1", BW2 = "Bite-Wing 2", BW3 = "Bite-Wing 3", BW4 = "Bite-Wing 4";

// There is no row for 9, so a row's index is not its layout number. Only layout 1 is captured out
// of slot order: first the upper slots, then the lower ones, and the four bite-wings 2, 5, 14 and
// 17 last.
std::vector<Case> cases()
{
    return {
        {"Tavlo0", 0,
         {"17.18", "15.16", "45.46", "47.48", "27.28", "25.26", "35.36", "37.38", "14", "12.13", "11.21", "22.23",
          "24", "44", "42.43", "31.41", "32.33", "34"},
         numberOrder(18), maker<Tavlo0>()},
        {"Tavlo1", 1,
         {"18.17.16", BW1, "48.47.46", "15.14", BW2, "45.44", "13.12", "43.42", "11.21", "41.31", "22.23", "32.33",
          "24.25", BW3, "34.35", "26.27.28", BW4, "36.37.38"},
         {1, 4, 7, 9, 11, 13, 16, 3, 6, 8, 10, 12, 15, 18, 2, 5, 14, 17}, maker<Tavlo1>()},
        {"Tavlo2", 2, {"11.12", "21.22", "41.42", "31.32"}, numberOrder(4), maker<Tavlo2>()},
        {"Tavlo3", 3, {BW1, BW2, BW3, BW4}, numberOrder(4), maker<Tavlo3>()},
        {"Tavlo4", 4, {BW1, BW2, BW3, BW4, "51.52", "61.62", "71.72.81.82"}, numberOrder(7), maker<Tavlo4>()},
        {"Tavlo5", 5,
         {"17.18", "14.15.16", "11.12.13", "21.22.23", "24.25.26", "27.28", "47.48", "44.45.46", "41.42.43",
          "31.32.33", "34.35.36", "37.38"},
         numberOrder(12), maker<Tavlo5>()},
        {"Tavlo6", 6,
         {"17.18", "15.16", "25.26", "27.28", "47.48", "45.46", "35.36", "37.38", BW1, BW2, BW3, BW4, "14", "12.13",
          "11.21", "22.23", "24", "43.44", "41.42", "31.32", "33.34"},
         numberOrder(21), maker<Tavlo6>()},
        {"Tavlo7", 7,
         {"17.18", "15.16", "25.26", "27.28", "47.48", "45.46", "35.36", "37.38", BW1, BW2, BW3, BW4, "14", "12.13",
          "11.21", "22.23", "24", "44", "42.43", "31.41", "32.33", "34"},
         numberOrder(22), maker<Tavlo7>()},
        {"Tavlo8", 8, {"51.52.61.62", "63.64.73.74", "71.72.81.82", "53.54.83.84"}, numberOrder(4), maker<Tavlo8>()},
        {"Tavlo10", 10,
         {"16.17", "14.15", "12.13", "11.21", "22.23", "24.25", "26.27", "36.37", "34.35", "32.33", "31.41", "42.43",
          "44.45", "46.47"},
         numberOrder(14), maker<Tavlo10>()},
        {"Tavlo11", 11,
         {"16.17", "13.14.15", "11.12.21.22", "23.24.25", "26.27", "36.37", "33.34.35", "31.32.41.42", "43.44.45",
          "46.47"},
         numberOrder(10), maker<Tavlo11>()},
        {"Tavlo12", 12,
         {"16.17", "14.15", "44.45", "46.47", "13", "11.12.21.22", "23", "43", "31.32.41.42", "33", "26.27", "24.25",
          "34.35", "36.37", BW1, BW3},
         numberOrder(16), maker<Tavlo12>()},
    };
}

QImage picture(QColor c)
{
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Makes the layout of the row and finds its window. The helpers use the slot widget without a null
// check, so n has to lie between 1 and count(); WindowAndSlots asserts that those slots exist.
class LayoutTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        layout = GetParam().make();
        const QString name = QStringLiteral("FM%1").arg(GetParam().number);
        // The window is a top-level widget of its own, reached by its object name. Another window
        // with the same name still alive would make the match ambiguous, so a layout must not
        // outlive its test.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == name)
                window = w;
        }
        // A fatal failure in SetUp keeps the test body from running, so the tests can use window
        // unchecked.
        ASSERT_NE(window, nullptr);
    }
    FMShowImage *slotWidget(int n) const { return window->findChild<FMShowImage *>(QStringLiteral("pos%1").arg(n)); }
    QPushButton *imageButton(int n) const { return slotWidget(n)->findChild<QPushButton *>("pushButton_showimage"); }
    QString title(int n) const { return slotWidget(n)->findChild<QLabel *>("label_p1_2")->text(); }
    bool selected(int n) const { return imageButton(n)->styleSheet().contains("#cce4f7"); }
    int count() const { return GetParam().titles.size(); }

    std::unique_ptr<Layout> layout;
    // Found in SetUp, not owned by the fixture.
    QWidget *window = nullptr;
};

TEST_P(LayoutTest, WindowAndSlots)
{
    const Case &c = GetParam();
    EXPECT_STREQ(layout->object()->metaObject()->className(), c.library);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("FMS%1").arg(c.number));
    // The maximized state is set while the window is still hidden, so the size is that of the form
    // until it is shown.
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->minimumSize(), QSize(999, 654));
    EXPECT_EQ(window->size(), QSize(999, 654));
    EXPECT_TRUE(window->styleSheet().startsWith(QStringLiteral("QWidget#FM%1{").arg(c.number)));
    EXPECT_TRUE(window->styleSheet().contains("background-color:#2e323a;"));
    EXPECT_EQ(window->findChildren<FMShowImage *>().size(), count());
    for (int n = 1; n <= count(); ++n)
        ASSERT_NE(slotWidget(n), nullptr) << n;

    // Titles: from the constructor, or (layout 0) only once init has run.
    for (int n = 1; n <= count(); ++n)
        EXPECT_EQ(title(n), c.number == 0 ? QString("15 ") : c.titles.at(n - 1)) << n;
    layout->init(FullMouthData());
    for (int n = 1; n <= count(); ++n)
        EXPECT_EQ(title(n), c.titles.at(n - 1)) << n;

    layout->show();
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
}

TEST_P(LayoutTest, MetaObjectSignatures)
{
    const QMetaObject *mo = layout->object()->metaObject();
    const char *expected[] = {"sig_DLLclickOn(QString)",
                              "sig_DLLdoubleClick(QString)",
                              "sig_DLLloadImg(QString)",
                              "sig_DLLdeleteImg(QString)",
                              "sig_DLLsave(QImage)",
                              "slot_DLLfMShowImage_ClickOn(QString)",
                              "slot_DLLfMShowImage_DoubleClick(QString)",
                              "slot_DLLfMShowImage_loadImg(QString)",
                              "slot_DLLfMImgDelete_Click(QString)",
                              "slot_DLLfMImgSave_Click(QImage)"};
    // The five signals come before the five slots, which the check by i < 5 relies on. All are
    // public, and the argument is called objName even where it is a QImage.
    ASSERT_EQ(mo->methodCount() - mo->methodOffset(), 10);
    for (int i = 0; i < 10; ++i) {
        const QMetaMethod m = mo->method(mo->methodOffset() + i);
        EXPECT_EQ(m.methodSignature(), QByteArray(expected[i]));
        EXPECT_EQ(m.methodType(), i < 5 ? QMetaMethod::Signal : QMetaMethod::Slot);
        EXPECT_EQ(m.access(), QMetaMethod::Public);
        EXPECT_EQ(m.parameterNames().value(0), "objName");
    }
    const QMetaObject *fm = window->metaObject();
    EXPECT_EQ(QString(fm->className()), QStringLiteral("FM%1").arg(GetParam().number));
    for (const char *sig : {"sig_clickOn(QString)", "sig_doubleClick(QString)", "sig_loadImg(QString)",
                            "sig_deleteImg(QString)", "sig_save(QImage)", "slot_doubleClickLimitTimer()"})
        EXPECT_GE(fm->indexOfMethod(sig), fm->methodOffset()) << sig;
}

TEST_P(LayoutTest, NextSlotAfterEachCapture)
{
    const QList<int> order = GetParam().captureOrder;
    layout->init(FullMouthData());
    layout->show();
    QSignalSpy clicked(layout->object(), SIGNAL(sig_DLLclickOn(QString)));
    for (int i = 0; i < order.size(); ++i) {
        const int slot = order.at(i);
        // The remainder leads from the last step back to the first: in layout 2, slot 4 is
        // followed by slot 1.
        const int next = order.at((i + 1) % order.size());
        // Drops the signal of the round before, so that the count of 1 belongs to this picture
        // alone.
        clicked.clear();
        layout->showImage(QStringLiteral("pos%1").arg(slot), picture(Qt::red));
        EXPECT_FALSE(imageButton(slot)->icon().isNull()) << slot;
        ASSERT_EQ(clicked.count(), 1) << "after pos" << slot;
        EXPECT_EQ(clicked.at(0).at(0).toString(), QStringLiteral("pos%1").arg(next)) << "after pos" << slot;
        // Exactly one slot may look selected, so the layout also has to unselect the one before.
        for (int n = 1; n <= count(); ++n)
            EXPECT_EQ(selected(n), n == next) << n;
    }
    // The slot to select is already highlighted: nothing more is reported.
    layout->showImage(QStringLiteral("pos%1").arg(order.last()), picture(Qt::blue));
    layout->showImage(QStringLiteral("pos%1").arg(order.last()), picture(Qt::blue));
    EXPECT_EQ(clicked.count(), 1);
}

TEST_P(LayoutTest, InvalidSlotNamesShowNothingAndSelectTheFirstStep)
{
    layout->init(FullMouthData());
    const int first = GetParam().captureOrder.first();
    // Just below the range, far above it, one past the last slot, and a name without a number.
    for (const QString &name : {QString("pos0"), QString("pos99"), QStringLiteral("pos%1").arg(count() + 1),
                                QString("posX")}) {
        QSignalSpy clicked(layout->object(), SIGNAL(sig_DLLclickOn(QString)));
        layout->showImage(name, picture(Qt::green));
        for (int n = 1; n <= count(); ++n)
            EXPECT_TRUE(imageButton(n)->icon().isNull()) << name.toStdString() << " pos" << n;
        EXPECT_TRUE(selected(first)) << name.toStdString();
        // The first bad name may report the selection it makes; for those after it the first step
        // is already selected, so nothing is reported.
        EXPECT_LE(clicked.count(), 1);
    }
}

TEST_P(LayoutTest, SlotButtonsAndSelectionTravelToTheHost)
{
    layout->init(FullMouthData());
    QSignalSpy clicked(layout->object(), SIGNAL(sig_DLLclickOn(QString)));
    QSignalSpy loaded(layout->object(), SIGNAL(sig_DLLloadImg(QString)));
    QSignalSpy deleted(layout->object(), SIGNAL(sig_DLLdeleteImg(QString)));
    const int last = count();
    // Selecting a second slot has to take the selection from the first, and both are reported to
    // the host.
    imageButton(1)->click();
    imageButton(last)->click();
    ASSERT_EQ(clicked.count(), 2);
    EXPECT_EQ(clicked.at(1).at(0).toString(), QStringLiteral("pos%1").arg(last));
    EXPECT_FALSE(selected(1));
    EXPECT_TRUE(selected(last));
    slotWidget(last)->findChild<QPushButton *>("pushButton_images")->click();
    // Slot 2 is not the selected one: the name sent on is that of the slot whose button was
    // pressed.
    slotWidget(2)->findChild<QPushButton *>("pushButton_delete")->click();
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded.at(0).at(0).toString(), QStringLiteral("pos%1").arg(last));
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toString(), "pos2");
}

TEST_P(LayoutTest, DoubleClicksAreHeldBackAfterEachImage)
{
    layout->init(FullMouthData());
    QSignalSpy doubled(layout->object(), SIGNAL(sig_DLLdoubleClick(QString)));
    FMShowImage *slot = slotWidget(1);
    // Emitting the slot's signal directly leaves out its click window, so only the layout's own
    // guard is tested.
    emit slot->sig_fm1Double("pos1");  // before any image: guard closed
    EXPECT_EQ(doubled.count(), 0);

    QElapsedTimer since;
    // Started before the picture is shown, so the time measured cannot be shorter than the guard.
    since.start();
    layout->showImage("pos1", picture(Qt::red));
    emit slot->sig_fm1Double("pos1");
    EXPECT_EQ(doubled.count(), 0);
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] {
            // Tries again on each poll until the guard lets one through. Attempts made while it is
            // closed are dropped, not kept for later, so the first report comes after at least 300
            // ms.
            emit slot->sig_fm1Double("pos1");
            return doubled.count() > 0;
        },
        3000ms));
    EXPECT_GE(since.elapsed(), 300);
    EXPECT_EQ(doubled.at(0).at(0).toString(), "pos1");

    // A new image closes the guard again.
    layout->showImage("pos2", picture(Qt::red));
    // The count is compared with its value here, since the wait above has already let a double
    // click through.
    const int before = doubled.count();
    emit slot->sig_fm1Double("pos1");
    EXPECT_EQ(doubled.count(), before);
}

TEST_P(LayoutTest, InitShowsMappedImagesOnly)
{
    FullMouthData data;
    data.images.insert("pos2", picture(Qt::blue));
    // The largest layout has 22 slots, so this key matches none and has to be passed over.
    data.images.insert("pos40", picture(Qt::blue));
    QSignalSpy clicked(layout->object(), SIGNAL(sig_DLLclickOn(QString)));
    layout->init(data);
    for (int n = 1; n <= count(); ++n) {
        EXPECT_EQ(imageButton(n)->icon().isNull(), n != 2) << n;
        // Filling the slots from the record is no capture: it neither moves the selection nor
        // reports one.
        EXPECT_FALSE(selected(n)) << n;
    }
    EXPECT_EQ(clicked.count(), 0);
}

TEST_P(LayoutTest, CloseSavesAPictureOfTheWindow)
{
    layout->init(FullMouthData());
    layout->show();
    QApplication::processEvents();
    window->resize(1200, 800);
    QApplication::processEvents();
    QSignalSpy saved(layout->object(), SIGNAL(sig_DLLsave(QImage)));
    window->close();
    // Closing the window saves exactly once, with the picture as the signal's argument.
    ASSERT_EQ(saved.count(), 1);
    EXPECT_FALSE(window->isVisible());
    const QImage shot = saved.at(0).at(0).value<QImage>();
    EXPECT_EQ(shot.size(), window->size());
    EXPECT_EQ(layout->getPreView().size(), window->size());
    // The window is closed by now; the picture still has to follow its new size rather than repeat
    // the saved one.
    window->resize(1000, 700);
    EXPECT_EQ(layout->getPreView().size(), QSize(1000, 700));
}

// The layout's picture is what a stored series shows: the slots' pictures, never the selection
// colour nor a slot's word, while the window goes on showing both.
TEST_P(LayoutTest, PictureShowsNeitherTheSelectionNorASlotsWord)
{
    layout->init(FullMouthData());
    layout->show();
    window->resize(1200, 800);
    QApplication::processEvents();
    layout->showImage("pos1", picture(QColor(20, 140, 20)));  // selects the next slot
    // The next slot after 1 is 2, or 4 in layout 1. With at least four slots in each row, the word
    // goes to slot 3, so the word and the selection are on different slots.
    const int noted = count() > 2 ? 3 : 2;
    layout->setNote(QStringLiteral("pos%1").arg(noted), "Deleted on another workstation");
    int selectedSlots = 0, selectedSlot = 0;
    for (int n = 1; n <= count(); ++n)
        if (selected(n)) {
            ++selectedSlots;
            selectedSlot = n;
        }
    // Exactly one selected slot is needed, as its colour is searched for and its look checked
    // again at the end.
    ASSERT_EQ(selectedSlots, 1);
    auto *note = slotWidget(noted)->findChild<QLabel *>("label_note");
    ASSERT_TRUE(note && note->isVisible());
    EXPECT_EQ(note->text(), "Deleted on another workstation");

    // Collects the colours of every second pixel in both directions, which is enough for filled
    // areas and quicker than reading all. Masking off the alpha byte makes the values comparable
    // with plain 0xRRGGBB numbers.
    auto colours = [](const QImage &shot) {
        QSet<QRgb> seen;
        const QImage rgb = shot.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); y += 2)
            for (int x = 0; x < rgb.width(); x += 2)
                seen.insert(rgb.pixel(x, y) & 0xffffff);
        return seen;
    };
    const QRgb selection = 0xcce4f7, word = 0xc82828, shown = qRgb(20, 140, 20) & 0xffffff;
    // Checked first, because finding neither colour in the layout's picture proves something only
    // if the window does show both.
    const QSet<QRgb> inWindow = colours(window->grab().toImage());
    ASSERT_TRUE(inWindow.contains(selection)) << "the window shows the selected slot";
    ASSERT_TRUE(inWindow.contains(word)) << "and the word";
    QSignalSpy saved(layout->object(), SIGNAL(sig_DLLsave(QImage)));
    // The entries of a braced list are evaluated from left to right: the preview is taken with the
    // window open, then the comma expression closes it, and only then is the saved picture read
    // from the spy.
    for (const QImage &shot : {layout->getPreView(), (window->close(), saved.at(0).at(0).value<QImage>())}) {
        const QSet<QRgb> inPicture = colours(shot);
        EXPECT_TRUE(inPicture.contains(shown)) << "the slot's picture is in it";
        EXPECT_FALSE(inPicture.contains(selection)) << "no selection colour";
        EXPECT_FALSE(inPicture.contains(word)) << "no word";
    }
    // Taking the picture hides selection and word only for the moment, so the window shows both
    // again when reopened.
    layout->show();
    QApplication::processEvents();
    EXPECT_TRUE(selected(selectedSlot)) << "the slot is still the selected one";
    EXPECT_TRUE(note->isVisible());
}

// A resize redraws the slots' pictures after a delay; the layout's picture taken within it, with
// the window shown or closed, still shows them.
TEST_P(LayoutTest, PictureTakenRightAfterAResizeShowsTheSlotsPictures)
{
    layout->init(FullMouthData());
    layout->show();
    QApplication::processEvents();
    // The redraws after the show are done.
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] {
            for (QTimer *t : window->findChildren<QTimer *>())
                if (t->interval() == 200 && t->isActive())
                    return false;
            return true;
        },
        3000ms));
    const QColor shown(200, 0, 200);
    layout->showImage("pos1", picture(shown));
    // Looks at each pixel for the exact colour and stops at the first match, so even a small slot
    // picture counts.
    auto holds = [&](const QImage &shot) {
        const QImage rgb = shot.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x)
                if (rgb.pixelColor(x, y) == shown)
                    return true;
        return false;
    };
    // Leaving the maximized state lets the explicit size take effect.
    window->setWindowState(Qt::WindowNoState);
    window->resize(900, 650);
    // Delivers the posted events only. processEvents could also run the timers, and the delay this
    // test depends on might end.
    QApplication::sendPostedEvents();  // the layouts run; no timer does
    // Confirms that the delay is still pending; otherwise the pictures below would be found
    // without testing anything.
    ASSERT_EQ(imageButton(1)->iconSize(), QSize(0, 0)) << "the slot waits to draw its picture again";
    EXPECT_TRUE(holds(layout->getPreView())) << "the window shown";
    window->close();
    // The window is hidden here, so the slots have to be brought to the new size and drawn while
    // the picture is taken.
    window->resize(1000, 700);
    EXPECT_TRUE(holds(layout->getPreView())) << "the window closed";
}

// GoogleTest finds this by argument type and prints the library's name for a failing row instead
// of its bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.library;
}

// The library name becomes the last part of the test name, as in
// AllLayouts/LayoutTest.WindowAndSlots/Tavlo0, so it must be unique among the rows.
INSTANTIATE_TEST_SUITE_P(AllLayouts, LayoutTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.library); });

TEST(Layout0, WritesItsTraceLines)
{
    // The message handler is a plain function pointer, so the lambda cannot capture; a static list
    // is reachable without that. It outlives the test and is therefore cleared first.
    static QStringList lines;
    lines.clear();
    QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &msg) {
            if (type == QtDebugMsg)
                lines << msg;
        });
    {
        // The inner block destroys the layout before the old handler is put back, so any debug
        // line from its destructor would be recorded too.
        Tavlo0 layout;
        layout.init(FullMouthData());
    }
    qInstallMessageHandler(previous);
    // The whole list is compared, so the order 0, 2, 1 and the spelling of each line count, as
    // does the absence of any other debug line.
    EXPECT_EQ(lines, QStringList({"ui(new Ui::FM0) 0", "ui(new Ui::FM0) 2", "ui(new Ui::FM0) 1",
                                  "void Tavlo0::init(FullMouthData m_FullMouthData) 1",
                                  "vvoid FM0::init(FullMouthData fullMouthData) 1",
                                  "void Tavlo0::init(FullMouthData m_FullMouthData) 2"}));
}

TEST(Layout1And8, HideAndTitle)
{
    // Both windows exist at the same time, and the new title given to one is checked on FM1 only.
    Tavlo1 one;
    Tavlo8 eight;
    one.show();
    eight.show();
    one.hide();
    eight.hide();
    one.setTitle("Series");
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "FM1" || w->objectName() == "FM8") {
            EXPECT_FALSE(w->isVisible());
        }
        if (w->objectName() == "FM1") {
            EXPECT_EQ(w->windowTitle(), "Series");
        }
    }
}

// The program shows the layouts with its catalogue installed: the bite-wing titles and the slot
// buttons read in its language, the tooth numbers stay as they are.
TEST(LayoutTitles, FollowTheProgramCatalogue)
{
    QTranslator chinese;
    // The catalogue is looked up under the folder in QUILLON_BIN_DIR, so the test needs that
    // variable set.
    const QString file = qEnvironmentVariable("QUILLON_BIN_DIR") + "/languages/Translate_CH.qm";
    ASSERT_TRUE(chinese.load(file)) << file.toStdString();
    // Installed before any layout is made, so that texts set in the constructors pass through it
    // as well as those set by init.
    QCoreApplication::installTranslator(&chinese);
    const QHash<QString, QString> biteWings{{BW1, "咬翼片1"}, {BW2, "咬翼片2"}, {BW3, "咬翼片3"}, {BW4, "咬翼片4"}};
    for (const Case &c : cases()) {
        std::unique_ptr<Layout> layout = c.make();
        layout->init(FullMouthData());
        QWidget *window = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QStringLiteral("FM%1").arg(c.number))
                window = w;
        }
        ASSERT_NE(window, nullptr) << c.library;
        for (int n = 1; n <= c.titles.size(); ++n) {
            const auto *slot = window->findChild<FMShowImage *>(QStringLiteral("pos%1").arg(n));
            ASSERT_NE(slot, nullptr) << c.library << " " << n;
            const QString title = c.titles.at(n - 1);
            const std::string shown = slot->findChild<QLabel *>("label_p1_2")->text().toStdString();
            // A title missing from the table stands for itself: "Bite-Wing 1" has to read "咬翼片1",
            // while "17.18" stays "17.18".
            EXPECT_EQ(shown, biteWings.value(title, title).toStdString()) << c.library << " " << n;
            EXPECT_EQ(slot->findChild<QPushButton *>("pushButton_delete")->text().toStdString(), "删");
            EXPECT_EQ(slot->findChild<QPushButton *>("pushButton_images")->text().toStdString(), "选");
        }
    }
    // The translator is a local object and other tests expect the source texts, so it is taken out
    // again.
    QCoreApplication::removeTranslator(&chinese);
}

TEST(FullMouthRecord, DefaultValues)
{
    FullMouthData d;
    // Qt tells a null string from an empty one. The identifying strings start null, while the pos
    // strings start empty but not null; the first and the last of them stand for the thirty.
    EXPECT_TRUE(d.patientId.isNull());
    EXPECT_TRUE(d.id.isNull());
    EXPECT_FALSE(d.pos1.isNull());
    EXPECT_TRUE(d.pos1.isEmpty());
    EXPECT_FALSE(d.pos30.isNull());
    EXPECT_TRUE(d.images.isEmpty());
}

}  // namespace
