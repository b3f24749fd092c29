// Writes pictures of the adult and child charts and of the tooth position popup (for the docs).
#include "languages/ShotLanguage.h"
#include "Global/Global.h"
#include "HVKWidget/adulttooth.h"
#include "HVKWidget/childtooth.h"
#include "HVKWidget/screentooth.h"

#include <QApplication>
#include <QTranslator>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

// The font and the translator are set up before the charts are built, because translated texts are
// looked up when they are set. The output folder comes from the first argument, or else the
// current directory.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    shotlanguage::programFont();
    QTranslator catalogue;
    shotlanguage::install(catalogue, QStringLiteral(QUILLON_QM_DIR));
    const QString out = shotlanguage::folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    QTemporaryDir root;
    Global::setDataRoot(root.path());
    shotlanguage::store();

    AdultTooth adult(nullptr);
    adult.setToothCode("FDI");
    adult.resize(600, 197);
    adult.show();
    adult.ReceiveToothLocation("u3_u4_u5_d14");

    ChildTooth child(nullptr);
    child.setToothCode("UNS");
    child.resize(600, 197);
    child.show();
    child.ReceiveToothLocation("u8_u9_d15");

    ScreenTooth popup(nullptr);
    popup.show();
    // Emitting pressed() selects the teeth without a mouse event, so the popup is pictured with a
    // selection.
    for (const char *id : {"pushButton_u11", "pushButton_u12"})
        emit popup.findChild<AdultTooth *>()->findChild<QPushButton *>(id)->pressed();

    // The delay lets the event loop lay out and paint the windows first. The captured locals stay
    // alive because exec() returns only after quit().
    QTimer::singleShot(400, [&] {
        adult.grab().save(out + "/adult-chart.png");
        child.grab().save(out + "/child-chart.png");
        popup.grab().save(out + "/tooth-popup.png");
        app.quit();
    });
    return app.exec();
}
