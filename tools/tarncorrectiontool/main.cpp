// TarnCorrectionTool: checks a Tarn sensor against its correction files.
#include <QApplication>

#include "CorrectionFiles.h"
#include "Widget.h"
#include "quillon/ImageCodecs.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    quillon::preloadImageCodecs();
    Widget window(toolRootFolder());
    window.show();
    return app.exec();
}
