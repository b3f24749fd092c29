#pragma once
// The report records: one report of a patient with its pages.
#include <QColor>
#include <QList>
#include <QMetaType>
#include <QPixmap>
#include <QString>
#include <opencv2/core.hpp>

class Page
{
public:
    Page() = default;

    QString time;
    cv::Mat picture;
    QString image;
    QString imageId;
    QString imageText;
    int imageBLType = 0;
    QColor imageBLColor;
    QColor imageBGColor;
    QString text;
    QString fontSize;
    QString textAlign;
    QColor textColor;
    int textBLType = 0;
    QColor textBLColor;
    QColor textBGColor;
};

class Report
{
public:
    Report() = default;

    // Appends a copy of the page; true.
    bool addPage(Page page)
    {
        pages.append(page);
        return true;
    }

    QString id;         // the report's id on the data server; the key of a patient's report list
    QPixmap cover;
    QString coverPath;
    QString name;
    QString time;
    QString comment;
    QList<Page> pages;
    // A new report's own mark, sent with its first save and kept with it by the server: a save
    // whose answer was lost finds the report it made by it.
    QString saveMark;
};

Q_DECLARE_METATYPE(Report)
