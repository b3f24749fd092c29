// Pictures by address: a GET on a call-local network manager, then the "/images/base64" fall-back.
#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <opencv2/imgcodecs.hpp>
#include <quillon/platform/ShorterWait.h>

#include "Patient/PatientInterfaceAcquisition.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "SQLService/HTTPJSON.h"
#include "SQLService/PictureCheck.h"
#include "SQLService/Service.h"
#include "SQLService/ServiceEndpointHelpers.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"

using namespace serviceendpoints;

namespace {
// Bound on one picture GET, so that a server that accepts and never answers cannot hold the
// calling thread for ever; tests shorten it through the environment.
int downloadTimeoutMs() { return quillon::platform::shorterWaitMs("QUILLON_HTTP_DOWNLOAD_WAIT_MS", 60000); }
}  // namespace

// The reader takes the size from the header first and decodes pixels in the last step, from the
// same buffer. The flag is cleared on entry, so a caller that sees a null image can tell a refusal
// for size (true) from bytes that are no picture (false).
QImage serviceendpoints::decodePicture(const QByteArray &bytes, bool *tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Empty bytes, or an error page in place of a picture, name no format and give an invalid size
    // here.
    const QSize size = reader.size();
    if (!size.isValid())
        return QImage();
    if (PatientInterfaceAcquisition::importCheck(size) == PatientInterfaceAcquisition::ImportTooLarge) {
        MyLogger::log_qWarning("Service", "a picture larger than File Import takes is refused: ",
                               QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()));
        if (tooLarge)
            *tooLarge = true;
        return QImage();
    }
    return reader.read();
}

QImage Service::loadImageFromUrl(QString url) const
{
    return pictureByUrl(url, nullptr, Unanswered());
}

// Gets a picture in up to two steps, the GET and then the post of pictureByFallBack. skip names
// the steps to leave out, and unanswered reports the steps in which the server gave no usable
// answer, so a caller can leave those out next time. The calling thread waits in a local event
// loop, so other events of that thread are handled meanwhile.
QImage Service::pictureByUrl(const QString &url, Unanswered *unanswered, Unanswered skip) const
{
    if (unanswered)
        *unanswered = Unanswered();
    if (url.isEmpty())
        return QImage();
    // With both steps skipped no request goes out and the image is null.
    if (skip.get)
        return skip.fallBack ? QImage() : pictureByFallBack(url, unanswered);
    QByteArray bytes;
    {
        // The block ends the manager and its reply before the fall-back starts its own request.
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        // abort() makes the reply emit finished, which ends the loop below, so a timeout leaves by
        // the same path as an answer. With reply as context the handler is gone once the reply is
        // deleted.
        QObject::connect(&guard, &QTimer::timeout, reply, [reply, unanswered] {
            if (unanswered)
                unanswered->get = true;
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        guard.start(downloadTimeoutMs());
        // A reply that is finished already does not emit the signal again, and the loop would then
        // wait for nothing.
        if (!reply->isFinished())
            loop.exec();
        bytes = reply->readAll();
        // The status is missing when no HTTP answer came, for example on a refused connection. A
        // 503 counts as unanswered too, while a 404 is an answer and leaves the flag alone.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (unanswered && (!status.isValid() || status.toInt() >= 500))
            unanswered->get = true;
        delete reply;
    }
    bool tooLarge = false;
    // The status does not stop the decoding: the body of an error page simply gives a null image,
    // which leads on to the fall-back.
    const QImage image = decodePicture(bytes, &tooLarge);
    // The fall-back would only bring a picture refused for its size again.
    if (image.isNull() && !tooLarge && !skip.fallBack)
        return pictureByFallBack(url, unanswered);
    return image;
}

// Answers from coverImages when the address is known and downloads otherwise. A null image is kept
// as well, so a failed address is not asked again until its entry is dropped or replaced.
QImage Service::cachedCoverImage(const QString &url)
{
    const auto found = coverImages.constFind(url);
    if (found != coverImages.constEnd())
        return found.value();
    const QImage image = loadImageFromUrl(url);
    keepCoverImage(url, image);
    return image;
}

// coverUrls holds the addresses of coverImages in order of arrival, and the oldest goes first,
// however often it was read. With room for three and A, B and C held, adding D drops A.
void Service::keepCoverImage(const QString &url, const QImage &image)
{
    // A replaced picture keeps its place in the queue. Queuing the address twice would break the
    // one-to-one match between queue and map.
    if (coverImages.contains(url)) {
        coverImages.insert(url, image);
        return;
    }
    if (coverImages.size() >= coverCapacity && !coverUrls.isEmpty())
        coverImages.remove(coverUrls.dequeue());
    coverUrls.enqueue(url);
    coverImages.insert(url, image);
}

cv::Mat Service::downloadPicture(const QString &url) const
{
    return imageToMat(loadImageFromUrl(url));
}

QImage Service::loadImageFromUrl(const QString &url, Unanswered *unanswered, Unanswered skip) const
{
    return pictureByUrl(url, unanswered, skip);
}

QImage Service::loadImageBase64(QString url) const
{
    return pictureByFallBack(url, nullptr);
}

// Posts the part of the address behind the port and reads the picture as base64 from "data". With
// port 8080, an address ending in ":8080/images/a.png" sends "/images/a.png". An address without
// that port gives one part, so no request is made and the image stays null.
QImage Service::pictureByFallBack(const QString &url, Unanswered *unanswered) const
{
    const QString tag = "service,/images/base64";
    MyLogger::log_qInfo("Service", "loadImageBase64 start", url);
    QImage image;
    if (!url.isEmpty()) {
        const QStringList parts = url.split(":" + port, Qt::KeepEmptyParts);
        if (parts.size() >= 2) {
            const QString body = jsonText(QJsonObject{{"url", parts.at(1)}});
            const QJsonObject reply =
                QTools::stringToJson(HTTPJSON::postOnce(mode, connectTime, ip, port, "/images/base64", body));
            // No reply code at all is an error page or a broken answer, not a word about the picture.
            if (unanswered)
                unanswered->fallBack = replyCode(reply) == 800 || replyCode(reply) == 0;
            if (replyCode(reply) == 1000)
                image = decodePicture(QByteArray::fromBase64(reply.value("data").toString().toLatin1()));
            else
                MyLogger::log_qCritical(tag, body, QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
        }
        if (image.isNull())
            MyLogger::log_qCritical(tag, "pixmap.isNull()", url);
    }
    MyLogger::log_qInfo("Service", "loadImageBase64 end", url);
    return image;
}

// Works on a local Image and hands it back through UpdateImage once the matrix is there. An
// original that is present already counts as success without a download; an unknown id or a failed
// download gives false and skips the update.
bool Service::loadOriginalImage(Patient *patient, QString imageId)
{
    Image image;
    if (!patient->GetImage(imageId, &image))
        return false;
    if (!image.GetOriginalMat().empty())
        return true;
    const cv::Mat mat = downloadPicture(image.originalImageUrl);
    if (mat.empty())
        return false;
    image.SetOriginalMat(mat);
    patient->UpdateImage(&image);
    MyLogger::log_qDebug("Service", "loadOriginalImage", "pat->UpdateImage(&img)");
    return true;
}

bool Service::loadBigZoomImage(Patient *patient, Image *image) { return loadBigZoomImage(patient, image, nullptr); }

bool Service::loadBigZoomImage(Patient *patient, Image *image, PictureDownloads *downloads)
{
    if (image->zoomImageUrl.isEmpty())
        return false;
    // Both ways give an empty matrix on failure, and the record is changed after that check, so a
    // failed load leaves it as it was.
    const cv::Mat mat = downloads ? downloads->download(*this, image->zoomImageUrl)
                                  : imageToMat(loadImageFromUrl(image->zoomImageUrl));
    if (mat.empty())
        return false;
    image->SetZoomMat(mat);
    image->zoomImageLoaded = true;
    patient->UpdateImage(image);
    return true;
}

// A failed download keeps the portrait held so far and still returns true, so the result does not
// tell whether a picture came.
bool Service::loadHeadPortrait(Patient *patient)
{
    const QImage portrait = loadImageFromUrl(patient->headPortraitUrl);
    if (!portrait.isNull())
        patient->headPortrait = portrait;
    return true;
}

bool Service::loadDemoImage(Patient *patient)
{
    const QString path = QTools::getDataRoot() + "/images/Logo/toothDemo.png";
    const cv::Mat demo = cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_COLOR);
    if (demo.empty())
        return false;
    // The ids are collected first, so that the loop over patient->images is over before
    // UpdateImage works on the patient.
    std::vector<QString> ids;
    for (const Image &held : patient->images)
        ids.push_back(held.id);
    for (const QString &id : ids) {
        Image image;
        if (!patient->GetImage(id, &image))
            continue;
        image.SetSmallMat(demo.clone());
        image.smallImageLoaded = false;
        patient->UpdateImage(&image);
    }
    return true;
}

// Loads the thumbnails one after another and removes from the patient's list each image that has
// no address or whose picture does not come. The return value is true even then; the failures are
// told in one message at the end, with the reason of the last one.
bool Service::loadSmallImages(Patient *patient)
{
    int failures = 0;
    QString reason;
    // The loop header does not advance: erase gives the next element, and ++it runs just for an
    // image that stays.
    for (auto it = patient->images.begin(); it != patient->images.end();) {
        if (it->thumbnailUrl.isEmpty()) {
            ++failures;
            reason = "URL == ";
            it = patient->images.erase(it);
            continue;
        }
        const cv::Mat mat = imageToMat(loadImageFromUrl(it->thumbnailUrl));
        if (mat.empty()) {
            ++failures;
            reason = "pixmap.empty()";
            it = patient->images.erase(it);
            continue;
        }
        it->SetLoadedSmallMat(mat);
        ++it;
    }
    if (failures > 0)
        showTips(QCoreApplication::translate("Service", "Tips"),
                 QCoreApplication::translate("Service", "Failed to load image(") + QString::number(failures) + ")," +
                     reason,
                 false);
    return true;
}
