#pragma once
// PACS parameters: storage host, worklist host, this workstation, upload location and method.
// Written only by "Modify" after a confirmation, and only with ports of 1 to 65535 and AE titles
// of the DICOM repertoire (both may be empty); a successful write restarts the program, one that
// cannot be stored says why and the page shows the stored values.
#include <QWidget>

class SettingSave;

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
    // At most 16 characters of printable ASCII without "\" (empty too).
    static bool validAeTitle(const QString &title);

    void initDICOMSetting();
    // A failure with its reason goes into save when given, else it is told here.
    bool saveDICOMSetting(SettingSave *save = nullptr);

public slots:
    void ReceiveInitDICOM();

private slots:
    void on_pushButton_modify_clicked();

private:
    // Why the entered ports and AE titles cannot be stored; empty when they can.
    QString entryProblem() const;

    Ui::SettingInterfaceDICOM *ui;
};
