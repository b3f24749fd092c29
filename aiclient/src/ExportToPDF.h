#pragma once
// The report panel's export button and the writer of the analysis PDF: a cover page, the
// permanent teeth's page and, when a deciduous tooth has problems, the deciduous page.
#include <QColor>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPainter;

// The name a report is written under: the chosen one, ".pdf" added when it lacks it.
QString pdfFileName(const QString &chosen);

struct PdfReportData {
    QPixmap filmImage;
    QPixmap annotatedImage;
    QString patientName;
    QString patientAge;
    QString patientSex;
    QString clinicPhone;
    QString clinicAddress;
    QString remark;
    QList<QPair<QString, QColor>> legend;  // ascending by name
    // Findings of the analysis that the annotated film could not show, said under it.
    int leftOutFindings = 0;
};

class ExportToPDF : public QWidget
{
    Q_OBJECT
public:
    explicit ExportToPDF(QWidget *parent = nullptr);

    void setCaption(const QString &text);
    PdfReportData &reportData() { return m_data; }
    int pageCount() const { return m_pageCount; }

    // Writes the document to fileName, whole or not at all; false (with the reason in error)
    // when it cannot be written.
    bool writeDocument(const QString &fileName, QString *error = nullptr);
    // The document made in memory.
    QByteArray document();
    // The export's write to fileName: at once, or once the report's data is whole when a part of it
    // is still being made (setDataPending); written on the writer's thread as asked work (a close
    // waits for it); a failure is told.
    void exportTo(const QString &fileName);
    // A part of the report's data (the annotated film) comes later; dataReady() when it came.
    void setDataPending() { m_dataPending = true; }
    void dataReady();
    bool dataPending() const { return m_dataPending; }

    void drawCoverPage(QPainter &painter);
    void drawAnalysisPage(QPainter &painter, int kind);
    void drawPermanentChart(QPainter &painter, int top);
    void drawDeciduousChart(QPainter &painter, int top);
    void drawPageFooter(QPainter &painter, int pageNumber);

signals:
    void newPage();
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void drawPageBand(QPainter &painter, int kind);
    void drawChart(QPainter &painter, int kind, int top);
    int chartHeight(QPainter &painter, int kind) const;
    void breakPage(QPainter &painter, int kind);
    void writeAsked(const QString &fileName, int asked);

    int m_radius;
    QColor m_buttonColor{46, 50, 58, 255};
    PdfReportData m_data;
    bool m_dataPending = false;
    QList<QPair<QString, int>> m_waitingFiles;  // the exports asked while the data was pending, each's asked work
    QString m_caption;
    QPointer<QLabel> m_icon;
    QPointer<QLabel> m_text;
    int m_pageCount = 2;
    int m_currentPage = 1;
};
