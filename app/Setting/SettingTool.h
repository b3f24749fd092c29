#pragma once
// The settings tool bar.
#include <QWidget>

class SettingTool : public QWidget
{
    Q_OBJECT
public:
    explicit SettingTool(QWidget *parent = nullptr) : QWidget(parent) { setObjectName("SettingTool"); }
};
