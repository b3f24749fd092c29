// Stands in for the AI analysis client in tests: writes its arguments and working folder to
// "handover.json" in its working folder, shows a window titled "Brevant", and quits when a
// file named "quit" appears in that folder.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QJsonArray args;
    for (const QString &a : app.arguments().mid(1))
        args.append(a);
    QSaveFile out(QDir::current().filePath("handover.json"));
    if (!out.open(QIODevice::WriteOnly))
        return 2;
    out.write(QJsonDocument(QJsonObject{{"arguments", args}, {"folder", QDir::currentPath()}}).toJson());
    if (!out.commit())
        return 2;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Brevant"));
    window.resize(320, 200);
    window.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [] {
        if (QFile::exists(QDir::current().filePath("quit")))
            QCoreApplication::quit();
    });
    poll.start(50);
    return app.exec();
}
