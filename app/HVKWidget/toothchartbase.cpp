/*
 * Keeps the selection of a tooth chart and changes it through button presses, real or simulated.
 * Widgets are looked up by object names made of a prefix and the tooth id, so the chart's form
 * must be built before these methods run. ReceiveToothLocation only emits the buttons' pressed
 * signals; the flags and pictures follow when the chart's press slots lead to pressTooth.
 */
#include "HVKWidget/toothchartbase.h"

#include "HVKWidget/toothnumbering.h"

#include <QLabel>
#include <QPushButton>

#include <utility>

ToothChartBase::ToothChartBase(Teeth teeth, QWidget *parent)
    : QWidget(parent), m_teeth(std::move(teeth)), m_selected(33, false)
{
    ToothNumbering::loadPictures();
}

void ToothChartBase::showTeethUnselected()
{
    // Only the pictures are set here; the flags in m_selected stay as they are.
    for (const QString &id : m_teeth.ids) {
        if (auto *button = findChild<QPushButton *>(QStringLiteral("pushButton_") + id))
            ToothNumbering::applyPicture(button, ToothNumbering::unselectedPicture(id), m_teeth.buttonStyle);
    }
}

int ToothChartBase::flagIndex(const QString &toothId)
{
    // The id is not checked, so callers must pass a real tooth id: "u3" gives 3 and "d3" gives 19.
    const int n = toothId.mid(1).toInt();
    return toothId.startsWith(QLatin1Char('u')) ? n : 16 + n;
}

void ToothChartBase::pressTooth(const QString &toothId)
{
    auto *button = findChild<QPushButton *>(QStringLiteral("pushButton_") + toothId);
    const int index = flagIndex(toothId);
    if (m_selected[index]) {
        ToothNumbering::applyPicture(button, ToothNumbering::unselectedPicture(toothId), m_teeth.buttonStyle);
        m_selected[index] = false;
    } else {
        ToothNumbering::applyPicture(button, ToothNumbering::selectedPicture(toothId), m_teeth.buttonStyle);
        m_selected[index] = true;
    }
    // Sent for selecting and deselecting alike, so a receiver has to treat it as a toggle.
    emit SendPressed(m_teeth.patientType, toothId);
}

void ToothChartBase::setToothCode(QString code)
{
    if (!ToothNumbering::isToothCode(code))
        return;
    for (const QString &id : m_teeth.ids) {
        if (auto *label = findChild<QLabel *>(QStringLiteral("label_") + id))
            label->setText(m_teeth.label(id, code));
    }
}

void ToothChartBase::ReceiveToothCode(QString code)
{
    setToothCode(code);
}

void ToothChartBase::ReceiveToothLocation(QString toothLocation)
{
    // Every flag in the order u1..u16, d1..d16; only the chart's own teeth are ever set.
    for (const QString &id : ToothNumbering::adultIds()) {
        // Pressing a selected tooth deselects it, so the old selection is cleared before the new
        // one is applied.
        if (m_selected[flagIndex(id)])
            ToothNumbering::pressButton(this, id);
    }
    if (toothLocation.isEmpty())
        return;
    // Each part is a toggle: an id listed twice ends up unselected, and a part without a button is
    // ignored.
    for (const QString &part : toothLocation.split(QLatin1Char('_'), Qt::KeepEmptyParts))
        ToothNumbering::pressButton(this, part);
}

QString ToothChartBase::getToothText(QString toothLocation)
{
    return ToothNumbering::shownText(this, toothLocation);
}

void ToothChartBase::disableAllButtons()
{
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setEnabled(false);
}

void ToothChartBase::layoutTeeth(int width, const Layout &layout)
{
    const int columns = static_cast<int>(layout.positions.size());
    // Integer division: width 820 with 16 columns gives 20, so column 3 moves by 60. Below 500 the
    // shift is zero or negative and the columns close up.
    const int a = (width - 500) / columns;
    auto moveX = [this](const QString &name, int x) {
        auto *widget = findChild<QWidget *>(name);
        widget->move(x, widget->y());
    };
    findChild<QWidget *>(QStringLiteral("toolButton_adult"))->move(width - 60, 20);
    findChild<QWidget *>(QStringLiteral("toolButton_child"))->move(width - 60, 120);
    findChild<QWidget *>(QStringLiteral("label_2"))->move(width > 500 ? width - layout.label2Inset : layout.label2X, 70);
    for (int k = 1; k <= columns; ++k) {
        const QString num = QString::number(layout.positions[k - 1]);
        const int upperX = layout.upperX[k - 1] + k * a;
        const int lowerX = layout.lowerX[k - 1] + k * a;
        moveX(QStringLiteral("pushButton_u") + num, upperX);
        moveX(QStringLiteral("label_u") + num, upperX);
        moveX(QStringLiteral("pushButton_d") + num, lowerX);
        moveX(QStringLiteral("label_d") + num, layout.lowerLabelOnUpperX ? upperX : lowerX);
    }
}
