#pragma once
// The record a full-mouth host hands to a layout library: the series' strings
// (sent to the data server by the host) and the pictures keyed by slot name.
#include <QImage>
#include <QMap>
#include <QString>

struct FullMouthData {
    QString patientId;
    QString imageId;
    QString type;
    QString zoomImage;
    QString id;
    QString pos1 = QStringLiteral("");
    QString pos2 = QStringLiteral("");
    QString pos3 = QStringLiteral("");
    QString pos4 = QStringLiteral("");
    QString pos5 = QStringLiteral("");
    QString pos6 = QStringLiteral("");
    QString pos7 = QStringLiteral("");
    QString pos8 = QStringLiteral("");
    QString pos9 = QStringLiteral("");
    QString pos10 = QStringLiteral("");
    QString pos11 = QStringLiteral("");
    QString pos12 = QStringLiteral("");
    QString pos13 = QStringLiteral("");
    QString pos14 = QStringLiteral("");
    QString pos15 = QStringLiteral("");
    QString pos16 = QStringLiteral("");
    QString pos17 = QStringLiteral("");
    QString pos18 = QStringLiteral("");
    QString pos19 = QStringLiteral("");
    QString pos20 = QStringLiteral("");
    QString pos21 = QStringLiteral("");
    QString pos22 = QStringLiteral("");
    QString pos23 = QStringLiteral("");
    QString pos24 = QStringLiteral("");
    QString pos25 = QStringLiteral("");
    QString pos26 = QStringLiteral("");
    QString pos27 = QStringLiteral("");
    QString pos28 = QStringLiteral("");
    QString pos29 = QStringLiteral("");
    QString pos30 = QStringLiteral("");
    QMap<QString, QImage> images;
};
