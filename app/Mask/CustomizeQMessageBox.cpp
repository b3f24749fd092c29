#include "Mask/CustomizeQMessageBox.h"

#include <QTimer>

#include "Tools/FramelessHelper.h"
#include "ui_CustomizeQMessageBox.h"

namespace {
const int commandTypeId = qRegisterMetaType<TCPCliSendCommand>("TCPCliSendCommand");
}

CustomizeQMessageBox::CustomizeQMessageBox(QWidget *parent, QString titleText, QString message,
                                           int mode, QString sourceName, TCPCliSendCommand cmd)
    : QDialog(parent), ui(new Ui::CustomizeQMessageBox), buttonMode(mode), command(cmd), source(sourceName),
      title(titleText)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);

    helper = FramelessHelper::attachDialog(this, ui->widget_title->height(), this);

    if (title == "Error")
        title = tr("Tips");
    ui->label->setText(title);
    setWindowTitle(title);
    ui->label_text->setText(message);

    ui->pushButton_yes->show();
    if (buttonMode == 0) {
        ui->pushButton_no->hide();
    } else if (buttonMode == 1) {
        ui->pushButton_no->show();
    } else if (buttonMode == 2) {
        ui->pushButton_no->show();
        ui->pushButton_yes->setEnabled(false);
        savedYesText = ui->pushButton_yes->text().trimmed();
        ui->pushButton_yes->setText(savedYesText + "(" + QString::number(remaining) + "s)");
        timer = new QTimer(this);
        timer->setInterval(1000);
        connect(timer, &QTimer::timeout, this, &CustomizeQMessageBox::TimerTimeOut);
        timer->start();
    }
    ui->label_image->setProperty("notice", buttonMode == 0);
}

CustomizeQMessageBox::~CustomizeQMessageBox()
{
    if (timer) {
        timer->stop();
        delete timer;
    }
    delete ui;
}

void CustomizeQMessageBox::setConfirmText(const QString &text)
{
    if (!timer)
        ui->pushButton_yes->setText(text);
}

void CustomizeQMessageBox::TimerTimeOut()
{
    remaining -= 1;
    ui->pushButton_yes->setText(savedYesText + "(" + QString::number(remaining) + "s)");
    if (remaining <= 0) {
        ui->pushButton_yes->setEnabled(true);
        ui->pushButton_yes->setText(savedYesText);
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
