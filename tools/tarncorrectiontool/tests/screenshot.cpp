// Writes the correction tool's window: tarncorrectiontool_screenshot <output.png>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "Widget.h"

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    Widget window("/opt/quillon/bin");
    window.show();
    QTest::qWait(400);
    window.grab().save(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("window.png"));
    return 0;
}
