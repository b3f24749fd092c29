// A picture of the acquisition page with the "TWAIN" row selected, its sources listed by the
// simulated TWAIN manager, for the docs (run under Xvfb); not a test.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>
#include <cstdlib>

#include "Global/Global.h"
#include "Main/StartUp.h"
#include "Patient/PatientInterfaceAcquisition.h"

namespace {
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}
}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QFont font("Microsoft YaHei", 10);
    font.setPixelSize(13);
    QApplication::setFont(font);
    app.setStyleSheet(StartUp::applicationStyleSheet());
    QTranslator english;
    if (english.load(QStringLiteral(QUILLON_QM_DIR "/Translate_EN.qm")))
        app.installTranslator(&english);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);

    // The simulated manager in a program folder of this run.
    QTemporaryDir modules;
    QFile::copy(QStringLiteral(TWAIN_STANDIN_FILE), modules.path() + "/TWAIN_32.so");
    ::setenv("QUILLON_MODULE_PATH", modules.path().toLocal8Bit().constData(), 1);

    QTemporaryDir root;
    Global::setDataRoot(root.path());
    QDir().mkpath(root.path() + "/Config");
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
    list->scrollTo(list->model()->index(row, 0));
    settle(300);
    page->grab().save(out + "/acquisition-twain.png");
    delete page;
    return 0;
}
