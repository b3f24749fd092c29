// Writes pictures of a diagnosis image view and of the processing panel for the docs:
// diagnoseview_screenshots <folder>
#include <QApplication>
#include <QTranslator>
#include <QDir>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <opencv2/imgproc.hpp>

#include "languages/ShotLanguage.h"
#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseInterfaceProcessing.h"
#include "Global/Global.h"
#include "HVKWidget/DiagnoseView.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "SyntheticTeeth.h"
#include "Tools/DarkStyle.h"

namespace {

void moveMouse(QWidget *w, QPoint pos)
{
    QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DarkStyle::apply(app);
    shotlanguage::programFont();
    QTranslator catalogue;
    shotlanguage::install(catalogue, QStringLiteral(QUILLON_QM_DIR));
    const QString out = shotlanguage::folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    QDir().mkpath(out);
    QTemporaryDir root;
    Global::setDataRoot(root.path());
    shotlanguage::store();

    SImageStatus state;
    state.id = "1";
    state.reference = "true";
    state.unit = "mm";
    state.bMagnifyingGlass = true;
    state.savedOnServer = true;
    // A length along the first crown and an angle at the second root, in raw pixels.
    state.measures = {{"11", "L", "255_255_0", "0", "mm", "0", "150_120+330_150+"},
                      {"12", "A", "0_206_180", "0", "mm", "1", "520_140+560_330+640_200+"}};
    Image image;
    image.id = "img-1";
    image.source = "Sensor";
    image.patientType = "Adult";
    image.toothLocation = "11,12";
    image.SetOriginalMat(syntheticTeeth(600, 800));
    image.AddStatus(state);
    SImageStatus second;
    second.id = "2";
    image.AddStatus(second);
    Patient patient;
    patient.guid = "p-1";
    patient.AppendImage(image);
    patient.SetCurrentImageId(image.id);

    DiagnoseInfo model;
    model.setPatient(&patient);
    model.tipsBox = [](const QString &, const QString &) {};
    SImageStatus opened;
    model.loadImage(&patient, image.id, &opened);
    opened.bMagnifyingGlass = true;
    model.reprocessImage(image.id, opened);
    ImageData d;
    model.getImageData(image.id, d);
    d.workingState.bMagnifyingGlass = true;
    d.storedState = state;
    model.setImageData(image.id, d);

    {
        DiagnoseView view(&model, image.id, &patient, nullptr);
        view.resize(820, 620);
        view.show();
        QApplication::processEvents();
        view.clickState();
        view.processing("indexChange");
        view.repaint();
        moveMouse(&view, QPoint(300, 330));
        view.repaint();
        view.grab().save(out + "/image-view.png");

        view.toggleMaximize();
        view.resize(1200, 860);
        view.setZoom("selfAdaptionZoom");
        QApplication::processEvents();
        moveMouse(&view, QPoint(450, 470));
        view.repaint();
        view.grab().save(out + "/image-view-maximised.png");

        DiagnoseInterfaceProcessing panel(&model, nullptr);
        panel.initInterfaceProcessing(&patient);
        panel.reloadImageState();
        panel.setMeasureEditEnabled(true);
        panel.updateAnnotationList();
        panel.resize(300, 1180);
        panel.show();
        QApplication::processEvents();
        panel.grab().save(out + "/processing-panel.png");
    }
    Global::setDataRoot(QString());
    return 0;
}
