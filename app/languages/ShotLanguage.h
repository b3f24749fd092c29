#pragma once
// The interface language of the pictures that the screenshot programs write for the docs:
// QUILLON_SHOT_LANGUAGE=CH gives the Chinese interface, anything else the English one. The
// Chinese pictures go into a "ch" folder beside the English ones, under the same names.
#include <QCoreApplication>
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QLocale>
#include <QString>
#include <QTranslator>

#include "Setting/SettingStore.h"
#include "quillon/platform/qt/FontSubstitutes.h"

namespace shotlanguage {

// The program's own font, as its start-up sets it, with the families mapped to the installed fonts.
inline void programFont()
{
    quillon::platform::installFontSubstitutes();
    QFont font(QStringLiteral("Microsoft YaHei"), 10);
    font.setPixelSize(13);
    QApplication::setFont(font);
}

// "CH" or "EN".
inline QString code()
{
    return qEnvironmentVariable("QUILLON_SHOT_LANGUAGE").compare(QLatin1String("CH"), Qt::CaseInsensitive) == 0
               ? QStringLiteral("CH")
               : QStringLiteral("EN");
}

// The folder for the pictures: the given one, or its "ch" folder for Chinese; created. For Chinese
// the pictures show a workstation whose system language is Chinese: dates and numbers in its
// local forms.
inline QString folder(const QString &english)
{
    const bool chinese = code() == QLatin1String("CH");
    if (chinese)
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QString out = chinese ? english + "/ch" : english;
    QDir().mkpath(out);
    return out;
}

// Loads the main program's catalogue of the language from the folder of the built catalogues and
// installs it.
inline bool install(QTranslator &translator, const QString &catalogues)
{
    if (!translator.load(catalogues + "/Translate_" + code() + ".qm"))
        return false;
    QCoreApplication::installTranslator(&translator);
    return true;
}

// Stores the language in the current data root's settings, as the basic settings page does, so
// that the pages that read it (names, dates, help pictures) follow it.
inline void store()
{
    SettingStore settings;
    settings.GetLanguageSetting();
    settings.UpdateLanguageSetting(code());
    settings.GetLanguageSetting();
}

}  // namespace shotlanguage
