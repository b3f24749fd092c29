/*
 * Shows the findings of a group of teeth as a titled table: a row holds the tooth number, its
 * picture and a flow of problem chips. Closing a chip changes ToothProblemStore first; the news
 * then climbs by updateProblem signals from the chip list to the content and the group, and the
 * rows are refreshed from the store. The store must therefore hold the findings before rows are
 * built or refreshed. Rows stop at MaxRows; further teeth wait in order, are counted in a note and
 * move up as rows are freed. A group without teeth has just its title until the first tooth
 * creates the content.
 */
#include "ProblemList.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "quillon/widgets/FlowLayout.h"
#include "Look.h"

namespace {

// To be called from the widget's own paintEvent, as Qt lets a widget be painted only there. The
// mask adds up CornerMask bits: 15 rounds all four corners, 3 (1 + 2) the top two and 12 (4 + 8)
// the bottom two.
void fillRoundedPath(QWidget *widget, const QColor &color, int radius, int mask)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(color);
    painter.setBrush(color);
    painter.drawPath(roundedRectPath(widget->rect(), radius, mask));
}

// Losing its parent takes the widget off the screen at once, while the deletion waits for the
// event loop: a chip may be dropped while its own mouse handler is still running.
void dropLater(QWidget *widget)
{
    if (!widget)
        return;
    widget->setParent(nullptr);
    widget->deleteLater();
}

}  // namespace

QString wrappedProblemText(const QString &text)
{
    QString wrapped;
    for (int i = 0; i < text.size(); ++i) {
        wrapped += text.at(i);
        // A break follows every 24th character except the last of the text: 48 characters get one
        // break, 49 get two.
        if ((i + 1) % 24 == 0 && i + 1 < text.size())
            wrapped += '\n';
    }
    return wrapped;
}

// The text is kept unwrapped beside the label's wrapped copy. The widget starts without a parent
// and gets one from the layout it is added to.
ProblemWidget::ProblemWidget(const QString &text) : m_text(text)
{
    m_label = new QLabel(wrappedProblemText(text), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_label);
    setPanelTextColor(m_label);
    m_label->setFont(appFont(12, false));
    m_label->setWordWrap(true);
    setMouseTracking(true);
}

void ProblemWidget::mouseMoveEvent(QMouseEvent *event)
{
    // This handler accepts the move, so the chip around it would not hear of it without this copy.
    // The event queue owns and deletes the posted event.
    if (parentWidget()) {
        QApplication::postEvent(parentWidget(), new QMouseEvent(QEvent::MouseMove, event->localPos(), event->windowPos(),
                                                                event->screenPos(), event->button(), event->buttons(),
                                                                event->modifiers()));
    }
}

void ProblemWidget::enterEvent(QEvent *)
{
    m_hovered = true;
    update();
}

void ProblemWidget::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void ProblemWidget::paintEvent(QPaintEvent *) { fillRoundedPath(this, QColor(69, 75, 86), 10, 15); }

CloseIconWidget::CloseIconWidget(int toothNumber, const QString &text, bool removable, QWidget *parent)
    : QWidget(parent), m_face(new ProblemWidget(text)), m_toothNumber(toothNumber), m_removable(removable)
{
    auto *layout = new QVBoxLayout(this);
    // The top and right margins keep a strip free of the face, where the close mark is drawn.
    layout->setContentsMargins(0, scaleHeight(8), scaleWidth(8), 0);
    layout->addWidget(m_face);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    setMouseTracking(true);
}

QRect CloseIconWidget::closeMarkRect() const
{
    // topRight() is the last pixel inside the widget: at a width of 100 it is x = 99, so the
    // rectangle covers x 91 to 98 and y 0 to 7.
    const QPoint corner = rect().topRight();
    return QRect(corner.x() - 8, corner.y(), 8, 8);
}

void CloseIconWidget::mousePressEvent(QMouseEvent *)
{
    // Whether the press hits the mark was settled by the last mouse move, not by the press
    // position. The store is changed before the signal goes out, since the slots behind it read
    // the remaining problems from there. On a chip that is not removable, a press over the mark
    // counts as a click on the problem.
    if (m_overCloseMark && m_removable) {
        ToothProblemStore::instance().removeProblem(m_toothNumber, text());
        emit closeIconClicked(text());
    } else {
        emit problemWidgetClicked(text());
    }
}

void CloseIconWidget::mouseMoveEvent(QMouseEvent *event)
{
    m_overCloseMark = closeMarkRect().contains(event->pos());
    update();
}

void CloseIconWidget::enterEvent(QEvent *)
{
    setCursor(Qt::PointingHandCursor);
    m_hovered = true;
    update();
}

void CloseIconWidget::leaveEvent(QEvent *)
{
    setCursor(Qt::ArrowCursor);
    // No move arrives after the pointer has left, so the flag has to be cleared here or a later
    // press could still count as one on the mark.
    m_overCloseMark = false;
    m_hovered = false;
    update();
}

void CloseIconWidget::paintEvent(QPaintEvent *)
{
    // The mark appears just while the pointer is over a removable chip, and changes colour when
    // the pointer is on the mark itself.
    if (!m_removable || !m_hovered)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPoint corner = rect().topRight();
    const QRect mark(corner.x() - 8 + scaleWidth(2), corner.y(), 8, 8);
    const QColor color = m_overCloseMark ? QColor(0, 206, 180) : QColor(69, 75, 86);
    painter.setPen(color);
    painter.setBrush(color);
    painter.drawEllipse(mark);
    painter.drawPixmap(mark, QPixmap(QStringLiteral(":/Icon/image/analysisreport-problem-botton-close.png")));
}

ProblemListWidget::ProblemListWidget(int toothNumber, const QStringList &problems, bool removable, QWidget *)
    : m_toothNumber(toothNumber)
{
    m_layout = new FlowLayout(this, scaleHeight(2), scaleWidth(2), scaleWidth(2));
    m_layout->setWrap(FlowLayout::Wrap::AtLastColumn);
    setMinimumWidth(180);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    for (const QString &text : problems)
        addChip(text, removable);
}

// The chip takes the list's present tooth number, which it later uses to remove its problem from
// the store.
void ProblemListWidget::addChip(const QString &text, bool removable)
{
    auto *chip = new CloseIconWidget(m_toothNumber, text, removable, this);
    connect(chip, &CloseIconWidget::closeIconClicked, this, &ProblemListWidget::onCloseIconClicked);
    connect(chip, &CloseIconWidget::problemWidgetClicked, this, &ProblemListWidget::problemWidgetClicked);
    m_layout->addWidget(chip);
}

// Read from the layout, so a chip already taken out is not listed even if its deletion is pending.
// The result is a separate list, which lets callers remove chips while they walk it.
QList<CloseIconWidget *> ProblemListWidget::chips() const
{
    QList<CloseIconWidget *> found;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (auto *chip = qobject_cast<CloseIconWidget *>(m_layout->itemAt(i)->widget()))
            found.append(chip);
    }
    return found;
}

void ProblemListWidget::setProblems(const QStringList &problems, bool removable)
{
    // takeAt() hands the item over, so it is deleted here. Its widget is deleted later, because
    // this can run inside the press handler of one of these chips, by way of onCloseIconClicked()
    // and the content's onUpdateProblem().
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    for (const QString &text : problems)
        addChip(text, removable);
}

void ProblemListWidget::setToothNumber(int number)
{
    m_toothNumber = number;
    // The chips carry their own copy of the number; left behind, they would remove problems from
    // the former tooth.
    for (CloseIconWidget *chip : chips())
        chip->setToothNumber(number);
}

// The chip has already removed the problem from the store. Every chip with the same text goes, so
// a duplicate does not linger. updateProblem comes last because its receivers may rebuild this
// list's chips or drop the whole list.
void ProblemListWidget::onCloseIconClicked(QString content)
{
    emit closeIconClicked(content);
    for (CloseIconWidget *chip : chips()) {
        if (chip->text() != content)
            continue;
        m_layout->removeWidget(chip);
        dropLater(chip);
    }
    update();
    emit updateProblem(m_toothNumber);
}

QSize ProblemListWidget::sizeHint() const { return minimumSize(); }

// Nothing is painted here, so the content's background shows between the chips.
void ProblemListWidget::paintEvent(QPaintEvent *) {}

void ProblemListWidget::resizeEvent(QResizeEvent *event) { QWidget::resizeEvent(event); }

// A plain label with a hand cursor and nothing to choose from; addRow() uses it as the cell for
// the tooth number.
ComboBoxWidget::ComboBoxWidget(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    setPanelTextColor(m_label);
    m_label->setFont(appFont(16, false));
    layout->addWidget(m_label);
}

void ComboBoxWidget::enterEvent(QEvent *event)
{
    setCursor(Qt::PointingHandCursor);
    QWidget::enterEvent(event);
}

void ComboBoxWidget::leaveEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(event);
}

GroupTitleWidget::GroupTitleWidget(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(30);
    setContentsMargins(0, 0, 0, 0);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 0, 0);
    layout->setSpacing(0);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setFixedHeight(30);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setFont(appFont(16, false));
    setPanelTextColor(m_titleLabel);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedSize(12, 12);
    m_iconLabel->setScaledContents(true);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_titleLabel);
    layout->addSpacing(10);
    layout->addWidget(m_iconLabel);
    // The stretch takes the spare width and keeps the title and its icon together at the left.
    layout->addStretch();
}

void GroupTitleWidget::mouseReleaseEvent(QMouseEvent *)
{
    update();
    emit hideHover();
}

void GroupTitleWidget::enterEvent(QEvent *) { update(); }
void GroupTitleWidget::leaveEvent(QEvent *) { update(); }
// The top corners alone are rounded here and the bottom ones in the content below, so the two look
// like one card.
void GroupTitleWidget::paintEvent(QPaintEvent *) { fillRoundedPath(this, QColor(69, 75, 86), 5, 3); }

GroupContentWidget::GroupContentWidget(const QList<ToothFindings> &records, int kind, QWidget *parent)
    : QWidget(parent), m_records(records), m_kind(kind)
{
    setContentsMargins(0, 10, 0, 0);
    // The rows' grid, and under it the line for teeth past the rows.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_grid = new QGridLayout;
    column->addLayout(m_grid);
    m_grid->setContentsMargins(0, 0, 0, 10);
    m_unlistedNote = new QLabel(this);
    m_unlistedNote->setObjectName(QStringLiteral("unlistedTeethNote"));
    m_unlistedNote->setFont(appFont(16, false));
    setPanelTextColor(m_unlistedNote);
    m_unlistedNote->setContentsMargins(10, 0, 10, 10);
    m_unlistedNote->setWordWrap(true);
    m_unlistedNote->hide();
    // The note lies outside the grid on purpose of counting: gridItemCount() does not include it,
    // and isEmpty() relies on that number.
    column->addWidget(m_unlistedNote);
    m_grid->setColumnStretch(0, 1);
    // Spare width is shared 1:1:5 between number, picture and problems. Kind 2 has no header over
    // the picture column and shares it equally between the first and third columns. isEmpty()
    // knows the number of headers, so a header added or removed here must be matched there.
    if (kind != 2) {
        m_grid->setColumnStretch(1, 1);
        m_grid->setColumnStretch(2, 5);
    } else {
        m_grid->setColumnStretch(2, 1);
    }
    const QString context = QStringLiteral("GroupContentWidget");
    auto header = [this](const QString &text) {
        auto *label = new QLabel(text, this);
        label->setFont(appFont(16, false));
        setPanelTextColor(label);
        m_headers.append(label);
        return label;
    };
    m_grid->addWidget(header(translate(context, QStringLiteral("Dental horn"))), 0, 0, Qt::AlignCenter);
    if (kind != 2)
        m_grid->addWidget(header(translate(context, QStringLiteral("Tooth profile"))), 0, 1, Qt::AlignCenter);
    QLabel *problem = header(translate(context, QStringLiteral("Problem")));
    problem->setContentsMargins(10, 0, 0, 0);
    m_grid->addWidget(problem, 0, 2, Qt::AlignLeft);
    // Comes last, as it needs the grid, its header row and the note.
    addTeeth(records);
}

// A record gives just its number; addRow() reads the problems from the store. With the rows full,
// the numbers 18, 21, 18 leave two teeth waiting, not three.
void GroupContentWidget::addTeeth(const QList<ToothFindings> &records)
{
    // The line is said once for the teeth past the rows, not once a tooth.
    for (const ToothFindings &record : records) {
        if (m_rows.size() < MaxRows) {
            addRow(record.number);
        } else if (!m_unlistedSet.contains(record.number)) {
            // The list keeps the order of waiting and the set answers quickly whether a tooth
            // waits. Both must change together.
            m_unlisted.append(record.number);
            m_unlistedSet.insert(record.number);
        }
    }
    updateUnlistedNote();
}

int GroupContentWidget::gridItemCount() const { return m_grid->count(); }

// A tooth waiting past the rows counts as present, so addTooth() with onlyIfAbsent does not take
// it twice.
bool GroupContentWidget::hasTooth(int number) const
{
    if (m_unlistedSet.contains(number))
        return true;
    for (const ToothRow &row : m_rows) {
        if (row.number == number)
            return true;
    }
    return false;
}

void GroupContentWidget::addTooth(int number, bool onlyIfAbsent)
{
    if (onlyIfAbsent && hasTooth(number))
        return;
    if (m_rows.size() >= MaxRows) {
        // Past the rows a tooth is counted once, and said.
        if (!m_unlistedSet.contains(number)) {
            m_unlisted.append(number);
            m_unlistedSet.insert(number);
            updateUnlistedNote();
        }
        return;
    }
    addRow(number);
}

void GroupContentWidget::addRow(int number)
{
    auto *cell = new ComboBoxWidget(this);
    cell->label()->setText(QString::number(number));
    // A grid layout's row count does not shrink when widgets leave. The headers fill row 0, so the
    // first tooth gets row 1, and a tooth added after a removal goes below the last row used
    // instead of into the gap.
    const int rowIndex = m_grid->rowCount();
    m_grid->addWidget(cell, rowIndex, 0, Qt::AlignCenter);

    auto *picture = new QLabel(this);
    const QPixmap pixmap(toothPicturePath(number));
    // Without a readable picture the label stays blank but still takes its cell, so a row has
    // three grid items either way.
    if (!pixmap.isNull())
        picture->setPixmap(pixmap.scaled(scaleWidth(pixmap.width()), scaleHeight(pixmap.height()), Qt::KeepAspectRatio,
                                         Qt::SmoothTransformation));
    picture->setAlignment(Qt::AlignCenter);
    m_grid->addWidget(picture, rowIndex, 1, Qt::AlignCenter);

    QStringList problems = ToothProblemStore::instance().problems(number);
    // These three names get no chip when the row is built, even if the store lists them for the
    // tooth.
    for (const char *structure : {"Dentin", "Enamel", "Dental Pulp"})
        problems.removeAll(QString::fromLatin1(structure));
    auto *list = new ProblemListWidget(number, problems, true);
    // Slots run in the order they were connected: the change is passed on to the group first, and
    // then this content refreshes or drops its own rows.
    connect(list, &ProblemListWidget::updateProblem, this, &GroupContentWidget::updateProblem);
    connect(list, &ProblemListWidget::updateProblem, this, &GroupContentWidget::onUpdateProblem);
    m_grid->addWidget(list, rowIndex, 2, Qt::AlignLeft);
    list->setFixedWidth(currentLanguage == QLatin1String("en_us") ? scaleWidth(220) : scaleWidth(300));

    ToothRow row;
    row.problems = list;
    row.picture = picture;
    row.cell = cell;
    row.number = number;
    m_rows.append(row);
}

// Leaving the grid first lowers gridItemCount() at once, although the widgets themselves are
// deleted later.
void GroupContentWidget::dropRowWidgets(const ToothRow &row)
{
    for (QWidget *widget : {static_cast<QWidget *>(row.cell.data()), static_cast<QWidget *>(row.picture.data()),
                            static_cast<QWidget *>(row.problems.data())}) {
        if (!widget)
            continue;
        m_grid->removeWidget(widget);
        dropLater(widget);
    }
}

void GroupContentWidget::removeTooth(int number)
{
    for (const ToothRow &row : m_rows) {
        if (row.number != number)
            continue;
        // A copy, because row refers into m_rows, which the next line changes. The loop must not
        // go on after that either, hence the return. Rows are refilled last, since fillFreedRows()
        // goes by the size of m_rows.
        const ToothRow found = row;
        m_rows.removeAll(found);
        dropRowWidgets(found);
        fillFreedRows();
        return;
    }
    if (m_unlistedSet.remove(number)) {
        m_unlisted.removeOne(number);
        updateUnlistedNote();
    }
}

// The tooth that has waited longest moves up first: with 21 and 18 waiting and one row freed, 21
// gets the row and the note then speaks of one tooth.
void GroupContentWidget::fillFreedRows()
{
    bool changed = false;
    while (m_rows.size() < MaxRows && !m_unlisted.isEmpty()) {
        const int number = m_unlisted.takeFirst();
        m_unlistedSet.remove(number);
        addRow(number);
        changed = true;
    }
    if (changed)
        updateUnlistedNote();
}

void GroupContentWidget::updateUnlistedNote()
{
    const int count = m_unlisted.size();
    m_unlistedNote->setVisible(count > 0);
    if (count == 0)
        return;
    m_unlistedNote->setText(unlistedTeethText(QStringLiteral("GroupContentWidget"), count));
}

// The headers stay in the grid, and the new rows read their problems from the store, which must
// already hold the new findings.
void GroupContentWidget::resetTeeth(const QList<ToothFindings> &records)
{
    for (const ToothRow &row : m_rows)
        dropRowWidgets(row);
    m_rows.clear();
    m_unlisted.clear();
    m_unlistedSet.clear();
    updateUnlistedNote();
    m_records = records;
    addTeeth(records);
}

void GroupContentWidget::onUpdateProblem(int n)
{
    const ToothProblemStore &store = ToothProblemStore::instance();
    // Missing teeth past the rows go first, so that no missing one takes a freed row.
    const int before = m_unlisted.size();
    // remove_if() tests each number once, so the predicate can also take it out of the set and
    // keep set and list in step.
    m_unlisted.erase(std::remove_if(m_unlisted.begin(), m_unlisted.end(),
                                    [this, &store](int number) {
                                        const bool missing = store.isMissing(number);
                                        if (missing)
                                            m_unlistedSet.remove(number);
                                        return missing;
                                    }),
                     m_unlisted.end());
    if (m_unlisted.size() != before)
        updateUnlistedNote();
    // Walks a copy, because removeTooth() shortens m_rows and may append waiting teeth to it.
    // Those new rows need no visit: they were just built from the store. For example, with the
    // rows full, 18 shown but now missing, and 21 and a missing 25 waiting, 25 is struck off
    // first, then 18 goes and 21 takes its place.
    const QList<ToothRow> visit = m_rows;
    for (const ToothRow &row : visit) {
        if (store.isMissing(row.number)) {
            removeTooth(row.number);
        } else if (row.number == n) {
            // The picture follows the store: once the last problem is gone, the tooth's shape icon
            // replaces its problem icon.
            if (row.picture)
                row.picture->setPixmap(QPixmap(toothIconPath(store.hasProblems(n) ? problemIconName(n) : toothShapeIconName(n))));
            if (row.problems)
                row.problems->setProblems(store.problems(n), true);
        }
    }
}

void GroupContentWidget::mousePressEvent(QMouseEvent *) { emit hideHover(); }

void GroupContentWidget::paintEvent(QPaintEvent *) { fillRoundedPath(this, QColor(46, 50, 58), 5, 12); }

GroupDropDownWidget::GroupDropDownWidget(const QList<ToothFindings> &records, int kind, QWidget *parent)
    : QWidget(parent), m_kind(kind)
{
    // An explicit hide() also keeps the group hidden when its parent is shown; addTooth() shows it
    // again with the first tooth.
    if (records.isEmpty())
        hide();
    setFixedWidth(scaleWidth(440));
    setContentsMargins(0, 0, 0, 0);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_title = new GroupTitleWidget(this);
    layout->addWidget(m_title);
    connect(m_title, &GroupTitleWidget::hideHover, this, &GroupDropDownWidget::hideHover);
    if (!records.isEmpty())
        createContent(records);
}

// Callers make sure that no content exists yet, as a second one would be stacked under the first.
// The group's layout must already be set.
void GroupDropDownWidget::createContent(const QList<ToothFindings> &records)
{
    m_content = new GroupContentWidget(records, m_kind, this);
    connect(m_content, &GroupContentWidget::updateProblem, this, &GroupDropDownWidget::updateProblem);
    connect(m_content, &GroupContentWidget::hideHover, this, &GroupDropDownWidget::hideHover);
    layout()->addWidget(m_content);
}

void GroupDropDownWidget::setTitle(const QString &title) { m_title->titleLabel()->setText(title); }

void GroupDropDownWidget::addTooth(int number, bool onlyIfAbsent)
{
    if (m_content) {
        m_content->addTooth(number, onlyIfAbsent);
        return;
    }
    show();
    const ToothProblemStore &store = ToothProblemStore::instance();
    // A number the store does not hold still gets a row under its own number.
    ToothFindings record = store.hasRecord(number) ? store.record(number) : ToothFindings();
    record.number = number;
    createContent({record});
}

// Existing content is reused even for an empty list, which leaves its headers. The group's own
// visibility is not changed here.
void GroupDropDownWidget::resetTeeth(const QList<ToothFindings> &records)
{
    if (m_content)
        m_content->resetTeeth(records);
    else if (!records.isEmpty())
        createContent(records);
}

bool GroupDropDownWidget::hasTooth(int number) const
{
    return m_content && m_content->hasTooth(number);
}

bool GroupDropDownWidget::isEmpty() const
{
    if (!m_content)
        return true;
    // Headers alone mean empty: three of them, or two for kind 2. A row adds three items, so one
    // tooth gives 6 against 3, or 5 against 2. Waiting teeth need no test, as they exist only
    // while the rows are full.
    return m_content->gridItemCount() <= (m_kind != 2 ? 3 : 2);
}

void GroupDropDownWidget::onUpdateProblem(int n)
{
    if (m_content)
        m_content->onUpdateProblem(n);
}

void GroupDropDownWidget::mousePressEvent(QMouseEvent *) { emit hideHover(); }

void GroupDropDownWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QColor(38, 41, 48));
    painter.setBrush(QColor(38, 41, 48));
    // Lies behind the title and the content, and shows where their rounded corners are cut away.
    painter.fillRect(rect(), QColor(38, 41, 48));
}
