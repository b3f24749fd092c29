/*
 * Stores the widget; the base openManager opens nothing and answers true, even from the
 * constructor, where no override is reached.
 */
#include "Twain/QTwainInterface.h"

QTwainInterface::QTwainInterface(QWidget *parent) : QObject(nullptr), widget(parent)
{
    if (parent != nullptr)
        QTwainInterface::openManager();
}

QTwainInterface::~QTwainInterface() = default;

void QTwainInterface::setParentWidget(QWidget *parent)
{
    widget = parent;
}

bool QTwainInterface::openManager()
{
    return true;
}
