#pragma once
// The small modal dialog that asks where and how chosen images are exported: a folder, a file
// name and a format. It writes no image itself; the page that opened it does on SendExportChoice.
#include <QDialog>
#include <QString>
#include <functional>

class FramelessHelper;
namespace Ui {
class Export;
}

class Export : public QDialog
{
    Q_OBJECT
public:
    Export(QString exportPath, QString fileName, QWidget *parent = nullptr);
    ~Export() override;

    // The directory chooser (an empty answer means cancelled); tests put their own in its place.
    using DirectoryAsker = std::function<QString(QWidget *parent, const QString &caption, const QString &start)>;
    static void setDirectoryAsker(DirectoryAsker asker);

signals:
    // folder (the chosen folder, "/" and the proposed name), file name, format ("DCM" for DICOM)
    void SendExportChoice(QString folder, QString fileName, QString format);

public slots:
    void on_toolButton_close_clicked();
    void on_toolButton_cancel_clicked();
    void on_pushButton_export_path_clicked();
    void on_toolButton_ok_clicked();

private:
    Ui::Export *ui;
    FramelessHelper *helper_;
    QString initialName_;
    QString defaultFormat_;
};
