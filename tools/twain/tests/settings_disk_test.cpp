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

#include "DialogXRaySource.h"
#include "Kovo.h"
#include "TwainFixture.h"
#include "TwainSettings.h"
#include "Widget.h"
#include "quillon/testing/TestSupport.h"
#include "setTrigger.h"
#include "ui_DialogXRaySource.h"
#include "ui_Widget.h"
#include "ui_setTrigger.h"

using namespace quillon::testing;

namespace {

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
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    const SmallDisk tmpfs(root(), 512 * 1024);
    ASSERT_TRUE(tmpfs.mounted()) << "tmpfs";
    prepareRoot();
    for (const auto &[key, value] : {std::pair{"X-Ray/First", "false"}, {"X-Ray/xRayKV", "65"},
                                     {"IMAHE/AutoSave", "0"}, {"IMAHE/ProType", "1"}})
        ASSERT_TRUE(twain::writeSetting(key, value));
    QStringList boxes;
    Widget widget;
    widget.setAsker([&](const QString &title, const QString &text, QMessageBox::StandardButtons) {
        boxes << title + "|" + text;
        return QMessageBox::Ok;
    });
    widget.setMainProgramProbe([] { return false; });
    DialogXRaySource *dialog = widget.firstRunDialog();
    ASSERT_TRUE(dialog->isVisible());
    ASSERT_TRUE(fillDisk(root() + "filler"));
    const auto before = filesBelow(root());

    Ui::DialogXRaySource *d = dialog->form();
    setTrigger *panel = widget.triggerPanel();
    Ui::setTrigger *p = panel->form();
    Ui::Widget *w = widget.form();
    struct Road {
        const char *name;
        std::function<QString()> change;  // what the window shows afterwards
        QString shown;
    };
    const Road roads[] = {
        {"first-run dialog OK",
         [&] {
             d->radioButton_ac->click();
             d->radioButton_75->click();
             d->radioButton_20->click();
             d->pushButton_ok->click();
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
             dialog->reject();  // the session starts
             // Its start's own writes (the probe serials cleared, each failing) end behind the window.
             EXPECT_TRUE(waitUntil([&] { return widget.session() && widget.session()->idle(); }, std::chrono::seconds(10)));
             panel->show();
             p->radioButton_AC->click();
             p->radioButton_80KV->click();
             p->radioButton_3MA->click();
             QSignalSpy sent(panel, &setTrigger::sig_trigger);
             p->pushButton_write->click();
             return QString(panel->isVisible() ? "open " : "closed ") + panel->type() + " " + panel->voltage() + " " +
                    panel->current() + " " + checkedText({p->radioButton_DC, p->radioButton_AC}) + " " +
                    checkedText({p->radioButton_3MA, p->radioButton_1MA}) + ", sent " + QString::number(sent.count());
         },
         "open DC 65 1.0 DC 1.0MA, sent 0"},
        {"auto-save switch",
         [&] {
             w->radioButton->click();
             return QString(w->radioButton->isChecked() ? "on" : "off");
         },
         "off"},
        {"processing type",
         [&] {
             w->radioButton_ultraHD->click();
             return checkedText({w->radioButton_init, w->radioButton_hd, w->radioButton_ultraHD});
         },
         "HD"},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        boxes.clear();
        EXPECT_EQ(road.change(), road.shown);
        EXPECT_EQ(boxes, QStringList{"Prompt|The setting could not be saved: No space left on device"});
        EXPECT_EQ(filesBelow(root()), before);
    }

    // Values the program makes: logged with the reason, no box.
    ASSERT_NE(widget.session(), nullptr);
    boxes.clear();
    const QStringList warnings = warningsDuring([&] { widget.session()->clearProbeSerials(); });
    EXPECT_TRUE(boxes.isEmpty());
    ASSERT_EQ(warnings.size(), 4) << warnings.join('\n').toStdString();
    for (const QString &line : warnings)
        EXPECT_TRUE(line.contains("config.ini") && line.endsWith("- No space left on device")) << line.toStdString();
    EXPECT_EQ(filesBelow(root()), before);

    // With room again the same saves store.
    ASSERT_TRUE(QFile::remove(root() + "filler"));
    boxes.clear();
    w->radioButton_ultraHD->click();
    w->radioButton->click();
    EXPECT_EQ(twain::readSetting("IMAHE/ProType"), "2");
    EXPECT_EQ(twain::readSetting("IMAHE/AutoSave"), "1");
    EXPECT_TRUE(w->radioButton->isChecked());
    EXPECT_TRUE(boxes.isEmpty());
}
