/*
 * Sets up the chart of 32 permanent teeth and passes their button presses to ToothChartBase. The
 * constructor gives the base the type name, button style, tooth ids and label function, and
 * setupUi then creates the widgets and connects the slots by their names. Each tooth slot hands
 * pressTooth the id from its button's name, and a resize lays the chart out again from a fixed
 * table.
 */
#include "HVKWidget/adulttooth.h"

#include "HVKWidget/toothnumbering.h"
#include "ui_adulttooth.h"

#include <QResizeEvent>
#include <QToolButton>

// The base is constructed before the form exists, so it gets plain data here and the widgets come
// only with setupUi.
AdultTooth::AdultTooth(QWidget *parent)
    : ToothChartBase({QStringLiteral("Adult"), QStringLiteral("QPushButton{border:none;}"), ToothNumbering::adultIds(),
                      &ToothNumbering::adultLabel},
                     parent),
      ui(new Ui::AdultTooth)
{
    ui->setupUi(this);
    ui->toolButton_adult->setToolTip(tr("Adult"));
    ui->toolButton_child->setToolTip(tr("Child"));
    // Has to follow setupUi, which creates the tooth buttons.
    showTeethUnselected();
}

AdultTooth::~AdultTooth()
{
    delete ui;
}

void AdultTooth::on_toolButton_adult_clicked() {}

// Only asks for the switch; the receiver shows the other chart. ImageInformation compares this
// lower-case word exactly, while presses carry the type as "Adult" or "Child".
void AdultTooth::on_toolButton_child_clicked()
{
    emit SendPatientTypeClicked(QStringLiteral("child"));
}

// The lists of the table run in parallel with sixteen entries each: position 1 goes with 50 and
// 40, position 16 with 380 and 380. A change to one list needs the same number of entries in the
// others.
void AdultTooth::resizeEvent(QResizeEvent *event)
{
    ToothChartBase::resizeEvent(event);
    // Positions 1..16; the lower number labels follow the upper teeth.
    static const Layout kLayout{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                                {50, 80, 105, 130, 150, 170, 190, 210, 230, 250, 270, 290, 310, 330, 355, 380},
                                {40, 70, 100, 130, 150, 170, 190, 210, 230, 250, 270, 290, 310, 330, 355, 380},
                                true,
                                90,
                                410};
    layoutTeeth(event->size().width(), kLayout);
}

// The slots react to pressed, so a tooth toggles when the mouse button goes down, not on release.
// The id is the end of the button's object name: pushButton_u1 gives "u1". Renaming a button
// breaks its connection at run time, not at compile time.
void AdultTooth::on_pushButton_u1_pressed() { pressTooth(QStringLiteral("u1")); }
void AdultTooth::on_pushButton_u2_pressed() { pressTooth(QStringLiteral("u2")); }
void AdultTooth::on_pushButton_u3_pressed() { pressTooth(QStringLiteral("u3")); }
void AdultTooth::on_pushButton_u4_pressed() { pressTooth(QStringLiteral("u4")); }
void AdultTooth::on_pushButton_u5_pressed() { pressTooth(QStringLiteral("u5")); }
void AdultTooth::on_pushButton_u6_pressed() { pressTooth(QStringLiteral("u6")); }
void AdultTooth::on_pushButton_u7_pressed() { pressTooth(QStringLiteral("u7")); }
void AdultTooth::on_pushButton_u8_pressed() { pressTooth(QStringLiteral("u8")); }
void AdultTooth::on_pushButton_u9_pressed() { pressTooth(QStringLiteral("u9")); }
void AdultTooth::on_pushButton_u10_pressed() { pressTooth(QStringLiteral("u10")); }
void AdultTooth::on_pushButton_u11_pressed() { pressTooth(QStringLiteral("u11")); }
void AdultTooth::on_pushButton_u12_pressed() { pressTooth(QStringLiteral("u12")); }
void AdultTooth::on_pushButton_u13_pressed() { pressTooth(QStringLiteral("u13")); }
void AdultTooth::on_pushButton_u14_pressed() { pressTooth(QStringLiteral("u14")); }
void AdultTooth::on_pushButton_u15_pressed() { pressTooth(QStringLiteral("u15")); }
void AdultTooth::on_pushButton_u16_pressed() { pressTooth(QStringLiteral("u16")); }
void AdultTooth::on_pushButton_d1_pressed() { pressTooth(QStringLiteral("d1")); }
void AdultTooth::on_pushButton_d2_pressed() { pressTooth(QStringLiteral("d2")); }
void AdultTooth::on_pushButton_d3_pressed() { pressTooth(QStringLiteral("d3")); }
void AdultTooth::on_pushButton_d4_pressed() { pressTooth(QStringLiteral("d4")); }
void AdultTooth::on_pushButton_d5_pressed() { pressTooth(QStringLiteral("d5")); }
void AdultTooth::on_pushButton_d6_pressed() { pressTooth(QStringLiteral("d6")); }
void AdultTooth::on_pushButton_d7_pressed() { pressTooth(QStringLiteral("d7")); }
void AdultTooth::on_pushButton_d8_pressed() { pressTooth(QStringLiteral("d8")); }
void AdultTooth::on_pushButton_d9_pressed() { pressTooth(QStringLiteral("d9")); }
void AdultTooth::on_pushButton_d10_pressed() { pressTooth(QStringLiteral("d10")); }
void AdultTooth::on_pushButton_d11_pressed() { pressTooth(QStringLiteral("d11")); }
void AdultTooth::on_pushButton_d12_pressed() { pressTooth(QStringLiteral("d12")); }
void AdultTooth::on_pushButton_d13_pressed() { pressTooth(QStringLiteral("d13")); }
void AdultTooth::on_pushButton_d14_pressed() { pressTooth(QStringLiteral("d14")); }
void AdultTooth::on_pushButton_d15_pressed() { pressTooth(QStringLiteral("d15")); }
void AdultTooth::on_pushButton_d16_pressed() { pressTooth(QStringLiteral("d16")); }
