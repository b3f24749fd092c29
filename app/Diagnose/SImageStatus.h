#pragma once
// The processing state of one image: geometry, adjustments, window, presets and measurements.
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

class SImageStatus
{
public:
    SImageStatus() = default;

    QString time;               // "yyyy.MM.dd hh:mm:ss"
    int flip = 2;               // -1 both axes, 0 upside down, 1 left to right, 2 or more no flip
    int contrast = 50;          // 50 neutral
    int luminance = 50;         // 50 neutral
    float gamma = 1.0f;         // 1.0 neutral
    int enhanceEdge = 0;
    bool reverse = false;
    int emboss = 0;
    bool applyColormap = false;
    int rotate = 0;             // degrees; only 0..359 rotate
    int nbegin = 0;             // grey-level window
    int nend = 255;
    int autoContrast = 2;
    int autoSharpen = 1;
    bool bMagnifyingGlass = false;
    bool bFlashlight = false;
    QString reference;
    QString measurementL;
    QString measurementA;
    QString unit;
    int hd = 0;
    int prehandle = 0;
    // One entry per measurement, always seven texts: id, type, color, value, unit, order, points.
    QVector<QStringList> measures;
    // Set when the server created the state on request; such a state came with its measurements,
    // so this is also the "measurements fetched" flag.
    bool savedOnServer = false;
    QString id;                 // the server's id of the state; the sort key of an image's states
};

Q_DECLARE_METATYPE(SImageStatus)
