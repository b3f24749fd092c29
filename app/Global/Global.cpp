#include "Global/Global.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTranslator>
#include <QtGlobal>

// The program's pictures live in this static library: register them as soon as the program
// starts, before any form or style sheet names one (the shell also shows the patient pictures
// of the full-mouth and image details resources).
static int registerPictures()
{
    Q_INIT_RESOURCE(shell);
    Q_INIT_RESOURCE(fullmouth);
    Q_INIT_RESOURCE(imagedetails);
    Q_INIT_RESOURCE(hvktooth);
    Q_INIT_RESOURCE(patient);
    Q_INIT_RESOURCE(setting);
    return 0;
}
static const int pictures = registerPictures();

namespace Global {

namespace {
QMutex &mutex()
{
    static QMutex m;
    return m;
}
QString g_dataRoot;
QStringList g_languages;
int g_languageIndex = 0;
QStringList g_questions;
}  // namespace

QString dataRoot()
{
    QMutexLocker lock(&mutex());
    return g_dataRoot;
}

void setDataRoot(const QString &root)
{
    QMutexLocker lock(&mutex());
    g_dataRoot = root;
}

QString dataPath(const QString &relative)
{
    const QString root = dataRoot();
    if (!root.isEmpty())
        return root + relative;
    QString rel = relative;
    while (rel.startsWith('/'))
        rel.remove(0, 1);
    return rel;
}

QString loadCatalogue(QTranslator &translator, const QString &language)
{
    for (const QString &code : {language, QStringLiteral("EN")}) {
        if (translator.load(dataPath("/languages/Translate_" + code + ".qm")))
            return code;
    }
    return QString();
}

QStringList languageList()
{
    QMutexLocker lock(&mutex());
    return g_languages;
}

void setLanguageList(const QStringList &codes)
{
    QMutexLocker lock(&mutex());
    g_languages = codes;
}

int languageIndex()
{
    QMutexLocker lock(&mutex());
    return g_languageIndex;
}

void setLanguageIndex(int index)
{
    QMutexLocker lock(&mutex());
    g_languageIndex = index;
}

QStringList securityQuestions()
{
    QMutexLocker lock(&mutex());
    return g_questions;
}

void setSecurityQuestions(const QStringList &questions)
{
    QMutexLocker lock(&mutex());
    g_questions = questions;
}

}  // namespace Global
