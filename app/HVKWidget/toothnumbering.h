#pragma once
// The tooth vocabulary shared by the tooth charts and their hosts: tooth ids ("u1".."u16",
// "d1".."d16"), the patient types "Adult" and "Child", the tooth codes "FDI", "UNS" and
// "Palmer" with the label of every tooth in each, and the tooth location string (ids joined
// with "_", in the order they were selected).
#include <QString>
#include <QStringList>

class QPushButton;
class QWidget;

namespace ToothNumbering {

// Removes id from a tooth location string when present, else appends it.
QString toggle(const QString &toothLocation, const QString &toothId);

// True for "FDI", "UNS" and "Palmer" (exact case).
bool isToothCode(const QString &code);

// The tooth code of the list of SettingStore::GetBaseSetting: its third entry when that is a
// tooth code, otherwise "Palmer".
QString toothCodeOf(const QStringList &baseSetting);

// Label of a tooth in a code; empty for an id or code the chart does not know.
QString adultLabel(const QString &toothId, const QString &code);
QString childLabel(const QString &toothId, const QString &code);

// The ids of the two charts, upper row left to right, then lower row.
QStringList adultIds();
QStringList childIds();

// Shown text of a tooth location string from the "label_<id>" labels of a chart.
QString shownText(const QWidget *chart, const QString &toothLocation);

// Simulated press ("pressed" signal) of the button "pushButton_<id>" of a chart, if it has one.
void pressButton(QWidget *chart, const QString &toothId);

// Puts a tooth picture on its button: the button takes the picture's size and its
// silhouette as mask, so only the opaque part is drawn and reacts to the mouse.
void applyPicture(QPushButton *button, const QString &picture, const QString &styleSheet);

// Makes the chart pictures available (they live in the program's static library).
void loadPictures();

// Resource names of the two pictures of a tooth.
QString unselectedPicture(const QString &toothId);
QString selectedPicture(const QString &toothId);

}  // namespace ToothNumbering
