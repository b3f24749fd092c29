#pragma once
// The data-server client: the server address and connection settings, the logged-in staff
// member, the clinic cache and one operation per endpoint. Every operation posts one JSON body
// through its own HTTPJSON and returns the reply's "code" (1000 success, 800 no answer, 0 no
// numeric code).
#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QQueue>
#include <QPair>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "Records/Clinic.h"
#include "Records/Doctor.h"
#include "Records/KovoVersion.h"

// ---- records of the image, state, measurement, patient, staff, report and series endpoints
#include <QPoint>
#include <QStringList>
#include <QVector>
#include <opencv2/core.hpp>
class DiagnoseAnnotation;
struct MeasureFields;
class Image;
class Patient;
class Report;
class SImageStatus;
struct FullMouthData;
// ---- end of the endpoint records

class ChangeNotices;
class NoticeCounts;
class ClientInfo;
class PictureDownloads;
class Patients;
class QWidget;

// Security-question answers: (question number, answer) in order.
using QuestionList = QList<QPair<int, QString>>;

class Service
{
public:
    explicit Service(QWidget *parent = nullptr);
    explicit Service(std::nullptr_t) : Service(static_cast<QWidget *>(nullptr)) {}
    // With the patient cache that the patient queries fill.
    explicit Service(Patients *patients, QWidget *parent = nullptr);

    // ---- address and reachability --------------------------------------------------------
    void loadServerAddress();
    void setServerAddress(QString ip, QString port);
    bool connectServer(QString ip, QString port, bool adopt);
    bool isConnected();
    QString rediscoverByMac(QString oldIp);

    // Finds the address that now carries a MAC: (last known ip, port, mac) -> ip or "".
    // Installed by the MAC-to-IP helper; without one a moved server is not found.
    using MacLookup = std::function<QString(const QString &, const QString &, const QString &)>;
    static void setMacLookup(MacLookup lookup);
    // The same search without any question to the user; safe on a worker thread. Installed by
    // the MAC-to-IP helper beside the lookup; empty without one.
    static void setMacSearch(MacLookup search);
    static MacLookup macSearch();

    // A copy for a worker thread: the address, connection settings and staff member, without
    // the patient cache, the parent widget or the cover cache. Each worker uses its own copy.
    Service forWorker() const;

    // ---- pictures inside bodies ----------------------------------------------------------
    static QByteArray imageToJpegBase64(QImage image, int quality);
    static QByteArray imageToPngBase64(QImage image, int quality);

    // ---- request/reply pattern -----------------------------------------------------------
    // Posts body to path and returns the code; on 1000 *data gets "data" (undefined when
    // missing). Any other code is logged as a failure with the redacted body and the reply.
    int request(const QString &path, const QString &body, QJsonValue *data = nullptr);
    static QString jsonText(const QJsonObject &object, bool compact = false);
    static QString jsonText(const QJsonArray &array, bool compact = false);
    // The reply's code: a numeric "code", else 0.
    static int replyCode(const QJsonObject &reply);
    // A body text with every "password" and "answer" member (at any depth) blanked.
    static QString redactForLog(const QString &body);
    void logFailure(const QString &path, const QString &body, const QJsonObject &reply) const;

    // ---- small endpoints -----------------------------------------------------------------
    bool addClientInfo();
    // The same post of a record built beforehand (the settings are read where it is built), so a
    // worker thread can send it with its own copy.
    bool addClientInfo(const ClientInfo &info);
    int queryClinic(Clinic &clinic);
    int updateClinic(Clinic clinic);
    static QString questionListJson(const QuestionList &list);
    int addQuestion(const QuestionList &list, int *state);
    int checkQuestion(const QuestionList &list, bool *ok);
    int queryQuestion(QuestionList &out);
    int getDcfState(QString &state);
    int setDcfState(QString state);
    int checkDisk(qint64 *freeBytes);
    int getQrcode(QString &url);
    int checkKovoVersion(std::vector<KovoVersion> &out);
    bool versionAnalysis(QJsonArray list, std::vector<KovoVersion> &out);
    bool addKovoCount(int id);

    // ---- state ---------------------------------------------------------------------------
    QString mode;          // "httpCommunication": "2" selects Postwire
    int connectTime = 3;   // seconds, at least 3
    QString ip;
    QString port;
    QString baseUrl;       // "http://" + ip + ":" + port
    Doctor doctor;         // the logged-in staff member
    QWidget *parent = nullptr;
    Clinic clinic;         // cache, valid when clinic.queried
    Patients *patients = nullptr;

    // ==== image, processing-state, measurement, patient, staff, report, full-mouth endpoints ====
    // Images (the stored image object and its bodies).
    int addImage(QString patientId, Image *image, cv::Mat img, cv::Mat imgThumb,
                 std::vector<SImageStatus> *statuses);
    int updateImage(Image *image);
    int deleteImage(QString imageId);
    bool deleteImageAsk(QString imageId);
    int changeImagePatient(QString srcPatientId, QString dstPatientId, QString imageId);
    int queryImageByPage(Patient *patient, int pageNow, int pageSize, int *total, QString newDateFrom,
                         QString newDateTo, QString source, QString analysis, QString toothLocation,
                         QString patientType, QString orderType);
    // The same request without a box: it touches nothing but this object and *patient, so a worker
    // thread can ask with its own copy (forWorker). *failures counts the entries that were no image;
    // the GUI thread tells them with showImageListFailures.
    int fetchImageByPage(Patient *patient, int pageNow, int pageSize, int *total, int *failures, QString newDateFrom,
                         QString newDateTo, QString source, QString analysis, QString toothLocation,
                         QString patientType, QString orderType);
    static void showImageListFailures(int failures);
    // Whether the server already holds this image of the patient: an image of the same acquisition
    // time (when the record has one), source and modification time (when the record has one) whose
    // reduced picture is the one given and, listed with a save mark, of the mark given. Code 1000
    // when the list was read; *stored then gets the stored record (empty id when there is none).
    int findStoredImage(const QString &patientId, const Image &image, const cv::Mat &thumb, Image *stored,
                        const QString &mark = QString());
    // addImage that never stores an image twice. The post carries the save's mark (a UUID made once
    // for the save; none for an image without one), which a server that
    // keeps marks answers with the image it holds of that mark. With askFirst (an earlier request for
    // the image got no answer, so the server may hold it) the server is asked first, again after
    // settleMs, and the image is posted only when both answers say it is not there; a stored image
    // found fills the record and the states' ids as addImage would. *maybeStored is set when the
    // outcome is unknown: the post went out without an answer, or the question (asked because an
    // earlier request may be stored) could not be asked. A post whose connection was refused
    // stored nothing.
    int addImageUnlessStored(QString patientId, Image *image, cv::Mat img, cv::Mat imgThumb,
                             std::vector<SImageStatus> *statuses, const QString &mark, bool askFirst, int settleMs,
                             bool *maybeStored);
    // 1 when the server holds the patient, 0 when it answers that there is none, -1 when the
    // question got no usable answer.
    int patientExists(const QString &guid);

    // ---- saves that a retry recognises ---------------------------------------------------------
    // A new record's save carries a mark of its own ("saveMark"), which the server keeps with the
    // record. When an earlier request of the save got no answer (askFirst: the server may hold
    // the record), the server is asked for a record of that mark first, and again after settleMs
    // unless settleMs is negative (one question); a record found is updated with what is saved
    // now, and only when none is found is the record added. *maybeStored is set when the outcome
    // is unknown: the add went out without an answer or got no result (codes 800 and 0), or the
    // question could not be asked (an earlier request may be stored). An add whose connection was
    // refused stored nothing. A save told "may have been saved" is one with *maybeStored and 800.
    static QString newSaveMark();
    // Whether a save's answer leaves it unknown whether the server stored it.
    static bool outcomeUnknown(int code) { return code == 800 || code == 0; }
    // Whether a code is the server's own refusal (it answered), not a failure to reach it.
    static bool answeredRefusal(int code) { return code != 1000 && code != 800 && code != 0 && code != 900; }
    // A request without an answer (800) that went out: the server may have got it. One whose
    // connection was refused or never made got nothing.
    bool answerLost(int code) const;
    int addReportUnlessStored(QString patientGuid, Report &report, bool askFirst, int settleMs, bool *maybeStored);
    int addPatientUnlessStored(Patient &patient, const QString &mark, bool askFirst, int settleMs,
                               bool *maybeStored);
    int addFullMouthUnlessStored(QImage preview, FullMouthData *data, const QString &mark, bool askFirst,
                                 int settleMs, bool *maybeStored);
    // A state made from the state fromId of the image (its patient's guid, id, acquisition time and
    // source name the image the server lists).
    int addTempStateUnlessStored(QString fromId, SImageStatus *status, const QString &patientId, const Image &image,
                                 const QString &mark, bool askFirst, int settleMs, bool *maybeStored);
    int addMeasureUnlessStored(DiagnoseAnnotation *measure, const QString &mark, bool askFirst, int settleMs,
                               bool *maybeStored);
    int addMeasureUnlessStored(MeasureFields *measure, const QString &mark, bool askFirst, int settleMs,
                               bool *maybeStored);
    // The questions: code 1000 when asked; the record of the mark, or an empty id when there is none.
    int findReportByMark(const QString &patientGuid, const QString &mark, QString *id);
    int findPatientByMark(const Patient &patient, const QString &mark, QString *guid);
    int findFullMouthByMark(const QString &patientId, const QString &mark, FullMouthData *found);
    int findStateByMark(const QString &patientId, const Image &image, const QString &mark, SImageStatus *found);
    int findMeasureByMark(const QString &processingId, const QString &mark, QString *id);

    // ---- images deleted on another workstation -------------------------------------------------
    // The server's answer to a change of an image it holds as deleted, or of that image's states
    // and measurements.
    static constexpr int kImageDeleted = 1003;
    // The client's own code for an add answered with the record of its save mark, which has been
    // deleted since (on another workstation): nothing is saved, and a save with the same mark
    // cannot save it. A code of an answered refusal.
    static constexpr int kSavedRecordDeleted = 1010;
    // The client's own code for a record refused because its patient no longer exists on the
    // server (deleted on another workstation). A code of an answered refusal.
    static constexpr int kPatientDeleted = 1011;
    // The ids of the images the server lists for the patient; code 1000 when the whole list was read.
    int listedImageIds(const QString &patientGuid, QStringList *ids);
    // Every image record of the patient, page by page, each once: 1000, or the failing page's code.
    int walkImagePages(const QString &patientGuid, const std::function<void(const QJsonObject &)> &take);
    // Whether a change of the patient's image that got code was refused because the image is
    // deleted: the deletion code says so; another refusal is checked against the patient's image
    // list (a server may answer it otherwise). 1 deleted, 0 not, -1 not known (no answer, or the
    // list could not be read).
    int refusedAsDeleted(int code, const QString &patientGuid, const QString &imageId);
    // Why the patient's image (or, with no image id, the patient) can no longer be worked on: the
    // reason the patient or the image is gone from the server, said in the user's words. Empty
    // when the server holds both, or could not say.
    QString deletedElsewhere(const QString &patientGuid, const QString &imageId = QString());
    // What the check below found: the server holds both, the patient is gone, the image is gone, or
    // the server did not say (no answer, an error page, a reply that is no such answer or is about
    // another record): then, as with both held, there is no reason and the road goes on.
    enum class Held { Both, PatientGone, ImageGone, NotSaid };
    // The check every road makes before a picture leaves: deletedElsewhere, asked once more when a
    // deletion notice of the patient came (heard counts them) while its answer was on its way;
    // found, when given, tells what the reason is about. Any thread.
    QString deletedElsewhereChecked(const QString &patientGuid, const QString &imageId, const NoticeCounts *heard,
                                    Held *found = nullptr);
    // The reason said for what a check found (empty for Both and NotSaid).
    static QString heldReason(Held held);
    // The change notices that this client's notice socket hears: one hub for the client and its
    // copies (none for a worker's copy). Made on first use, on the GUI thread.
    ChangeNotices *changeNotices();
    // Whether this client (or a copy of it, a worker's too) deleted the image: its own deletion
    // notice then tells of a delete here, not on another workstation. Any thread.
    bool deletedHere(const QString &imageId) const;
    int updateMeasureFactor(QString imageId, float factor);
    // The millimetre factor of each image the server lists for the patient, by image id; code 1000
    // when the whole list was read.
    int storedMeasureFactors(const QString &patientGuid, QMap<QString, float> *factors);
    int updateZoomImage(QString patientId, QString imageId, cv::Mat zoom);
    // The body of "/image/addImage"; a non-empty mark goes with it as "saveMark".
    QString addImageJson(QString patientId, const Image &image, cv::Mat img, cv::Mat imgThumb,
                         const std::vector<SImageStatus> *statuses, QString userKey,
                         const QString &mark = QString());
    QString imageToJson(const Image *image) const;
    bool imageFromJson(const QJsonObject &object, Image *image) const;
    bool parseImageList(const QJsonArray &list, Patient *patient, int *failures) const;
    // Shows the "Tips" box of a failed image list or thumbnail load; replaceable for tests.
    using TipsBox = std::function<void(const QString &title, const QString &text, bool critical)>;
    static void setTipsBox(TipsBox box);
    static void showTips(const QString &title, const QString &text, bool critical);

    // Picture download by address, with the "/images/base64" fall-back.
    QImage loadImageFromUrl(QString url) const;
    QImage loadImageBase64(QString url) const;
    // The picture at url as a matrix (empty when it did not come); safe on any thread.
    cv::Mat downloadPicture(const QString &url) const;
    // How a download went without the server's word: its GET ran out of its wait or failed as a
    // failing server fails (no connection, the connection dropped, an error status of 500 or
    // above); the "/images/base64" fall-back got no answer or a page that is no reply. A picture
    // the server says it lacks (404, a reply with its code) is a word about that picture alone.
    struct Unanswered {
        bool get = false;
        bool fallBack = false;
    };
    // The picture at url (null when it did not come), telling what the server left unanswered;
    // the roads named in skip are not tried.
    QImage loadImageFromUrl(const QString &url, Unanswered *unanswered, Unanswered skip) const;
    // A report cover picture through the cover cache: a cached URL is not fetched again; when
    // the cache is full the URL added first is dropped. A failed download is cached as null.
    QImage cachedCoverImage(const QString &url);
    // Puts a cover picture fetched elsewhere (on a worker) into the cover cache.
    void keepCoverImage(const QString &url, const QImage &image);
    QMap<QString, QImage> coverImages;
    QQueue<QString> coverUrls;  // in the order they were added
    int coverCapacity = 30;
    bool loadOriginalImage(Patient *patient, QString imageId);
    bool loadBigZoomImage(Patient *patient, Image *image);
    // The same within a loop of downloads that shares what it learnt of the server (none: alone).
    bool loadBigZoomImage(Patient *patient, Image *image, PictureDownloads *downloads);
    bool loadHeadPortrait(Patient *patient);
    bool loadDemoImage(Patient *patient);
    bool loadSmallImages(Patient *patient);

    // Processing states.
    int updataProInformation(SImageStatus *status, QString patientId, QString imageId);
    int addTempState(QString id, SImageStatus *status);
    int deleteProcessing(QString id);
    int batchAddProcessing(std::vector<SImageStatus> *statuses, QString patientId, QString imageId);
    int queryProcessing(SImageStatus *status);
    QString sImageStatusSQLStr(const SImageStatus *status, QString patientId, QString imageId,
                               QString userKey) const;
    QString sImageStatusListSQLStr(const std::vector<SImageStatus> *statuses, QString patientId,
                                   QString imageId, QString userKey) const;
    bool statusFromJson(const QJsonObject &object, SImageStatus *status) const;
    // Whether two states hold the same processing as the server keeps it (the measurements and
    // the calibration, which go by roads of their own, and the time left out).
    bool sameStoredProcessing(const SImageStatus &a, const SImageStatus &b) const;
    // The written state object; withIds adds "imageId" and a non-empty "id".
    QJsonObject statusToJsonObject(const SImageStatus &status, const QString &patientId,
                                   const QString &imageId, const QString &userKey, bool withIds) const;

    // Measurements of a processing state.
    int addMeasure(DiagnoseAnnotation *measure);
    int updateMeasure(DiagnoseAnnotation *measure);
    int updateMeasure(const MeasureFields &measure);
    int deleteMeasure(QString id);
    int queryMeasureList(QString processingId, QVector<QStringList> &list);
    QString measureJson(const DiagnoseAnnotation *measure, QString mode) const;
    QString measureJson(const MeasureFields &measure, QString mode) const;
    static QString pointsToString(const QVector<QPoint> &points);
    static bool parseMeasures(QVector<QStringList> &list, const QJsonValue &data);

    // Patients; the page queries merge into the cache and the order list.
    // One page of patients as the server sent it, before it is merged into a cache.
    struct PatientPage {
        bool hasNextPage = false;
        std::vector<Patient> patients;  // in the server's order
    };
    int addPatient(Patient &patient);
    int updatePatient(Patient &patient);
    // A delete the server refuses while it no longer holds the record (a retry of a delete whose
    // answer was lost) is done: 1000.
    int deletePatient(QString guid);
    int queryPatientById(Patient &patient);
    int queryPatientPage(Patients &cache, std::vector<QString> &order, QString doctor, QString content,
                         QString sortName, QString sortType, QString searchType, QString newDateFrom,
                         QString newDateTo, QString ageFrom, QString ageTo, QString sex, int pageNow,
                         int pageSize);
    int queryPatientCmdline(Patients &cache, std::vector<QString> &order, QString doctor, QString firstName,
                            QString lastName, QString patientId, QString sex, QString accessionNumber,
                            QString birthday);
    // The same two requests without a cache: the page comes back in *page. They touch nothing
    // but this object, so a worker thread can ask with its own copy (forWorker).
    int fetchPatientPage(PatientPage *page, QString doctor, QString content, QString sortName, QString sortType,
                         QString searchType, QString newDateFrom, QString newDateTo, QString ageFrom, QString ageTo,
                         QString sex, int pageNow, int pageSize);
    int fetchPatientCmdline(PatientPage *page, QString doctor, QString firstName, QString lastName,
                            QString patientId, QString sex, QString accessionNumber, QString birthday);
    // Merges a fetched page into the cache and the order list, as the page queries do.
    static void mergePatientPage(const PatientPage &page, Patients &cache, std::vector<QString> &order);
    int updatePatientLogDate(QString guid);
    int updatePatientLogDate(const Patient &patient);
    // The patient body; "headPortrait" only while the portrait-changed flag is set. The flag is
    // cleared by addPatient/updatePatient once the server confirmed.
    QString patientToJson(const Patient &patient) const;
    void patientFromJson(const QJsonObject &object, Patient &patient) const;
    void patientPageFromJson(const QJsonObject &data, Patients &cache, std::vector<QString> &order) const;
    void patientPageFromJson(const QJsonObject &data, PatientPage *page) const;

    // Staff members; 1002 when the server refused the user name.
    int addDoctor(Doctor &doctor);
    int updateDoctor(Doctor doctor, int includeName);
    int deleteDoctor(QString id);
    int queryDoctorById(Doctor &doctor);
    int queryDoctorList(std::vector<Doctor> &list);
    static QString doctorToJson(const Doctor &doctor, int includeName);
    static void doctorFromJson(const QJsonObject &object, Doctor &doctor);

    // Reports.
    int addReport(QString patientGuid, Report &report);
    int updateReport(QString patientGuid, Report report);
    int deleteReport(QString id);  // as deletePatient
    int queryReport(QString id, Report &report);
    int queryReportByPatientId(QString patientGuid, std::vector<Report> &reports);
    QString reportToJson(QString patientGuid, const Report &report, QString mode) const;
    void reportFromJson(const QJsonObject &object, Report &report) const;
    void reportSummariesFromJson(const QJsonArray &list, std::vector<Report> &reports) const;

    // Full-mouth series.
    int queryFullMouth(FullMouthData *data);
    int addFullMouth(QImage preview, FullMouthData *data);
    int updateFullMouth(FullMouthData data, QImage preview);
    int deleteFullMouth(QString imageId);
    QString fullMouthJson(QString mode, const FullMouthData &data, QImage preview) const;
    bool parseFullMouth(const QJsonArray &list, FullMouthData *data) const;
    // ==== end of the image ... full-mouth endpoints ====

private:
    // Asks look (code, *found), and once more after settleMs when nothing was found, unless
    // settleMs is negative; the code of the last question.
    static int askStored(const std::function<int(bool *)> &look, int settleMs, bool *found);
    // A save whose first attempt may be stored: with ask, looks for it first (askStored) and takes
    // the stored one (found) on a find, else adds (add(&held)); an add the server answered with the
    // record it held of the mark already is taken as a find too. *maybeStored when the outcome is
    // unknown.
    int saveUnlessStored(bool ask, int settleMs, bool *maybeStored, const std::function<int(bool *)> &look,
                                const std::function<int()> &found, const std::function<int(bool *)> &add);
    // The adds with the save's mark; *held (when given) tells that the server answered with the
    // record it held of that mark already.
    int addReportMarked(QString patientGuid, Report &report, bool *held);
    int addPatientMarked(Patient &patient, const QString &mark, bool *held = nullptr);
    int addFullMouthMarked(QImage preview, FullMouthData *data, const QString &mark, bool *held = nullptr);
    int addTempStateMarked(QString fromId, SImageStatus *status, const QString &mark, bool *held = nullptr);
    int addMeasureMarked(MeasureFields *measure, const QString &mark, bool *held = nullptr);
    int addImageMarked(QString patientId, Image *image, cv::Mat img, cv::Mat imgThumb,
                       std::vector<SImageStatus> *statuses, const QString &mark);
    // One page of "/image/queryByPage2": its "data" object, or the failing code.
    int imagePage(const QString &patientId, int pageNow, int pageSize, const QString &dateFrom, const QString &dateTo,
                  const QString &source, const QString &analysis, const QString &toothLocation,
                  const QString &patientType, const QString &orderType, QJsonObject *page);
    void rebuildBaseUrl();
    std::shared_ptr<ChangeNotices> notices_;
    struct DeletedHere;
    static std::shared_ptr<DeletedHere> makeDeletedHere();
    // Made with the client and shared by every copy of it.
    std::shared_ptr<DeletedHere> deletedHere_;
    // The marks of this client's changes of a record whose requests went out unanswered, by
    // address, path and record; shared by every copy of the client.
    struct UnansweredChanges;
    std::shared_ptr<UnansweredChanges> unansweredChanges_;
    // The body of a change of a stored record with its own "updateMark" and, after changes of
    // the same record that went out unanswered, their marks in "supersedes" (a server that keeps
    // them stores nothing for such a change arriving late); key and mark name it for changeAnswered.
    QString markedChange(const QString &path, const QString &body, QString *key, QString *mark) const;
    void changeAnswered(const QString &key, const QString &mark, int code) const;
    QString post(const QString &path, const QString &body, const QString &toIp, const QString &toPort) const;
    QImage pictureByUrl(const QString &url, Unanswered *unanswered, Unanswered skip) const;
    QImage pictureByFallBack(const QString &url, Unanswered *unanswered) const;
    // Whether the last request of this copy went out (see HTTPJSON::sent()).
    mutable bool lastSent_ = false;
};
