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
// object, -2 it has no "stable", -3 no "list" (each ends the reading); -4 an element before the
// entry that is no object, -5 one without "ver" (each skipped); -6 no entry has that version.
UpdateListReading readUpdateList(const QByteArray &bytes);
