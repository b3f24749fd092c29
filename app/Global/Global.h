#pragma once
// Process-wide values of the main program.
#include <QString>
#include <QStringList>

class QTranslator;

namespace Global {

// The folder that holds the program file; empty until start-up sets it.
QString dataRoot();
void setDataRoot(const QString &root);

// A path of the data root: dataRoot() + relative when the root is set, else the relative
// path without its leading '/' (resolved against the current directory).
QString dataPath(const QString &relative);

// Language codes of this edition and the position of the current one.
QStringList languageList();
void setLanguageList(const QStringList &codes);
int languageIndex();
void setLanguageIndex(int index);

// Loads the program's catalogue of a language ("/languages/Translate_<code>.qm"); a language
// with no catalogue of its own gets the English one, as the source texts are partly Chinese and
// partly English. Returns the code of the catalogue loaded, empty when none loads.
QString loadCatalogue(QTranslator &translator, const QString &language);

// The security-question texts shown by the registration and password-reset dialogs.
QStringList securityQuestions();
void setSecurityQuestions(const QStringList &questions);

}  // namespace Global
