#include "Report/IconQLabel.h"

IconQLabel::IconQLabel(QWidget *parent) : QLabel(parent)
{
    if (objectName().isEmpty())
        setObjectName("IconQLabel");
    resize(124, 44);
    setWindowTitle(QString());
}

void IconQLabel::setContent(const QString &text)
{
    content_ = text;
    setText(text);
}

void IconQLabel::setShown(bool shown)
{
    shown_ = shown ? 1 : 0;
    setText(shown ? content_ : QString());
}
