/*
 * Holds one warning together with the kind and detail it was created for, which stay fixed so that
 * other code can read back what an open window is about. The constructor allocates the form and
 * the destructor deletes it.
 */
#pragma once
// A non-blocking device warning window with one OK button.
#include <QString>
#include <QWidget>

class FramelessHelper;
namespace Ui {
class DeviceState;
}

class DeviceState : public QWidget
{
    Q_OBJECT

public:
    DeviceState(QString title, QString message, QString deviceKind, QString detail,
                QWidget *parent = nullptr);
    ~DeviceState() override;

    QString deviceKind() const { return kind; }
    QString detail() const { return detailText; }

signals:
    void SendDeviceStateClose();

public slots:
    void on_pushButton_ok_clicked();
    void on_pushButton_close_clicked();

private:
    Ui::DeviceState *ui;
    FramelessHelper *helper = nullptr;
    QString kind;
    QString detailText;
};
