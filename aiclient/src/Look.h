#pragma once
// What every part of the client shares: finding classes and their looks, fonts, sizes,
// the rounded-rectangle path, the drag-scrolling area, the object registry and the
// client's own translation of its texts.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QMap>
#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QScrollArea>
#include <QString>

// Language code of the command line; "zh_cn" selects the Chinese texts.
extern QString currentLanguage;

// Finding classes 0 (none) to 14.
constexpr int FindingClassCount = 15;
QString classKeyName(int findingClass);     // "" for 0 and numbers outside 1..14
QColor classDefaultColor(int findingClass); // black for 0 and numbers outside 1..14
QString classDisplayName(int findingClass); // translated key, "None" outside 1..14
// "1 finding could not be shown", or the plural for another number, translated in the context.
QString leftOutText(const QString &context, int findings);
// "1 more tooth is not listed", or the plural for another number, translated in the context.
QString unlistedTeethText(const QString &context, int teeth);

// The translation of text in context, read once per process from
// <program folder>/translation/en_us.txt or zh_cn.txt; the text itself when absent.
QString translate(const QString &context, const QString &text);

// One parsed translation file: context -> source text -> translation. Empty when the
// data is not a JSON object.
using TranslationTable = QHash<QString, QHash<QString, QString>>;
TranslationTable parseTranslationFile(const QByteArray &data);

// Forgets the loaded table so that the next translate() loads again (tests only).
void resetTranslationForTests();

// The program's own folder; tests may put another folder in its place.
QString programFolder();
void setProgramFolderForTests(const QString &folder);

QFont appFont(int pixelSize, bool bold);
// Text colour of the panels' labels (a palette role, as the panels give it).
extern const QColor panelTextColor;
void setPanelTextColor(QWidget *widget);
int scaleWidth(int width);
int scaleHeight(int height);

enum CornerMask { TopLeftCorner = 1, TopRightCorner = 2, BottomLeftCorner = 4, BottomRightCorner = 8 };
// Clockwise from the top edge; corners in the mask become quarter circles of the radius.
QPainterPath roundedRectPath(const QRect &rect, int radius, int cornerMask);

// Process-wide name -> object map (not owning).
namespace objectRegistry {
void enter(const QString &name, QObject *object);
QObject *lookUp(const QString &name);
}

// Content of a resource style sheet, "" when it cannot be opened.
QString resourceStyleSheet(const QString &path);

// The client's one application style sheet: main.qss followed by scrollbar.qss.
QString brevantStyleSheet();
// Gives the running application that sheet (after initBrevantResources).
void applyBrevantStyleSheet();

// The client's message box: text and one button in the client's look ("clientMessageBox" in
// the style sheet), modal until answered; unattended runs (QUILLON_BREVANT_ANSWER) answer it at
// once.
void showClientMessage(QWidget *parent, const QString &title, const QString &text, const QString &buttonText);

// Vertical scroll area that scrolls by dragging its content with the left button.
class ScrollArea_V : public QScrollArea
{
    Q_OBJECT
public:
    ScrollArea_V(QWidget *parent, QWidget *content);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_lastX = 0;
    int m_lastY = 0;
    bool m_dragging = false;
};

// Registers the client's resources (pictures, style sheets); call once before using them.
void initBrevantResources();
