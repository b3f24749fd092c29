#include "MainWindow.h"

#include "AskedWork.h"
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
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QImageReader>
#include <QResizeEvent>
#include <QSet>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QTextCodec>
#include <QWindow>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <unistd.h>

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
    bool (MainWindow::*next)(const FlashingDialog &, bool) = nullptr;
    QString sex;
    QString name;
    int age = 0;
    int step = 0;
    // The findings grouped per tooth, on a worker.
    std::future<Grouped> grouping;
    Grouped grouped;
    // The next part waits for the worker: asked again a moment later.
    bool later = false;
};

// The findings of the dialog numbered, and grouped per tooth on a worker.
void MainWindow::startGrouping(const FlashingDialog &dialog)
{
    positionList = numberUnplacedFindings(dialog.positions);
    (void)translate(QString(), QString());  // the catalogue read here, only looked up there
    m_building->grouping = std::async(std::launch::async, [names = dialog.names, positions = positionList] {
        Building::Grouped grouped;
        grouped.findings = groupFindingsByTooth(names, positions, grouped.summary);
        return grouped;
    });
}

// The part that takes the worker's grouping into the store, or, when it may wait and the worker
// is not done, asks for itself again later.
void MainWindow::takeGrouping(Building &building, bool canWait)
{
    if (canWait && building.grouping.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        building.later = true;
        --building.step;
        return;
    }
    building.grouped = building.grouping.get();
    ToothProblemStore::instance().loadFindings(building.grouped.findings);
}

namespace {

// Findings whose captions are placed in one part of the building.
constexpr int CaptionsAStep = 20000;

}  // namespace

MainWindow::MainWindow(QWidget *parent, const QString &imagePath, const QString &sex, const QString &name, int age)
    : QWidget(parent), m_imagePath(imagePath)
{
    objectRegistry::enter(QStringLiteral("MainWindow"), this);
    m_closeBound.setSingleShot(true);
    connect(&m_closeBound, &QTimer::timeout, this, &MainWindow::closeAfterTheBound);
    FlashingDialog dialog(this, m_imagePath);
    m_building = std::make_unique<Building>();
    m_building->sex = sex;
    m_building->name = name;
    m_building->age = age;
    if (waitBuilding(dialog, &MainWindow::buildStep) == 0)
        m_analysisRejected = true;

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

int MainWindow::waitBuilding(FlashingDialog &dialog, bool (MainWindow::*step)(const FlashingDialog &, bool))
{
    // A large analysis takes long to set out: its parts are built while the dialog waits, one a
    // turn of its loop, and the dialog closes when they stand.
    m_building->next = step;
    dialog.keepOpenWhenResolved();
    const QPointer<FlashingDialog> waiting(&dialog);
    const QMetaObject::Connection resolved =
        connect(&dialog, &FlashingDialog::resolved, this, [this, waiting] { buildWhileWaiting(waiting); });
    const int result = dialog.exec();
    disconnect(resolved);
    // What the dialog's wait did not build (all of it when the analysis failed) is built now.
    while ((this->*step)(dialog, false)) {
    }
    m_building.reset();
    return result;
}

bool MainWindow::buildStep(const FlashingDialog &dialog, bool canWait)
{
    const QString &sex = m_building->sex, &name = m_building->name;
    const int age = m_building->age;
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
        startGrouping(dialog);
        return true;
    case 1:
        takeGrouping(building, canWait);
        return true;
    case 2:
        // The panel, then its tooth list, then the rest of the analysis in it.
        m_panel = new DentalFilmAnalyzeWidget({}, building.grouped.summary, sex, name, age, this, false);
        return true;
    case 3:
        m_panel->toothList()->resetGroups(building.grouped.findings);
        return true;
    case 4:
        m_panel->showAnalysis(building.grouped.findings, building.grouped.summary, true);
        return true;
    case 5:
        m_center = new CenterShowWidget(this, m_imagePath, positionList, dialog.classes, dialog.outlines, true);
        return true;
    case 6:
        // The captions, a part a step.
        if (m_center->viewer()->placeSomeToothLabels(CaptionsAStep))
            --building.step;
        return true;
    case 7:
        // The findings over the film, drawn ahead of the window's first paint, a part a step.
        if (!m_center->viewer()->filmItem()->drawOverlayPart(MultiLayerParameters::instance(), canWait))
            --building.step;
        return true;
    case 8:
        // The side bar only once the dialog is over: its legend's start-up notice, half a second
        // later, opens over the window and never holds the dialog in its own loop.
        if (canWait) {
            --building.step;
            return false;
        }
        m_sideBar = new ParameSettingSidebar(this, distinctClasses(dialog.classes));
        return true;
    default:
        --building.step;
        return false;
    }
}

bool MainWindow::drawOverlayStep(bool canWait)
{
    DentalFilmPixmapItem *item = m_center->viewer()->filmItem();
    const MultiLayerParameters &parameters = MultiLayerParameters::instance();
    // A shown film view draws its overlay a part a paint: the step only waits for it then, so
    // no turn of the loop takes a part for the step and another for the paint.
    QWindow *shown = windowHandle();
    if (canWait && isVisible() && shown && shown->isExposed()) {
        if (item->overlayWhole(parameters))
            return true;
        item->update();
        return false;
    }
    return item->drawOverlayPart(parameters, canWait);
}

void MainWindow::buildWhileWaiting(QPointer<FlashingDialog> dialog)
{
    // Once the dialog is over, what is left is built after it.
    if (!dialog || !dialog->isVisible() || !m_building)
        return;
    if (!(this->*m_building->next)(*dialog, true)) {
        dialog->accept();
        return;
    }
    const int delay = m_building->later ? 2 : 1;
    m_building->later = false;
    QTimer::singleShot(delay, this, [this, dialog] { buildWhileWaiting(dialog); });
}

bool MainWindow::reanalysisStep(const FlashingDialog &dialog, bool canWait)
{
    Building &building = *m_building;
    // Nothing changes unless the new analysis has come.
    if (!dialog.hasResolved())
        return false;
    switch (building.step++) {
    case 0:
        ToothProblemStore::instance().clearAll();
        {
            // The film view takes the new parameters with the new findings, at the end.
            const QSignalBlocker quiet(m_sideBar);
            m_sideBar->resetParameters();
        }
        resetDisplayMaps();
        startGrouping(dialog);
        return true;
    case 1:
        m_center->clearDetections();
        return true;
    case 2:
        m_panel->clearAnalysis();
        return true;
    case 3:
        takeGrouping(building, canWait);
        return true;
    case 4:
        m_panel->toothList()->resetGroups(building.grouped.findings);
        return true;
    case 5:
        m_panel->showAnalysis(building.grouped.findings, building.grouped.summary, true);
        m_sideBar->updateClassList(distinctClasses(dialog.classes));
        return true;
    case 6:
        m_center->beginSettingDetections(positionList, dialog.classes, dialog.outlines);
        return true;
    case 7:
        if (m_center->viewer()->placeSomeToothLabels(CaptionsAStep))
            --building.step;
        return true;
    case 8:
        m_center->endSettingDetections();
        return true;
    case 9:
        if (!drawOverlayStep(canWait))
            --building.step;
        return true;
    default:
        --building.step;
        return false;
    }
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

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!AskedWork::instance().idle()) {
        event->ignore();
        closeWhenDone();
        return;
    }
    if (m_closing) {
        // Closed after its wait: the window as it was, should it be shown again.
        m_closing = false;
        m_closeBound.stop();
        disconnect(&AskedWork::instance(), &AskedWork::settled, this, &QWidget::close);
        delete m_closingNote;
        unsetCursor();
        setPartsEnabled(true);
    }
    QWidget::closeEvent(event);
}

void MainWindow::setPartsEnabled(bool enabled)
{
    for (QWidget *part : {static_cast<QWidget *>(m_center), static_cast<QWidget *>(m_panel),
                          static_cast<QWidget *>(m_sideBar), static_cast<QWidget *>(m_close)}) {
        if (part)
            part->setEnabled(enabled);
    }
}

bool MainWindow::closeWhenDone()
{
    if (AskedWork::instance().idle()) {
        close();
        return isVisible();
    }
    if (m_closing)
        return true;
    m_closing = true;
    // Busy until then, and nothing new asked.
    setCursor(Qt::BusyCursor);
    setPartsEnabled(false);
    m_closingNote = new QLabel(
        translate(QStringLiteral("MainWindow"), QStringLiteral("Finishing what was asked; the window closes when it is done.")),
        this);
    m_closingNote->setObjectName(QStringLiteral("closingNote"));
    m_closingNote->setFont(appFont(16, true));
    m_closingNote->setAlignment(Qt::AlignCenter);
    m_closingNote->adjustSize();
    m_closingNote->move((width() - m_closingNote->width()) / 2, (height() - m_closingNote->height()) / 2);
    m_closingNote->show();
    m_closingNote->raise();
    connect(&AskedWork::instance(), &AskedWork::settled, this, &QWidget::close, Qt::QueuedConnection);
    m_closeBound.start(m_closeWaitMs);
    return true;
}

void MainWindow::closeAfterTheBound()
{
    // What still waits is given up and said over the window, which closes once the box is
    // answered; what is being written (its own box up) is waited for.
    disconnect(&AskedWork::instance(), &AskedWork::settled, this, &QWidget::close);
    const QStringList notMade = AskedWork::instance().giveUpWaiting();
    // Also on the standard error, which the starting program logs: a box nobody answers (the
    // program ended by its caller) does not hide it.
    if (!notMade.isEmpty()) {
        std::fprintf(stderr, "Brevant: the window was closed before these were ready; they were not made: %s\n",
                     qPrintable(notMade.join(QStringLiteral("; "))));
        showClientMessage(this, translate(QStringLiteral("MainWindow"), QStringLiteral("Close")),
                          translate(QStringLiteral("MainWindow"),
                                    QStringLiteral("The window was closed before these were ready; they were not made:")) +
                              QLatin1Char('\n') + notMade.join(QLatin1Char('\n')),
                          translate(QStringLiteral("ExportToPDF"), QStringLiteral("OK")));
    }
    if (AskedWork::instance().idle())
        close();
    else
        connect(&AskedWork::instance(), &AskedWork::settled, this, &QWidget::close, Qt::QueuedConnection);
}

void MainWindow::onReAnalyze()
{
    if (!m_sideBar || !m_center || !m_panel || m_building)
        return;
    m_center->hideHover();
    // The shown findings stay until a new analysis has succeeded: a failed or dismissed one
    // leaves them as they were.
    FlashingDialog dialog(this, m_imagePath);
    m_building = std::make_unique<Building>();
    waitBuilding(dialog, &MainWindow::reanalysisStep);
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

namespace {

int endSignalPipe[2] = {-1, -1};

void onEndSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    (void)!::write(endSignalPipe[1], &byte, 1);
    errno = saved;
}

// True once the program was asked to end by a signal.
bool &endAsked()
{
    static bool asked = false;
    return asked;
}

// SIGTERM, SIGINT and SIGHUP (a shutdown, a session's end) close every window through the main
// loop as a close by hand does, so work asked for is finished or said.
void closeWindowsOnEndSignals(QObject *owner)
{
    if (::pipe2(endSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(endSignalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char bytes[16];
        while (::read(endSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        endAsked() = true;
        QApplication::closeAllWindows();
    });
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    // An output nobody reads any more (the starting program gone) ends no waiting work.
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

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

    closeWindowsOnEndSignals(&app);
    MainWindow window(nullptr, arguments.imagePath, arguments.sex, arguments.name, arguments.age);
    // Asked to end while the analysis came: the window is not shown.
    if (window.analysisRejected() || endAsked())
        return -1;
    window.showMaximized();
    // Every window: a notice dialog opened by a late start may already wait in its own loop.
    if (qgetenv("QUILLON_BREVANT_ANSWER") == "close")
        QTimer::singleShot(0, &window, [] { QApplication::closeAllWindows(); });
    const int result = QApplication::exec();
    endAskedWorkAfterQuit(window);
    return result;
}

void endAskedWorkAfterQuit(MainWindow &window)
{
    if (!window.closeWhenDone())
        return;
    // The window's close finishes the work or says what was not made; a box it raises is answered
    // in its own loop.
    QEventLoop closing;
    QObject::connect(&AskedWork::instance(), &AskedWork::settled, &closing, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(window.closeWait() * 2, &closing, &QEventLoop::quit);
    closing.exec();
}
