#include "Mask/DeviceState.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "Tools/FramelessHelper.h"

DeviceState::DeviceState(QString title, QString message, QString deviceKind, QString detail,
                         QWidget *parent)
    : QWidget(parent), kind(deviceKind), detailText(detail)
{
    setObjectName("DeviceState");
    resize(551, 198);
    setAutoFillBackground(false);

    auto *widget_title = new QWidget(this);
    widget_title->setObjectName("widget_title");
    widget_title->setGeometry(0, 0, 551, 36);
    widget_title->setFixedHeight(36);
    widget_title->setMaximumWidth(1677);
    pushButton_close = new QPushButton(widget_title);
    pushButton_close->setObjectName("pushButton_close");
    pushButton_close->setGeometry(523, 4, 20, 31);
    pushButton_close->setIcon(QIcon(":/diagnose/images/diagnose/clear.png"));
    pushButton_close->setIconSize(QSize(61, 31));
    label = new QLabel("WARNING", widget_title);
    label->setObjectName("label");
    label->setGeometry(12, 10, 401, 16);

    auto *widget_report = new QWidget(this);
    widget_report->setObjectName("widget_report");
    widget_report->setGeometry(0, 36, 551, 121);
    auto *widget_process = new QWidget(widget_report);
    widget_process->setObjectName("widget_process");
    widget_process->setGeometry(9, 9, 541, 101);
    label_image = new QLabel(widget_process);
    label_image->setObjectName("label_image");
    label_image->setGeometry(18, 27, 41, 41);
    label_image->setStyleSheet("QLabel#label_image{border-image:url(:/images/diagnose/qmessagebox_0.png);}");
    label_text = new QLabel("Please check IO sensor connection", widget_process);
    label_text->setObjectName("label_text");
    label_text->setGeometry(78, 37, 461, 31);

    auto *widget_button = new QWidget(this);
    widget_button->setObjectName("widget_button");
    widget_button->setGeometry(0, 157, 551, 41);
    widget_button->setFixedHeight(41);
    widget_button->setMaximumWidth(1677);
    pushButton_ok = new QPushButton("OK", widget_button);
    pushButton_ok->setObjectName("pushButton_ok");
    pushButton_ok->setGeometry(140, 0, 261, 31);
    pushButton_ok->setFocusPolicy(Qt::NoFocus);
    setTabOrder(pushButton_ok, pushButton_close);
    QMetaObject::connectSlotsByName(this);

    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    helper = FramelessHelper::attachDialog(this, widget_title->height(), this);

    label->setText(title);
    label_text->setText(message);
    pushButton_ok->setFocus();
}

void DeviceState::on_pushButton_ok_clicked()
{
    close();
}

void DeviceState::on_pushButton_close_clicked()
{
    close();
}
