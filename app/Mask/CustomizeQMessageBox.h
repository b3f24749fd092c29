#pragma once
// The program's message box for notices (mode 0) and yes/no questions (mode 1; mode 2 keeps
// the confirm button disabled for a three-second countdown). The answer comes back only by
// SendResult; the box never closes itself.
#include <QDialog>
#include <QString>

#include "Wifi/TCPCliSendCommand.h"

class QTimer;
class QWidget;
class FramelessHelper;
namespace Ui {
class CustomizeQMessageBox;
}

class CustomizeQMessageBox : public QDialog
{
    Q_OBJECT

public:
    CustomizeQMessageBox(QWidget *parent, QString title, QString message, int buttonMode,
                         QString source, TCPCliSendCommand command);
    ~CustomizeQMessageBox() override;

    // Another text for the confirm button (a notice reads "OK"); not while a countdown runs.
    void setConfirmText(const QString &text);

signals:
    void SendResult(QString result, QString source, TCPCliSendCommand command);

public slots:
    void on_pushButton_yes_clicked();
    void on_pushButton_no_clicked();
    void on_pushButton_close_clicked();
    void TimerTimeOut();

private:
    void answer(const QString &result);

    Ui::CustomizeQMessageBox *ui;
    FramelessHelper *helper = nullptr;
    int buttonMode = 0;
    TCPCliSendCommand command;
    QTimer *timer = nullptr;
    int remaining = 3;
    QString savedYesText;
    QString source;
    QString title;
};
