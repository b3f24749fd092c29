#pragma once
// The report panel on the right of the main window: the collapsible title, the patient's
// header with the diagnosis, the tooth charts, the current-tooth card, the tooth list and the
// PDF export, kept in step with the tooth store and the film view.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "ToothChart.h"
#include "ToothProblemStore.h"

class DiagnosisResultWidget;
class ExportToPDF;
class QLabel;
class QVBoxLayout;

enum DropDownState { Shrink = 0, DropDown = 1 };

class TitleWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TitleWidget(QWidget *parent);
    DropDownState state() const { return m_state; }
    QLabel *arrowLabel() const { return m_arrow; }
    QLabel *titleLabel() const { return m_title; }
    // Resource path of the arrow shown now.
    QString arrowPath() const { return m_arrowPath; }

signals:
    void dropDown(DropDownState state);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showArrow(const QString &name);

    QLabel *m_arrow;
    QLabel *m_title;
    QString m_arrowPath;
    DropDownState m_state = DropDown;
};

class DentalFilmAnalyzeWidget : public QWidget
{
    Q_OBJECT
public:
    // The findings are loaded into the tooth problem store unless load is false (done before).
    DentalFilmAnalyzeWidget(const ToothFindingsList &findings, const QString &diagnosis, const QString &sex,
                            const QString &name, int age, QWidget *parent, bool load = true);

    DropDownState dropDownState() const { return m_state; }
    void applyExpandedGeometry();
    void clearAnalysis();
    // listed: the tooth list already holds the findings (its resetGroups done before).
    void showAnalysis(const ToothFindingsList &findings, const QString &diagnosis, bool listed = false);

    TitleWidget *titleWidget() const { return m_title; }
    DiagnosisResultWidget *diagnosisWidget() const { return m_diagnosis; }
    ToothGroupWidget *permanentChart() const { return m_permanent; }
    ToothGroupWidget *deciduousChart() const { return m_deciduous; }
    CurrentToothWidget *currentTooth() const { return m_card; }
    ToothList *toothList() const { return m_toothList; }
    ExportToPDF *exportButton() const { return m_export; }
    QWidget *contentContainer() const { return m_container; }

signals:
    void updateProblem(int n);
    void hideHover();

public slots:
    void onToothLabelChange(int toothPos);
    void onToothPosChange(int oldPos, int newPos, QStringList problems);
    void onDropDown(DropDownState state);
    // Fills the export's report data from the registered film view, legend and main window.
    void fillReportData(const QString &name, int age, const QString &sex);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ToothGroupWidget *makeChart(bool deciduous);
    void refreshCharts();

    int m_radius;
    QColor m_background{38, 41, 48};
    ToothList *m_toothList = nullptr;
    ExportToPDF *m_export = nullptr;
    int m_reportAsks = 0;  // the latest fill of the report's data
    DiagnosisResultWidget *m_diagnosis = nullptr;
    ToothGroupWidget *m_permanent = nullptr;
    QPointer<ToothGroupWidget> m_deciduous;
    QVBoxLayout *m_charts = nullptr;
    QWidget *m_container = nullptr;
    DropDownState m_state = DropDown;
    CurrentToothWidget *m_card = nullptr;
    TitleWidget *m_title = nullptr;
};
