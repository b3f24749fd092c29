// Writes pictures of the acquisition widgets for the docs: acquisition_screenshots <folder>
#include <QApplication>
#include <QTranslator>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <opencv2/imgproc.hpp>

#include "languages/ShotLanguage.h"
#include "Diagnose/SImageStatus.h"
#include "Global/Global.h"
#include "HVKWidget/FileImport.h"
#include "HVKWidget/PatientView.h"
#include "HVKWidget/Synchronize.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Mask/Mask.h"
#include "Records/Patients.h"
#include "Setting/SettingStore.h"
#include "SyntheticTeeth.h"
#include "Tools/DarkStyle.h"

namespace {

// The look comes from the application style sheet, whose "QLabel#caption" rule matches the object
// name. Under another name the label loses its colour and its 12px size.
QLabel *caption(const QString &text)
{
    auto *l = new QLabel(text);
    l->setStyleSheet(QString());
    l->setObjectName("caption");
    return l;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DarkStyle::apply(app);
    // Read back and extended, because setStyleSheet() replaces the whole sheet and would drop
    // whatever was already set.
    app.setStyleSheet(app.styleSheet() + "QWidget#sheet { background: rgb(22,24,28); }"
                                         "QLabel#caption { color: rgb(164,177,196); font-size: 12px; }");
    shotlanguage::programFont();
    QTranslator catalogue;
    shotlanguage::install(catalogue, QStringLiteral(QUILLON_QM_DIR));
    // Without an argument the pictures go to the current directory.
    const QString out = shotlanguage::folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    QTemporaryDir root;
    // Done before settings are stored and widgets are built, so that both work on the temporary
    // folder, which is deleted when main() returns.
    Global::setDataRoot(root.path());
    SettingStore settings;
    settings.UpdateBaseSetting({"", "", "FDI"});
    settings.UpdateToothShowOnImageSetting("1");
    settings.UpdateLanguageSetting(shotlanguage::code());
    settings.UpdateEnhanceSetting(0);

    // Thumbnails, import items and the busy ring.
    QWidget sheet;
    sheet.setObjectName("sheet");
    // The grid makes the widgets added to it children of sheet, which deletes them when it goes
    // out of scope.
    auto *grid = new QGridLayout(&sheet);
    grid->setSpacing(12);
    auto *collecting = new PatientCollectionPreview("P1", nullptr, "c1", "2026-12-17 09:12:01", "Sensor");
    auto *arrived = new PatientCollectionPreview("P1", nullptr, "a1", syntheticTeeth(300, 400), "2026-12-17 09:13:44",
                                                 "Sensor", {"2"});
    arrived->setSelected();
    // Setting the field draws nothing by itself. The bar follows in updateImage(), which keeps 62
    // as it lies within 2 to 99.
    arrived->nLuminance = 62;
    arrived->updateImage(arrived->initImg);
    // updateImage() clears the selected mark, so the selection has to be set again after the
    // redraw.
    arrived->setSelected();
    auto *unsaved = new PatientCollectionPreview("P1", nullptr, "u1", syntheticTeeth(300, 400), "2026-12-17 09:14:20",
                                                 "Kovo", {});
    unsaved->setSaved(false);
    unsaved->nLuminance = 33;
    unsaved->updateImage(unsaved->initImg);
    auto *kp = new PatientCollectionPreview("P1", nullptr, "k1", "2026-12-17 09:15:02", "KPSensor");
    // State 4 under the thumbnail's own id starts the countdown at 25. Seven ticks called by hand
    // bring it to 18 without the wait of seven seconds.
    kp->receiveSig_RQDCState(4, "k1");
    for (int i = 0; i < 7; ++i)
        kp->expose_TimerTimeOut();
    const QList<QPair<QWidget *, QString>> thumbs = {{collecting, "collecting"},
                                                     {arrived, "arrived, dose bar"},
                                                     {unsaved, "not saved"},
                                                     {kp, "KP countdown"}};
    for (int i = 0; i < thumbs.size(); ++i) {
        grid->addWidget(thumbs.at(i).first, 0, i, Qt::AlignCenter);
        grid->addWidget(caption(thumbs.at(i).second), 1, i, Qt::AlignCenter);
    }
    auto *import1 = new FileImport(syntheticTeeth(300, 400));
    auto *import2 = new FileImport(syntheticTeeth(400, 300));
    // Both import items span columns 0 and 1, in rows 2 and 3. The ring takes columns 2 and 3
    // across the same two rows.
    grid->addWidget(import1, 2, 0, 1, 2);
    grid->addWidget(import2, 3, 0, 1, 2);
    auto *ring = new Mask;
    ring->setFixedSize(200, 200);
    grid->addWidget(ring, 2, 2, 2, 2, Qt::AlignCenter);
    sheet.show();

    // The acquisition view with its tooth cross.
    PatientView view;
    view.resize(640, 480);
    view.show();
    SImageStatus state;
    view.showImageWithState(syntheticTeeth(600, 800), &state, "Adult", "u3_u4_u11_d14");
    view.placeToothCross();

    // Two synchronisation panels.
    Patients cache;
    // The panels get pointers to this list and to the cache. Both are declared before the panels
    // and so outlive them.
    QStringList guids;
    for (const auto &p : {std::make_pair("g1", "Ann"), std::make_pair("g2", "Ben")}) {
        Patient patient;
        patient.guid = p.first;
        patient.name = p.second;
        patient.surname = "Miller";
        cache.AddPatient(patient);
        // Each guid goes into the list as well as the cache, so every entry of the list has its
        // patient.
        guids << p.first;
    }
    QWidget panels;
    panels.setObjectName("sheet");
    auto *column = new QVBoxLayout(&panels);
    column->addWidget(new Synchronize(syntheticTeeth(300, 400), "2026-12-16 16:40:03", &guids, &cache, "g2", "Ann", "",
                                      "F", 1, "Kovo"));
    // The second panel gets empty texts where the first has details, so the picture shows both
    // cases.
    column->addWidget(new Synchronize(syntheticTeeth(300, 400), "", &guids, &cache, "g1", "", "", "", 0, "Kovo"));
    panels.show();

    // The event loop runs for 600 ms first, so the widgets are laid out and painted and the
    // animations have started. Capturing by reference works because main() stays in exec(), with
    // its locals alive, until quit() is called here.
    QTimer::singleShot(600, [&] {
        sheet.grab().save(out + "/acquisition-widgets.png");
        view.grab().save(out + "/acquisition-view.png");
        panels.grab().save(out + "/sync-panel.png");
        app.quit();
    });
    return app.exec();
}
