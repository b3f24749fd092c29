// Writes the progress window at half a download: sensorpackfetch_screenshot <output.png>
#include "FetchWindow.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    FetchWindow window;
    window.recOSSDownloadCallbak(819200, 2457600, 4915200);
    window.show();
    QTest::qWait(300);
    return window.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
