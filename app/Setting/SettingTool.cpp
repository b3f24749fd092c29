#include "Setting/SettingTool.h"

#include "ui_SettingTool.h"

SettingTool::SettingTool(QWidget *parent) : QWidget(parent), ui(new Ui::SettingTool)
{
    ui->setupUi(this);
}

SettingTool::~SettingTool()
{
    delete ui;
}
