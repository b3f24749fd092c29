#pragma once
// The program's message box for notices (mode 0) and yes/no questions (mode 1; mode 2 keeps
// the confirm button disabled for a three-second countdown). The answer comes back only by
// SendResult; the box never closes itself.
#include <QDialog>
#include <QString>

#include "Wifi/TCPCliSendCommand.h"

class QLabel;
class QPushButton;
class QTimer;
class QWidget;
class FramelessHelper;

class CustomizeQMessageBox : public QDialog
{
    Q_OBJECT

public:
    CustomizeQMessageBox(QWidget *parent, QString title, QString message, int buttonMode,
                         QString source, TCPCliSendCommand command);
    ~CustomizeQMessageBox() override;

signals:
    void SendResult(QString result, QString source, TCPCliSendCommand command);

public slots:
    void on_pushButton_yes_clicked();
    void on_pushButton_no_clicked();
    void on_pushButton_close_clicked();
    void TimerTimeOut();

private:
    void buildForm();
    void answer(const QString &result);

    QWidget *widget_report = nullptr;
    QWidget *widget_process = nullptr;
    QLabel *label_image = nullptr;
    QLabel *label_text = nullptr;
    QWidget *widget_title = nullptr;
    QPushButton *pushButton_close = nullptr;
    QLabel *label = nullptr;
    QWidget *widget_button = nullptr;
    QPushButton *pushButton_yes = nullptr;
    QPushButton *pushButton_no = nullptr;

    FramelessHelper *helper = nullptr;
    int buttonMode = 0;
    TCPCliSendCommand command;
    QTimer *timer = nullptr;
    int remaining = 3;
    QString savedYesText;
    QString source;
    QString title;
};
