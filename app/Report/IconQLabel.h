#pragma once
// A header or footer label of a report page: keeps its whole text, the text it shows (which may
// be cut to the label's width) and a shown flag, so a hidden or cut item is still printed whole.
#include <QLabel>
#include <QPixmap>
#include <QString>

class IconQLabel : public QLabel
{
    Q_OBJECT
public:
    explicit IconQLabel(QWidget *parent = nullptr);

    void setContent(const QString &text) { setContent(text, text); }
    void setContent(const QString &whole, const QString &shownText);
    // A new cut of the kept text (after a change of font or width); a hidden label stays blank.
    void refit(const QString &shownText);
    QString content() const { return content_; }
    // true: flag 1 and the kept text (or the picture it held) shown; false: flag 0 and an empty
    // label, text and picture kept.
    void setShown(bool shown);
    int isShown() const { return shown_; }

private:
    QString content_;
    QString display_;
    QPixmap keptPixmap_;
    int shown_ = 1;  // shown until the page's settings say otherwise
};
