/*
 * Builds the frameless windows that float over the film and keeps their chip lists in step with
 * the ToothProblemStore singleton. HoverCard supplies the painted frame, the delayed refit and the
 * chip area; its three subclasses fill that area with different lists for the tooth kept in
 * m_tooth. A card has to be told its tooth before it is used, since its later actions refer to
 * that number. Clicks travel outwards as signals, so the owner of the cards decides what happens
 * between them.
 */
#include "HoverCards.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "Look.h"
#include "ProblemList.h"
#include "ToothProblemStore.h"

namespace {

// Shared by the card body, the inside of the buttons and the chip area, so that they blend into
// one surface.
const QColor CardColor(52, 58, 69);

// The translucent background lets the film show around the rounded shapes; each window has to
// paint its own body, as Qt fills nothing behind it.
void makeFloating(QWidget *widget)
{
    widget->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    widget->setAttribute(Qt::WA_TranslucentBackground);
}

}  // namespace

// Takes no parent, so it starts out owned by whoever creates it.
HoverLabel::HoverLabel() : m_label(new QLabel(QStringLiteral("None"), this))
{
    makeFloating(this);
    m_label->setObjectName(QStringLiteral("hoverLabelText"));
    m_label->setFont(appFont(20, true));
    m_label->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
}

void HoverLabel::setText(const QString &text) { m_label->setText(text); }
QString HoverLabel::text() const { return m_label->text(); }

void HoverLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 100));
    painter.drawRoundedRect(rect(), 15, 15);
}

// An empty path leaves its pixmap null, and paintEvent() goes by that to decide whether there is a
// picture to draw.
HoverWidgetButton::HoverWidgetButton(QWidget *parent, const QString &normalImage, const QString &hoverImage,
                                     const QString &text)
    : QPushButton(parent), m_text(text)
{
    if (!normalImage.isEmpty())
        m_normal.load(normalImage);
    if (!hoverImage.isEmpty())
        m_hover.load(hoverImage);
}

// The flag has to be set before the repaint, which picks the picture and the text colour by it.
void HoverWidgetButton::enterEvent(QEvent *event)
{
    m_hovered = true;
    setCursor(Qt::PointingHandCursor);
    QPushButton::enterEvent(event);
    update();
}

void HoverWidgetButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    setCursor(Qt::ArrowCursor);
    QPushButton::leaveEvent(event);
    update();
}

// The base class is not called, so the style's own button look does not appear. The rim is a white
// shape with a second one drawn over it one pixel further in: a 26x26 button keeps a 24x24 inside.
void HoverWidgetButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(rect(), 8, 8);
    painter.setBrush(CardColor);
    painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 8, 8);
    // Pictures are drawn only as a pair. Both use the size of the hover picture, so nothing jumps
    // or changes size when the mouse enters.
    if (!m_normal.isNull() && !m_hover.isNull()) {
        QRect target(QPoint(), m_hover.size());
        target.moveCenter(rect().center());
        painter.drawPixmap(target, m_hovered ? m_hover : m_normal);
    }
    if (!m_text.isEmpty()) {
        painter.setPen(m_hovered ? QColor(0, 206, 180) : QColor(Qt::white));
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }
}

ToothButton::ToothButton(QWidget *parent) : QPushButton(parent)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
}

void ToothButton::enterEvent(QEvent *event)
{
    setCursor(Qt::PointingHandCursor);
    QPushButton::enterEvent(event);
}

void ToothButton::leaveEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    QPushButton::leaveEvent(event);
}

// A number of 0 or below means that no tooth has been chosen yet; the subclasses start with -1 or
// 0.
HoverCard::HoverCard(QWidget *parent, int tooth) : QWidget(parent), m_tooth(tooth)
{
    makeFloating(this);
}

// With left set, the card lies to the left of the point and its arrow is on the right edge.
void HoverCard::setLeftOfPoint(bool left)
{
    m_leftOfPoint = left;
    update();
}

// The body leaves 20 pixels free on each side, and the arrow fills part of that strip. In a card
// 300 wide with the arrow on the right, the tip is at (300, 60) and the base runs from y = 50 to
// 70 at x = 280. The subclasses use layout margins of 30 so that their content stays inside the
// body.
void HoverCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(CardColor);
    painter.drawRoundedRect(rect().adjusted(20, 20, -20, -20), 15, 15);
    const int w = width();
    if (m_leftOfPoint)
        painter.drawPolygon(QPolygon({QPoint(w, 60), QPoint(w - 20, 50), QPoint(w - 20, 70)}));
    else
        painter.drawPolygon(QPolygon({QPoint(0, 60), QPoint(20, 50), QPoint(20, 70)}));
}

// The repaint comes after the resize because the arrow position depends on the new width. Passing
// this as context drops a pending timer if the card is deleted first.
void HoverCard::refitSoon()
{
    QTimer::singleShot(100, this, [this] { adjustSize(); });
    QTimer::singleShot(200, this, [this] { update(); });
}

// Creates m_chips, which is null until then, so a subclass must call this in its constructor
// before it connects to the list or fills it. With inRow the list sits in a horizontal row of its
// own.
QWidget *HoverCard::chipArea(int chipWidth, bool inRow)
{
    m_chips = new ProblemListWidget(0, {}, true);
    m_chips->setFixedWidth(chipWidth);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("hoverChipArea"));
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, CardColor);
    content->setPalette(palette);
    auto *inner = new QVBoxLayout(content);
    inner->setSpacing(0);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setAlignment(Qt::AlignCenter);
    if (inRow) {
        auto *row = new QHBoxLayout;
        row->addWidget(m_chips);
        inner->addLayout(row);
    } else {
        inner->addWidget(m_chips);
    }
    // The stretch takes the spare height, so a short list stays at the top.
    inner->addStretch();
    auto *area = new ScrollArea_V(this, content);
    QPalette areaPalette = area->palette();
    areaPalette.setColor(QPalette::Window, CardColor);
    area->setPalette(areaPalette);
    return area;
}

HoverWidget::HoverWidget(QWidget *parent)
    : HoverCard(parent, -1),
      m_toothList(new QComboBox(this)),
      m_fdiLabel(new QLabel(this)),
      m_toothButton(new ToothButton(this)),
      m_menuButton(new HoverWidgetButton(this, QStringLiteral(":/Icon/image/AddLabel.png"),
                                         QStringLiteral(":/Icon/image/AddLabel_Hover.png"), QString())),
      m_noteButton(new HoverWidgetButton(this, QStringLiteral(":/Icon/image/EditNote.png"),
                                         QStringLiteral(":/Icon/image/EditNote_Hover.png"), QString()))
{
    m_toothButton->hide();
    // For an unidentified tooth this button stands in place of the number row; a click swaps them
    // so that a number can be picked.
    connect(m_toothButton, &QPushButton::clicked, this, [this] {
        m_toothButton->hide();
        m_fdiLabel->show();
        m_toothList->show();
    });

    // An editable box can show a prompt that is not one of its items; the read-only line edit
    // keeps the user from typing into it.
    m_toothList->setEditable(true);
    m_toothList->lineEdit()->setReadOnly(true);
    m_toothList->lineEdit()->setFont(appFont(12, false));
    m_toothList->setEditText(translate("HoverWidget", "Mark Teeth"));
    m_toothList->setFixedWidth(120);
    // textActivated comes only from a choice by the user, so refilling the list in code does not
    // report a new position.
    connect(m_toothList, &QComboBox::textActivated, this, &HoverWidget::onSelectIndex);

    m_fdiLabel->setObjectName(QStringLiteral("fdiLabel"));
    m_fdiLabel->setFixedWidth(60);
    m_fdiLabel->setWordWrap(true);
    m_fdiLabel->setFont(appFont(12, true));
    m_fdiLabel->setText(translate("HoverWidget", "FDI ") + QStringLiteral("None"));

    QWidget *area = chipArea(240, false);
    area->setMinimumHeight(100);
    connect(m_chips, &ProblemListWidget::closeIconClicked, this, &HoverWidget::labelCloseClicked);

    m_menuButton->setFixedSize(26, 26);
    m_noteButton->setFixedSize(26, 26);
    connect(m_menuButton, &QPushButton::clicked, this, &HoverWidget::menuWidgetClicked);
    connect(m_noteButton, &QPushButton::clicked, this, &HoverWidget::noteWidgetClicked);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->addWidget(m_toothButton);
    auto *toothRow = new QHBoxLayout;
    toothRow->addWidget(m_fdiLabel);
    toothRow->addStretch();
    toothRow->addWidget(m_toothList);
    layout->addLayout(toothRow);
    layout->addWidget(area);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_menuButton);
    buttonRow->addStretch();
    buttonRow->addWidget(m_noteButton);
    layout->addLayout(buttonRow);

    fillToothPositions();
}

// m_tooth must change first, as fillToothPositions() filters by it. The chips are not touched
// here; updateProblems() loads them and accepts only the number set here.
void HoverWidget::setTooth(int pos)
{
    m_tooth = pos;
    fillToothPositions();
    m_fdiLabel->setText(translate("HoverWidget", "FDI ") + QString::number(pos));
}

// Without a chosen tooth every record with a positive number qualifies, with one only the records
// marked missing. If two more qualify than MaxRows allows, more ends at 2 and one closing line
// reports them.
void HoverWidget::fillToothPositions()
{
    m_toothList->clear();
    // As the tooth list: the first teeth, then a line that says how many more there are.
    QStringList numbers;
    int more = 0;
    for (const ToothFindings &record : ToothProblemStore::instance().teeth()) {
        if (record.number <= 0 || !(record.missing || m_tooth <= 0))
            continue;
        if (numbers.size() < GroupContentWidget::MaxRows)
            numbers.append(QString::number(record.number));
        else
            ++more;
    }
    m_toothList->addItems(numbers);
    if (more > 0) {
        m_toothList->addItem(unlistedTeethText(QStringLiteral("HoverWidget"), more));
        // The closing line is information, not a tooth, so it is disabled and cannot be picked.
        if (auto *items = qobject_cast<QStandardItemModel *>(m_toothList->model()))
            items->item(items->rowCount() - 1)->setEnabled(false);
    }
    // Filling an empty combo box selects its first item and shows that number, so the prompt has
    // to be restored last.
    m_toothList->setEditText(translate("HoverWidget", "Mark Teeth"));
}

// A call for another tooth is ignored and emits nothing. Otherwise the chips are reloaded from the
// store, and a number that is neither permanent nor deciduous shows the button instead of the
// number row. The signal is sent last, when the card already shows the new state.
void HoverWidget::updateProblems(int tooth)
{
    if (tooth != m_tooth)
        return;
    m_chips->setProblems(ToothProblemStore::instance().problems(tooth), true);
    if (isPermanentTooth(tooth) || isDeciduousTooth(tooth)) {
        m_toothButton->hide();
        m_fdiLabel->show();
        m_toothList->show();
    } else {
        m_toothButton->setText(translate("HoverWidget", "Unidentified Tooth: ") + QString::number(tooth));
        m_toothButton->show();
        m_fdiLabel->hide();
        m_toothList->hide();
    }
    refitSoon();
    emit updateProblem(tooth);
}

// "36" is passed on as 36; a text that is not a whole number, such as the prompt, is dropped.
void HoverWidget::onSelectIndex(QString index)
{
    bool ok = false;
    const int number = index.toInt(&ok, 10);
    if (ok)
        emit setToothPosition(number);
}

HoverMenu::HoverMenu(QWidget *parent) : HoverCard(parent, 0)
{
    QWidget *area = chipArea(240, false);
    area->setFixedHeight(200);
    connect(m_chips, &ProblemListWidget::problemWidgetClicked, this, &HoverMenu::onLabelClicked);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->addWidget(area);
}

// Loads the problems the store offers for this tooth and remembers the number, which
// onLabelClicked() uses later.
void HoverMenu::updateMenu(int tooth)
{
    m_chips->setProblems(ToothProblemStore::instance().addableProblems(tooth), false);
    refitSoon();
    m_tooth = tooth;
}

void HoverMenu::onLabelClicked(QString labelName)
{
    ToothProblemStore::instance().removeProblem(m_tooth, labelName);
    emit labelClicked(labelName);
}

// The button gets empty picture paths and therefore shows its text alone.
HoverNote::HoverNote(QWidget *parent)
    : HoverCard(parent, 0),
      m_text(new QTextEdit(this)),
      m_mark(new HoverWidgetButton(this, QString(), QString(), translate("HoverNote", "Mark")))
{
    QWidget *area = chipArea(220, true);
    area->setFixedHeight(80);
    connect(m_chips, &ProblemListWidget::closeIconClicked, this, &HoverNote::labelCloseClicked);

    m_text->setObjectName(QStringLiteral("noteText"));
    m_text->setFixedSize(210, 120);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::Text, Qt::white);
    m_text->setPalette(palette);

    m_mark->setFixedSize(36, 26);
    connect(m_mark, &QPushButton::clicked, this, &HoverNote::onMarkClicked);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(area);
    auto *textRow = new QHBoxLayout;
    textRow->addWidget(m_text);
    layout->addLayout(textRow);
    auto *markRow = new QHBoxLayout;
    markRow->addStretch();
    markRow->addWidget(m_mark);
    layout->addLayout(markRow);
}

// Has to run before the Mark button is used, because onMarkClicked() stores its label under the
// number remembered here.
void HoverNote::updateHoverNote(int toothPos)
{
    m_chips->setProblems(ToothProblemStore::instance().customLabels(toothPos), true);
    refitSoon();
    m_tooth = toothPos;
}

// An empty box does nothing. Otherwise the text is copied before the box is cleared, and the chips
// are read back from the store so that they show what it really holds. The signal follows last, so
// receivers find the store already changed.
void HoverNote::onMarkClicked()
{
    const QString text = m_text->toPlainText();
    if (text.isEmpty())
        return;
    m_text->clear();
    ToothProblemStore::instance().addCustomLabel(m_tooth, text);
    m_chips->setProblems(ToothProblemStore::instance().customLabels(m_tooth), true);
    refitSoon();
    emit markButtonClicked();
}
