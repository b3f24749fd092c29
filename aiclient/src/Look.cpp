/*
 * Gives the client its look and wording: finding classes become keys, colours and translated
 * names, and shared helpers build fonts, rounded shapes, style sheets, message boxes and a
 * drag-scrolled area. Text goes through translate, whose first call loads the table from the
 * program folder, so the language and any folder override must be set before that call. The
 * language, the table and the object registry are shared by the whole program.
 */
#include "Look.h"
#include <algorithm>

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QPointer>
#include <QScrollBar>

QString currentLanguage = QStringLiteral("zh_cn");

namespace {

struct ClassLook {
    const char *key;
    QRgb color;
};

// Indexed by the finding class that classFromName returns, so the order of rows must match its
// numbers: "Tooth Decay" gives 9, which lands on "DentalCaries". Row 0 only fills the place of the
// unknown class.
const ClassLook Looks[FindingClassCount] = {
    {"", qRgb(0, 0, 0)},
    {"Outline", qRgb(246, 205, 86)},
    {"DentalPulp", qRgb(162, 150, 217)},
    {"DentalEnamel", qRgb(106, 163, 172)},
    {"Dentin", qRgb(147, 174, 169)},
    {"BoneLevel", qRgb(254, 41, 31)},
    {"RestorationCrown", qRgb(150, 120, 106)},
    {"RootCanalFilling", qRgb(127, 84, 155)},
    {"FillingMaterial", qRgb(130, 172, 232)},
    {"DentalCaries", qRgb(60, 125, 90)},
    {"Periodontitis", qRgb(148, 145, 100)},
    {"CervicalLoop", qRgb(200, 145, 210)},
    {"DentalImplant", qRgb(148, 200, 210)},
    {"EndodonticFile", qRgb(70, 145, 50)},
    {"FixedBridge", qRgb(120, 200, 123)},
};

// Class 0 has a row but counts as having no look, so callers fall back to their own default for it
// just as for a number out of range.
bool hasLook(int findingClass) { return findingClass >= 1 && findingClass < FindingClassCount; }

QString programFolderOverride;
bool translationLoaded = false;
TranslationTable translationTable;

void loadTranslation()
{
    // Any language other than exactly "zh_cn" gets the English file.
    const QString name = currentLanguage == QLatin1String("zh_cn") ? QStringLiteral("translation/zh_cn.txt")
                                                                   : QStringLiteral("translation/en_us.txt");
    QFile file(programFolder() + '/' + name);
    // On failure the table stays as it was, empty after a start or reset, and translate then
    // returns its texts unchanged.
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "error: " + file.errorString();
        return;
    }
    translationTable = parseTranslationFile(file.readAll());
}

// Guarded, so that an object destroyed without leaving reads as absent.
QHash<QString, QPointer<QObject>> &registry()
{
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static QHash<QString, QPointer<QObject>> objects;
    return objects;
}

}  // namespace

QString classKeyName(int findingClass)
{
    return hasLook(findingClass) ? QString::fromLatin1(Looks[findingClass].key) : QString();
}

QColor classDefaultColor(int findingClass)
{
    return hasLook(findingClass) ? QColor(Looks[findingClass].color) : QColor(0, 0, 0);
}

QString classDisplayName(int findingClass)
{
    if (!hasLook(findingClass))
        return QStringLiteral("None");
    return translate(QStringLiteral("BottomWidget"), classKeyName(findingClass));
}

QString leftOutText(const QString &context, int findings)
{
    // The number goes in after the lookup, so the table is searched for the text with "%1" in it,
    // and a translation has to keep that marker to show the count.
    return findings == 1 ? translate(context, QStringLiteral("1 finding could not be shown"))
                         : translate(context, QStringLiteral("%1 findings could not be shown")).arg(findings);
}

QString unlistedTeethText(const QString &context, int teeth)
{
    return teeth == 1 ? translate(context, QStringLiteral("1 more tooth is not listed"))
                      : translate(context, QStringLiteral("%1 more teeth are not listed")).arg(teeth);
}

// Builds a two-level table, context then original text. Data that is not a JSON object gives an
// empty table, entries that are not objects are skipped, and a later duplicate replaces the
// earlier one.
TranslationTable parseTranslationFile(const QByteArray &data)
{
    TranslationTable table;
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (document.isNull() || !document.isObject())
        return table;
    const QJsonObject root = document.object();
    const QJsonArray infos = root.value(QLatin1String("infos")).toArray();
    for (const QJsonValue &info : infos) {
        if (!info.isObject())
            continue;
        const QJsonObject entry = info.toObject();
        table[entry.value(QLatin1String("class")).toString()][entry.value(QLatin1String("originText")).toString()] =
            entry.value(QLatin1String("translation")).toString();
    }
    return table;
}

QString translate(const QString &context, const QString &text)
{
    if (!translationLoaded) {
        // Set before loading, so a missing file is tried once and not on each text. A later change
        // of currentLanguage has no effect until the table is reset.
        translationLoaded = true;
        loadTranslation();
    }
    const auto group = translationTable.constFind(context);
    if (group != translationTable.constEnd()) {
        const auto found = group->constFind(text);
        if (found != group->constEnd())
            return *found;
    }
    return text;
}

QString programFolder()
{
    return programFolderOverride.isEmpty() ? QCoreApplication::applicationDirPath() : programFolderOverride;
}

void setProgramFolderForTests(const QString &folder) { programFolderOverride = folder; }

void resetTranslationForTests()
{
    translationLoaded = false;
    translationTable.clear();
}

const QColor panelTextColor(165, 176, 194);

void setPanelTextColor(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, panelTextColor);
    widget->setPalette(palette);
}

QFont appFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(pixelSize);
    // 75 and 50 are the bold and normal weights on Qt 5's scale.
    font.setWeight(bold ? 75 : 50);
    return font;
}

int scaleWidth(int width) { return width; }
int scaleHeight(int height) { return height; }

// Traces the outline clockwise from the top left, rounding just the corners named in the mask. For
// a 100 by 40 rectangle at the origin with radius 8, the top edge runs to (92, 0) and the arc, in
// a 16 by 16 box at (84, 0), ends at (100, 8).
QPainterPath roundedRectPath(const QRect &rect, int radius, int cornerMask)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // QRect::right() and bottom() lie one pixel short of the true edge, so the edges are worked
    // out from width and height.
    const qreal l = rect.left(), t = rect.top(), r = rect.left() + rect.width(), b = rect.top() + rect.height();
    const qreal d = 2.0 * radius;
    const bool tl = cornerMask & TopLeftCorner, tr = cornerMask & TopRightCorner;
    const bool bl = cornerMask & BottomLeftCorner, br = cornerMask & BottomRightCorner;
    path.moveTo(tl ? l + radius : l, t);
    if (tr) {
        path.lineTo(r - radius, t);
        path.arcTo(r - d, t, d, d, 90, -90);
    } else {
        path.lineTo(r, t);
    }
    if (br) {
        path.lineTo(r, b - radius);
        path.arcTo(r - d, b - d, d, d, 0, -90);
    } else {
        path.lineTo(r, b);
    }
    if (bl) {
        path.lineTo(l + radius, b);
        path.arcTo(l, b - d, d, d, 270, -90);
    } else {
        path.lineTo(l, b);
    }
    if (tl) {
        path.lineTo(l, t + radius);
        path.arcTo(l, t, d, d, 180, -90);
    } else {
        path.lineTo(l, t);
    }
    path.closeSubpath();
    return path;
}

// A name entered again replaces the earlier object; the registry does not own what it holds.
void objectRegistry::enter(const QString &name, QObject *object) { registry().insert(name, object); }

QObject *objectRegistry::lookUp(const QString &name) { return registry().value(name).data(); }

QString resourceStyleSheet(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString brevantStyleSheet()
{
    // The scroll bar sheet comes second, so its rules win over equally specific ones in the main
    // sheet.
    return resourceStyleSheet(QStringLiteral(":/QSS/main.qss")) + QLatin1Char('\n') +
           resourceStyleSheet(QStringLiteral(":/QSS/scrollbar.qss"));
}

void applyBrevantStyleSheet() { qApp->setStyleSheet(brevantStyleSheet()); }

void showClientMessage(QWidget *parent, const QString &title, const QString &text, const QString &buttonText)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("clientMessageBox"));
    QPushButton *button = box.addButton(buttonText, QMessageBox::AcceptRole);
    // One button serves as both default and escape, so Enter, Esc and closing the window all end
    // the box the same way.
    box.setDefaultButton(button);
    box.setEscapeButton(button);
    // The box sizes its text by the font it had before the sheet's; the text's own lines in the
    // sheet's font and padding set its width, so none is cut.
    box.ensurePolished();
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        int widest = 0;
        for (const QString &line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
        // Room for 16 pixels of padding on each side and one spare character: a widest line of 300
        // with an average character of 7 gives 339. Past 900 the text wraps instead.
        const int padded = widest + 2 * 16 + label->fontMetrics().averageCharWidth();
        if (padded > 900)
            label->setWordWrap(true);
        label->setMinimumWidth(std::min(padded, 900));
    }
    const QByteArray answer = qgetenv("QUILLON_BREVANT_ANSWER");
    // The click waits in the event queue until exec runs its loop, so the box opens and then
    // closes without a user.
    if (answer == "ok" || answer == "close")
        QTimer::singleShot(0, button, &QPushButton::click);
    box.exec();
}

ScrollArea_V::ScrollArea_V(QWidget *parent, QWidget *content) : QScrollArea(parent)
{
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);
    // The sheet gives the content the area's background; sheet palettes do not pass to children.
    content->setProperty("scrollContent", true);
    setWidget(content);
    // The content follows the viewport's width, which matters because the horizontal bar is
    // switched off.
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void ScrollArea_V::mousePressEvent(QMouseEvent *event)
{
    m_dragging = event->button() == Qt::LeftButton;
    m_lastX = event->x();
    m_lastY = event->y();
    QScrollArea::mousePressEvent(event);
}

void ScrollArea_V::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        // Left unhandled, so the move can pass on to the parent widget.
        event->ignore();
        return;
    }
    // The content follows the pointer: dragging up from y 200 to 180 adds 20 to the scroll value,
    // which the bar holds to its range.
    verticalScrollBar()->setValue(verticalScrollBar()->value() + (m_lastY - event->y()));
    m_lastX = event->x();
    m_lastY = event->y();
    QScrollArea::mouseMoveEvent(event);
}

void ScrollArea_V::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    m_dragging = false;
}

// Q_INIT_RESOURCE declares a function where it expands, so it has to stand outside any namespace
// to link.
static void initResourcesOutsideNamespace() { Q_INIT_RESOURCE(brevant); }

void initBrevantResources() { initResourcesOutsideNamespace(); }
