#pragma once
// Sends one film to the analysis server and turns its JSON reply into detections.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPainterPath>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QSize>
#include <QTimer>
#include <atomic>
#include <memory>

#include "FindingOutline.h"

class QNetworkAccessManager;

struct ImgDetection {
    QString label;
    QString name;
    QString position;
    QList<QPoint> points;
    bool difficult = false;
    QString shapeType;
    // The reply gave an outline the client cannot show (a point that is no number, or more points
    // than MaxOutlinePoints): the finding stays, without points, and the film says so.
    bool outlineLeftOut = false;
};
using ImgDetections = QList<ImgDetection>;
Q_DECLARE_METATYPE(ImgDetections)

// One tooth position per detection; written by the main window, read by the report panel.
extern QList<int> positionList;

// Finding class 0..14 of a detection name (exact, case-sensitive).
int classFromName(const QString &name);

// Where the points of a reply land on the film: film pixels per pixel of the picture sent, and
// the film's size. A coordinate is scaled, rounded to the nearest pixel and held to the film (to
// the range of int where the size is empty); a point that is not two numbers leaves its
// detection without points, its outline left out.
struct FilmFrame {
    double scaleX = 1.0;
    double scaleY = 1.0;
    QSize film;
};

// The most outline points a finding may have; a finding with more keeps its name and tooth but its
// outline is left out, with a log line.
constexpr int MaxOutlinePoints = 500000;

ImgDetection detectionFromJson(const QJsonObject &object, const FilmFrame &frame = FilmFrame());
// The detections of a reply body. False for a body that is not a JSON object with a "shapes"
// array (cut off, not JSON, no "shapes"): such a reply is no result, not an empty one.
bool parseDetections(const QByteArray &body, ImgDetections &detections, const FilmFrame &frame = FilmFrame());

// A reply body turned into detections and their outlines, ready to show; the work a reply
// takes beyond its reading, done off the GUI thread. Stops early when cancelled becomes true.
struct ResolvedReply {
    bool parsed = false;
    ImgDetections detections;
    QList<FindingOutline> outlines;
};
ResolvedReply resolveReply(const QByteArray &body, const FilmFrame &frame,
                           const std::atomic_bool *cancelled = nullptr);

QStringList detectionNames(const ImgDetections &detections);
QList<int> detectionPositions(const ImgDetections &detections);
QList<int> detectionClasses(const ImgDetections &detections);
// One path per detection, so that the four lists stay parallel; a detection of fewer than two
// points gets an empty path, which is neither drawn nor hit.
QList<QPainterPath> detectionOutlines(const ImgDetections &detections);
QPainterPath outlineFromPoints(const QList<QPoint> &points);

// Address of the analysis server: [Server] Address of "Brevant.ini" beside the program, or of
// the file named by QUILLON_BREVANT_CONFIG; "127.0.0.1" when unset.
QString analysisServerAddress();

// The multipart boundary of the request.
extern const char *const AnalysisBoundary;
// The largest reply body read; a longer one is aborted.
constexpr qint64 MaxReplyBytes = 64LL * 1024 * 1024;
// The longest side the JPEG encoder takes; a longer film is sent scaled down to it and the
// points of the reply are scaled back to the film.
constexpr int MaxJpegSide = 65500;

// Aborts the watched reply when it has not finished in time.
class QReplyTimeout : public QObject
{
    Q_OBJECT
public:
    static constexpr int TimeoutMs = 10000;
    QReplyTimeout(QNetworkReply *reply, QObject *parent);

public slots:
    void onTimeout();

private:
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
};

class ImageAiResolver : public QObject
{
    Q_OBJECT
public:
    explicit ImageAiResolver(QObject *parent = nullptr);
    ~ImageAiResolver() override;

    void postImage(const QPixmap &film);

signals:
    // The detections with the outlines of detectionOutlines, each worked out for use.
    void imageResolved(ImgDetections detection, QList<FindingOutline> outlines);
    void resolveError(QNetworkReply::NetworkError error);
    // The film could not be encoded; nothing was sent.
    void filmRefused();

private slots:
    void onRequestFinished(QNetworkReply *reply);
    void onRequestError(QNetworkReply::NetworkError error);

private:
    struct Delivery;
    void onReplyResolved(const ResolvedReply &resolved);
    void dropDelivery();

    QNetworkAccessManager *m_manager;
    // The reply's worker hands its result over through this; cleared when the resolver goes.
    std::shared_ptr<Delivery> m_delivery;
    QSize m_filmSize;
    QPointer<QReplyTimeout> m_watchdog;
    bool m_replyTooLong = false;
    // Film pixels per pixel of the image sent.
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
};
