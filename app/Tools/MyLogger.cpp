/*
 * Takes messages of the program and of Qt and appends each to the file of its level. The log_q*
 * functions strip picture data and secrets, cut long texts and hand the rest to Qt's debug stream.
 * Once installFileLogging has set the paths and the handler, that stream ends in
 * logMessageHandler, which treats the text once more and writes it. A line its file does not take
 * goes to the standard error.
 */
#include "Tools/MyLogger.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageLogger>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <climits>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <quillon/platform/qt/WholeFiles.h>

namespace {

// The mutex guards the paths and is also held during the append, so lines of several threads do
// not mix.
struct HandlerState {
    std::mutex fileLock;
    QString paths[5];  // by QtMsgType: Debug, Warning, Critical, Fatal (unused), Info
};

HandlerState &state()
{
    static HandlerState s;
    return s;
}

std::atomic<int> g_minLevel{0};

// Compared whole and case-sensitively with JSON member names. The quick check and the pattern in
// redactSecrets carry the same keys, so a new key must be added there too.
const QStringList &secretKeys()
{
    static const QStringList keys{"password", "passWord", "pwd", "answer"};
    return keys;
}

QJsonValue redactJson(const QJsonValue &value);

// Works on its own copy. A secret member loses its whole value, whatever its type; other values
// are searched deeper through redactJson, so nested keys are found too.
QJsonObject redactObject(QJsonObject object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (secretKeys().contains(it.key()))
            it.value() = QStringLiteral("***");
        else
            it.value() = redactJson(it.value());
    }
    return object;
}

QJsonValue redactJson(const QJsonValue &value)
{
    if (value.isObject())
        return redactObject(value.toObject());
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &v : value.toArray())
            array.append(redactJson(v));
        return array;
    }
    return value;
}

}  // namespace

void setLogFilePaths(const QString &debugPath, const QString &warningPath,
                     const QString &criticalPath, const QString &infoPath)
{
    HandlerState &s = state();
    std::lock_guard<std::mutex> lock(s.fileLock);
    s.paths[QtDebugMsg] = debugPath;
    s.paths[QtWarningMsg] = warningPath;
    s.paths[QtCriticalMsg] = criticalPath;
    s.paths[QtInfoMsg] = infoPath;
}

QStringList logFilePaths()
{
    HandlerState &s = state();
    std::lock_guard<std::mutex> lock(s.fileLock);
    return {s.paths[QtDebugMsg], s.paths[QtWarningMsg], s.paths[QtCriticalMsg], s.paths[QtInfoMsg]};
}

// Compared with the numeric value of QtMsgType, in which Info (4) stands above Critical (2): level
// 2 drops Warning and still lets Info through.
void setLogLevel(int level)
{
    g_minLevel = level;
}

namespace {

// Written to the standard error whatever it is: one that nobody reads any more (a closed pipe)
// ends nothing, its SIGPIPE held back and taken on this thread; one that takes nothing now (a pipe
// its reader leaves full) holds nothing up, the rest of the line dropped. Each write is at most what
// a pipe that polls writable takes without waiting.
void toStandardError(const QByteArray &bytes)
{
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    sigset_t pending;
    sigemptyset(&pending);
    // A SIGPIPE already pending before the first write is not ours and must still be there
    // afterwards, so it is remembered here.
    const bool waiting = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
    const char *p = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    bool broken = false;
    while (left > 0) {
        pollfd out{STDERR_FILENO, POLLOUT, 0};
        if (::poll(&out, 1, 0) < 0 && errno == EINTR)
            continue;
        // POLLERR is let through too: the write then fails with EPIPE, which tells a closed pipe
        // from a full one.
        if (!(out.revents & (POLLOUT | POLLERR)))
            break;
        const ssize_t n = ::write(STDERR_FILENO, p, std::min<std::size_t>(left, PIPE_BUF));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            broken = n < 0 && errno == EPIPE;
            break;
        }
        p += n;
        left -= std::size_t(n);
    }
    // The signal raised by our own write is still blocked and would be delivered once the old mask
    // returns, so it is taken off first, without waiting.
    if (broken && !waiting) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

void logMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (static_cast<int>(type) < g_minLevel)
        return;
    switch (type) {
    case QtDebugMsg:
        return;
    case QtFatalMsg:
        std::abort();
    case QtWarningMsg:
    case QtCriticalMsg:
    case QtInfoMsg:
        break;
    default:
        return;  // no level text and no file
    }
    // Messages of Qt and of other code come here too: each is bounded like the program's own.
    const QString line = MyLogger::formatLine(QDateTime::currentDateTime(), type,
                                              MyLogger::boundedText(MyLogger::redactSecrets(MyLogger::withoutPictureData(text)),
                                                                     MyLogger::kLineLimit, MyLogger::kLineEnds));
    const QByteArray bytes = line.toLocal8Bit() + '\n';

    // Held to the end of the function. Code called under it must not log through Qt: the handler
    // would be entered again on this thread and wait for a mutex it already holds.
    HandlerState &s = state();
    std::lock_guard<std::mutex> lock(s.fileLock);
    const QString path = s.paths[type];
    if (path.isEmpty())
        return;
    const QString folder = QFileInfo(path).absolutePath();
    QString why;
    if (!QDir(folder).exists() && !QDir().mkpath(folder))
        why = QStringLiteral("its folder cannot be made");
    // A line the disk does not take whole is not left half written; it goes to the standard
    // error instead, with the reason the file did not take it (a full disk).
    else if (quillon::platform::appendWhole(path, bytes, &why))
        return;
    const QByteArray told = bytes.left(bytes.size() - 1) + " [not written to " + QFile::encodeName(path) + ": " +
                            why.toLocal8Bit() + "]\n";
    toStandardError(told);
}

QString MyLogger::levelText(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("Debug: ");
    case QtWarningMsg: return QStringLiteral("Warning: ");
    case QtCriticalMsg: return QStringLiteral("Critical: ");
    case QtFatalMsg: return QStringLiteral("Fatal: ");
    case QtInfoMsg: return QStringLiteral("Info: ");
    }
    return QString();
}

QString MyLogger::formatLine(const QDateTime &time, QtMsgType type, const QString &text)
{
    // One arg call fills the three places in a single pass, so a "%1" inside the message stays as
    // it is.
    return QStringLiteral("%1 %2 %3")
        .arg(time.toString("yyyy-MM-dd hh:mm:ss"), levelText(type), text);
}

namespace {

// Reads one character of a text quoted `level` times (each level escapes '"' and '\' with a
// backslash) from pos. Returns the position after it, or -1 at the end of the text.
int readQuoted(const QString &text, int pos, int level, QChar &ch)
{
    if (level == 0) {
        if (pos >= text.size())
            return -1;
        ch = text.at(pos);
        return pos + 1;
    }
    // Reads through the level below; a backslash found there means that the next character of that
    // level is the one meant. Three backslashes and a quote at level 2: level 1 turns the first
    // two into a backslash, then the third and the quote into a quote, which is the result.
    int next = readQuoted(text, pos, level - 1, ch);
    if (next >= 0 && ch == QLatin1Char('\\'))
        next = readQuoted(text, next, level - 1, ch);
    return next;
}

// Where the JSON string value that starts at pos ends: the position of its closing quote
// (with that quote's escapes), or the end of the text when it is not closed.
int endOfJsonString(const QString &text, int pos, int level)
{
    for (;;) {
        QChar ch;
        const int next = readQuoted(text, pos, level, ch);
        // An unclosed value, as in a text that was cut, counts as secret to the end.
        if (next < 0)
            return text.size();
        // pos still stands before the quote and its backslashes, so they stay in the text behind
        // the replacement.
        if (ch == QLatin1Char('"'))
            return pos;
        pos = next;
        if (ch == QLatin1Char('\\')) {
            pos = readQuoted(text, pos, level, ch);  // the escaped character
            if (pos < 0)
                return text.size();
        }
    }
}

}  // namespace

QString MyLogger::redactSecrets(const QString &text)
{
    // A text without these pieces holds none of the keys (password and passWord both contain
    // "ass"), so the pattern search is spared.
    if (!text.contains(QLatin1String("ass")) && !text.contains(QLatin1String("pwd")) &&
        !text.contains(QLatin1String("answer")))
        return text;
    // "key" : "value", also inside text that was quoted again (by the debug stream): then
    // every quote carries the same backslashes, 2^level - 1 of them.
    static const QRegularExpression opening(
        QStringLiteral(R"RX((\\*)"(?:password|passWord|pwd|answer)\1"\s*:\s*\1")RX"));
    QString out;
    int copied = 0;
    QRegularExpressionMatch match = opening.match(text);
    while (match.hasMatch()) {
        const int escapes = match.capturedLength(1);
        int level = 0;
        // Turns the count of backslashes into the level: 0 gives 0, 1 gives 1, 3 gives 2, 7 gives
        // 3. A count in between falls to the lower level, so 2 gives 1.
        while ((1 << (level + 1)) - 1 <= escapes)
            ++level;
        const int valueStart = match.capturedEnd();
        const int valueEnd = endOfJsonString(text, valueStart, level);
        out += text.midRef(copied, valueStart - copied);
        out += QLatin1String("***");
        copied = valueEnd;
        match = opening.match(text, valueEnd);
    }
    out += text.midRef(copied);
    return out;
}

QVariant MyLogger::redactSecrets(const QVariant &value)
{
    switch (static_cast<int>(value.type())) {
    case QMetaType::QString:
        return redactSecrets(value.toString());
    case QMetaType::QByteArray:
        return redactSecrets(QString::fromUtf8(value.toByteArray())).toUtf8();
    case QMetaType::QJsonObject:
        return redactObject(value.toJsonObject());
    case QMetaType::QJsonValue:
        return redactJson(value.toJsonValue());
    case QMetaType::QJsonArray:
        return redactJson(value.toJsonArray()).toArray();
    case QMetaType::QJsonDocument: {
        const QJsonDocument doc = value.toJsonDocument();
        if (doc.isObject())
            return QJsonDocument(redactObject(doc.object()));
        if (doc.isArray())
            return QJsonDocument(redactJson(doc.array()).toArray());
        return value;
    }
    default:
        return value;
    }
}

namespace {

bool base64Char(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' ||
           u == '=';
}

}  // namespace

// The first pass only looks for a long run; the second rebuilds the text from where that run
// starts. A run of 300 characters becomes "<base64 data, 300 characters>", one of 255 stays.
// Repeating it changes nothing, which matters because a text passes here several times on its way
// to the file.
QString MyLogger::withoutPictureData(const QString &text)
{
    const int n = text.size();
    const QChar *d = text.constData();
    int i = 0;
    // Most texts hold no run at all: then the text itself is returned, without a copy.
    int runStart = -1;
    for (; i < n; ++i) {
        if (base64Char(d[i])) {
            if (runStart < 0)
                runStart = i;
            if (i - runStart + 1 >= kPictureRun)
                break;
        } else {
            runStart = -1;
        }
    }
    if (i >= n)
        return text;
    QString out;
    // Capped at 8192 characters, so that megabytes of picture data do not reserve their own size;
    // a longer result still grows.
    out.reserve(std::min(n, 4 * kEntryLimit));
    out.append(d, runStart);
    i = runStart;
    while (i < n) {
        int j = i;
        while (j < n && base64Char(d[j]))
            ++j;
        if (j - i >= kPictureRun) {
            out += QStringLiteral("<base64 data, %1 characters>").arg(j - i);
        } else {
            out.append(d + i, j - i);
        }
        int k = j;
        while (k < n && !base64Char(d[k]))
            ++k;
        out.append(d + j, k - j);
        i = k;
    }
    return out;
}

// The limit and the stated length count what is left without pictures. With the defaults 5000
// characters become the first 400, the note and the last 400. ends must be at most half of limit,
// or the two parts could overlap.
QString MyLogger::boundedText(const QString &text, int limit, int ends)
{
    const QString clean = withoutPictureData(text);
    if (clean.size() <= limit)
        return clean;
    return clean.left(ends) + QStringLiteral(" ...(%1 characters)... ").arg(clean.size()) + clean.right(ends);
}

QVariant MyLogger::boundedValue(const QVariant &value)
{
    switch (static_cast<int>(value.type())) {
    case QMetaType::QString: {
        const QString text = value.toString();
        const QString bounded = boundedText(text);
        // Equal sizes mean that nothing was replaced, because a replaced run or a cut shortens the
        // text; the value then goes back as it came.
        return bounded.size() == text.size() ? value : QVariant(bounded);
    }
    case QMetaType::QByteArray:
        return boundedText(QString::fromUtf8(value.toByteArray())).toUtf8();
    case QMetaType::QJsonObject:
    case QMetaType::QJsonValue:
    case QMetaType::QJsonArray:
    case QMetaType::QJsonDocument: {
        // Only a document can be turned into JSON text, so the other types are wrapped in one. A
        // JSON value that is neither object nor array is unwrapped and goes through this method
        // again.
        QJsonDocument doc;
        if (value.type() == QVariant::Type(QMetaType::QJsonDocument))
            doc = value.toJsonDocument();
        else if (value.type() == QVariant::Type(QMetaType::QJsonArray))
            doc = QJsonDocument(value.toJsonArray());
        else if (value.type() == QVariant::Type(QMetaType::QJsonObject))
            doc = QJsonDocument(value.toJsonObject());
        else if (value.toJsonValue().isObject())
            doc = QJsonDocument(value.toJsonValue().toObject());
        else if (value.toJsonValue().isArray())
            doc = QJsonDocument(value.toJsonValue().toArray());
        else
            return boundedValue(value.toJsonValue().toVariant());
        const QString text = QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
        const QString bounded = boundedText(text);
        return bounded.size() == text.size() ? value : QVariant(bounded);
    }
    default:
        return value;
    }
}

namespace {

// Pictures out first, so that the secret search and the cut work on a small text.
QString logEntry(const QString &text)
{
    // Secrets go before the cut, which could take a key away and leave its value standing
    // unrecognised.
    return MyLogger::boundedText(MyLogger::redactSecrets(MyLogger::withoutPictureData(text)));
}

}  // namespace

// The stream passes its text to the message handler when the statement ends, on the calling
// thread. It quotes strings and escapes the quotes in them, so redactSecrets must also know texts
// quoted more than once.
void MyLogger::log_qDebug(QString file, QString text, QVariant value)
{
    QMessageLogger("mylogger", __LINE__, "log_qDebug").debug()
        << logEntry(file) << logEntry(text) << boundedValue(redactSecrets(value));
}

void MyLogger::log_qInfo(QString file, QString text, QVariant value)
{
    QMessageLogger("mylogger", __LINE__, "log_qInfo").info()
        << logEntry(file) << logEntry(text) << boundedValue(redactSecrets(value));
}

void MyLogger::log_qWarning(QString file, QString text, QVariant value)
{
    QMessageLogger("mylogger", __LINE__, "log_qWarning").warning()
        << logEntry(file) << logEntry(text) << boundedValue(redactSecrets(value));
}

void MyLogger::log_qCritical(QString file, QString text, QVariant value)
{
    QMessageLogger("mylogger", __LINE__, "log_qCritical").critical()
        << logEntry(file) << logEntry(text) << boundedValue(redactSecrets(value));
}

// Exact and case-sensitive: "True", "1" or an empty setting leave file logging off.
bool MyLogger::logSwitchOn(const QString &logSwitch)
{
    return logSwitch == QLatin1String("true");
}

QStringList MyLogger::defaultLogPaths(const QString &dataRoot, const QDateTime &startTime)
{
    // In the parameter order of setLogFilePaths. Warning and Critical keep the same files from run
    // to run; Info gets one per start, the time written with hyphens, so 07:08:09 ends in
    // "07-08-09.log".
    return {QString(),
            dataRoot + "/LogFile/communication_HVK/commError.log",
            dataRoot + "/LogFile/communication_Service/commError.log",
            dataRoot + "/LogFile/" + startTime.toString("yyyy-MM-dd hh-mm-ss") + ".log"};
}

bool MyLogger::installFileLogging(const QString &logSwitch, const QString &dataRoot,
                                  const QDateTime &startTime)
{
    if (!logSwitchOn(logSwitch))
        return false;
    const QStringList paths = defaultLogPaths(dataRoot, startTime);
    // The paths come before the handler, so that the first message it gets already has its file.
    setLogFilePaths(paths[0], paths[1], paths[2], paths[3]);
    qInstallMessageHandler(logMessageHandler);
    return true;
}
