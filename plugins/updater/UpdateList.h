#pragma once
// Reading the update list the server sends: {"stable": VERSION, "list": [{"ver", "date", "url"}, ...]}.
#include <QByteArray>
#include <QJsonObject>
#include <QList>

struct UpdateListReading {
    QList<int> problems;  // in the order met, see readUpdateList
    QJsonObject entry;    // the stable version's entry when found
    bool found = false;
};

// Finds the entry whose "ver" is the list's "stable" version. Problems: -1 the text is no JSON
// object, -2 it has no "stable" that is a version number (each ends the reading), -3 no "list";
// -4 an element before the entry that is no object, -5 one whose "ver" is missing or no version
// number (each skipped); -6 no entry has that version.
UpdateListReading readUpdateList(const QByteArray &bytes);

// A version text is whole dotted numbers ("2.0", "1.10.3"), nothing else.
bool isVersionText(const QString &text);
// True when offered is a later version than installed; an installed text that is no version
// (an empty or broken description) is older than every version.
bool isNewerVersion(const QString &offered, const QString &installed);
