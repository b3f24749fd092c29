/*
 * Shows either text or a picture and can blank itself without losing them: setShown() restores
 * what setContent() or an earlier hide stored.
 */
#include "Report/IconQLabel.h"

IconQLabel::IconQLabel(QWidget *parent) : QLabel(parent)
{
    if (objectName().isEmpty())
        setObjectName("IconQLabel");
    resize(124, 44);
    setWindowTitle(QString());
}

void IconQLabel::setContent(const QString &whole, const QString &shownText)
{
    content_ = whole;
    display_ = shownText;
    keptPixmap_ = QPixmap();
    setText(shownText);
}

void IconQLabel::refit(const QString &shownText)
{
    if (content_.isEmpty() || shownText == display_)
        return;
    display_ = shownText;
    if (shown_)
        setText(shownText);
}

void IconQLabel::setShown(bool shown)
{
    shown_ = shown ? 1 : 0;
    if (!shown) {
        // Taken before clear(), which drops the pixmap. Hiding twice is harmless: the second time
        // there is no pixmap, so the kept one stays.
        const QPixmap current = pixmap(Qt::ReturnByValue);
        if (!current.isNull())
            keptPixmap_ = current;
        clear();
    } else if (content_.isEmpty() && !keptPixmap_.isNull()) {
        setPixmap(keptPixmap_);
    } else {
        setText(display_);
    }
}
