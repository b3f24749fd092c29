#include "Widget.h"

#include "FetchWindow.h"
#include "ui_Widget.h"

#include <DownloadTool.h>
#include <quillon/platform/Processes.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QShortcut>

Widget::Widget(const QString &base1, const QString &base2, QWidget *parent)
    : QWidget(parent), ui_(std::make_unique<Ui::Widget>()), base1_(base1), base2_(base2),
      wholeMs_(DownloadTool::DefaultTimeoutMs)
{
    Q_INIT_RESOURCE(dorvik);
    ui_->setupUi(this);
    setFixedSize(531, 397);
    setDownloadFolder(QCoreApplication::applicationDirPath() + "/");
    showRunning(false);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &Widget::cancelDownload);
}

Widget::~Widget()
{
    // The tools are children of the window: none may report into it while it goes.
    if (current_)
        current_->disconnect(this);
}

void Widget::setDownloadFolder(const QString &folder)
{
    downloadFolder_ = folder;
    ui_->label_setdownloadPath->setText(folder);
}

void Widget::setLimits(int wholeMs, int stallMs)
{
    if (wholeMs > 0)
        wholeMs_ = wholeMs;
    stallMs_ = stallMs;
}

bool Widget::downloading() const
{
    return current_ && current_->state() == DownloadTool::State::Running;
}

namespace {
// The serial names the archive in the download folder and on the storages: a text that is no
// serial ("../x", a '/' or an empty field) has no calibration file and writes nothing.
bool isSerial(const QString &text)
{
    static const QRegularExpression serialForm(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return serialForm.match(text).hasMatch();
}
}  // namespace

QString Widget::serial() const
{
    if (!serial_.isEmpty())
        return serial_;
    const QString typed = ui_->lineEdit_SN->text();
    return isSerial(typed) ? typed : QString();
}

QString Widget::archivePath() const
{
    const QString name = serial() + ".zip";
    return downloadFolder_.endsWith('/') ? downloadFolder_ + name : downloadFolder_ + "/" + name;
}

QString Widget::progressText(qint64 bytesRead, qint64 totalBytes)
{
    const double percent = double(bytesRead) / double(totalBytes) * 100;
    return QString::number(percent, 'f', 2) + "%   -  " + QString::number(bytesRead / 1048576) + "MB/"
           + QString::number(totalBytes / 1048576) + "MB";
}

QString Widget::timeLimitText(int wholeMs)
{
    return tr("The download did not finish within %1 seconds. Please check the network and try again.")
        .arg(wholeMs / 1000.0);
}

void Widget::showRunning(bool running)
{
    ui_->pushButton_download->setVisible(!running);
    ui_->pushButton_cancel->setVisible(running);
    // The serial of the running download is the one pressed: the field takes no edit meanwhile.
    ui_->lineEdit_SN->setReadOnly(running);
}

void Widget::startDownload(const QString &address, int wholeMs)
{
    // Every tool stays alive until the window ends.
    auto *tool = new DownloadTool(address, downloadFolder_, this);
    tool->setTimeouts(wholeMs, stallMs_);
    current_ = tool;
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
    if (downloading())
        return;
    const QString typed = ui_->lineEdit_SN->text();
    if (!isSerial(typed)) {
        showMessage(this, windowTitle(), "The calibration file does not exist. Please contact the manufacturer.");
        return;
    }
    serial_ = typed;
    attempt_ = 0;
    pressed_.start();
    showRunning(true);
    startDownload(base1_ + "/dir/client/59/" + serial_ + ".zip", wholeMs_);
}

void Widget::on_pushButton_cancel_clicked()
{
    cancelDownload();
}

void Widget::cancelDownload()
{
    if (downloading())
        current_->cancel();  // its end comes back to getsigDownloadFlag at once
}

void Widget::closeEvent(QCloseEvent *event)
{
    cancelDownload();
    QWidget::closeEvent(event);
}

void Widget::getsigDownloadFlag(bool flag)
{
    const DownloadTool::State state = current_ ? current_->state() : DownloadTool::State::Failed;
    if (flag) {
        showRunning(false);
        quillon::platform::revealFile(archivePath().toStdString());
        return;
    }
    if (state == DownloadTool::State::Cancelled) {
        showRunning(false);
        ui_->label_DownloadProgress->setText(tr("Download cancelled"));
        return;
    }
    // The bound holds for both storages together.
    const qint64 left = wholeMs_ - pressed_.elapsed();
    if (state == DownloadTool::State::TimeLimit || left <= 0) {
        showRunning(false);
        showMessage(this, windowTitle(), timeLimitText(wholeMs_));
        return;
    }
    if (attempt_ == 0) {
        attempt_ = 1;
        startDownload(base2_ + "/zip/" + serial_ + ".zip", int(left));
        return;
    }
    showRunning(false);
    showMessage(this, windowTitle(), "The calibration file does not exist. Please contact the manufacturer.");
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
    // Without an archive to show (no serial, or none downloaded under it) the folder is shown.
    const QString archive = serial().isEmpty() ? QString() : archivePath();
    quillon::platform::revealFile((QFileInfo(archive).isFile() ? archive : downloadFolder_).toStdString());
}
