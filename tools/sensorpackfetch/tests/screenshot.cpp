// Writes the progress window at half a download and the box of a download past its time limit:
//   sensorpackfetch_screenshot <folder>
// in the system's language; with LANG=zh_CN.UTF-8 the pictures are the Chinese ones ("-zh").
#include "FetchWindow.h"
#include "ossDownload.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QTest>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The catalogues the program loads (Qt's own first, as loadFetchTranslations does), from the build.
    QTranslator qtTexts, messages;
    const QString catalogues = QStringLiteral(QUILLON_BIN_FOLDER) + "/translations";
    if (qtTexts.load(QLocale::system(), "qtbase", "_", catalogues))
        QCoreApplication::installTranslator(&qtTexts);
    if (messages.load(QLocale::system(), "FetchMessages", "_", catalogues))
        QCoreApplication::installTranslator(&messages);
    const QString suffix = QLocale::system().language() == QLocale::Chinese ? "-zh" : "";

    FetchWindow window;
    window.recOSSDownloadCallbak(819200, 2457600, 4915200);
    window.show();
    QTest::qWait(300);
    bool ok = window.grab().save(folder + "/progress-half" + suffix + ".png");

    ossDownload::setDownloadLimitMs(1800000);
    QMessageBox box(QMessageBox::NoIcon, "About", downloadErrorText(ossDownload::TimeLimitCode), QMessageBox::Ok);
    box.show();
    QTest::qWait(300);
    ok = box.grab().save(folder + "/message-time-limit" + suffix + ".png") && ok;
    return ok ? 0 : 1;
}
