#include "MainWindow.h"

#include "CenterShowWidget.h"
#include "DentalFilmAnalyzeWidget.h"
#include "FindingsGrouping.h"
#include "FlashingDialog.h"
#include "ImageAiResolver.h"
#include "Look.h"
#include "MultiLayerParameters.h"
#include "Sidebar.h"
#include "ToothProblemStore.h"
#include "UserNotice.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QResizeEvent>
#include <QSet>
#include <QTextCodec>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <future>

QList<int> numberUnplacedFindings(QList<int> positions)
{
    int next = -1;
    for (int &position : positions) {
        if (position == 0)
            position = next--;
    }
    return positions;
}

QList<int> distinctClasses(const QList<int> &classes)
{
    const QSet<int> distinct(classes.cbegin(), classes.cend());
    return QList<int>(distinct.cbegin(), distinct.cend());
}

// The parts of the window still to build and what they are built from.
struct MainWindow::Building {
    struct Grouped {
        ToothFindingsList findings;
        QString summary;
    };
    int step = 0;
    // The findings grouped per tooth, on a worker.
    std::future<Grouped> grouping;
    Grouped grouped;
    // The next part waits for the worker: asked again a moment later.
    bool later = false;
};

namespace {

// Findings whose captions are placed in one part of the building.
constexpr int CaptionsAStep = 20000;

}  // namespace

MainWindow::MainWindow(QWidget *parent, const QString &imagePath, const QString &sex, const QString &name, int age)
    : QWidget(parent), m_building(std::make_unique<Building>()), m_imagePath(imagePath)
{
    objectRegistry::enter(QStringLiteral("MainWindow"), this);
    FlashingDialog dialog(this, m_imagePath);
    // A large analysis takes long to set out: its parts are built while the dialog waits, one a
    // turn of its loop, and the dialog closes when the window stands.
    dialog.keepOpenWhenResolved();
    const QPointer<FlashingDialog> waiting(&dialog);
    connect(&dialog, &FlashingDialog::resolved, this,
            [this, waiting, sex, name, age] { buildWhileWaiting(waiting, sex, name, age); });
    if (dialog.exec() == 0)
        m_analysisRejected = true;
    // What the dialog's wait did not build (all of it when the analysis failed) is built now.
    while (buildStep(dialog, sex, name, age, false)) {
    }
    m_building.reset();

    connect(m_sideBar, &ParameSettingSidebar::reAnalyze, this, &MainWindow::onReAnalyze);
    for (auto signal : {&ParameSettingSidebar::visibleMapChange, &ParameSettingSidebar::alphaMapChange,
                        &ParameSettingSidebar::annotationVisibleChange, &ParameSettingSidebar::outlineVisibleChange,
                        &ParameSettingSidebar::structureVisibleChange, &ParameSettingSidebar::originVisibleChange})
        connect(m_sideBar, signal, m_center, &CenterShowWidget::onMultiLayerParameChange);
    connect(m_center, &CenterShowWidget::toothPosChange, m_panel, &DentalFilmAnalyzeWidget::onToothPosChange);
    connect(m_panel, &DentalFilmAnalyzeWidget::hideHover, m_center, &CenterShowWidget::hideHover);
    connect(m_sideBar, &ParameSettingSidebar::hideHover, m_center, &CenterShowWidget::hideHover);
    connect(m_panel, &DentalFilmAnalyzeWidget::updateProblem, m_center, &CenterShowWidget::onProblemUpdate);
    m_sideBar->setMinimumSize(scaleWidth(400), scaleHeight(700));
    m_sideBar->raise();
    connect(m_center, &CenterShowWidget::toothLabelChange, m_panel, &DentalFilmAnalyzeWidget::onToothLabelChange);
    m_panel->raise();

    // The window's own close control: a maximised window on a screen without window frames has
    // no other.
    m_close = new CloseButton(this);
    m_close->setObjectName(QStringLiteral("windowCloseButton"));
    m_close->setIcon(QIcon(QStringLiteral(":/Icon/image/NoticeClose.png")));
    m_close->setIconSize(QSize(24, 24));
    m_close->setFixedSize(24, 24);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    m_close->raise();

    // The side bar and the panel float over the film view; resizeEvent places them.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(m_center);
}

MainWindow::~MainWindow() = default;

bool MainWindow::buildStep(const FlashingDialog &dialog, const QString &sex, const QString &name, int age, bool canWait)
{
    Building &building = *m_building;
    switch (building.step++) {
    case 0:
        resetDisplayMaps();
        setMinimumSize(scaleWidth(1440), scaleHeight(900));
        setAutoFillBackground(true);
        {
            QPalette colours = palette();
            colours.setColor(QPalette::Window, QColor(22, 24, 28));
            setPalette(colours);
        }
        positionList = numberUnplacedFindings(dialog.positions);
        (void)translate(QString(), QString());  // the catalogue read here, only looked up there
        building.grouping = std::async(std::launch::async, [names = dialog.names, positions = positionList] {
            Building::Grouped grouped;
            grouped.findings = groupFindingsByTooth(names, positions, grouped.summary);
            return grouped;
        });
        return true;
    case 1:
        m_sideBar = new ParameSettingSidebar(this, distinctClasses(dialog.classes));
        return true;
    case 2:
        if (canWait && building.grouping.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            building.later = true;
            --building.step;
            return true;
        }
        building.grouped = building.grouping.get();
        ToothProblemStore::instance().loadFindings(building.grouped.findings);
        return true;
    case 3:
        m_panel = new DentalFilmAnalyzeWidget(building.grouped.findings, building.grouped.summary, sex, name, age,
                                              this, false);
        return true;
    case 4:
        m_center = new CenterShowWidget(this, m_imagePath, positionList, dialog.classes, dialog.outlines, true);
        return true;
    case 5:
        // The captions, a part a step.
        if (m_center->viewer()->placeSomeToothLabels(CaptionsAStep))
            --building.step;
        return true;
    case 6:
        // The findings over the film, drawn ahead of the window's first paint.
        (void)m_center->viewer()->filmItem()->overlay(MultiLayerParameters::instance());
        return true;
    default:
        --building.step;
        return false;
    }
}

void MainWindow::buildWhileWaiting(QPointer<FlashingDialog> dialog, const QString &sex, const QString &name, int age)
{
    // Once the dialog is over, the constructor builds what is left.
    if (!dialog || !dialog->isVisible() || !m_building)
        return;
    if (!buildStep(*dialog, sex, name, age, true)) {
        dialog->accept();
        return;
    }
    const int delay = m_building->later ? 2 : 0;
    m_building->later = false;
    QTimer::singleShot(delay, this, [this, dialog, sex, name, age] { buildWhileWaiting(dialog, sex, name, age); });
}

QPixmap MainWindow::imagePixmap() const { return QPixmap(m_imagePath); }
CenterShowWidget *MainWindow::centerView() const { return m_center; }
DentalFilmAnalyzeWidget *MainWindow::reportPanel() const { return m_panel; }
ParameSettingSidebar *MainWindow::sideBar() const { return m_sideBar; }
QPushButton *MainWindow::closeButton() const { return m_close; }

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_panel)
        return;
    const int w = width(), h = height();
    const int panelWidth = m_panel->width();
    m_panel->setGeometry(w - 1 - panelWidth - scaleWidth(20), scaleHeight(28), panelWidth, h - scaleHeight(120));
    if (m_close)
        m_close->move(w - 1 - scaleWidth(20) - m_close->width(), 2);
    if (m_panel->dropDownState() == Shrink)
        return;
    m_panel->applyExpandedGeometry();
    if (m_sideBar)
        m_sideBar->setGeometry(0, scaleHeight(20), m_sideBar->width(), h - scaleHeight(105));
}

void MainWindow::onReAnalyze()
{
    if (!m_sideBar || !m_center || !m_panel)
        return;
    m_center->hideHover();
    // The shown findings stay until a new analysis has succeeded: a failed or dismissed one
    // leaves them as they were.
    FlashingDialog dialog(this, m_imagePath);
    if (dialog.exec() != QDialog::Accepted)
        return;
    ToothProblemStore::instance().clearAll();
    m_sideBar->resetParameters();
    m_center->clearDetections();
    m_panel->clearAnalysis();
    resetDisplayMaps();
    positionList = numberUnplacedFindings(dialog.positions);
    QString summary;
    const ToothFindingsList findings = groupFindingsByTooth(dialog.names, positionList, summary);
    ToothProblemStore::instance().loadFindings(findings);
    m_panel->showAnalysis(findings, summary);
    m_sideBar->updateClassList(distinctClasses(dialog.classes));
    m_center->setDetections(positionList, dialog.classes, dialog.outlines);
}

bool parseBrevantArguments(const QStringList &arguments, BrevantArguments &parsed)
{
    if (arguments.size() < 4)
        return false;
    parsed = BrevantArguments();
    parsed.imagePath = arguments.at(0);
    parsed.sex = arguments.at(1);
    parsed.name = arguments.at(2);
    bool number = false;
    const int age = arguments.at(3).toInt(&number, 10);
    parsed.age = number ? age : 0;
    if (arguments.size() > 4 && !arguments.at(4).isEmpty())
        parsed.language = arguments.at(4);
    return true;
}

QString filmProblem(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("no film given");
    QImageReader reader(path);
    if (reader.read().isNull())
        return QStringLiteral("cannot read the film %1: %2").arg(path, reader.errorString());
    return QString();
}

int runBrevant(int argc, char *argv[])
{
    if (argc - 1 < 4)
        return -1;
    QApplication app(argc, argv);
    initBrevantResources();
    applyBrevantStyleSheet();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Icon/image/Brevant.png")));
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    BrevantArguments arguments;
    parseBrevantArguments(QApplication::arguments().mid(1), arguments);
    currentLanguage = arguments.language;
    const QString problem = filmProblem(arguments.imagePath);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "Brevant: %s\n", qPrintable(problem));
        return -1;
    }

    MainWindow window(nullptr, arguments.imagePath, arguments.sex, arguments.name, arguments.age);
    if (window.analysisRejected())
        return -1;
    window.showMaximized();
    // Every window: a notice dialog opened by a late start may already wait in its own loop.
    if (qgetenv("QUILLON_BREVANT_ANSWER") == "close")
        QTimer::singleShot(0, &window, [] { QApplication::closeAllWindows(); });
    return QApplication::exec();
}
