// Analysis server stand-in: HTTP/1.1 POST "/img_object_detection_to_json" with one JPEG part.
//
//   AiServerStandin [--bind 127.x.y.z] [--port 8001] [--scenario FILE] [--delay MS]
//                   [--status CODE] [--not-json] [--no-shapes] [--oversize]
//
// The request must carry the client's multipart boundary, exactly one part with the headers
// "Content-Type: image/jpeg" and "Content-Disposition: form-data; name="file"; filename="img.jpg"",
// and a Host header equal to the bound address without a port; anything else, and a part that
// does not decode as a JPEG picture, gets 400.
// The reply is {"shapes": [...]} from the scenario: each entry has "name", "position" (text or
// number) and "points" relative to the image (0..1), scaled to the decoded JPEG's size and
// rounded; with "fractional": true the x of every point sits in the middle of its pixel (not a
// whole number) and y is not rounded. In place of "points", "outline" draws many points:
//   {"centre": [cx, cy], "radius": [rx, ry], "count": N, "wave": [a, k], "jitter": j}
// gives N points round an ellipse (relative to the image), its radius times
// 1 + a sin(k t) + j s(i), where s(i) runs over -1..1 from point to point (a ragged edge);
// "pixels" are sent as they stand, in pixels of the image, whatever JSON they hold.
// A built-in scenario is used without FILE.
// Prints "listening on http://ADDR:PORT" when ready and "request {...}" (one JSON line) per
// request: request line, headers, part headers and the decoded image size.
#include <algorithm>
#include <QBuffer>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <stopsignal/StopSignal.h>

namespace {

const QByteArray Boundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";
const QByteArray Path = "/img_object_detection_to_json";
constexpr qint64 MaxRequestBytes = 64LL * 1024 * 1024;

struct Config {
    QString bind;
    QJsonArray scenario;
    int delayMs = 0;
    int status = 200;
    bool notJson = false;
    bool noShapes = false;
    bool oversize = false;
    // The shapes' reply when no shape depends on the picture's size (every one gives its pixels),
    // made before the server listens: a large one is then only sent.
    QByteArray sizeFreeReply;
};

const char *const DefaultScenario = R"({"shapes": [
  {"name": "Dental Caries", "position": "36", "points": [[0.20,0.30],[0.30,0.28],[0.32,0.40],[0.22,0.42]]},
  {"name": "Dentin", "position": "36", "points": [[0.15,0.25],[0.35,0.25],[0.35,0.60],[0.15,0.60]]},
  {"name": "Filling Material", "position": "46", "points": [[0.50,0.30],[0.60,0.30],[0.58,0.40]]},
  {"name": "Periapical Periodontitis", "position": "75", "points": [[0.70,0.70],[0.80,0.72],[0.76,0.85]]},
  {"name": "Dental Crown", "position": "84", "points": [[0.40,0.10],[0.50,0.10],[0.48,0.20],[0.42,0.20]]},
  {"name": "Residual root", "position": "0", "points": [[0.85,0.40],[0.90,0.45],[0.86,0.55]]},
  {"name": "Enamel", "position": "11", "points": [[0.05,0.05],[0.12,0.05],[0.10,0.15]]}
]})";

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void answer(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + body);
    socket->disconnectFromHost();
}

// Header lines "Name: value" into a list of [name, value] pairs, in order.
QList<QPair<QByteArray, QByteArray>> parseHeaders(const QList<QByteArray> &lines)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const QByteArray &line : lines) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return headers;
}

QByteArray headerValue(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

QJsonObject headersJson(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QJsonObject object;
    for (const auto &header : headers)
        object.insert(QString::fromLatin1(header.first), QString::fromLatin1(header.second));
    return object;
}

struct Part {
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// The parts of a multipart body; false when the framing is broken.
bool splitParts(const QByteArray &body, QList<Part> &parts)
{
    const QByteArray delimiter = "--" + Boundary;
    if (!body.startsWith(delimiter + "\r\n"))
        return false;
    int from = delimiter.size() + 2;
    while (true) {
        const int next = body.indexOf("\r\n" + delimiter, from);
        if (next < 0)
            return false;
        const QByteArray chunk = body.mid(from, next - from);
        const int split = chunk.indexOf("\r\n\r\n");
        if (split < 0)
            return false;
        parts.append({parseHeaders(chunk.left(split).split('\n')), chunk.mid(split + 4)});
        from = next + 2 + delimiter.size();
        if (body.mid(from, 2) == "--")
            return true;
        if (body.mid(from, 2) != "\r\n")
            return false;
        from += 2;
    }
}

// The points of an "outline" entry, relative to the image.
QJsonArray outlinePoints(const QJsonObject &outline)
{
    const QJsonArray centre = outline.value("centre").toArray();
    const QJsonArray radius = outline.value("radius").toArray();
    const QJsonArray wave = outline.value("wave").toArray();
    const double jitter = outline.value("jitter").toDouble();
    const int count = outline.value("count").toInt();
    QJsonArray points;
    for (int i = 0; i < count; ++i) {
        const double t = 2 * M_PI * i / count;
        const double ragged = double((qint64(i) * 7919) % 13 - 6) / 6.0;
        const double r = 1 + wave.at(0).toDouble() * std::sin(wave.at(1).toDouble() * t) + jitter * ragged;
        points.append(QJsonArray{centre.at(0).toDouble() + radius.at(0).toDouble() * r * std::cos(t),
                                 centre.at(1).toDouble() + radius.at(1).toDouble() * r * std::sin(t)});
    }
    return points;
}

QJsonArray shapesFor(const QSize &size, const QJsonArray &scenario)
{
    QJsonArray shapes;
    for (const QJsonValue &value : scenario) {
        QJsonObject entry = value.toObject();
        const bool fractional = entry.value("fractional").toBool();
        const QJsonArray relative =
            entry.contains("outline") ? outlinePoints(entry.value("outline").toObject()) : entry.value("points").toArray();
        QJsonArray points;
        for (const QJsonValue &point : relative) {
            const QJsonArray xy = point.toArray();
            double x = xy.at(0).toDouble() * size.width();
            double y = xy.at(1).toDouble() * size.height();
            if (!fractional) {
                x = std::round(x);
                y = std::round(y);
            } else {
                x = std::floor(x) + 0.5;
            }
            points.append(QJsonArray{x, y});
        }
        if (entry.contains("pixels"))
            points = entry.value("pixels").toArray();
        QJsonObject shape;
        shape.insert("label", entry.value("name"));
        shape.insert("name", entry.value("name"));
        shape.insert("position", entry.value("position"));
        shape.insert("points", points);
        shape.insert("difficult", false);
        shape.insert("shape_type", "polygon");
        shapes.append(shape);
    }
    return shapes;
}

struct Response {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    bool oversize = false;
};

// Announces a reply far larger than any real one and sends its first MiB.
void answerOversize(QTcpSocket *socket)
{
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 200000000\r\n\r\n");
    socket->write(QByteArray(1024 * 1024, ' '));
}

// Records the request at once and decides the answer, which goes out after the delay.
Response serve(const QByteArray &head, const QByteArray &body, const Config &config)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines)
        line = line.trimmed();
    const QList<QByteArray> requestLine = lines.takeFirst().split(' ');
    const auto headers = parseHeaders(lines);
    QList<Part> parts;
    const bool framed = splitParts(body, parts);

    QJsonObject record;
    record.insert("method", QString::fromLatin1(requestLine.value(0)));
    record.insert("path", QString::fromLatin1(requestLine.value(1)));
    record.insert("version", QString::fromLatin1(requestLine.value(2)));
    record.insert("headers", headersJson(headers));
    QJsonArray partHeaders;
    for (const Part &part : parts) {
        QJsonArray names;
        for (const auto &header : part.headers)
            names.append(QString::fromLatin1(header.first + ": " + header.second));
        partHeaders.append(names);
    }
    record.insert("parts", partHeaders);
    QImage image;
    if (parts.size() == 1)
        image.loadFromData(parts.first().body, "JPG");
    record.insert("image", QStringLiteral("%1x%2").arg(image.width()).arg(image.height()));
    say("request " + QJsonDocument(record).toJson(QJsonDocument::Compact));

    const bool valid = requestLine.value(0) == "POST" && requestLine.value(1) == Path &&
                       requestLine.value(2) == "HTTP/1.1" &&
                       headerValue(headers, "Content-Type") == "multipart/form-data; boundary=" + Boundary &&
                       headerValue(headers, "Host") == config.bind.toLatin1() && framed && parts.size() == 1 &&
                       parts.first().headers.size() == 2 &&
                       parts.first().headers.at(0).first.compare("Content-Type", Qt::CaseInsensitive) == 0 &&
                       parts.first().headers.at(0).second == "image/jpeg" &&
                       parts.first().headers.at(1).first.compare("Content-Disposition", Qt::CaseInsensitive) == 0 &&
                       parts.first().headers.at(1).second == "form-data; name=\"file\"; filename=\"img.jpg\"";
    if (!valid)
        return {400, "text/plain", "bad request"};
    // No findings for a picture that never arrived.
    if (image.isNull())
        return {400, "text/plain", "cannot decode the image"};
    if (config.status != 200)
        return {config.status, "text/plain", "server error"};
    if (config.notJson)
        return {200, "text/html", "<html><body>not json</body></html>"};
    if (config.oversize)
        return {200, "application/json", QByteArray(), true};
    if (!config.noShapes && !config.sizeFreeReply.isEmpty())
        return {200, "application/json", config.sizeFreeReply};
    QJsonObject reply;
    if (!config.noShapes)
        reply.insert("shapes", shapesFor(image.size(), config.scenario));
    else
        reply.insert("message", "no shapes");
    return {200, "application/json", QJsonDocument(reply).toJson(QJsonDocument::Compact)};
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    standin::quitOnStopSignal();
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"bind", "Loopback address to listen on (127.x.y.z).", "address", "127.0.0.1"});
    parser.addOption({"port", "Port (8001).", "port", "8001"});
    parser.addOption({"scenario", "JSON file of the shapes to answer.", "file"});
    parser.addOption({"delay", "Answer only after this many milliseconds.", "ms", "0"});
    parser.addOption({"status", "Answer every valid request with this HTTP status.", "code", "200"});
    parser.addOption({"not-json", "Answer with a body that is not JSON."});
    parser.addOption({"no-shapes", "Answer a JSON object without \"shapes\"."});
    parser.addOption({"oversize", "Announce a 200 MB reply and send only its start."});
    parser.process(app);

    Config config;
    config.bind = parser.value("bind");
    const QHostAddress address(config.bind);
    if (address.protocol() != QAbstractSocket::IPv4Protocol || (address.toIPv4Address() >> 24) != 127u) {
        std::fputs("--bind must be a loopback address 127.x.y.z\n", stderr);
        return 2;
    }
    QByteArray scenario = DefaultScenario;
    if (parser.isSet("scenario")) {
        QFile file(parser.value("scenario"));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fputs("cannot read the scenario\n", stderr);
            return 2;
        }
        scenario = file.readAll();
    }
    config.scenario = QJsonDocument::fromJson(scenario).object().value("shapes").toArray();
    config.delayMs = parser.value("delay").toInt();
    config.status = parser.value("status").toInt();
    config.notJson = parser.isSet("not-json");
    config.noShapes = parser.isSet("no-shapes");
    config.oversize = parser.isSet("oversize");
    const bool sizeFree = !config.scenario.isEmpty() &&
                          std::all_of(config.scenario.begin(), config.scenario.end(),
                                      [](const QJsonValue &entry) { return entry.toObject().contains("pixels"); });
    if (sizeFree)
        config.sizeFreeReply =
            QJsonDocument(QJsonObject{{"shapes", shapesFor(QSize(), config.scenario)}}).toJson(QJsonDocument::Compact);

    QTcpServer server;
    if (!server.listen(address, quint16(parser.value("port").toUInt()))) {
        std::fprintf(stderr, "cannot listen: %s\n", server.errorString().toUtf8().constData());
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, [&server, &config] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &config] {
                if (socket->property("served").toBool()) {
                    socket->readAll();
                    return;
                }
                const QByteArray data = socket->property("data").toByteArray() + socket->readAll();
                const int end = data.indexOf("\r\n\r\n");
                if (end < 0 || data.size() > MaxRequestBytes) {
                    socket->setProperty("data", data);
                    if (data.size() > MaxRequestBytes)
                        answer(socket, 413, "text/plain", "too large");
                    return;
                }
                const QByteArray head = data.left(end);
                qint64 length = 0;
                for (const QByteArray &line : head.split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                if (data.size() - end - 4 < length) {
                    socket->setProperty("data", data);
                    return;
                }
                socket->setProperty("served", true);
                const QByteArray body = data.mid(end + 4, int(length));
                const Response response = serve(head, body, config);
                QTimer::singleShot(config.delayMs, socket, [socket, response] {
                    if (response.oversize)
                        answerOversize(socket);
                    else
                        answer(socket, response.status, response.contentType, response.body);
                });
            });
        }
    });
    say(QStringLiteral("listening on http://%1:%2").arg(config.bind).arg(server.serverPort()).toUtf8());
    return app.exec();
}
