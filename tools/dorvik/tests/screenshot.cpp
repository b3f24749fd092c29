// Writes the window during a download from ObjectStoreStandin at a byte a second (with "Cancel" in
// the place of "Download"), after the cancel, and the box of a download past its time limit:
//   dorvik_screenshot <folder>
#include "ObjectStoreServer.h"
#include "Widget.h"

#include <quillon/testing/TestSupport.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>

using namespace std::chrono_literals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    ObjectStoreServer server;
    server.putObject("dir/client/59", "PF640001T0105210002.zip", 8 * 1048576);
    if (!server.start({"trickle=1"}, false))
        return 1;
    QTemporaryDir target;
    Widget window(server.address(), server.address());
    window.setDownloadFolder(target.path() + "/");
    window.findChild<QLineEdit *>("lineEdit_SN")->setText("PF640001T0105210002");
    window.show();
    window.findChild<QPushButton *>("pushButton_download")->click();
    auto *progress = window.findChild<QLabel *>("label_DownloadProgress");
    if (!quillon::testing::waitUntil([&] { return !progress->text().isEmpty(); }, 20s))
        return 1;
    // The folder a user would pick, and the figures of half an archive; the grab follows at once.
    window.findChild<QLabel *>("label_setdownloadPath")->setText("/home/user/Calibration/");
    progress->setText(Widget::progressText(4194304, 8388608));
    bool ok = window.grab().save(folder + "/downloading.png");

    window.findChild<QPushButton *>("pushButton_cancel")->click();
    quillon::testing::settle(300);
    ok = window.grab().save(folder + "/cancelled.png") && ok;

    QMessageBox box(QMessageBox::NoIcon, window.windowTitle(), Widget::timeLimitText(1800000), QMessageBox::Ok,
                    &window);
    box.show();
    quillon::testing::settle(300);
    ok = box.grab().save(folder + "/message-time-limit.png") && ok;
    return ok && server.stop() ? 0 : 1;
}
