#include "ImageAiResolver.h"

#include "quillon/platform/NetScope.h"
#include "quillon/platform/ShorterWait.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSettings>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <cmath>

#include "Look.h"

QList<int> positionList;

const char *const AnalysisBoundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";

int classFromName(const QString &name)
{
    static const QHash<QString, int> classes = {
        {QStringLiteral("Outline"), 1},
        {QStringLiteral("Dental Pulp"), 2},
        {QStringLiteral("Enamel"), 3},
        {QStringLiteral("Dentin"), 4},
        {QStringLiteral("BoneLevel"), 5},
        {QStringLiteral("Restoration Crown"), 6},
        {QStringLiteral("Dental Crown"), 6},
        {QStringLiteral("RootCanalFilling"), 7},
        {QStringLiteral("Filling Material"), 8},
        {QStringLiteral("Dental Caries"), 9},
        {QStringLiteral("Tooth Decay"), 9},
        {QStringLiteral("Periapical Periodontitis"), 10},
        {QStringLiteral("Cervical Loop"), 11},
        {QStringLiteral("Dental Implant"), 12},
        {QStringLiteral("Endodontic File"), 13},
        {QStringLiteral("Fixed Bridge"), 14},
    };
    return classes.value(name, 0);
}

namespace {

int wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || number < INT_MIN || number > INT_MAX)
        return 0;
    return int(number);
}

}  // namespace

ImgDetection detectionFromJson(const QJsonObject &object)
{
    ImgDetection detection;
    detection.name = object.value(QLatin1String("name")).toString();
    detection.label = object.value(QLatin1String("label")).toString();
    detection.shapeType = object.value(QLatin1String("shape_type")).toString();
    detection.position = object.value(QLatin1String("position")).toString();
    detection.difficult = object.value(QLatin1String("difficult")) == QJsonValue(true);
    const QJsonArray points = object.value(QLatin1String("points")).toArray();
    for (const QJsonValue &point : points) {
        const QJsonArray xy = point.toArray();
        detection.points.append(QPoint(wholeNumber(xy.at(0)), wholeNumber(xy.at(1))));
    }
    return detection;
}

bool parseDetections(const QByteArray &body, ImgDetections &detections)
{
    detections.clear();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonValue shapes = document.object().value(QLatin1String("shapes"));
    if (!shapes.isArray())
        return false;
    for (const QJsonValue &shape : shapes.toArray())
        detections.append(detectionFromJson(shape.toObject()));
    return true;
}

QStringList detectionNames(const ImgDetections &detections)
{
    QStringList names;
    for (const ImgDetection &detection : detections)
        names.append(detection.name);
    return names;
}

QList<int> detectionPositions(const ImgDetections &detections)
{
    QList<int> positions;
    for (const ImgDetection &detection : detections) {
        bool ok = false;
        const int position = detection.position.toInt(&ok, 10);
        positions.append(ok ? position : 0);
    }
    return positions;
}

QList<int> detectionClasses(const ImgDetections &detections)
{
    QList<int> classes;
    for (const ImgDetection &detection : detections)
        classes.append(classFromName(detection.name));
    return classes;
}

namespace {

// value times factor, rounded and kept within int.
int scaledCoordinate(int value, double factor)
{
    return int(std::clamp(std::round(value * factor), double(INT_MIN), double(INT_MAX)));
}

// (a + b) / 2 rounded to the nearest whole number, halves upward.
int midpoint(int a, int b) { return int(std::floor((double(a) + double(b)) / 2.0 + 0.5)); }

}  // namespace

QPainterPath outlineFromPoints(const QList<QPoint> &points)
{
    QPainterPath path;
    if (points.size() < 2)
        return path;
    path.moveTo(points.first());
    if (points.size() == 2) {
        path.lineTo(points.at(1));
        return path;
    }
    QPoint previous = points.first();
    for (int j = 1; j < points.size(); ++j) {
        const QPoint &current = points.at(j);
        path.quadTo(previous, QPoint(midpoint(previous.x(), current.x()), midpoint(previous.y(), current.y())));
        previous = current;
    }
    path.quadTo(points.last(), points.first());
    return path;
}

QList<QPainterPath> detectionOutlines(const ImgDetections &detections)
{
    QList<QPainterPath> outlines;
    for (const ImgDetection &detection : detections)
        outlines.append(outlineFromPoints(detection.points));
    return outlines;
}

QString analysisServerAddress()
{
    QString path = qEnvironmentVariable("QUILLON_BREVANT_CONFIG");
    if (path.isEmpty())
        path = programFolder() + QStringLiteral("/Brevant.ini");
    QSettings settings(path, QSettings::IniFormat);
    const QString address = settings.value(QStringLiteral("Server/Address")).toString().trimmed();
    return address.isEmpty() ? QStringLiteral("127.0.0.1") : address;
}

QReplyTimeout::QReplyTimeout(QNetworkReply *reply, QObject *parent) : QObject(parent), m_reply(reply)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QReplyTimeout::onTimeout);
    // Tests shorten the wait for a server that answers too late.
    m_timer.start(quillon::platform::shorterWaitMs("QUILLON_BREVANT_TIMEOUT_MS", TimeoutMs));
    connect(reply, &QNetworkReply::finished, &m_timer, &QTimer::stop);
}

void QReplyTimeout::onTimeout()
{
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

ImageAiResolver::ImageAiResolver(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager)
{
    qRegisterMetaType<ImgDetections>("ImgDetections");
    connect(m_manager, &QNetworkAccessManager::finished, this, &ImageAiResolver::onRequestFinished);
}

ImageAiResolver::~ImageAiResolver() { delete m_manager; }

void ImageAiResolver::postImage(const QPixmap &film)
{
    const QString address = analysisServerAddress();
    if (!quillon::platform::targetAllowed(address.toStdString())) {
        // Outside the allowed network scope nothing is sent; the caller sees a refused connection.
        QMetaObject::invokeMethod(
            this, [this] { emit resolveError(QNetworkReply::ConnectionRefusedError); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(QUrl(QStringLiteral("http://") + address + QStringLiteral(":8001/img_object_detection_to_json")));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("multipart/form-data; boundary=%1").arg(QLatin1String(AnalysisBoundary)));
    request.setRawHeader("Host", address.toUtf8());

    // A film longer than the encoder takes goes out scaled down, its aspect kept.
    QImage image = film.toImage();
    m_scaleX = m_scaleY = 1.0;
    if (image.width() > MaxJpegSide || image.height() > MaxJpegSide) {
        const double factor = double(MaxJpegSide) / std::max(image.width(), image.height());
        const QSize sent(qBound(1, qRound(image.width() * factor), MaxJpegSide),
                         qBound(1, qRound(image.height() * factor), MaxJpegSide));
        m_scaleX = double(image.width()) / sent.width();
        m_scaleY = double(image.height()) / sent.height();
        image = image.scaled(sent, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "JPG") || jpeg.isEmpty()) {
        // Never a request without the film: the server would answer for a picture it never got.
        QMetaObject::invokeMethod(this, [this] { emit filmRefused(); }, Qt::QueuedConnection);
        return;
    }

    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multiPart->setBoundary(AnalysisBoundary);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/jpeg"));
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"img.jpg\""));
    part.setBody(jpeg);
    multiPart->append(part);

    m_replyTooLong = false;
    QNetworkReply *reply = m_manager->post(request, multiPart);
    multiPart->setParent(reply);
    connect(reply, &QNetworkReply::errorOccurred, this, &ImageAiResolver::onRequestError);
    // The body is read whole at the end; a reply that announces or brings more than the limit
    // is aborted instead of growing without bound.
    auto checkSize = [this, reply] {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if ((announced > MaxReplyBytes || reply->bytesAvailable() > MaxReplyBytes) && reply->isRunning()) {
            m_replyTooLong = true;
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, checkSize);
    connect(reply, &QIODevice::readyRead, this, checkSize);

    if (m_watchdog)
        m_watchdog->deleteLater();
    m_watchdog = new QReplyTimeout(reply, this);
}

void ImageAiResolver::onRequestError(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::OperationCanceledError)
        error = m_replyTooLong ? QNetworkReply::UnknownContentError : QNetworkReply::TimeoutError;
    emit resolveError(error);
}

void ImageAiResolver::onRequestFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        return;
    ImgDetections detections;
    if (!parseDetections(reply->readAll(), detections)) {
        // A reply cut off or not in the reply format is a failed analysis, not "nothing found".
        emit resolveError(QNetworkReply::ProtocolFailure);
        return;
    }
    if (m_scaleX != 1.0 || m_scaleY != 1.0) {
        for (ImgDetection &detection : detections) {
            for (QPoint &point : detection.points)
                point = QPoint(scaledCoordinate(point.x(), m_scaleX), scaledCoordinate(point.y(), m_scaleY));
        }
    }
    emit imageResolved(detections);
}
