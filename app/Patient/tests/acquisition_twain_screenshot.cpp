// A picture of the acquisition page with the "TWAIN" row selected, its sources listed by the
// simulated TWAIN manager, for the docs (run under Xvfb); not a test.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QTableView>
#include <QTemporaryDir>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <cstdlib>

#include "Global/Global.h"
#include "ScreenshotApp.h"
#include "quillon/testing/TestSupport.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/PatientInterfaceAcquisition.h"

using quillon::testing::settle;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTranslator english;
    const QString out = prepareScreenshotApp(app, english, argc, argv);

    // The simulated manager in a program folder of this run.
    QTemporaryDir modules;
    QFile::copy(QStringLiteral(TWAIN_STANDIN_FILE), modules.path() + "/TWAIN_32.so");
    ::setenv("QUILLON_MODULE_PATH", modules.path().toLocal8Bit().constData(), 1);

    QTemporaryDir root;
    Global::setDataRoot(root.path());
    QDir().mkpath(root.path() + "/Config");
    shotlanguage::store();
    QFile oem(root.path() + "/Config/HVKOEM.ini");
    if (oem.open(QIODevice::WriteOnly))
        oem.write("[Logo]\nlogo=0\n");
    oem.close();

    auto *page = new PatientInterfaceAcquisition(nullptr, nullptr);
    page->resize(1100, 640);
    page->show();
    settle(400);
    auto *list = page->findChild<QTableView *>("tableView");
    const int row = list->model()->rowCount() - 1;
    page->setDeviceList(row);
    list->selectRow(row);
    settle(300);
    page->grab().save(out + "/acquisition-twain.png");

    // A transfer of the source that failed: the page says so over itself.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<CustomizeQMessageBox *>(w); box && box->isVisible()) {
                poll.stop();
                settle(500);
                QApplication::primaryScreen()
                    ->grabWindow(0, page->frameGeometry().x(), page->frameGeometry().y(), page->frameGeometry().width(),
                                 page->frameGeometry().height())
                    .save(out + "/acquisition-twain-transfer-failed.png");
                box->on_pushButton_yes_clicked();
            }
    });
    poll.start(100);
    page->onTwainTransferFailed(false);
    delete page;
    return 0;
}
