#pragma once
// Correction files of a connected sensor: the backup outside the installation, the restore,
// the download request and the import from a folder, and the step that switches correction on.
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class TobrinAccess;

class SensorInit : public QWidget
{
    Q_OBJECT
public:
    // Asks a question or shows a notice; returns the button chosen.
    using Asker = std::function<QMessageBox::StandardButton(const QString &title, const QString &text,
                                                            QMessageBox::StandardButtons buttons)>;
    // Asks for the folder to import from ("" when cancelled).
    using FolderPicker = std::function<QString()>;

    explicit SensorInit(QWidget *parent = nullptr);

    static QString sensorFolder();
    static QString correctionFolder(const QString &serial);
    static QString backupFolder(const QString &serial);

    bool isFirstConnection(const QString &serial);
    bool backupCorrectionFiles(const QString &serial);
    bool restoreCorrectionFiles(const QString &serial);
    bool importCorrectionFiles(const QString &serial);
    // Runs after the serial's own connection; true when the correction option was set.
    bool runCorrectionStep(const QString &serial, const QString &correctionFolder, TobrinAccess &access);

    void setAsker(Asker asker) { asker_ = std::move(asker); }
    void setFolderPicker(FolderPicker picker) { picker_ = std::move(picker); }
    // Where SensorPackFetch lies (the program's own folder by default).
    void setProgramFolder(const QString &folder) { programFolder_ = folder; }

    // A box titled "Title" through the asker. Asked from another thread, the box is shown on
    // this object's thread and the caller waits for its answer, or for stopAsking (NoButton).
    QMessageBox::StandardButton ask(const QString &text, QMessageBox::StandardButtons buttons);
    // The owner ends: questions waiting for their answer, and those asked later, go unanswered.
    void stopAsking();

private:
    // f on this object's thread; from another thread, waited for until stopAsking (fallback).
    template <class R> R onOwnThread(std::function<R()> f, R fallback);

    void startPackageFetch(const QString &serial);

    // Shared with the questions on their way: a box answered after its owner went writes here.
    struct Asking {
        std::mutex mutex;
        std::condition_variable answered;
        bool stopped = false;
    };
    std::shared_ptr<Asking> asking_ = std::make_shared<Asking>();
    Asker asker_;
    FolderPicker picker_;
    QString programFolder_;
};
