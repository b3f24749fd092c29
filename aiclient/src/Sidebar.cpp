/*
 * Builds the settings side bar from a panel of buttons and switches and a panel of legend rows,
 * each a check box with a slider and a colour button. State is shared through
 * MultiLayerParameters: the switch, check box and slider handlers store the new value there and
 * then emit a signal that does not carry it. ParameSettingSidebar passes these signals on, so its
 * users connect to one object. For a new set of classes, call resetParameters before
 * updateClassList, because updating only reveals rows and does not hide old ones.
 */
#include "Sidebar.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTimer>

#include "ColorWidget.h"
#include "Look.h"
#include "MultiLayerParameters.h"
#include "ToothProblemStore.h"
#include "UserNotice.h"

namespace {

// Both bounds are inclusive, giving 13 rows. A class sits at its number minus 2 in m_checkBoxes
// and m_sliders, so class 5 is at index 3 and class 14 at index 12.
constexpr int FirstLegendClass = 2;
constexpr int LastLegendClass = 14;

bool isLegendClass(int c) { return c >= FirstLegendClass && c <= LastLegendClass; }

// Call it only from the widget's own paintEvent, since it opens a painter on the widget. The
// rectangle is one pixel smaller at the right and bottom, which keeps the smoothed edge inside the
// widget: 40 by 20 is painted as 39 by 19.
void paintPanel(QWidget *widget, const QColor &color, int radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(widget->rect().adjusted(0, 0, -1, -1), radius, radius);
}

}  // namespace

CheckBox::CheckBox(QWidget *parent, const QString &text) : QCheckBox(text, parent)
{
    setFixedSize(300, 50);
    setFont(appFont(20, false));
}

void CheckBox::enterEvent(QEvent *event)
{
    setCursor(Qt::PointingHandCursor);
    QCheckBox::enterEvent(event);
}

void CheckBox::leaveEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    QCheckBox::leaveEvent(event);
}

// The range matches an 8-bit alpha value. Tracking makes valueChanged fire during a drag and not
// just on release.
Slider::Slider(QWidget *parent, const QColor &fill) : QSlider(Qt::Horizontal, parent), m_fill(fill)
{
    setFixedHeight(20);
    setRange(0, 255);
    setSingleStep(5);
    setTracking(true);
}

void Slider::setFillColor(const QColor &color)
{
    m_fill = color;
    update();
}

// With a button held, the handle jumps to the pointer instead of following the base class's drag
// logic. The handle centre can travel only from one radius inside the left edge to one radius
// inside the right edge, so the radius is taken off x and the diameter off the width. Pointers
// beyond either end are clamped to 0 or 255.
void Slider::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::NoButton) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), event->x() - m_handleRadius,
                                             width() - 2 * m_handleRadius, false));
    event->accept();
}

void Slider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int y = (height() - m_grooveHeight) / 2;
    painter.setBrush(m_groove);
    painter.drawRect(0, y, width(), m_grooveHeight);
    // The inverse of the mapping in mouseMoveEvent; both must use the same span or the handle
    // drifts from the pointer. With a width of 240 and a radius of 10, value 125 gives p = 108, so
    // the fill ends at the handle centre, x = 118.
    const int p = QStyle::sliderPositionFromValue(minimum(), maximum(), value(), width() - 2 * m_handleRadius, false);
    painter.setBrush(m_fill);
    painter.drawRect(0, y, p + m_handleRadius, m_grooveHeight);
    painter.drawEllipse(QPointF(p + m_handleRadius, height() / 2.0), m_handleRadius, m_handleRadius);
}

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const QStringList &ColorPushButton::pickerColors()
{
    static const QStringList colors = {"#A0CBC2", "#3F96AA", "#3E66AC", "#044BA3", "#003373", "#8FE9C7", "#53E39D",
                                       "#13B778", "#00977B", "#046B58", "#F6B88E", "#F2985A", "#EF712D", "#E3590F",
                                       "#CF1F07", "#D999CD", "#CA5DAC", "#A296D8", "#7363AC", "#4F306C"};
    return colors;
}

// The picker is a child, so it is deleted with the button. A picked colour is only passed on as a
// signal; the button keeps its old colour until someone calls setColor, as SliderWidget does.
ColorPushButton::ColorPushButton(QWidget *parent, const QColor &color) : QPushButton(parent), m_color(color)
{
    setFixedSize(40, 20);
    m_picker = new ColorWidget(pickerColors(), QStringLiteral("#FF00FF"), 5, this);
    m_picker->hide();
    connect(m_picker, &ColorWidget::colorChanged, this, &ColorPushButton::colorChanged);
}

void ColorPushButton::setColor(const QColor &color)
{
    m_color = color;
    update();
}

// Works in screen coordinates. A button 40 wide at screen position (100, 200) has its top right
// pixel at (139, 200), so the picker goes to (149, 200).
void ColorPushButton::placePicker() { m_picker->move(mapToGlobal(rect().topRight()) + QPoint(10, 0)); }

// A left click toggles the picker. The base handler is not called, so a mouse click does not emit
// clicked(). The picker is placed again before each showing because the button may have moved
// since, for example by scrolling.
void ColorPushButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_picker->isVisible()) {
        m_picker->hide();
        return;
    }
    placePicker();
    m_picker->show();
    m_picker->setFocus();
}

void ColorPushButton::enterEvent(QEvent *) { setCursor(Qt::PointingHandCursor); }
void ColorPushButton::leaveEvent(QEvent *) { setCursor(Qt::ArrowCursor); }
void ColorPushButton::paintEvent(QPaintEvent *) { paintPanel(this, m_color, m_radius); }

void ColorPushButton::showEvent(QShowEvent *event)
{
    QPushButton::showEvent(event);
    placePicker();
}

// Hiding a legend row also closes its picker, so none stays open beside a button that is gone.
void ColorPushButton::hideEvent(QHideEvent *event)
{
    QPushButton::hideEvent(event);
    placePicker();
    m_picker->hide();
}

// The finding class is the key under which this row stores its colour; the slider value is only
// passed on, and BottomWidget stores it.
SliderWidget::SliderWidget(QWidget *parent, const QColor &color, int findingClass) : QWidget(parent), m_class(findingClass)
{
    setFixedSize(300, 22);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_slider = new Slider(this, color);
    m_colorButton = new ColorPushButton(this, color);
    layout->addWidget(m_slider);
    layout->addWidget(m_colorButton);
    connect(m_slider, &QSlider::valueChanged, this, &SliderWidget::onValueChange);
    connect(m_colorButton, &ColorPushButton::colorChanged, this, &SliderWidget::onColorChange);
}

void SliderWidget::onValueChange(int value) { emit sliderValueChange(value); }

// Serves two callers: the picker, when the user chooses a colour, and setClassList, which pushes
// the stored colours back into the rows. The map, the button and the slider fill must change
// together. No signal is emitted.
void SliderWidget::onColorChange(QColor color)
{
    MultiLayerParameters::instance().colorMap[m_class] = color;
    m_colorButton->setColor(color);
    m_slider->setFillColor(color);
}

// The text goes into a child label and not to QPushButton, so the inherited text() stays empty.
// Both icons are scaled once here, fitted into 27 by 27 without distortion, and hovering just
// swaps them.
IconTextPushButton::IconTextPushButton(QWidget *parent, const QString &normalIcon, const QString &hoverIcon,
                                       const QString &text)
    : QPushButton(parent), m_text(text)
{
    setFixedSize(300, 50);
    m_normalIcon = QPixmap(normalIcon).scaled(27, 27, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_hoverIcon = QPixmap(hoverIcon).scaled(27, 27, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setPixmap(m_normalIcon);
    m_textLabel = new QLabel(text, this);
    m_textLabel->setFixedHeight(44);
    m_textLabel->setFont(appFont(20, false));
    // Needs m_textLabel to exist, since the colour is set on the label's palette.
    setTextColor(m_textColor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(m_iconLabel);
    layout->addSpacing(5);
    layout->addWidget(m_textLabel);
    layout->addStretch();
}

// Setting every colour group keeps the text the same when the window is inactive or the button is
// disabled.
void IconTextPushButton::setTextColor(const QColor &color)
{
    QPalette palette = m_textLabel->palette();
    palette.setColor(QPalette::All, QPalette::ButtonText, color);
    palette.setColor(QPalette::All, QPalette::WindowText, color);
    m_textLabel->setPalette(palette);
}

void IconTextPushButton::enterEvent(QEvent *)
{
    m_hovered = true;
    m_iconLabel->setPixmap(m_hoverIcon);
    setTextColor(m_hoverColor);
    setCursor(Qt::PointingHandCursor);
    update();
}

void IconTextPushButton::leaveEvent(QEvent *)
{
    m_hovered = false;
    m_iconLabel->setPixmap(m_normalIcon);
    setTextColor(m_textColor);
    setCursor(Qt::ArrowCursor);
    update();
}

// The base paintEvent is not called, so the whole face is drawn here, and the icon and text come
// from the child labels on top of it.
void IconTextPushButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_face);
    painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), m_radius, m_radius);
    if (m_hovered) {
        painter.setPen(QPen(m_hoverColor, 1));
        painter.setBrush(Qt::NoBrush);
        // Starts one pixel further in at the top and left than the face, so the one pixel pen is
        // not cut off at the edge.
        painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), m_radius, m_radius);
    }
}

TopWidget::TopWidget(QWidget *parent) : QWidget(parent)
{
    setFixedSize(350, 300);
    const QString context = QStringLiteral("TopWidget");
    m_reAnalyze = new IconTextPushButton(this, QStringLiteral(":/LeftWidget/image/reanalyze.png"),
                                         QStringLiteral(":/LeftWidget/image/reanalyze_hover.png"),
                                         translate(context, QStringLiteral("Re-Analyze")));
    m_label = new CheckBox(this, translate(context, QStringLiteral("Show All Label")));
    m_structure = new CheckBox(this, translate(context, QStringLiteral("Show All Structure")));
    m_outline = new CheckBox(this, translate(context, QStringLiteral("Show All Outline")));
    m_original = new IconTextPushButton(this, QStringLiteral(":/LeftWidget/image/ViewOriginalPhoto.png"),
                                        QStringLiteral(":/LeftWidget/image/ViewOriginalPhoto_hover.png"),
                                        translate(context, QStringLiteral("Original Image")));
    m_structure->setChecked(true);
    m_outline->setChecked(true);

    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->addSpacing(20);
    layout->addWidget(m_reAnalyze, 0, Qt::AlignCenter);
    layout->addStretch();
    for (CheckBox *box : {m_label, m_structure, m_outline})
        layout->addWidget(box, 0, Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(m_original, 0, Qt::AlignCenter);
    layout->addSpacing(20);

    // The lambdas below hold a reference to this shared object and run long after the constructor
    // has returned, so the object has to outlive the panel.
    MultiLayerParameters &parameters = MultiLayerParameters::instance();
    // The store is emptied by the window once the new analysis has come, never before: a failed
    // one leaves the findings shown.
    connect(m_reAnalyze, &QPushButton::clicked, this, [this] {
        emit clickReAnalyze();
        emit hideHover();
    });
    // The handlers use clicked and not toggled: setChecked from code does not emit clicked, so
    // only the user's own choice reaches m_rememberLabels.
    connect(m_label, &QCheckBox::clicked, this, [this, &parameters](bool checked) {
        parameters.showAnnotation = checked;
        m_rememberLabels = checked;
        emit clickShowAllAnnotation();
        emit hideHover();
    });
    connect(m_structure, &QCheckBox::clicked, this, [this, &parameters](bool checked) {
        parameters.showStructure = checked;
        emit clickShowStructure();
        emit hideHover();
    });
    connect(m_outline, &QCheckBox::clicked, this, [this, &parameters](bool checked) {
        parameters.showOutline = checked;
        emit clickShowOutLine();
        emit hideHover();
    });
    // Labels step aside while the original image is shown. If the user had switched them on, the
    // first click shows the original and unchecks the labels, and the second hides it and checks
    // them again. If the user had them off, they are left alone.
    connect(m_original, &QPushButton::clicked, this, [this, &parameters] {
        parameters.showOriginImage = !parameters.showOriginImage;
        if (m_rememberLabels) {
            parameters.showAnnotation = !parameters.showOriginImage;
            m_label->setChecked(parameters.showAnnotation);
        }
        emit clickShowOriginImage();
        emit hideHover();
    });
}

// setChecked does not run the clicked handlers, so each value is stored and announced by hand.
// Storing comes before the emit so that a directly connected receiver already reads the new value.
void TopWidget::resetSwitches()
{
    MultiLayerParameters &parameters = MultiLayerParameters::instance();
    m_label->setChecked(false);
    parameters.showAnnotation = false;
    emit clickShowAllAnnotation();
    m_structure->setChecked(true);
    parameters.showStructure = true;
    emit clickShowStructure();
    m_outline->setChecked(true);
    parameters.showOutline = true;
    emit clickShowOutLine();
    parameters.showOriginImage = false;
    emit clickShowOriginImage();
}

void TopWidget::mousePressEvent(QMouseEvent *) { emit hideHover(); }
void TopWidget::paintEvent(QPaintEvent *) { paintPanel(this, m_background, m_radius); }

// Rows for all legend classes are created once and hidden; later changes of the class list only
// show or hide them, so no row is built or deleted after this.
BottomWidget::BottomWidget(QWidget *parent, const QList<int> &classes) : QWidget(parent)
{
    setFixedWidth(350);
    MultiLayerParameters &parameters = MultiLayerParameters::instance();
    auto *container = new QWidget;
    container->setMinimumHeight(360);
    container->setMaximumHeight(600);
    m_rows = new QVBoxLayout(container);
    m_rows->setSpacing(0);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setAlignment(Qt::AlignTop);
    // Rows must be appended in ascending class order, because checkBoxOf and sliderOf find them by
    // position.
    for (int c = FirstLegendClass; c <= LastLegendClass; ++c) {
        auto *box = new CheckBox(container, translate(QStringLiteral("BottomWidget"), classKeyName(c)));
        box->hide();
        // The class is captured by value, since the loop variable changes and is gone by the time
        // the box is clicked.
        connect(box, &QCheckBox::clicked, this, [this, c](bool checked) {
            MultiLayerParameters::instance().visibleMap[c] = checked;
            emit visibleMapChange();
            emit hideHover();
        });
        auto *slider = new SliderWidget(container, parameters.colorMap.value(c), c);
        slider->hide();
        connect(slider, &SliderWidget::sliderValueChange, this, [this, c](int value) {
            MultiLayerParameters::instance().alphaMap[c] = value;
            emit alphaMapChange();
            emit hideHover();
        });
        m_rows->addWidget(box);
        m_rows->addWidget(slider);
        m_checkBoxes.append(box);
        m_sliders.append(slider);
    }
    // Has to follow the loop, as it touches every row. Signals it emits here reach nobody outside,
    // because no one can connect to the panel before its constructor ends; the maps are filled all
    // the same.
    setClassList(classes);

    auto *area = new ScrollArea_V(this, container);
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(area);
    layout->addSpacerItem(new QSpacerItem(350, 50, QSizePolicy::Minimum, QSizePolicy::Maximum));
    auto *lineRow = new QHBoxLayout;
    auto *line = new QLabel(QString(46, QLatin1Char('-')), this);
    line->setFixedSize(300, 12);
    line->setAlignment(Qt::AlignCenter);
    line->setObjectName(QStringLiteral("legendLine"));
    lineRow->addWidget(line);
    layout->addLayout(lineRow);
    auto *noteRow = new QHBoxLayout;
    m_note = new NotesForUsers(this);
    connect(m_note, &QPushButton::clicked, this, &BottomWidget::onClickNote);
    connect(m_note, &QPushButton::clicked, this, &BottomWidget::hideHover);
    noteRow->addWidget(m_note);
    layout->addLayout(noteRow);
    layout->addSpacing(10);

    if (!noticeNoPrompt()) {
        // The delay lets construction finish and the event loop start before the modal dialog
        // opens. With this panel as context, the call is dropped if the panel is destroyed first.
        QTimer::singleShot(500, this, [this] {
            auto *dialog = new UserNoticeDialog(this);
            dialog->exec();
        });
    }
}

// Returns null for a class outside 2 to 14, so callers with an unchecked class must test the
// result. Class 7 gives index 5.
CheckBox *BottomWidget::checkBoxOf(int findingClass) const
{
    return isLegendClass(findingClass) ? m_checkBoxes.at(findingClass - FirstLegendClass) : nullptr;
}

SliderWidget *BottomWidget::sliderOf(int findingClass) const
{
    return isLegendClass(findingClass) ? m_sliders.at(findingClass - FirstLegendClass) : nullptr;
}

// Refreshes the colours of all rows, then shows the listed ones, checked and at value 125. Rows
// not listed keep their visibility, so hideRows has to come first when classes drop out. Classes
// outside the legend are skipped, and a repeated class just gets the same settings again.
void BottomWidget::setClassList(const QList<int> &classes)
{
    MultiLayerParameters &parameters = MultiLayerParameters::instance();
    for (int c = FirstLegendClass; c <= LastLegendClass; ++c)
        sliderOf(c)->onColorChange(parameters.colorMap.value(c));
    for (int c : classes) {
        if (!isLegendClass(c))
            continue;
        checkBoxOf(c)->show();
        checkBoxOf(c)->setChecked(true);
        sliderOf(c)->show();
        // If the value differs from 125, this runs the slider handler, which also emits
        // alphaMapChange and hideHover.
        sliderOf(c)->slider()->setValue(125);
        parameters.visibleMap[c] = true;
        // Written directly as well, because a slider already at 125 emits nothing and the map
        // would keep whatever it held.
        parameters.alphaMap[c] = 125;
    }
    // Sent once after the loop, even for an empty list, so receivers redraw with the complete map.
    emit visibleMapChange();
}

// The key is the translated name, so the result is sorted by that name, and if two classes had the
// same translation the higher class would win.
QMap<QString, QColor> BottomWidget::legendColors() const
{
    QMap<QString, QColor> colors;
    for (int c = FirstLegendClass; c <= LastLegendClass; ++c) {
        // isHidden asks about the row itself. isVisible would also be false while the window is
        // not yet shown, and the legend would come out empty.
        if (!sliderOf(c)->isHidden())
            colors.insert(translate(QStringLiteral("BottomWidget"), classKeyName(c)),
                          MultiLayerParameters::instance().colorMap.value(c));
    }
    return colors;
}

// Hides every row but leaves the visibility, alpha and colour maps as they are; setClassList fills
// in the entries of the classes it shows.
void BottomWidget::hideRows()
{
    for (int c = FirstLegendClass; c <= LastLegendClass; ++c) {
        checkBoxOf(c)->hide();
        sliderOf(c)->hide();
        sliderOf(c)->colorButton()->picker()->clearChecked();
    }
}

void BottomWidget::onClickNote()
{
    auto *dialog = new UserNoticeDialog(this);
    dialog->exec();
}

// The base handler is not called, so the press counts as handled and stops at this panel. The side
// bar underneath does not see it and hideHover is sent once.
void BottomWidget::mousePressEvent(QMouseEvent *) { emit hideHover(); }
void BottomWidget::paintEvent(QPaintEvent *) { paintPanel(this, m_background, m_radius); }

// Both panels are complete before the connections are made, so whatever they emitted while being
// built is not passed on.
ParameSettingSidebar::ParameSettingSidebar(QWidget *parent, const QList<int> &classes) : QWidget(parent)
{
    m_top = new TopWidget(this);
    m_bottom = new BottomWidget(this, classes);
    connect(m_top, &TopWidget::clickReAnalyze, this, &ParameSettingSidebar::reAnalyze);
    connect(m_top, &TopWidget::clickShowAllAnnotation, this, &ParameSettingSidebar::annotationVisibleChange);
    connect(m_top, &TopWidget::clickShowOutLine, this, &ParameSettingSidebar::outlineVisibleChange);
    connect(m_top, &TopWidget::clickShowStructure, this, &ParameSettingSidebar::structureVisibleChange);
    connect(m_top, &TopWidget::clickShowOriginImage, this, &ParameSettingSidebar::originVisibleChange);
    connect(m_bottom, &BottomWidget::visibleMapChange, this, &ParameSettingSidebar::visibleMapChange);
    connect(m_bottom, &BottomWidget::alphaMapChange, this, &ParameSettingSidebar::alphaMapChange);
    connect(m_top, &TopWidget::hideHover, this, &ParameSettingSidebar::hideHover);
    connect(m_bottom, &BottomWidget::hideHover, this, &ParameSettingSidebar::hideHover);
    objectRegistry::enter(QStringLiteral("BottomWidget"), m_bottom);
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_top);
    layout->addSpacing(10);
    layout->addWidget(m_bottom);
}

// Resetting the switches sends the four switch signals again, so receivers run once for each of
// them. No class rows are visible afterwards until updateClassList is called.
void ParameSettingSidebar::resetParameters()
{
    m_top->resetSwitches();
    m_bottom->hideRows();
}

void ParameSettingSidebar::updateClassList(const QList<int> &classes) { m_bottom->setClassList(classes); }

// Catches presses in the gaps around the two panels. The base handler then ignores the event,
// which lets it travel on to the parent widget.
void ParameSettingSidebar::mousePressEvent(QMouseEvent *event)
{
    emit hideHover();
    QWidget::mousePressEvent(event);
}
