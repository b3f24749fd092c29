#pragma once
// The one set of display parameters that decide how findings are drawn over the film.
#include <QColor>
#include <QMap>

struct MultiLayerParameters {
    QMap<int, bool> visibleMap;
    QMap<int, int> alphaMap;
    QMap<int, QColor> colorMap;
    bool showOutline = true;
    bool showStructure = true;
    bool showAnnotation = false;
    bool showOriginImage = false;

    MultiLayerParameters();
    static MultiLayerParameters &instance();
};

// Every class 0..14 hidden, alpha 255 and its default colour; the switches stay.
void resetDisplayMaps();
