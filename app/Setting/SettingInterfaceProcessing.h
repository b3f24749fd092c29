#pragma once
// Image-processing defaults: enhancement, magnifier and flashlight sizes, measuring colour, the
// diagnosis tool list and the image-correction save. Changed values are written on every hide.
#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

class SettingSave;

namespace Ui {
class SettingInterfaceProcessing;
}

class SettingInterfaceProcessing : public QWidget
{
    Q_OBJECT
public:
    explicit SettingInterfaceProcessing(QWidget *parent = nullptr);
    ~SettingInterfaceProcessing() override;

    // The order in which the tool check boxes are written into the stored tool list.
    static const QList<int> &toolOrder();

    // Hands the changed values to the writers; a value the disk does not take is told once, when the
    // writer is done, and the page then shows the stored one again. False when one was refused at once.
    bool hideAndSave();
    // A failure goes into `into` when given (its caller tells it), else it is told here.
    bool WriteSettings(SettingSave *into = nullptr);

signals:
    void SendMagnifierFlash(QStringList sizes);
    void SendImageCorrection(bool &ok);

public slots:
    void ReceiveInitProcessing();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_checkBox_enhance_stateChanged(int state);
    void on_toolButton_measure_clicked();
    void on_pushButton_set_clicked();

private:
    void ReadSettings();
    void ShowSettings();
    void setMeasureColor(QColor color);

    Ui::SettingInterfaceProcessing *ui;
    QString tools;
    int enhance = 1;
    int magnifier = 1;
    int flash = 1;
    QColor storedColor;
    QColor chosenColor;
};
