#include "Mask/CustomizeQMessageBox.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "Tools/FramelessHelper.h"

namespace {
const int commandTypeId = qRegisterMetaType<TCPCliSendCommand>("TCPCliSendCommand");
}

CustomizeQMessageBox::CustomizeQMessageBox(QWidget *parent, QString titleText, QString message,
                                           int mode, QString sourceName, TCPCliSendCommand cmd)
    : QDialog(parent), buttonMode(mode), command(cmd), source(sourceName), title(titleText)
{
    buildForm();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);

    helper = FramelessHelper::attachDialog(this, widget_title->height(), this);

    if (title == "Error")
        title = tr("Tips");
    label->setText(title);
    label_text->setText(message);

    pushButton_yes->show();
    if (buttonMode == 0) {
        pushButton_no->hide();
    } else if (buttonMode == 1) {
        pushButton_no->show();
    } else if (buttonMode == 2) {
        pushButton_no->show();
        pushButton_yes->setEnabled(false);
        savedYesText = pushButton_yes->text().trimmed();
        pushButton_yes->setText(savedYesText + "(" + QString::number(remaining) + "s)");
        timer = new QTimer(this);
        timer->setInterval(1000);
        connect(timer, &QTimer::timeout, this, &CustomizeQMessageBox::TimerTimeOut);
        timer->start();
    }
    label_image->setStyleSheet(buttonMode == 0
        ? "QLabel#label_image{border-image:url(:/images/diagnose/qmessagebox_0.png);}"
        : "QLabel#label_image{border-image:url(:/images/diagnose/qmessagebox_1.png);}");
}

CustomizeQMessageBox::~CustomizeQMessageBox()
{
    if (timer) {
        timer->stop();
        delete timer;
    }
}

void CustomizeQMessageBox::buildForm()
{
    setObjectName("CustomizeQMessageBox");
    resize(551, 200);
    setWindowTitle("Dialog");

    widget_report = new QWidget(this);
    widget_report->setObjectName("widget_report");
    widget_report->setGeometry(0, 36, 551, 121);
    widget_process = new QWidget(widget_report);
    widget_process->setObjectName("widget_process");
    widget_process->setGeometry(9, 9, 541, 101);
    label_image = new QLabel(widget_process);
    label_image->setObjectName("label_image");
    label_image->setGeometry(18, 27, 41, 41);
    label_text = new QLabel("Please check IO sensor connection", widget_process);
    label_text->setObjectName("label_text");
    label_text->setGeometry(78, 37, 461, 31);

    widget_title = new QWidget(this);
    widget_title->setObjectName("widget_title");
    widget_title->setGeometry(0, 0, 551, 36);
    widget_title->setFixedHeight(36);
    widget_title->setMaximumWidth(1677);
    pushButton_close = new QPushButton(widget_title);
    pushButton_close->setObjectName("pushButton_close");
    pushButton_close->setGeometry(523, 4, 20, 31);
    pushButton_close->setIcon(QIcon(":/diagnose/images/diagnose/clear.png"));
    pushButton_close->setIconSize(QSize(61, 31));
    label = new QLabel("Tips", widget_title);
    label->setObjectName("label");
    label->setGeometry(12, 10, 411, 16);
    label->setFont(QFont("Consolas", 11));

    widget_button = new QWidget(this);
    widget_button->setObjectName("widget_button");
    widget_button->setGeometry(0, 157, 551, 41);
    widget_button->setFixedHeight(41);
    widget_button->setMaximumWidth(1677);
    pushButton_yes = new QPushButton("Yes", widget_button);
    pushButton_yes->setObjectName("pushButton_yes");
    pushButton_yes->setGeometry(210, 5, 101, 31);
    pushButton_yes->setFont(QFont("Consolas"));
    pushButton_yes->setFocusPolicy(Qt::NoFocus);
    pushButton_no = new QPushButton("No", widget_button);
    pushButton_no->setObjectName("pushButton_no");
    pushButton_no->setGeometry(320, 5, 101, 31);
    pushButton_no->setFont(QFont("Consolas"));
    pushButton_no->setFocusPolicy(Qt::NoFocus);

    QMetaObject::connectSlotsByName(this);
}

void CustomizeQMessageBox::TimerTimeOut()
{
    remaining -= 1;
    pushButton_yes->setText(savedYesText + "(" + QString::number(remaining) + "s)");
    if (remaining <= 0) {
        pushButton_yes->setEnabled(true);
        pushButton_yes->setText(savedYesText);
        if (timer)
            timer->stop();
    }
}

void CustomizeQMessageBox::answer(const QString &result)
{
    if (buttonMode != 0)
        emit SendResult(result, source, command);
    close();
}

void CustomizeQMessageBox::on_pushButton_yes_clicked()
{
    answer("Yes");
}

void CustomizeQMessageBox::on_pushButton_no_clicked()
{
    answer("No");
}

void CustomizeQMessageBox::on_pushButton_close_clicked()
{
    answer("No");
}
