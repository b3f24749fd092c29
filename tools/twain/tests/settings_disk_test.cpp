// The TWAIN program's settings on a full disk (a small tmpfs over its installation folder, in a
// private mount namespace): each save the user makes is told once with the system's reason and
// the window shows the stored value; a value the program makes is logged with the reason; no file
// changes.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <memory>

#include "DialogXRaySource.h"
#include "Kovo.h"
#include "TwainFixture.h"
#include "TwainSettings.h"
#include "Widget.h"
#include "quillon/platform/qt/SettingsWriter.h"
#include "quillon/testing/HeldSettingsWrites.h"
#include "quillon/testing/TestSupport.h"
#include "setTrigger.h"
#include "ui_DialogXRaySource.h"
#include "ui_Widget.h"
#include "ui_setTrigger.h"

using namespace quillon::testing;

namespace {

// Returns the text of the first checked button in the order given. "none" stands for a group with
// no checked button, so a control that lost its selection after a refused save shows up in the
// compared text.
QString checkedText(std::initializer_list<QAbstractButton *> buttons)
{
    for (QAbstractButton *b : buttons)
        if (b->isChecked())
            return b->text();
    return "none";
}

}  // namespace

class TwainSettingsDisk : public TwainFixture {};

TEST_F(TwainSettingsDisk, EverySaveOnAFullDiskIsToldOrLoggedAndTheStoredValueShown)
{
    // The order matters: the namespace comes first so that the mount stays private to this test,
    // then the tmpfs goes over the root, then prepareRoot() fills it. A mount hides whatever lay
    // in the folder before, so files prepared earlier would be out of reach.
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    const SmallDisk tmpfs(root(), 512 * 1024);
    ASSERT_TRUE(tmpfs.mounted()) << "tmpfs";
    prepareRoot();
    // These are written while the disk still has room, and each must differ from what its road
    // picks later: 65 against 75 and 80, AutoSave 0 against a click that turns it on, ProType 1
    // against ultraHD. Were they equal, a window that kept the refused choice would pass.
    // "X-Ray/First" at "false" makes the window open its first-run dialog.
    for (const auto &[key, value] : {std::pair{"X-Ray/First", "false"}, {"X-Ray/xRayKV", "65"},
                                     {"IMAHE/AutoSave", "0"}, {"IMAHE/ProType", "1"}})
        ASSERT_TRUE(twain::writeSetting(key, value));
    // Declared before the widget because the asker below holds it by reference: locals end in
    // reverse order, so the list outlives the window that appends to it.
    QStringList boxes;
    Widget widget;
    widget.setAsker([&](const QString &title, const QString &text, QMessageBox::StandardButtons) {
        boxes << title + "|" + text;
        return QMessageBox::Ok;
    });
    // Reports that no main program runs, so that one started on the same machine cannot make the
    // window close itself in the middle of the test.
    widget.setMainProgramProbe([] { return false; });
    DialogXRaySource *dialog = widget.firstRunDialog();
    ASSERT_TRUE(dialog->isVisible());
    // The disk is filled only once the window is up and its dialog visible. The snapshot below
    // follows the filling, so the filler file belongs to the expected state and every later
    // comparison is against the full disk.
    ASSERT_TRUE(fillDisk(root() + "filler"));
    const auto before = filesBelow(root());

    Ui::DialogXRaySource *d = dialog->form();
    setTrigger *panel = widget.triggerPanel();
    Ui::setTrigger *p = panel->form();
    Ui::Widget *w = widget.form();
    // One way for the user to save. change makes the choice, waits until the stores have ended and
    // returns what the window then shows as one text, which is compared with shown.
    struct Road {
        const char *name;
        std::function<QString()> change;  // what the window shows afterwards
        QString shown;
    };
    // The rows depend on their order and share one window. The first leaves the dialog open
    // because its save failed; the second rejects that dialog, which starts the session; the
    // checks after the loop need that session.
    const Road roads[] = {
        {"first-run dialog OK",
         [&] {
             // Picks AC, 75 and 2.0, none of them the stored values. The expected "open DC 65 1.0"
             // means that OK did not close the dialog and that all three button groups went back
             // to what is stored.
             d->radioButton_ac->click();
             d->radioButton_75->click();
             d->radioButton_20->click();
             d->pushButton_ok->click();
             waitForStores();
             return QString(dialog->isVisible() ? "open " : "closed ") +
                    checkedText({d->radioButton_dc, d->radioButton_ac}) + " " +
                    checkedText({d->radioButton_60, d->radioButton_65, d->radioButton_70, d->radioButton_75,
                                 d->radioButton_80}) +
                    " " +
                    checkedText({d->radioButton_02, d->radioButton_05, d->radioButton_10, d->radioButton_20,
                                 d->radioButton_30});
         },
         "open DC 65 1.0"},
        {"trigger panel write",
         [&] {
             // Waiting until the session is idle keeps its own failing writes apart from the
             // panel's save that follows.
             dialog->reject();  // the session starts
             // Its start's own writes (the probe serials cleared, each failing) end behind the window.
             EXPECT_TRUE(waitUntil([&] { return widget.session() && widget.session()->idle(); }, std::chrono::seconds(10)));
             panel->show();
             p->radioButton_AC->click();
             p->radioButton_80KV->click();
             p->radioButton_3MA->click();
             // The spy exists before the write is pressed, so "sent 0" proves that values which
             // could not be stored were not announced through sig_trigger either.
             QSignalSpy sent(panel, &setTrigger::sig_trigger);
             p->pushButton_write->click();
             waitForStores();
             // The text joins the panel's getters with its checked buttons. If only one of the two
             // went back, for example voltage() still giving 80, the text would differ from the
             // expected one.
             return QString(panel->isVisible() ? "open " : "closed ") + panel->type() + " " + panel->voltage() + " " +
                    panel->current() + " " + checkedText({p->radioButton_DC, p->radioButton_AC}) + " " +
                    checkedText({p->radioButton_3MA, p->radioButton_1MA}) + ", sent " + QString::number(sent.count());
         },
         "open DC 65 1.0 DC 1.0MA, sent 0"},
        {"auto-save switch",
         [&] {
             // The stored value is 0, so the click turns the switch on, and the refused save has
             // to turn it off again.
             w->radioButton->click();
             waitForStores();
             return QString(w->radioButton->isChecked() ? "on" : "off");
         },
         "off"},
        {"processing type",
         [&] {
             w->radioButton_ultraHD->click();
             waitForStores();
             return checkedText({w->radioButton_init, w->radioButton_hd, w->radioButton_ultraHD});
         },
         "HD"},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        // Emptied for each road so that the comparison below means exactly one box: a failure told
        // twice fails the test just like one not told at all.
        boxes.clear();
        EXPECT_EQ(road.change(), road.shown);
        EXPECT_EQ(boxes, QStringList{"Prompt|The setting could not be saved: No space left on device"});
        // The comparison covers the whole folder, so a file left behind by the refused save fails
        // as well as a changed settings file.
        EXPECT_EQ(filesBelow(root()), before);
    }

    // Values the program makes: logged with the reason, no box.
    ASSERT_NE(widget.session(), nullptr);
    // Drops the box of the last road, so that the list shows only what clearing the serials
    // causes.
    boxes.clear();
    // Clearing the serials makes four writes, and each fails by itself. Hence four warnings are
    // expected, each naming config.ini and ending with the system's reason.
    const QStringList warnings = warningsDuring([&] { widget.session()->clearProbeSerials(); });
    EXPECT_TRUE(boxes.isEmpty());
    ASSERT_EQ(warnings.size(), 4) << warnings.join('\n').toStdString();
    for (const QString &line : warnings)
        EXPECT_TRUE(line.contains("config.ini") && line.endsWith("- No space left on device")) << line.toStdString();
    EXPECT_EQ(filesBelow(root()), before);

    // With room again the same saves store.
    ASSERT_TRUE(QFile::remove(root() + "filler"));
    boxes.clear();
    // The refused saves put the controls back to HD and off, so both clicks are real changes
    // again. Waiting after each one keeps the two stores apart.
    w->radioButton_ultraHD->click();
    waitForStores();
    w->radioButton->click();
    waitForStores();
    EXPECT_EQ(twain::readSetting("IMAHE/ProType"), "2");
    EXPECT_EQ(twain::readSetting("IMAHE/AutoSave"), "1");
    EXPECT_TRUE(w->radioButton->isChecked());
    EXPECT_TRUE(boxes.isEmpty());
}

// Each save the user makes, its store held on the writer's thread (a disk that does not answer):
// the window takes a posted event and its control waits, nothing is told or acted early; let go,
// the value is on disk and acted on once. The dialog or panel closed during the hold, or the
// window ended: the value still lands and nothing crashes.
TEST_F(TwainSettingsDisk, EverySaveHeldByTheDiskLeavesTheWindowTurningAndLandsWhenItCloses)
{
    for (const auto &[key, value] : {std::pair{"X-Ray/First", "false"}, {"X-Ray/xRayKV", "65"},
                                     {"IMAHE/AutoSave", "0"}, {"IMAHE/ProType", "1"}})
        ASSERT_TRUE(twain::writeSetting(key, value));
    // control is the button that has to stay disabled while the store is held, press makes the
    // save, and key and stored name the value that must land. The functions are plain pointers
    // without captures, so a row can be recognised further down by comparing its control with that
    // of roads[0] to roads[3].
    struct Road {
        const char *name;
        QAbstractButton *(*control)(Widget &);
        void (*press)(Widget &);
        void (*close)(Widget &);  // nullptr: the whole window ends
        const char *key, *stored;
    };
    // The processing type row clicks ultraHD but watches radioButton_init, which shows that the
    // other buttons of the group wait too. The last two rows have no window of their own to close,
    // so their close is nullptr.
    const Road roads[] = {
        {"first-run dialog OK", [](Widget &w) -> QAbstractButton * { return w.firstRunDialog()->form()->pushButton_ok; },
         [](Widget &w) {
             w.firstRunDialog()->form()->radioButton_75->click();
             w.firstRunDialog()->form()->pushButton_ok->click();
         },
         [](Widget &w) { w.firstRunDialog()->form()->pushButton_cancel->click(); }, "X-Ray/xRayKV", "75"},
        {"trigger panel write", [](Widget &w) -> QAbstractButton * { return w.triggerPanel()->form()->pushButton_write; },
         [](Widget &w) {
             w.triggerPanel()->show();
             w.triggerPanel()->form()->radioButton_80KV->click();
             w.triggerPanel()->form()->pushButton_write->click();
         },
         [](Widget &w) { w.triggerPanel()->form()->pushButton_close->click(); }, "X-Ray/xRayKV", "80"},
        {"auto-save switch", [](Widget &w) -> QAbstractButton * { return w.form()->radioButton; },
         [](Widget &w) { w.form()->radioButton->click(); }, nullptr, "IMAHE/AutoSave", "1"},
        {"processing type", [](Widget &w) -> QAbstractButton * { return w.form()->radioButton_init; },
         [](Widget &w) { w.form()->radioButton_ultraHD->click(); }, nullptr, "IMAHE/ProType", "2"},
    };
    // The first pass leaves the window open through the hold, the second closes it or ends it
    // while the value is still on its way.
    for (const bool closeDuringHold : {false, true}) {
        for (const Road &road : roads) {
            SCOPED_TRACE(std::string(road.name) + (closeDuringHold ? ", closed during the hold" : ""));
            // All four values are put back before each window is made, since the roads change
            // them. Otherwise the first pass would leave xRayKV at 80 after the trigger panel and
            // AutoSave at 1, and in the second pass the check that the new value is not stored yet
            // would fail. Only the dialog's row needs "X-Ray/First" at "false".
            ASSERT_TRUE(twain::writeSetting("X-Ray/First", road.control == roads[0].control ? "false" : "true"));
            ASSERT_TRUE(twain::writeSetting("X-Ray/xRayKV", "65"));
            ASSERT_TRUE(twain::writeSetting("IMAHE/AutoSave", "0"));
            ASSERT_TRUE(twain::writeSetting("IMAHE/ProType", "1"));
            QStringList boxes;
            auto widget = std::make_unique<Widget>();
            widget->setAsker([&](const QString &title, const QString &text, QMessageBox::StandardButtons) {
                boxes << title + "|" + text;
                return QMessageBox::Ok;
            });
            widget->setMainProgramProbe([] { return false; });
            if (road.control != roads[0].control) {
                ASSERT_FALSE(widget->firstRunDialog()->isVisible());
            }
            QSignalSpy sent(widget->triggerPanel(), &setTrigger::sig_trigger);
            // The hold has to be in place before the press, or the store could be over before
            // anything is checked.
            quillon::testing::HeldSettingsWrites held;
            road.press(*widget);
            ASSERT_TRUE(held.reachedWithin(std::chrono::seconds(10)))
                << "the store ran on the GUI thread";
            // A zero timer fires only when the event loop turns. The flag can therefore become
            // true during the hold only if the window is not blocked by the waiting store.
            bool posted = false;
            QTimer::singleShot(0, [&] { posted = true; });
            EXPECT_TRUE(waitUntil([&] { return posted; }, std::chrono::seconds(5)));
            EXPECT_FALSE(road.control(*widget)->isEnabled());
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
            EXPECT_EQ(sent.count(), 0);
            // The value must not be readable yet. This shows that the disabled control and the
            // missing boxes and signals above were seen before the store, not after it.
            EXPECT_NE(twain::readSetting(road.key), road.stored);
            // For a row without close the widget pointer is null from here on, so later code may
            // use it only after checking or for a row that has its own close.
            if (closeDuringHold) {
                if (road.close)
                    road.close(*widget);
                else
                    widget.reset();
            }
            // The dialog's row has a close of its own, so its widget still exists in both passes
            // and may be asked for its session without a null check.
            const bool firstRun = road.control == roads[0].control;
            if (firstRun) {
                EXPECT_EQ(widget->session(), nullptr) << "the sensor's session began before the chosen source was stored";
            }
            held.release();
            waitForStores();
            held.stopHolding();
            EXPECT_EQ(twain::readSetting(road.key), road.stored);
            // This also holds when the dialog was cancelled during the hold: the cancel alone must
            // not start the session, but the landed store must.
            if (firstRun) {
                EXPECT_NE(widget->session(), nullptr) << "no session began once the source was stored";
            }
            // The sensor may answer the trigger write already; no save is told as failed.
            EXPECT_TRUE(boxes.filter(twain::notSavedText("")).isEmpty()) << boxes.join("; ").toStdString();
            // With the window ended only the stored value and the missing failure box can be
            // checked; what follows reads its controls.
            if (!widget)
                continue;
            EXPECT_TRUE(road.control(*widget)->isEnabled());
            // Expected in both passes: closing the panel during the hold neither loses the signal
            // nor doubles it.
            if (road.control == roads[1].control) {
                EXPECT_EQ(sent.count(), 1) << "the sensor gets the stored values";
            }
            if (road.control == roads[0].control) {
                EXPECT_FALSE(widget->firstRunDialog()->isVisible());
            }
            if (road.control == roads[2].control) {
                EXPECT_TRUE(widget->form()->radioButton->isChecked());
            }
            if (road.control == roads[3].control) {
                EXPECT_TRUE(widget->form()->radioButton_ultraHD->isChecked());
            }
        }
    }
}

// A save belongs to the showing of the window that made it. The first showing saves 75 and is
// closed while that store is held; the second picks 80. In one pass 80 is saved only after 75 has
// landed, in the other it queues behind the held 75. Both must end with 80 stored and with the
// window closed by its own save.
TEST_F(TwainSettingsDisk, AWindowOpenedAgainWhileAnEarlierSaveIsHeldGetsOnlyItsOwnAnswer)
{
    struct Window {
        const char *name;
        bool firstRun;
        QWidget *(*window)(Widget &);
        QAbstractButton *(*save)(Widget &);
        // "75" picks the 75 kV button; any other text picks 80.
        void (*pick)(Widget &, const char *kv);
        void (*close)(Widget &);
        void (*reopen)(Widget &);
    };
    const Window windows[] = {
        {"trigger panel", false, [](Widget &w) -> QWidget * { return w.triggerPanel(); },
         [](Widget &w) -> QAbstractButton * { return w.triggerPanel()->form()->pushButton_write; },
         [](Widget &w, const char *kv) {
             (QString(kv) == "75" ? w.triggerPanel()->form()->radioButton_75KV : w.triggerPanel()->form()->radioButton_80KV)
                 ->click();
         },
         [](Widget &w) { w.triggerPanel()->form()->pushButton_close->click(); },
         [](Widget &w) { w.on_pushButton_setTrigger_clicked(); }},
        {"X-ray source dialog", true, [](Widget &w) -> QWidget * { return w.firstRunDialog(); },
         [](Widget &w) -> QAbstractButton * { return w.firstRunDialog()->form()->pushButton_ok; },
         [](Widget &w, const char *kv) {
             (QString(kv) == "75" ? w.firstRunDialog()->form()->radioButton_75 : w.firstRunDialog()->form()->radioButton_80)
                 ->click();
         },
         [](Widget &w) { w.firstRunDialog()->form()->pushButton_cancel->click(); },
         [](Widget &w) { w.firstRunDialog()->show(); }},
    };
    for (const bool newSaveDuringHold : {false, true}) {
        for (const Window &c : windows) {
            SCOPED_TRACE(std::string(c.name) + (newSaveDuringHold ? ", the new one saving during the hold" : ""));
            ASSERT_TRUE(twain::writeSetting("X-Ray/First", c.firstRun ? "false" : "true"));
            ASSERT_TRUE(twain::writeSetting("X-Ray/xRayKV", "65"));
            QStringList boxes;
            auto widget = std::make_unique<Widget>();
            widget->setAsker([&](const QString &title, const QString &text, QMessageBox::StandardButtons) {
                boxes << title + "|" + text;
                return QMessageBox::Ok;
            });
            widget->setMainProgramProbe([] { return false; });
            // Placed before the first save, so that it counts the signals of both showings.
            QSignalSpy sent(widget->triggerPanel(), &setTrigger::sig_trigger);
            // Only the first store is held; later ones queue behind it.
            quillon::testing::HeldSettingsWrites held(quillon::testing::HeldSettingsWrites::FirstOnly);
            // With "X-Ray/First" at "false" the dialog is already open once the window is made;
            // only the trigger panel has to be opened here.
            if (!c.firstRun)
                c.reopen(*widget);
            ASSERT_TRUE(c.window(*widget)->isVisible());
            c.pick(*widget, "75");
            c.save(*widget)->click();
            ASSERT_TRUE(held.reachedWithin(std::chrono::seconds(10)));
            // The window is closed and opened again while the store of 75 still waits, so its
            // answer arrives when a newer showing is on the screen.
            c.close(*widget);
            ASSERT_FALSE(c.window(*widget)->isVisible());
            c.reopen(*widget);
            ASSERT_TRUE(c.window(*widget)->isVisible());
            EXPECT_TRUE(c.save(*widget)->isEnabled()) << "the new window saves anew";
            c.pick(*widget, "80");
            // The second save is made while the first is unanswered, and its button must wait for
            // its own store like any other.
            if (newSaveDuringHold) {
                c.save(*widget)->click();
                EXPECT_FALSE(c.save(*widget)->isEnabled());
            }
            held.release();
            waitForStores();
            // Here the answer for 75 has come while the new showing had saved nothing. It must
            // leave that showing open with its button enabled; only then is 80 saved.
            if (!newSaveDuringHold) {
                EXPECT_EQ(twain::readSetting("X-Ray/xRayKV"), "75");
                EXPECT_TRUE(c.window(*widget)->isVisible()) << "the closed window's answer closed the new one";
                EXPECT_TRUE(c.save(*widget)->isEnabled());
                c.save(*widget)->click();
                waitForStores();
            }
            held.stopHolding();
            EXPECT_EQ(twain::readSetting("X-Ray/xRayKV"), "80");
            EXPECT_FALSE(c.window(*widget)->isVisible()) << "the new window closes on its own save";
            EXPECT_TRUE(c.save(*widget)->isEnabled());
            // The sensor's own answers to the trigger writes may come; no save is told as failed.
            EXPECT_TRUE(boxes.filter(twain::notSavedText("")).isEmpty()) << boxes.join("; ").toStdString();
            // One signal for 75, whose panel was already closed, and one for 80.
            if (!c.firstRun) {
                EXPECT_EQ(sent.count(), 2) << "the sensor gets each stored write";
            }
        }
    }
}

// The trigger panel opened again shows what is stored, or what its newest write is storing, never
// what an earlier showing left unwritten.
TEST_F(TwainSettingsDisk, TheTriggerPanelOpenedAgainShowsTheStoredValues)
{
    // shown has two halves: the names of the checked buttons, then type(), voltage() and
    // current(). "DC 65KV 1MA, DC 65 1.0" is what the settings below hold; the second row expects
    // the choice made in the panel, because its write is under way.
    const struct {
        const char *name;
        bool writeHeld;  // Write pressed, its store held while the panel is closed and opened again
        const char *shown;
    } rows[] = {{"closed unwritten", false, "DC 65KV 1MA, DC 65 1.0"},
                {"closed during its write", true, "AC 80KV 3MA, AC 80 3.0"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto &[key, value] : {std::pair{"X-Ray/First", "true"}, {"X-Ray/xRayMode", "DC"},
                                         {"X-Ray/xRayKV", "65"}, {"X-Ray/xRayMA", "1.0"}})
            ASSERT_TRUE(twain::writeSetting(key, value));
        Widget widget;
        widget.setAsker([](const QString &, const QString &, QMessageBox::StandardButtons) { return QMessageBox::Ok; });
        widget.setMainProgramProbe([] { return false; });
        setTrigger *panel = widget.triggerPanel();
        Ui::setTrigger *p = panel->form();
        // The checked buttons, then the values a write would store.
        const auto shown = [&] {
            // The buttons are walked in the order type, voltage, current, and the common prefix is
            // cut from their object names, so radioButton_65KV gives "65KV". A group with two
            // checked buttons or none changes the text.
            QStringList checked;
            for (QAbstractButton *b : {p->radioButton_DC, p->radioButton_AC, p->radioButton_60KV, p->radioButton_65KV,
                                       p->radioButton_70KV, p->radioButton_75KV, p->radioButton_80KV,
                                       p->radioButton_02MA, p->radioButton_05MA, p->radioButton_1MA,
                                       p->radioButton_2MA, p->radioButton_3MA})
                if (b->isChecked())
                    checked << b->objectName().remove("radioButton_");
            return checked.join(' ') + ", " + panel->type() + " " + panel->voltage() + " " + panel->current();
        };
        widget.on_pushButton_setTrigger_clicked();
        ASSERT_TRUE(panel->isVisible());
        // All three choices differ from the stored DC, 65 and 1.0, so any one left over from this
        // showing would be noticed.
        p->radioButton_AC->click();
        p->radioButton_80KV->click();
        p->radioButton_3MA->click();
        // A pointer, because the hold may exist only in the row that writes, and only from the
        // moment before Write is pressed.
        std::unique_ptr<quillon::testing::HeldSettingsWrites> held;
        if (row.writeHeld) {
            held = std::make_unique<quillon::testing::HeldSettingsWrites>();
            p->pushButton_write->click();
            ASSERT_TRUE(held->reachedWithin(std::chrono::seconds(10)));
        }
        p->pushButton_close->click();
        widget.on_pushButton_setTrigger_clicked();
        ASSERT_TRUE(panel->isVisible());
        EXPECT_EQ(shown(), row.shown);
        if (held)
            held->stopHolding();
        waitForStores();
        // Checked again after the stores have ended: the late answer to the first showing's write
        // must not alter what the new showing displays.
        EXPECT_EQ(shown(), row.shown);
    }
}

// The main window ended while an auto-save or processing-type save is held, and the disk then
// refuses it: nothing crashes, the file keeps the stored value and the failure is still logged
// with its reason (no window is left to tell).
TEST_F(TwainSettingsDisk, AWindowEndedWhileItsSaveIsHeldAndThenRefusedLogsTheFailure)
{
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    const SmallDisk tmpfs(root(), 512 * 1024);
    ASSERT_TRUE(tmpfs.mounted()) << "tmpfs";
    prepareRoot();
    const struct {
        const char *name;
        void (*press)(Widget &);
        const char *key, *stored;
    } roads[] = {{"auto-save switch", [](Widget &w) { w.form()->radioButton->click(); }, "IMAHE/AutoSave", "0"},
                 {"processing type", [](Widget &w) { w.form()->radioButton_ultraHD->click(); }, "IMAHE/ProType", "1"}};
    // Each round stores its starting values while there is room, which is why the filler is
    // removed at the end of the round before.
    for (const auto &road : roads) {
        SCOPED_TRACE(road.name);
        for (const auto &[key, value] : {std::pair{"X-Ray/First", "true"}, {"IMAHE/AutoSave", "0"}, {"IMAHE/ProType", "1"}})
            ASSERT_TRUE(twain::writeSetting(key, value));
        QStringList boxes;
        auto widget = std::make_unique<Widget>();
        widget->setAsker([&](const QString &title, const QString &text, QMessageBox::StandardButtons) {
            boxes << title + "|" + text;
            return QMessageBox::Ok;
        });
        widget->setMainProgramProbe([] { return false; });
        // An ASSERT inside this lambda leaves only the lambda, so the checks after it still run.
        const QStringList warnings = warningsDuring([&] {
            quillon::testing::HeldSettingsWrites held;
            road.press(*widget);
            ASSERT_TRUE(held.reachedWithin(std::chrono::seconds(10))) << "the store ran on the GUI thread";
            bool posted = false;
            QTimer::singleShot(0, [&] { posted = true; });
            EXPECT_TRUE(waitUntil([&] { return posted; }, std::chrono::seconds(5)));
            // The order makes the case: the store is already held when the disk fills, and the
            // window is gone before the store is let go. The refusal thus arrives with no window
            // left to show it.
            ASSERT_TRUE(fillDisk(root() + "filler"));
            widget.reset();
            held.release();
            waitForStores();
        });
        EXPECT_EQ(twain::readSetting(road.key), road.stored);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
        // The filter looks for the key together with the reason and expects one line, so other
        // warnings do not disturb the count while a failure logged twice does.
        EXPECT_EQ(warnings.filter(QString(road.key) + " - No space left on device").size(), 1)
            << warnings.join('\n').toStdString();
        ASSERT_TRUE(QFile::remove(root() + "filler"));
    }
}
