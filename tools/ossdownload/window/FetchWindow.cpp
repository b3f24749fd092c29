#include "FetchWindow.h"

#include "ossDownload.h"
#include "ui_FetchWindow.h"

#include <quillon/platform/qt/DialogAnswers.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>

void showMessage(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    quillon::platform::DialogAnswers::report(text);
    quillon::platform::DialogAnswers::clickWhenShown(box.button(QMessageBox::Ok));
    box.exec();
}

FetchWindow::FetchWindow(QWidget *parent)
    : QWidget(parent), ui_(std::make_unique<Ui::FetchWindow>()), download_(new ossDownload)
{
    ui_->setupUi(this);
    setObjectName("Widget");
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint);
    ui_->progressBar->setValue(0);
    connect(download_, &ossDownload::ossDownloadCallback, this, &FetchWindow::recOSSDownloadCallbak);
}

FetchWindow::~FetchWindow()
{
    download_->wait();
    delete download_;
}

QProgressBar *FetchWindow::progressBar() const
{
    return ui_->progressBar;
}

int FetchWindow::percent(long transfered, long total)
{
    if (total <= 0)
        return -1;
    return int(qint64(transfered) * 100 / qint64(total));
}

void FetchWindow::recOSSDownloadCallbak(unsigned, long transfered, long total)
{
    const int value = percent(transfered, total);
    if (value >= 0)
        ui_->progressBar->setValue(value);
}

void FetchWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    QCoreApplication::quit();
}
