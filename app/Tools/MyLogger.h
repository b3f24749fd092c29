#pragma once
// Logging of the main program: a Qt message handler that appends one time-stamped line per
// message to a file chosen by the message's level, and MyLogger, the program's own trace and
// error lines. Debug lines are never written; a Fatal message aborts.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>

// Stores the Debug, Warning, Critical and Info file paths used by the handler.
void setLogFilePaths(const QString &debugPath, const QString &warningPath,
                     const QString &criticalPath, const QString &infoPath);
// The Debug, Warning, Critical and Info file paths the handler uses now (empty when unset).
QStringList logFilePaths();
// Messages of a type below this level are dropped (default 0: every message passes).
void setLogLevel(int level);
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);

class MyLogger
{
public:
    static void log_qDebug(QString file, QString text, QVariant value);
    static void log_qInfo(QString file, QString text, QVariant value);
    static void log_qWarning(QString file, QString text, QVariant value);
    static void log_qCritical(QString file, QString text, QVariant value);

    // The level text of a Qt message type ("Warning: " ...); empty outside 0..4.
    static QString levelText(QtMsgType type);
    // One log line: "yyyy-MM-dd hh:mm:ss", the level text and the message ("%1 %2 %3").
    static QString formatLine(const QDateTime &time, QtMsgType type, const QString &text);
    // The secret values in a text (JSON "password" and "answer" members, also escaped inside
    // quoted texts) replaced by "***".
    static QString redactSecrets(const QString &text);
    static QVariant redactSecrets(const QVariant &value);

    // Every log entry is bounded: runs of picture data (kPictureRun or more base64 characters)
    // become their length, and a text still longer than kEntryLimit keeps its first and last
    // kEntryEnds characters around its length.
    static constexpr int kPictureRun = 256;
    static constexpr int kEntryLimit = 2048;
    static constexpr int kEntryEnds = 400;
    static QString withoutPictureData(const QString &text);
    static QString boundedText(const QString &text, int limit = kEntryLimit, int ends = kEntryEnds);
    // The bound of a whole line as the handler writes it (the program's own three parts fit).
    static constexpr int kLineLimit = 16384;
    static constexpr int kLineEnds = 2048;
    // A value fit for a log line: texts and JSON bounded as above, other values as they are.
    static QVariant boundedValue(const QVariant &value);

    // True only for a log switch that is exactly "true".
    static bool logSwitchOn(const QString &logSwitch);
    // The four handler paths of a run under the data root started at the given time:
    // Debug (empty), Warning, Critical and Info.
    static QStringList defaultLogPaths(const QString &dataRoot, const QDateTime &startTime);
    // When the switch is on: sets the default paths and installs the handler; returns whether
    // it did. Without it Qt's default output stays and no file is written.
    static bool installFileLogging(const QString &logSwitch, const QString &dataRoot,
                                   const QDateTime &startTime);
};
