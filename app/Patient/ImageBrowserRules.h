#pragma once
// The decisions of the patient screen's image browser, kept out of the widget: the page query's
// filter strings, which stored images a page shows, paging and image-time texts.
#include <QDate>
#include <QString>
#include <QStringList>

class Image;

namespace ImageBrowserRules {

struct FilterInput {
    bool timeFilter = false;
    QDate start, end;
    QString edition;          // "2", "3" or another
    int sourceIndex = 0;
    int analysisIndex = 0;
    int toothIndex = 0;
    QString toothSelection;   // chart button ids joined with "_"
    QString chartPatientType;
};

// The seven strings of the image page query: date from, date to, source, analysis, tooth,
// patient type and order. An empty tooth string means nothing is asked for.
QStringList filterCondition(const FilterInput &in);

// Number of an image source in the source combo of the edition; 255 for an unknown source.
int sourceNumber(const QString &edition, const QString &source);
// Number of an analysis grade in the analysis combo; -1 for an unknown grade.
int analysisNumber(const QString &analysis);

// The date of a stored time, in the server's "yyyy-MM-dd hh:mm:ss" or in "yyyy/MM/dd hh:mm:ss"
// (a date alone is read too); invalid when it is neither.
QDate dateOfTime(const QString &time);
// "yyyy/MM/dd hh-mm-ss" shows as "yyyy/MM/dd hh:mm:ss"; one part, or more than two, stays as it is.
QString formatImageTime(const QString &time);

// Pages for a total at a page size; never less than 1.
int pageCount(int total, int pageSize);

// An image passes the tooth selection when its patient type is the chart's and one of its
// teeth is selected.
bool matchToothSelection(const QString &imageLocation, const QString &imagePatientType, const QString &selection,
                         const QString &chartPatientType);

struct ShowInput {
    QString edition;
    bool timeFilter = false;
    QDate start, end;
    int sourceIndex = 0;
    int analysisIndex = 0;
    int toothIndex = 0;
    QString toothSelection;
    QString chartPatientType;
};
// Whether the page shows a stored image (its small picture aside).
bool shows(const Image &image, const ShowInput &in);

// The server's change notices that reload the first page of the current patient.
bool reloadsOn(const QString &notice);

}  // namespace ImageBrowserRules
