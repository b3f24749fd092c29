#pragma once
#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

struct ZipItem {
    QString name;          // a name ending in '/' is a folder entry
    QByteArray content;
    unsigned mode = 0;     // Unix permission bits, 0 for none
};

// Writes a zip archive with the given entries in order.
void writeZip(const QString &path, const std::vector<ZipItem> &items);
