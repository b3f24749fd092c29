/*
 * Drives one FMShowImage at a time through its public methods, its child buttons and its private
 * timer slots, then checks the signals, style sheet, icon and note that result. Most tests end the
 * click window or the resize delay by calling the slot directly, and a few wait for the real
 * timer. The tests share the Slot helper, which gives each a new widget with spies already
 * connected. Calls to processEvents after a show or a resize let the layout settle before sizes
 * are read.
 */
#include "fmshowimage.h"

#include <quillon/testing/TestSupport.h>

#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>
#include <QApplication>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A widget under test with its inner controls and a spy on each of its signals. The spies are
// declared after w, so they connect to a finished widget and are destroyed before it.
struct Slot {
    FMShowImage w;
    QPushButton *image;
    QPushButton *del;
    QPushButton *load;
    QLabel *title;
    QSignalSpy click{&w, &FMShowImage::sig_fm1Click};
    QSignalSpy dbl{&w, &FMShowImage::sig_fm1Double};
    QSignalSpy deleted{&w, &FMShowImage::sig_fm1ImgDelete};
    QSignalSpy loaded{&w, &FMShowImage::sig_fm1ImgLoadImg};

    Slot()
    {
        // The signals carry the widget's object name, so this is the text the tests expect as
        // their argument.
        w.setObjectName("pos3");
        // findChild gives null when the form has no child of that name; FormTextsAndLooks asserts
        // that all four are found.
        image = w.findChild<QPushButton *>("pushButton_showimage");
        del = w.findChild<QPushButton *>("pushButton_delete");
        load = w.findChild<QPushButton *>("pushButton_images");
        title = w.findChild<QLabel *>("label_p1_2");
    }
    // Ends the click window as its timer would.
    void endClickWindow() { QMetaObject::invokeMethod(&w, "slot_timerout"); }
    // Calls the private slot by name through the meta-object, so a test need not wait out the 200
    // ms delay.
    void endResizeDelay() { QMetaObject::invokeMethod(&w, "slot_timeroutResize"); }
    // The selected state is not public, so it is read from the background colour in the button's
    // style sheet.
    bool selectedLook() const { return image->styleSheet().contains("#cce4f7"); }
};

QImage filled(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Colour in the middle of the picture drawn on the image button.
QColor shownColour(QPushButton *button)
{
    const QIcon icon = button->icon();
    // An empty button gives an invalid colour, which differs from each colour the tests draw with.
    if (icon.isNull())
        return QColor();
    const QList<QSize> sizes = icon.availableSizes();
    // Asking for the size the icon already holds avoids another scaling, and the middle pixel
    // stays clear of the edges.
    const QImage img = icon.pixmap(sizes.first()).toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

}  // namespace

TEST(FMShowImage, FormTextsAndLooks)
{
    Slot s;
    ASSERT_TRUE(s.image && s.del && s.load && s.title);
    EXPECT_EQ(s.del->text(), "D");
    EXPECT_EQ(s.load->text(), "G");
    EXPECT_EQ(s.title->text(), "15 ");
    s.w.setLocation("18.17.16");
    EXPECT_EQ(s.title->text(), "18.17.16");
    // The mask removes the bits that tell a window from a child widget, so only the hint flags are
    // compared.
    EXPECT_EQ(s.w.windowFlags() & ~Qt::WindowType_Mask, Qt::WindowFlags(Qt::CustomizeWindowHint));
    const QString normal = s.image->styleSheet();
    // The length and the run of 40 spaces pin the text character by character: reformatting the
    // style sheet fails here even if it looks the same on screen.
    EXPECT_EQ(normal.size(), 148);
    EXPECT_TRUE(normal.startsWith("QPushButton{background-color:#b0b0b0;border-left-style:none;" + QString(40, ' ') +
                                  "border-bottom-style"));
    s.w.check();
    EXPECT_EQ(s.image->styleSheet().size(), 148);
    EXPECT_TRUE(s.selectedLook());
}

TEST(FMShowImage, MetaObjectSignatures)
{
    const QMetaObject &mo = FMShowImage::staticMetaObject;
    EXPECT_STREQ(mo.className(), "FMShowImage");
    const char *expected[] = {"sig_fm1Double(QString)", "sig_fm1Click(QString)", "sig_fm1ImgDelete(QString)",
                              "sig_fm1ImgLoadImg(QString)", "slot_timerout()", "slot_timeroutResize()",
                              "slot_receiveImage(QString)", "on_pushButton_showimage_clicked()",
                              "on_pushButton_images_clicked()", "on_pushButton_delete_clicked()"};
    // methodOffset skips the methods inherited from QWidget. The ten left are four signals
    // followed by six slots, in the order of their declaration, which is why i < 4 tells a signal
    // from a slot below.
    ASSERT_EQ(mo.methodCount() - mo.methodOffset(), 10);
    for (int i = 0; i < 10; ++i) {
        const QMetaMethod m = mo.method(mo.methodOffset() + i);
        EXPECT_EQ(m.methodSignature(), QByteArray(expected[i])) << i;
        EXPECT_EQ(m.methodType(), i < 4 ? QMetaMethod::Signal : QMetaMethod::Slot) << i;
        if (i < 4) {
            EXPECT_EQ(m.parameterNames().value(0), "objName");
        }
    }
    EXPECT_EQ(mo.method(mo.indexOfMethod("slot_receiveImage(QString)")).parameterNames().value(0), "imageId");
}

TEST(FMShowImage, SingleClickSelectsWithoutDoubleClick)
{
    Slot s;
    s.image->click();
    // The selection is reported at the first click, without waiting to see whether a second one
    // follows.
    ASSERT_EQ(s.click.count(), 1);
    EXPECT_EQ(s.click.at(0).at(0).toString(), "pos3");
    EXPECT_TRUE(s.selectedLook());
    s.endClickWindow();
    EXPECT_EQ(s.dbl.count(), 0);
}

TEST(FMShowImage, ClicksInOneWindowGiveOneDoubleClick)
{
    // Three clicks have to end like two: one selection at the first click, nothing more until the
    // window ends, then a single double click.
    for (int clicks : {2, 3}) {
        Slot s;
        for (int i = 0; i < clicks; ++i)
            s.image->click();
        EXPECT_EQ(s.click.count(), 1) << clicks;
        EXPECT_EQ(s.dbl.count(), 0) << clicks;
        s.endClickWindow();
        ASSERT_EQ(s.dbl.count(), 1) << clicks;
        EXPECT_EQ(s.dbl.at(0).at(0).toString(), "pos3");
        // The window is back at rest: one more click alone is no double click.
        s.image->click();
        // The slot is still selected, so this click only counts for the window; a count left over
        // from before would make it a second double click.
        s.endClickWindow();
        EXPECT_EQ(s.dbl.count(), 1) << clicks;
    }
}

TEST(FMShowImage, DoubleClickIsReportedWhenTheWindowRunsOut)
{
    Slot s;
    s.image->click();
    s.image->click();
    // Here the widget's own timer ends the window; 3000 ms is just the upper limit of the wait.
    EXPECT_TRUE(quillon::testing::waitUntil([&] { return s.dbl.count() == 1; }, 3000ms));
}

TEST(FMShowImage, CheckCountsAsAClick)
{
    Slot s;
    // check() selects and opens the click window as a press would, so the one real click that
    // follows is the second in the window.
    s.w.check();
    EXPECT_EQ(s.click.count(), 1);
    s.image->click();  // the slot is selected already: no second selection
    EXPECT_EQ(s.click.count(), 1);
    s.endClickWindow();
    EXPECT_EQ(s.dbl.count(), 1);
}

TEST(FMShowImage, CancelCheckKeepsTheClickWindow)
{
    Slot s;
    s.image->click();
    // Takes away the selection but leaves the click count alone. The two clicks therefore give two
    // selections and still one double click.
    s.w.cancelCheck();
    EXPECT_FALSE(s.selectedLook());
    s.image->click();  // unselected again: selects anew and still counts
    EXPECT_EQ(s.click.count(), 2);
    s.endClickWindow();
    EXPECT_EQ(s.dbl.count(), 1);
}

TEST(FMShowImage, DeleteAndLoadButtons)
{
    Slot s;
    // The signal does not depend on a picture being there, so the host hears of each press of "D".
    s.del->click();  // nothing shown: still reported
    ASSERT_EQ(s.deleted.count(), 1);
    EXPECT_EQ(s.deleted.at(0).at(0).toString(), "pos3");
    s.w.showImage(filled(40, 40, Qt::red));
    EXPECT_FALSE(s.image->icon().isNull());
    s.del->click();
    EXPECT_TRUE(s.image->icon().isNull());
    EXPECT_EQ(s.deleted.count(), 2);
    s.load->click();
    ASSERT_EQ(s.loaded.count(), 1);
    EXPECT_EQ(s.loaded.at(0).at(0).toString(), "pos3");
    // Neither "D" nor "G" selects the slot.
    EXPECT_EQ(s.click.count(), 0);
}

TEST(FMShowImage, WideImageIsFittedKeepingItsAspect)
{
    Slot s;
    s.w.setSize(220, 260);
    s.w.show();
    QApplication::processEvents();
    const QSize button = s.image->size();
    ASSERT_GT(button.width(), 100);
    s.w.showImage(filled(400, 100, Qt::blue));
    // The icon area is the button less 5 pixels each way, and the picture is fitted into it. With
    // a button 205 wide, the 400 by 100 picture becomes 200 by 50; the tolerance of 1 allows for
    // rounding.
    EXPECT_EQ(s.image->iconSize(), QSize(button.width() - 5, button.height() - 5));
    const QSize drawn = s.image->icon().availableSizes().value(0);
    EXPECT_EQ(drawn.width(), button.width() - 5);
    EXPECT_NEAR(drawn.height(), (button.width() - 5) / 4.0, 1.0);
    // setSize fixes the widget: minimum and maximum are both the given size.
    EXPECT_EQ(s.w.minimumSize(), QSize(220, 260));
    EXPECT_EQ(s.w.maximumSize(), QSize(220, 260));
}

TEST(FMShowImage, NullImageShowsAnEmptyIcon)
{
    Slot s;
    s.w.showImage(QImage());
    // A null image is accepted and simply leaves the button without a picture.
    EXPECT_TRUE(s.image->icon().isNull());
}

TEST(FMShowImage, ResizeHidesThenRedrawsTheLastShownPicture)
{
    Slot s;
    s.w.resize(200, 200);
    s.w.show();
    QApplication::processEvents();
    // The first resize and show leave a delay pending. Ending it here makes the later resize start
    // one of its own.
    s.endResizeDelay();
    s.w.showImage(filled(50, 50, Qt::red));
    // Two pictures are shown so that the redraw has to pick the last one, not the first in the
    // list.
    s.w.showImage(filled(50, 50, Qt::green));
    s.w.resize(300, 320);
    QApplication::processEvents();
    // An icon size of zero is how the widget hides the picture while it waits; the icon itself is
    // kept.
    EXPECT_EQ(s.image->iconSize(), QSize(0, 0));
    // A burst of resizes while one is pending changes nothing.
    s.w.resize(310, 330);
    QApplication::processEvents();
    EXPECT_EQ(s.image->iconSize(), QSize(0, 0));
    // Only the timer can end the wait here, and the picture must come back at the size after the
    // second resize.
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return s.image->iconSize() != QSize(0, 0); }, 3000ms));
    EXPECT_EQ(s.image->iconSize(), QSize(s.image->width() - 5, s.image->height() - 5));
    EXPECT_EQ(shownColour(s.image), QColor(Qt::green));
}

// The plain drawing (the layout's picture) does not wait for the delay after a resize.
TEST(FMShowImage, PlainDrawingShowsThePictureAtItsSizeAtOnce)
{
    Slot s;
    s.w.resize(200, 200);
    s.w.show();
    QApplication::processEvents();
    s.endResizeDelay();
    s.w.showImage(filled(50, 50, Qt::red));
    s.w.resize(300, 320);
    // A visible widget gets its resize event within resize(), so the picture is hidden already
    // without any event processing.
    ASSERT_EQ(s.image->iconSize(), QSize(0, 0));
    // Going plain draws the waiting picture at once, without the timer.
    s.w.setPlain(true);
    EXPECT_EQ(s.image->iconSize(), QSize(s.image->width() - 5, s.image->height() - 5));
    EXPECT_EQ(shownColour(s.image), QColor(Qt::red));
    s.w.resize(260, 280);
    EXPECT_EQ(s.image->iconSize(), QSize(s.image->width() - 5, s.image->height() - 5)) << "a resize while plain";
    s.w.setPlain(false);
    s.w.resize(300, 320);
    EXPECT_EQ(s.image->iconSize(), QSize(0, 0)) << "the window's own redraw waits again";
}

TEST(FMShowImage, SlotClearedWithDeleteStaysEmptyAfterResize)
{
    Slot s;
    s.w.resize(200, 200);
    s.w.show();
    QApplication::processEvents();
    s.endResizeDelay();
    s.w.showImage(filled(50, 50, Qt::red));
    // "D" also forgets which picture was shown, so the end of the delay has nothing to draw again.
    s.del->click();
    s.w.resize(260, 260);
    QApplication::processEvents();
    s.endResizeDelay();
    EXPECT_TRUE(s.image->icon().isNull());
    // A new picture after the clear is redrawn again.
    s.w.showImage(filled(50, 50, Qt::blue));
    s.w.resize(300, 300);
    QApplication::processEvents();
    s.endResizeDelay();
    EXPECT_EQ(shownColour(s.image), QColor(Qt::blue));
}

TEST(FMShowImage, ResizeDelayEndsAlsoWithoutAPicture)
{
    Slot s;
    s.w.resize(200, 200);
    s.w.show();
    QApplication::processEvents();
    QTimer *timer = nullptr;
    for (QTimer *t : s.w.findChildren<QTimer *>()) {
        // The timers are private, so the one for resizing is recognised by its interval.
        if (t->interval() == 200)
            timer = t;  // the resize delay
    }
    ASSERT_NE(timer, nullptr);
    // The delay starts even though the slot is empty, and it has to stop by itself rather than run
    // on.
    ASSERT_TRUE(timer->isActive());
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return !timer->isActive(); }, 3000ms));
    EXPECT_TRUE(s.image->icon().isNull());
}

TEST(FMShowImage, ReceiveImageShowsAKeptImageByIndex)
{
    Slot s;
    // Keeps the picture at index 0 without showing it.
    s.w.addImage(filled(30, 30, Qt::yellow));
    EXPECT_TRUE(s.image->icon().isNull());
    s.w.showImage(filled(30, 30, Qt::red));
    // The text is an index into the kept pictures: "0" brings back yellow over red. "7" lies
    // beyond the list and "x" is no number, so both leave yellow in place.
    QMetaObject::invokeMethod(&s.w, "slot_receiveImage", Q_ARG(QString, "0"));
    EXPECT_EQ(shownColour(s.image), QColor(Qt::yellow));
    QMetaObject::invokeMethod(&s.w, "slot_receiveImage", Q_ARG(QString, "7"));
    QMetaObject::invokeMethod(&s.w, "slot_receiveImage", Q_ARG(QString, "x"));
    EXPECT_EQ(shownColour(s.image), QColor(Qt::yellow));
}

// A word in place of the picture: it takes the picture away, lets the clicks through, and goes
// with the next picture or "D"; the plain drawing of the layout's picture shows neither the word
// nor the selection colour, and the slot looks as before afterwards.
TEST(FMShowImage, NoteTakesThePicturesPlaceUntilTheNextPictureOrDelete)
{
    Slot s;
    s.w.resize(124, 143);
    s.w.show();
    auto *note = s.w.findChild<QLabel *>("label_note");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());
    s.w.showImage(filled(40, 30, Qt::red));
    ASSERT_EQ(shownColour(s.image), QColor(Qt::red));

    s.w.setNote("Deleted elsewhere");
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "Deleted elsewhere");
    EXPECT_EQ(s.w.note(), "Deleted elsewhere");
    EXPECT_TRUE(s.image->icon().isNull()) << "the picture is taken away";
    // A redraw due after a resize must find no shown picture, or it would come back beneath the
    // word.
    s.endResizeDelay();
    EXPECT_TRUE(s.image->icon().isNull()) << "and not drawn again after a resize";
    QTest::mouseClick(s.image, Qt::LeftButton, Qt::NoModifier, note->geometry().center());
    EXPECT_EQ(s.click.count(), 1) << "a click on the word selects the slot";
    EXPECT_TRUE(s.selectedLook());

    s.w.setPlain(true);
    EXPECT_FALSE(note->isVisible());
    EXPECT_FALSE(s.selectedLook());
    // Word and selection are only hidden while plain; both states are kept and drawn again here.
    s.w.setPlain(false);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(s.selectedLook());

    s.w.showImage(filled(40, 30, Qt::blue));
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(s.w.note().isEmpty());
    EXPECT_EQ(shownColour(s.image), QColor(Qt::blue));
    s.w.setNote("again");
    s.del->click();
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(s.w.note().isEmpty());
    EXPECT_EQ(s.deleted.count(), 1);
}
