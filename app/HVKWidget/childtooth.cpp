/*
 * Sets up the chart of 20 primary teeth, ten in each row, and passes their button presses to
 * ToothChartBase. It is built like the adult chart but with its own type name, style, ids and
 * label function. The ids keep the sixteen-position numbering, so positions 1, 4, 5, 12, 13 and 16
 * have no button here.
 */
#include "HVKWidget/childtooth.h"

#include "HVKWidget/toothnumbering.h"
#include "ui_childtooth.h"

#include <QResizeEvent>
#include <QToolButton>

ChildTooth::ChildTooth(QWidget *parent)
    : ToothChartBase({QStringLiteral("Child"), QStringLiteral("QPushButton{border:0px;}"), ToothNumbering::childIds(),
                      &ToothNumbering::childLabel},
                     parent),
      ui(new Ui::ChildTooth)
{
    ui->setupUi(this);
    ui->toolButton_adult->setToolTip(tr("Adult"));
    ui->toolButton_child->setToolTip(tr("Child"));
    // Has to follow setupUi, which creates the tooth buttons.
    showTeethUnselected();
}

ChildTooth::~ChildTooth()
{
    delete ui;
}

// Asks the receiver to bring up the adult chart; this chart does not hide itself.
void ChildTooth::on_toolButton_adult_clicked()
{
    emit SendPatientTypeClicked(QStringLiteral("adult"));
}

void ChildTooth::on_toolButton_child_clicked() {}

// The three lists run in parallel with ten entries each, so the third column is position 6 and
// goes with 140 in both of the others. They must keep equal lengths.
void ChildTooth::resizeEvent(QResizeEvent *event)
{
    ToothChartBase::resizeEvent(event);
    // Ten columns on the primary positions; each number label follows its own tooth.
    static const Layout kLayout{{2, 3, 6, 7, 8, 9, 10, 11, 14, 15},
                                {75, 105, 140, 170, 200, 230, 260, 290, 320, 350},
                                {70, 100, 140, 170, 200, 230, 260, 290, 320, 350},
                                false,
                                120,
                                390};
    layoutTeeth(event->size().width(), kLayout);
}

// The ids jump from u3 to u6 and from u11 to u14 because they name positions, not a running count.
// Each must match the end of its button's object name, through which Qt finds the slot.
void ChildTooth::on_pushButton_u2_pressed() { pressTooth(QStringLiteral("u2")); }
void ChildTooth::on_pushButton_u3_pressed() { pressTooth(QStringLiteral("u3")); }
void ChildTooth::on_pushButton_u6_pressed() { pressTooth(QStringLiteral("u6")); }
void ChildTooth::on_pushButton_u7_pressed() { pressTooth(QStringLiteral("u7")); }
void ChildTooth::on_pushButton_u8_pressed() { pressTooth(QStringLiteral("u8")); }
void ChildTooth::on_pushButton_u9_pressed() { pressTooth(QStringLiteral("u9")); }
void ChildTooth::on_pushButton_u10_pressed() { pressTooth(QStringLiteral("u10")); }
void ChildTooth::on_pushButton_u11_pressed() { pressTooth(QStringLiteral("u11")); }
void ChildTooth::on_pushButton_u14_pressed() { pressTooth(QStringLiteral("u14")); }
void ChildTooth::on_pushButton_u15_pressed() { pressTooth(QStringLiteral("u15")); }
void ChildTooth::on_pushButton_d2_pressed() { pressTooth(QStringLiteral("d2")); }
void ChildTooth::on_pushButton_d3_pressed() { pressTooth(QStringLiteral("d3")); }
void ChildTooth::on_pushButton_d6_pressed() { pressTooth(QStringLiteral("d6")); }
void ChildTooth::on_pushButton_d7_pressed() { pressTooth(QStringLiteral("d7")); }
void ChildTooth::on_pushButton_d8_pressed() { pressTooth(QStringLiteral("d8")); }
void ChildTooth::on_pushButton_d9_pressed() { pressTooth(QStringLiteral("d9")); }
void ChildTooth::on_pushButton_d10_pressed() { pressTooth(QStringLiteral("d10")); }
void ChildTooth::on_pushButton_d11_pressed() { pressTooth(QStringLiteral("d11")); }
void ChildTooth::on_pushButton_d14_pressed() { pressTooth(QStringLiteral("d14")); }
void ChildTooth::on_pushButton_d15_pressed() { pressTooth(QStringLiteral("d15")); }
