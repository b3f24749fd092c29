#pragma once
// The PACS jobs: each runs one PACS operation on its own thread and reports once through
// threadOver. The starter creates the job with new, connects threadOver to its slot and
// finished() to the job's deleteLater(), and starts it.
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QThread>
#include <vector>

#include <BRIXDCMDLL.h>

// The worklist answer list crosses threads as "vector<DICOMData>".
Q_DECLARE_METATYPE(std::vector<DICOMData>)

// Tests an association with the PACS: threadOver(0 or a code of the DICOM bridge). Runs beside
// any other job; waits at most 30 s to connect, 30 s for the association answer and 30 s for
// the release.
class EstablishConnectionToPACS : public QThread
{
    Q_OBJECT
public:
    explicit EstablishConnectionToPACS(PacsParameter p);

signals:
    void threadOver(int code);

protected:
    void run() override;

private:
    PacsParameter parameter_;
};

// Searches the modality worklist with the keys of the query the starter filled in (every
// other key is sent empty): threadOver(code of the DICOM bridge, the answer records). Runs
// beside any other job; waits at most 30 s to connect, 500 s for the association answer and
// 500 s for each answer of the search and for the release.
class SearchPACSPatient : public QThread
{
    Q_OBJECT
public:
    // Pages connect to threadOver by its string signature, spelled "vector<DICOMData>".
    template <class T> using vector = std::vector<T>;

    SearchPACSPatient(PacsParameter p, DICOMData query);

signals:
    void threadOver(int code, vector<DICOMData> list);

protected:
    void run() override;

private:
    PacsParameter parameter_;
    DICOMData query_;
};

// Sends one DICOM file to the storage PACS with DCMTK's storage tool. The command names the
// tool and its arguments separated by blanks (a part in double quotes is one argument):
//   storescu.exe <ip> <port> "<file>" -aec "<called title>" -aet "<calling title>"
// The job copies the file into its own temporary file when it is created, so the starter
// may overwrite its file for the next upload at once; the copy is deleted when the job ends.
// threadOver carries 0 when the tool sent the file, otherwise one of the negative codes below.
class SaveImageToPACS : public QThread
{
    Q_OBJECT
public:
    enum Result {
        Saved = 0,
        FileNotPrepared = -10,     // the file to send could not be copied
        ToolMissing = -11,         // no storescu in the system's program folders
        ToolNotStarted = -12,      // storescu did not start
        TimedOut = -13,            // storescu did not end within the wait time and was killed
        AssociationRefused = -14,  // the PACS refused or could not be reached
        ToolFailed = -15,          // storescu ended with a non-zero exit code or crashed
        PeerNotAllowed = -16,      // the PACS address is outside the allowed network scope
    };

    SaveImageToPACS(PacsParameter p, QString command, int seconds);
    // The command's file already staged (by stage()): the job sends it and removes it.
    SaveImageToPACS(PacsParameter p, QString command, int seconds, QString staged);
    ~SaveImageToPACS() override;

    // Puts the bytes down whole as a file of the job's own; its name, or empty and the reason.
    // Any thread: a sender stages on its worker, so the GUI thread never waits for the disk.
    static QString stage(const QByteArray &bytes, QString *reason);

    // "<code>:" followed by the text of an upload result.
    static QString uploadErrorText(int code);
    // The storage command for a file from the [StorageHost] and [LocalHost] settings; empty
    // when the address, port, storage title or local title is empty.
    static QString storageCommand(const QString &file);
    // The wait time of the [PACSTime] setting: cmd1 in seconds, 3 when below 1 or missing.
    static int waitSeconds();
    // The command split into its parts; a part in double quotes is one part without them.
    static QStringList splitCommand(const QString &command);
    // Absolute path of DCMTK's storescu, looked up once in the system's program folders.
    static QString storeTool();
    // Replaces the looked-up path (tests).
    static void setStoreTool(const QString &path);

    QString stagedFile() const { return staged_; }
    // Why the file could not be copied (the system's reason); empty when it was.
    QString stagingError() const { return stagingError_; }
    QString toolOutput() const { return output_; }

signals:
    void threadOver(int code);

protected:
    void run() override;

private:
    int upload();

    PacsParameter parameter_;
    QString command_;
    int seconds_;
    QStringList arguments_;
    QString staged_;
    QString stagingError_;
    QString output_;
};
