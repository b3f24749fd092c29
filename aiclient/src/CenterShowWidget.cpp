/*
 * Shows a film with its findings drawn over it and lets the user pick, renumber, relabel and save
 * them. CenterShowWidget owns the list of findings; the viewer and its film item read that same
 * list to draw, hit-test and caption. Findings go into an overlay of the film's size, drawn in
 * timed parts and kept until the findings or looks differ. Captions are stored at film points and
 * mapped to viewport pixels, so a change of the film's place, turn or zoom has to end in itemMoved
 * or remapCaptions(), or the captions stay behind.
 */
#include "CenterShowWidget.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QFileDialog>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include <QElapsedTimer>
#include <set>
#include <unordered_set>

#include "AskedWork.h"
#include "HoverCards.h"
#include "Look.h"
#include "MultiLayerParameters.h"
#include "ToolBarWidget.h"
#include "ToothProblemStore.h"
#include "quillon/platform/qt/WholeFiles.h"
#include "WriteAside.h"

namespace {

constexpr int NoSelection = -999;

// Class 0 is not drawn whatever the map says, and a class missing from visibleMap counts as
// hidden.
bool drawnClass(int findingClass, const MultiLayerParameters &parameters)
{
    return findingClass != 0 && parameters.visibleMap.value(findingClass, false);
}

// The film's corners carried through the item's turn and mirror and the view's zoom and scroll, so
// that mouseReleaseEvent tests the film as it is shown.
QPolygonF filmOnViewport(const QGraphicsView *view, const QGraphicsItem *item)
{
    return view->mapFromScene(item->mapToScene(item->boundingRect()));
}

}  // namespace

// Appends to the entries already there, so a caller that means to replace them has to empty the
// list first, as clearDetections() does. The three lists run in parallel and the shortest sets the
// count: 5 positions, 5 classes and 4 outlines give 4 entries.
void LayerManager::setDetections(const QList<int> &toothPositions, const QList<int> &classes,
                                 const QList<FindingOutline> &outlines)
{
    const int n = std::min({toothPositions.size(), classes.size(), outlines.size()});
    QHash<int, QString> names;
    entries.reserve(entries.size() + n);
    for (int i = 0; i < n; ++i) {
        // The display name is looked up once per class and call: 10,000 findings of one class call
        // classDisplayName once and share one string.
        auto name = names.constFind(classes[i]);
        if (name == names.constEnd())
            name = names.insert(classes[i], classDisplayName(classes[i]));
        entries.append({toothPositions[i], classes[i], outlines[i], *name, QString()});
    }
}

namespace {

// The stroke comes first and the fill lies over it. The stroke takes the class colour as stored;
// the fill replaces its alpha with that of alphaMap, 0 for a class that has none there.
void drawFinding(QImage &overlay, const LayerEntry &entry, const MultiLayerParameters &parameters)
{
    const int k = entry.findingClass;
    if (!drawnClass(k, parameters))
        return;
    const QColor color = parameters.colorMap.value(k);
    if (parameters.showOutline)
        entry.outline.stroke(overlay, color);
    if (parameters.showStructure) {
        QColor fill = color;
        fill.setAlpha(parameters.alphaMap.value(k, 0));
        entry.outline.fill(overlay, fill);
    }
}

}  // namespace

// Draws without a cache or a time limit. List order decides what lies on top, and innermostAt
// relies on the same order when two findings have equal areas.
QImage findingsOverlay(const QSize &film, const QList<LayerEntry> &entries, const MultiLayerParameters &parameters)
{
    QImage overlay(film, QImage::Format_ARGB32_Premultiplied);
    overlay.fill(Qt::transparent);
    for (const LayerEntry &entry : entries)
        drawFinding(overlay, entry, parameters);
    return overlay;
}

// The overlay is put at the painter's origin, one overlay pixel to one unit, so the painter has to
// stand in film coordinates.
void drawFindings(QPainter &painter, const QSize &film, const QList<LayerEntry> &entries,
                  const MultiLayerParameters &parameters)
{
    painter.drawImage(QPointF(0, 0), findingsOverlay(film, entries, parameters));
}

// The annotated film encoded in memory and put down whole: a full disk never leaves a picture cut
// short; false with the reason (empty when it could not be encoded).
static bool writeAnnotatedImage(const QPixmap &image, const QString &path, QString *reason);
static bool encodeAnnotatedImage(const QPixmap &image, const QString &path, QByteArray *bytes);

// Draws on a copy, so the film's own pixmap stays without findings. A null film comes back null,
// which the two encoding functions below turn into a failure.
QPixmap renderAnnotated(const QPixmap &film, const QImage &overlay)
{
    QPixmap copy = film.copy();
    if (copy.isNull())
        return copy;
    QPainter painter(&copy);
    painter.drawImage(QPointF(0, 0), overlay);
    return copy;
}

int leftOutFindings(const QList<LayerEntry> &entries)
{
    return int(std::count_if(entries.cbegin(), entries.cend(), [](const LayerEntry &e) { return e.outline.isLeftOut(); }));
}

bool FindingsOverlay::Key::operator==(const Key &other) const
{
    return film == other.film && findings == other.findings && visible == other.visible && alpha == other.alpha &&
           colour == other.colour && outline == other.outline && structure == other.structure;
}

// The key holds what decides the overlay's pixels. Tooth numbers and names are left out, so
// renumbering a tooth keeps the finished overlay. A new setting that drawFinding reads has to be
// added here and in operator==, or a changed look would go on showing the old drawing.
FindingsOverlay::Key FindingsOverlay::keyOf(const QSize &film, const QList<LayerEntry> &entries,
                                            const MultiLayerParameters &parameters)
{
    Key key;
    key.film = film;
    key.findings.reserve(size_t(entries.size()));
    for (const LayerEntry &entry : entries)
        key.findings.emplace_back(entry.outline.identity(), entry.findingClass);
    key.visible = parameters.visibleMap;
    key.alpha = parameters.alphaMap;
    key.colour = parameters.colorMap;
    key.outline = parameters.showOutline;
    key.structure = parameters.showStructure;
    return key;
}

// With this budget drawSome() runs to the end in one call, so the result is whole, but the caller
// is held for as long as the drawing takes.
const QImage &FindingsOverlay::image(const QSize &film, const QList<LayerEntry> &entries,
                                     const MultiLayerParameters &parameters)
{
    drawSome(film, entries, parameters, std::numeric_limits<int>::max());
    return m_image;
}

namespace {

// Every overlay drawn a part a turn shares one part's time in a pass of the event loop's posted
// events: a paint, the window's building and an export's copy asking in one pass together take
// no longer than one part, so input is taken between parts.
struct OverlayPass {
    bool open = false;
    // Time used since the pass opened. With a part of P ms and 5 ms spent, the next drawing in the
    // same pass gets P - 5.
    qint64 spentMs = 0;
    bool drew = false;
    bool partSpent = false;  // a drawing in the pass stopped on the part's time
};

OverlayPass &overlayPass()
{
    static OverlayPass pass;
    return pass;
}

DentalFilmPixmapItem::OverlayPassTally &overlayTally()
{
    static DentalFilmPixmapItem::OverlayPassTally tally;
    return tally;
}

// Notes what a drawing on the GUI thread drew in the open pass, whichever way it was asked.
void noteDrawnInPass(int drawn, bool stoppedOnTime)
{
    QCoreApplication *app = QCoreApplication::instance();
    // The pass and the tally are plain statics without a lock, so a call from another thread has
    // to leave before it touches them.
    if (drawn <= 0 || !app || QThread::currentThread() != app->thread())
        return;
    OverlayPass &pass = overlayPass();
    if (!pass.open)
        return;
    DentalFilmPixmapItem::OverlayPassTally &tally = overlayTally();
    // Tested before partSpent is set below, so the drawing that uses up the part is not itself
    // counted as drawn past it.
    if (pass.partSpent)
        tally.drawnPastThePart += drawn;
    if (!pass.drew) {
        pass.drew = true;
        ++tally.passes;
    }
    if (stoppedOnTime)
        pass.partSpent = true;
}

}  // namespace

// Returns true once m_image holds the whole overlay for these findings and looks, false while
// parts remain. An unfinished drawing waits in m_drawing and goes on from its next finding as long
// as the key stays equal; a changed key starts again from finding 0. m_image keeps the last whole
// overlay until the new one is complete.
bool FindingsOverlay::drawSome(const QSize &film, const QList<LayerEntry> &entries,
                               const MultiLayerParameters &parameters, int budgetMs)
{
    Key key = keyOf(film, entries, parameters);
    if (m_valid && key == m_key) {
        m_drawing.reset();  // back to what is drawn: a drawing begun since is not needed
        return true;
    }
    if (!m_drawing || !(m_drawing->key == key)) {
        m_drawing = std::make_unique<Drawing>();
        m_drawing->key = std::move(key);
        m_drawing->image = QImage(film, QImage::Format_ARGB32_Premultiplied);
        m_drawing->image.fill(Qt::transparent);
    }
    // overlayWhole() passes 0 to ask without drawing, and a pass whose time is spent passes 0 or
    // less. Either way the drawing begun stays for the next call.
    if (budgetMs <= 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    Drawing &d = *m_drawing;
    const int first = d.next;
    ++d.parts;
    while (d.next < entries.size()) {
        drawFinding(d.image, entries[d.next++], parameters);
        // The clock is read after a finding, so a call with time left draws at least one and the
        // work ends even if a single finding outlasts the budget. Three findings of 10 ms on a
        // budget of 15: the first call stops after two (10 < 15, 20 >= 15), the second draws the
        // last and returns true.
        if (d.next < entries.size() && clock.elapsed() >= budgetMs) {
            noteDrawnInPass(d.next - first, true);
            return false;
        }
    }
    noteDrawnInPass(d.next - first, false);
    m_partsOfLast = d.parts;
    // d refers into m_drawing, so its image and key are moved out before the reset frees it.
    m_image = std::move(d.image);
    m_key = std::move(d.key);
    m_drawing.reset();
    // scaled() compares sizes alone; without this it would hand out the former findings at an
    // unchanged zoom.
    m_scaled = QImage();
    m_valid = true;
    ++m_drawings;
    return true;
}

// Keeps the copy of one size, so repaints at the same zoom scale nothing. It is made from the last
// whole overlay, which is why paint() does not use it while a drawing is under way.
const QImage &FindingsOverlay::scaled(const QSize &size)
{
    if (m_scaled.size() != size)
        m_scaled = m_image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return m_scaled;
}

namespace {

// The innermost of the entries that take part and contain the point: the smallest enclosed area,
// and of equal ones the later in list order (drawn on top). -1 for none.
template <typename Takes>
int innermostAt(const QList<LayerEntry> &entries, const QPointF &point, Takes takes)
{
    int found = -1;
    double foundArea = 0;
    for (int i = 0; i < entries.size(); ++i) {
        if (!takes(entries[i]) || !entries[i].outline.contains(point))
            continue;
        const double area = entries[i].outline.area();
        // The <= lets the later of two equal areas win: areas 50, 20, 20 around the point give
        // index 2.
        if (found < 0 || area <= foundArea) {
            found = i;
            foundArea = area;
        }
    }
    return found;
}

}  // namespace

// A drawn finding wins even over a smaller hidden one. Where no drawn finding holds the point, a
// hidden one is taken, so a click still reaches a tooth whose class is switched off. hoverNameAt
// has no such second step and names drawn findings alone.
int findingAt(const QList<LayerEntry> &entries, const QPointF &point, const MultiLayerParameters &parameters)
{
    const int drawn = innermostAt(entries, point, [&](const LayerEntry &e) { return drawnClass(e.findingClass, parameters); });
    if (drawn >= 0)
        return drawn;
    return innermostAt(entries, point, [](const LayerEntry &) { return true; });
}

QString hoverNameAt(const QList<LayerEntry> &entries, const QPointF &point, const MultiLayerParameters &parameters)
{
    const int index = innermostAt(entries, point, [&](const LayerEntry &e) { return drawnClass(e.findingClass, parameters); });
    return index >= 0 ? entries[index].className : QString();
}

// The layers are borrowed and have to outlive the item; the hover label is owned and has no parent
// to free it, so the destructor does.
DentalFilmPixmapItem::DentalFilmPixmapItem(const QPixmap &film, LayerManager *layers)
    : QGraphicsPixmapItem(film), m_hoverLabel(new HoverLabel), m_layers(layers)
{
    m_hoverLabel->hide();
    setFlags(ItemIsMovable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
}

DentalFilmPixmapItem::~DentalFilmPixmapItem() { delete m_hoverLabel; }

DentalFilmPixmapItem::OverlayPassTally DentalFilmPixmapItem::overlayPassTally() { return overlayTally(); }

// The item is the timer's context, so nothing is called once it is gone. Calls are not merged: two
// requests emit twice.
void DentalFilmPixmapItem::emitItemMovedLater(int ms)
{
    QTimer::singleShot(ms, this, [this] { emitItemMoved(); });
}

const QImage &DentalFilmPixmapItem::overlay(const MultiLayerParameters &parameters)
{
    return m_overlay.image(pixmap().size(), m_layers->entries, parameters);
}

namespace {

bool drawPartInPass(FindingsOverlay &overlay, const QSize &film, const QList<LayerEntry> &entries,
                    const MultiLayerParameters &parameters)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Off the GUI thread there is no pass to share, so the call gets a full part of its own.
    if (!app || QThread::currentThread() != app->thread())
        return overlay.drawSome(film, entries, parameters, DentalFilmPixmapItem::OverlayPartMs);
    OverlayPass &pass = overlayPass();
    if (!pass.open) {
        // Posted now, it comes at the start of the next pass, before the parts asked for in this one.
        pass = OverlayPass();
        pass.open = true;
        QMetaObject::invokeMethod(app, [] { overlayPass().open = false; }, Qt::QueuedConnection);
    }
    QElapsedTimer clock;
    clock.start();
    // The budget is what the pass has left. At 0 or less nothing is drawn and the answer is false,
    // unless the overlay is already whole, so the caller asks again in a later pass.
    const bool whole =
        overlay.drawSome(film, entries, parameters, int(DentalFilmPixmapItem::OverlayPartMs - pass.spentMs));
    pass.spentMs += clock.elapsed();
    return whole;
}

}  // namespace

// With inLoopPass the call shares its time with the other drawings of the pass; without it, it
// gets a whole part whatever they have used.
bool DentalFilmPixmapItem::drawOverlayPart(const MultiLayerParameters &parameters, bool inLoopPass)
{
    if (inLoopPass)
        return drawPartInPass(m_overlay, pixmap().size(), m_layers->entries, parameters);
    return m_overlay.drawSome(pixmap().size(), m_layers->entries, parameters, OverlayPartMs);
}

// Draws no finding, but when the findings or looks have changed it does set up a new, still empty
// drawing for the next part to fill.
bool DentalFilmPixmapItem::overlayWhole(const MultiLayerParameters &parameters)
{
    return m_overlay.drawSome(pixmap().size(), m_layers->entries, parameters, 0);
}

void DentalFilmPixmapItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    QGraphicsPixmapItem::paint(painter, option, widget);
    const MultiLayerParameters &parameters = MultiLayerParameters::instance();
    if (parameters.showOriginImage)
        return;
    // A large overlay is drawn a part a paint, the part drawn so far shown meanwhile.
    if (!drawOverlayPart(parameters, true))
        QTimer::singleShot(1, this, [this] { update(); });
    const QImage &findings = m_overlay.current();
    if (findings.isNull())
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Shrunk on screen, the overlay is first scaled down as a whole, so that thin strokes keep
    // their share of every screen pixel.
    const QTransform &toScreen = painter->worldTransform();
    // The root of the determinant gives the scale whatever the turn: both sides halved make 0.25,
    // so 0.5. abs drops the negative sign that a mirror brings.
    const double scale = std::sqrt(std::abs(toScreen.determinant()));
    const QRectF target(QPointF(0, 0), QSizeF(findings.size()));
    // At scale 0.5 a 1600 x 1200 overlay is first scaled to 800 x 600 and then drawn over the same
    // film-sized target. expandedTo keeps a very small film from asking for an image without
    // pixels.
    if (scale < 0.75 && scale > 0 && !m_overlay.drawing()) {
        const QSize size = (QSizeF(findings.size()) * scale).toSize().expandedTo(QSize(1, 1));
        painter->drawImage(target, m_overlay.scaled(size));
    } else {
        painter->drawImage(target, findings);
    }
    painter->restore();
}

void DentalFilmPixmapItem::hoverEnterEvent(QGraphicsSceneHoverEvent *)
{
    setCursor(Qt::PointingHandCursor);
}

void DentalFilmPixmapItem::hoverLeaveEvent(QGraphicsSceneHoverEvent *)
{
    setCursor(Qt::ArrowCursor);
    m_hoverLabel->hide();
}

void DentalFilmPixmapItem::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    // event->pos() is in the item's own coordinates, which are film pixels as the outlines are, so
    // zoom, turn and mirror need no handling here.
    const QString name = hoverNameAt(m_layers->entries, event->pos(), MultiLayerParameters::instance());
    const QList<QGraphicsView *> views = scene() ? scene()->views() : QList<QGraphicsView *>();
    if (name.isEmpty() || views.isEmpty()) {
        m_hoverLabel->hide();
        return;
    }
    QGraphicsView *view = views.first();
    const QPoint g = view->viewport()->mapToGlobal(view->mapFromScene(event->scenePos()));
    m_hoverLabel->setText(name);
    // Set 30 pixels aside and up, so the label does not cover the point it names. The position is
    // a global one, hence the way through the viewport above.
    m_hoverLabel->move(g.x() + 30, g.y() - 30);
    m_hoverLabel->adjustSize();
    m_hoverLabel->show();
}

void DentalFilmPixmapItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // Kept in film pixels. ImageViewer::selectAtPressPoint() tests this point on release, so after
    // a drag the finding that was pressed is selected, not what lies under the release. It also
    // becomes the anchor of a tooth that has none when its label changes.
    m_pressPoint = event->pos().toPoint();
    emitItemMoved();
    QGraphicsPixmapItem::mousePressEvent(event);
}

void DentalFilmPixmapItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    emitItemMoved();
    QGraphicsPixmapItem::mouseReleaseEvent(event);
}

// A null anchor, QPoint(0, 0), means not placed yet. Such a tooth takes the last press point and
// keeps it from then on; a placed tooth keeps its anchor and gets new texts.
void DentalFilmPixmapItem::updateToothLabel(int tooth)
{
    auto found = anchors.find(tooth);
    QPoint anchor;
    if (found == anchors.end() || found->second.isNull()) {
        anchor = m_pressPoint;
        anchors[tooth] = anchor;
    } else {
        anchor = found->second;
    }
    setCaptionTexts(anchor, tooth);
    update();
}

void DentalFilmPixmapItem::setCaptionTexts(const QPoint &anchor, int tooth)
{
    const QMap<int, ToothFindings> &teeth = ToothProblemStore::instance().teeth();
    const auto record = teeth.constFind(tooth);
    setCaptionTexts(anchor, record != teeth.constEnd() ? &*record : nullptr);
}

// Texts are keyed by the anchor point, not by the tooth, so teeth need different anchors to show a
// text each. Without a record the problem text is left empty, which the drawing skips.
void DentalFilmPixmapItem::setCaptionTexts(const QPoint &anchor, const ToothFindings *record)
{
    if (!record) {
        problemTexts[anchor] = QString();
        customTexts.erase(anchor);
        return;
    }
    problemTexts[anchor] = record->problems.join(QLatin1Char(','));
    // Nearly every tooth has no label of its own: only those that have keep a text.
    if (record->customLabels.isEmpty())
        customTexts.erase(anchor);
    else
        customTexts[anchor] = record->customLabels.join(QLatin1Char(','));
}

// Gives tooth the anchor of from, so the caption stays at the finding when its tooth is
// renumbered. With 11 at (50, 40) and 36 at (300, 200), taking over from 36 removes the texts at
// (50, 40), puts 11 at (300, 200) and drops the anchor of 36. The texts at the former point stay
// if another tooth is anchored there.
void DentalFilmPixmapItem::takeOverAnchor(int tooth, int from)
{
    const auto own = anchors.find(tooth);
    if (own != anchors.end() && !own->second.isNull()) {
        const QPoint former = own->second;
        bool shared = false;
        for (const auto &anchor : anchors)
            shared = shared || (anchor.first != tooth && anchor.second == former);
        if (!shared) {
            problemTexts.erase(former);
            customTexts.erase(former);
        }
    }
    const auto source = anchors.find(from);
    // Inserting into a std::map leaves source valid. If from had no anchor, tooth gets the null
    // point, and updateToothLabel() then uses the press point.
    anchors[tooth] = source != anchors.end() ? source->second : QPoint();
    anchors.erase(from);
}

// The points of the kept teeth are gathered before a text is erased, since a kept tooth may share
// its point with one that goes.
void DentalFilmPixmapItem::keepAnchorsOf(const std::unordered_set<int> &teeth)
{
    std::set<QPoint, PointOrder> held;
    for (auto anchor = anchors.begin(); anchor != anchors.end();) {
        if (!teeth.count(anchor->first)) {
            anchor = anchors.erase(anchor);
            continue;
        }
        held.insert(anchor->second);
        ++anchor;
    }
    for (CaptionMap *texts : {&problemTexts, &customTexts}) {
        for (auto text = texts->begin(); text != texts->end();)
            text = held.count(text->first) ? std::next(text) : texts->erase(text);
    }
}

ImageViewer::ImageViewer(QWidget *parent, const QString &imagePath, LayerManager *layers, bool captionsInSteps)
    : QGraphicsView(parent),
      m_captionFont(appFont(16, true)),
      m_layers(layers),
      m_hoverCard(new HoverWidget(this)),
      m_hoverMenu(new HoverMenu(this)),
      m_hoverNote(new HoverNote(this)),
      m_scene(new QGraphicsScene(this)),
      m_item(new DentalFilmPixmapItem(QPixmap(imagePath), layers)),
      m_captionsNote(new QLabel(this))
{
    m_captionsNote->setObjectName(QStringLiteral("captionsLeftOutNote"));
    m_captionsNote->setFont(appFont(16, true));
    m_captionsNote->setAlignment(Qt::AlignCenter);
    m_captionsNote->hide();
    // paintEvent draws the captions over the viewport, outside the scene. The scene knows nothing
    // of their area, so partial updates would leave pieces of them behind when the film moves.
    setViewportUpdateMode(FullViewportUpdate);
    setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setTransformationAnchor(AnchorViewCenter);
    setResizeAnchor(AnchorViewCenter);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, QColor(22, 24, 28));
    setPalette(palette);
    setAutoFillBackground(true);
    setScene(m_scene);
    connect(m_item, &DentalFilmPixmapItem::itemMoved, this, &ImageViewer::onItemMoved);

    connect(m_hoverMenu, &HoverMenu::labelClicked, this, &ImageViewer::onLabelClicked);
    connect(m_hoverNote, &HoverNote::markButtonClicked, this, &ImageViewer::onMarkButtonClicked);
    connect(m_hoverNote, &HoverNote::labelCloseClicked, this, &ImageViewer::onCustomLabelCloseClicked);
    connect(m_hoverCard, &HoverWidget::labelCloseClicked, this, &ImageViewer::onLabelCloseClicked);
    connect(m_hoverCard, &HoverWidget::updateProblem, this, &ImageViewer::toothLabelChange);
    connect(m_hoverCard, &HoverWidget::updateProblem, m_hoverMenu, &HoverMenu::updateMenu);
    // The menu is placed at y - 50 and the note at y + 50 in the same place beside the card, each
    // at least 120 high, so both together would overlap. Showing one therefore hides the other.
    connect(m_hoverCard, &HoverWidget::menuWidgetClicked, this, [this] {
        m_hoverMenu->setVisible(!m_hoverMenu->isVisible());
        m_hoverNote->hide();
    });
    connect(m_hoverCard, &HoverWidget::noteWidgetClicked, this, [this] {
        m_hoverNote->setVisible(!m_hoverNote->isVisible());
        m_hoverMenu->hide();
    });
    connect(m_hoverCard, &HoverWidget::setToothPosition, this, &ImageViewer::onToothPosChange);
    m_hoverMenu->setMinimumHeight(120);
    m_hoverMenu->setFixedWidth(295);
    m_hoverNote->setMinimumHeight(120);
    m_hoverNote->setFixedWidth(285);
    m_hoverCard->setMinimumSize(200, 50);
    m_hoverCard->setFixedWidth(285);
    m_hoverCard->hide();
    m_hoverMenu->hide();
    m_hoverNote->hide();

    m_scene->addItem(m_item);
    m_scene->setSceneRect(rect());
    const QRectF bounds = m_item->boundingRect();
    // An image that could not be loaded has empty bounds: no zoom is worked out, which would
    // divide by zero, and no captions are placed. A 1600 x 1200 film starts at min(0.5, 0.667) =
    // 0.5, until fitInto() sets the zoom for the real size.
    if (bounds.width() > 0 && bounds.height() > 0) {
        m_zoom = std::min(800 / bounds.width(), 800 / bounds.height());
        centerOn(mapToScene(viewport()->rect().center()));
        setTransform(QTransform::fromScale(m_zoom, m_zoom));
        // In steps the constructor places nothing itself: the owner has to call
        // placeSomeToothLabels() until it returns false.
        if (captionsInSteps)
            beginPlacingToothLabels();
        else
            placeToothLabels();
        m_item->emitItemMovedLater(1000);
    }
}

// Finishes the overlay in this call if parts are still open. The picture has the film's own
// resolution, without zoom, turn or captions, and holds the findings even while showOriginImage
// hides them on screen.
QPixmap ImageViewer::grabAnnotatedImage() const
{
    return renderAnnotated(m_item->pixmap(), m_item->overlay(MultiLayerParameters::instance()));
}

int ImageViewer::leftOutFindings() const { return ::leftOutFindings(m_layers->entries); }

namespace {

// Counts the AnnotatedCopy objects alive, through their constructor and destructor. Their copying
// is deleted, as a copied object would be counted down without having been counted up.
int copiesDrawn = 0;

// The film and its findings as they were asked for, drawn on a part a turn of their own.
struct AnnotatedCopy {
    AnnotatedCopy() { ++copiesDrawn; }
    ~AnnotatedCopy() { --copiesDrawn; }
    AnnotatedCopy(const AnnotatedCopy &) = delete;
    AnnotatedCopy &operator=(const AnnotatedCopy &) = delete;
    QPixmap film;
    QList<LayerEntry> entries;
    MultiLayerParameters parameters;
    FindingsOverlay overlay;
};

// One turn of the work: draws a part, then either hands over the picture or asks for another turn.
// The queued lambda holds the copy, so if the context object dies the copy is freed with it and
// then is not called.
void drawCopyOn(const QPointer<QObject> &alive, const std::shared_ptr<AnnotatedCopy> &copy,
                std::function<void(const QPixmap &)> then)
{
    if (!alive)
        return;
    if (drawPartInPass(copy->overlay, copy->film.size(), copy->entries, copy->parameters)) {
        then(renderAnnotated(copy->film, copy->overlay.current()));
        return;
    }
    QTimer::singleShot(1, alive, [alive, copy, then = std::move(then)]() mutable {
        drawCopyOn(alive, copy, std::move(then));
    });
}

}  // namespace

int ImageViewer::copiesBeingDrawn() { return copiesDrawn; }

// May call then before it returns, when the overlay is whole or becomes so in this part, or else
// in a later turn. What then relies on has to be set up before the call, as
// saveAnnotatedImageWhenDrawn does with its asked work.
void ImageViewer::whenAnnotated(QObject *context, std::function<void(const QPixmap &)> then)
{
    if (m_item->drawOverlayPart(MultiLayerParameters::instance(), true)) {
        then(grabAnnotatedImage());
        return;
    }
    // The findings and looks of now, on a copy: a newer analysis or look meanwhile changes
    // nothing of this film.
    auto copy = std::make_shared<AnnotatedCopy>();
    copy->film = m_item->pixmap();
    copy->entries = m_layers->entries;
    copy->parameters = MultiLayerParameters::instance();
    const QPointer<QObject> alive(context);
    QTimer::singleShot(1, context, [alive, copy, then = std::move(then)]() mutable {
        drawCopyOn(alive, copy, std::move(then));
    });
}

// Draws, encodes and writes before it returns, so it holds the calling thread for all three.
bool ImageViewer::saveAnnotatedImage(const QString &path, QString *reason) const
{
    return writeAnnotatedImage(grabAnnotatedImage(), path, reason);
}

void ImageViewer::saveAnnotatedImageWhenDrawn(const QString &path)
{
    // Asked work: a close meanwhile waits for it or says it was not made.
    const int asked =
        AskedWork::instance().begin(::translate(QStringLiteral("MainWindow"), QStringLiteral("Image %1")).arg(path));
    whenAnnotated(this, [this, path, asked](const QPixmap &image) {
        // False when the work was given up while the overlay was being drawn: no file is written
        // then.
        if (!AskedWork::instance().take(asked))
            return;
        // Encoded here, written on the writer's thread: a slow disk never holds the window, and a
        // close waits for the write as for any asked work.
        const QPointer<ImageViewer> viewer(this);
        // Once take() has succeeded, a failed encoding and a finished write both end here, because
        // AskedWork does not become idle until done() is called. A failure is told first and the
        // work closed after. The QPointer is there because the view may be gone when the write
        // ends.
        const auto told = [viewer, asked](bool written, const QString &reason) {
            if (!written)
                showClientMessage(viewer.data(), ::translate(QStringLiteral("ImageViewer"), QStringLiteral("Save Image")),
                                  ::translate(QStringLiteral("ImageViewer"), QStringLiteral("The image could not be written: ")) +
                                      reason,
                                  ::translate(QStringLiteral("ExportToPDF"), QStringLiteral("OK")));
            AskedWork::instance().done(asked);
        };
        QByteArray bytes;
        if (!encodeAnnotatedImage(image, path, &bytes)) {
            told(false, QString());
            return;
        }
        writeAside(path, bytes, told);
    });
}

// The path's suffix picks the format, so a name ending in .jpg is encoded as JPEG. A null image or
// a suffix Qt cannot write gives false before the disk is touched.
static bool encodeAnnotatedImage(const QPixmap &image, const QString &path, QByteArray *bytes)
{
    QBuffer buffer(bytes);
    buffer.open(QIODevice::WriteOnly);
    return !image.isNull() && image.save(&buffer, QFileInfo(path).suffix().toLatin1().constData()) && !bytes->isEmpty();
}

static bool writeAnnotatedImage(const QPixmap &image, const QString &path, QString *reason)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, QFileInfo(path).suffix().toLatin1().constData()) || bytes.isEmpty()) {
        if (reason)
            reason->clear();
        return false;
    }
    return quillon::platform::writeWholeFile(path, bytes, reason);
}

// Puts the film's centre on the scene's origin and takes the smaller of the two ratios, so that
// both sides fit: 1600 x 1200 into 1000 x 800 gives min(0.625, 0.667) = 0.625. turn() and mirror()
// work about the film's centre, so they leave this position valid.
void ImageViewer::fitInto(const QSize &available)
{
    const QRectF bounds = m_item->boundingRect();
    if (bounds.width() <= 0 || bounds.height() <= 0)
        return;
    m_item->setPos(-bounds.width() / 2, -bounds.height() / 2);
    m_zoom = std::min(available.width() / bounds.width(), available.height() / bounds.height());
    setTransform(QTransform::fromScale(m_zoom, m_zoom));
    m_item->emitItemMoved();
}

// m_zoom has to be set beforehand. The captions are mapped again 100 ms later and stand at their
// former places until then.
void ImageViewer::applyZoom(const QPointF &centre)
{
    centerOn(centre);
    setTransform(QTransform::fromScale(m_zoom, m_zoom));
    m_item->emitItemMovedLater(100);
}

void ImageViewer::onEnlargeClicked()
{
    if (m_zoom < 5.0)
        m_zoom += 0.1;
    if (m_zoom > 0.2 && m_zoom < 4.0)
        applyZoom(mapToScene(viewport()->rect().center()));
}

void ImageViewer::onShrinkClicked()
{
    if (m_zoom > 0.2)
        m_zoom -= 0.1;
    applyZoom(mapToScene(viewport()->rect().center()));
}

void ImageViewer::wheelEvent(QWheelEvent *event)
{
    if (event->angleDelta().y() > 0) {
        if (m_zoom < 5.0)
            m_zoom += 0.1;
    } else if (m_zoom > 0.2) {
        m_zoom -= 0.1;
    }
    if (m_zoom > 0.2 && m_zoom < 4.0) {
        // Mapped before the new transform is set, since the pointer's position belongs to the zoom
        // the user still sees.
        centerOn(mapToScene(event->position().toPoint()));
        setTransform(QTransform::fromScale(m_zoom, m_zoom));
    }
    m_item->emitItemMovedLater(100);
    event->accept();
}

// The two translations make the film's centre the pivot. The rotation is applied before the
// transform already there, and a mirror in that transform reverses its sense, so the sign is
// flipped for a mirrored film and a left turn looks like one either way.
void ImageViewer::turn(double degrees)
{
    const QPointF c = m_item->boundingRect().center();
    QTransform t = m_item->transform();
    t.translate(c.x(), c.y());
    t.rotate(m_mirrored ? -degrees : degrees);
    t.translate(-c.x(), -c.y());
    m_item->setTransform(t);
    m_item->emitItemMovedLater(100);
}

void ImageViewer::mirror(double sx, double sy)
{
    // Toggled, not set: a second mirror, along either axis, restores the sense of rotation, as a
    // horizontal and a vertical one together equal a turn by 180 degrees.
    m_mirrored = !m_mirrored;
    const QRectF bounds = m_item->boundingRect();
    QTransform t = m_item->transform();
    t.translate(bounds.width() / 2, bounds.height() / 2);
    t.scale(sx, sy);
    t.translate(-bounds.width() / 2, -bounds.height() / 2);
    m_item->setTransform(t);
    m_item->emitItemMovedLater(100);
}

void ImageViewer::onLeftTurnClicked() { turn(-90); }
void ImageViewer::onRightTurnClicked() { turn(90); }
void ImageViewer::onHorizontalMirrorClicked() { mirror(-1, 1); }
void ImageViewer::onVerticalMirrorClicked() { mirror(1, -1); }

void ImageViewer::onResetClicked()
{
    // CenterShowWidget answers this signal by fitting the film again.
    emit requestResize();
    // Has to go together with the transform; left true, it would make turn() go the wrong way on
    // the film that is no longer mirrored.
    m_mirrored = false;
    m_item->setTransform(QTransform());
    m_item->emitItemMovedLater(100);
}

void ImageViewer::onDownloadClicked()
{
    const QString path = QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save Image"), QString(),
                                                      QStringLiteral("Images (*.png *.jpg *.bmp)"));
    if (!path.isEmpty())
        saveAnnotatedImageWhenDrawn(path);
}

void ImageViewer::hideHover()
{
    m_hoverCard->hide();
    m_hoverMenu->hide();
    m_hoverNote->hide();
}

// The index points into m_layers->entries and holds only as long as the list does, so
// onToothPosChange checks its range before using it.
void ImageViewer::selectAtPressPoint()
{
    const int index = findingAt(m_layers->entries, m_item->pressPoint(), MultiLayerParameters::instance());
    m_currentFinding = index >= 0 ? index : NoSelection;
    m_currentTooth = index >= 0 ? m_layers->entries[index].toothPos : NoSelection;
}

void ImageViewer::mouseReleaseEvent(QMouseEvent *event)
{
    if (filmOnViewport(this, m_item).containsPoint(event->pos(), Qt::OddEvenFill)) {
        // The film item has stored the press point at the press, so the selection can be made
        // before the base class passes the release on to the item.
        selectAtPressPoint();
        if (m_currentTooth == NoSelection) {
            m_hoverCard->hide();
        } else {
            const QScreen *screen = QGuiApplication::screenAt(event->globalPos());
            if (!screen)
                screen = QGuiApplication::primaryScreen();
            showHoverCards(event->globalPos(), screen ? screen->geometry().width() : 0);
        }
    } else {
        m_hoverCard->hide();
    }
    m_hoverMenu->hide();
    m_hoverNote->hide();
    QGraphicsView::mouseReleaseEvent(event);
}

// With a screenWidth of 1920, a card of 285 and a menu of 295: at x = 1000 the card stands at 1000
// and the menu at 1285. At x = 1500 the card still fits, but 1500 + 285 + 295 = 2080 does not, so
// the menu goes to 1215. At x = 1700 the card moves to 1415 and the menu to 1120.
void ImageViewer::showHoverCards(const QPoint &g, int screenWidth)
{
    const int x = g.x(), y = g.y();
    const int w = m_hoverCard->width(), m = m_hoverMenu->width(), n = m_hoverNote->width();
    const bool cardLeft = x + w > screenWidth;
    m_hoverCard->move(cardLeft ? x - w : x, y - 60);
    m_hoverCard->setLeftOfPoint(cardLeft);
    m_hoverCard->show();
    const int tooth = m_currentTooth;
    m_hoverCard->setTooth(tooth);
    // The tooth is captured by value, so the delayed update fills the card for the tooth that was
    // clicked, even if m_currentTooth changes within the 100 ms.
    QTimer::singleShot(100, this, [this, tooth] { m_hoverCard->updateProblems(tooth); });
    if (x + w + m > screenWidth) {
        m_hoverMenu->move(cardLeft ? x - w - m : x - w, y - 50);
        m_hoverNote->move(cardLeft ? x - w - n : x - w, y + 50);
        m_hoverMenu->setLeftOfPoint(true);
        m_hoverNote->setLeftOfPoint(true);
    } else {
        m_hoverMenu->move(x + w, y - 50);
        m_hoverNote->move(x + w, y + 50);
        m_hoverMenu->setLeftOfPoint(false);
        m_hoverNote->setLeftOfPoint(false);
    }
    QTimer::singleShot(100, this, [this, tooth] { m_hoverMenu->updateMenu(tooth); });
    QTimer::singleShot(100, this, [this, tooth] { m_hoverNote->updateHoverNote(tooth); });
}

void ImageViewer::placeToothLabels()
{
    beginPlacingToothLabels();
    while (placeSomeToothLabels(std::numeric_limits<int>::max())) {
    }
}

void ImageViewer::beginPlacingToothLabels()
{
    // The anchors so far, kept as points so that each finding looks its centre up at once.
    m_placing = std::make_unique<CaptionPlacing>();
    for (const auto &anchor : m_item->anchors)
        m_placing->taken.insert(anchor.second);
}

// Takes up to count findings from where the last call stopped and returns whether some remain.
// When no placing was begun, or it has ended, the answer is false and nothing changes.
bool ImageViewer::placeSomeToothLabels(int count)
{
    if (!m_placing)
        return false;
    // A tooth without an anchor takes its first finding's centre (one pixel on when taken); its
    // texts are set once, however many findings it has.
    std::map<int, QPoint> &anchors = m_item->anchors;
    const QList<LayerEntry> &entries = m_layers->entries;
    // Compares what remains with count instead of adding first, since next + count could overflow
    // with the limit placeToothLabels() passes. With 1000 entries, next 300 and count 500: 700 >
    // 500, so end is 800.
    const int end = entries.size() - m_placing->next > count ? m_placing->next + count : entries.size();
    for (int i = m_placing->next; i < end; ++i) {
        const LayerEntry &entry = entries[i];
        // The insert stands last on purpose: a finding of class 0 or without an outline does not
        // mark its tooth as placed, and a later finding of the tooth can still give the anchor.
        if (entry.findingClass == 0 || entry.outline.isEmpty() || !m_placing->placed.insert(entry.toothPos).second)
            continue;
        auto found = anchors.lower_bound(entry.toothPos);
        if (found == anchors.end() || found->first != entry.toothPos)
            found = anchors.emplace_hint(found, entry.toothPos, QPoint());
        if (found->second.isNull()) {
            const QPoint c = entry.outline.bounds().center().toPoint();
            // Captions are keyed by point, so a second tooth centred on (100, 80) goes to (101,
            // 81) and does not overwrite the text of the first.
            found->second = m_placing->taken.count(c) ? c + QPoint(1, 1) : c;
            m_placing->taken.insert(found->second);
        }
        m_item->setCaptionTexts(found->second, entry.toothPos);
    }
    m_placing->next = end;
    m_item->update();
    if (end < entries.size())
        return true;
    m_placing.reset();
    return false;
}

void ImageViewer::refreshToothLabels()
{
    // Every tooth of the store gets its texts at its anchor, one without an anchor that has
    // texts at the null point. The store and the anchors are both ordered by number: one walk through both.
    m_item->setPressPoint(QPoint());
    std::map<int, QPoint> &anchors = m_item->anchors;
    auto anchor = anchors.begin();
    const QMap<int, ToothFindings> &teeth = ToothProblemStore::instance().teeth();
    for (auto tooth = teeth.constBegin(); tooth != teeth.constEnd(); ++tooth) {
        // Steps over anchors whose tooth is not in the store; their texts stay as they are. With
        // anchors 11 and 36 and a store of 11, 21 and 36, tooth 21 is inserted before 36 if it has
        // something to say, and the walk goes on from there to 36.
        while (anchor != anchors.end() && anchor->first < tooth.key())
            ++anchor;
        if (anchor == anchors.end() || anchor->first != tooth.key()) {
            // A tooth with nothing to say gets no anchor, as when the findings were first set.
            if (tooth->problems.isEmpty() && tooth->customLabels.isEmpty())
                continue;
            anchor = anchors.emplace_hint(anchor, tooth.key(), QPoint());
        }
        m_item->setCaptionTexts(anchor->second, &*tooth);
    }
    m_item->update();
    remapCaptions();
}

// Joins the way from film to viewport into one transform. The full caption maps are merely marked
// stale and built when asked for, while the captions to draw are chosen now, since paintEvent
// reads those lists and works out no positions itself.
void ImageViewer::remapCaptions()
{
    m_captionsTransform = m_item->sceneTransform() * viewportTransform();
    m_captionMapsValid = false;
    chooseDrawnCaptions();
    viewport()->update();
}

namespace {

// Custom texts are empty for nearly every tooth: those are not drawn, nor kept.
CaptionMap mappedCaptions(const CaptionMap &texts, const QTransform &transform, bool keepEmpty)
{
    CaptionMap mapped;
    for (const auto &text : texts) {
        // Different film points can round to one pixel when the film is shrunk: at scale 0.25,
        // (100, 80) and (101, 81) both become (25, 20), and the later text replaces the earlier.
        // The lists chooseDrawnCaptions() makes keep both.
        if (keepEmpty || !text.second.isEmpty())
            mapped[transform.map(QPointF(text.first)).toPoint()] = text.second;
    }
    return mapped;
}

}  // namespace

const CaptionMap &ImageViewer::problemCaptions() const
{
    // Fills both maps together, on which customCaptions() relies when it calls this and drops the
    // result.
    if (!m_captionMapsValid) {
        m_problemCaptions = mappedCaptions(m_item->problemTexts, m_captionsTransform, true);
        m_customCaptions = mappedCaptions(m_item->customTexts, m_captionsTransform, false);
        m_captionMapsValid = true;
    }
    return m_problemCaptions;
}

const CaptionMap &ImageViewer::customCaptions() const
{
    (void)problemCaptions();
    return m_customCaptions;
}

// Lifts a tooth's custom text 60 viewport pixels above its problem text, at whatever zoom, so that
// the two do not start at the same point.
QPoint ImageViewer::captionShift(bool custom) const
{
    return custom ? m_item->boundingRect().topLeft().toPoint() - QPoint(0, 60) : QPoint();
}

void ImageViewer::chooseDrawnCaptions()
{
    // Captions over the view, plate and all (at most 250 wide and a few lines high), the first
    // of each kind within the budget; the teeth of the others are counted and said.
    m_drawnProblem.clear();
    m_drawnCustom.clear();
    // Without annotations none is drawn, nor chosen.
    if (!MultiLayerParameters::instance().showAnnotation) {
        m_captionsNote->hide();
        return;
    }
    // A caption's position is its upper left corner, so the margin is wide on the left and above,
    // where a plate that starts outside can still reach into the view. To the right and below, the
    // plate's 10 pixel border is all that can reach back.
    const QRect view = viewport()->rect().adjusted(-280, -200, 20, 20);
    // Keyed by film point, which both kinds of text share for one tooth, so a tooth with both
    // texts left out is counted once.
    std::set<QPoint, PointOrder> leftOut;
    const auto choose = [&](const CaptionMap &captions, bool custom, CaptionList &drawn) {
        drawn.clear();
        const QPoint shift = captionShift(custom);
        for (const auto &caption : captions) {
            if (caption.second.isEmpty())
                continue;
            const QPoint at = m_captionsTransform.map(QPointF(caption.first)).toPoint();
            if (!view.contains(at + shift))
                continue;
            // The budget holds for each kind on its own: problem texts that use it up take nothing
            // from the custom texts.
            if (int(drawn.size()) < MaxCaptions)
                drawn.emplace_back(at, caption.second);
            else
                leftOut.insert(caption.first);
        }
    };
    choose(m_item->problemTexts, false, m_drawnProblem);
    choose(m_item->customTexts, true, m_drawnCustom);
    const int count = int(leftOut.size());
    m_captionsNote->setVisible(count > 0);
    if (count == 0)
        return;
    m_captionsNote->setText(unlistedTeethText(QStringLiteral("ImageViewer"), count));
    m_captionsNote->adjustSize();
    // Over the bottom of the view, above the line of findings left out.
    m_captionsNote->move((width() - m_captionsNote->width()) / 2, height() - 60 - 2 * m_captionsNote->height());
    m_captionsNote->raise();
}

void ImageViewer::onItemMoved(QPointF) { remapCaptions(); }

// The film has to be painted first, as the captions lie over it. They are drawn in viewport
// pixels, so their text keeps its size when the film is zoomed.
void ImageViewer::paintEvent(QPaintEvent *event)
{
    QGraphicsView::paintEvent(event);
    if (!MultiLayerParameters::instance().showAnnotation)
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    drawCaptions(painter, m_drawnProblem, false);
    drawCaptions(painter, m_drawnCustom, true);
}

void ImageViewer::drawCaptions(QPainter &painter, const CaptionList &captions, bool custom)
{
    painter.setFont(m_captionFont);
    painter.setPen(custom ? QColor(244, 189, 24) : QColor(Qt::white));
    const QFontMetrics metrics(m_captionFont);
    const QPoint shift = captionShift(custom);
    for (const auto &caption : captions) {
        if (caption.second.isEmpty())
            continue;
        QString text = caption.second;
        text.remove(QLatin1Char('\n'));
        // A text 100 pixels wide gets a box of 115, one of 400 is wrapped at 250. The box starts
        // with height 0, and boundingRect gives it the height the wrapped lines need.
        const int width = std::min(metrics.horizontalAdvance(text) + 15, 250);
        QRect r = metrics.boundingRect(QRect(0, 0, width, 0), Qt::TextWordWrap, text);
        r.moveTopLeft(caption.first + shift);
        QPainterPath plate;
        plate.addRoundedRect(r.adjusted(-10, -10, 10, 10), 15, 15);
        painter.fillPath(plate, QColor(0, 0, 0, 100));
        painter.drawText(r, custom ? Qt::TextWrapAnywhere : Qt::TextWordWrap, text);
    }
}

// The store has to be changed before this call, because updateToothLabel() reads the caption from
// it. The caption's text changes at once, the card and the menu follow after 100 ms, and
// toothLabelChange tells the listeners outside.
void ImageViewer::afterProblemChange()
{
    const int tooth = m_currentTooth;
    m_item->updateToothLabel(tooth);
    QTimer::singleShot(100, this, [this, tooth] { m_hoverCard->updateProblems(tooth); });
    QTimer::singleShot(100, this, [this, tooth] { m_hoverMenu->updateMenu(tooth); });
    m_item->emitItemMovedLater(100);
    emit toothLabelChange(tooth);
}

void ImageViewer::onLabelClicked(QString labelName)
{
    ToothProblemStore::instance().addProblem(m_currentTooth, labelName);
    afterProblemChange();
}

void ImageViewer::onLabelCloseClicked(QString labelName)
{
    ToothProblemStore::instance().removeProblem(m_currentTooth, labelName);
    afterProblemChange();
}

// Changes nothing in the store; it only reads the tooth's texts again for the caption.
void ImageViewer::onMarkButtonClicked()
{
    m_item->updateToothLabel(m_currentTooth);
    m_item->emitItemMovedLater(100);
}

void ImageViewer::onCustomLabelCloseClicked(QString labelName)
{
    const int tooth = m_currentTooth;
    ToothProblemStore::instance().removeCustomLabel(tooth, labelName);
    m_item->updateToothLabel(tooth);
    QTimer::singleShot(100, this, [this, tooth] { m_hoverNote->updateHoverNote(tooth); });
    m_item->emitItemMovedLater(100);
}

// Moves the whole tooth, not just the clicked finding: with three findings on 36 and 37 chosen,
// all three become 37. The anchor is taken over before the caption of the new number is set;
// otherwise that caption could stand at the tooth's former anchor or at the press point.
void ImageViewer::onToothPosChange(int pos)
{
    ToothProblemStore &store = ToothProblemStore::instance();
    const int tooth = m_currentTooth;
    // Read before they are cleared, since toothPosChanged hands them to its receivers further
    // down.
    const QStringList problems = store.problems(tooth);
    store.clearProblems(tooth);
    m_item->updateToothLabel(tooth);
    if (m_currentFinding >= 0 && m_currentFinding < m_layers->entries.size()) {
        // A copy is needed: the loop below overwrites the entry this number was read from.
        const int old = m_layers->entries[m_currentFinding].toothPos;
        for (LayerEntry &entry : m_layers->entries) {
            if (entry.toothPos == old)
                entry.toothPos = pos;
        }
        store.setMissing(old, true);
        emit m_layers->toothPosChanged(old, pos, problems);
    }
    for (const QString &label : store.customLabels(tooth)) {
        store.addCustomLabel(pos, label);
        store.removeCustomLabel(tooth, label);
    }
    m_item->takeOverAnchor(pos, tooth);
    m_currentTooth = pos;
    m_hoverCard->fillToothPositions();
    m_hoverCard->setTooth(pos);
    m_item->updateToothLabel(pos);
    m_hoverNote->updateHoverNote(pos);
    remapCaptions();
}

CenterShowWidget::CenterShowWidget(QWidget *parent, const QString &imagePath, const QList<int> &toothPositions,
                                   const QList<int> &classes, const QList<FindingOutline> &outlines,
                                   bool captionsInSteps)
    : QWidget(parent), m_layers(new LayerManager)
{
    // Has to come before the viewer is made, whose constructor places the tooth captions from this
    // list.
    m_layers->setDetections(toothPositions, classes, outlines);
    connect(m_layers, &LayerManager::toothPosChanged, this, &CenterShowWidget::toothPosChange);
    m_viewer = new ImageViewer(this, imagePath, m_layers, captionsInSteps);
    objectRegistry::enter(QStringLiteral("ImageViewer"), m_viewer);

    m_toolBar = new ToolBarWidget(this);
    m_toolBar->raise();
    connect(m_toolBar, &ToolBarWidget::leftTurn, m_viewer, &ImageViewer::onLeftTurnClicked);
    connect(m_toolBar, &ToolBarWidget::rightTurn, m_viewer, &ImageViewer::onRightTurnClicked);
    connect(m_toolBar, &ToolBarWidget::verticalMirror, m_viewer, &ImageViewer::onVerticalMirrorClicked);
    connect(m_toolBar, &ToolBarWidget::horizontalMirror, m_viewer, &ImageViewer::onHorizontalMirrorClicked);
    connect(m_toolBar, &ToolBarWidget::enlarge, m_viewer, &ImageViewer::onEnlargeClicked);
    connect(m_toolBar, &ToolBarWidget::shrink, m_viewer, &ImageViewer::onShrinkClicked);
    connect(m_toolBar, &ToolBarWidget::reset, m_viewer, &ImageViewer::onResetClicked);
    connect(m_toolBar, &ToolBarWidget::download, m_viewer, &ImageViewer::onDownloadClicked);
    // Besides its own action each tool closes the cards, which were placed for the film as it
    // stood. Qt calls slots in the order they were connected, so the action runs first.
    for (auto signal : {&ToolBarWidget::leftTurn, &ToolBarWidget::rightTurn, &ToolBarWidget::verticalMirror,
                        &ToolBarWidget::horizontalMirror, &ToolBarWidget::enlarge, &ToolBarWidget::shrink,
                        &ToolBarWidget::reset, &ToolBarWidget::download, &ToolBarWidget::hideHover})
        connect(m_toolBar, signal, m_viewer, &ImageViewer::hideHover);

    connect(m_viewer, &ImageViewer::toothLabelChange, this, &CenterShowWidget::toothLabelChange);
    connect(m_viewer, &ImageViewer::requestResize, this, &CenterShowWidget::onRequestResize);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_viewer);

    // A finding the film cannot show is said on the film, so that its tooth never reads as clear.
    m_leftOutNote = new QLabel(this);
    m_leftOutNote->setObjectName(QStringLiteral("leftOutNote"));
    m_leftOutNote->setFont(appFont(16, true));
    m_leftOutNote->setAlignment(Qt::AlignCenter);
    updateLeftOutNote();
}

// Has to be called whenever the entries are replaced. The text is set and the size adjusted before
// placing, since placeLeftOutNote() centres the note by its width.
void CenterShowWidget::updateLeftOutNote()
{
    const int leftOut = leftOutFindings(m_layers->entries);
    m_leftOutNote->setVisible(leftOut > 0);
    if (leftOut == 0)
        return;
    m_leftOutNote->setText(leftOutText(QStringLiteral("ImageViewer"), leftOut));
    m_leftOutNote->adjustSize();
    placeLeftOutNote();
    m_leftOutNote->raise();
}

void CenterShowWidget::placeLeftOutNote()
{
    // Under the film, between the side bar and the report panel that float over the view.
    const QRect area = rect();
    m_leftOutNote->move(area.center().x() - m_leftOutNote->width() / 2, area.bottom() - 20 - m_leftOutNote->height());
}

CenterShowWidget::~CenterShowWidget()
{
    // Another view may have been entered under this name since; its entry must not be removed.
    if (objectRegistry::lookUp(QStringLiteral("ImageViewer")) == m_viewer)
        objectRegistry::enter(QStringLiteral("ImageViewer"), nullptr);
    // The viewer and its film item hold plain pointers to the layers, so they go first. Left to
    // the QWidget destructor, the viewer would outlive the list it points to.
    delete m_viewer;
    delete m_layers;
}

void CenterShowWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QRect area = rect();
    m_toolBar->move((area.right() - m_toolBar->width() - 60) / 2, area.top() + 8);
    // Leaves 840 pixels of width and 200 of height free: a widget of 1840 x 1000 gives the film
    // 1000 x 800, in which a film of 1600 x 1200 is shown at 0.625.
    m_viewer->fitInto(QSize(width() - 400 - 440, height() - 200));
    placeLeftOutNote();
}

// Qt sends no resize event while the size stays the same, so one is sent by hand. sendEvent
// returns after resizeEvent has run, and the film is fitted by then.
void CenterShowWidget::onRequestResize()
{
    QResizeEvent event(size(), size());
    QApplication::sendEvent(this, &event);
}

// The overlay need not be dropped here: the next paint compares its key with the new looks and
// draws again only where they differ.
void CenterShowWidget::onMultiLayerParameChange()
{
    m_viewer->refreshToothLabels();
    m_viewer->filmItem()->update();
    m_viewer->viewport()->update();
}

void CenterShowWidget::onProblemUpdate(int tooth)
{
    m_viewer->hoverCard()->updateProblems(tooth);
    m_viewer->filmItem()->updateToothLabel(tooth);
    m_viewer->filmItem()->emitItemMoved();
}

void CenterShowWidget::hideHover() { m_viewer->hideHover(); }

void CenterShowWidget::clearDetections()
{
    // Many findings take long to free: a worker frees them, the view holds none at once.
    auto *gone = new QList<LayerEntry>;
    // The swap takes constant time and leaves the view an empty list; the worker is then the sole
    // owner of the old entries.
    gone->swap(m_layers->entries);
    QThreadPool::globalInstance()->start(QRunnable::create([gone] { delete gone; }));
    // Undoes turns and mirrors and fits the film again. The anchors and captions of the former
    // teeth remain until endSettingDetections() sorts them out.
    m_viewer->onResetClicked();
    updateLeftOutNote();
}

// Does the whole sequence in one call. To spread it over turns, call beginSettingDetections(),
// then the viewer's placeSomeToothLabels() until it returns false, then endSettingDetections().
void CenterShowWidget::setDetections(const QList<int> &toothPositions, const QList<int> &classes,
                                     const QList<FindingOutline> &outlines)
{
    beginSettingDetections(toothPositions, classes, outlines);
    m_viewer->placeToothLabels();
    endSettingDetections();
}

void CenterShowWidget::beginSettingDetections(const QList<int> &toothPositions, const QList<int> &classes,
                                              const QList<FindingOutline> &outlines)
{
    m_layers->setDetections(toothPositions, classes, outlines);
    m_viewer->beginPlacingToothLabels();
}

void CenterShowWidget::endSettingDetections()
{
    // What no finding uses any more goes: the anchors of teeth that have none now (a repeat moved
    // them), and the captions at their points. The store's teeth get theirs again below.
    std::unordered_set<int> found;
    for (const LayerEntry &entry : m_layers->entries) {
        // The same test as in placeSomeToothLabels(), so an anchor stays exactly for those
        // findings that could have been given one.
        if (entry.findingClass != 0 && !entry.outline.isEmpty())
            found.insert(entry.toothPos);
    }
    for (auto tooth = ToothProblemStore::instance().teeth().constBegin();
         tooth != ToothProblemStore::instance().teeth().constEnd(); ++tooth) {
        if (!tooth->problems.isEmpty() || !tooth->customLabels.isEmpty())
            found.insert(tooth.key());
    }
    m_viewer->filmItem()->keepAnchorsOf(found);
    m_viewer->refreshToothLabels();
    m_viewer->filmItem()->customTexts.clear();
    m_viewer->filmItem()->update();
    // refreshToothLabels() has already chosen the captions to draw, custom texts included, so they
    // are chosen again now that those texts are cleared.
    m_viewer->remapCaptions();
    updateLeftOutNote();
}
