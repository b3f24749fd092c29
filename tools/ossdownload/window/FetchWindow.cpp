/*
 * Shows a running download as a small frameless window and turns its result codes into translated
 * messages. The window owns the download thread, whose progress signals are queued to the window's
 * thread and move the bar. The cancel button and Escape cancel the download and close the window,
 * and closing it by other means cancels as well and ends the application's event loop. The
 * destructor then waits for the thread before it deletes it. Setting the download information and
 * starting the thread are left to the caller, through download().
 */
#include "FetchWindow.h"

#include "ossDownload.h"
#include "ui_FetchWindow.h"

#include <quillon/platform/qt/DialogAnswers.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTranslator>

QString downloadErrorText(const QString &code)
{
    // The table keeps the source texts, merely marked for the translation tools. They are
    // translated at each call, so translators installed after the first call still take effect.
    static const struct {
        const char *code;
        const char *text;
    } texts[] = {
        {"NoSuchKey", QT_TRANSLATE_NOOP("FetchMessages", "The package does not exist in the storage.")},
        {"NoSuchBucket", QT_TRANSLATE_NOOP("FetchMessages", "The storage holds no bucket of this name.")},
        {"InvalidAccessKeyId",
         QT_TRANSLATE_NOOP("FetchMessages", "The storage does not know the access key of this installation.")},
        {"SignatureDoesNotMatch",
         QT_TRANSLATE_NOOP("FetchMessages", "The storage refused the access key secret of this installation.")},
        {"AccessDenied", QT_TRANSLATE_NOOP("FetchMessages", "The storage refused access to the package.")},
        {"InvalidEndpoint",
         QT_TRANSLATE_NOOP("FetchMessages", "The storage address of this installation is not an http or https address.")},
        {"NetworkScopeRefused",
         QT_TRANSLATE_NOOP("FetchMessages", "The storage address lies outside the network this workstation may reach.")},
        {"InvalidArgument",
         QT_TRANSLATE_NOOP("FetchMessages", "The storage address, the bucket or the package name is not set.")},
        {"InvalidResponse", QT_TRANSLATE_NOOP("FetchMessages", "The storage sent an answer that cannot be used.")},
        {"InvalidRange", QT_TRANSLATE_NOOP("FetchMessages", "The storage refused the request.")},
        {"InvalidRequest", QT_TRANSLATE_NOOP("FetchMessages", "The storage refused the request.")},
        {"UnexpectedRedirect", QT_TRANSLATE_NOOP("FetchMessages", "The storage sent the request elsewhere.")},
        {"UnexpectedStatus", QT_TRANSLATE_NOOP("FetchMessages", "The storage gave an unexpected answer.")},
        {"FileError", QT_TRANSLATE_NOOP("FetchMessages", "The package could not be written to the target folder.")},
        {"DiskFull", QT_TRANSLATE_NOOP("FetchMessages", "There is not enough disk space for the package in the target folder.")},
        {"ObjectChanged",
         QT_TRANSLATE_NOOP("FetchMessages", "The package was replaced in the storage during the download. Please try again.")},
        {"null", QT_TRANSLATE_NOOP("FetchMessages", "Poor network")},
    };
    // Handled before the table because its text carries a number: a limit of 1800000 ms reads as
    // 1800 seconds, and 1500 ms as 1.5.
    if (code == QLatin1String(ossDownload::TimeLimitCode))
        return QCoreApplication::translate("FetchMessages",
                                           "The download did not finish within %1 seconds. Please check the network "
                                           "and try again.")
            .arg(ossDownload::downloadLimitMs() / 1000.0);
    for (const auto &entry : texts)
        if (code == QLatin1String(entry.code))
            return QCoreApplication::translate("FetchMessages", entry.text);
    // A code without an entry is shown as it is, so that the user can still report it.
    return QCoreApplication::translate("FetchMessages", "The download failed (%1).").arg(code);
}

void loadFetchTranslations()
{
    // Qt's own texts (standard buttons) first, so the program's catalogue is consulted before them.
    for (const char *catalogue : {"qtbase", "FetchMessages"}) {
        // Needs the application object, which owns the translators that loaded. One that finds no
        // file for the system language is deleted, and the source texts stay in use.
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QLocale::system(), catalogue, "_", QCoreApplication::applicationDirPath() + "/translations"))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
}

void showMessage(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    quillon::platform::DialogAnswers::report(text);
    // exec blocks until the box is closed, so the report and the prepared click both have to come
    // before it.
    quillon::platform::DialogAnswers::clickWhenShown(box.button(QMessageBox::Ok));
    box.exec();
}

// The download gets no parent, since the destructor has to wait for the thread before deleting it.
FetchWindow::FetchWindow(QWidget *parent)
    : QWidget(parent), ui_(std::make_unique<Ui::FetchWindow>()), download_(new ossDownload)
{
    ui_->setupUi(this);
    setObjectName("Widget");
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint);
    ui_->progressBar->setValue(0);
    connect(download_, &ossDownload::ossDownloadCallback, this, &FetchWindow::recOSSDownloadCallbak);
    connect(ui_->pushButton_cancel, &QPushButton::clicked, this, &FetchWindow::cancelDownload);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &FetchWindow::cancelDownload);
}

FetchWindow::~FetchWindow()
{
    // Destroying a QThread that still runs ends the program, so the wait must come first. It does
    // not cancel: after a close it is short, otherwise it lasts until the download ends by itself.
    // For a thread that was not started it returns at once.
    download_->wait();
    delete download_;
}

QProgressBar *FetchWindow::progressBar() const
{
    return ui_->progressBar;
}

QPushButton *FetchWindow::cancelButton() const
{
    return ui_->pushButton_cancel;
}

void FetchWindow::cancelDownload()
{
    download_->cancel();
    close();
}

int FetchWindow::percent(long transfered, long total)
{
    if (total <= 0)
        return -1;
    // Widened before multiplying, because long has 32 bits on Windows and 30000000 * 100 would
    // overflow it. The division rounds down, so 100 appears only when the last byte is in.
    return int(qint64(transfered) * 100 / qint64(total));
}

void FetchWindow::recOSSDownloadCallbak(unsigned, long transfered, long total)
{
    const int value = percent(transfered, total);
    // Without a known total there is no percentage, and the bar keeps what it showed.
    if (value < 0)
        return;
    ui_->progressBar->setValue(value);
    // The bytes as well, so a slow link shows that it moves long before the next percent.
    ui_->progressBar->setFormat(tr("%p% (%1 of %2 KB)").arg(transfered / 1024).arg(total / 1024));
}

// Each way of closing ends here. The cancel does not wait for the thread, so the window goes at
// once, and quit ends the event loop even if another window is open.
void FetchWindow::closeEvent(QCloseEvent *event)
{
    // A download that has ended is not touched by this.
    download_->cancel();
    QWidget::closeEvent(event);
    QCoreApplication::quit();
}
