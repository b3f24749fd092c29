#pragma once
#include <functional>
// The film view: the analysed film in a graphics view that zooms, turns, mirrors and drags,
// the findings drawn over it, the hover cards a click opens and the tooth captions.
#include <QColor>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "FindingOutline.h"
#include "ToothProblemStore.h"

class HoverLabel;
class QLabel;
class HoverMenu;
class HoverNote;
class HoverWidget;
class ToolBarWidget;
struct MultiLayerParameters;

struct LayerEntry {
    int toothPos = 0;
    int findingClass = 0;
    FindingOutline outline;
    QString className;
    QString extra;
};

class LayerManager : public QObject
{
    Q_OBJECT
public:
    void setDetections(const QList<int> &toothPositions, const QList<int> &classes, const QList<FindingOutline> &outlines);
    QList<LayerEntry> entries;

signals:
    void toothPosChanged(int oldPos, int newPos, QStringList problems);
};

// Captions keyed by point, ordered by x and then y.
struct PointOrder {
    bool operator()(const QPoint &a, const QPoint &b) const
    {
        return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
    }
};
using CaptionMap = std::map<QPoint, QString, PointOrder>;

// The findings of entries drawn as the display parameters say onto a transparent picture of the
// film's size (premultiplied ARGB): each drawn finding's stroke, then its fill, in list order.
QImage findingsOverlay(const QSize &film, const QList<LayerEntry> &entries, const MultiLayerParameters &parameters);
// The findings drawn over what painter paints on, in film pixels, for a film of the size.
void drawFindings(QPainter &painter, const QSize &film, const QList<LayerEntry> &entries,
                  const MultiLayerParameters &parameters);
// The film with an overlay of its size drawn over it.
QPixmap renderAnnotated(const QPixmap &film, const QImage &overlay);
// Findings whose outline the reply gave but that cannot be shown.
int leftOutFindings(const QList<LayerEntry> &entries);

// The overlay of the findings last asked for, drawn anew only when the findings, the film's size
// or what the display parameters say of drawing change; and a copy scaled for the screen.
class FindingsOverlay
{
public:
    const QImage &image(const QSize &film, const QList<LayerEntry> &entries, const MultiLayerParameters &parameters);
    // Draws on for about budgetMs (at least one finding, none for a budget of 0); true once the
    // image is whole. Until then current() is the image drawn so far.
    bool drawSome(const QSize &film, const QList<LayerEntry> &entries, const MultiLayerParameters &parameters,
                  int budgetMs);
    // The whole image, or the one being drawn so far.
    const QImage &current() const { return m_drawing ? m_drawing->image : m_image; }
    bool drawing() const { return bool(m_drawing); }
    // The last image smoothly scaled to size (each film pixel's share kept), kept for that size.
    const QImage &scaled(const QSize &size);
    // Times the overlay was drawn.
    int drawings() const { return m_drawings; }
    // The calls to drawSome that drew the last whole image.
    int partsOfLastDrawing() const { return m_partsOfLast; }

private:
    struct Key {
        QSize film;
        std::vector<std::pair<const void *, int>> findings;
        QMap<int, bool> visible;
        QMap<int, int> alpha;
        QMap<int, QColor> colour;
        bool outline = false;
        bool structure = false;
        bool operator==(const Key &other) const;
    };
    static Key keyOf(const QSize &film, const QList<LayerEntry> &entries, const MultiLayerParameters &parameters);
    struct Drawing {
        Key key;
        QImage image;
        int next = 0;
        int parts = 0;
    };
    std::unique_ptr<Drawing> m_drawing;
    Key m_key;
    bool m_valid = false;
    QImage m_image;
    QImage m_scaled;
    int m_drawings = 0;
    int m_partsOfLast = 0;
};
// Where findings lie inside one another, hover and click take the innermost one (the smallest
// area; of equal ones the later, drawn on top), so both name the same finding.
// Index of the innermost drawn-class entry whose outline contains the point; where none does,
// the innermost of all entries (hidden and class 0 ones can still be clicked); -1 for none.
int findingAt(const QList<LayerEntry> &entries, const QPointF &point, const MultiLayerParameters &parameters);
// Class name of the innermost drawn-class entry whose outline contains the point, "" for none.
QString hoverNameAt(const QList<LayerEntry> &entries, const QPointF &point, const MultiLayerParameters &parameters);

class DentalFilmPixmapItem : public QObject, public QGraphicsPixmapItem
{
    Q_OBJECT
public:
    DentalFilmPixmapItem(const QPixmap &film, LayerManager *layers);
    ~DentalFilmPixmapItem() override;

    HoverLabel *hoverLabel() const { return m_hoverLabel; }
    QPoint pressPoint() const { return m_pressPoint; }
    void setPressPoint(const QPoint &point) { m_pressPoint = point; }
    void updateToothLabel(int tooth);
    // The caption texts at anchor: tooth's problems and its own labels, as the store has them.
    void setCaptionTexts(const QPoint &anchor, int tooth);
    void setCaptionTexts(const QPoint &anchor, const ToothFindings *record);  // none: no texts
    // Gives tooth the anchor of another; texts at its own former anchor are cleared.
    void takeOverAnchor(int tooth, int from);
    // Only the anchors of teeth stay, and only the texts at the points those hold.
    void keepAnchorsOf(const std::unordered_set<int> &teeth);

    std::map<int, QPoint> anchors;
    CaptionMap problemTexts;
    CaptionMap customTexts;

    void emitItemMoved() { emit itemMoved(scenePos()); }
    void emitItemMovedLater(int ms);
    // The findings over the film as the display parameters say now.
    const QImage &overlay(const MultiLayerParameters &parameters);
    // The time one turn of the event loop gives the overlay's drawing.
    static constexpr int OverlayPartMs = 40;
    // Draws on at the overlay for one part; true once it is whole. In a pass of the event loop
    // (inLoopPass), the part is what is left of the pass's one part that every overlay shares:
    // none when other drawing took it, so the caller asks again in a later pass.
    bool drawOverlayPart(const MultiLayerParameters &parameters, bool inLoopPass);
    // What every overlay drawn on the GUI thread drew in the loop's passes so far: the passes that
    // drew, and the findings drawn in a pass after a drawing in it stopped on the part's time
    // (none while the drawers share the pass's one part).
    struct OverlayPassTally {
        int passes = 0;
        qint64 drawnPastThePart = 0;
    };
    static OverlayPassTally overlayPassTally();
    const FindingsOverlay &overlayCache() const { return m_overlay; }
    // The overlay is whole for the display parameters (nothing is drawn).
    bool overlayWhole(const MultiLayerParameters &parameters);

signals:
    void itemMoved(QPointF pos);

protected:
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    HoverLabel *m_hoverLabel;
    QPoint m_pressPoint;
    LayerManager *m_layers;
    FindingsOverlay m_overlay;
};

class ImageViewer : public QGraphicsView
{
    Q_OBJECT
public:
    // With captionsInSteps the captions are only begun (placeSomeToothLabels places them).
    ImageViewer(QWidget *parent, const QString &imagePath, LayerManager *layers, bool captionsInSteps = false);

    double zoomFactor() const { return m_zoom; }
    void setZoomFactor(double zoom) { m_zoom = zoom; }
    bool mirrored() const { return m_mirrored; }
    int currentTooth() const { return m_currentTooth; }
    int currentFinding() const { return m_currentFinding; }
    DentalFilmPixmapItem *filmItem() const { return m_item; }
    HoverWidget *hoverCard() const { return m_hoverCard; }
    HoverMenu *hoverMenu() const { return m_hoverMenu; }
    HoverNote *hoverNote() const { return m_hoverNote; }
    // The captions at their points over the view, as last placed (worked out when asked).
    const CaptionMap &problemCaptions() const;
    const CaptionMap &customCaptions() const;
    // The most captions drawn at once; the others over the view are left out and said.
    static constexpr int MaxCaptions = 100;
    // The captions drawn with annotations on: those over the view, the first MaxCaptions of each kind.
    using CaptionList = std::vector<std::pair<QPoint, QString>>;
    const CaptionList &drawnProblemCaptions() const { return m_drawnProblem; }
    const CaptionList &drawnCustomCaptions() const { return m_drawnCustom; }
    // The line that says how many teeth over the view have a caption not drawn; hidden when none.
    QLabel *captionsLeftOutNote() const { return m_captionsNote; }

    QPixmap grabAnnotatedImage() const;
    // Calls then with the annotated film: at once when the overlay is whole, else once the
    // findings and looks of the call were drawn on a copy a part a turn of the event loop (what
    // changes meanwhile is not in it). Nothing is called once context is gone.
    void whenAnnotated(QObject *context, std::function<void(const QPixmap &)> then);
    // Copies asked for by whenAnnotated still being drawn.
    static int copiesBeingDrawn();
    // Findings of the analysis that could not be shown on the film.
    int leftOutFindings() const;
    // Fits the film into an area of the given size, centred and undragged.
    void fitInto(const QSize &available);
    // Selects the finding under the press point, as a release over the film does.
    void selectAtPressPoint();
    // Places and fills the cards for a click at global point g on a screen screenWidth wide.
    void showHoverCards(const QPoint &g, int screenWidth);
    void placeToothLabels();
    // The same in steps: begun, then at most count findings a step; true while some are left.
    void beginPlacingToothLabels();
    bool placeSomeToothLabels(int count);
    void refreshToothLabels();
    void remapCaptions();
    // Writes the annotated film to path now; false when it cannot be written.
    // The picture with its findings, whole under path or not there; the system's reason otherwise.
    bool saveAnnotatedImage(const QString &path, QString *reason = nullptr) const;
    // The download's write once the overlay is whole (whenAnnotated); a failure is told.
    void saveAnnotatedImageWhenDrawn(const QString &path);

signals:
    void toothLabelChange(int toothPos);
    void requestResize();

public slots:
    void onLeftTurnClicked();
    void onRightTurnClicked();
    void onVerticalMirrorClicked();
    void onHorizontalMirrorClicked();
    void onEnlargeClicked();
    void onShrinkClicked();
    void onResetClicked();
    void onDownloadClicked();
    void hideHover();
    void onLabelClicked(QString labelName);
    void onMarkButtonClicked();
    void onCustomLabelCloseClicked(QString labelName);
    void onToothPosChange(int pos);
    void onLabelCloseClicked(QString labelName);
    void onItemMoved(QPointF pos);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyZoom(const QPointF &centre);
    void turn(double degrees);
    void mirror(double sx, double sy);
    void afterProblemChange();
    void drawCaptions(QPainter &painter, const CaptionList &captions, bool custom);
    QPoint captionShift(bool custom) const;
    void chooseDrawnCaptions();

    bool m_mirrored = false;
    int m_currentTooth = -999;
    int m_currentFinding = -999;
    double m_zoom = 1.0;
    QFont m_captionFont;
    LayerManager *m_layers;
    HoverWidget *m_hoverCard;
    HoverMenu *m_hoverMenu;
    HoverNote *m_hoverNote;
    QGraphicsScene *m_scene;
    DentalFilmPixmapItem *m_item;
    // Film point to view point when the captions were last placed.
    QTransform m_captionsTransform;
    mutable CaptionMap m_problemCaptions;
    mutable CaptionMap m_customCaptions;
    mutable bool m_captionMapsValid = false;
    CaptionList m_drawnProblem;
    CaptionList m_drawnCustom;
    QLabel *m_captionsNote;
    // Captions being placed: the anchors taken, the teeth placed and the next finding.
    struct CaptionPlacing {
        std::set<QPoint, PointOrder> taken;
        std::unordered_set<int> placed;
        int next = 0;
    };
    std::unique_ptr<CaptionPlacing> m_placing;
};

class CenterShowWidget : public QWidget
{
    Q_OBJECT
public:
    // With captionsInSteps the viewer's captions are placed by its placeSomeToothLabels.
    CenterShowWidget(QWidget *parent, const QString &imagePath, const QList<int> &toothPositions,
                     const QList<int> &classes, const QList<FindingOutline> &outlines, bool captionsInSteps = false);
    ~CenterShowWidget() override;

    ImageViewer *viewer() const { return m_viewer; }
    ToolBarWidget *toolBar() const { return m_toolBar; }
    LayerManager *layers() const { return m_layers; }
    // The line over the film that says how many findings could not be shown; hidden when none.
    QLabel *leftOutNote() const { return m_leftOutNote; }

    void clearDetections();
    void setDetections(const QList<int> &toothPositions, const QList<int> &classes, const QList<FindingOutline> &outlines);
    // The same in steps: begun, then the viewer's placeSomeToothLabels until it is done, then ended.
    void beginSettingDetections(const QList<int> &toothPositions, const QList<int> &classes,
                                const QList<FindingOutline> &outlines);
    void endSettingDetections();

signals:
    void toothLabelChange(int toothPos);
    void toothPosChange(int oldPos, int newPos, QStringList problems);

public slots:
    void onMultiLayerParameChange();
    void onRequestResize();
    void onProblemUpdate(int tooth);
    void hideHover();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateLeftOutNote();
    void placeLeftOutNote();

    LayerManager *m_layers;
    ImageViewer *m_viewer;
    ToolBarWidget *m_toolBar;
    QLabel *m_leftOutNote;
};
