#pragma once
// What the page pictures for the docs share: the program's font, style sheet and catalogue (the
// English one, or the Chinese one with QUILLON_SHOT_LANGUAGE=CH). Returns the output folder (the
// first argument, or the current folder; its "ch" folder for Chinese), created.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QTranslator>

#include "Main/StartUp.h"
#include "languages/ShotLanguage.h"
#include "quillon/platform/qt/FontSubstitutes.h"

inline QString prepareScreenshotApp(QApplication &app, QTranslator &english, int argc, char *argv[])
{
    quillon::platform::installFontSubstitutes();
    QFont font("Microsoft YaHei", 10);
    font.setPixelSize(13);
    QApplication::setFont(font);
    app.setStyleSheet(StartUp::applicationStyleSheet());
    shotlanguage::install(english, QStringLiteral(QUILLON_QM_DIR));
    return shotlanguage::folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
}
