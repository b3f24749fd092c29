#pragma once
// A header or footer label of a report page: keeps its text and a shown flag, so a hidden
// item still has its text for printing.
#include <QLabel>
#include <QPixmap>
#include <QString>

class IconQLabel : public QLabel
{
    Q_OBJECT
public:
    explicit IconQLabel(QWidget *parent = nullptr);

    void setContent(const QString &text);
    QString content() const { return content_; }
    // true: flag 1 and the kept text (or the picture it held) shown; false: flag 0 and an empty
    // label, text and picture kept.
    void setShown(bool shown);
    int isShown() const { return shown_; }

private:
    QString content_;
    QPixmap keptPixmap_;
    int shown_ = 1;  // shown until the page's settings say otherwise
};
