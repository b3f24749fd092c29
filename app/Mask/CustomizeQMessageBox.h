#pragma once
// The program's message box for notices (mode 0) and yes/no questions (mode 1; mode 2 keeps
// the confirm button disabled for a three-second countdown). The answer comes back only by
// SendResult; the box never closes itself.
#include <QDialog>
#include <QMessageBox>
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
    // The button Return presses: QMessageBox::Yes (the confirm button) or QMessageBox::No. Every
    // question names it; Escape and the close button answer nothing, as No does.
    void setDefaultButton(QMessageBox::StandardButton button);
    // From now on the close button answers nothing, as Escape does (it answers "No" otherwise): for a
    // caller that reads a box closed unanswered as "not now".
    void setCloseAsEscape() { closeAsEscape = true; }

    // A frameless window gets no place from the window manager (it lands in the screen's corner):
    // from now on it opens centred on its parent's window (on the active window, or the screen,
    // when it has none), kept on that screen. Every box does this for itself.
    static void centreWhenShown(QWidget *window);
    // The top-left corner that centres a window of that size on the area, kept within the screen.
    static QPoint centredCorner(const QSize &size, const QRect &area, const QRect &screen);
    // The window a box made over parent shows over: parent's own window while it is shown, else
    // the window the user is in (the open modal dialog, the nearest shown window above parent,
    // the active window, another shown window), never a hidden one; null when none is shown.
    static QWidget *shownOwner(QWidget *parent, const QWidget *box = nullptr);
    // Every box open now stays above a window of its own kept on top (the lost-server box) while
    // that one is shown; a box shown meanwhile does this itself.
    static void liftOpenBoxes();

    void setVisible(bool visible) override;

signals:
    void SendResult(QString result, QString source, TCPCliSendCommand command);

public slots:
    void on_pushButton_yes_clicked();
    void on_pushButton_no_clicked();
    void on_pushButton_close_clicked();
    void TimerTimeOut();

private:
    void answer(const QString &result);
    void fitText();

    Ui::CustomizeQMessageBox *ui;
    FramelessHelper *helper = nullptr;
    int buttonMode = 0;
    bool closeAsEscape = false;
    TCPCliSendCommand command;
    QTimer *timer = nullptr;
    int remaining = 3;
    QString savedYesText;
    QString source;
    QString title;
};
