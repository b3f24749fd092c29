#pragma once
// Writes small zip packages for the tests (libzip), links included.
#include <QByteArray>
#include <QString>
#include <vector>

struct ZipEntry {
    QString name;
    QByteArray content;  // for a link: its target
    bool link = false;
};

void writeZip(const QString &path, const std::vector<ZipEntry> &entries);
// Flips a byte in the middle of entry index's stored data: reading that entry then fails.
void damageZipEntry(const QString &path, int index);
