/*
 * Two widgets that let their Qt base class finish its own resize work first and only then emit
 * their signal, so a connected slot finds that work already done.
 */
#include "Report/HVKQScrollArea.h"

HVKQScrollArea::HVKQScrollArea(QWidget *parent) : QScrollArea(parent)
{
    if (objectName().isEmpty())
        setObjectName("HVKQScrollArea");
    resize(400, 300);
}

void HVKQScrollArea::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    emit SendHVKQScrollArea_resizeEvent();
}

HVKQWidget_ScrollArea::HVKQWidget_ScrollArea(QWidget *parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName("HVKQWidget_ScrollArea");
    resize(400, 300);
}

void HVKQWidget_ScrollArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit Send_HVKQWidget_ScrollArea_resizeEvent();
}
