// Object-storage stand-in: serves the files below a root folder on 127.0.0.1, as plain files for
// GET and as objects ("/<bucket>/<key>") with HEAD, byte ranges, ETags and error XML.
//
//   ObjectStoreStandin --root DIR [--port N] [--credentials FILE] [--journal FILE]
//                      [--fault MODE[=VALUE][:path-prefix]]...
//
// Port 0 (the default) takes a free port. Prints "listening on http://127.0.0.1:PORT" when
// ready and "<METHOD> <path>" for every request.
//
// --credentials names an INI file with [Credentials] AccessKeyId and AccessKeySecret; every
// request must then carry the signature of ObjectStoreKit.h (403 "InvalidAccessKeyId" or
// "SignatureDoesNotMatch" otherwise). --journal appends one line per request:
// "<METHOD> <path> <range or -> <outcome> <open>", written before the answer goes out; the outcome being the status sent, "reset",
// "cut" or "silent", and <open> the number of other requests still open when it arrived.
//
// Errors carry the XML <Error><Code/><Message/><RequestId/></Error> (a missing object gives
// 404 "NoSuchKey"); answers to HEAD carry them in x-qss-error-code, x-qss-error-message and
// x-qss-request-id instead. A fault applies to the paths that start with the prefix (all paths
// without one):
//   not-found        404 for an existing file
//   redirect         302 to the same path under "/moved", which is served from the root
//   redirect-away    302 to the same path on 192.0.2.1 (an address outside loopback)
//   no-length        the body without a Content-Length header, in two parts 200 ms apart
//   drop-half        announces the whole length, sends half the body and drops the connection
//   silent           never answers
//   fail=K           drops the next K requests without an answer
//   cut=N            a body reaching past byte N of its object is sent up to that byte and dropped
//   cut-every=N      every body longer than N bytes is sent up to its byte N and dropped
//   slow=MS          answers MS milliseconds late
//   trickle=N        sends the bodies of GET answers at N bytes a second (a link at a crawl)
//   drip=MS          sends the bodies of GET answers one byte at once and one every MS milliseconds
//   replace=K        after the K-th ranged answer of an object, the object is replaced by one of
//                    the same size (every byte inverted) and a later time, so its ETag changes
//   ignore-if-match  answers as if no If-Match header came (a server without that check)
// An If-Match header that names another ETag than the object's is answered 412
// "PreconditionFailed".
#include "HttpFiles.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>
#include <stopsignal/StopSignal.h>

namespace {

using standin_http::answer;

const QByteArray MovedPrefix = "/moved";

struct Fault {
    QString mode;
    qint64 value = 0;
    QByteArray prefix;
};

struct Config {
    QString root;
    std::vector<Fault> faults;
    QByteArray keyId;
    QByteArray secret;
    QString journal;
    quint64 requests = 0;
    int open = 0;  // requests whose connection is still open
};

void journal(const Config &config, const standin_http::Request &request, const QByteArray &outcome)
{
    if (config.journal.isEmpty())
        return;
    QFile file(config.journal);
    if (!file.open(QIODevice::Append))
        return;
    const QByteArray range = request.header("Range");
    file.write(request.method + ' ' + request.path + ' ' + (range.isEmpty() ? QByteArray("-") : range) + ' '
               + outcome + ' ' + request.note + '\n');
}

Fault *faultFor(Config &config, const QByteArray &path, const QString &mode)
{
    for (Fault &fault : config.faults)
        if (fault.mode == mode && path.startsWith(fault.prefix))
            return &fault;
    return nullptr;
}

QByteArray xmlEscape(const QByteArray &text)
{
    return QString::fromUtf8(text).toHtmlEscaped().toUtf8();
}

void sendError(QTcpSocket *socket, Config &config, const standin_http::Request &request, int status,
               const QByteArray &reason, const QByteArray &code, const QByteArray &message,
               const QByteArray &extraHeaders = QByteArray())
{
    const QByteArray requestId = "SIM" + QByteArray::number(++config.requests).rightJustified(8, '0');
    QByteArray headers = extraHeaders + "x-qss-request-id: " + requestId + "\r\n";
    journal(config, request, QByteArray::number(status));
    if (request.method == "HEAD") {
        headers += "x-qss-error-code: " + code + "\r\nx-qss-error-message: " + message + "\r\n";
        answer(socket, status, reason, "", 0, headers);
    } else {
        answer(socket, status, reason,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + xmlEscape(code) + "</Code><Message>"
                   + xmlEscape(message) + "</Message><RequestId>" + requestId + "</RequestId></Error>\n",
               -1, headers);
    }
}

// The signature ObjectStoreKit.h describes.
bool checkSignature(QTcpSocket *socket, Config &config, const standin_http::Request &request)
{
    if (config.keyId.isEmpty())
        return true;
    const QByteArray authorization = request.header("Authorization");
    const int colon = authorization.indexOf(':');
    if (!authorization.startsWith("QSS ") || colon < 0 || authorization.mid(4, colon - 4) != config.keyId) {
        sendError(socket, config, request, 403, "Forbidden", "InvalidAccessKeyId",
                  "The access key id does not exist.");
        return false;
    }
    const QByteArray toSign = request.method + '\n' + request.path + '\n' + request.header("Range") + '\n'
                              + request.header("X-Qss-Date");
    const QByteArray expected =
        QMessageAuthenticationCode::hash(toSign, config.secret, QCryptographicHash::Sha256).toBase64();
    if (authorization.mid(colon + 1) != expected) {
        sendError(socket, config, request, 403, "Forbidden", "SignatureDoesNotMatch",
                  "The request signature does not match.");
        return false;
    }
    return true;
}

enum class RangeAnswer { Whole, Part, Unsatisfiable };

// A Range header as HTTP reads it (one byte range): "bytes=a-b", "bytes=a-" or the suffix
// "bytes=-n". A last byte past the end is cut to the end and a suffix longer than the object
// asks for all of it; a first byte at or past the end, or an empty suffix, cannot be served.
// A header of another form is ignored: the whole object is sent.
RangeAnswer parseRange(const QByteArray &range, qint64 size, qint64 &first, qint64 &last)
{
    const QByteArray text = range.trimmed();
    if (!text.startsWith("bytes="))
        return RangeAnswer::Whole;
    const QList<QByteArray> ends = text.mid(6).trimmed().split('-');
    if (ends.size() != 2)
        return RangeAnswer::Whole;
    const QByteArray from = ends[0].trimmed(), to = ends[1].trimmed();
    const auto number = [](const QByteArray &text, qint64 &value) {
        bool ok = !text.isEmpty() && text.size() <= 18;
        for (const char c : text)
            ok = ok && c >= '0' && c <= '9';
        value = ok ? text.toLongLong() : 0;
        return ok;
    };
    qint64 a = 0, b = 0;
    if (from.isEmpty()) {
        if (!number(to, b))
            return RangeAnswer::Whole;
        if (b == 0 || size == 0)
            return RangeAnswer::Unsatisfiable;
        first = qMax<qint64>(0, size - b);
        last = size - 1;
        return RangeAnswer::Part;
    }
    if (!number(from, a) || (!to.isEmpty() && !number(to, b)) || (!to.isEmpty() && b < a))
        return RangeAnswer::Whole;
    if (a >= size)
        return RangeAnswer::Unsatisfiable;
    first = a;
    last = to.isEmpty() ? size - 1 : qMin(b, size - 1);
    return RangeAnswer::Part;
}

// The object at path becomes another of the same size, written later: every byte inverted.
void replaceObject(const QString &path, const QDateTime &written)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return;
    QByteArray bytes = file.readAll();
    for (char &byte : bytes)
        byte = char(~byte);
    file.seek(0);
    file.write(bytes);
    file.setFileTime(written.addSecs(1), QFileDevice::FileModificationTime);
}

void serveObject(QTcpSocket *socket, Config &config, const standin_http::Request &request)
{
    if ((request.method != "GET" && request.method != "HEAD") || !request.path.startsWith('/')
        || request.path.split('/').contains("..")) {
        sendError(socket, config, request, 400, "Bad Request", "InvalidRequest", "Bad request.");
        return;
    }
    if (!checkSignature(socket, config, request))
        return;
    QFile file(config.root + QString::fromUtf8(request.path));
    const QFileInfo info(file);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        sendError(socket, config, request, 404, "Not Found", "NoSuchKey", "The specified key does not exist.");
        return;
    }
    const qint64 size = info.size();
    const QByteArray etag = '"' + QByteArray::number(size, 16) + '-'
                            + QByteArray::number(info.lastModified().toMSecsSinceEpoch(), 16) + '"';
    QByteArray headers = "ETag: " + etag + "\r\nAccept-Ranges: bytes\r\nx-qss-request-id: SIM"
                         + QByteArray::number(++config.requests).rightJustified(8, '0') + "\r\n";
    const QByteArray range = request.header("Range");
    qint64 first = 0, last = size - 1;
    int status = 200;
    const RangeAnswer asked = range.isEmpty() ? RangeAnswer::Whole : parseRange(range, size, first, last);
    if (asked == RangeAnswer::Unsatisfiable) {
        sendError(socket, config, request, 416, "Range Not Satisfiable", "InvalidRange",
                  "The requested range is not satisfiable.",
                  "Content-Range: bytes */" + QByteArray::number(size) + "\r\n");
        return;
    }
    const QByteArray ifMatch = request.header("If-Match");
    if (!ifMatch.isEmpty() && ifMatch != "*" && ifMatch != etag && !faultFor(config, request.path, "ignore-if-match")) {
        sendError(socket, config, request, 412, "Precondition Failed", "PreconditionFailed",
                  "At least one of the pre-conditions you specified did not hold.");
        return;
    }
    if (asked == RangeAnswer::Part) {
        status = 206;
        headers += "Content-Range: bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                   + QByteArray::number(size) + "\r\n";
    }
    const qint64 length = last - first + 1;
    const QByteArray reason = status == 206 ? "Partial Content" : "OK";
    if (request.method == "HEAD") {
        journal(config, request, QByteArray::number(status));
        answer(socket, status, reason, "", length, headers);
        return;
    }
    file.seek(first);
    const Fault *cut = faultFor(config, request.path, "cut");
    const Fault *cutEvery = faultFor(config, request.path, "cut-every");
    qint64 sent = length;
    if (cut && last >= cut->value)
        sent = qMax<qint64>(0, cut->value - first);
    if (cutEvery && length > cutEvery->value)
        sent = qMin(sent, cutEvery->value);
    if (sent < length) {
        const QByteArray body = file.read(sent);
        journal(config, request, "cut");
        socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Length: "
                      + QByteArray::number(length) + "\r\n" + headers + "Connection: close\r\n\r\n" + body);
        socket->flush();
        socket->waitForBytesWritten(1000);
        socket->abort();
        return;
    }
    journal(config, request, QByteArray::number(status));
    if (const Fault *trickle = faultFor(config, request.path, "trickle"); trickle && trickle->value > 0)
        standin_http::answerSlowly(socket, status, reason, file.read(length), trickle->value, headers);
    else if (const Fault *drip = faultFor(config, request.path, "drip"); drip && drip->value > 0)
        standin_http::answerDripping(socket, status, reason, file.read(length), drip->value, headers);
    else
        answer(socket, status, reason, file.read(length), length, headers);
    file.close();
    if (Fault *replace = faultFor(config, request.path, "replace"); replace && status == 206 && replace->value > 0
        && --replace->value == 0)
        replaceObject(info.filePath(), info.lastModified());
}

void serve(QTcpSocket *socket, standin_http::Request request, Config &config)
{
    standin_http::say(request.method + ' ' + request.path);
    request.note = QByteArray::number(config.open++);
    QObject::connect(socket, &QObject::destroyed, [&config] { --config.open; });
    if (Fault *fail = faultFor(config, request.path, "fail"); fail && fail->value > 0) {
        --fail->value;
        journal(config, request, "reset");
        socket->abort();
        return;
    }
    const bool moved = request.path.startsWith(MovedPrefix + '/');
    if (moved)
        request.path = request.path.mid(MovedPrefix.size());
    auto active = [&](const QString &mode) { return !moved && faultFor(config, request.path, mode); };
    if (active("silent")) {
        journal(config, request, "silent");
        return;
    }
    if (active("redirect")) {
        answer(socket, 302, "Found", "", -1, "Location: " + MovedPrefix + request.path + "\r\n");
        return;
    }
    if (active("redirect-away")) {
        answer(socket, 302, "Found", "", -1, "Location: http://192.0.2.1" + request.path + "\r\n");
        return;
    }
    if (active("not-found")) {
        answer(socket, 404, "Not Found", "not found");
        return;
    }
    if (active("no-length") || active("drop-half")) {
        QByteArray body;
        if (!standin_http::readServedFile(socket, request, config.root, body))
            return;
        if (active("no-length")) {
            // In two parts, so the client sees progress before the end.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n"
                          + body.left(body.size() / 2));
            const QByteArray rest = body.mid(body.size() / 2);
            QTimer::singleShot(200, socket, [socket, rest] {
                socket->write(rest);
                socket->disconnectFromHost();
            });
        } else {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
                          + body.left(body.size() / 2));
            socket->flush();
            socket->waitForBytesWritten(1000);
            socket->abort();
        }
        return;
    }
    if (const Fault *slow = faultFor(config, request.path, "slow")) {
        QTimer::singleShot(int(slow->value), socket, [socket, request, &config] { serveObject(socket, config, request); });
        return;
    }
    serveObject(socket, config, request);
}

bool parseFault(const QString &text, Fault &fault)
{
    const int colon = text.indexOf(':');
    const QString head = colon < 0 ? text : text.left(colon);
    fault.prefix = colon < 0 ? QByteArray() : text.mid(colon + 1).toUtf8();
    const int equals = head.indexOf('=');
    fault.mode = equals < 0 ? head : head.left(equals);
    const QStringList plain{"not-found", "redirect", "redirect-away", "no-length", "drop-half", "silent",
                            "ignore-if-match"};
    const QStringList valued{"fail", "cut", "cut-every", "slow", "replace", "trickle", "drip"};
    if (equals < 0)
        return plain.contains(fault.mode);
    bool ok = false;
    fault.value = head.mid(equals + 1).toLongLong(&ok);
    return valued.contains(fault.mode) && ok && fault.value >= 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    standin::quitOnStopSignal();
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"root", "Folder of the served files.", "dir"});
    parser.addOption({"port", "Port on 127.0.0.1 (0: a free one).", "port", "0"});
    parser.addOption({"credentials", "INI file with [Credentials] AccessKeyId and AccessKeySecret.", "file"});
    parser.addOption({"journal", "File that receives one line per request.", "file"});
    parser.addOption({"fault", "not-found, redirect, redirect-away, no-length, drop-half, silent, fail=K, cut=N, "
                               "cut-every=N, slow=MS, trickle=N, drip=MS, replace=K or ignore-if-match, optionally followed by ':' and "
                               "a path prefix.", "mode"});
    parser.process(app);

    auto config = std::make_unique<Config>();
    config->root = QDir(parser.value("root")).absolutePath();
    config->journal = parser.value("journal");
    bool valid = parser.isSet("root");
    for (const QString &text : parser.values("fault")) {
        Fault fault;
        valid = valid && parseFault(text, fault);
        config->faults.push_back(fault);
    }
    if (parser.isSet("credentials")) {
        QSettings file(parser.value("credentials"), QSettings::IniFormat);
        config->keyId = file.value("Credentials/AccessKeyId").toString().toUtf8();
        config->secret = file.value("Credentials/AccessKeySecret").toString().toUtf8();
        valid = valid && !config->keyId.isEmpty() && !config->secret.isEmpty();
    }
    if (!valid) {
        std::fputs("usage: ObjectStoreStandin --root DIR [--port N] [--credentials FILE] [--journal FILE] "
                   "[--fault MODE[=VALUE][:path-prefix]]...\n",
                   stderr);
        return 2;
    }

    QTcpServer server;
    QString address;
    Config *shared = config.get();
    if (!standin_http::listen(server, quint16(parser.value("port").toUInt()),
                              [shared](QTcpSocket *socket, const standin_http::Request &request) {
                                  serve(socket, request, *shared);
                              },
                              address))
        return 1;
    return app.exec();
}
