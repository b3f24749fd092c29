/*
 * Fills the generated form with the caller's title and message and makes it a frameless window
 * that blocks its parent windows but not the rest of the program. Both buttons simply close it.
 * Kind and detail are stored, not shown.
 */
#include "Mask/DeviceState.h"

#include "Tools/FramelessHelper.h"
#include "ui_DeviceState.h"

DeviceState::DeviceState(QString title, QString message, QString deviceKind, QString detail,
                         QWidget *parent)
    : QWidget(parent), ui(new Ui::DeviceState), kind(deviceKind), detailText(detail)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    helper = FramelessHelper::attachDialog(this, ui->widget_title->height(), this);

    ui->label->setText(title);
    ui->label_text->setText(message);
    ui->pushButton_ok->setFocus();
}

DeviceState::~DeviceState()
{
    delete ui;
}

void DeviceState::on_pushButton_ok_clicked()
{
    close();
}

void DeviceState::on_pushButton_close_clicked()
{
    close();
}
