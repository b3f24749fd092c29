/*
 * Signals after QWidget has handled the resize; the widget already has its new size for receivers
 * to read.
 */
#include "HVKWidget/QWidgetResize.h"

#include "ui_QWidgetResize.h"

QWidgetResize::QWidgetResize(QWidget *parent) : QWidget(parent), ui(new Ui::QWidgetResize)
{
    ui->setupUi(this);
}

QWidgetResize::~QWidgetResize()
{
    delete ui;
}

void QWidgetResize::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit SendQWidgetResize();
}
