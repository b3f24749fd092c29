/*
 * Shows the teeth as a chart of cells, a card for the tooth under the pointer and a list split
 * into three groups. The chart and the card take their state from the shared ToothProblemStore,
 * but just when told to: after a change in the store, the update slots have to be called with the
 * tooth number. Hovering a cell sends its number up through the chart's signals, in the form the
 * card's slots accept. Presses on the background go out as hideHover.
 */
#include "ToothChart.h"

#include <QBoxLayout>
#include <QPainter>

#include "Look.h"

ToothWidget::ToothWidget(QWidget *parent, int number, bool numberAbove, const QPixmap &picture)
    : QWidget(parent), m_number(number)
{
    setFixedSize(scaleWidth(25), scaleHeight(64));
    m_numberLabel = new QLabel(QString::number(number), this);
    m_numberLabel->setFixedSize(scaleWidth(22), scaleHeight(20));
    m_numberLabel->setAlignment(Qt::AlignCenter);
    m_numberLabel->setFont(appFont(16, false));
    setPanelTextColor(m_numberLabel);
    m_imageLabel = new QLabel(this);
    m_imageLabel->setFixedSize(scaleWidth(22), scaleHeight(40));
    m_imageLabel->setAlignment(Qt::AlignCenter);
    // Shows the picture without recording a path, so iconPath() is empty until updateIcon() runs.
    // The label must exist by now.
    showPicture(picture);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    if (numberAbove) {
        layout->addWidget(m_numberLabel, 0, Qt::AlignCenter);
        layout->addWidget(m_imageLabel, 0, Qt::AlignCenter);
    } else {
        layout->addWidget(m_imageLabel, 0, Qt::AlignCenter);
        layout->addWidget(m_numberLabel, 0, Qt::AlignCenter);
    }
    layout->addStretch();
}

void ToothWidget::showPicture(const QPixmap &picture)
{
    // The label is held by a QPointer, which turns null if the label has been destroyed.
    if (!m_imageLabel)
        return;
    // A path that loads no picture gives a null pixmap. The label is then emptied, so the previous
    // picture does not linger.
    if (picture.isNull()) {
        m_imageLabel->clear();
        return;
    }
    // The picture is fitted without distortion: in a box of 22 by 40, one of 44 by 40 becomes 22
    // by 20.
    m_imageLabel->setPixmap(picture.scaled(scaleWidth(22), scaleHeight(40), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void ToothWidget::updateIcon()
{
    // The store decides which picture applies, so it has to be changed before this call.
    m_iconPath = toothPicturePath(m_number);
    showPicture(QPixmap(m_iconPath));
}

void ToothWidget::enterEvent(QEvent *)
{
    m_hovered = true;
    update();
    emit toothEnter(m_number);
}

void ToothWidget::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
    emit toothLeave();
}

// The press is not passed to the base class and so stops here. Otherwise the chart would get it
// too and emit hideHover a second time, next to the one it relays from this cell.
void ToothWidget::mousePressEvent(QMouseEvent *) { emit hideHover(); }

void ToothWidget::paintEvent(QPaintEvent *)
{
    if (!m_hovered)
        return;
    QPainter painter(this);
    painter.setPen(QPen(m_frameColor, 1, Qt::DashLine));
    // A one-pixel outline reaches one pixel past the rectangle's width and height. Without the -1
    // the right and bottom lines would fall outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

ToothGroupWidget::ToothGroupWidget(QWidget *parent) : QWidget(parent)
{
    setFixedSize(scaleWidth(440), scaleHeight(150));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_upper = new QHBoxLayout;
    m_lower = new QHBoxLayout;
    for (QHBoxLayout *row : {m_upper.data(), m_lower.data()}) {
        row->setSpacing(0);
        row->setContentsMargins(0, 0, 0, 0);
        layout->addLayout(row);
    }
    ToothProblemStore::instance();
}

// Adds to the rows and removes nothing, so a chart should be built once per widget: a second call
// would append another set of cells.
void ToothGroupWidget::buildChart(int kind)
{
    const QList<int> numbers = chartNumbers(kind);
    // The first half of the list is the upper row: for kind 0 that is 16 of 32 numbers, for kind 1
    // it is 10 of 20. Any other kind has no numbers and yields no cells.
    const int half = numbers.size() / 2;
    m_upper->addStretch();
    m_lower->addStretch();
    for (int i = 0; i < numbers.size(); ++i) {
        const bool upper = i < half;
        // The disabled picture is a placeholder. refreshIcons() below replaces it with the one
        // that fits the store. Upper cells carry their number above the picture, lower ones below
        // it.
        auto *cell = new ToothWidget(this, numbers.at(i), upper, QPixmap(toothIconPath(missingIconName(numbers.at(i)))));
        connect(cell, &ToothWidget::toothEnter, this, &ToothGroupWidget::toothEnter);
        connect(cell, &ToothWidget::toothLeave, this, &ToothGroupWidget::toothLeave);
        connect(cell, &ToothWidget::hideHover, this, &ToothGroupWidget::hideHover);
        (upper ? m_upper : m_lower)->addWidget(cell);
    }
    // Together with the stretch added before the cells, this keeps the row centred.
    m_upper->addStretch();
    m_lower->addStretch();
    refreshIcons();
}

void ToothGroupWidget::buildConstantChart() { buildChart(0); }
void ToothGroupWidget::buildMilkChart() { buildChart(1); }

QList<ToothWidget *> ToothGroupWidget::cells() const
{
    QList<ToothWidget *> found;
    for (QHBoxLayout *row : {m_upper.data(), m_lower.data()}) {
        if (!row)
            continue;
        for (int i = 0; i < row->count(); ++i) {
            // The stretches in a row have no widget. qobject_cast turns that null into null again,
            // so they are skipped, and the result runs through the upper row and then the lower
            // one.
            if (auto *cell = qobject_cast<ToothWidget *>(row->itemAt(i)->widget()))
                found.append(cell);
        }
    }
    return found;
}

// A number without a cell in this chart changes nothing, so a chart can be told about teeth of the
// other kind.
void ToothGroupWidget::onUpdateIcon(int n)
{
    for (ToothWidget *cell : cells()) {
        if (cell->number() == n)
            cell->updateIcon();
    }
}

void ToothGroupWidget::refreshIcons()
{
    for (ToothWidget *cell : cells())
        cell->updateIcon();
}

void ToothGroupWidget::mousePressEvent(QMouseEvent *) { emit hideHover(); }

CurrentToothWidget::CurrentToothWidget(QWidget *parent) : QWidget(parent), m_radius(scaleWidth(10))
{
    auto *layout = new QHBoxLayout(this);
    // The heading is painted in paintEvent() and is no child widget, so the top margin has to keep
    // room for it.
    layout->setContentsMargins(0, scaleHeight(30), 0, 0);
    m_numberLabel = new QLabel(this);
    m_numberLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Minimum);
    m_numberLabel->setFont(appFont(16, false));
    setPanelTextColor(m_numberLabel);
    // Created without a parent. Adding it to the layout below makes this widget its owner.
    m_problemList = new ProblemListWidget(-1, {}, false);
    m_problemList->setMaximumWidth(scaleWidth(400));
    m_problemList->setContentsMargins(0, scaleHeight(10), 0, scaleHeight(10));
    connect(m_problemList, &ProblemListWidget::updateProblem, this, &CurrentToothWidget::updateProblem);
    layout->addWidget(m_numberLabel);
    layout->addWidget(m_problemList);
    layout->addSpacerItem(new QSpacerItem(20, 20));
}

void CurrentToothWidget::onToothEnter(int number)
{
    const ToothProblemStore &store = ToothProblemStore::instance();
    QStringList texts;
    // Missing is tested first, so a tooth marked missing shows that text even if problems are
    // recorded for it. A number the store does not know counts as missing too.
    if (store.isMissing(number))
        texts << translate(QStringLiteral("CurrentToothWidget"), QStringLiteral("Missing Tooth"));
    else if (store.hasProblems(number))
        texts = store.problems(number);
    else
        texts << translate(QStringLiteral("CurrentToothWidget"), QStringLiteral("Healthy Tooth"));
    m_problemList->setProblems(texts, false);
    // onUpdateProblem() compares against this number to tell whether an update concerns the tooth
    // on the card.
    m_problemList->setToothNumber(number);
    m_numberLabel->setText(QString::number(number));
}

void CurrentToothWidget::onUpdateProblem(int n)
{
    // With tooth 11 on the card, an update for tooth 12 is dropped here.
    if (m_problemList->toothNumber() != n)
        return;
    // Passes on the stored problems alone. The missing and healthy texts are put in by
    // onToothEnter() and not here.
    m_problemList->setProblems(ToothProblemStore::instance().problems(n), true);
}

void CurrentToothWidget::onToothLeave()
{
    m_numberLabel->clear();
    m_problemList->setProblems({}, true);
    // No chart tooth has the number -1, so their updates are ignored until the pointer enters a
    // cell again.
    m_problemList->setToothNumber(-1);
}

void CurrentToothWidget::mousePressEvent(QMouseEvent *) { emit hideHover(); }

void CurrentToothWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), m_radius, m_radius);
    const QColor band(69, 75, 86);
    painter.setPen(band);
    painter.setBrush(band);
    painter.drawPath(roundedRectPath(QRect(0, 0, width(), scaleHeight(36)), 5, 3));
    painter.setPen(panelTextColor);
    painter.setFont(appFont(16, false));
    painter.drawText(QRect(20, 5, width(), 30), Qt::AlignLeft | Qt::AlignTop,
                     translate(QStringLiteral("CurrentToothWidget"), QStringLiteral("Current Tooth")));
}

namespace {

// Appends copies to the three lists without clearing them, so the caller passes empty ones. Null
// entries are skipped, and a kind other than 0 or 1, such as -1 or 7, lands in list 2.
void splitByKind(const ToothFindingsList &findings, QList<ToothFindings> parts[3])
{
    for (const auto &tooth : findings) {
        if (!tooth)
            continue;
        const int kind = tooth->kind == 0 || tooth->kind == 1 ? tooth->kind : 2;
        parts[kind].append(*tooth);
    }
}

}  // namespace

ToothList::ToothList(QWidget *parent, const ToothFindingsList &findings) : QWidget(parent)
{
    setFixedWidth(scaleWidth(440));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QList<ToothFindings> parts[3];
    splitByKind(findings, parts);
    const char *titles[3] = {"Tooth List: Constant", "Tooth List: Milk", "Tooth List: Unknown"};
    for (int kind = 0; kind < 3; ++kind) {
        // The index is the kind, and it ties together the findings, the title and the place in
        // m_groups, from top to bottom.
        m_groups[kind] = new GroupDropDownWidget(parts[kind], kind, this);
        m_groups[kind]->setTitle(translate(QStringLiteral("ToothList"), QString::fromLatin1(titles[kind])));
        layout->addWidget(m_groups[kind]);
        connect(m_groups[kind], &GroupDropDownWidget::updateProblem, this, &ToothList::updateProblem);
        connect(m_groups[kind], &GroupDropDownWidget::hideHover, this, &ToothList::hideHover);
    }
}

GroupDropDownWidget *ToothList::groupOfKind(int kind) const
{
    return kind >= 0 && kind < 3 ? m_groups[kind].data() : nullptr;
}

void ToothList::resetGroups(const ToothFindingsList &findings)
{
    QList<ToothFindings> parts[3];
    splitByKind(findings, parts);
    for (int kind = 0; kind < 3; ++kind) {
        m_groups[kind]->resetTeeth(parts[kind]);
        // Has to follow resetTeeth(), because isEmpty() must see the new content. A group hidden
        // earlier comes back once it has teeth.
        m_groups[kind]->setVisible(!m_groups[kind]->isEmpty());
    }
}

void ToothList::onUpdateProblem(int n)
{
    // Here the number picks the group, not a stored kind: 11 goes to group 0, 51 to group 1 and 99
    // to group 2.
    GroupDropDownWidget *group = m_groups[isPermanentTooth(n) ? 0 : isDeciduousTooth(n) ? 1 : 2];
    // The tooth may not be listed yet, for instance when its first problem has just been added. It
    // needs its entry before the group is told to update it.
    if (!group->hasTooth(n))
        group->addTooth(n, true);
    group->onUpdateProblem(n);
}

void ToothList::mousePressEvent(QMouseEvent *) { emit hideHover(); }
