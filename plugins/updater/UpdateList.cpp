#include "UpdateList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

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
    for (const QJsonValue &element : list.value("list").toArray()) {
        if (!element.isObject()) {
            reading.problems << -4;
            continue;
        }
        const QJsonObject entry = element.toObject();
        if (!entry.contains("ver")) {
            reading.problems << -5;
            continue;
        }
        if (entry.value("ver").toString() == stable) {
            reading.entry = entry;
            reading.found = true;
            return reading;
        }
    }
    reading.problems << -6;
    return reading;
}
