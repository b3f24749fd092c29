/*
 * Shows a batch's text and percentage, and turns the Cancel button, Escape and closing the window
 * into one cancel request. The cancelled flag is never cleared, so cancelRequested goes out at
 * most once per window. Nothing here hides the window; whoever runs the batch does.
 */
#include "Mask/BatchProgress.h"

#include "Tools/DialogKeys.h"
#include "Tools/FramelessHelper.h"
#include "ui_BatchProgress.h"

BatchProgress::BatchProgress(QWidget *parent) : QDialog(parent), ui(new Ui::BatchProgress)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    helper = FramelessHelper::attachDialog(this, ui->progressBar->y(), this);
    // Return must not cancel by accident; Escape does (reject).
    DialogKeys::setMainButton(this, nullptr);
    ui->pushButton_cancel->setText(tr("Cancel"));
    ui->progressBar->setRange(0, 100);
    ui->progressBar->setValue(0);
}

BatchProgress::~BatchProgress()
{
    delete ui;
}

QString BatchProgress::text() const
{
    return ui->label_text->text();
}

int BatchProgress::value() const
{
    return ui->progressBar->value();
}

void BatchProgress::setText(const QString &text)
{
    ui->label_text->setText(text);
}

void BatchProgress::setValue(int value)
{
    ui->progressBar->setValue(value);
}

void BatchProgress::on_pushButton_cancel_clicked()
{
    if (cancelled)
        return;
    // Set before the signal, so a slot that reads cancelAsked() already gets true.
    cancelled = true;
    ui->pushButton_cancel->setEnabled(false);
    ui->label_text->setText(tr("Cancelling..."));
    emit cancelRequested();
}

void BatchProgress::reject()
{
    // QDialog::reject() is not called, as it would hide the window while a step still runs.
    on_pushButton_cancel_clicked();
}
