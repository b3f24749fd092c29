// TarnCorrectionTool: checks a Tarn sensor against its correction files.
#include <QApplication>

#include "CorrectionFiles.h"
#include "Widget.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Widget window(toolRootFolder());
    window.show();
    return app.exec();
}
