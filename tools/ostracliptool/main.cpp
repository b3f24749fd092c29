/*
 * Opens the clip tool's window on the folder that holds the program.
 */
#include "Widget.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Widget w(QCoreApplication::applicationDirPath());
    w.show();
    return app.exec();
}
