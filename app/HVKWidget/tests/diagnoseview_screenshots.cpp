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

// Renders documentation pictures from made-up data, with no user input. main builds a patient with
// one image, loads it into a DiagnoseInfo model, puts measurements into the model's image data and
// grabs a view and the processing panel as PNG files. A second image of known geometry then goes
// through the same steps. Model and patient are shared by both rounds, while the widgets live in
// inner scopes and are gone before the model. moveMouse stands in for the pointer by sending a
// button-free move straight to the widget.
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
    // The data root is a temporary folder that is deleted with root, so a run does not touch
    // existing data.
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
    // An empty callback swallows the model's tips, so that no message interrupts the unattended
    // run.
    model.tipsBox = [](const QString &, const QString &) {};
    SImageStatus opened;
    model.loadImage(&patient, image.id, &opened);
    opened.bMagnifyingGlass = true;
    model.reprocessImage(image.id, opened);
    ImageData d;
    // d is filled by the model, changed here and handed back. The changes count only once
    // setImageData is called, which has to happen before the view below is made.
    model.getImageData(image.id, d);
    d.workingState.bMagnifyingGlass = true;
    d.storedState = state;
    model.setImageData(image.id, d);

    {
        DiagnoseView view(&model, image.id, &patient, nullptr);
        view.resize(820, 620);
        view.show();
        // The pending show and resize events are handled first, so the calls below meet a view
        // with its final layout.
        QApplication::processEvents();
        view.clickState();
        view.processing("indexChange");
        view.repaint();
        moveMouse(&view, QPoint(300, 330));
        // repaint draws at once, where update would wait for the event loop. The picture then
        // shows the state after the mouse move.
        view.repaint();
        view.grab().save(out + "/image-view.png");

        view.toggleMaximize();
        view.resize(1200, 860);
        // The zoom is set after the resize, so the new size of 1200 x 860 is already in place when
        // it runs.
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

    // A picture of known geometry as a file import gives it (800 x 600: dots 400 pixels apart, a
    // right angle, a grey ramp) with the angles at its vertex and the length between its dots.
    {
        cv::Mat ramp(600, 800, CV_16UC1);
        // Multiplying before dividing keeps the integer ramp smooth: column 0 is 10000, column 400
        // is 32528 and column 799 is 55000. The largest product, 45000 * 799, still fits an int.
        for (int x = 0; x < ramp.cols; ++x)
            ramp.col(x).setTo(10000 + 45000 * x / (ramp.cols - 1));
        // The lines at 65000 are brighter than the brightest ramp value and the dots at 0 darker
        // than the darkest, so both stand out everywhere. The dots come last and cover the line
        // ends.
        cv::line(ramp, {200, 300}, {600, 300}, cv::Scalar(65000));
        cv::line(ramp, {200, 300}, {200, 100}, cv::Scalar(65000));
        for (const cv::Point dot : {cv::Point(200, 300), cv::Point(600, 300), cv::Point(200, 100), cv::Point(400, 500),
                                    cv::Point(50, 450)})
            cv::circle(ramp, dot, 3, cv::Scalar(0), cv::FILLED);
        SImageStatus known;
        known.id = "21";
        known.unit = "mm";
        known.savedOnServer = true;
        // The points are the dots drawn above, so the readings can be checked by hand: the line is
        // 400 raw pixels long, and both angles at (200, 300) are 135 degrees.
        known.measures = {{"31", "L", "255_255_0", "0", "mm", "0", "200_300+600_300+"},
                          {"32", "A", "0_206_180", "0", "mm", "1", "400_500+200_300+200_100+"},
                          {"33", "A", "255_120_0", "0", "mm", "2", "50_450+200_300+200_100+"}};
        Image imported;
        imported.id = "img-2";
        imported.source = "File Import";
        imported.SetOriginalMat(ramp);
        imported.AddStatus(known);
        SImageStatus original;
        original.id = "22";
        imported.AddStatus(original);
        patient.AppendImage(imported);
        patient.SetCurrentImageId(imported.id);
        SImageStatus first;
        model.loadImage(&patient, imported.id, &first);
        model.reprocessImage(imported.id, first);
        ImageData g;
        model.getImageData(imported.id, g);
        // Without this the loaded image data would not carry the known measurements that the
        // picture is meant to show.
        g.storedState = known;
        model.setImageData(imported.id, g);
        DiagnoseView view(&model, imported.id, &patient, nullptr);
        view.resize(820, 620);
        view.show();
        QApplication::processEvents();
        view.clickState();
        view.processing("indexChange");
        moveMouse(&view, QPoint(10, 600));
        view.repaint();
        view.grab().save(out + "/image-view-known-geometry.png");
    }
    // The data root is cleared while the temporary folder still exists; root deletes it when main
    // returns.
    Global::setDataRoot(QString());
    return 0;
}
