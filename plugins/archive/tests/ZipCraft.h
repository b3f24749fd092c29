#pragma once
// Zip archives written byte by byte for the tests, with headers that may declare other sizes than
// the entries hold: bombs of zeros (a gibibyte packs to about a megabyte) and lying headers.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

struct CraftedEntry {
    QString name;
    QByteArray content;         // used when zeros is 0
    quint64 zeros = 0;          // else the entry holds this many zero bytes
    qint64 declared = -1;       // the size both headers declare; -1: the true size
};

// Writes the entries deflated (the zeros in blocks of one mebibyte, each packed once).
void writeCraftedZip(const QString &path, const std::vector<CraftedEntry> &entries);
// Bytes that pack poorly, as a sensor's template does (noise in the low bits).
QByteArray noisyBytes(int size, quint32 seed);
