// Image records on the data server: add, update, delete, move, list by page, factor and zoom picture.
#include <array>
#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QJsonDocument>
#include <QThread>

#include "Landing/ShellMessage.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "SQLService/Service.h"
#include "SQLService/ServiceEndpointHelpers.h"
#include "Tools/MyLogger.h"

using namespace serviceendpoints;

namespace {

// The JSON keys, paired by index with the fields that imageTexts returns. A text added to one list
// must be added to the other at the same place, and the array size raised, or values land under
// wrong keys or the index runs past this table.
const char *const kImageTexts[] = {"toothType", "toothLocation", "voltage",     "current",    "exposureTime",
                                   "dose",      "imageTime",     "modifyTime",  "source",     "imageType",
                                   "instructions", "annotation", "patientType", "imageAnalysis"};

// The fourteen descriptive texts in the order of kImageTexts.
template <typename I>
auto imageTexts(I &image)
{
    using T = decltype(&image.toothType);
    // Pointers to the fields, const for a const image. insertImageTexts reads through them and
    // imageFromJson writes through them, so both directions share one order.
    return std::array<T, 14>{&image.toothType, &image.toothLocation, &image.voltage,     &image.current,
                             &image.exposureTime, &image.dose,       &image.imageTime,   &image.modifyTime,
                             &image.source,     &image.imageType,     &image.instructions, &image.annotation,
                             &image.patientType, &image.imageAnalysis};
}

// The millimetre factor in the fewest digits (six at least) that read back as the same float: a
// length calibrated to a tenth reads the same after the record comes back from the server.
QString factorText(float factor)
{
    // A factor of 0.5 gives "0.5" at once. One third as a float fails with 6 and 7 digits and
    // stops at 8 with "0.33333334". Nine digits are enough for every finite float, so the loop
    // needs no further step.
    QString text;
    for (int digits = 6; digits <= 9; ++digits) {
        text = QString::number(double(factor), 'g', digits);
        if (text.toFloat() == factor)
            break;
    }
    return text;
}

void insertImageTexts(const Image &image, QJsonObject &body)
{
    const auto texts = imageTexts(image);
    for (size_t i = 0; i < texts.size(); ++i)
        body.insert(kImageTexts[i], *texts[i]);
    body.insert("nLuminance", image.nLuminance);
    body.insert("measurementFactor", factorText(image.measurementFactor));
}

// One box for the whole program, created at first use and shared by setTipsBox and showTips.
Service::TipsBox &tipsBox()
{
    static Service::TipsBox box;
    return box;
}

// Server-relative picture paths into the record's addresses; the thumbnail prefers the small one.
void setPictureUrls(const QString &baseUrl, const QString &zoom, const QString &small, const QString &original,
                    Image *image)
{
    // Empty paths leave the addresses as they are. With both a zoom and a small path the thumbnail
    // first takes the zoom address and is then set to the small one; with a zoom path alone it
    // keeps the zoom address.
    if (!baseUrl.isEmpty()) {
        if (!zoom.isEmpty()) {
            image->zoomImageUrl = serverUrl(baseUrl, zoom);
            image->thumbnailUrl = image->zoomImageUrl;
        }
        if (!small.isEmpty())
            image->smallImageUrl = serverUrl(baseUrl, small);
        if (!original.isEmpty())
            image->originalImageUrl = serverUrl(baseUrl, original);
    }
    if (!image->smallImageUrl.isEmpty())
        image->thumbnailUrl = image->smallImageUrl;
}

}  // namespace

// Sends later tips to the given function in place of the message box; an empty function brings the
// message box back.
void Service::setTipsBox(TipsBox box) { tipsBox() = std::move(box); }

void Service::showTips(const QString &title, const QString &text, bool critical)
{
    if (tipsBox()) {
        tipsBox()(title, text, critical);
        return;
    }
    // Over the window the user is in: the list it fills is shown there.
    ShellMessage::show(QApplication::activeWindow(), critical ? QMessageBox::Critical : QMessageBox::Information, title,
                       text);
}

// The body of an update: texts, luminance, factor and the doctor's name, without pictures or
// states. The id is left out when the record has none.
QString Service::imageToJson(const Image *image) const
{
    QJsonObject body;
    insertImageTexts(*image, body);
    if (!image->id.isEmpty())
        body.insert("id", image->id);
    body.insert("updateby", doctor.name);
    return jsonText(body);
}

// Builds the body of an add with both pictures as base64 PNG. PNG is lossless, so findStoredImage
// can later compare the stored reduced picture with the one sent. An empty result means that there
// is nothing to post, which addImageMarked turns into 1001. userKey is the key under which the
// doctor's name is sent.
QString Service::addImageJson(QString patientId, const Image &image, cv::Mat img, cv::Mat imgThumb,
                              const std::vector<SImageStatus> *statuses, QString userKey, const QString &mark)
{
    if (img.empty() || imgThumb.empty()) {
        MyLogger::log_qInfo("Service", "img.empty() || imgThumb.empty()", QString());
        return QString();
    }
    QJsonObject body;
    body.insert("patientId", patientId);
    body.insert("originalImage", QString::fromLatin1(imageToPngBase64(matToImage(img), 100)));
    body.insert("zoomImage", QString::fromLatin1(imageToPngBase64(matToImage(imgThumb), 100)));
    body.insert(userKey, doctor.name);
    insertImageTexts(image, body);
    QJsonArray states;
    // The states go out in the order of the vector, and addImageMarked gives the returned ids back
    // by the same index. Without states an empty list is sent.
    if (statuses) {
        for (const SImageStatus &s : *statuses)
            states.append(statusToJsonObject(s, patientId, QString(), userKey, false));
    }
    body.insert("processingList", states);
    if (!mark.isEmpty())
        body.insert("saveMark", mark);
    const QJsonDocument doc(body);
    if (doc.isNull()) {
        MyLogger::log_qInfo("Service", "jsonDoc.isNull()", QString());
        return QString();
    }
    return QString::fromUtf8(doc.toJson(QJsonDocument::Indented));
}

int Service::addImage(QString patientId, Image *image, cv::Mat img, cv::Mat imgThumb,
                      std::vector<SImageStatus> *statuses)
{
    return addImageMarked(patientId, image, img, imgThumb, statuses, QString());
}

// Posts the image and, on success, writes the server's id, picture addresses and state ids into
// the caller's records. Any other result leaves those records unchanged. An empty mark is not
// sent.
int Service::addImageMarked(QString patientId, Image *image, cv::Mat img, cv::Mat imgThumb,
                            std::vector<SImageStatus> *statuses, const QString &mark)
{
    const QString body = addImageJson(patientId, *image, img, imgThumb, statuses, "createby", mark);
    // This 1001 is made here; no request has gone out.
    if (body.isEmpty())
        return 1001;
    QJsonValue data;
    const int code = request("/image/addImage", body, &data);
    if (code != 1000)
        return code;
    // Checked before anything is taken over, so the record does not get the id of an image that is
    // deleted.
    if (heldRecordDeleted(data))
        return kSavedRecordDeleted;
    const QJsonObject o = data.toObject();
    image->id = o.value("newImageId").toString();
    setPictureUrls(baseUrl, o.value("zoomImage").toString(), o.value("smallImage").toString(),
                   o.value("originalImage").toString(), image);
    if (statuses) {
        const QJsonArray ids = o.value("processingIds").toArray();
        // Bounded by both lists, since the server may return fewer or more ids than states were
        // sent.
        for (int i = 0; i < ids.size() && size_t(i) < statuses->size(); ++i)
            (*statuses)[size_t(i)].id = idText(ids.at(i));
    }
    if (alreadyStored(data))
        MyLogger::log_qInfo("Service", "the server holds the image already, id ", image->id);
    return code;
}

int Service::updateImage(Image *image) { return request("/image/update", imageToJson(image)); }

// A failed request gives false just like a refusal, so a caller cannot tell the two apart and
// treats the image as not deletable.
bool Service::deleteImageAsk(QString imageId)
{
    QJsonValue data;
    if (request("/image/deleteAsk", jsonText(QJsonObject{{"id", imageId}}), &data) != 1000)
        return false;
    return data.toObject().value("isDeleteable").toBool();
}

int Service::changeImagePatient(QString srcPatientId, QString dstPatientId, QString imageId)
{
    return request("/image/changePatient",
                   jsonText(QJsonObject{{"srcPatientId", srcPatientId}, {"dstPatientId", dstPatientId},
                                        {"imageId", imageId}}));
}

// Fills the image from one listed entry and tells whether it can be used. The thumbnail and
// original addresses are required; a missing small picture is no failure when there is a zoom
// picture, as setPictureUrls then uses that one. The image is filled even when the result is
// false, so the caller has to discard it.
bool Service::imageFromJson(const QJsonObject &object, Image *image) const
{
    image->id = idText(object.value("id"));
    const auto texts = imageTexts(*image);
    for (size_t i = 0; i < texts.size(); ++i)
        *texts[i] = object.value(kImageTexts[i]).toString();
    image->nLuminance = intFromText(object.value("nLuminance"));
    image->measurementFactor = object.value("measurementFactor").toString().trimmed().toFloat();
    image->device = object.value("device").toString();
    image->saveMark = object.value("saveMark").toString();
    setPictureUrls(baseUrl, object.value("zoomImage").toString(), object.value("smallImage").toString(),
                   object.value("originalImage").toString(), image);
    return !image->id.isEmpty() && !image->thumbnailUrl.isEmpty() && !image->originalImageUrl.isEmpty();
}

// Appends the usable entries to the patient and counts the others in failures, so one bad entry
// does not cost the rest of the page. The return value is true in either case.
bool Service::parseImageList(const QJsonArray &list, Patient *patient, int *failures) const
{
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        Image image;
        if (!imageFromJson(o, &image)) {
            if (failures)
                ++*failures;
            continue;
        }
        // statusIds is filled in step with the states, in the order of the list; adoptStored later
        // matches ids to states by that position.
        for (const QJsonValue &sv : o.value("processingList").toArray()) {
            SImageStatus status;
            statusFromJson(sv.toObject(), &status);
            image.AddStatus(status);
            image.statusIds.append(status.id);
        }
        patient->AppendImage(image);
    }
    return true;
}

// The one request behind both the patient's image list and findStoredImage. It hands out the raw
// "data" object, so each caller reads the list and the total in its own way.
int Service::imagePage(const QString &patientId, int pageNow, int pageSize, const QString &dateFrom,
                       const QString &dateTo, const QString &source, const QString &analysis,
                       const QString &toothLocation, const QString &patientType, const QString &orderType,
                       QJsonObject *page)
{
    const QJsonObject body{{"id", patientId},           {"pageNow", pageNow},
                           {"pageSize", pageSize},      {"newDateFrom", dateFrom},
                           {"newDateTo", dateTo},       {"source", source},
                           {"analysis", analysis},      {"toothLocation", toothLocation},
                           {"patientType", patientType}, {"orderType", orderType}};
    QJsonValue data;
    const int code = request("/image/queryByPage2", jsonText(body), &data);
    *page = data.toObject();
    return code;
}

// fetchImageByPage plus one message for the entries that could not be read. Code that must not
// open a box calls fetchImageByPage and passes the count to showImageListFailures itself.
int Service::queryImageByPage(Patient *patient, int pageNow, int pageSize, int *total, QString newDateFrom,
                              QString newDateTo, QString source, QString analysis, QString toothLocation,
                              QString patientType, QString orderType)
{
    int failures = 0;
    const int code = fetchImageByPage(patient, pageNow, pageSize, total, &failures, newDateFrom, newDateTo, source,
                                      analysis, toothLocation, patientType, orderType);
    if (failures > 0)
        showImageListFailures(failures);
    return code;
}

// Appends one page to the patient and does not clear images held before. total and imageTotal get
// the server's count of the whole list, not of this page. On a code other than 1000 the patient,
// total and failures stay untouched.
int Service::fetchImageByPage(Patient *patient, int pageNow, int pageSize, int *total, int *failures,
                              QString newDateFrom, QString newDateTo, QString source, QString analysis,
                              QString toothLocation, QString patientType, QString orderType)
{
    QJsonObject o;
    const int code = imagePage(patient->guid, pageNow, pageSize, newDateFrom, newDateTo, source, analysis,
                               toothLocation, patientType, orderType, &o);
    if (code != 1000)
        return code;
    const int count = o.value("total").toInt();
    if (total)
        *total = count;
    patient->imageTotal = count;
    parseImageList(o.value("list").toArray(), patient, failures);
    return code;
}

void Service::showImageListFailures(int failures)
{
    showTips("Tips", "Failed to get image(" + QString::number(failures) + ")", true);
}

namespace {

// Two reduced pictures are the same when they have one size and their grey levels differ by
// less than one on average (a server may store the picture in another lossless form).
bool samePicture(const QImage &stored, const cv::Mat &sent)
{
    // Both sides are brought to 8-bit grey, one byte per pixel, and the absolute differences are
    // summed. For 100 by 100 pixels a sum of 9999 still passes and 10000 does not. A picture that
    // could not be loaded is null and matches nothing.
    const QImage mine = matToImage(sent);
    if (stored.isNull() || mine.isNull() || stored.size() != mine.size())
        return false;
    const QImage a = stored.convertToFormat(QImage::Format_Grayscale8);
    const QImage b = mine.convertToFormat(QImage::Format_Grayscale8);
    qint64 difference = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *ra = a.constScanLine(y);
        const uchar *rb = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x)
            difference += std::abs(int(ra[x]) - int(rb[x]));
    }
    return difference < qint64(a.width()) * a.height();
}

// The stored record's id, addresses and state ids into the record being saved.
void adoptStored(const Image &stored, Image *image, std::vector<SImageStatus> *statuses)
{
    // Makes the caller's records look as they would after a successful add. The state ids are
    // matched by position and bounded by the shorter list.
    image->id = stored.id;
    image->zoomImageUrl = stored.zoomImageUrl;
    image->smallImageUrl = stored.smallImageUrl;
    image->originalImageUrl = stored.originalImageUrl;
    image->thumbnailUrl = stored.thumbnailUrl;
    if (statuses) {
        for (int i = 0; i < stored.statusIds.size() && size_t(i) < statuses->size(); ++i)
            (*statuses)[size_t(i)].id = stored.statusIds.at(i);
    }
}

// The request, the walk and the test for a next page all use this size; they must agree, or a full
// page would be taken for the last one.
constexpr int kFindPageSize = 50;

}  // namespace

// Looks through the patient's images of that day and source, newest order asked for, for the one
// this save has already stored. The code tells whether the search could be finished, and stored
// tells its result: 1000 with an empty id means that the server holds no such image.
int Service::findStoredImage(const QString &patientId, const Image &image, const cv::Mat &thumb, Image *stored,
                             const QString &mark)
{
    *stored = Image();
    // The day of the acquisition time, as the list's date filter takes it.
    const QString day = image.imageTime.left(10).replace('-', '/');
    PageWalk walk(kFindPageSize, kMostListed);
    // Pages count from 1. The loop has no end condition of its own; it returns on a match, on a
    // failed request or when the walk says stop.
    for (int page = 1;; ++page) {
        QJsonObject o;
        const int code = imagePage(patientId, page, kFindPageSize, day, day, image.source, QString(), QString(),
                                   QString(), "DESC", &o);
        // A search broken off halfway must not read as "not held", since the caller would then
        // post the image again.
        if (code != 1000)
            return code;
        const QJsonArray list = walk.taken(o.value("list").toArray());
        // A scratch patient per page, so the search adds nothing to the patient on screen. Entries
        // that cannot be read are skipped without being counted.
        Patient found;
        parseImageList(list, &found, nullptr);
        for (const Image &candidate : found.images) {
            // An empty time, like an empty modification time below, does not narrow the search.
            if (!image.imageTime.isEmpty() && candidate.imageTime != image.imageTime)
                continue;
            if (candidate.source != image.source)
                continue;
            // The save's own mark: another image of the same picture, time and source is not it.
            if (!image.modifyTime.isEmpty() && candidate.modifyTime != image.modifyTime)
                continue;
            // A marked save's image is only one listed with this save's mark (or with the
            // modification time, which an earlier version sent as the mark). One listed without a
            // mark cannot be told from another workstation's image of the same picture made in the
            // same millisecond: taking it would file this save's image as that one, so it is not.
            if (!mark.isEmpty() && (candidate.saveMark.isEmpty() ||
                                    (candidate.saveMark != mark && candidate.saveMark != image.modifyTime)))
                continue;
            // Last of the tests because it downloads a picture; the comparisons of text above
            // leave few candidates for it.
            if (samePicture(loadImageFromUrl(candidate.zoomImageUrl), thumb)) {
                *stored = candidate;
                return 1000;
            }
        }
        // With a total of 120, pages 1 and 2 give 50 and 100, so more follows, and page 3 gives
        // 150 and ends the search. A missing total reads as 0 and ends it after the first page.
        const qint64 total = qint64(o.value("total").toDouble());
        if (!walk.next(entryIds(list), qint64(page) * kFindPageSize < total, total))
            return 1000;
    }
}

// Saves an image without storing it twice. With askFirst the server is searched before the post,
// and an image found there is taken over instead. maybeStored tells the caller after a failure
// whether the server may hold the image all the same, in which case the next try should ask first.
int Service::addImageUnlessStored(QString patientId, Image *image, cv::Mat img, cv::Mat imgThumb,
                                  std::vector<SImageStatus> *statuses, const QString &mark, bool askFirst,
                                  int settleMs, bool *maybeStored)
{
    *maybeStored = false;
    if (askFirst) {
        Image stored;
        bool found = false;
        // The search reports two things: its code, and through hit whether an image was found. An
        // id in stored is the sign of a match.
        const int code = askStored(
            [&](bool *hit) {
                const int asked = findStoredImage(patientId, *image, imgThumb, &stored, mark);
                *hit = !stored.id.isEmpty();
                return asked;
            },
            settleMs, &found);
        // Without an answer it is unknown whether the earlier post arrived, so nothing is posted
        // and the doubt is passed on to the caller.
        if (code != 1000) {
            *maybeStored = true;
            return code;
        }
        if (found) {
            MyLogger::log_qInfo("Service", "the server holds the image already, id ", stored.id);
            adoptStored(stored, image, statuses);
            return 1000;
        }
    }
    // An image the server holds of the mark already comes back as the add's answer.
    const int code = addImageMarked(patientId, image, img, imgThumb, statuses, mark);
    // Only a post that went out may be stored.
    *maybeStored = answerLost(code);
    return code;
}

// Gives 1 when the server holds the patient, 0 when it says it does not, and -1 when there is no
// clear answer. Compare with these values: used as a bool, -1 would count as existing.
int Service::patientExists(const QString &guid)
{
    Patient patient;
    patient.guid = guid;
    const int code = queryPatientById(patient);
    if (code == 1002)
        return 0;  // the server's answer for a patient it does not hold (or holds as deleted)
    // A reply about another record (or none) is not the server's word about this one.
    if (code != 1000 || patient.guid != guid)
        return -1;
    return 1;
}

// Sends the factor as the same text that an add or update uses, so the value read back equals the
// one set here.
int Service::updateMeasureFactor(QString imageId, float factor)
{
    return request("/image/updateMeasureFactor",
                   jsonText(QJsonObject{{"id", imageId}, {"measurementFactor", factorText(factor)}}, true));
}

// Replaces the zoom picture of a stored image. The body carries the picture, the ids and the
// doctor's name but none of the descriptive texts, and the caller's record is not changed here.
int Service::updateZoomImage(QString patientId, QString imageId, cv::Mat zoom)
{
    const QJsonObject body{{"patientId", patientId},
                           {"id", imageId},
                           {"zoomImage", QString::fromLatin1(imageToPngBase64(matToImage(zoom), 100))},
                           {"updateby", doctor.name}};
    return request("/image/updateZoomImage", jsonText(body));
}
