// ExposureTool: sets up the automatic exposure control of one detector through the SDK core.
#include <QApplication>

#include "ExposureStyle.h"
#include "ServiceToolDlg.h"
#include "fpd/Log.h"

int main(int argc, char *argv[]) {
    CLog log(u"ExposureTool.log");
    exposuretool::CServiceToolApp app(&log);
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ExposureTool"));
    exposuretool::ApplyExposureStyle(qapp);
    log.info(u"%s", std::string(82, '='));
    exposuretool::CServiceToolDlg dialog(app);
    dialog.exec();
    return 0;
}
