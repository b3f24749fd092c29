/*
 * Reads the server's update list and judges its version texts. readUpdateList checks the outer
 * shape first and returns at the first fault there; after that, bad elements are only noted and
 * skipped, so a result can be found and still carry problems. isVersionText guards both the list
 * reading and isNewerVersion.
 */
#include "UpdateList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QVersionNumber>

UpdateListReading readUpdateList(const QByteArray &bytes)
{
    UpdateListReading reading;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject()) {
        reading.problems << -1;
        return reading;
    }
    const QJsonObject list = document.object();
    if (!list.contains("stable")) {
        reading.problems << -2;
        return reading;
    }
    if (!list.contains("list")) {
        reading.problems << -3;
        return reading;
    }
    const QString stable = list.value("stable").toString();
    if (!isVersionText(stable)) {
        reading.problems << -2;
        return reading;
    }
    // A "list" that is no array gives an empty array here, so the reading ends with -6.
    for (const QJsonValue &element : list.value("list").toArray()) {
        if (!element.isObject()) {
            reading.problems << -4;
            continue;
        }
        const QJsonObject entry = element.toObject();
        if (!entry.value("ver").isString() || !isVersionText(entry.value("ver").toString())) {
            reading.problems << -5;
            continue;
        }
        // Compared as text: "2.0" does not match a stable "2.00". The first match wins over later
        // duplicates.
        if (entry.value("ver").toString() == stable) {
            reading.entry = entry;
            reading.found = true;
            return reading;
        }
    }
    reading.problems << -6;
    return reading;
}

bool isVersionText(const QString &text)
{
    // Nine digits at most keep each number within an int (999999999 < 2147483647).
    static const QRegularExpression version(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,9}(\\.[0-9]{1,9})*")));
    return version.match(text).hasMatch();
}

bool isNewerVersion(const QString &offered, const QString &installed)
{
    if (!isVersionText(offered))
        return false;
    if (!isVersionText(installed))
        return true;
    // Compared number by number, so "1.10.3" is later than "1.9", which a text comparison would
    // deny.
    return QVersionNumber::fromString(offered) > QVersionNumber::fromString(installed);
}
