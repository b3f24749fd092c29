#pragma once
// The settings tool bar.
#include "MainInterface/ShellPage.h"

class SettingTool : public ShellPage
{
    Q_OBJECT
public:
    explicit SettingTool(QWidget *parent = nullptr) : ShellPage(parent) { setObjectName("SettingTool"); }
};
