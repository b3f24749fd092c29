#pragma once
// The image area of the diagnosis page: one DiagnoseView per opened image of the shown patient,
// laid out in a square grid in opening order, one of them highlighted as current. It hands the
// page's operations to the current image's view and turns the views' commands into commands
// for the page. GUI thread only.
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "Diagnose/UIViewSendCommand.h"
#include "HVKWidget/DiagnoseView.h"

class AcqImageState;
class DiagnoseInfo;
class Patient;
class Service;

namespace Ui {
class DiagnoseInterfaceView;
}

class DiagnoseInterfaceView : public QWidget
{
    Q_OBJECT

public:
    struct Shape {
        int rows = 0;
        int columns = 0;
    };
    // Columns: the square root of n rounded up; rows: the fewest that hold n.
    static Shape gridShape(int n);
    // A view's command as the page gets it; -1 when nothing is sent.
    static int pageCommand(int viewCommand);
    // The measurement colour from its setting text ("r_g_b"; yellow when empty or not a colour).
    static QColor measureColorFrom(const QString &setting);

    DiagnoseInterfaceView(DiagnoseInfo *model, Service *service, QWidget *parent = nullptr);
    ~DiagnoseInterfaceView() override;

    void setPatient(Patient *p);
    void openImage(const QString &imageId);
    // False when no view is left.
    bool closeView(const QString &imageId);
    void clearViews();
    void maximizeCurrentView();
    void recoverViews();
    void refreshCurrentView(const QString &reason);
    void measurementCommand(const QString &command);
    void zoomCommand(const QString &command);
    void updateMeasurementFactor(float factor, QString unit, bool &ok);
    void updateToothLocation(const QString &imageId, const QString &patientType, const QString &toothLocation);
    void updateToothShow();
    void updateMeasureColor();
    // The model deleted every measurement item: no view keeps a reference.
    void forgetMeasureItems();

    QStringList openedIds() const { return opened; }
    QString selectedViewId() const { return selectedId; }
    QString previousViewId() const { return previousId; }
    Shape shape() const { return {rows, columns}; }
    DiagnoseView *view(const QString &imageId) const;
    // The views in their grid cells, row by row.
    QList<DiagnoseView *> viewsInGrid() const;
    QList<DiagnoseView *> allViews() const;

signals:
    void interfaceViewCommand(UIViewSendCommand command);
    void SendSetText(QString text);
    void SendSetprogressBarValue(int value);
    void SendMagnifierFlash(QStringList values);
    void SendKPSensorProcessing(QStringList values);
    void SendSetPreview();

public slots:
    void fromViewCommand(DiagnoseView::ViewSendCommand command);
    void ReceiveMagnifierFlash(QStringList values);
    void ReceiveRQDPro(int kind, int level, bool final);

private:
    DiagnoseView *currentImageView() const;
    void layoutViews();
    void discardView(DiagnoseView *v);

    Ui::DiagnoseInterfaceView *ui;
    DiagnoseInfo *model;
    Service *service;
    Patient *patient = nullptr;
    QString patientGuid;
    QStringList opened;
    QString selectedId = QStringLiteral("NULL");
    QString previousId = QStringLiteral("NULL");
    int rows = 0;
    int columns = 0;
    AcqImageState *progress = nullptr;
};
