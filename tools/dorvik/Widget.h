#pragma once
// The calibration-file download: fetches "<serial>.zip" from the first storage base, falls back
// to the second, shows the progress and reveals the file when it is in.
#include <QString>
#include <QWidget>
#include <memory>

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
    // download folder + serial + ".zip", joined with "/" when the folder lacks a separator.
    QString archivePath() const;
    // "42.17%   -  3MB/8MB" for bytes received and the reply's total.
    static QString progressText(qint64 bytesRead, qint64 totalBytes);

private slots:
    void on_pushButton_download_clicked();
    void on_pushButton_selectFile_clicked();
    void on_pushButton_openFile_clicked();
    void getsigDownloadFlag(bool flag);
    void getsigDownloadProgress(QString progress);

private:
    void startDownload(const QString &address);

    std::unique_ptr<Ui::Widget> ui_;
    QString base1_;
    QString base2_;
    QString downloadFolder_;
    int attempt_ = 0;
};
