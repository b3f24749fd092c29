#pragma once
// The report editor's scroll area and a plain widget; both announce every resize.
#include <QScrollArea>
#include <QWidget>

class HVKQScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit HVKQScrollArea(QWidget *parent = nullptr);
signals:
    void SendHVKQScrollArea_resizeEvent();

protected:
    void resizeEvent(QResizeEvent *event) override;
};

class HVKQWidget_ScrollArea : public QWidget
{
    Q_OBJECT
public:
    explicit HVKQWidget_ScrollArea(QWidget *parent = nullptr);
signals:
    void Send_HVKQWidget_ScrollArea_resizeEvent();

protected:
    void resizeEvent(QResizeEvent *event) override;
};
