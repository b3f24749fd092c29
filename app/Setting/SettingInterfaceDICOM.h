#pragma once
// PACS parameters: storage host, worklist host, this workstation, upload location and method.
// Written only by "Modify" after a confirmation; a successful write ends the program.
#include <QWidget>

namespace Ui {
class SettingInterfaceDICOM;
}

class SettingInterfaceDICOM : public QWidget
{
    Q_OBJECT
public:
    explicit SettingInterfaceDICOM(QWidget *parent = nullptr);
    ~SettingInterfaceDICOM() override;

    // The label of the own-server upload location for an edition index.
    static QString ownServerName(const QString &edition);

    void initDICOMSetting();
    bool saveDICOMSetting();

public slots:
    void ReceiveInitDICOM();

private slots:
    void on_pushButton_modify_clicked();

private:
    Ui::SettingInterfaceDICOM *ui;
};
