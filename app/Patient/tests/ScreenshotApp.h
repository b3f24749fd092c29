#pragma once
// What the page pictures for the docs share: the program's font, style sheet and English
// catalogue. Returns the output folder (the first argument, or the current folder), created.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QTranslator>

#include "Main/StartUp.h"

inline QString prepareScreenshotApp(QApplication &app, QTranslator &english, int argc, char *argv[])
{
    QFont font("Microsoft YaHei", 10);
    font.setPixelSize(13);
    QApplication::setFont(font);
    app.setStyleSheet(StartUp::applicationStyleSheet());
    if (english.load(QStringLiteral(QUILLON_QM_DIR "/Translate_EN.qm")))
        app.installTranslator(&english);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    return out;
}
