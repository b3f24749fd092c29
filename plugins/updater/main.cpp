/*
 * Checks the arguments and the client's plugin.json, then runs one update check and exits. The
 * exit code tells only whether the check could start: 0 is returned whatever the check led to.
 */
#include "Updater.h"

#include <quillon/platform/qt/DialogAnswers.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTranslator>

namespace DialogAnswers = quillon::platform::DialogAnswers;

namespace {

void warn(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, "warning", text, QMessageBox::Ok);
    DialogAnswers::report(text);
    DialogAnswers::clickWhenShown(box.button(QMessageBox::Ok));
    box.exec();
}

}  // namespace

// Updater <AI client folder> <language: "zh_CN" or other>
int main(int argc, char *argv[])
{
    if (argc < 3)
        return -1;
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const QString clientFolder = args.at(1);

    QFile description(QString("%1/plugin.json").arg(clientFolder));
    if (!description.exists()) {
        warn("Ai Diagnosis client plugin.json is missing");
        return -2;
    }
    description.open(QIODevice::ReadOnly);
    const QJsonDocument document = QJsonDocument::fromJson(description.readAll());
    if (!document.isObject()) {
        warn("Ai Diagnosis client plugin.json is broken");
        return -3;
    }

    QTranslator translator;
    // Relative names are looked up from the working directory. If loading fails, the texts stay as
    // written in the source.
    if (translator.load(args.at(2) == "zh_CN" ? "Updater_zh_CN.qm" : "Updater_en_US.qm"))
        app.installTranslator(&translator);

    // A missing "version" gives an empty text, which counts as older than every version.
    Updater updater(clientFolder, document.object().value("version").toString());
    // No app.exec() is needed: the dialogs run their own event loops.
    updater.checkUpdate();
    return 0;
}
