#pragma once
// A non-blocking device warning window with one OK button.
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class FramelessHelper;

class DeviceState : public QWidget
{
    Q_OBJECT

public:
    DeviceState(QString title, QString message, QString deviceKind, QString detail,
                QWidget *parent = nullptr);

    QString deviceKind() const { return kind; }
    QString detail() const { return detailText; }

signals:
    void SendDeviceStateClose();

public slots:
    void on_pushButton_ok_clicked();
    void on_pushButton_close_clicked();

private:
    QLabel *label = nullptr;
    QLabel *label_text = nullptr;
    QLabel *label_image = nullptr;
    QPushButton *pushButton_ok = nullptr;
    QPushButton *pushButton_close = nullptr;
    FramelessHelper *helper = nullptr;
    QString kind;
    QString detailText;
};
