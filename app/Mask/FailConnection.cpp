/*
 * Builds the generated form on construction and deletes it on destruction.
 */
#include "Mask/FailConnection.h"

#include "ui_FailConnection.h"

FailConnection::FailConnection(QWidget *parent) : QWidget(parent), ui(new Ui::FailConnection)
{
    ui->setupUi(this);
}

FailConnection::~FailConnection()
{
    delete ui;
}
