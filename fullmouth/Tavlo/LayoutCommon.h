#pragma once
// What the twelve layout libraries share: the per-layout table, the slot-number
// and next-slot rules, and the form that builds a layout's slots.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QWidget;
class FMShowImage;

namespace tavlo {

class FormBuilder;

struct LayoutTable {
    int number;               // layout number, as in "FMS<number>"
    int slotCount;
    QStringList titles;       // title of pos1, pos2, ...
    QList<int> captureOrder;  // slot numbers by capture step; empty: next-number rule
    bool titlesAtInit;        // titles are given by init instead of the constructor
    QString styleSheet;       // style sheet of the layout window
    void (*build)(FormBuilder &builder);
};

// The table of the layout this library is built for.
const LayoutTable &layoutTable();

// A slot title as shown: through the catalogue the program has installed (context
// "FullMouthLayout"), so the bite-wing titles follow the program's language; tooth numbers
// have no entry and stay as they are.
QString shownTitle(const QString &title);

// Slot number of a slot name: the second part of the name split at "s"; 0 when it is no number.
int slotNumber(const QString &slotName);

// Slot to select after an image arrived in slot n: by the capture order (step -> slot number)
// when the layout has one, else the next number, after the last slot the first.
int nextSlot(const QMap<int, int> &captureOrder, int slotCount, int n);

// Builds the window part of a layout: size, style, the nested boxes and the slots.
class LayoutForm {
public:
    virtual ~LayoutForm() = default;
    void setupUi(QWidget *form);
    QList<FMShowImage *> slotWidgets;
};

// Helpers the per-layout build functions use to place slots, gaps and boxes.
class FormBuilder {
public:
    explicit FormBuilder(QWidget *form) : m_form(form) {}
    QWidget *form() const { return m_form; }
    FMShowImage *slot(int n);
    QWidget *gap(int minWidth, int minHeight, int maxWidth = -1);
    QList<FMShowImage *> created;

private:
    QWidget *m_form;
};

}  // namespace tavlo
