/*
 * Answers Qt Designer's questions about the slot widget with fixed strings and empty values, and
 * builds a new FMShowImage for each createWidget call. The only state is the flag that initialize
 * sets.
 */
#include "tilvane.h"

#include "fmshowimage.h"

#include <QIcon>

Tilvane::Tilvane(QObject *parent) : QObject(parent) {}

void Tilvane::initialize(QDesignerFormEditorInterface *)
{
    if (m_initialized)
        return;
    m_initialized = true;
}

bool Tilvane::isInitialized() const { return m_initialized; }

// The widget becomes a child of parent, which then deletes it; a null parent leaves it with the
// caller.
QWidget *Tilvane::createWidget(QWidget *parent) { return new FMShowImage(parent); }

QString Tilvane::name() const { return QStringLiteral("FMShowImage"); }

QString Tilvane::group() const { return QString(); }

QIcon Tilvane::icon() const { return QIcon(); }

QString Tilvane::toolTip() const { return QString(); }

QString Tilvane::whatsThis() const { return QString(); }

bool Tilvane::isContainer() const { return false; }

QString Tilvane::domXml() const
{
    return QStringLiteral("<widget class=\"FMShowImage\" name=\"fMShowImage\">\n</widget>\n");
}

QString Tilvane::includeFile() const { return QStringLiteral("fmshowimage.h"); }

QString Tilvane::codeTemplate() const { return QString(); }
