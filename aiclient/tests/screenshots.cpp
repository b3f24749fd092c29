// Writes pictures of the client's parts for the docs: BrevantScreenshots <output folder>.
// Starts the analysis server stand-in on its own loopback address.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QLabel>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QTest>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "CenterShowWidget.h"
#include "ColorWidget.h"
#include "HoverCards.h"
#include "ExportToPDF.h"
#include "ToolBarWidget.h"
#include "FindingsGrouping.h"
#include "FlashingDialog.h"
#include "Look.h"
#include "MainWindow.h"
#include "DentalFilmAnalyzeWidget.h"
#include "MultiLayerParameters.h"
#include "Sidebar.h"
#include "TestFixtures.h"
#include "ToothChart.h"
#include "UserNotice.h"
#include "quillon/testing/TestSupport.h"

namespace {

// Output folder of all pictures, set once in main. It is absolute because main changes the current
// folder while it runs, and a relative path would then point elsewhere.
QString out;

using quillon::testing::settle;

// The widget drawn over the client's dark window colour.
QImage shot(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(QColor(22, 24, 28));
    QPainter painter(&image);
    // DrawChildren without DrawWindowBackground: a widget that does not fill its own background
    // lets the dark colour through instead of the default window colour.
    widget->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A picture that cannot be written is reported on stderr and the run goes on with the next one.
void save(const QImage &image, const QString &name)
{
    const QString path = out + "/" + name;
    if (!image.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Takes the dialog as it looks 800 ms after its request went out. The address decides the state in
// the picture: a slow server shows the waiting animation, an address without a server the error.
void waitingDialog(const QString &language, const QString &film, const QString &address, const QString &name)
{
    // Language folder and server setting come before the dialog, which reads them as it starts its
    // request. They are destroyed after it, in reverse order.
    ClientFolder folder(language);
    ServerSetting setting(address);
    FlashingDialog dialog(nullptr, film);
    dialog.show();
    settle(800);
    save(shot(&dialog), name);
    // Ends an analysis that may still be waiting; the slow server would answer only after a
    // minute.
    dialog.reject();
}

// The main window over the stand-in's analysis, its findings shown as the legend starts and, when
// captions is set, the tooth captions on; then with the report panel collapsed.
void mainWindow(const QString &language, const QString &film, const QString &address, bool captions,
                const QString &name, const QString &collapsedName = QString())
{
    ClientFolder folder(language);
    ServerSetting setting(address);
    MainWindow window(nullptr, film, "female", language == "zh_cn" ? "李安" : "Ann Lee", 42);
    window.resize(1600, 1000);
    window.show();
    settle(300);
    // The click waits until the window has been shown and laid out. The longer settle after it
    // gives the analysis and the captions time to be drawn.
    if (captions)
        window.sideBar()->topWidget()->labelBox()->click();
    settle(1200);
    save(shot(&window), name);
    // An empty name, the default, means that no picture with the collapsed panel is wanted.
    if (collapsedName.isEmpty())
        return;
    QTest::mouseClick(window.reportPanel()->titleWidget(), Qt::LeftButton);
    settle(400);
    save(shot(&window), collapsedName);
}

// The main window over the analysis of a scenario of the stand-in, with the hover label of a
// mouse move over film point hover (none for a null point) drawn in place.
void scenarioWindow(const QString &address, const QString &film, const QPointF &hover, const QString &name)
{
    ClientFolder folder("en_us");
    ServerSetting setting(address);
    MainWindow window(nullptr, film, "female", "Ann Lee", 42);
    window.resize(1600, 1000);
    window.show();
    settle(600);
    ImageViewer *viewer = window.centerView()->viewer();
    // A QPointF is null when both coordinates are 0, so the film's corner (0, 0) cannot be asked
    // for as a hover point.
    if (!hover.isNull()) {
        QWidget *port = viewer->viewport();
        // From film pixels to scene coordinates and on to the viewport, so the point stays right
        // whatever zoom the window chose.
        const QPoint at = viewer->mapFromScene(viewer->filmItem()->mapToScene(hover));
        // Sent straight to the viewport, so the real pointer is not needed. The event carries the
        // same spot in viewport, window and screen coordinates.
        QMouseEvent move(QEvent::MouseMove, at, port->mapTo(port->window(), at), port->mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(port, &move);
    }
    settle(600);
    QImage image = shot(&window);
    HoverLabel *label = viewer->filmItem()->hoverLabel();
    // The label is a window of its own and so is not part of the picture of the main window. It is
    // rendered separately and laid over it.
    if (label->isVisible()) {
        QImage labelImage(label->size(), QImage::Format_ARGB32);
        labelImage.fill(Qt::transparent);
        QPainter labelPainter(&labelImage);
        label->render(&labelPainter, QPoint(), QRegion(), QWidget::DrawChildren);
        // Ended before labelImage is used as a source; an image should not be read while a painter
        // is still active on it.
        labelPainter.end();
        QPainter painter(&image);
        // Both positions are in screen coordinates, and their difference is the label's place
        // inside the picture.
        painter.drawImage(label->pos() - window.mapToGlobal(QPoint()), labelImage);
    }
    save(image, name);
}

// shapes is the inside of the array, entries separated by commas but without the brackets. The
// path comes back even if the file could not be opened. The file is closed, and its content
// flushed, when the QFile goes out of scope.
QString writeScenarioFile(const QString &folder, const QString &name, const QByteArray &shapes)
{
    const QString path = folder + "/" + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("{\"shapes\": [" + shapes + "]}");
    return path;
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Resources and style sheet come before the first widget, so that each picture is taken in the
    // client's look.
    initBrevantResources();
    applyBrevantStyleSheet();
    out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath()).absolutePath();
    QDir().mkpath(out);
    // Holds the films, scenarios and the PDF, and is removed with its content at the end of the
    // run.
    QTemporaryDir work;
    const QString film = writeFilm(work.path(), 640, 480);
    // Points the configuration folder at the temporary one, so that settings of the user who runs
    // this are neither read nor changed.
    qputenv("XDG_CONFIG_HOME", work.path().toUtf8());

    AiServer slow(ownLoopbackAddress(1), {"--delay", "60000"});
    AiServer quick(ownLoopbackAddress(2));
    // Without these two servers most pictures cannot be made, so the run ends here. The servers
    // started later serve single pictures, which are skipped if their server does not come up.
    if (!slow.started() || !quick.started()) {
        std::fprintf(stderr, "the analysis server stand-in did not start\n");
        return 1;
    }
    waitingDialog("en_us", film, slow.address(), "waiting-dialog-en.png");
    waitingDialog("zh_cn", film, slow.address(), "waiting-dialog-zh.png");
    // No server was started on address number 3, so the dialog shows the connection error.
    waitingDialog("en_us", film, ownLoopbackAddress(3), "waiting-dialog-error.png");
    // A reply that is no analysis, and a film that cannot be sent.
    AiServer broken(ownLoopbackAddress(4), {"--not-json"});
    if (broken.started())
        waitingDialog("en_us", film, broken.address(), "waiting-dialog-broken-reply.png");
    // missing.png is never written, so the film is refused by the client itself, although the
    // server at this address is running.
    waitingDialog("en_us", work.filePath("missing.png"), quick.address(), "waiting-dialog-film-refused.png");
    waitingDialog("zh_cn", work.filePath("missing.png"), quick.address(), "waiting-dialog-film-refused-zh.png");

    // The analysis of the stand-in's built-in scenario fills the store and the panels.
    ClientFolder folder("en_us");
    ServerSetting setting(quick.address());
    FlashingDialog analysis(nullptr, film);
    // exec runs its own event loop until the dialog closes. If it shows an error instead, it waits
    // for somebody to press OK, and only then does the run end with 1.
    if (analysis.exec() != QDialog::Accepted) {
        std::fprintf(stderr, "the analysis did not come back\n");
        return 1;
    }
    // The result replaces the raw positions. The grouping and the film view below both read
    // positionList, so they agree on which finding belongs to which tooth.
    positionList = numberUnplacedFindings(analysis.positions);
    QString summary;
    // Also fills summary, which the diagnosis panel shows further down.
    const ToothFindingsList findings = groupFindingsByTooth(analysis.names, positionList, summary);
    ToothProblemStore::instance().loadFindings(findings);

    setNoticeNoPrompt(true);
    resetDisplayMaps();
    ParameSettingSidebar bar(nullptr, analysis.classes);
    bar.resize(bar.sizeHint());
    bar.show();
    settle(300);
    // Class 9 has a slider here because the built-in scenario contains caries; the bar is made
    // from the classes of the analysis.
    ColorPushButton *button = bar.bottomWidget()->sliderOf(9)->colorButton();
    // Picks a colour before the bar is rendered, so that the choice can already be seen in
    // barImage.
    QTest::mouseClick(button->picker()->items().at(7), Qt::LeftButton);
    QImage barImage = shot(&bar);
    // 260 pixels more on the right make room for the picker, which opens beside the bar.
    QImage withPicker(barImage.width() + 260, barImage.height(), QImage::Format_ARGB32);
    withPicker.fill(QColor(22, 24, 28));
    {
        // The painter lives in its own block, so it has finished with withPicker before the
        // picture is saved.
        QPainter painter(&withPicker);
        painter.drawImage(0, 0, barImage);
        ColorWidget *picker = button->picker();
        picker->adjustSize();
        picker->show();
        settle(200);
        // The button's top right corner in the bar's coordinates, 10 pixels further right. The bar
        // is drawn at (0, 0), so the same point is valid in the combined picture.
        const QPoint at = button->mapTo(&bar, button->rect().topRight()) + QPoint(10, 0);
        QImage pickerImage(picker->size(), QImage::Format_ARGB32);
        pickerImage.fill(Qt::transparent);
        QPainter pickerPainter(&pickerImage);
        picker->render(&pickerPainter, QPoint(), QRegion(), QWidget::DrawChildren);
        pickerPainter.end();
        painter.drawImage(at, pickerImage);
    }
    save(withPicker, "side-bar-with-colour-picker.png");

    {
        // The client runs in its own folder, where the disclaimers are.
        QDir::setCurrent(folder.path());
        UserNoticeDialog notice(nullptr);
        notice.show();
        settle(300);
        save(shot(&notice), "notice-dialog.png");
    }
    // The box of a "No prompt" the disk could not take, in both languages.
    for (const char *language : {"en_us", "zh_cn"}) {
        ClientFolder boxFolder(language);
        QDir::setCurrent(boxFolder.path());
        UserNoticeDialog notice(nullptr);
        notice.show();
        settle(300);
        // Started before tellNotSaved, which does not return while its modal box is open. The
        // timer fires inside the box's event loop, takes the picture and closes the box; without
        // it the run would stop here until somebody did so by hand.
        QTimer::singleShot(400, [language] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                save(shot(box), QString("notice-setting-not-saved%1.png").arg(QString(language) == "zh_cn" ? "-zh" : ""));
                box->close();
            }
        });
        // ENOSPC is the system's "disk full" error, so the box shows its real text without a full
        // disk.
        notice.tellNotSaved(QString::fromLocal8Bit(std::strerror(ENOSPC)));
    }

    QWidget panel;
    QPalette palette = panel.palette();
    palette.setColor(QPalette::Window, QColor(38, 41, 48));
    panel.setPalette(palette);
    // shot leaves the window background out, so the panel has to fill itself; it does so with the
    // Window colour set in the palette above.
    panel.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&panel);
    auto *diagnosis = new DiagnosisResultWidget(&panel, SexPicture::Woman, 34, "Ann Example", summary);
    auto *permanent = new ToothGroupWidget(&panel);
    permanent->buildConstantChart();
    auto *deciduous = new ToothGroupWidget(&panel);
    deciduous->buildMilkChart();
    auto *card = new CurrentToothWidget(&panel);
    // Called directly in place of a pointer over the chart. Tooth 36 has two findings in the
    // built-in scenario, loaded into the store above.
    card->onToothEnter(36);
    auto *list = new ToothList(&panel, findings);
    // The casts give the different part types one common type, which the initializer list needs
    // for the loop.
    for (QWidget *part : {static_cast<QWidget *>(diagnosis), static_cast<QWidget *>(permanent),
                          static_cast<QWidget *>(deciduous), static_cast<QWidget *>(card), static_cast<QWidget *>(list)})
        layout->addWidget(part);
    panel.show();
    // The height is taken after show, once the layout knows its parts, and the fixed width of 480
    // goes with it.
    panel.resize(480, panel.sizeHint().height());
    settle(500);
    save(shot(&panel), "tooth-chart-card-and-list.png");

    // The film tool bar with the pointer over its enlarge button.
    ToolBarWidget toolBar(nullptr);
    toolBar.show();
    // Found by its object name. If there is no such button, the bar is still pictured, only
    // without the hover look.
    if (auto *enlarge = toolBar.findChild<ToolBarButton *>("Enlarge")) {
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(enlarge, &enter);
    }
    settle(200);
    save(shot(&toolBar), "film-tool-bar.png");

    // The analysis PDF, its pages rendered by poppler, and the export button.
    ToothProblemStore::instance().addProblem(54, "Carious lesion");
    ExportToPDF exporter;
    exporter.setCaption(translate("DentalFilmAnalyzeWidget", "Export PDF"));
    exporter.resize(360, exporter.height());
    exporter.show();
    settle(200);
    save(shot(&exporter), "export-pdf-button.png");
    // A reference into the exporter: the fields are filled in place and have to be complete before
    // writeDocument is called.
    PdfReportData &data = exporter.reportData();
    data.filmImage = QPixmap(film);
    data.annotatedImage = QPixmap(film);
    data.patientName = "Ann Example";
    data.patientAge = "34";
    data.patientSex = "female";
    data.legend = {{"Calculus", QColor(0, 206, 180)}, {"Carious lesion", QColor(230, 120, 60)}};
    const QString pdf = work.filePath("report.pdf");
    // Calls the external pdftoppm and waits for it. It adds page number and extension to the given
    // prefix itself, here at 40 dpi. The result is not checked, so without the tool only these
    // page pictures are absent.
    if (exporter.writeDocument(pdf))
        QProcess::execute("pdftoppm", {"-r", "40", "-png", pdf, out + "/analysis-pdf-page"});
    // The film view with the analysis' findings and their captions, then with a tooth's card,
    // problem menu and note card open (the cards are windows of their own, drawn in place).
    resetDisplayMaps();
    // After the reset each class of the analysis is made visible with the same alpha. A class that
    // occurs twice is simply set twice.
    for (int findingClass : analysis.classes) {
        MultiLayerParameters::instance().visibleMap[findingClass] = true;
        MultiLayerParameters::instance().alphaMap[findingClass] = 90;
    }
    MultiLayerParameters::instance().showAnnotation = true;
    ToothProblemStore::instance().addCustomLabel(36, "Check again in six months");
    CenterShowWidget view(nullptr, film, positionList, analysis.classes, analysis.outlines);
    view.resize(1440, 900);
    view.show();
    // The maps were written directly and no slider was moved, so the view is told of the
    // parameters by hand.
    view.onMultiLayerParameChange();
    settle(1200);
    save(shot(&view), "film-view-with-findings.png");

    ImageViewer *viewer = view.viewer();
    // Finds the first finding on tooth 36. Positions and outlines share their index, so chosen
    // also selects the outline. Without such a finding chosen ends at the size of the list and the
    // check below skips the card pictures.
    int chosen = 0;
    while (chosen < positionList.size() && positionList[chosen] != 36)
        ++chosen;
    if (chosen < analysis.outlines.size()) {
        DentalFilmPixmapItem *item = viewer->filmItem();
        const QPoint onFilm = analysis.outlines[chosen].bounds().center().toPoint();
        // selectAtPressPoint takes no argument and works from the stored press point, so this has
        // to come first.
        item->setPressPoint(onFilm);
        viewer->selectAtPressPoint();
        const QPoint global = viewer->viewport()->mapToGlobal(viewer->mapFromScene(item->mapToScene(QPointF(onFilm))));
        // The second argument is the right edge of the view in screen coordinates: its width of
        // 1440 plus the screen position of its left edge.
        viewer->showHoverCards(global, 1440 + view.mapToGlobal(QPoint()).x());
        settle(400);
        // Shows either the menu or the note, never both, next to the hover card. Each card is
        // rendered on its own and laid over the view at its screen position less that of the view.
        const auto withCards = [&view, viewer](QWidget *side, const QString &name) {
            viewer->hoverMenu()->setVisible(side == viewer->hoverMenu());
            viewer->hoverNote()->setVisible(side == viewer->hoverNote());
            settle(400);
            QImage image = shot(&view);
            QPainter painter(&image);
            for (QWidget *card : {static_cast<QWidget *>(viewer->hoverCard()), side}) {
                QImage cardImage(card->size(), QImage::Format_ARGB32);
                cardImage.fill(Qt::transparent);
                QPainter cardPainter(&cardImage);
                card->render(&cardPainter, QPoint(), QRegion(), QWidget::DrawChildren);
                cardPainter.end();
                painter.drawImage(card->pos() - view.mapToGlobal(QPoint()), cardImage);
            }
            // This painter still works on image, so it has to end before the image is saved.
            painter.end();
            save(image, name);
        };
        withCards(viewer->hoverMenu(), "film-view-hover-card-and-menu.png");
        withCards(viewer->hoverNote(), "film-view-hover-card-and-note.png");
    }

    // The only call that passes a second name, so this window is pictured again with the report
    // panel collapsed.
    mainWindow("en_us", film, quick.address(), false, "main-window-en.png", "main-window-collapsed-panel.png");
    mainWindow("en_us", film, quick.address(), true, "main-window-captions.png");
    mainWindow("zh_cn", film, quick.address(), true, "main-window-zh.png");

    // A finding of 200,000 outline points with a ragged edge, hovered; findings of fractional
    // points, one reaching past the film and one with a point that is no number (listed, not drawn).
    const QString largeFilm = writeFilm(work.path(), 1600, 1200);
    AiServer many(ownLoopbackAddress(5), {"--scenario", writeScenarioFile(work.path(), "many.json", R"(
        {"name": "BoneLevel", "position": "36",
         "outline": {"centre": [0.5, 0.5], "radius": [0.3125, 0.3333], "count": 200000, "wave": [0.1, 12], "jitter": 0.06}},
        {"name": "Dental Caries", "position": "36", "points": [[0.30, 0.40], [0.36, 0.38], [0.37, 0.46], [0.31, 0.47]]},
        {"name": "Filling Material", "position": "46", "points": [[0.62, 0.35], [0.72, 0.35], [0.70, 0.45]]})")});
    // The outline's centre, (0.5, 0.5) of the 1600 x 1200 film, is at (800, 600), so the hover
    // point (1000, 700) lies well inside the finding.
    if (many.started())
        scenarioWindow(many.address(), largeFilm, QPointF(1000, 700), "film-view-many-points.png");
    AiServer fractional(ownLoopbackAddress(6), {"--scenario", writeScenarioFile(work.path(), "fractional.json", R"(
        {"name": "Dental Caries", "position": "36", "pixels": [[400.5, 500.5], [600.5, 500.5], [600.5, 700.5], [400.5, 700.5]]},
        {"name": "Filling Material", "position": "46", "pixels": [[900, 200], [1250.5, 200], [1250.5, 450.5], [900, 450.5]]},
        {"name": "Periapical Periodontitis", "position": "21", "pixels": [[1300, 900], [1650.5, 900], [1650.5, 1250.5], [1300, 1250.5]]},
        {"name": "Dental Crown", "position": "11", "pixels": [[100.5, 100], ["x", 150], [300, 300]]})")});
    // Inside the first square, which runs from (400.5, 500.5) to (600.5, 700.5), so the hover
    // label belongs to the caries.
    if (fractional.started())
        scenarioWindow(fractional.address(), largeFilm, QPointF(500, 600), "film-view-fractional-points.png");
    // A finding of 600,000 outline points, more than the client shows, beside findings of 200,000
    // and 499,999 points: the film says it could not show one.
    AiServer leftOut(ownLoopbackAddress(7), {"--scenario", writeScenarioFile(work.path(), "left-out.json", R"(
        {"name": "BoneLevel", "position": "36",
         "outline": {"centre": [0.5, 0.5], "radius": [0.3, 0.3], "count": 600000, "wave": [0.1, 12], "jitter": 0.06}},
        {"name": "Periapical Periodontitis", "position": "46",
         "outline": {"centre": [0.3, 0.45], "radius": [0.15, 0.2], "count": 200000, "wave": [0.1, 12], "jitter": 0.06}},
        {"name": "Dental Caries", "position": "37",
         "outline": {"centre": [0.72, 0.5], "radius": [0.1, 0.12], "count": 499999, "wave": [0.05, 8], "jitter": 0.03}})")});
    // A null point: this picture is about the film's own message, so no hover label is wanted.
    if (leftOut.started())
        scenarioWindow(leftOut.address(), largeFilm, QPointF(), "film-view-finding-left-out.png");

    // 100,000 findings, each on a tooth of its own off the chart, captions on: the film draws the
    // captions of the first teeth over it and says how many more; the tooth list says the same.
    QByteArray teeth;
    // Small triangles in a grid of 400 columns, 4 pixels apart: finding 401 has its corner at (4,
    // 4) and its other points at (6, 4) and (4, 6). The 250 rows end within 1000 pixels, so all
    // lie on the 1600 x 1200 film. Positions run from 1000 to 100999, so no two findings share a
    // tooth.
    for (int i = 0; i < 100000; ++i)
        teeth += QStringLiteral(R"(%1{"name": "Dental Caries", "position": "%2", "pixels": [[%3, %4], [%5, %4], [%3, %6]]})")
                     .arg(i ? "," : "")
                     .arg(1000 + i)
                     .arg((i % 400) * 4)
                     .arg((i / 400) * 4)
                     .arg((i % 400) * 4 + 2)
                     .arg((i / 400) * 4 + 2)
                     .toLatin1();
    AiServer ownTeeth(ownLoopbackAddress(8), {"--scenario", writeScenarioFile(work.path(), "own-teeth.json", teeth)});
    if (ownTeeth.started()) {
        mainWindow("en_us", largeFilm, ownTeeth.address(), true, "main-window-many-teeth-captions.png");
        mainWindow("zh_cn", largeFilm, ownTeeth.address(), true, "main-window-many-teeth-captions-zh.png");
    }

    // A save asked while the overlay of 5,000 findings is drawn anew, and the window closed: the
    // window says it finishes first; past the close's bound, the box of what was not made.
    QByteArray rings;
    // Overlapping rings of radius 40 in 100 columns and 50 rows. The first centre is (40, 40) and
    // the last (950.8, 392.8), so all of them stay inside the 1000 x 800 film.
    for (int i = 0; i < 5000; ++i) {
        const double cx = 40 + (i % 100) * 9.2, cy = 40 + (i / 100) * 7.2;
        // The two names alternate, which spreads the rings over two classes, and the positions go
        // round from 11 to 18.
        rings += QByteArray(i ? "," : "") + R"({"name": ")" + (i % 2 ? "Dental Caries" : "Filling Material") +
                 R"(", "position": ")" + QByteArray::number(11 + i % 8) + R"(", "pixels": [)";
        // 500 points for each ring make 2.5 million in all, which keeps the drawing of the overlay
        // busy long enough to close the window during it.
        for (int p = 0; p < 500; ++p) {
            const double a = 2 * M_PI * p / 500;
            rings += (p ? ",[" : "[") + QByteArray::number(qRound(cx + 40 * std::cos(a))) + "," +
                     QByteArray::number(qRound(cy + 40 * std::sin(a))) + "]";
        }
        rings += "]}";
    }
    AiServer ringServer(ownLoopbackAddress(9), {"--scenario", writeScenarioFile(work.path(), "rings.json", rings)});
    const QString ringFilm = writeFilm(work.path(), 1000, 800);
    for (const char *language : {"en_us", "zh_cn"}) {
        if (!ringServer.started())
            break;
        const bool zh = QString(language) == "zh_cn";
        ClientFolder folder(language);
        ServerSetting setting(ringServer.address());
        MainWindow window(nullptr, ringFilm, "female", zh ? "李安" : "Ann Lee", 42);
        window.resize(1600, 1000);
        window.show();
        settle(600);
        // Changes the alpha of a class that is on the film, so the overlay has to be drawn again.
        // This needs the analysis to have come back, since it takes the first of the layer
        // entries.
        MultiLayerParameters::instance().alphaMap[window.centerView()->layers()->entries.first().findingClass] = 120;
        // The save waits for the new overlay, which gives the close below something unfinished to
        // wait for.
        window.centerView()->viewer()->saveAnnotatedImageWhenDrawn(work.filePath("film-with-findings.png"));
        // With a bound of 0 the close stops waiting at once, and the box about what was not made
        // appears without a long delay.
        window.setCloseWait(0);
        // Both timers are set before close, so that they can fire while the window is closing: the
        // first pictures the note, the second, 300 ms later, the box, which it then closes.
        QTimer::singleShot(0, [&window, zh] {
            if (window.closingNote())
                save(shot(&window), QString("main-window-closing%1.png").arg(zh ? "-zh" : ""));
        });
        QTimer::singleShot(300, [zh] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                save(shot(box), QString("main-window-closed-before-ready%1.png").arg(zh ? "-zh" : ""));
                box->close();
            }
        });
        window.close();
        QElapsedTimer closing;
        closing.start();
        // The window may stay open after close has returned, while it finishes its work. The loop
        // keeps events running until it is gone, for 30 s at most, so that a stuck window cannot
        // hold up the run.
        while (window.isVisible() && closing.elapsed() < 30000)
            settle(50);
    }

    // The box of an export the disk could not take, in both languages.
    for (const char *language : {"en_us", "zh_cn"}) {
        ClientFolder boxFolder(language);
        // Set before the message is shown, because showClientMessage opens a modal box, and only
        // the timer running inside it takes the picture and closes it.
        QTimer::singleShot(400, [language] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                save(shot(box), QString("export-pdf-failed%1.png").arg(QString(language) == "zh_cn" ? "-zh" : ""));
                box->close();
            }
        });
        showClientMessage(nullptr, translate("ExportToPDF", "ExportPDF"),
                          translate("ExportToPDF", "The PDF could not be written: ") +
                              QString::fromLocal8Bit(std::strerror(ENOSPC)),
                          translate("ExportToPDF", "OK"));
    }
    return 0;
}
