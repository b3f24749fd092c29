#pragma once
// The acquisition page of the patient screen: the device list and collect button, the tooth
// charts, the X-ray values, the big view and the strip of newly collected thumbnails. It owns the
// state the device roads share and answers the patient page's questions about it.
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVector>
#include <QWidget>
#include <opencv2/core.hpp>
#include <functional>
#include <vector>

#include <BRIXDCMDLL.h>

#include "Patient/AcquisitionRules.h"
#include "Patient/AutomaticPatient.h"
#include "Patient/RQDSensorPointer.h"
#include "processing/ArrivalProcessing.h"
#include "Records/KovoVersion.h"
#include "Twain/QTwainInterface.h"
#include "Wifi/KovoInfo.h"
#include "Wifi/TCPCliSendCommand.h"
#include "Mask/BatchRun.h"
#include <ostralink/OstraUsbTypes.h>

class AdultTooth;
class Image;
class SaveImageToLocal;
class TarnControlModeDLL;
class ChildTooth;
class CustomizeQMessageBox;
class OstraUSB;
class DeviceState;
class FullMouthType;
class PatientCollectionPreview;
class Patient;
class Patients;
struct PacsCopy;
class QHBoxLayout;
class QLayout;
class QMovie;
class JobQueue;
class QThread;
class QTimer;
class SImageStatus;
class QStandardItemModel;
class QTwain;
class Service;
class TCPClient;
class AcqImageState;
namespace Ui {
class PatientInterfaceAcquisition;
}

class PatientInterfaceAcquisition : public QWidget
{
    Q_OBJECT
public:
    PatientInterfaceAcquisition(Service *service, Patients *patients, QWidget *parent = nullptr);
    ~PatientInterfaceAcquisition() override;

    QString currentPatientId() const { return patientId; }
    QString currentSource() const { return source; }
    QString currentToothLocation() const { return toothLocation; }
    QStringList currentToothRegions() const { return toothRegions; }
    QString currentPatientType() const { return patientType; }
    QString currentToothCode() const { return toothCode; }
    QString shownImageId() const { return showImageId; }
    QStringList localIds() const { return previewIds; }
    const QList<PatientCollectionPreview *> &strip() const { return previews; }
    bool isTwainOpen() const { return twainOpen; }
    QTwain *twainInterface() const { return twain; }
    QString currentOstraState() const { return ostraState; }
    // Kovo road
    QString currentKovoState() const { return kovoState; }
    QStringList kovoDeviceList() const { return kovoDevices; }
    QString kovoFirmwareVersion(const QString &ip) const { return currVersionMap.value(ip); }
    int kovoLastMessage(const QString &ip) const { return kovoLastState.value(ip, -1); }
    TCPClient *kovoManager() const { return tcpClient; }
    CustomizeQMessageBox *kovoBox() const;
    AcqImageState *progressWindow(const QString &kind) const;
    QWidget *kovoSyncWindow() const;
    const KovoVersion &startedKovoDownload() const { return kovoVersion; }
    bool isPackageReady(const KovoVersion &v);
    // The package of a version among those the server lists, when it is here whole.
    bool findPackage(const std::vector<KovoVersion> &listed, const QString &version, QString &fileName);
    // The listed versions whose packages are here, with their notes in the device's language.
    void buildVersionList(const std::vector<KovoVersion> &listed, int language, QVector<QVector<int>> &versions,
                          QVector<QByteArray> &notes);
    static QByteArray infoForLanguage(int language, const QMap<int, QString> &info);
    void PushNewVersion(const KovoVersion &v);
    // The file import: asks for files, then importFiles.
    void File_import_clicked();
    // Reads the files where they are into grey pictures (DICOM files with their patient data and
    // acquisition time) and lets the user give each a patient in the "Import image" dialog.
    void importFiles(const QStringList &files);
    QString importFolder() const { return imagePath; }
    // The pictures an import takes: at most kImportPixelLimit pixels (every sensor's image passes
    // with room: the largest, a 3072 x 8704 panel image, has 26.7 million), at least kImportMinSide
    // pixels each way (the reduced picture saved with an image is a quarter of each side) and not
    // too narrow to be shown.
    static constexpr qint64 kImportPixelLimit = 64000000;
    static constexpr int kImportMinSide = 16;
    enum ImportCheck { ImportFits, ImportTooLarge, ImportTooSmall, ImportTooNarrow };
    static ImportCheck importCheck(const QSize &size);
    // Where the download program leaves the packages ("<data root>/UpgradeFetch/package/").
    static QString packageFolder();
    // Where the download program lies (the program's own folder by default, or when empty).
    static void setDownloaderFolder(const QString &folder);
    QStringList ostraScanners() const { return ostraDevices; }
    CustomizeQMessageBox *ostraBox() const;

    // Connects a thumbnail and adds it to the strip, pushing out the oldest when ten are there
    // already.
    void addPreview(PatientCollectionPreview *preview);

    // Images handed over by the device roads, the file import and the Kovo synchronisation.
    // A sensor library's own normalisation of the image, when it made one, is taken as it is.
    void GetImage(QString patientId, cv::Mat image, QString source, float measurementFactor, QString imageTime,
                  bool moreFollow, const SensorInit &libraryInit = {});
    // A collecting thumbnail; the road appends it to its waiting list.
    PatientCollectionPreview *GetImagePre(QString patientId, QString source);
    // The image for the oldest collecting thumbnail of the source.
    void GetImageLater(cv::Mat image, QString source, float measurementFactor, const SensorInit &libraryInit = {});
    // One save attempt of a thumbnail to the data server.
    void SaveImageToServerEntrance(PatientCollectionPreview *preview, bool showTips, bool requeue);
    // The automatic save of a new image, started once its thumbnail's turn has ended and the
    // window has painted it (the save's pictures and copies are made then).
    void saveWhenShown(PatientCollectionPreview *preview);
    // A save runs, or one waits for its thumbnail's paint.
    bool saveUnderWay() const { return !saveIdle || !savesWhenShown.isEmpty(); }
    void SetLabelAcqImage(cv::Mat picture, QMovie *movie, QString imageId, QString patientType,
                          QString toothLocation);
    // Sizes the big view inside its container: "image" fills it, "movie" keeps the animation's
    // width-to-height factor, centred.
    void fitView(const QString &mode);

    // The processing states sent with a new image: 2 for "File Import", else 3.
    static std::vector<SImageStatus> processingStates(const PatientCollectionPreview &preview, int enhance);
    // The failure reason named after a refused save, from the "/disk/check" answer.
    static QString saveFailureReason(int diskCode, qint64 freeBytes);

    // The offline store: images the data server did not take, kept on this computer.
    SaveImageToLocal *offlineStoreObject() const { return offlineStore; }
    bool isKeptOffline(const QString &itemId) const;
    // Thumbnails the server has not taken and the offline store does not keep: lost when closed.
    int unsavedImages() const;
    // The kept images the next upload offers (not those the strip still retries by itself).
    QList<PatientCollectionPreview *> offlineImagesToOffer() const;
    // Answers an open question about the kept images with No (the server went away meanwhile).
    void closeOffer();
    // How long after a first look the server is asked again whether it holds an image whose
    // request got no answer (that request may still have been on its way into the server).
    static constexpr int kStoredSettleMs = 2000;
    // The upload of kept images in progress on a worker, if any.
    BatchRun *runningBatch() const { return batch.current(); }
    // The record a thumbnail is saved as; thumb gets the quarter-size picture sent with it (a null
    // thumb: the record carries none yet).
    static Image imageRecord(const PatientCollectionPreview &preview, cv::Mat *thumb);
    // Gives record its thumbnail (imageRecord's), a quarter of the display image, as its small and
    // zoom pictures, on any thread; returns it, as it is sent with the record.
    static cv::Mat giveThumbnail(Image &record, const cv::Mat &display);

    QString storage() const { return storageLocation; }
    void setStorage(const QString &location) { storageLocation = location; }
    bool isSaveIdle() const { return !saveUnderWay(); }
    // Requests of the save worker (saves, turns) not answered yet.
    bool savesPending() const;
    // No Upload press is under way.
    bool pacsIdle() const { return pacsSaveIdle; }
    // A firmware list or download count of the Kovo road is on its way to the data server.
    bool kovoAsksPending() const;
    QStringList lastKovoVersions() const;
    bool versionCheckRunning() const { return !versionThread.isNull(); }
    void CloseItem(QString localId);
    void CloseItems(QList<PatientCollectionPreview *> list, QString device);
    void ChangeLabelAcqImage(QString localId);
    void showAcqState(QString text, QString device);
    void setDeviceList(int row);
    void CloseSensor();
    // Replaces the device-state window of the device named by the third text ("Kovo", "sensor",
    // "Ostra", "KPSensor"); other names do nothing.
    void ShowDeviceState(QString title, QString message, QString device, QString detail);
    DeviceState *deviceStateWindow(const QString &device) const;

    // The Tarn trigger codes of the stored current and generator (the caller's values stay when
    // the current is none of the known classes).
    static bool GetTriggerModel(int &threshold, int &mode);
    static void SaveTriggerSettings(int mode, int threshold);

    // Lists thumbnails the roads wait for or must still save; the roads fill them.
    QList<PatientCollectionPreview *> tarnPreList, kovoPreList, ostraPreList, kpPreList;
    QList<PatientCollectionPreview *> pendingSaves, failedSaves;
    QList<QPointer<PatientCollectionPreview>> savesWhenShown;
    // PACS worklist entries; the selected one is at the current index of comboBox_worklist.
    QList<DICOMData> worklist;
    QString newPatientId;
    // The automatic patient of the transfer now arriving could not be made.
    bool automaticPatientFailed = false;
    bool automaticPatientAsked = false;  // a patient is being made for images taken without one
    bool takingMadePatient = false;      // that patient is becoming current

signals:
    void SendResresh();
    void SendSaveImagesToServer(QString imageId);
    // A save attempt ended (saved, refused or queued again); the page takes the next one.
    void saveFinished();
    void SendJumpIntoPreviewForm();
    void SendToothCode(QString code);
    void SendToothLocationAdult(QString location);
    void SendToothLocationChild(QString location);
    void SendToothLocationShowHide(QString value);
    void SendChangePatient(bool ok, int row, QString id, QString action);
    void SendAcqState(QString state, QString device);
    void SendSetX_Pay(int kind, QStringList values, QString text);
    void SendJumpIntoDiagnosis(QString command, Patients *patients);
    // Kovo road
    void SendGetStatus();
    void SendDelete_RecvCkovo(QString ip, QString type);
    void SendSetText(QString text);
    void SendSetprogressBarValue(int value);
    void SendImage(QString imageId, cv::Mat zoom);
    void SendFreshImage();
    void sendCreatPatient(QString &id, int mode);
    // Asks for the automatic patient of an image that came without one; the answer comes later.
    void sendCreateAutomaticPatient(AutomaticPatientAnswer answer);
    void SendCurrentSensorType(QString type);
    void sendKPSensorConnect(int state, RQDSensor *sensor, QString text);
    void sendMakeCar();
    void sendSig_RQDCState(int sensorState, QString imageId);
    void SendGetUSBStatus();
    void SendDelete_USBDevice(QString name, QString what);
    void SendControl(QString name, USBCliSendCommand command);

public slots:
    void ReceivePatientChanged(QString id);
    void ReceiveChangePatient(int row, QString id, QString action);
    void ReceiveToothCode(QString code);
    void ReceivePressed(QString type, QString toothId);
    void ReceivePatientTypeClicked(QString type);
    void ReceiveAcqImageStateShow();
    void ReceiveExitApp(bool &idle, int &unsaved);
    void ReceiveSetX_PayToAcq(bool &ok, QStringList &values);
    void ReceiveServiceDisConnect(bool connected);
    // Asks whether to upload the kept images (when there are any) and uploads them on Yes.
    void offerOfflineUpload();
    void ReceivexRaySourceChange();
    void ReceiveToothLocationShowHide(QString value);
    void ReceiveOpenWifi();
    void slot_SendMakeGain();
    void receiveLoadCorFileSlot(QString kind);
    void ReceiveOpenKPSensor();
    void receiveAboutOstra(int &count, QString &text);
    void ReceiveGetSensor(QString &name);
    void ReceiveGetShowImageId(QString &id);
    void receiveExportCorFileSlot(QString path);
    void ReceiveOstra();
    void ReceiveSensor();
    void ReceiveKPSensorProcessing(QStringList values);
    void ReceiveClose(bool refresh);
    void slotRowDoubleClicked(const QModelIndex &index);
    void ReceivePatientCollectionPreview_clicked(QString localId);
    void ReceivePatientCollectionPreview_doubleclicked(QString id);
    void ReceiveitemClose(QString localId);
    void ReceiveitemSave(QString localId, bool &accepted);
    void ReceiveQWidgetResize();
    void Save_TimerTimeOut();
    void check_TimerTimeOut();
    void startCheck_TimerTimeOut();
    void ReceiveKovoVersions(std::vector<KovoVersion> versions);
    // Kovo road: the device manager on its own thread, polled every 500 ms; the selected device's
    // messages drive the collect button, the thumbnails, the progress windows and the firmware steps.
    void Wifi_TimerTimeOut();
    void ReceiveGetStatus(QStringList ips, QVector<KovoInfo> infos, WIFIDataInfo wifi);
    void reveiveClientCom(KovoInfo State);
    void ReceiveSyncInternetSpeed(QString type, QString ip, int value);
    void on_comboBox_wifi_currentTextChanged(const QString &text);
    void ReceiveImageStartEnd(QString what);
    void ReceivePatientIdsList(std::vector<cv::Mat> images, std::vector<float> factors, std::vector<QString> times,
                               std::vector<QString> sources, QStringList patientIds);
    void ReceiveResult(QString answer, QString tag, TCPCliSendCommand command);
    void push_TimerTimeOut();

    void on_pushButton_collection_clicked();
    void on_tableView_clicked(const QModelIndex &index);
    void on_pushButton_fullMouth_clicked();
    void on_pushButton_left_clicked();
    void on_pushButton_right_clicked();

    // The TWAIN road: the sources found fill comboBox_twainSource and add the "TWAIN" row; each
    // picture a source delivers goes to the save road.
    void onSources(QVector<TW_IDENTITY> sources);
    void onDibAcquired(QPixmap pixmap);
    // A transfer that brought no picture ends the road; a failed one is told.
    void onTwainTransferFailed(bool cancelled);
    void onTwainDepthNotTaken(int bits);
    void onTwainSourceClosed();
    void on_comboBox_twainSource_currentIndexChanged(int index);

    // The Ostra road: the scanner manager on its own thread, polled every 500 ms; the attached
    // scanners fill comboBox_ostra and the selected one's states drive the collect button.
    void ostra_TimerTimeOut();
    void ReceiveGetUSBStatus(const QStringList &names, const QVector<USBDeviceData> &results);

    // The PACS tools: the worklist query on its own thread, the chosen entry's patient fields and
    // the store of the shown image or of every thumbnail, with the progress bar.
    void on_pushButton_Search_clicked();
    void searchPACSPatientOver(int result, std::vector<DICOMData> entries);
    void on_comboBox_worklist_currentIndexChanged(int index);
    void on_pushButton_savePacs_clicked();
    void receiveIsSavePACS(bool ok, QString localId);
    void processBar_TimerTimeOut();
    void on_comboBox_ostra_currentTextChanged(const QString &text);

protected:
    // The first show opens the TWAIN manager on the page's window and lists its sources.
    void showEvent(QShowEvent *event) override;
    // The window's first show brings a waiting offer to upload kept images.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Starts the saves waiting for their thumbnail's paint.
    void customEvent(QEvent *event) override;

private:
    void InitDeviceList();
    void initToothCharts();
    void Sensor_clicked();
    void Dental_clicked();
    bool dowork(const QString &device);
    bool TWAIN_clicked();
    void CloseTwain();
    bool OpenTwainSource();
    // Row of the "TWAIN" entry (after the edition's rows); -1 while no source is listed.
    int twainRow() const;
    void resetCollection(const QString &id);
    // Images still arriving, on their way to the server or not taken by it.
    bool stripUnsettled() const;
    // After another patient became current by a road nobody answered: the images of the patients
    // before leave the strip once their saves are answered.
    void dropOthersOnceSettled();
    void clearAllPreviews();
    void closeFullMouth(bool refresh);
    // The screen area right of the device list where the full-mouth layout window opens.
    QRect fullMouthArea() const;
    static constexpr int kFullMouthGap = 8;
    void deleteAllitemsOfLayout(QLayout *layout);
    void PLayoutIsNull();
    void updateCollectButton();
    void notice(const QString &title, const QString &text);
    void SaveAcquisitionSettings();
    void fillPreview(PatientCollectionPreview *preview);
    PatientCollectionPreview *findPreview(const QString &localId) const;
    // The shown thumbnail keeps the view's picture (or loses its highlight while the view shows
    // an animation) before another one is shown.
    void releaseShownPreview();
    void queueSave(PatientCollectionPreview *preview);
    struct SaveAttempt;
    static void runSaveAttempt(Service &worker, SaveAttempt &attempt);
    void saveAnswered(QPointer<PatientCollectionPreview> guard, SaveAttempt &attempt, bool requeue);
    void finishSave(QPointer<PatientCollectionPreview> guard, const cv::Mat &thumb);
    void openOfflineStore();
    // Keeps a copy of the thumbnail's image in the offline store; then(kept) once the store's
    // write is answered (at once when there is nothing to write). A write the disk did not take
    // drops the copy and is told with its reason.
    void keepOffline(PatientCollectionPreview *preview, std::function<void(bool kept)> then = {});
    // In the store's list, its write answered or not.
    bool inOfflineList(const QString &itemId) const;
    // Tells once per image that it could not be kept on this computer (it stays on screen).
    void tellNotKept(const QString &itemId, const QString &reason);
    // The image is on the server now: out of the store, its pictures deleted.
    void forgetOffline(const QString &itemId);
    void uploadOffline(const QStringList &itemIds);
    // The questions about the kept images once the server said whose patients it no longer holds.
    void askAboutKept(const QSet<QString> &goneOwners);
    // Asks text with Yes and No; onYes runs on Yes, then afterwards, unless the server went away.
    void askOffer(const QString &text, std::function<void()> onYes, std::function<void()> afterwards = {});
    void saveKeptToFolder(const QStringList &itemIds);
    static QString keptFileName(const PatientCollectionPreview &kept);
    // A record the server stored for owner: the cached patient gets it when it is the page's.
    void noteStored(const QString &owner, Image &record, const std::vector<SImageStatus> &states);
    static PatientCollectionPreview *findPreviewIn(const QList<PatientCollectionPreview *> &list,
                                                   const QString &itemId);
    // Takes the worklist entry chosen when the image came (at its first save); true when the data
    // server is to be asked for that entry's patient first.
    bool needsWorklistLookup(PatientCollectionPreview *preview);
    struct WorklistLookup;
    // Asks on the save worker which patient the entry names; the image becomes that patient's and
    // the save goes on with saveNow.
    void lookUpWorklistPatient(QPointer<PatientCollectionPreview> guard, bool showTips, bool requeue);
    // The save of a thumbnail the entrance took (saveIdle down).
    void saveNow(QPointer<PatientCollectionPreview> guard, bool showTips, bool requeue);
    // The save of an image whose patient is known (or could not be made: creationSaidWhy when
    // the creation told the user why).
    void saveFor(QPointer<PatientCollectionPreview> guard, bool showTips, bool requeue, bool creationSaidWhy);
    void rotateShown(int degrees, int delta);
    // The strip and cache take the turn the server stored (turns pressed since on top).
    void followStoredTurn(const QString &owner, const QString &imageId, const SImageStatus &stored, int later);
    void initPacsTools();
    void fillWorklistCombo();
    DICOMData currentWorklistEntry() const;
    // The record of the patient the data server holds the thumbnail's image for (the one it is
    // stored for, when it is not stored), from the cache or the worklist lookup.
    bool storedOwner(const PatientCollectionPreview &preview, Patient *owner) const;
    // The thumbnail's image as stored: its original with the state the save road stores first (or
    // the cached record's, which the rotate buttons change).
    Image storedImage(const PatientCollectionPreview &preview) const;
    // The thumbnail's PACS copy for the entry of the Upload press (none: its own patient); false
    // when it names no patient.
    bool pacsCopy(const PatientCollectionPreview &preview, PacsCopy *copy) const;
    // Asks, naming both, before thumbnails stored for another patient than the entry's are sent
    // under the entry's identity; drops those the user keeps back.
    void askAboutOtherPatients(QList<QPointer<PatientCollectionPreview>> &queue);
    void askAboutEarlierCopies(QList<QPointer<PatientCollectionPreview>> &queue);
    // The rest of an Upload press, once the patients it sends for are known to be on the server.
    void sendChosenToPacs(QList<QPointer<PatientCollectionPreview>> chosen);
    // Before the send: the server's state of each stored image queued. One changed on another
    // workstation is sent as the server holds it; over a turn here the server did not take, the
    // user is asked first (No leaves the image out). Then the chain starts.
    void followStoredStates();
    // Asks the server, on the save worker, whether it still holds each picture's patient and stored
    // image (a patient once), and notes what is gone; then gets whether the server said.
    void checkPacsPictures(const QList<QPointer<PatientCollectionPreview>> &chosen, std::function<void(bool said)> then);
    // Takes out of chosen each picture that may not be sent (its patient or stored image gone) and
    // tells why, each reason once; whether any picture is left to send.
    bool leaveOutGone(QList<QPointer<PatientCollectionPreview>> &chosen);
    // Whether a deletion notice of a queued picture's patient came since the server was last asked.
    bool deletionHeardSinceCheck() const;
    void startPacsChain();
    void startPacsProgress(int mode);
    void uploadPreviewToPacs(PatientCollectionPreview *preview);
    void sendNextToPacs();
    // The chain's end: the progress gone, what was sent or failed told.
    void endPacsChain();
    void startOstraUsb();
    void stopOstraUsb();
    void ostraDealData(const USBDeviceData &data);
    void ostraCollect();
    void clearOstraPreviews();
    void showOstraMessage(const QString &title, const QString &text);
    bool ostraErrorShown() const;

    Ui::PatientInterfaceAcquisition *ui;
    Service *service = nullptr;
    Patients *patients = nullptr;
    QString editionIndex;
    QString language;
    QString patientId;
    QString imagePath;
    QString source;
    bool collectEnabled = true;
    AcquisitionRules::CollectLockout lockout;
    QElapsedTimer clock;
    QStandardItemModel *deviceModel = nullptr;

    AdultTooth *adultTooth = nullptr;
    ChildTooth *childTooth = nullptr;
    QHBoxLayout *toothLayout = nullptr;
    QString toothCode = QStringLiteral("FDI");
    QString patientType = QStringLiteral("Adult");
    QString toothLocation;
    QStringList toothRegions;
    bool toothSyncEnabled = true;

    QHBoxLayout *previewLayout = nullptr;
    QStringList previewIds;
    QList<PatientCollectionPreview *> previews;
    QString lastImageId;
    QString showImageId;
    bool saveIdle = true;
    bool serverConnected = true;
    QTimer *saveTimer = nullptr;
    PatientCollectionPreview *savingPreview = nullptr;
    // The save worker: the requests of the save road wait there, never on the GUI thread.
    JobQueue *saveWorker = nullptr;
    // The firmware list asked for a device's version search and its package request, and the
    // download count: on workers, the device answered when the server did.
    class PatientPageFetch *kovoListAsk = nullptr;
    class PatientPageFetch *kovoPackageAsk = nullptr;
    class PatientPageFetch *kovoCountAsk = nullptr;
    // Images whose last request got no answer: before posting again the server is asked.
    QSet<QString> maybeStoredIds;
    // Images the server refused because their patient no longer exists there.
    QSet<QString> orphanedIds;
    // Pictures of the strip the server no longer holds (deleted on another workstation): the reason.
    QHash<QString, QString> goneImages;
    // Server ids of images whose turn here the server has not taken.
    QSet<QString> turnsUnsaved;
    // Degrees of turns pressed here per server image id whose answer has not come yet.
    QHash<QString, int> turnsOnTheirWay;
    // Images the offline store could not take, told to the user once.
    QSet<QString> notKeptIds;
    // Images whose keeping in the offline store is still being written, with who waits for it.
    QHash<QString, QVector<std::function<void(bool)>>> keeping;
    QString lastSavedImageId;
    QString rotateImageId;
    double zoomFactor = 0;

    QTimer *checkTimer = nullptr;
    QTimer *startCheckTimer = nullptr;
    QPointer<QThread> versionThread;
    std::vector<KovoVersion> kovoVersions;

    bool fullMouthOpen = false;
    FullMouthType *fullMouth = nullptr;

    bool tarnOpen = false;
    QString tarnSerial;
    QString currentSensorType;
    int sensorTime = 1000;
    int sensorTimes = 180;
    int kpAutoContrast = 2;
    int kpAutoSharpen = 1;
    int kpExposureTime = 2;
    QString kovoState = QStringLiteral("Ready");
    // Kovo road
    void stopKovo();
    void showDeviceQuestion(QString title, QString text, int buttonMode, QString tag, TCPCliSendCommand command);
    // Tells the device's images that cannot be kept, one reason each, and counts them.
    void tellKovoImagesNotKept(const QStringList &reasons);
    void showWifiState(int state, const QString &text, bool devicesListed);
    void clearKovoPreviews();
    void kovoSend(int command);
    void startUpgradeFetch();
    TCPClient *tcpClient = nullptr;
    QThread *tcpThread = nullptr;
    QTimer *wifiTimer = nullptr;
    QTimer *pushTimer = nullptr;
    QStringList kovoDevices;
    int kovoErrorCount = 0;
    bool othersInStrip = false;   // the strip holds images of a patient no longer current
    bool switchAnswered = false;  // the user chose to discard the strip and switch
    int kovoImagesNotKept = 0;  // device images told as not kept, counted in the end question
    QMap<QString, int> kovoPendingSync;
    QMap<QString, int> kovoLastState;
    QMap<QString, int> kovoLanguageMap;
    QMap<QString, QString> currVersionMap;
    QPointer<CustomizeQMessageBox> kovoMessageBox;
    QPointer<AcqImageState> saveWindow, syncWindow, updateWindow;
    QPointer<QWidget> kovoSyncDialog;
    KovoVersion kovoVersion;
    QString ostraState = QStringLiteral("Ready");
    OstraUSB *ostraUsb = nullptr;
    QThread *ostraThread = nullptr;
    QTimer *ostraTimer = nullptr;
    QStringList ostraDevices;
    QString ostraVersion;
    int ostraErrorCount = 0;
    bool ostraStartSent = false;
    QPointer<CustomizeQMessageBox> ostraMessageBox;
    QString worklistHost, worklistPort, worklistAETitle, localAETitle, uploadMethod;
    int pacsTime = 3;
    bool pacsSaveIdle = true;
    bool pacsSearchIdle = true;
    int pacsPending = 0;
    int pacsSecondsLeft = 0;
    int pacsFailed = 0;
    int pacsSent = 0;  // pictures of the chain the PACS stored
    // Why the failed sends of the chain failed, each reason once, in the order met.
    QStringList pacsFailures;
    // The worklist entry of the Upload press (empty: each image under its own patient); the
    // questions about it were asked then.
    DICOMData pacsEntry;
    QList<QPointer<PatientCollectionPreview>> pacsQueue;
    // The boxes shown (ShellMessage::shownCount) when the server last said what it holds of an
    // Upload's pictures; -1 when it is not to be asked again.
    int pacsCheckedAtBox = -1;
    // A notice was answered since that check (a person may take long over it).
    bool pacsNoticeSinceCheck = false;
    // The deletion notices heard of each asked patient when the server was last asked.
    QHash<QString, quint64> pacsHeardAtCheck;
    QTimer *pacsProgressTimer = nullptr;
    bool twainOpen = false;
    QTwain *twain = nullptr;
    bool twainListed = false;
    DeviceState *tarnStateWidget = nullptr;
    DeviceState *kovoStateWidget = nullptr;
    DeviceState *ostraStateWidget = nullptr;
    DeviceState *kpStateWidget = nullptr;
    DeviceState **stateSlot(const QString &device);
    QString storageLocation;
    SaveImageToLocal *offlineStore = nullptr;
    BatchSlot batch;
    bool offerOpen = false;
    bool exportWriting = false;  // the correction export is on its way to the drives
    bool offerChecking = false;
    QPointer<CustomizeQMessageBox> offerBox;
    QSet<QString> orphansOffered;

    // ---- Tarn road ----
public:
    // Asks for a folder (empty filter) or an existing file; tests answer in place of the dialog.
    using PathAsker = std::function<QString(QWidget *parent, const QString &title, const QString &start,
                                            const QString &filter)>;
    static void setPathAsker(PathAsker asker);
    TarnControlModeDLL *tarnControlObject() const { return tarnControl; }
    QString currentSensor() const { return currentSensorType; }
    QString correctionFolder() const { return correctionDir; }
    // Copies a folder tree into target; files already there are replaced when overwrite is set.
    static bool copyDirectory(const QString &source, const QString &target, bool overwrite);

public slots:
    void slot_KovoState(int state);
    void on_comboBox_sensor_currentTextChanged(const QString &text);
    void on_pushButton_export_clicked();
    void on_pushButton_choose_clicked();
    void on_doubleSpinBox_Voltage_valueChanged(double value);
    void on_doubleSpinBox_Electric_valueChanged(double value);
    void on_doubleSpinBox_exposureTime_valueChanged(double value);
    void on_doubleSpinBox_dose_valueChanged(double value);

private:
    QStringList GetTarnTrigger();
    void removeTarnSensorItems();
    bool importTarnCorrection();
    // Which files a Tarn sensor's import wants, and where the import is.
    static QString tarnImportHint(const QString &serial);
    QString askFolder(const QString &title, const QString &start);
    QString askFile(const QString &title, const QString &filter);
    void stopTarnControl();
    void markZeroValue(QWidget *box, double value);
    // A question with Yes and No; true for Yes.
    bool askYesNo(const QString &title, const QString &text);

    TarnControlModeDLL *tarnControl = nullptr;
    QString correctionDir;
    QString correctionParentDir;

    // ---- KP road ----
public:
    RQDSensor *kpSensorObject() const { return rqdSensor; }
    int kpContrast() const { return kpAutoContrast; }
    int kpSharpen() const { return kpAutoSharpen; }

public slots:
    void receiveSig_RQDCState(int sensorState);

private:
    void importKPCorrection();
    void kpDisconnectedUi();
    void closeProgramFromKP();

    RQDSensor *rqdSensor = nullptr;
};
