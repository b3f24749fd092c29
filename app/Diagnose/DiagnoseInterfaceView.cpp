/*
 * Keeps one view per opened image in a grid and tracks which one is selected. The opened list
 * gives the order and layoutViews rebuilds the grid from it, while the views themselves are found
 * by object name, which holds the image id. A click comes in through fromViewCommand, which moves
 * the selection before it passes the mapped command on, so listeners already see the new ids.
 * Measurement and zoom calls go to the view of the patient's current image, whereas
 * refreshCurrentView follows selectedId.
 */
#include "Diagnose/DiagnoseInterfaceView.h"

#include <QGridLayout>
#include <QLayoutItem>

#include "Diagnose/DiagnoseInfo.h"
#include "Mask/AcqImageState.h"
#include "Records/Patient.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "ui_DiagnoseInterfaceView.h"

namespace {
const char *const kTag = "DiagnoseInterfaceView";
// Stands for "no image" in selectedId and previousId. The header starts both with the same text,
// so the two must stay equal.
const QString kNone = QStringLiteral("NULL");

// Empties a layout, nested layouts included; the widgets stay where they are.
void takeAll(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        // A nested layout is emptied first, because deleting its item deletes the layout itself.
        if (QLayout *inner = item->layout())
            takeAll(inner);
        delete item;
    }
}
}  // namespace

// Five images give 3 columns (2 x 2 is too few) and 2 rows (1 x 3 is too few, 2 x 3 holds them).
// Below 1 the shape stays 0 x 0.
DiagnoseInterfaceView::Shape DiagnoseInterfaceView::gridShape(int n)
{
    Shape s;
    if (n < 1)
        return s;
    s.columns = 1;
    while (s.columns * s.columns < n)
        ++s.columns;
    s.rows = 1;
    while (s.rows * s.columns < n)
        ++s.rows;
    return s;
}

int DiagnoseInterfaceView::pageCommand(int viewCommand)
{
    // The index is the view's own command number, so the entries must keep that order; a new view
    // command needs its entry at its own number, with -1 when the page should not hear of it.
    static const int table[] = {
        VIEW_UI_CLOSE,             // 0 close
        VIEW_UI_MAXIMIZE,          // 1 maximize
        VIEW_UI_RECOVER,           // 2 recover
        VIEW_UI_CURRENT_CHANGED,   // 3 became current
        VIEW_UI_NONE_5,            // 4
        VIEW_UI_NONE_6,            // 5
        VIEW_UI_MEASURE_EDIT_OFF,  // 6
        VIEW_UI_MEASURE_EDIT_ON,   // 7
        VIEW_UI_MEASURE_DONE,      // 8
        VIEW_UI_ZOOM_CHANGED,      // 9
        VIEW_UI_STORED_STATE,      // 10
        -1,                        // 11
        VIEW_UI_APPLY_STEP,        // 12
        VIEW_UI_MEASURES_CHANGED,  // 13
        VIEW_UI_FACTOR_UPDATED,    // 14
    };
    if (viewCommand < 0 || viewCommand >= int(sizeof(table) / sizeof(table[0])))
        return -1;
    return table[viewCommand];
}

QColor DiagnoseInterfaceView::measureColorFrom(const QString &setting)
{
    const QColor color = QTools::stringToColor(setting.isEmpty() ? QStringLiteral("255_255_0") : setting);
    return color.isValid() ? color : QColor(Qt::yellow);
}

DiagnoseInterfaceView::DiagnoseInterfaceView(DiagnoseInfo *model, Service *service, QWidget *parent)
    : QWidget(parent), ui(new Ui::DiagnoseInterfaceView), model(model), service(service)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground, true);  // the area's dark ground shows without views
    ui->horizontalSlider->setEnabled(false);
    ui->widget_slider->hide();
    ui->widget_processing->hide();
    // The views are looked up each time the signal comes, so a view opened later gets it too and a
    // discarded one does not.
    connect(this, &DiagnoseInterfaceView::SendMagnifierFlash, this, [this](const QStringList &values) {
        for (DiagnoseView *v : allViews())
            v->ReceiveMagnifierFlash(values);
    });
}

DiagnoseInterfaceView::~DiagnoseInterfaceView()
{
    delete progress;
    delete ui;
}

// Lists direct children only, so a view that discardView has moved out and that waits for deletion
// is left out. The order is that of the children, not of the grid; viewsInGrid gives the latter.
QList<DiagnoseView *> DiagnoseInterfaceView::allViews() const
{
    return ui->widget_view->findChildren<DiagnoseView *>(QString(), Qt::FindDirectChildrenOnly);
}

DiagnoseView *DiagnoseInterfaceView::view(const QString &imageId) const
{
    // findChild takes a missing name as "any name", so a null id would otherwise return some
    // unrelated view.
    if (imageId.isEmpty())
        return nullptr;
    return ui->widget_view->findChild<DiagnoseView *>(imageId, Qt::FindDirectChildrenOnly);
}

DiagnoseView *DiagnoseInterfaceView::currentImageView() const
{
    return patient ? view(patient->GetCurrentImageId()) : nullptr;
}

QList<DiagnoseView *> DiagnoseInterfaceView::viewsInGrid() const
{
    QList<DiagnoseView *> out;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (QLayoutItem *item = ui->gridLayout_view->itemAtPosition(r, c))
                if (auto *v = qobject_cast<DiagnoseView *>(item->widget()))
                    out << v;
    return out;
}

// The same guid only replaces the pointer and keeps the opened views; another guid, or no patient,
// drops them all and resets the selection.
void DiagnoseInterfaceView::setPatient(Patient *p)
{
    patient = p;
    const QString guid = p ? p->guid : QString();
    if (guid == patientGuid)
        return;
    patientGuid = guid;
    opened.clear();
    selectedId = kNone;
    previousId = kNone;
    takeAll(ui->gridLayout_view);
    // The earlier patient's views are not used again.
    for (DiagnoseView *v : allViews())
        discardView(v);
    rows = columns = 0;
}

void DiagnoseInterfaceView::discardView(DiagnoseView *v)
{
    // The view may be the sender of the command that closes it, so it goes later; its measurement
    // items go now, so that a view opened again for the image keeps its own.
    if (model)
        model->removeMeasureItems(v->objectName(), QStringLiteral("remove"));
    v->forgetMeasureItems();
    // Both directions are cut, so a view waiting for its deletion neither sends commands here nor
    // gets the area's signals.
    v->disconnect(this);
    disconnect(v);
    v->hide();
    // Out of the grid's widget, but still the area's, so it never outlives the model.
    v->setParent(this);
    // Cleared only now, because removeMeasureItems above finds the items by this name.
    v->setObjectName(QString());
    v->deleteLater();
}

// Cells are filled row by row: with 5 images in 3 columns, the last one (k = 4) lands in row 1,
// column 1. With nothing opened columns is 0, but the loop does not run, so nothing is divided by
// it.
void DiagnoseInterfaceView::layoutViews()
{
    takeAll(ui->gridLayout_view);
    const Shape s = gridShape(opened.size());
    rows = s.rows;
    columns = s.columns;
    for (int k = 0; k < opened.size(); ++k) {
        if (DiagnoseView *v = view(opened.at(k)))
            ui->gridLayout_view->addWidget(v, k / columns, k % columns);
    }
}

void DiagnoseInterfaceView::openImage(const QString &imageId)
{
    MyLogger::log_qInfo(kTag, "openImage << start ", imageId);
    if (model && model->maximized && !opened.isEmpty())
        if (DiagnoseView *v = view(opened.last()))
            v->toggleMaximize();
    patientGuid = patient ? patient->guid : QString();
    if (patientGuid.isEmpty() || imageId.isEmpty())
        return;
    opened << imageId;
    DiagnoseView *created = nullptr;
    // A view that already exists for the image is laid out again as it is, without new connections
    // or a first click.
    if (!view(imageId)) {
        created = new DiagnoseView(model, imageId, patient, service, nullptr);
        created->setParent(ui->widget_view);
        connect(created, &DiagnoseView::viewCommand, this, &DiagnoseInterfaceView::fromViewCommand);
        connect(created, &DiagnoseView::SendKPSensorProcessing, this, &DiagnoseInterfaceView::SendKPSensorProcessing);
        connect(created, &DiagnoseView::SendSetPreview, this, &DiagnoseInterfaceView::SendSetPreview);
    }
    layoutViews();
    if (created) {
        // The first click comes last: the view is connected and has its cell by then, so a command
        // it sends reaches fromViewCommand.
        created->show();
        created->firstClick();
    }
    MyLogger::log_qInfo(kTag, "openImage << end ", imageId);
}

// Closing the selected image passes the selection to the most recently opened one that is left;
// closing another image leaves the selection alone.
bool DiagnoseInterfaceView::closeView(const QString &imageId)
{
    MyLogger::log_qInfo(kTag, "closeView << start ", imageId);
    if (model && model->maximized)
        if (DiagnoseView *v = view(imageId))
            v->toggleMaximize();
    const bool wasSelected = imageId == selectedId;
    opened.removeOne(imageId);
    if (DiagnoseView *v = view(imageId)) {
        if (wasSelected)
            v->defaultState();
        // Must come before layoutViews, so that the new grid is built without this view.
        discardView(v);
    }
    layoutViews();
    if (wasSelected && !opened.isEmpty()) {
        if (DiagnoseView *last = view(opened.last())) {
            last->firstClick();
            // When the click above reaches fromViewCommand, previousId takes the id that was just
            // closed. It is overwritten here, so it names an image that is still open.
            previousId = opened.last();
        }
    }
    if (!opened.isEmpty())
        return true;
    selectedId = kNone;
    previousId = kNone;
    return false;
}

// Closes nothing itself: it sends one VIEW_UI_CLOSE per view and leaves the closing to the
// receiver. The count is fixed beforehand because the views may go while the loop runs.
void DiagnoseInterfaceView::clearViews()
{
    const QList<DiagnoseView *> views = allViews();
    for (DiagnoseView *v : views)
        v->hide();
    const int count = views.size();
    if (count > 0) {
        // Deleting the box of an earlier clearing also drops its connections, so the text and the
        // values reach the new box alone.
        delete progress;
        progress = new AcqImageState(this);
        connect(this, &DiagnoseInterfaceView::SendSetText, progress, &AcqImageState::ReceiveSetText);
        connect(this, &DiagnoseInterfaceView::SendSetprogressBarValue, progress,
                &AcqImageState::ReceiveSetprogressBarValue);
        emit SendSetText(tr("Clearing images..."));
        emit SendSetprogressBarValue(0);
        progress->show();
    }
    for (int i = 0; i < count; ++i) {
        emit interfaceViewCommand(VIEW_UI_CLOSE);
        // Three views give 33, 66 and 100.
        emit SendSetprogressBarValue(100 * (i + 1) / count);
    }
    if (progress)
        progress->close();
}

// The other views are only hidden and keep their grid cells, so recoverViews just has to show them
// again.
void DiagnoseInterfaceView::maximizeCurrentView()
{
    const QString current = patient ? patient->GetCurrentImageId() : QString();
    for (DiagnoseView *v : allViews())
        if (v->objectName() != current)
            v->hide();
}

void DiagnoseInterfaceView::recoverViews()
{
    for (DiagnoseView *v : allViews())
        v->show();
}

void DiagnoseInterfaceView::refreshCurrentView(const QString &reason)
{
    if (DiagnoseView *v = view(selectedId))
        v->processing(reason);
}

void DiagnoseInterfaceView::measurementCommand(const QString &command)
{
    if (DiagnoseView *v = currentImageView())
        v->measurement(command);
}

void DiagnoseInterfaceView::zoomCommand(const QString &command)
{
    if (DiagnoseView *v = currentImageView())
        v->setZoom(command);
}

// With no view for the current image, done gets false at once, so the caller is not left waiting.
void DiagnoseInterfaceView::updateMeasurementFactor(float factor, QString unit, std::function<void(bool ok)> done)
{
    if (DiagnoseView *v = currentImageView())
        v->updateMeasurementFactor(factor, unit, std::move(done));
    else if (done)
        done(false);
}

// Type and location come from the caller, not from the record; an image that is not open is
// skipped.
void DiagnoseInterfaceView::updateToothLocation(const QString &imageId, const QString &patientType,
                                                const QString &toothLocation)
{
    if (imageId.isEmpty())
        return;
    if (DiagnoseView *v = view(imageId))
        v->setToothLabels(SettingStore().GetToothShowOnImageSetting(), patientType, toothLocation);
}

void DiagnoseInterfaceView::updateToothShow()
{
    // Read once and handed to every view, so all of them follow the same setting.
    const QString flag = SettingStore().GetToothShowOnImageSetting();
    for (DiagnoseView *v : allViews())
        v->refreshToothLabels(flag);
}

void DiagnoseInterfaceView::updateMeasureColor()
{
    const QColor color = measureColorFrom(SettingStore().GetMeasureColorSetting());
    for (DiagnoseView *v : allViews()) {
        v->setMeasureColor(color);
        v->update();
    }
}

void DiagnoseInterfaceView::forgetMeasureItems()
{
    for (DiagnoseView *v : allViews())
        v->forgetMeasureItems();
}

// Reads the clicked image from the patient, so a view must have made its image the patient's
// current one before it sends VIEW_CLICKED.
void DiagnoseInterfaceView::fromViewCommand(DiagnoseView::ViewSendCommand command)
{
    const int mapped = pageCommand(int(command));
    if (mapped < 0)
        return;
    if (command == DiagnoseView::VIEW_CLICKED && patient) {
        const QString current = patient->GetCurrentImageId();
        // Clicking the image that is already selected changes no view, but the command is still
        // sent on below.
        if (selectedId != current) {
            if (selectedId != kNone) {
                previousId = selectedId;
                // The old view loses its highlight before the new one gets it, so two views are
                // not highlighted together.
                if (DiagnoseView *before = view(selectedId))
                    before->defaultState();
            }
            selectedId = current;
            // The patient's current image stays the one that was clicked.
            if (DiagnoseView *now = view(selectedId)) {
                now->clickState();
                now->processing(QString());
            }
            // Set again after the calls on the two views, in case one of them changed it.
            patient->SetCurrentImageId(current);
        }
    }
    emit interfaceViewCommand(UIViewSendCommand(mapped));
}

void DiagnoseInterfaceView::ReceiveMagnifierFlash(QStringList values)
{
    // Reaches the views through the constructor's connection, which hands it to all of them and
    // not just to the current one.
    emit SendMagnifierFlash(values);
}

void DiagnoseInterfaceView::ReceiveRQDPro(int kind, int level, bool final)
{
    if (DiagnoseView *v = currentImageView())
        v->ReceiveRQDPro(kind, level, final);
}
