#pragma once
// The report editor: the current patient's stored images as a thumbnail column (drag sources),
// and the report's pages, one visible at a time, under a page-turning bar. It makes and deletes
// pages, fits them, saves the report to the data server (by the save dialog or automatically
// before a modified report is replaced), opens stored reports, and prints, previews and exports
// the pages.
#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QMutex>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>

#include "Records/Doctor.h"
#include "Report/ReportRecord.h"

class JobQueue;
class OpenReport;
class PatientPageFetch;
class PatientPreview;
class Patients;
class Printing;
class QVBoxLayout;
class ReportPage;
class SaveReport;
class Service;
namespace Ui {
class ReportInterface;
}

class ReportInterface : public QWidget
{
    Q_OBJECT
public:
    ReportInterface(Service *service, Patients *patients, Doctor doctor, QWidget *parent = nullptr);
    ~ReportInterface() override;

    QString fitMode() const { return fitMode_; }
    QList<ReportPage *> pages() const { return pages_; }
    int currentPage() const { return currentPage_; }
    bool isModified() const { return modified_; }
    // A save of the report is on its way to the data server.
    bool isSaving() const;
    // A stored report asked to open is on its way from the data server.
    bool isOpening() const;
    // How long a save whose earlier answer was lost waits before it asks the server a second
    // time for the report it may hold.
    static constexpr int kStoredSettleMs = 2000;
    // The print system is asked for its printers, or a printout or preview runs.
    bool isPrinting() const { return printBusy_; }
    QString currentReportId() const { return currentReportId_; }
    SaveReport *saveDialog() const { return saveReport_; }
    OpenReport *openDialog() const { return openReport_; }
    QMap<QString, PatientPreview *> thumbnails() const { return thumbnails_; }

    // The thumbnail caption of an image time: "2024-05-06 10:20:30" -> "2024-05-06 10-20-30".
    static QString thumbnailTime(const QString &imageTime);
    // Page size for a fit mode in a scroll area of the given size.
    static QSize fitSize(const QString &mode, const QSize &area);
    // The proposed PDF file name (without folder) for a patient; characters that cannot stand in
    // a file name are replaced and a long name is cut, at a character boundary, so that the whole
    // file name fits.
    static QString exportFileName(const QString &surname, const QString &name, const QString &language,
                                  const QDateTime &now);
    // The chosen PDF path, with ".pdf" added unless it ends in it (in any case).
    static QString pdfPath(QString chosen);
    // The user's documents folder, or the home folder when there is none.
    static QString documentsFolder();
    QString exportFolder() const { return exportFolder_; }

    // Asks for the PDF path (parent, caption, proposed file, filter); replaceable for tests.
    using FileAsker = std::function<QString(QWidget *, const QString &, const QString &, const QString &)>;
    static void setFileAsker(FileAsker asker);

signals:
    void SendInitReportPage(Service *service, Patients *m_pats, QString currentPatientId, QString objectName);
    void SendDeletePageEnable(bool enable);
    void SendInitReportSetting();
    void SendGetReportData(QString name, QString &time, cv::Mat &picture, QString &imageId, QString &imageText,
                           int &imageBLType, QColor &imageBLColor, QColor &imageBGColor, QString &text,
                           QString &fontSize, QString &textAlign, QColor &textColor, int &textBLType,
                           QColor &textBLColor, QColor &textBGColor);
    // unknown: the save may be stored though no answer said so (a request of it went out unanswered).
    void SendSaveResult(int code, bool unknown);
    // What the save dialog says instead of a plain success for the save whose result follows.
    void SendSaveNote(QString note);
    void SendInitReportPageFromServer(QString name, Page page);
    void SendRefreshReportPages();
    void SendPrint(QString imageId);
    // Printing is busy (the print system asked, a printout or preview running) or free again.
    void SendPrintBusy(bool busy);

public slots:
    void ReceiveNewReport();
    void ReceiveNewPage();
    void ReceiveDeletePage();
    void ReceiveHorizontal();
    void ReceiveVertical();
    void ReceivePrintPreview();
    void ReceivePrint();
    void ReceiveExport();
    void ReceiveSetting();
    void ReceiveOpenReport();
    void ReceiveSaveReport();
    void ReceiveRefresh();

    void ReceiveInitReportInterface();
    void ReceiveRefreshReport();
    void ReceivePrint(QString imageId);
    void ReceiveUser(Doctor doctor);

    void ReceiveReportModify(bool modified);
    void ReceiveFit(QString mode);

    void ReceiveSaveReportToService(QString name, QString comment);
    void ReceiveOpenReportId(QString reportId);
    void ReceiveDeleteReport(QString reportId);
    // A change notice of the data server: pictures of the patient deleted on another workstation
    // leave the thumbnail column, and the cells holding them say so.
    void ReceiveDataUpdate(QString kind, QString value);

    void on_toolButton_Previous_clicked();
    void on_toolButton_next_clicked();
    void Receive_HVKQScrollArea_resizeEvent();
    void slot_itemClicked(QString itemId);

private:
    void initialise();
    void rebuildThumbnails();
    void removeAllPages();
    void fitPage(ReportPage *page);
    void fitAll();
    void updatePageBar();
    QPixmap grabFirstPage();
    void saveAutomatically();
    // Tells the outcome of a printout: why it failed, or that it waits in a stopped queue.
    void showPrintResult(bool printed);
    // Asks the print system on a worker, the print icons busy until then has run; then gets the
    // page's pointer, null when the page went during its boxes. Nothing while a print runs.
    // then runs once no page waits for its clinic or picture (at once when none does).
    void afterPagesLoaded(std::function<void()> then);
    bool pagesLoading() const;
    // The PDF export itself, the pages loaded: the file asked, the server asked again, the file
    // written; printing is free again at its end.
    void exportPdf();
    void writePdf(QString path);
    void setPrintBusy(bool busy);
    // The pictures the pages show (none deleted), each once.
    QStringList shownImageIds() const;
    static QString patientGoneReason();
    // Whether the report shown then (its patient and the report's number) is still shown; gone
    // gets the reason when its patient was deleted meanwhile.
    bool stillShown(const QString &patientId, int report, QString *gone) const;
    // Asks the data server on a worker whether it still holds the report shown (its patient and
    // the report's number) with the pictures its pages show (those in asked were asked before):
    // then gets whether that report is still shown and the reason one is gone, empty when the
    // server holds them or said nothing. A picture put into a page meanwhile is asked about too.
    // The patient is asked once for all its pictures. Never answered once the editor is gone.
    void askReportHeld(const QString &patientId, int report, std::function<void(bool shown, const QString &gone)> then,
                       QStringList asked = QStringList());
    // askReportHeld for the report shown now, remembered as the one printed; when another report
    // or patient is shown meanwhile then does not run and printing is free again.
    void whenReportHeld(std::function<void(const QString &gone)> then);
    // The road's failure and on its own line why the report does not leave.
    void tellGone(const QString &title, const QString &failed, const QString &gone);
    void askPrintSystemWhileBusy(const std::function<void(const struct PrintSystem &, const QPointer<ReportInterface> &)> &then);
    // The report the pages hold, for a save under that name and comment.
    Report currentReport(const QString &name, const QString &comment);
    // Saves report on the save worker; keepStoredNames takes the stored report's name and comment.
    // A cell whose picture was deleted on another workstation is stored empty, and the dialog
    // says so: one the page knows of, and one the server's image list no longer holds after the
    // save (which stores the report once more without it).
    void postSave(Report report, bool keepStoredNames);
    void checkDeletedImages();
    // After a deletion notice of the patient: whether the server still holds it.
    void checkDeletedPatient();
    // The report's patient no longer exists on the server: told once, and no report is stored for it.
    void markPatientDeleted(const QString &patientId);
    bool patientGone() const { return !deletedPatient_.isEmpty() && deletedPatient_ == currentPatientId_; }
    // The patient's image is deleted (here or on another workstation).
    void markImageDeleted(const QString &imageId);
    bool deletedHere(const QString &imageId) const;
    // Shows the stored report that came (a modified one shown before is kept first).
    void showStoredReport(const QString &reportId, const Report &report);
    // The page now shows the stored report id ("" for a new one).
    void showReport(const QString &id);
    bool askYes(const QString &text, QMessageBox::StandardButton defaultButton);

    Ui::ReportInterface *ui;
    Service *service_;
    Patients *patients_;
    QString currentPatientId_;
    QString selectedImageId_;
    QMap<QString, PatientPreview *> thumbnails_;
    QList<ReportPage *> pages_;
    int currentPage_ = -1;
    int pageCount_ = 0;
    QVBoxLayout *pagesLayout_ = nullptr;
    QString fitMode_ = "height";
    QPixmap cover_;
    SaveReport *saveReport_ = nullptr;
    OpenReport *openReport_ = nullptr;
    Printing *printing_ = nullptr;
    bool modified_ = false;
    bool printBusy_ = false;
    // The editor's checks with the data server; none holds the editor's closing.
    PatientPageFetch *heldAsk_ = nullptr;
    PatientPageFetch *imagesAsk_ = nullptr;
    PatientPageFetch *patientAsk_ = nullptr;
    int shownReport_ = 0;  // counts the reports shown: one replaced meanwhile is another
    QString printedPatient_;  // the patient and report a print dialog was opened for
    int printedReport_ = -1;
    QString exportFolder_;
    QString language_;
    QString currentReportId_;
    // The id of the report shown as its saves give it (set on the save worker); a new one for
    // every other report shown, so that a late result never touches another report. A report not
    // stored yet has its own save mark; after a save whose answer was lost the next one first asks
    // the server for the report of that mark.
    class SavedId
    {
    public:
        explicit SavedId(QString id = QString(), QString mark = QString())
            : id_(std::move(id)), mark_(std::move(mark))
        {
        }
        QString get() const
        {
            QMutexLocker hold(&lock_);
            return id_;
        }
        void set(const QString &id)
        {
            QMutexLocker hold(&lock_);
            id_ = id;
        }
        QString mark() const
        {
            QMutexLocker hold(&lock_);
            return mark_;
        }
        bool maybeStored() const
        {
            QMutexLocker hold(&lock_);
            return maybeStored_;
        }
        void setMaybeStored(bool maybe)
        {
            QMutexLocker hold(&lock_);
            maybeStored_ = maybe;
        }

    private:
        mutable QMutex lock_;
        QString id_;
        QString mark_;
        bool maybeStored_ = false;
    };
    std::shared_ptr<SavedId> savedId_ = std::make_shared<SavedId>();
    JobQueue *saveWorker_ = nullptr;
    PatientPageFetch *openAsk_ = nullptr;
    int changes_ = 0;  // modifications so far: a save keeps a report modified that changed meanwhile
    QSet<QString> deletedImages_;
    QString deletedPatient_;  // a patient the server said it no longer holds
    int pageNameCounter_ = 0;
    bool pageTurnReady_ = true;
    Doctor doctor_;
};
