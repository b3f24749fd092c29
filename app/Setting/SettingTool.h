#pragma once
// The settings page's entry in the main window's tool area: an empty strip.
#include <QWidget>

namespace Ui {
class SettingTool;
}

class SettingTool : public QWidget
{
    Q_OBJECT
public:
    explicit SettingTool(QWidget *parent = nullptr);
    ~SettingTool() override;

private:
    Ui::SettingTool *ui;
};
