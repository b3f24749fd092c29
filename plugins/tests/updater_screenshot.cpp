// Writes the updater's busy box of a download under way (its progress and its cancel button) and
// the result box of a download past its time limit:
//   updater_screenshot <folder> [zh_CN]
// in English, or in Chinese ("-zh") with zh_CN, from the built catalogues.
#include "UpdatingDialog.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool chinese = argc > 2 && QString(argv[2]) == "zh_CN";
    QTranslator translator;
    if (!translator.load(QStringLiteral(UPDATER_FOLDER) + (chinese ? "/Updater_zh_CN.qm" : "/Updater_en_US.qm")))
        return 3;
    QCoreApplication::installTranslator(&translator);
    const QString suffix = chinese ? "-zh" : "";
    auto text = [](const char *source) { return QCoreApplication::translate("Updater", source); };

    UpdatingDialog busy(text("downloading..."));
    busy.setButtonText(text("cancel"));
    busy.setText(text("downloading... %1%").arg(42));
    busy.show();
    QTest::qWait(300);
    bool ok = busy.grab().save(folder + "/downloading" + suffix + ".png");

    UpdatingDialog result(text("updating..."));
    result.showResult(text("update failed: %1").arg(text("the download did not finish within %1 seconds").arg(1800)), true);
    result.show();
    QTest::qWait(300);
    ok = result.grab().save(folder + "/result-time-limit" + suffix + ".png") && ok;
    return ok ? 0 : 1;
}
