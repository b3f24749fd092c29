// Writes pictures of the diagnosis page's pieces for the docs: diagnosis_screenshots <folder>
// (the thumbnail column with the filter chooser open, the column in multiple choice, the tool bar).
#include <QApplication>
#include <QTranslator>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <opencv2/imgproc.hpp>

#include "languages/ShotLanguage.h"
#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseInterfacePreChoice.h"
#include "Diagnose/DiagnoseInterfacePreview.h"
#include "Diagnose/DiagnosePreview.h"
#include "Diagnose/DiagnoseTool.h"
#include "Global/Global.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "Setting/SettingStore.h"
#include "Tools/DarkStyle.h"

namespace {

// A synthetic intra-oral thumbnail: bright crowns with roots on a darker jaw, 8 bits.
cv::Mat teeth(int rows, int cols, int shift)
{
    cv::Mat m(rows, cols, CV_8UC1, cv::Scalar(40));
    // Brightens the jaw downwards: row 0 stays at 40, row 75 of 150 gets 65 and the last row about
    // 90.
    for (int r = 0; r < rows; ++r)
        m.row(r) += cv::Scalar(50.0 * r / rows);
    for (int i = 0; i < 2; ++i) {
        // With 200 columns and no shift the centres fall at 66 and 132; a shift of 27 moves them
        // to 93 and 159.
        const int cx = cols / 3 + i * cols / 3 + shift;
        cv::ellipse(m, cv::Point(cx, rows / 3), cv::Size(cols / 8, rows / 5), 0, 0, 360, cv::Scalar(220), -1);
        // Painted after the crown, so it covers the crown where they overlap: with 150 rows the
        // crown spans rows 20 to 80 and the root 50 to 150.
        cv::ellipse(m, cv::Point(cx, rows * 2 / 3), cv::Size(cols / 18, rows / 3), 0, 0, 360, cv::Scalar(170), -1);
    }
    // With an empty kernel size OpenCV derives the kernel from the sigma of 2.
    cv::GaussianBlur(m, m, cv::Size(0, 0), 2);
    return m;
}

}  // namespace

// Fills a temporary data root with settings and one in-memory patient, builds the thumbnail column
// and the tool bar on two separate sheets, and leaves the grabbing to a timer that fires inside
// the event loop. The pictures go to the folder given as the first argument, or to the current one
// without it.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DarkStyle::apply(app);
    app.setStyleSheet(app.styleSheet() + "QWidget#sheet { background: rgb(22,24,28); }");
    shotlanguage::programFont();
    QTranslator catalogue;
    shotlanguage::install(catalogue, QStringLiteral(QUILLON_QM_DIR));
    const QString out = shotlanguage::folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    QTemporaryDir root;
    // Set before the settings are written; the folder itself is removed when root is destroyed at
    // the end of main.
    Global::setDataRoot(root.path());
    SettingStore settings;
    settings.UpdateLanguageSetting(shotlanguage::code());
    settings.UpdateBaseSetting({"", "", "FDI"});
    settings.UpdateToothShowOnImageSetting("1");

    Patient patient;
    patient.guid = "p1";
    patient.name = "Hua";
    patient.surname = "Li";
    patient.newDate = "2024-03-05 10:00:00";
    const struct {
        const char *id, *time, *teeth;
        int level;
    } images[] = {{"i1", "2024-03-05 10:12:40", "u1_u2", 55},
                  {"i2", "2024-03-05 10:14:02", "u14_u15", 27},
                  {"i3", "2024-04-11 09:02:51", "d3_d4", 88},
                  {"i4", "2024-04-11 09:05:17", "", 64}};
    int shift = 0;
    for (const auto &i : images) {
        Image image;
        image.id = i.id;
        image.imageTime = i.time;
        image.toothLocation = i.teeth;
        image.patientType = "Adult";
        image.source = "Sensor";
        image.nLuminance = i.level;
        image.SetSmallMat(teeth(150, 200, shift));
        image.smallImageLoaded = true;
        for (const char *stateTime : {"2024.03.05 10:14:02", "2024.03.05 10:14:02", "2024.03.05 10:14:02",
                                      "2024.05.17 10:30:00"}) {
            SImageStatus state;
            // Taken from the count before the add, so each further state gets the next number.
            state.id = QString::number(image.StatusCount() + 1);
            state.time = stateTime;
            image.AddStatus(state);
        }
        patient.AppendImage(image);
        // Shifts the teeth by 0, 9, 18 and 27 pixels, so the four thumbnails differ.
        shift += 9;
    }
    patient.SetCurrentImageId("i2");

    // Declared before the sheets and so destroyed after them, as the widgets they own hold its
    // address.
    DiagnoseInfo model;
    QWidget sheet;
    sheet.setObjectName("sheet");
    sheet.resize(250, 760);
    // Owned by its parent sheet, which deletes it; the same holds for the tool bar below.
    auto *column = new DiagnoseInterfacePreview(&model, nullptr, &sheet);
    column->resize(250, 760);
    column->initInterfacePreview(&patient);
    column->fromPreviewCommand(PREVIEW_OPEN, "i2");
    sheet.show();

    QWidget barSheet;
    // The same object name as the first sheet, so the style rule for "sheet" gives both the dark
    // background.
    barSheet.setObjectName("sheet");
    barSheet.resize(900, 41);
    auto *bar = new DiagnoseTool(&model, &barSheet);
    bar->resize(900, 41);
    bar->setPatient(&patient);
    barSheet.show();

    // Fires only once exec runs, which gives the shown widgets time to be laid out and painted.
    // Capturing by reference works because main's locals live until exec returns.
    QTimer::singleShot(600, [&] {
        // The chooser on its date page, drawn where it opens: above the filter row.
        column->findChild<QComboBox *>("comboBox_filter")->setCurrentIndex(1);
        // Lets the events queued by the page change run before anything is grabbed.
        QApplication::processEvents();
        DiagnoseInterfacePreChoice *chooser = column->filterChooser();
        chooser->adjustSize();
        const QPixmap columnPicture = sheet.grab();
        const QPixmap chooserPicture = chooser->grab();
        // Room for the chooser with a margin of 4 on its sides and the column beneath it: a
        // chooser 300 high and a column 760 high give 1068, with the column starting at 308.
        QPixmap filters(std::max(columnPicture.width(), chooserPicture.width() + 8),
                        columnPicture.height() + chooserPicture.height() + 8);
        filters.fill(QColor(22, 24, 28));
        QPainter painter(&filters);
        painter.drawPixmap(4, 4, chooserPicture);
        painter.drawPixmap(0, chooserPicture.height() + 8, columnPicture);
        // The painter has to let go of the pixmap before it is saved.
        painter.end();
        filters.save(out + "/diagnosis-filters.png");
        chooser->hide();

        // Puts the filter back to its first entry, then switches to multiple choice before the
        // boxes of "i1" and "i3" are ticked, so the second picture shows two chosen images.
        column->findChild<QComboBox *>("comboBox_filter")->setCurrentIndex(0);
        column->findChild<QPushButton *>("pushButton_mulChoice")->click();
        column->preview("i1")->findChild<QCheckBox *>("checkBox")->click();
        column->preview("i3")->findChild<QCheckBox *>("checkBox")->click();
        QApplication::processEvents();
        sheet.grab().save(out + "/diagnosis-multiple-choice.png");
        barSheet.grab().save(out + "/diagnosis-toolbar.png");
        // Ends exec once the last picture is written; without it the program would stay open with
        // its windows.
        app.quit();
    });
    return app.exec();
}
