// Quillon: the dental X-ray imaging suite's main program.
#include "Global/Global.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Global::setDataRoot(QCoreApplication::applicationDirPath());
    QLabel label(QStringLiteral("Quillon"));
    label.show();
    return app.exec();
}
