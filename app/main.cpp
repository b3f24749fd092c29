// Quillon: the dental X-ray imaging suite's main program.
#include <QDateTime>
#include <QFont>
#include <quillon/platform/CrashDump.h>
#include <quillon/platform/qt/FontSubstitutes.h>
#include <quillon/plugins/MainFrameData.h>
#include <quillon/plugins/QuillonPluginLoader.h>
#include <memory>
#include <vector>

#include "Global/Global.h"
#include "Main/QtSingleApplication.h"
#include "Main/StartUp.h"
#include "MainInterface/MainInterface.h"
#include "Setting/IpMacHelper.h"
#include "Setting/SettingSave.h"
#include "Setting/SettingStore.h"
#include "HVKWidget/WheelGuard.h"
#include "HVKWidget/imageinformation.h"
#include "Patient/SearchPatients.h"
#include "Report/Printing.h"
#include "Tools/BackgroundWrite.h"
#include "Tools/MyLogger.h"
#include "quillon/ImageCodecs.h"

int main(int argc, char *argv[])
{
    QtSingleApplication app(StartUp::kInstanceId, argc, argv);
    Global::setDataRoot(StartUp::getExePath(QCoreApplication::applicationFilePath()));

    const QString pluginsDir = QCoreApplication::applicationDirPath() + "/QuillonPlugin/plugins";
    MainFrameData::getInstance()->setNormalData("pluginsDir", pluginsDir.toStdString());
    QuillonPluginLoader *loader = createQuillonPluginLoader(pluginsDir.toLocal8Bit().constData());
    // Freed on every way out (the plugins it loaded stay loaded until the process ends).
    const std::unique_ptr<QuillonPluginLoader, void (*)(QuillonPluginLoader *)> loaderOwner(
        loader, [](QuillonPluginLoader *l) { destroyQuillonPluginLoader(&l); });
    QuillonPluginInterface *parvex = nullptr;
    if (loader) {
        loader->loadPlugins();
        parvex = loader->getPlugin("Parvex");
    }

    const QString message = StartUp::handOverMessage(QCoreApplication::arguments());
    // Never run beside a live instance: one that is busy (its start-up waits for the updater)
    // gets the message when it answers; one that never answers makes this start give up.
    bool running = false;
    if (app.handOver(message, StartUp::handOverBoundMs(), &running))
        return 0;
    quillon::platform::installFontSubstitutes();
    QFont font("Microsoft YaHei", 10);
    font.setPixelSize(13);
    QApplication::setFont(font);
    if (running || !app.lockFailure().isEmpty()) {
        if (running)
            StartUp::tellNoAnswer();
        else
            StartUp::tellLockFailure(app);
        BackgroundWrite::waitAtEnd();  // the settings the box read may have been made just now
        return 1;
    }

    quillon::platform::installCrashDumpFilter({"Renewer"});

    // A setting the disk did not take is told over the window the user is in.
    SettingSave::installFailureBox();
    SettingStore store;
    MyLogger::installFileLogging(store.GetLogSetting(), Global::dataRoot(), QDateTime::currentDateTime());

    if (parvex) {
        const QString language = store.GetLanguageSetting() == "CH" ? "zh_CN" : "en_US";
        parvex->execute({"Updater", (QCoreApplication::applicationDirPath() + "/AIrelease").toStdString(),
                         language.toStdString()});
    }

    // A data server that moved to another address is found again by its hardware address.
    IpMacHelper::installServiceHooks(nullptr);
    // The image details dialog moves an image to a patient chosen in the patient search.
    ImageInformation::setPatientFinder([](Service *service, Patients *patients, std::vector<QString> *guids,
                                          QString current, QWidget *parent) -> QDialog * {
        return new SearchPatients(service, patients, *guids, current, parent);
    });
    WheelGuard::install(&app);
    // The first picture the window shows or saves does not wait for the codecs to load.
    quillon::preloadImageCodecs();
    auto *window = new MainInterface(argc, argv, nullptr);
    QObject::connect(&app, &QtSingleApplication::messageReceived, window, &MainInterface::messageReceivedFromMain);
    app.setActivationWindow(window, true);
    // Print jobs an ended run of the program left held are cancelled, and the user told.
    Printing::cancelLeftJobs(window, [window](const QStringList &queues) { window->tellUnprintedReports(queues); });
    app.setStyleSheet(StartUp::applicationStyleSheet());
    MyLogger::log_qInfo("Main", message, QString());
    const int code = app.exec();
    delete window;
    // The window is gone; the settings and files handed over last (the offline store's index) are
    // put down (before a new start reads them), within the end's one bound.
    BackgroundWrite::waitAtEnd();
    StartUp::relaunchIfAsked(app);
    return code;
}
