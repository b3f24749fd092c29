#pragma once
// Downloads the preview picture of one stored image off the GUI thread and writes it into the
// caller's patient record as the image's small picture. The caller leaves that record alone
// until threadOver() arrives, and calls patientOver() when it goes away first: from then on the
// thread neither writes nor signals. The thread downloads through its own copy of the
// data-server client, so the caller's client may go away while it runs. The application waits
// for every loader still running before it ends, so none outlives the program's globals.
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

class Patient;
class PictureDownloads;
class Service;

class LoadImageThread : public QThread
{
    Q_OBJECT
public:
    LoadImageThread(Service *service, Patient *patient, QString imageId);
    // The same, keeping the record alive until the thread object goes, so a caller that goes
    // away while the download runs leaves no dangling record behind.
    LoadImageThread(Service *service, std::shared_ptr<Patient> patient, QString imageId);
    ~LoadImageThread() override;

    bool writesBack() const { return writeBack_.load(); }
    // The loop of thumbnail downloads this one belongs to (a page's strip), set before start():
    // once the server gave that loop no word, this picture is not asked for each road again.
    void setDownloads(std::shared_ptr<PictureDownloads> downloads) { downloads_ = std::move(downloads); }

signals:
    void threadOver();

public slots:
    void patientOver();

protected:
    void run() override;

private:
    std::unique_ptr<const Service> service_;
    Patient *patient_;
    std::shared_ptr<Patient> keepAlive_;
    QString imageId_;
    std::shared_ptr<PictureDownloads> downloads_;
    std::atomic<bool> writeBack_{true};
};
