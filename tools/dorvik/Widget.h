#pragma once
// The calibration-file download: fetches "<serial>.zip" from the first storage base, falls back
// to the second, shows the progress and reveals the file when it is in. While a download runs,
// "Cancel" takes the place of "Download"; it, Escape and closing the window end the download at
// once, and an archive of the same name already in the folder stays as it was.
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class DownloadTool;
namespace Ui {
class Widget;
}

class Widget : public QWidget
{
    Q_OBJECT
public:
    // base1 and base2: the two storage addresses, without the trailing path.
    Widget(const QString &base1, const QString &base2, QWidget *parent = nullptr);
    ~Widget() override;

    QString downloadFolder() const { return downloadFolder_; }
    void setDownloadFolder(const QString &folder);
    // Bounds of one press of Download: both storages together end with the time-limit box when
    // not done wholeMs after the press; a storage that sends nothing for stallMs has failed.
    // Values of 0 or less keep the download's defaults.
    void setLimits(int wholeMs, int stallMs);
    bool downloading() const;
    // download folder + serial + ".zip", joined with "/" when the folder lacks a separator. The
    // serial is the one checked at the last press of Download; before any press, the field's text
    // when it is a serial (empty otherwise).
    QString archivePath() const;
    QString serial() const;
    // "42.17%   -  3MB/8MB" for bytes received and the reply's total.
    static QString progressText(qint64 bytesRead, qint64 totalBytes);
    // The box of a download past its time limit.
    static QString timeLimitText(int wholeMs);

public slots:
    // Ends the running download, if any; the window stays.
    void cancelDownload();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_pushButton_download_clicked();
    void on_pushButton_cancel_clicked();
    void on_pushButton_selectFile_clicked();
    void on_pushButton_openFile_clicked();
    void getsigDownloadFlag(bool flag);
    void getsigDownloadProgress(QString progress);

private:
    void startDownload(const QString &address, int wholeMs);
    void showRunning(bool running);

    std::unique_ptr<Ui::Widget> ui_;
    QString base1_;
    QString base2_;
    QString downloadFolder_;
    QString serial_;  // checked at the press: both storages and the file use it
    int attempt_ = 0;
    int wholeMs_;
    int stallMs_ = 0;
    QElapsedTimer pressed_;         // since the press of Download
    QPointer<DownloadTool> current_;  // the download running, or the last one
};
