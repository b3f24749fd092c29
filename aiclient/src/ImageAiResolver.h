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
#include <QTimer>

class QNetworkAccessManager;

struct ImgDetection {
    QString label;
    QString name;
    QString position;
    QList<QPoint> points;
    bool difficult = false;
    QString shapeType;
};
using ImgDetections = QList<ImgDetection>;
Q_DECLARE_METATYPE(ImgDetections)

// One tooth position per detection; written by the main window, read by the report panel.
extern QList<int> positionList;

// Finding class 0..14 of a detection name (exact, case-sensitive).
int classFromName(const QString &name);

ImgDetection detectionFromJson(const QJsonObject &object);
// The detections of a reply body. False for a body that is not a JSON object with a "shapes"
// array (cut off, not JSON, no "shapes"): such a reply is no result, not an empty one.
bool parseDetections(const QByteArray &body, ImgDetections &detections);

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
    void imageResolved(ImgDetections detection);
    void resolveError(QNetworkReply::NetworkError error);
    // The film could not be encoded; nothing was sent.
    void filmRefused();

private slots:
    void onRequestFinished(QNetworkReply *reply);
    void onRequestError(QNetworkReply::NetworkError error);

private:
    QNetworkAccessManager *m_manager;
    QPointer<QReplyTimeout> m_watchdog;
    bool m_replyTooLong = false;
    // Film pixels per pixel of the image sent.
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
};
