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
#include <QRunnable>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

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

// One coordinate in film pixels: scaled, rounded to the nearest pixel and held to [0, extent)
// (to int where extent is 0). False for a value that is not a finite number.
bool filmCoordinate(const QJsonValue &value, double scale, int extent, int &coordinate)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!std::isfinite(number))
        return false;
    const double low = extent > 0 ? 0.0 : double(INT_MIN);
    const double high = extent > 0 ? double(extent - 1) : double(INT_MAX);
    coordinate = int(std::clamp(std::round(number * scale), low, high));
    return true;
}

}  // namespace

ImgDetection detectionFromJson(const QJsonObject &object, const FilmFrame &frame)
{
    ImgDetection detection;
    detection.name = object.value(QLatin1String("name")).toString();
    detection.label = object.value(QLatin1String("label")).toString();
    detection.shapeType = object.value(QLatin1String("shape_type")).toString();
    detection.position = object.value(QLatin1String("position")).toString();
    detection.difficult = object.value(QLatin1String("difficult")) == QJsonValue(true);
    const QJsonArray points = object.value(QLatin1String("points")).toArray();
    if (points.size() > MaxOutlinePoints) {
        detection.outlineLeftOut = true;
        return detection;
    }
    detection.points.reserve(points.size());
    for (const QJsonValue &point : points) {
        const QJsonArray xy = point.toArray();
        int x = 0, y = 0;
        if (!filmCoordinate(xy.at(0), frame.scaleX, frame.film.width(), x) ||
            !filmCoordinate(xy.at(1), frame.scaleY, frame.film.height(), y)) {
            // No point is made up: without all of its points the finding's outline is left out.
            detection.points.clear();
            detection.outlineLeftOut = true;
            break;
        }
        detection.points.append(QPoint(x, y));
    }
    return detection;
}

bool parseDetections(const QByteArray &body, ImgDetections &detections, const FilmFrame &frame)
{
    detections.clear();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonValue shapes = document.object().value(QLatin1String("shapes"));
    if (!shapes.isArray())
        return false;
    const QJsonArray list = shapes.toArray();
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject shape = list.at(i).toObject();
        const int points = shape.value(QLatin1String("points")).toArray().size();
        if (points > MaxOutlinePoints) {
            qWarning().noquote()
                << QStringLiteral("Brevant: finding %1 (\"%2\") has %3 outline points, more than %4; its outline is left out")
                       .arg(i)
                       .arg(shape.value(QLatin1String("name")).toString())
                       .arg(points)
                       .arg(MaxOutlinePoints);
        }
        detections.append(detectionFromJson(shape, frame));
    }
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

namespace {

// work(i) for every i in [0, n), on this thread and on idle threads of the global pool, which
// helps when there are any (the caller may be one of the pool's threads, so none is waited for
// before it starts); returns when every call is done.
void forEachIndex(int n, const std::function<void(int)> &work)
{
    struct Shared {
        std::atomic_int next{0};
        std::atomic_int busy{0};
        std::atomic_bool closed{false};
        std::mutex mutex;
        std::condition_variable idle;
    };
    const auto shared = std::make_shared<Shared>();
    const auto take = [shared, n, &work] {
        for (int i = shared->next++; i < n; i = shared->next++)
            work(i);
    };
    const int helpers = std::min(n, QThread::idealThreadCount()) - 1;
    for (int h = 0; h < helpers; ++h) {
        QRunnable *helper = QRunnable::create([shared, take] {
            ++shared->busy;
            // A helper that starts once the caller has returned touches nothing of it.
            if (!shared->closed)
                take();
            const std::lock_guard<std::mutex> lock(shared->mutex);
            --shared->busy;
            shared->idle.notify_all();
        });
        // A runnable the pool did not start stays ours.
        if (!QThreadPool::globalInstance()->tryStart(helper))
            delete helper;
    }
    take();
    shared->closed = true;
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->idle.wait(lock, [&shared] { return shared->busy == 0; });
}

}  // namespace

ResolvedReply resolveReply(const QByteArray &body, const FilmFrame &frame, const std::atomic_bool *cancelled)
{
    ResolvedReply resolved;
    resolved.parsed = parseDetections(body, resolved.detections, frame);
    const ImgDetections &detections = resolved.detections;
    std::vector<FindingOutline> outlines(size_t(detections.size()));
    const auto stopped = [cancelled] { return cancelled && *cancelled; };
    // The outlines first, then, in reply order while the analysis' budget lasts, their masks.
    forEachIndex(detections.size(), [&](int i) {
        if (stopped())
            return;
        outlines[size_t(i)] = detections[i].outlineLeftOut ? FindingOutline::leftOut()
                                                          : FindingOutline::fromPoints(detections[i].points, false);
    });
    std::vector<int> masked;
    qint64 maskPixels = 0;
    for (int i = 0; i < detections.size() && maskPixels < FindingOutline::AnalysisMaskPixels; ++i) {
        if (!outlines[size_t(i)].isEmpty()) {
            masked.push_back(i);
            maskPixels += outlines[size_t(i)].drawingPixels();
        }
    }
    forEachIndex(int(masked.size()), [&](int i) {
        if (!stopped())
            outlines[size_t(masked[size_t(i)])] = outlines[size_t(masked[size_t(i)])].withMasks();
    });
    if (stopped())
        return ResolvedReply();
    // Every drawing of the findings (a change of what is shown, the saved film, the report) draws
    // them all: those past the analysis' budget are left out, and said.
    double work = 0;
    int overBudget = 0;
    for (FindingOutline &outline : outlines) {
        const double cost = outline.drawingWork();
        if (work + cost <= FindingOutline::AnalysisDrawingWork) {
            work += cost;
        } else {
            outline = FindingOutline::leftOut();
            ++overBudget;
        }
    }
    if (overBudget > 0)
        qWarning().noquote() << QStringLiteral("Brevant: %1 findings would take too long to draw; their outlines are left out")
                                    .arg(overBudget);
    resolved.outlines = QList<FindingOutline>(outlines.cbegin(), outlines.cend());
    return resolved;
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

struct ImageAiResolver::Delivery {
    std::mutex mutex;
    ImageAiResolver *resolver = nullptr;
    std::atomic_bool cancelled{false};
};

ImageAiResolver::ImageAiResolver(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager)
{
    qRegisterMetaType<ImgDetections>("ImgDetections");
    connect(m_manager, &QNetworkAccessManager::finished, this, &ImageAiResolver::onRequestFinished);
}

ImageAiResolver::~ImageAiResolver()
{
    dropDelivery();
    delete m_manager;
}

void ImageAiResolver::dropDelivery()
{
    if (!m_delivery)
        return;
    // A worker still running finishes on its own and hands its result to no one.
    const std::lock_guard<std::mutex> lock(m_delivery->mutex);
    m_delivery->resolver = nullptr;
    m_delivery->cancelled = true;
    m_delivery.reset();
}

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
    m_filmSize = image.size();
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
    // Parsing and outlining a large reply takes long: a worker does it while the window goes on.
    dropDelivery();
    auto delivery = std::make_shared<Delivery>();
    delivery->resolver = this;
    m_delivery = delivery;
    const FilmFrame frame{m_scaleX, m_scaleY, m_filmSize};
    QThreadPool::globalInstance()->start(QRunnable::create([delivery, frame, body = reply->readAll()] {
        auto resolved = std::make_shared<const ResolvedReply>(resolveReply(body, frame, &delivery->cancelled));
        const std::lock_guard<std::mutex> lock(delivery->mutex);
        if (ImageAiResolver *resolver = delivery->resolver) {
            // Queued on the resolver: dropped with it should it go before the event is taken.
            QMetaObject::invokeMethod(
                resolver, [resolver, resolved] { resolver->onReplyResolved(*resolved); }, Qt::QueuedConnection);
        }
    }));
}

void ImageAiResolver::onReplyResolved(const ResolvedReply &resolved)
{
    m_delivery.reset();
    if (!resolved.parsed) {
        // A reply cut off or not in the reply format is a failed analysis, not "nothing found".
        emit resolveError(QNetworkReply::ProtocolFailure);
        return;
    }
    emit imageResolved(resolved.detections, resolved.outlines);
}
