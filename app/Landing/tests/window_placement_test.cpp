// Dialogs and message boxes on a desktop (Xvfb with openbox): each opens centred on the window it
// belongs to and carries a title of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <memory>

#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>

#include "HVKWidget/imageinformation.h"
#include "Landing/Configur_IP.h"
#include "Landing/KeepSecretPrivacyAgreement.h"
#include "Landing/RegisteredAdministrator.h"
#include "Landing/ShellMessage.h"
#include "Main/StartUp.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Records/Patients.h"
#include "Diagnose/Export.h"
#include "Patient/SearchPatients.h"
#include "Report/OpenReport.h"
#include "Report/SaveReport.h"
#include "Setting/SearchIP.h"
#include "Setting/XRaySource.h"
#include "quillon/testing/ManagedDisplay.h"
#include "quillon/testing/ModalAnswer.h"

using quillon::testing::DesktopSuite;
using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// Shares one application and desktop among the tests. If the start gives no application, the style
// sheet is skipped and SetUp fails the test with the reason, before any window is made.
class WindowPlacement : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (QApplication *app = DesktopSuite::start("window_placement_tests"))
            app->setStyleSheet(StartUp::applicationStyleSheet());
    }
    static void TearDownTestSuite() { DesktopSuite::stop(); }
    void SetUp() override { ASSERT_TRUE(DesktopSuite::app()) << "no Xvfb display with openbox"; }

    // Asks the display where the window's client area is, not Qt. Qt's own geometry() can lag
    // behind a move made by the window manager, and expectCentredOn compares the two for that
    // reason.
    static QRect onScreen(QWidget *w) { return quillon::testing::ManagedDisplay::clientOnScreen(w->winId()); }

    // A window where a user has it, away from the screen's corner.
    static std::unique_ptr<QWidget> parentWindow(QSize size = {900, 700})
    {
        auto w = std::make_unique<QWidget>();
        w->setWindowTitle("parent");
        w->resize(size);
        // At the default 900x700 this asks for a middle near 1270,650, so a small dialog left at
        // the screen's corner has its centre outside the parent and fails the check.
        w->move(820, 300);
        w->show();
        DesktopSuite::waitPlaced(w.get());
        return w;
    }
    // While a modal dialog of the given type runs: its frame and title.
    template <class T>
    static void whenShown(std::function<void(T *)> look)
    {
        // Call this before the code that opens the dialog, since a modal dialog keeps its opener
        // from returning. The lambda holds its own copy of look because it runs after whenShown
        // has returned; whatever look refers to must still exist then. The close() at the end lets
        // the opener go on.
        quillon::testing::answerModal<T>([look](T *dialog) {
            EXPECT_TRUE(DesktopSuite::waitPlaced(dialog));
            look(dialog);
            dialog->close();
        });
    }
    static void expectCentredOn(QWidget *dialog, QWidget *parent, const char *what)
    {
        // A page or other child widget may be passed as the parent: the top-level window around it
        // is what gets measured.
        const QRect p = onScreen(parent->window());
        const QRect d = onScreen(dialog);
        // This is a loose test: the dialog's centre may be anywhere inside the parent. Tests that
        // need a closer match measure the distance between the centres themselves.
        EXPECT_TRUE(p.contains(d.center())) << what << ": dialog " << d.x() << "," << d.y() << " " << d.width() << "x"
                                            << d.height() << " parent " << p.x() << "," << p.y() << " " << p.width()
                                            << "x" << p.height();
        // The widget knows where it stands (a drag starts from there).
        EXPECT_TRUE(waitUntil([&] { return dialog->geometry() == onScreen(dialog); }, 5s))
            << what << ": believed " << dialog->x() << "," << dialog->y();
        EXPECT_FALSE(dialog->windowTitle().isEmpty()) << what;
        // "Form" is the title Qt Designer gives a new widget form, so finding it means the dialog
        // was not given a title of its own.
        EXPECT_NE(dialog->windowTitle(), "Form") << what;
    }

};


TEST_F(WindowPlacement, SignUpFormsBoxesAndSecuritySettingsOpenOnTheForm)
{
    auto parent = parentWindow();
    // Declared after its parent, so it is destroyed first and leaves the parent's child list. In
    // the other order the parent would try to delete an object on the stack.
    RegisteredAdministrator form(nullptr, 1, "add", parent.get());
    form.show();
    ASSERT_TRUE(DesktopSuite::waitPlaced(&form));
    expectCentredOn(&form, parent.get(), "sign-up form");

    int seen = 0;
    // Set up before the click, because click() does not return until the box it raises is closed.
    // With the fields still empty the button leads to a message box; once they are filled in
    // below, the same button leads to the security settings.
    whenShown<CustomizeQMessageBox>([&](CustomizeQMessageBox *box) {
        expectCentredOn(box, &form, "sign-up box");
        ++seen;
    });
    form.findChild<QPushButton *>("pushButton_open")->click();

    form.findChild<QLineEdit *>("lineEdit_username")->setText("admin");
    form.findChild<QLineEdit *>("lineEdit_setpassword")->setText("pw");
    form.findChild<QLineEdit *>("lineEdit_confirmpassword")->setText("pw");
    whenShown<KeepSecretPrivacyAgreement>([&](KeepSecretPrivacyAgreement *dialog) {
        expectCentredOn(dialog, &form, "security settings");
        ++seen;
    });
    form.findChild<QPushButton *>("pushButton_open")->click();
    // The checks above sit in callbacks, which would be skipped silently if a dialog did not come.
    // The count proves that both ran.
    EXPECT_EQ(seen, 2);
}

// A box the main loop raises as its window appears (the report open dialog's no-server box) is on
// that window once the desktop placed it.
TEST_F(WindowPlacement, ABoxRaisedAsItsWindowAppearsIsCentredOnItOncePlaced)
{
    auto parent = parentWindow();
    Patients patients;
    OpenReport dialog(nullptr, &patients, "p1", parent.get());
    // show() returns at once, so the box comes up later, while waitUntil below runs the event
    // loop.
    dialog.show();
    CustomizeQMessageBox *box = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            box = qobject_cast<CustomizeQMessageBox *>(QApplication::activeModalWidget());
            return box != nullptr;
        },
        10s));
    // The dialog has to be in its final place before the box is compared with it; measured
    // earlier, the distance could refer to a position the desktop is about to change.
    ASSERT_TRUE(DesktopSuite::waitPlaced(&dialog));
    ASSERT_TRUE(DesktopSuite::waitPlaced(box));
    const QRect d = onScreen(&dialog);
    // The distance is the sum of both offsets: 12 across and 15 down make 27 and pass, 20 and 15
    // make 35 and fail. The wait gives the box time to move after its dialog.
    EXPECT_TRUE(waitUntil([&] { return (onScreen(box).center() - d.center()).manhattanLength() <= 30; }, 5s))
        << "box " << onScreen(box).x() << "," << onScreen(box).y() << " dialog " << d.x() << "," << d.y() << " "
        << d.width() << "x" << d.height();
    expectCentredOn(box, &dialog, "no-server box");
    // The window moved once the box stands: the box follows it.
    dialog.move(dialog.pos() + QPoint(120, 60));
    // The move adds 120 + 60 = 180 to the distance. A box within 30 before it and left behind
    // would now be at least 150 away, so this passes only if the box moved too.
    EXPECT_TRUE(waitUntil(
        [&] { return (onScreen(box).center() - onScreen(&dialog).center()).manhattanLength() <= 30; }, 5s))
        << "box " << onScreen(box).x() << "," << onScreen(box).y() << " dialog " << onScreen(&dialog).x() << ","
        << onScreen(&dialog).y();
    box->close();
}

// Boxes asked at once over one window come one after another, each answered by its key; one whose
// window went while it waited never comes.
TEST_F(WindowPlacement, BoxesAskedAtOnceComeOneAtATimeAndTakeTheKeys)
{
    auto parent = parentWindow();
    // A child of the parent that is deleted early by gone.reset(). Deleting a QObject removes it
    // from its parent, so the parent does not delete it a second time.
    auto gone = std::make_unique<QWidget>(parent.get());
    QStringList answers;
    // Makes a callback that appends its box's name and answer to the shared list, so the list
    // shows the order of the answers as well as their values. Any button other than Yes or Ok is
    // written as "=no".
    const auto record = [&answers](const QString &name) {
        return [&answers, name](QMessageBox::StandardButton b) {
            answers << name + (b == QMessageBox::Yes ? "=yes" : b == QMessageBox::Ok ? "=ok" : "=no");
        };
    };
    // ask() does not wait for an answer; the callback delivers it later. That lets all three
    // requests be made before the first box is answered.
    ShellMessage::ask(parent.get(), QMessageBox::Question, "Tips", "first?", QMessageBox::Yes | QMessageBox::No,
                      record("first"), QMessageBox::Yes);
    ShellMessage::ask(gone.get(), QMessageBox::Question, "Tips", "of a window that goes?",
                      QMessageBox::Yes | QMessageBox::No, record("gone"), QMessageBox::Yes);
    ShellMessage::ask(parent.get(), QMessageBox::Information, "Tips", "second", QMessageBox::Ok, record("second"), QMessageBox::Ok);
    // Done before this test runs the event loop again, while the second request is still waiting
    // behind the first. If its box came up anyway, it would appear where "second" is expected and
    // fail the text check.
    gone.reset();
    // Goes through all top-level widgets because QApplication::activeModalWidget() returns a
    // single widget and would hide a second box shown at the same time.
    const auto shownBoxes = [] {
        QList<CustomizeQMessageBox *> boxes;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<CustomizeQMessageBox *>(w); box && box->isVisible())
                boxes << box;
        return boxes;
    };
    // The answers column is cumulative: after the second step the list must hold both answers
    // joined by a comma. An extra or missing callback therefore changes the string.
    const struct {
        const char *key;
        QString text, answers;
    } steps[] = {
        {"Escape", "first?", "first=no"},
        {"Return", "second", "first=no,second=ok"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.key);
        CustomizeQMessageBox *box = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto boxes = shownBoxes();
                // Two visible boxes give null, just as none does, so the wait runs out if the
                // boxes are not shown one at a time.
                box = boxes.size() == 1 ? boxes.front() : nullptr;
                return box && box->isActiveWindow() && DesktopSuite::waitPlaced(box);
            },
            10s))
            << shownBoxes().size() << " boxes shown";
        bool textShown = false;
        for (QLabel *label : box->findChildren<QLabel *>())
            textShown = textShown || label->text() == step.text;
        EXPECT_TRUE(textShown) << "not the box of " << step.text.toStdString();
        // xdotool sends the key through the display to the window that has the focus, so this also
        // tests that the box took the keyboard. QTest::keyClick would hand the key straight to the
        // widget, whatever has the focus. This is why the wait above includes isActiveWindow().
        quillon::testing::ManagedDisplay::run("xdotool", {"key", step.key});
        EXPECT_TRUE(waitUntil([&] { return answers.join(',') == step.answers; }, 10s)) << answers.join(',').toStdString();
    }
    // The list of answers is complete by now; this makes sure no further box, such as that of the
    // deleted window, is left on the screen.
    EXPECT_TRUE(waitUntil([&] { return shownBoxes().isEmpty(); }, 10s));
    EXPECT_EQ(answers.join(','), "first=no,second=ok");
}

TEST_F(WindowPlacement, ServerAddressDialogOfTheFirstStartOpensInTheMiddleOfTheScreen)
{
    // No parent is passed, so there is no window to centre on and the screen's middle is the
    // reference.
    Configur_IP dialog(nullptr, QString(), QString());
    dialog.show();
    ASSERT_TRUE(DesktopSuite::waitPlaced(&dialog));
    const QRect screen = QApplication::primaryScreen()->geometry();
    const QRect d = onScreen(&dialog);
    // Within the height of a frame's title bar of the middle.
    EXPECT_LE(std::abs(d.center().x() - screen.center().x()), 30) << d.x() << "," << d.y();
    EXPECT_LE(std::abs(d.center().y() - screen.center().y()), 30) << d.x() << "," << d.y();
    EXPECT_NE(dialog.windowTitle(), "Form");
}

// The frameless image details know where they stand, so their save question opens on them; Escape
// on the question keeps the dialog and its change.
TEST_F(WindowPlacement, TheImageDetailsAndTheirSaveQuestionOpenOnThem)
{
    // Where the desktop puts it, as the program's window.
    auto parent = std::make_unique<QWidget>();
    parent->setWindowTitle("parent");
    parent->resize(1100, 800);
    parent->show();
    ASSERT_TRUE(DesktopSuite::waitPlaced(parent.get()));
    Patients patients;
    Patient p;
    p.guid = "placed";
    p.surname = "Lind";
    Image image;
    image.id = "image-1";
    image.patientType = "Adult";
    image.voltage = "70";
    p.AppendImage(image);
    patients.AddPatient(p);
    // The dialog is given the patient list and two ids, so the patient and the image must be in
    // the list before it is made.
    ImageInformation details(nullptr, &patients, p.guid, image.id, parent.get());
    details.setWindowTitle("ImageInformation");  // as its openers name it
    details.show();
    ASSERT_TRUE(DesktopSuite::waitPlaced(&details));
    expectCentredOn(&details, parent.get(), "image details");
    // The image was stored with 70, so 65.5 is a real change. Without one, Escape would have
    // nothing to ask about.
    details.findChild<QDoubleSpinBox *>("doubleSpinBox_Voltage")->setValue(65.5);
    bool seen = false;
    // Has to be in place before the Escape below: the question runs inside the handling of that
    // key, and keyClick returns after it is answered.
    quillon::testing::answerModal<CustomizeQMessageBox>([&](CustomizeQMessageBox *box) {
        EXPECT_TRUE(DesktopSuite::waitPlaced(box));
        expectCentredOn(box, &details, "save question");
        const QRect d = onScreen(&details), b = onScreen(box);
        // Closer than the 30 allowed elsewhere for a title bar, as the details window has no frame
        // to shift its middle. An offset of 2 across and 2 down is the most that passes on equal
        // axes.
        EXPECT_LE((d.center() - b.center()).manhattanLength(), 4) << "centred on the dialog";
        seen = true;
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QTest::keyClick(&details, Qt::Key_Escape);
    EXPECT_TRUE(seen);
    // Escape on the question counts as No: the dialog stays open and still reports the change, so
    // the new voltage is not lost.
    EXPECT_TRUE(details.isVisible());
    EXPECT_TRUE(details.isChanged());
}

// The frameless dialogs open centred on the window they belong to, and a question over one opens
// centred on it and takes the keys.
TEST_F(WindowPlacement, FramelessDialogsAndTheQuestionsOverThemOpenCentredOnThem)
{
    Patients patients;
    // Each row holds a function, not a finished dialog, because the dialog needs a parent that is
    // made anew in the loop. The patient list is declared before the rows and so outlives the
    // dialogs that point to it.
    const struct Row {
        const char *name;
        std::function<std::unique_ptr<QWidget>(QWidget *)> open;
    } rows[] = {
        {"report save", [](QWidget *parent) { return std::make_unique<SaveReport>(nullptr, QPixmap(), QString(), parent); }},
        {"patient search",
         [&](QWidget *parent) { return std::make_unique<SearchPatients>(nullptr, &patients, std::vector<QString>{}, QString(), parent); }},
        {"address search", [](QWidget *parent) { return std::make_unique<SearchIP>(parent); }},
        {"export", [](QWidget *parent) { return std::make_unique<Export>(QDir::tempPath(), "film", parent); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto parent = parentWindow();
        // Declared after parent so that it is destroyed first; otherwise the parent would delete
        // its child and the unique_ptr would delete it again.
        const std::unique_ptr<QWidget> dialog = row.open(parent.get());
        dialog->show();
        ASSERT_TRUE(DesktopSuite::waitPlaced(dialog.get()));
        expectCentredOn(dialog.get(), parent.get(), row.name);
        const QRect p = onScreen(parent.get()), d = onScreen(dialog.get());
        // Within the height of the window's title bar of its middle.
        EXPECT_LE((p.center() - d.center()).manhattanLength(), 30) << "centred on its window";
        QString answer;
        // The callback writes to a local of this loop pass, so the pass must not end before the
        // question is answered; the wait for a non-empty answer below sees to that.
        ShellMessage::ask(dialog.get(), QMessageBox::Question, "Tips", "Leave?", QMessageBox::Yes | QMessageBox::No,
                          [&answer](QMessageBox::StandardButton b) { answer = b == QMessageBox::No ? "no" : "other"; },
                          QMessageBox::Yes);
        CustomizeQMessageBox *box = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                // Null if the active modal widget is of another type, in which case the wait goes
                // on. The box must also be active before the key is sent, or Escape could reach
                // another window.
                box = qobject_cast<CustomizeQMessageBox *>(QApplication::activeModalWidget());
                return box && box->isActiveWindow() && DesktopSuite::waitPlaced(box);
            },
            10s));
        expectCentredOn(box, dialog.get(), "question");
        quillon::testing::ManagedDisplay::run("xdotool", {"key", "Escape"});
        EXPECT_TRUE(waitUntil([&] { return !answer.isEmpty(); }, 10s));
        // Yes would be recorded as "other", so this tells Escape apart from accepting the
        // question.
        EXPECT_EQ(answer, "no");
        EXPECT_TRUE(dialog->isVisible()) << "Escape on the question leaves the dialog";
    }
}

// Escape twice in quick succession on a dialog with changes: the first asks, the second (typed
// once the box has the focus) answers the question as No, and the dialog, kept with its work,
// takes the keys again (a third Escape asks).
TEST_F(WindowPlacement, TwoFastEscapesLeaveTheDialogWithTheKeys)
{
    Patients patients;
    Patient p;
    p.guid = "keys";
    p.surname = "Lind";
    Image image;
    image.id = "image-1";
    image.patientType = "Adult";
    image.voltage = "70";
    p.AppendImage(image);
    patients.AddPatient(p);
    const struct Row {
        const char *name;
        std::function<std::unique_ptr<QDialog>(QWidget *)> open;
    } rows[] = {
        {"image details",
         [&](QWidget *parent) {
             auto d = std::make_unique<ImageInformation>(nullptr, &patients, p.guid, image.id, parent);
             d->setWindowTitle("ImageInformation");
             // Differs from the stored 70, so the dialog has unsaved work when the first Escape
             // comes. The server address row does the same by changing port 8003 to 8004.
             d->findChild<QDoubleSpinBox *>("doubleSpinBox_Voltage")->setValue(65.5);
             return std::unique_ptr<QDialog>(std::move(d));
         }},
        {"server address",
         [](QWidget *parent) {
             auto d = std::make_unique<Configur_IP>(nullptr, "127.0.0.1", "8003", parent);
             d->findChild<QLineEdit *>("lineEdit_port")->setText("8004");
             return std::unique_ptr<QDialog>(std::move(d));
         }},
    };
    const auto shownBox = []() -> CustomizeQMessageBox * {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<CustomizeQMessageBox *>(w); box && box->isVisible())
                return box;
        return nullptr;
    };
    // Reads the focus from the display itself, as Qt may consider a window active while the keys
    // go elsewhere. Output that is not a number becomes 0, which matches no dialog.
    const auto focusedWindow = [] {
        return quintptr(quillon::testing::ManagedDisplay::run("xdotool", {"getwindowfocus"}).trimmed().toULongLong());
    };
    for (const Row &row : rows) {
        // A key typed before the box has the keys is lost (the dialog it reaches is blocked), so the
        // second Escape waits for the box to be active.
        {
            SCOPED_TRACE(std::string(row.name) + ", the second Escape once the box has the keys");
            auto parent = parentWindow();
            const std::unique_ptr<QDialog> dialog = row.open(parent.get());
            dialog->show();
            ASSERT_TRUE(DesktopSuite::waitPlaced(dialog.get()));
            // Both views of the focus must agree before the first Escape is typed, or the key
            // could miss the dialog and no question would come.
            ASSERT_TRUE(waitUntil([&] { return dialog->isActiveWindow() && focusedWindow() == dialog->winId(); }, 10s));
            // The counter runs on across rows, so the test compares with this starting value
            // instead of a fixed number.
            const int before = ShellMessage::shownCount();
            // Looks at each box while it runs (its loop runs within the key's handling), without
            // waiting there: types the second Escape, and closes a box no key answered, as missed.
            int seen = 0, missed = 0;
            // Set once the second Escape is typed, so that the timer, which fires every 5 ms, does
            // not type it again while the box is still closing.
            bool second = false;
            // Becomes null when the box is deleted, so a later box counts as new even if it is
            // created at the same address.
            QPointer<CustomizeQMessageBox> taking;
            QElapsedTimer since;
            // Started without waiting, unlike ManagedDisplay::run. The timer's callback runs
            // inside the box's event loop, and blocking there would keep the box from handling the
            // key being typed.
            QProcess typing;
            // Declared after everything its callback refers to, so it is destroyed first and
            // cannot fire once those variables are gone.
            QTimer poll;
            poll.setInterval(5);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                CustomizeQMessageBox *box = shownBox();
                if (!box)
                    return;
                if (!second && box->isActiveWindow()) {
                    second = true;
                    typing.start("xdotool", {"key", "Escape"});
                }
                // A box not seen before is counted and its time starts. The same box, still active
                // after the scaled 3000 ms, got no key: it is closed so the test can go on, and
                // counted as missed.
                if (box != taking) {
                    taking = box;
                    since.start();
                    ++seen;
                } else if (box->isActiveWindow() && since.elapsed() > quillon::testing::scaledMs(3000)) {
                    ++missed;
                    box->close();
                }
            });
            poll.start();
            quillon::testing::ManagedDisplay::run("xdotool", {"key", "Escape"});
            // Four things must hold together: exactly one question since the start, the second
            // Escape typed, no box left, and xdotool finished. If the second Escape had reached
            // the dialog and raised another question, the count would be before + 2.
            EXPECT_TRUE(waitUntil([&] { return ShellMessage::shownCount() == before + 1 && second && !shownBox() &&
                                               typing.state() == QProcess::NotRunning; },
                                  20s))
                << "the question asked and answered";
            EXPECT_EQ(missed, 0) << "the second Escape answered the question";
            EXPECT_TRUE(dialog->isVisible()) << "the dialog kept";
            // Closing the box must give the keyboard back to the dialog, by Qt's account and by
            // the display's. If it did not, the user would be left with an open dialog that
            // ignores the keys.
            EXPECT_TRUE(waitUntil([&] { return dialog->isActiveWindow() && focusedWindow() == dialog->winId(); }, 10s))
                << "the keys go to the dialog: focus " << focusedWindow() << ", active "
                << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
            seen = 0;
            // Keeps the timer from typing an Escape into the third question's box, even if the
            // wait above ran out before the second was sent. The timer still counts the box, which
            // is what the next wait looks for.
            second = true;
            quillon::testing::ManagedDisplay::run("xdotool", {"key", "Escape"});
            EXPECT_TRUE(waitUntil([&] { return seen > 0; }, 10s)) << "a third Escape asks";
            // Closed by the test, not by a key. The dialog has to remain visible after this as
            // well.
            if (CustomizeQMessageBox *box = shownBox())
                box->close();
            EXPECT_TRUE(waitUntil([&] { return !shownBox(); }, 10s));
            EXPECT_TRUE(dialog->isVisible());
        }
    }
}

TEST_F(WindowPlacement, XRaySourceOpensOnItsPage)
{
    auto parent = parentWindow();
    bool seen = false;
    // Must come before exec(), which blocks until the dialog is closed; the close() in whenShown
    // is what ends it.
    whenShown<XRaySource>([&](XRaySource *dialog) {
        expectCentredOn(dialog, parent.get(), "X-ray source");
        seen = true;
    });
    XRaySource dialog(parent.get());
    dialog.exec();
    // exec() also returns if the dialog is closed some other way, so this confirms that the
    // position was really checked.
    EXPECT_TRUE(seen);
}

}  // namespace
