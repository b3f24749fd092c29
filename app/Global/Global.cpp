#include "Global/Global.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

// The shell's pictures (Tools/shell.qrc) live in this static library: register them with the
// program as soon as it starts, before any form or style sheet names one.
static int registerShellPictures()
{
    Q_INIT_RESOURCE(shell);
    return 0;
}
static const int shellPictures = registerShellPictures();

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
