// Writes the TWAIN program's windows into a folder: twain_screenshot <folder>
// (searching.png, image.png, first-run.png, trigger-panel.png, trigger-panel-writing.png,
// trigger-not-written.png, trigger-written.png, setting-not-saved.png), against the simulated core.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <functional>

#include "DialogXRaySource.h"
#include "Kovo.h"
#include "TarnFolders.h"
#include "TwainSettings.h"
#include "TwainStyle.h"
#include "Widget.h"
#include "setTrigger.h"
#include "tobrinsim/Panel.h"

namespace {

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QTest::qWait(50);
    return done();
}

void save(QWidget *window, const QString &file)
{
    window->show();
    window->raise();
    QTest::qWait(400);
    window->grab().save(file);
}

}  // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("QUILLON_MODULE_PATH", TOBRINSIM_DIR);
    QApplication app(argc, argv);
    TwainStyle::apply(app);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
    QDir().mkpath(out);

    const QString root = twain::installRoot();
    const QString defaults = QString(TARN_DEFAULTS_DIR) + "/sensorConfig";
    QDir().mkpath(root + "sensorConfig/work_dir");
    QDir().mkpath(root + "sensorConfig/Sensor");
    for (const char *model : {"Vexor0001X", "Vexor0002X"}) {
        copyDirectoryFiles(defaults + "/work_dirCopy/" + model, root + "sensorConfig/work_dir/" + model, true);
        copyDirectoryFiles(defaults + "/Sensor/" + model, root + "sensorConfig/Sensor/" + model, true);
    }
    twain::writeSetting("SENSOR/Vexor0001XDir", "C:/Tessaly/TarnTWAINEXE/sensorConfig/work_dir/Vexor0001X/");
    twain::writeSetting("SENSOR/Vexor0002XDir", "C:/Tessaly/TarnTWAINEXE/sensorConfig/work_dir/Vexor0002X/");
    twain::writeSetting("X-Ray/xRayMode", "DC");
    twain::writeSetting("X-Ray/xRayKV", "70");
    twain::writeSetting("X-Ray/xRayMA", "1.0");
    twain::writeSetting("X-Ray/First", "false");
    twain::writeSetting("IMAHE/ProType", "1");

    Widget widget;
    widget.setMainProgramProbe([] { return false; });
    save(widget.firstRunDialog(), out + "/first-run.png");
    widget.firstRunDialog()->accept();
    save(&widget, out + "/searching.png");

    widget.session()->sensorInit().setAsker(
        [](const QString &, const QString &, QMessageBox::StandardButtons) { return QMessageBox::No; });
    tobrinsim_plug("PF0000123");
    if (!waitFor([&] { return widget.session()->connected() && widget.session()->idle(); }, 8000))
        return 1;
    tobrinsim_expose(5, 2600);
    if (!waitFor([&] { return !widget.shownImage().empty(); }, 5000))
        return 1;
    save(&widget, out + "/image.png");

    widget.on_pushButton_setTrigger_clicked();
    save(widget.triggerPanel(), out + "/trigger-panel.png");

    // The panel while its write waits for a sensor whose exposures hold it off, the box once the
    // write ended at its bound, then the box of a write the sensor took. The window's own box is
    // taken when it shows.
    const auto grabBox = [&](const QString &file) {
        bool taken = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                box->grab().save(file);
                taken = true;
                box->close();
            }
        });
        poll.start(200);
        return waitFor([&] { return taken; }, 60000);
    };
    twain::writeSetting("X-Ray/xRayMode", "AC");
    twain::writeSetting("X-Ray/xRayMA", "0.5");
    tobrinsim_fault_command(2002, TOBRINSIM_CANCEL, 0);
    widget.setTriggerPar();
    save(widget.triggerPanel(), out + "/trigger-panel-writing.png");
    if (!grabBox(out + "/trigger-not-written.png"))
        return 1;
    tobrinsim_fault_command(2002, TOBRINSIM_NORMAL, 0);
    QTest::qWait(400);
    widget.setTriggerPar();
    if (!grabBox(out + "/trigger-written.png"))
        return 1;
    widget.triggerPanel()->hide();

    // The box of a setting the disk could not take.
    QTimer::singleShot(400, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            box->grab().save(out + "/setting-not-saved.png");
            box->close();
        }
    });
    widget.tellNotSaved(QString::fromLocal8Bit(std::strerror(ENOSPC)));
    return 0;
}
