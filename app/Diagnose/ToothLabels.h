#pragma once
// Tooth positions of an image as quadrant tooth numbers in the chosen numbering: the one
// computation behind the thumbnails, the per-view tool bars and the acquisition view.
#include <QString>
#include <QStringList>
#include <array>

class QLabel;
class QWidget;

// With the show flag "1" clears the four labels; with a tooth location and base settings it
// shows the tooth widget and fills the labels with the teeth of each quadrant. In every other
// case the tooth widget is hidden.
void fillToothLabels(const QString &showFlag, const QString &patientType, const QString &toothLocation,
                     QLabel *upperLeft, QLabel *upperRight, QLabel *lowerLeft, QLabel *lowerRight,
                     QWidget *toothWidget);

// Groups the ids of a tooth location in the order met: u1..u8, u9..u16, d1..d8, d9..d16;
// other parts are dropped, duplicates stay.
std::array<QStringList, 4> splitToothQuadrants(const QString &toothLocation);

// The ids of one group sorted by tooth number and joined with "_" (the jaw letter of the
// group's first id in front of each number).
QString joinSortedTeeth(const QStringList &teeth);
