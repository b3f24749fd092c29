// Writes the window during a download: dorvik_screenshot <output.png>
#include "Widget.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Widget window("http://127.0.0.1:1", "http://127.0.0.1:1");
    window.setDownloadFolder("/home/user/Calibration/");
    window.findChild<QLineEdit *>("lineEdit_SN")->setText("PF640001T0105210002");
    QMetaObject::invokeMethod(&window, "getsigDownloadProgress", Q_ARG(QString, Widget::progressText(4194304, 8388608)));
    window.show();
    QTest::qWait(300);
    return window.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
