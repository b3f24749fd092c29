#include "Widget.h"

#include "FetchWindow.h"
#include "ui_Widget.h"

#include <DownloadTool.h>
#include <quillon/platform/Processes.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFileDialog>

Widget::Widget(const QString &base1, const QString &base2, QWidget *parent)
    : QWidget(parent), ui_(std::make_unique<Ui::Widget>()), base1_(base1), base2_(base2)
{
    Q_INIT_RESOURCE(dorvik);
    ui_->setupUi(this);
    setFixedSize(531, 397);
    setDownloadFolder(QCoreApplication::applicationDirPath() + "/");
}

Widget::~Widget() = default;

void Widget::setDownloadFolder(const QString &folder)
{
    downloadFolder_ = folder;
    ui_->label_setdownloadPath->setText(folder);
}

QString Widget::archivePath() const
{
    const QString name = ui_->lineEdit_SN->text() + ".zip";
    return downloadFolder_.endsWith('/') ? downloadFolder_ + name : downloadFolder_ + "/" + name;
}

QString Widget::progressText(qint64 bytesRead, qint64 totalBytes)
{
    const double percent = double(bytesRead) / double(totalBytes) * 100;
    return QString::number(percent, 'f', 2) + "%   -  " + QString::number(bytesRead / 1048576) + "MB/"
           + QString::number(totalBytes / 1048576) + "MB";
}

void Widget::startDownload(const QString &address)
{
    // Every tool stays alive until the window ends.
    auto *tool = new DownloadTool(address, downloadFolder_, this);
    connect(tool, &DownloadTool::sigDownloadFlag, this, &Widget::getsigDownloadFlag);
    connect(tool, &DownloadTool::sigProgress, this, [this](qlonglong bytesRead, qlonglong totalBytes, double) {
        const QString text = progressText(bytesRead, totalBytes);
        qDebug() << text;
        getsigDownloadProgress(text);
    });
    tool->beginDownload();
}

void Widget::on_pushButton_download_clicked()
{
    attempt_ = 0;
    startDownload(base1_ + "/dir/client/59/" + ui_->lineEdit_SN->text() + ".zip");
}

void Widget::getsigDownloadFlag(bool flag)
{
    if (flag) {
        quillon::platform::revealFile(archivePath().toStdString());
    } else if (attempt_ == 0) {
        attempt_ = 1;
        startDownload(base2_ + "/zip/" + ui_->lineEdit_SN->text() + ".zip");
    } else {
        showMessage(this, windowTitle(), "The calibration file does not exist. Please contact the manufacturer.");
    }
}

void Widget::getsigDownloadProgress(QString progress)
{
    ui_->label_DownloadProgress->setText(progress);
}

void Widget::on_pushButton_selectFile_clicked()
{
    const QString folder = QFileDialog::getExistingDirectory(this, "Select the file save path", "./",
                                                             QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        setDownloadFolder(folder);
}

void Widget::on_pushButton_openFile_clicked()
{
    quillon::platform::revealFile(archivePath().toStdString());
}
