/*
 * Builds the report panel beside the film: a title that folds it, the diagnosis, the tooth charts,
 * the card of the current tooth, the list of teeth and the PDF export. The findings live in the
 * shared ToothProblemStore, and the widgets tell one another by updateProblem which tooth changed.
 * The deciduous chart is made only once a deciduous tooth turns up, in the constructor or later,
 * and then stays. An export gathers its data from widgets found through the object registry and
 * may have to wait for the annotated film.
 */
#include "DentalFilmAnalyzeWidget.h"

#include "CenterShowWidget.h"
#include "ExportToPDF.h"
#include "FindingsGrouping.h"
#include "Look.h"
#include "MainWindow.h"
#include "Sidebar.h"
#include "ToothChart.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {

const QString ArrowFolder = QStringLiteral(":/RightWidget/image/");

// Kind 1 stands for deciduous, as in kindOf further down. Null records are skipped, and an empty
// list gives false.
bool listsDeciduousTooth(const ToothFindingsList &findings)
{
    for (const auto &record : findings) {
        if (record && record->kind == 1)
            return true;
    }
    return false;
}

}  // namespace

TitleWidget::TitleWidget(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(scaleHeight(60));
    m_arrow = new QLabel(this);
    showArrow(QStringLiteral("drop_down.png"));
    m_title = new QLabel(translate(QStringLiteral("TitleWidget"), QStringLiteral("Dental film analysis report")), this);
    m_title->setFont(appFont(20, false));
    setPanelTextColor(m_title);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_arrow);
    layout->addWidget(m_title);
    layout->addStretch();
}

void TitleWidget::showArrow(const QString &name)
{
    m_arrowPath = ArrowFolder + name;
    m_arrow->setPixmap(QPixmap(m_arrowPath));
}

// The hover picture depends on m_state, so the arrow keeps its direction while the pointer comes
// and goes.
void TitleWidget::enterEvent(QEvent *event)
{
    showArrow(m_state == DropDown ? QStringLiteral("drop_down_hover.png") : QStringLiteral("drop_shrink_hover.png"));
    setCursor(Qt::PointingHandCursor);
    QWidget::enterEvent(event);
}

void TitleWidget::leaveEvent(QEvent *event)
{
    showArrow(m_state == DropDown ? QStringLiteral("drop_down.png") : QStringLiteral("drop_shrink.png"));
    setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(event);
}

void TitleWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The signal carries the new state and goes out before m_state changes, so a directly
    // connected slot must use the argument. Afterwards the plain arrow is shown although the
    // pointer is still over the title; the hover picture returns at the next enter.
    const DropDownState next = m_state == DropDown ? Shrink : DropDown;
    emit dropDown(next);
    m_state = next;
    showArrow(next == DropDown ? QStringLiteral("drop_down.png") : QStringLiteral("drop_shrink.png"));
}

DentalFilmAnalyzeWidget::DentalFilmAnalyzeWidget(const ToothFindingsList &findings, const QString &diagnosis,
                                                 const QString &sex, const QString &name, int age, QWidget *parent,
                                                 bool load)
    : QWidget(parent), m_radius(scaleWidth(10))
{
    setFixedWidth(scaleWidth(480));
    // The store is filled before the child widgets are built, since makeChart refreshes its icons
    // at once. With load false the store is left as the caller prepared it.
    if (load)
        ToothProblemStore::instance().loadFindings(findings);
    const bool hasDeciduous = listsDeciduousTooth(findings);

    m_title = new TitleWidget(this);
    m_diagnosis = new DiagnosisResultWidget(this, sexPictureFor(sex), age, name, diagnosis);
    connect(m_diagnosis, &DiagnosisResultWidget::hideHover, this, &DentalFilmAnalyzeWidget::hideHover);

    m_card = new CurrentToothWidget(this);
    m_card->setMinimumHeight(scaleHeight(100));
    m_card->setFixedWidth(scaleWidth(440));
    m_card->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
    connect(m_card, &CurrentToothWidget::hideHover, this, &DentalFilmAnalyzeWidget::hideHover);
    auto *cardLayout = new QHBoxLayout;
    cardLayout->addWidget(m_card);

    m_charts = new QVBoxLayout;
    // makeChart uses m_card and m_charts, so both must exist by now. The tooth list does not exist
    // yet, which is why this chart's connections to it and to the card's updates are made by hand
    // below.
    m_permanent = makeChart(false);

    m_toothList = new ToothList(this, findings);
    connect(m_toothList, &ToothList::updateProblem, m_permanent, &ToothGroupWidget::onUpdateIcon);
    connect(m_toothList, &ToothList::updateProblem, m_card, &CurrentToothWidget::onUpdateProblem);
    // Directly connected slots run in the order they were connected, so the chart and the card are
    // told before the signal leaves the panel, and the diagnosis is counted anew last.
    connect(m_toothList, &ToothList::updateProblem, this, &DentalFilmAnalyzeWidget::updateProblem);
    connect(m_toothList, &ToothList::updateProblem, this, &DentalFilmAnalyzeWidget::onToothLabelChange);
    connect(m_toothList, &ToothList::hideHover, this, &DentalFilmAnalyzeWidget::hideHover);
    connect(m_card, &CurrentToothWidget::updateProblem, m_toothList, &ToothList::onUpdateProblem);
    connect(m_card, &CurrentToothWidget::updateProblem, m_permanent, &ToothGroupWidget::onUpdateIcon);
    // Made after the tooth list, because makeChart wires a deciduous chart to the updates only
    // when that list exists.
    if (hasDeciduous)
        m_deciduous = makeChart(true);
    auto *listLayout = new QHBoxLayout;
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(m_toothList);

    m_export = new ExportToPDF(this);
    m_export->setCaption(translate(QStringLiteral("DentalFilmAnalyzeWidget"), QStringLiteral("Export PDF")));
    // Name, age and sex are captured by value, so each export prints the patient given to this
    // constructor, also after showAnalysis has brought in another analysis.
    connect(m_export, &ExportToPDF::clicked, this, [this, name, age, sex] { fillReportData(name, age, sex); });

    auto *content = new QWidget;
    content->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(m_diagnosis);
    contentLayout->addSpacing(scaleHeight(10));
    contentLayout->addLayout(m_charts);
    contentLayout->addLayout(cardLayout);
    contentLayout->addSpacing(scaleHeight(10));
    contentLayout->addLayout(listLayout);
    contentLayout->addStretch();
    auto *scroll = new ScrollArea_V(this, content);

    m_container = new QWidget(this);
    auto *containerLayout = new QVBoxLayout(m_container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    // The export button sits below the scroll area and not in it, so it stays in view while the
    // content scrolls, yet folds away with the container.
    containerLayout->addWidget(scroll);
    containerLayout->addSpacing(scaleHeight(20));
    containerLayout->addWidget(m_export);

    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_title);
    layout->addWidget(m_container);

    connect(m_title, &TitleWidget::dropDown, this, &DentalFilmAnalyzeWidget::onDropDown);
}

// A chart below the others, refreshed and wired to the card and, once the tooth list exists,
// to the updates of the card and the list.
ToothGroupWidget *DentalFilmAnalyzeWidget::makeChart(bool deciduous)
{
    auto *chart = new ToothGroupWidget(this);
    if (deciduous)
        chart->buildMilkChart();
    else
        chart->buildConstantChart();
    chart->refreshIcons();
    m_charts->addWidget(chart);
    connect(chart, &ToothGroupWidget::toothEnter, m_card, &CurrentToothWidget::onToothEnter);
    connect(chart, &ToothGroupWidget::hideHover, this, &DentalFilmAnalyzeWidget::hideHover);
    if (deciduous && m_toothList) {
        connect(m_card, &CurrentToothWidget::updateProblem, chart, &ToothGroupWidget::onUpdateIcon);
        connect(m_toothList, &ToothList::updateProblem, chart, &ToothGroupWidget::onUpdateIcon);
    }
    return chart;
}

void DentalFilmAnalyzeWidget::refreshCharts()
{
    m_permanent->refreshIcons();
    if (m_deciduous)
        m_deciduous->refreshIcons();
}

// Folding squeezes the container to height 0 instead of hiding it. setFixedHeight sets both the
// minimum and the maximum height, and applyExpandedGeometry has to lift both again.
void DentalFilmAnalyzeWidget::onDropDown(DropDownState state)
{
    m_state = state;
    if (state == Shrink) {
        m_container->setMaximumHeight(0);
        setFixedHeight(scaleHeight(120));
    } else {
        applyExpandedGeometry();
    }
}

void DentalFilmAnalyzeWidget::applyExpandedGeometry()
{
    QWidget *parent = parentWidget();
    // Without a parent there is no area to measure, and the present limits stay.
    if (!parent)
        return;
    const QRect area = parent->rect();
    // The minimum left by folding goes first, or it could hold the panel above the new height. If
    // scaling changes nothing, a 1920 by 1080 parent and a 480 wide panel give x = 1919 - 480 - 20
    // = 1419, y = 28 and a height of 1080 - 120 = 960.
    setMinimumHeight(0);
    setMaximumHeight(area.height() - scaleHeight(120));
    setGeometry(area.right() - width() - scaleWidth(20), area.top() + scaleHeight(28), width(),
                area.height() - scaleHeight(120));
    m_container->setMaximumHeight(maximumHeight());
}

void DentalFilmAnalyzeWidget::onToothLabelChange(int toothPos)
{
    // The text is counted from the store, so the first change replaces the diagnosis that came
    // with the analysis.
    m_diagnosis->setDiagnosis(countedDiagnosisText(ToothProblemStore::instance()));
    m_toothList->onUpdateProblem(toothPos);
    m_card->onUpdateProblem(toothPos);
    refreshCharts();
}

void DentalFilmAnalyzeWidget::onToothPosChange(int oldPos, int newPos, QStringList problems)
{
    // 0 is permanent, 1 deciduous and 2 neither; the same numbers choose the group in the tooth
    // list.
    auto kindOf = [](int number) { return isPermanentTooth(number) ? 0 : isDeciduousTooth(number) ? 1 : 2; };
    const int oldKind = kindOf(oldPos), newKind = kindOf(newPos);
    if (newKind == 1 && !m_deciduous)
        m_deciduous = makeChart(true);
    GroupDropDownWidget *oldGroup = m_toothList->groupOfKind(oldKind);
    GroupDropDownWidget *newGroup = m_toothList->groupOfKind(newKind);
    // Nothing in the store has changed up to here, so a missing group leaves the problems at the
    // old tooth.
    if (!oldGroup || !newGroup)
        return;
    ToothProblemStore &store = ToothProblemStore::instance();
    // Only the problems passed in move; others recorded for the old tooth stay there.
    for (const QString &text : problems) {
        store.removeProblem(oldPos, text);
        store.addProblem(newPos, text);
    }
    // A tooth that takes over a finding can no longer count as missing.
    if (store.isMissing(newPos))
        store.setMissing(newPos, false);
    // The row must exist before the group is asked to update it.
    if (!newGroup->hasTooth(newPos))
        newGroup->addTooth(newPos, false);
    // Both updates come before the questions about emptiness. When both teeth belong to one group,
    // its new row is already counted and the group is not hidden by mistake.
    oldGroup->onUpdateProblem(oldPos);
    newGroup->onUpdateProblem(newPos);
    if (oldGroup->isEmpty())
        oldGroup->hide();
    // A group that was empty shows again with its new row.
    if (!newGroup->isEmpty())
        newGroup->show();
    refreshCharts();
}

// Resets the widgets but makes no call on the store itself. A deciduous chart stays in place, and
// its icons are refreshed too.
void DentalFilmAnalyzeWidget::clearAnalysis()
{
    m_diagnosis->setDiagnosis(QString());
    m_toothList->resetGroups({});
    refreshCharts();
}

// With listed true the tooth list is left alone, for a caller that has already filled it.
void DentalFilmAnalyzeWidget::showAnalysis(const ToothFindingsList &findings, const QString &diagnosis, bool listed)
{
    m_diagnosis->setDiagnosis(diagnosis);
    if (!listed)
        m_toothList->resetGroups(findings);
    // A new analysis with deciduous teeth gets the deciduous chart as the first one did.
    if (listsDeciduousTooth(findings) && !m_deciduous)
        m_deciduous = makeChart(true);
    refreshCharts();
}

void DentalFilmAnalyzeWidget::fillReportData(const QString &name, int age, const QString &sex)
{
    PdfReportData &data = m_export->reportData();
    // Starts from an empty report, so nothing of an earlier export is carried over. A widget that
    // the registry does not know, or that has another type, makes the cast null and leaves its
    // part at the default.
    data = PdfReportData();
    if (auto *viewer = qobject_cast<ImageViewer *>(objectRegistry::lookUp(QStringLiteral("ImageViewer")))) {
        data.leftOutFindings = viewer->leftOutFindings();
        // The overlay still being drawn is finished a part a turn; the export waits for it. Only
        // the latest ask sets the film.
        const int ask = ++m_reportAsks;
        // Must come before whenAnnotated, which calls back at once when the overlay is whole; set
        // later, the pending state would follow dataReady.
        m_export->setDataPending();
        // The context m_export is a child of this panel, so no callback arrives once the panel is
        // gone. If a second click raises the counter from 4 to 5 while copy 4 is being drawn, the
        // callback of 4 finds 5 and returns, and only that of 5 sets the picture.
        viewer->whenAnnotated(m_export, [this, ask](const QPixmap &annotated) {
            if (ask != m_reportAsks)
                return;
            m_export->reportData().annotatedImage = annotated;
            m_export->dataReady();
        });
    }
    if (auto *legend = qobject_cast<BottomWidget *>(objectRegistry::lookUp(QStringLiteral("BottomWidget")))) {
        // QMap iterates by key, so the legend is listed in the order of its names.
        const QMap<QString, QColor> colors = legend->legendColors();
        for (auto it = colors.cbegin(); it != colors.cend(); ++it)
            data.legend.append({it.key(), it.value()});
    }
    if (auto *window = qobject_cast<MainWindow *>(objectRegistry::lookUp(QStringLiteral("MainWindow"))))
        data.filmImage = window->imagePixmap();
    data.patientName = name;
    data.patientAge = QString::number(age);
    // Only the two known texts are printed; anything else leaves the sex out.
    if (sexPictureFor(sex) != SexPicture::None)
        data.patientSex = translate(QStringLiteral("DentalFilmAnalyzeWidget"), sex);
}

// A press on the panel closes the hover cards; the base class then handles the event as usual.
void DentalFilmAnalyzeWidget::mousePressEvent(QMouseEvent *event)
{
    emit hideHover();
    QWidget::mousePressEvent(event);
}

void DentalFilmAnalyzeWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Only the rounded shape is filled, so the corners outside the radius are left unpainted.
    painter.setBrush(m_background);
    painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), m_radius, m_radius);
}
